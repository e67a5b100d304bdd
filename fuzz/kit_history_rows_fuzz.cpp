// The facade's mapping of history page rows over arbitrary rows and text (the first byte is the
// row count, 0..3; then that many 360-byte rows; the rest is the page's text buffer). Properties
// of an accepted page: one item per row with its id listed in order; order keys non-empty and
// strictly ascending; item ids unique; every item of the conversation read; editedAt set exactly
// from revision 2; an attachment item with a message id, revision 1, no client id, no retry mark,
// no body, action bits below 32, progress only outgoing and a stored file only incoming (with a
// 64-digit identity); a text item with a body and no attachment.
#include "fuzz_check.h"
#include "kit/runtime/history_rows.h"

#include <QSet>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace vesk::kit;

namespace {

constexpr std::uint64_t kGeneration = 7;
const QString kConversation = QStringLiteral("c7000000-0000-4000-8000-000000000001");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = data[0] % 4;
    ++data;
    --size;
    std::vector<VeskRuntimeHistoryItemV1> rows(count);
    for (std::size_t index = 0; index < count; ++index) {
        std::memset(&rows[index], 0, sizeof rows[index]);
        const std::size_t taken = std::min(size, sizeof rows[index]);
        std::memcpy(&rows[index], data, taken);
        data += taken;
        size -= taken;
    }
    const std::vector<char> text(data, data + size);
    const std::optional<LocalItemPage> page =
        mapHistoryRows(rows.data(), count, text.data(), text.size(), kConversation, kGeneration, count == 2);
    if (!page) return 0;
    FUZZ_CHECK(page->items.size() == count && static_cast<std::size_t>(page->itemIds.size()) == count);
    FUZZ_CHECK(page->hasMore == (count == 2));
    QSet<QString> ids;
    for (std::size_t index = 0; index < count; ++index) {
        const LocalItem& item = page->items[index];
        FUZZ_CHECK(page->itemIds[static_cast<qsizetype>(index)] == item.itemId && !item.itemId.isEmpty());
        FUZZ_CHECK(!ids.contains(item.itemId));
        ids.insert(item.itemId);
        FUZZ_CHECK(!item.orderKey.isEmpty());
        if (index > 0) FUZZ_CHECK(compareOrderKeys(page->items[index - 1].orderKey, item.orderKey) < 0);
        FUZZ_CHECK(item.conversationId == kConversation);
        FUZZ_CHECK(item.revision >= 1 && item.editedAt.isEmpty() == (item.revision == 1));
        if (item.attachment) {
            const LocalAttachment& attachment = *item.attachment;
            FUZZ_CHECK(!item.messageId.isEmpty() && item.revision == 1 && item.clientMessageId.isEmpty());
            FUZZ_CHECK(!item.retryPending && item.body.isEmpty() && !attachment.transferId.isEmpty());
            FUZZ_CHECK(attachment.actions < 32 && attachment.byteLength >= 0);
            const bool incoming = attachment.state == LocalAttachmentState::Incoming;
            FUZZ_CHECK(!attachment.progress || (!incoming && attachment.progress->done <= attachment.progress->total));
            FUZZ_CHECK(!attachment.artifact || (incoming && attachment.artifact->contentIdentity.size() == 64 &&
                                                attachment.artifact->byteLength != 0));
            FUZZ_CHECK(!attachment.terminal || incoming);
            FUZZ_CHECK(!attachment.fileReady() || !incoming || attachment.artifact);
        } else {
            FUZZ_CHECK(!item.body.isEmpty());
        }
    }
    return 0;
}
