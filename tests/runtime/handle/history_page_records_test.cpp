// The history page's item records: texts land in one block in the table's order with their
// spans and flags, and any item a damaged store row could produce fails the whole page.
#include "handle/history_page_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// textItem stamps this id on its items and historyPageRecords receives it as the page's
// conversation, so an item carrying another id fails the page.
constexpr char kPageConversation[] = "conv";
// Comes back as the generation of the page's records; it differs from the transfer generation 3 in
// attachmentItem, so mixing up the two fields would show.
constexpr std::uint64_t kPageGeneration = 7;
// A reply target must be lower-case: the same shape ending in an upper-case A is one of the
// damaged items below.
constexpr char kReplyTarget[] = "10000000-0000-4000-8000-000000000001";

// Builds an incoming text that passes historyPageRecords as it stands, so a test can spoil or
// extend a single field and know what caused the outcome.
LocalHistoryItem textItem(const std::string& id, const std::string& createdAt) {
    LocalHistoryItem item;
    item.itemId = id;
    item.projection.projection_id = id;
    item.projection.message_id = "message-" + id;
    item.projection.conversation_id = kPageConversation;
    item.projection.body = "hello";
    item.projection.created_at = createdAt;
    item.projection.direction = 1;
    // The record's state is one higher than the stored one: 1 here is expected as 2, and the
    // transfer state 12 below as 13.
    item.projection.state = 1;
    item.projection.revision = 1;
    // The key is the time, a NUL, then "message:" and the id, so items sort by time first and by
    // id within the same time. The NUL needs the counted constructor, because a "\0" literal would
    // append nothing.
    item.orderKey = createdAt + std::string(1, '\0') + "message:" + id;
    return item;
}

// Starts from a valid text and turns it into an incoming attachment with a finished local copy,
// again valid as it stands.
LocalHistoryItem attachmentItem(const std::string& id, const std::string& createdAt) {
    LocalHistoryItem item = textItem(id, createdAt);
    item.projection.kind = ProjectionKind::attachment;
    // An attachment carries no body; its record is expected to have a body span of length 0.
    item.projection.body.clear();
    LocalHistoryAttachment attachment;
    attachment.transferId = "transfer-" + id;
    attachment.direction = 1;
    attachment.state = 12;
    attachment.generation = 3;
    attachment.metadata = {1, 2, 3};
    // An incoming transfer must name its sender; dropping the device id alone already fails the
    // page.
    attachment.senderUserId = "sender-user";
    attachment.senderDeviceId = "sender-device";
    // The content identity has to be a full 64 characters and the length above 0. The 1234 comes
    // back as the record's source length.
    attachment.localFile = LocalHistoryLocalFile{"stored/key", std::string(64, 'c'), 1234};
    // Action flags may not go above 31, so 32 is refused in the damaged transfers.
    attachment.actions = 1;
    item.attachment = attachment;
    return item;
}

// Returns a view into page.text, valid only while the page lives. substr throws if the offset lies
// past the end of the block but quietly shortens a length that overruns it, so callers compare the
// text with an expected value.
std::string_view spanText(const HistoryPageRecords& page, VeskRuntimeTextSpan span) {
    return std::string_view(page.text).substr(span.offset, span.length);
}

TEST(HistoryPageRecords, TextsShareOneBlockInTheTablesOrder) {
    LocalHistoryItem edited = textItem("b", "2024-05-01T10:00:02.000000Z");
    // Revision and edit time go together: revision 2 without an edit time and revision 1 with one
    // are both refused.
    edited.projection.revision = 2;
    edited.projection.edited_at = "2024-05-01T11:00:00.000000Z";
    edited.projection.reply_to_message_id = kReplyTarget;
    edited.retryPending = true;
    const std::vector<LocalHistoryItem> items = {textItem("a", "2024-05-01T10:00:01.000000Z"), edited,
                                                 attachmentItem("c", "2024-05-01T10:00:03.000000Z")};
    const std::optional<HistoryPageRecords> page = historyPageRecords(items, kPageConversation, kPageGeneration);
    // Stops the test here, since the lines below dereference the page and then index its three
    // items.
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->items.size(), 3U);

    const VeskRuntimeHistoryItemV1& first = page->items[0];
    EXPECT_EQ(first.itemId.offset, 0U) << "the first text of the first item starts the block";
    EXPECT_EQ(spanText(*page, first.body), "hello");
    // Both sides carry their length, so the comparison runs past the NUL inside the key and covers
    // the id as well.
    EXPECT_EQ(spanText(*page, first.orderKey), items[0].orderKey);
    EXPECT_EQ(first.generation, kPageGeneration);
    EXPECT_EQ(first.direction, static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_DIRECTION_INCOMING));
    EXPECT_EQ(first.state, 2U);
    // Compared as a whole, so a reply, edit or retry flag set by mistake on a plain text fails
    // too.
    EXPECT_EQ(first.flags, static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_HAS_MESSAGE_ID));

    const VeskRuntimeHistoryItemV1& second = page->items[1];
    EXPECT_EQ(second.revision, 2U);
    EXPECT_EQ(spanText(*page, second.editedAt), "2024-05-01T11:00:00.000000Z");
    EXPECT_EQ(spanText(*page, second.replyTargetMessageId), kReplyTarget);
    // Four flags from four sources: the message id, retryPending, the reply target and the edit
    // time.
    EXPECT_EQ(second.flags, static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_HAS_MESSAGE_ID |
                                                       VESK_RUNTIME_HISTORY_RETRY_PENDING |
                                                       VESK_RUNTIME_HISTORY_HAS_REPLY_TARGET |
                                                       VESK_RUNTIME_HISTORY_HAS_EDITED_AT));

    const VeskRuntimeHistoryItemV1& third = page->items[2];
    EXPECT_EQ(third.kind, static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_KIND_ATTACHMENT));
    EXPECT_EQ(third.body.length, 0U);
    EXPECT_EQ(spanText(*page, third.transferId), "transfer-c");
    EXPECT_EQ(spanText(*page, third.storageKey), "stored/key");
    EXPECT_EQ(third.transferDirection, static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_DIRECTION_INCOMING));
    EXPECT_EQ(third.transferState, 13U);
    EXPECT_EQ(third.transferGeneration, 3U);
    // attachmentItem sets no sourceByteLength of its own, so for an incoming transfer this number
    // comes from the local file.
    EXPECT_EQ(third.sourceByteLength, 1234U) << "an incoming copy's length";
    EXPECT_EQ(third.actionFlags, 1U);
    // The span ends exactly where the block ends, so nothing is appended after the last item's
    // sender device.
    EXPECT_EQ(third.senderDeviceId.offset + third.senderDeviceId.length, page->text.size())
        << "the sender device is the last text of the page";
}

TEST(HistoryPageRecords, ADamagedItemFailsThePage) {
    using Damage = std::function<void(LocalHistoryItem&)>;
    struct Case {
        const char* name;
        Damage damage;
    };
    // The bounds are tested one step outside: 5001 bytes for a body limited to 5000 and 129 for a
    // creation time limited to 128. The equal key repeats the key of item "a", which shows that
    // two items may not share a position.
    const Case cases[] = {
        {"equal key", [](LocalHistoryItem& i) { i.orderKey = "2024-05-01T10:00:01.000000Z" + std::string(1, '\0') + "message:a"; }},
        {"empty key", [](LocalHistoryItem& i) { i.orderKey.clear(); }},
        {"item id not the projection id", [](LocalHistoryItem& i) { i.itemId = "other"; }},
        {"another conversation", [](LocalHistoryItem& i) { i.projection.conversation_id = "other"; }},
        {"empty body", [](LocalHistoryItem& i) { i.projection.body.clear(); }},
        {"body over 5000 bytes", [](LocalHistoryItem& i) { i.projection.body.assign(5001, 'x'); }},
        {"revision 0", [](LocalHistoryItem& i) { i.projection.revision = 0; }},
        {"revision 2 without edit time", [](LocalHistoryItem& i) { i.projection.revision = 2; }},
        {"revision 1 with edit time", [](LocalHistoryItem& i) { i.projection.edited_at = "2024-05-01T11:00:00Z"; }},
        {"upper-case reply target",
         [](LocalHistoryItem& i) { i.projection.reply_to_message_id = "10000000-0000-4000-8000-00000000000A"; }},
        {"created at over 128 bytes", [](LocalHistoryItem& i) { i.projection.created_at.assign(129, '1'); }},
        {"attachment record on a text", [](LocalHistoryItem& i) { i.attachment = attachmentItem("x", "t").attachment; }},
        {"attachment without record",
         [](LocalHistoryItem& i) {
             i.projection.kind = ProjectionKind::attachment;
             // The body is emptied as well, so that the missing attachment record is what fails
             // the page and not a leftover text.
             i.projection.body.clear();
         }},
    };
    for (const Case& c : cases) {
        // Both items are rebuilt for each case, so damage from one case cannot reach the next.
        std::vector<LocalHistoryItem> items = {textItem("a", "2024-05-01T10:00:01.000000Z"),
                                               textItem("b", "2024-05-01T10:00:02.000000Z")};
        // The second item is damaged and the first stays valid: one bad item is enough to lose the
        // page, and the equal key has a predecessor to collide with.
        c.damage(items[1]);
        EXPECT_FALSE(historyPageRecords(items, kPageConversation, kPageGeneration).has_value()) << c.name;
    }
}

TEST(HistoryPageRecords, ADamagedTransferFailsThePage) {
    using Damage = std::function<void(LocalHistoryAttachment&)>;
    struct Case {
        const char* name;
        Damage damage;
    };
    // Turns the incoming fixture into a valid outgoing transfer: no sender, no local copy, and a
    // source of 100 bytes within a total of 129. The outbound cases call it first and then break
    // one value.
    const auto outbound = [](LocalHistoryAttachment& a) {
        a.direction = 0;
        a.state = 5;
        a.senderUserId.reset();
        a.senderDeviceId.reset();
        a.localFile.reset();
        a.sourceByteLength = 100;
        a.totalBytes = 129;
    };
    // Cases that do not call outbound damage the incoming shape from attachmentItem. Limits are
    // again passed by one: 257 bytes of transfer id, 16385 of metadata.
    const Case cases[] = {
        {"transfer generation 0", [](LocalHistoryAttachment& a) { a.generation = 0; }},
        {"transfer id over 256 bytes", [](LocalHistoryAttachment& a) { a.transferId.assign(257, 't'); }},
        {"metadata over 16384 bytes", [](LocalHistoryAttachment& a) { a.metadata.assign(16385, 0); }},
        {"action flags above 31", [](LocalHistoryAttachment& a) { a.actions = 32; }},
        {"incoming without sender", [](LocalHistoryAttachment& a) { a.senderDeviceId.reset(); }},
        {"incoming with an upload attempt", [](LocalHistoryAttachment& a) { a.uploadAttempt = LocalHistoryUploadAttempt{}; }},
        {"local copy with a short identity", [](LocalHistoryAttachment& a) { a.localFile->contentIdentity = "c"; }},
        {"local copy of 0 bytes", [](LocalHistoryAttachment& a) { a.localFile->byteLength = 0; }},
        {"outbound source above the total",
         [&](LocalHistoryAttachment& a) {
             outbound(a);
             // Must follow outbound, which would set the source back to 100. With 200 against a
             // total of 129 the source no longer fits.
             a.sourceByteLength = 200;
         }},
        {"outbound unsized with a total",
         [&](LocalHistoryAttachment& a) {
             outbound(a);
             // A source length of 0 means no size is known, and then the total of 129 left by
             // outbound may not stand.
             a.sourceByteLength = 0;
         }},
        {"outbound sent above the total",
         [&](LocalHistoryAttachment& a) {
             outbound(a);
             // One byte more than the total of 129.
             a.sentBytes = 130;
         }},
        {"outbound with a sender",
         [&](LocalHistoryAttachment& a) {
             outbound(a);
             // Set after outbound, which clears both sender fields; the user id alone is enough to
             // be refused.
             a.senderUserId = "sender";
         }},
    };
    LocalHistoryItem sound = attachmentItem("a", "2024-05-01T10:00:01.000000Z");
    outbound(*sound.attachment);
    // Control for the cases that use outbound: the undamaged outgoing shape must pass, otherwise
    // those cases could fail for a reason of its own and prove nothing.
    ASSERT_TRUE(historyPageRecords({sound}, kPageConversation, kPageGeneration).has_value());
    for (const Case& c : cases) {
        LocalHistoryItem item = attachmentItem("a", "2024-05-01T10:00:01.000000Z");
        c.damage(*item.attachment);
        EXPECT_FALSE(historyPageRecords({item}, kPageConversation, kPageGeneration).has_value()) << c.name;
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
