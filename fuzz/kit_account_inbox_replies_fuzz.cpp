// The account inbox's readers of command replies (fetch and history pages, acknowledgement and
// rejection replies) over arbitrary payload bytes, frame sizes and cursors.
// Properties: a page is read only from a reply of its own type within the frame bound, holds at
// most 32 elements (envelopes and unreadable ones) whose envelopes' seq values rise strictly above
// afterSeq, a fetch page's cursor is its last seq (afterSeq when empty) and claims more only with progress, a history page's cursor is at
// least afterSeq and no envelope lies above it; an answer reply is accepted only within 1280 bytes,
// for the same id and with an accepted status; nothing throws.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kit/account_sync/account_inbox_replies.h"
#include "kit/json/json_document.h"
#include "kit/limits.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vesk::kit;

namespace {

const QString kId = QStringLiteral("e0000000-0000-4000-8000-000000000001");

QByteArray bytesOf(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

void checkPage(const std::optional<AccountInboxPageReading>& reading, const CommandReply& reply, std::int64_t afterSeq,
               bool history) {
    if (!reading) return;
    FUZZ_CHECK(afterSeq >= 0);
    FUZZ_CHECK(reply.type == (history ? QStringLiteral("account.history") : QStringLiteral("account.fetched")));
    FUZZ_CHECK(reply.frameBytes <= kMaxAccountInboxPageFrameBytes);
    FUZZ_CHECK(reading->envelopes.size() + reading->unreadable.size() <= kAccountInboxPageLimit);
    std::int64_t previous = afterSeq;
    for (const AccountEnvelope& envelope : reading->envelopes) {
        FUZZ_CHECK(envelope.seq > previous);
        previous = envelope.seq;
    }
    if (history) {
        FUZZ_CHECK(reading->cursor >= afterSeq && previous <= reading->cursor);
    } else {
        // An unreadable element's own seq may carry the cursor past the last envelope.
        FUZZ_CHECK(reading->unreadable.isEmpty() ? reading->cursor == previous : reading->cursor >= previous);
    }
    FUZZ_CHECK(!reading->hasMore || reading->cursor > afterSeq);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t selector = input.u8();
    const std::int64_t afterSeq = input.i64() % 1000;
    const std::uint64_t frameBytes = input.u32() % (kMaxAccountInboxPageFrameBytes + 2);
    const std::optional<QJsonObject> payload = parseJsonObject(bytesOf(input.bytes()));
    if (!payload) return 0;
    static const QString kTypes[] = {QStringLiteral("account.fetched"), QStringLiteral("account.history"),
                                     QStringLiteral("account.acknowledged"), QStringLiteral("account.rejected")};
    const CommandReply reply{kTypes[selector % 4], *payload, frameBytes};

    checkPage(readAccountFetchPage(reply, afterSeq), reply, afterSeq, false);
    checkPage(readAccountHistoryPage(reply, afterSeq), reply, afterSeq, true);
    for (const bool rejection : {false, true}) {
        if (!isAcceptedAnswerReply(reply, rejection, kId)) continue;
        FUZZ_CHECK(reply.frameBytes <= kMaxAccountInboxAnswerFrameBytes);
        FUZZ_CHECK(reply.payload.value(QLatin1String("accountEnvelopeId")) == QJsonValue(kId));
        const QJsonValue status = reply.payload.value(QLatin1String("status"));
        FUZZ_CHECK(rejection ? (status == QJsonValue(QStringLiteral("rejected")) ||
                                status == QJsonValue(QStringLiteral("delivered")))
                             : status == QJsonValue(QStringLiteral("accepted")));
    }
    return 0;
}
