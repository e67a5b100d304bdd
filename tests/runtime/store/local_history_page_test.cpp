// Keyset paging of a conversation's items on (created_at, item id), newest first in pages handed
// out oldest first, with each attachment item's transfer state and action bits.
#include "core/enum_number.h"
#include "store/local_history_page.h"
#include "store_reads_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::store_reads {
namespace {

// Default generation of the page requests. The 7 in the SQL texts below is the same generation, so
// a change here needs those literals changed too.
constexpr std::uint64_t kHistoryGeneration = 7;

// Keeps the page's order, so comparing the result checks the sorting as well as the membership.
std::vector<std::string> itemIds(const LocalItemHistoryPageResult& page) {
    std::vector<std::string> ids;
    for (const LocalHistoryItem& item : page.items) {
        ids.push_back(item.itemId);
    }
    return ids;
}

// The zero padding makes text order equal number order: unpadded, "item-10" would sort before
// "item-4". Sixteen bytes hold the prefix, the ten digits of the largest 32-bit int and the NUL.
std::string numbered(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "item-%02d", number);
    return text;
}

// Both ends are included, so numberedRange(10, 29) gives twenty ids.
std::vector<std::string> numberedRange(int first, int last) {
    std::vector<std::string> ids;
    for (int number = first; number <= last; ++number) {
        ids.push_back(numbered(number));
    }
    return ids;
}

class LocalHistoryPageTest : public StoreReadsTest {
protected:
    // Without an anchor the page starts at the newest item; with one it holds items strictly older
    // than the anchor, which is itself left out.
    static LocalItemHistoryPageResult page(std::optional<std::string> anchor = std::nullopt, std::uint32_t limit = 50,
                                           std::uint64_t generation = kHistoryGeneration) {
        return store().localItemHistoryPage(generation, "conv", anchor, limit);
    }

    // Takes the ids oldest first, the order within a page. An empty id list is a valid ok page,
    // not a failure.
    static void expectPage(const LocalItemHistoryPageResult& result, const std::vector<std::string>& ids,
                           bool hasMore) {
        EXPECT_EQ(result.status, LocalHistoryPageStatus::ok) << result.reason;
        EXPECT_EQ(result.reason, "");
        EXPECT_EQ(itemIds(result), ids);
        EXPECT_EQ(result.hasMore, hasMore);
    }

    // The status tells the two kinds of failure apart: invalid for a request that cannot be
    // served, failed for stored rows that cannot be trusted to form a page.
    static void expectFailure(const LocalItemHistoryPageResult& result, LocalHistoryPageStatus status,
                              const char* reason) {
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.reason, reason);
    }

    // An attachment item of the conversation for `transferId`.
    static void addAttachmentItem(const std::string& id, const std::string& transferId, int direction, int state,
                                  int second = 1) {
        // Kind 2 marks an attachment item. It gets a message id because the reader treats an
        // attachment without one as corrupt.
        addProjection({.id = id, .messageId = "message-" + id, .createdAt = timeAt(second), .direction = direction,
                       .state = state, .kind = 2, .transferId = transferId});
    }

    // An empty result can mean a wrong item count or an item without an attachment; the first also
    // reports a failure here. ASSERT macros cannot be used, as they return void, so callers assert
    // on has_value() before they dereference.
    static std::optional<LocalHistoryAttachment> onlyAttachment(std::uint64_t generation = kHistoryGeneration) {
        const LocalItemHistoryPageResult result = page(std::nullopt, 50, generation);
        EXPECT_EQ(result.status, LocalHistoryPageStatus::ok) << result.reason;
        if (result.items.size() != 1) {
            ADD_FAILURE() << "expected one item, got " << result.items.size();
            return std::nullopt;
        }
        return result.items.front().attachment;
    }
};

TEST_F(LocalHistoryPageTest, PagesBackwardsFromTheNewestWithoutSkippingOrRepeating) {
    for (int number = 0; number < 30; ++number) {
        addProjection({.id = numbered(number), .messageId = "m" + std::to_string(number), .createdAt = timeAt(number)});
    }
    const LocalItemHistoryPageResult newest = page(std::nullopt, 20);
    // Of thirty items the newest twenty are 10 to 29, handed out in ascending order, with ten
    // older ones left.
    expectPage(newest, numberedRange(10, 29), true);
    ASSERT_FALSE(newest.items.empty());
    // The order key is the creation time, a NUL byte and the typed item id. The NUL is built with
    // a count because the literal "\0" would convert to an empty string.
    EXPECT_EQ(newest.items.front().orderKey, timeAt(10) + std::string(1, '\0') + "message:item-10");
    EXPECT_EQ(newest.items.front().projection.message_id, "m10");

    // The oldest item of a page, its front, anchors the next one. Ten items remain for a limit of
    // twenty, so the page is short and hasMore is false.
    expectPage(page(newest.items.front().itemId, 20), numberedRange(0, 9), false);
    // Anchoring at the oldest item gives an empty ok page, which is how paging ends.
    expectPage(page(numbered(0), 20), {}, false);
}

TEST_F(LocalHistoryPageTest, HasMoreOnlyWhenOlderItemsRemain) {
    for (int number = 0; number < 5; ++number) {
        addProjection({.id = numbered(number), .createdAt = timeAt(number)});
    }
    expectPage(page(std::nullopt, 4), numberedRange(1, 4), true);
    // A page that is exactly full does not imply more: with five items and a limit of 5 nothing
    // older exists. A reader that inferred hasMore from the number of returned items would fail
    // here.
    expectPage(page(std::nullopt, 5), numberedRange(0, 4), false);
    expectPage(page(std::nullopt, 6), numberedRange(0, 4), false);
    // The same limit case with an anchor: item-04 has exactly four older items.
    expectPage(page(numbered(4), 4), numberedRange(0, 3), false);
}

TEST_F(LocalHistoryPageTest, EqualTimesAreOrderedByItemId) {
    addProjection({.id = "early", .createdAt = timeAt(1)});
    // Three items share one time and are inserted as c, a, b, so neither time nor insertion order
    // can produce the expected a, b, c.
    addProjection({.id = "p-c", .createdAt = timeAt(5)});
    addProjection({.id = "p-a", .createdAt = timeAt(5)});
    addProjection({.id = "p-b", .createdAt = timeAt(5)});
    addProjection({.id = "late", .createdAt = timeAt(9)});
    expectPage(page(), {"early", "p-a", "p-b", "p-c", "late"}, false);
    // The position is the pair of time and id. Comparing times alone would either drop p-a, which
    // shares the anchor's time, or return p-b and p-c again.
    expectPage(page("p-b"), {"early", "p-a"}, false);
    // The limit cuts inside the group of equal times, and early is still left, so there is more.
    expectPage(page("p-b", 1), {"p-a"}, true);
    expectPage(page("p-c", 2), {"p-a", "p-b"}, true);
}

// Items of several runtime generations interleave in time; pages follow time, not generation.
TEST_F(LocalHistoryPageTest, GenerationsInterleaveInTimeOrder) {
    for (int number = 0; number < 9; ++number) {
        // Generations run 5, 6, 7, 5 and so on, while the requests ask for 7. Older ones must
        // appear all the same.
        addProjection({.id = numbered(number), .createdAt = timeAt(number), .generation = 5 + number % 3});
    }
    // Carries a generation above the requested one and the time of item-04, so both rules are
    // tested by one row.
    addProjection({.id = "tie-a", .createdAt = timeAt(4), .generation = 9});
    expectPage(page(std::nullopt, 4), numberedRange(5, 8), true);
    // Older than item-05 are items 00 to 04 and tie-a. The newest three are tie-a, item-04 and
    // item-03, returned oldest first, and three more remain.
    expectPage(page(numbered(5), 3), {numbered(3), numbered(4), "tie-a"}, true);
    expectPage(page("tie-a", 10), numberedRange(0, 4), false);  // "item-04" sorts before "tie-a"
}

// A deleted or tombstoned item is never part of a page but still anchors one: the view may hold
// it from before it was hidden. A tombstone of another generation hides nothing.
TEST_F(LocalHistoryPageTest, HiddenItemsAreLeftOutButStillAnchor) {
    addProjection({.id = "i1", .messageId = "m1", .createdAt = timeAt(1)});
    addProjection({.id = "i2", .messageId = "m2", .createdAt = timeAt(2)});
    // State 3 is a deleted item.
    addProjection({.id = "i3", .messageId = "m3", .createdAt = timeAt(3), .state = 3});
    addProjection({.id = "i4", .messageId = "m4", .createdAt = timeAt(4)});
    addProjection({.id = "i5", .messageId = "m5", .createdAt = timeAt(5)});
    // Matches the item's generation and hides i4. The tombstone for m2 below names generation 6
    // and leaves i2 visible.
    addTombstone("m4", 7);
    addTombstone("m2", 6);
    expectPage(page(), {"i1", "i2", "i5"}, false);
    expectPage(page("i4"), {"i1", "i2"}, false);
    // Starting from the deleted i3, one step back gives i2 and leaves i1, so a hidden anchor keeps
    // its place in time.
    expectPage(page("i3", 1), {"i2"}, true);
}

TEST_F(LocalHistoryPageTest, LegacyDescriptorTextIsNeitherShownNorAnAnchor) {
    addProjection({.id = "text", .createdAt = timeAt(1)});
    // The marker is matched without regard to letter case, as the next row shows, but its version
    // must be v1: the text with v2 counts as an ordinary message.
    addProjection({.id = "legacy-lower", .createdAt = timeAt(2), .body = "vesk-attachment-descriptor-v1:abc"});
    addProjection({.id = "legacy-mixed", .createdAt = timeAt(3), .body = "VESK-Attachment-Descriptor-V1:abc"});
    addProjection({.id = "look-alike", .createdAt = timeAt(4), .body = "vesk-attachment-descriptor-v2:abc"});
    expectPage(page(), {"text", "look-alike"}, false);
    // Unlike a deleted or tombstoned item, such a row is no anchor either; it is treated as an id
    // that does not exist.
    expectFailure(page("legacy-mixed"), LocalHistoryPageStatus::invalid, "local_item_history_anchor_not_found");
}

TEST_F(LocalHistoryPageTest, RefusesInvalidRequestsAndUnknownAnchors) {
    addProjection({.id = "mine", .createdAt = timeAt(1)});
    // Shares the time of mine, so the refusal of this anchor rests on the conversation alone.
    addProjection({.id = "theirs", .conversation = "other", .createdAt = timeAt(1)});
    struct Case {
        const char* name;
        std::uint64_t generation;
        const char* conversation;
        std::optional<std::string> anchor;
        std::uint32_t limit;
        const char* reason;
    };
    // The accepted ranges are a limit of 1 to 100 and an anchor of 1 to 1024 bytes. The case with
    // 1024 bytes and limit 100 passes these checks and fails at the lookup, which its different
    // reason shows, so both upper bounds are inclusive. A generation of 2^63 is one more than a
    // signed 64-bit integer, SQLite's integer type, can hold.
    const Case cases[] = {
        {"limit 0", kHistoryGeneration, "conv", std::nullopt, 0, "invalid_local_item_history_request"},
        {"limit 101", kHistoryGeneration, "conv", std::nullopt, 101, "invalid_local_item_history_request"},
        {"empty conversation", kHistoryGeneration, "", std::nullopt, 10, "invalid_local_item_history_request"},
        {"empty anchor", kHistoryGeneration, "conv", std::string(), 10, "invalid_local_item_history_request"},
        {"anchor of 1025 bytes", kHistoryGeneration, "conv", std::string(1025, 'a'), 10,
         "invalid_local_item_history_request"},
        {"generation beyond the signed range", std::uint64_t{1} << 63, "conv", std::nullopt, 10,
         "invalid_local_item_history_request"},
        {"anchor of 1024 bytes that is no item", kHistoryGeneration, "conv", std::string(1024, 'a'), 100,
         "local_item_history_anchor_not_found"},
        {"anchor of another conversation", kHistoryGeneration, "conv", std::string("theirs"), 10,
         "local_item_history_anchor_not_found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LocalItemHistoryPageResult result =
            store().localItemHistoryPage(c.generation, c.conversation, c.anchor, c.limit);
        expectFailure(result, LocalHistoryPageStatus::invalid, c.reason);
        // A refused request hands out no items, so a caller that overlooks the status finds
        // nothing to show.
        EXPECT_TRUE(result.items.empty());
    }
}

TEST_F(LocalHistoryPageTest, ItemCarriesItsProjectionAndOutboxRetryMark) {
    // The body has a NUL in the middle and is built with its length, 3; without the length the
    // string would end after "a". It has to come back whole.
    addProjection({.id = "sent", .messageId = "m1", .createdAt = timeAt(1), .direction = 0, .state = 0,
                   .body = std::string("a\0b", 3)});
    // The retry mark is kept in the outbox row, not in the projection, so this row is what makes
    // retryPending true for the sent item.
    exec("INSERT INTO runtime_outbox(outbox_id,conversation_id,client_message_id,ciphertext,state,generation,"
         "retry_pending) VALUES('outbox-sent','conv','client-1',X'',3,7,1);");
    exec("UPDATE runtime_projections SET client_message_id='client-1',revision=3,"
         "edited_at='2024-03-01T11:00:00.000000Z',reply_to_message_id='m0' WHERE projection_id='sent';");
    // Has no message id and an older generation. Both are allowed for a text item, whereas an
    // attachment item needs its message id.
    addProjection({.id = "received", .createdAt = timeAt(2), .generation = 4});

    const LocalItemHistoryPageResult result = page();
    expectPage(result, {"sent", "received"}, false);
    ASSERT_EQ(result.items.size(), 2U);
    const LocalHistoryItem& sent = result.items[0];
    EXPECT_TRUE(sent.retryPending);
    EXPECT_FALSE(sent.attachment.has_value());
    EXPECT_EQ(sent.projection.projection_id, "sent");
    EXPECT_EQ(sent.projection.conversation_id, "conv");
    EXPECT_EQ(sent.projection.body, std::string("a\0b", 3));
    EXPECT_EQ(sent.projection.client_message_id, "client-1");
    EXPECT_EQ(sent.projection.source_outbox_id, "outbox-sent");
    // An item has one origin: the sent one names its outbox row and no envelope, the received one
    // names its envelope.
    EXPECT_FALSE(sent.projection.source_envelope_id.has_value());
    EXPECT_EQ(sent.projection.direction, numberOf(ProjectionDirection::outgoing));
    EXPECT_EQ(sent.projection.state, numberOf(ProjectionState::unsent));
    EXPECT_EQ(sent.projection.revision, 3U);
    EXPECT_EQ(sent.projection.edited_at, "2024-03-01T11:00:00.000000Z");
    EXPECT_EQ(sent.projection.reply_to_message_id, "m0");
    EXPECT_EQ(sent.projection.kind, ProjectionKind::text);

    const LocalHistoryItem& received = result.items[1];
    EXPECT_FALSE(received.retryPending);
    EXPECT_FALSE(received.projection.message_id.has_value());
    EXPECT_EQ(received.projection.generation, 4);
    EXPECT_EQ(received.projection.source_envelope_id, "envelope-received");
}

TEST_F(LocalHistoryPageTest, CorruptRowsFailTheWholePage) {
    struct Case {
        const char* name;
        const char* sql;  // run with CHECK constraints off
        const char* reason;
    };
    // The rows break three groups of rules: the item's own columns, its identity (an empty id or
    // one with a NUL, which is also the separator in the order key), and the link to its transfer.
    // The reason text names the group.
    const Case cases[] = {
        {"attachment item without message id",
         "INSERT INTO runtime_projections(projection_id,conversation_id,created_at,direction,state,source_envelope_id,"
         "generation,kind,attachment_transfer_id) VALUES('bad','conv','2024-03-01T10:00:03.000000Z',1,1,'e',7,2,'t');",
         "corrupt_local_item_history_projection"},
        {"text item with a transfer id",
         "INSERT INTO runtime_projections(projection_id,message_id,conversation_id,body,created_at,direction,state,"
         "source_envelope_id,generation,kind,attachment_transfer_id) VALUES('bad','mb','conv',X'01',"
         "'2024-03-01T10:00:03.000000Z',1,1,'e',7,1,'t');",
         "corrupt_local_item_history_projection"},
        {"state outside 0..3",
         "INSERT INTO runtime_projections(projection_id,conversation_id,body,created_at,direction,state,"
         "source_envelope_id,generation) VALUES('bad','conv',X'01','2024-03-01T10:00:03.000000Z',1,5,'e',7);",
         "corrupt_local_item_history_projection"},
        {"revision 0",
         "INSERT INTO runtime_projections(projection_id,conversation_id,body,created_at,direction,state,"
         "source_envelope_id,generation,revision)"
         " VALUES('bad','conv',X'01','2024-03-01T10:00:03.000000Z',1,1,'e',7,0);",
         "corrupt_local_item_history_projection"},
        {"empty item id",
         "INSERT INTO runtime_projections(projection_id,conversation_id,body,created_at,direction,state,"
         "source_envelope_id,generation) VALUES('','conv',X'01','2024-03-01T10:00:03.000000Z',1,1,'e',7);",
         "corrupt_local_item_history_identity"},
        {"item id with a NUL byte",
         "INSERT INTO runtime_projections(projection_id,conversation_id,body,created_at,direction,state,"
         "source_envelope_id,generation) VALUES(CAST(X'610062' AS TEXT),'conv',X'01','2024-03-01T10:00:03.000000Z',"
         "1,1,'e',7);",
         "corrupt_local_item_history_identity"},
        {"attachment item whose transfer is missing",
         "INSERT INTO runtime_projections(projection_id,message_id,conversation_id,created_at,direction,state,"
         "source_envelope_id,generation,kind,attachment_transfer_id) VALUES('bad','mb','conv',"
         "'2024-03-01T10:00:03.000000Z',1,1,'e',7,2,'missing');",
         "local_item_history_attachment_read_failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        addProjection({.id = "good", .createdAt = timeAt(1)});
        // The schema's own CHECK constraints would refuse several of these rows, so they are
        // switched off to get the damage into the table.
        execUnchecked(c.sql);
        // The good row is not returned alone: leaving the bad one out silently would look like a
        // complete history.
        expectFailure(page(), LocalHistoryPageStatus::failed, c.reason);
        // A page that does not reach the bad row (nor its look-ahead row) is read.
        addProjection({.id = "newer", .createdAt = timeAt(9)});
        addProjection({.id = "newest", .createdAt = timeAt(10)});
        // With limit 1 the reader takes newest and looks ahead to newer to set hasMore. The bad
        // row is third from the top and is not reached, so damage blocks just the pages that touch
        // it.
        expectPage(page(std::nullopt, 1), {"newest"}, true);
    }
}

TEST_F(LocalHistoryPageTest, AttachmentActionsFollowDirectionStateAndGeneration) {
    constexpr std::uint8_t kFile = kLocalHistoryActionFileAvailable;
    constexpr std::uint8_t kCancel = kLocalHistoryActionCancel;
    constexpr std::uint8_t kHide = kLocalHistoryActionHide;
    constexpr std::uint8_t kRevoke = kLocalHistoryActionRevoke;
    constexpr std::uint8_t kReply = kLocalHistoryActionReply;
    struct Case {
        const char* name;
        bool outbound;
        int transferState;
        bool stored;  // inbound: the file is stored
        int projectionState;
        std::uint64_t requestGeneration;
        std::uint8_t actions;
    };
    // Cancel needs a running upload of the requested generation: the same row asked for with
    // generation 8 offers nothing. A message in state 2 offers hiding alone, even while its
    // transfer is still in state 3. Revoke appears just for the sent attachment, and the file
    // action just once the file is stored.
    const Case cases[] = {
        {"upload under way in this generation", true, 3, false, 0, kHistoryGeneration, kCancel},
        {"the same upload after a restart", true, 3, false, 0, kHistoryGeneration + 1, 0},
        {"upload waiting to retry", true, 13, false, 0, kHistoryGeneration, kCancel},
        {"upload announced, no longer cancellable", true, 6, false, 0, kHistoryGeneration, 0},
        {"sent attachment", true, 12, false, 1, kHistoryGeneration, kHide | kRevoke | kReply},
        {"failed send", true, 14, false, 2, kHistoryGeneration, kHide},
        {"failed message of a running upload", true, 3, false, 2, kHistoryGeneration, kHide},
        {"received and stored", false, 12, true, 1, kHistoryGeneration, kFile | kHide | kReply},
        {"received, still downloading", false, 9, false, 1, kHistoryGeneration, kHide | kReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        if (c.outbound) {
            addOutboundTransfer("t", c.transferState);
            // An upload needs its account route to be readable at all; without it the page would
            // fail as corrupt.
            addRoute("t");
        } else {
            addInboundTransfer("t", c.transferState);
            // A stored file is valid only with a completed download, so the one case that sets
            // this flag uses transfer state 12.
            if (c.stored) {
                addArtifact("t");
            }
        }
        // Direction 0 is outgoing and 1 incoming, and it has to agree with the kind of transfer
        // created above.
        addAttachmentItem("item", "t", c.outbound ? 0 : 1, c.projectionState);
        const auto attachment = onlyAttachment(c.requestGeneration);
        ASSERT_TRUE(attachment.has_value());
        EXPECT_EQ(attachment->actions, c.actions);
        EXPECT_EQ(attachment->state, c.transferState);
        EXPECT_EQ(attachment->direction, c.outbound ? 0 : 1);
    }
}

TEST_F(LocalHistoryPageTest, OutboundProgressCountsSentChunksAndTheOpenAttempt) {
    // Source of 600000 bytes in three chunks: two full ones of 262144 bytes and a last one of
    // 75712.
    addOutboundTransfer("t", 4, kHistoryGeneration, 3, 600000);
    addRoute("t");
    // Chunk 0 is sent, in state 2. Chunk 1 is in state 1 with an open attempt numbered 4, which
    // has uploaded 1000 of 262173 bytes, the chunk's 262144 plus 29 for encryption. The attempt is
    // inserted without column names, so its values depend on the table's column order.
    exec("UPDATE runtime_attachment_chunks SET state=2,ciphertext_identity='c0',ciphertext_storage_key='k0'"
         " WHERE transfer_id='t' AND chunk_index=0;"
         "UPDATE runtime_attachment_chunks SET state=1,ciphertext_identity='c1',ciphertext_storage_key='k1'"
         " WHERE transfer_id='t' AND chunk_index=1;"
         "INSERT INTO runtime_attachment_upload_attempts VALUES('t',7,4,1,'c1',262173,1000,0);");
    addAttachmentItem("item", "t", 0, 0);

    auto attachment = onlyAttachment();
    ASSERT_TRUE(attachment.has_value());
    EXPECT_EQ(attachment->transferId, "t");
    EXPECT_EQ(attachment->generation, 7);
    EXPECT_FALSE(attachment->retryPending);
    EXPECT_EQ(attachment->metadata, std::vector<std::uint8_t>({'m', 'e', 't', 'a'}));
    EXPECT_EQ(attachment->sourceByteLength, 600000);
    // Encryption adds 29 bytes per chunk, so the total to send is 600000 + 87 = 600087, more than
    // the source length shown above.
    EXPECT_EQ(attachment->totalBytes, 600000 + 3 * 29);
    // Progress is the sent chunk's 262173 bytes plus the 1000 of the open attempt, 263173 in all.
    EXPECT_EQ(attachment->sentBytes, 262144 + 29 + 1000);
    ASSERT_TRUE(attachment->uploadAttempt.has_value());
    EXPECT_EQ(attachment->uploadAttempt->sequence, 4);
    EXPECT_EQ(attachment->uploadAttempt->state, AttachmentUploadAttemptState::open);
    // Sender and local file belong to the download side and stay empty for an upload.
    EXPECT_FALSE(attachment->senderUserId.has_value());
    EXPECT_FALSE(attachment->localFile.has_value());

    // A completed attempt's chunk is counted once, as a sent chunk.
    exec("UPDATE runtime_attachment_upload_attempts SET state=2,uploaded_byte_length=262173;"
         "UPDATE runtime_attachment_chunks SET state=2 WHERE transfer_id='t' AND chunk_index=1;");
    attachment = onlyAttachment();
    ASSERT_TRUE(attachment.has_value());
    // Two sent chunks make 524346. Adding the finished attempt's 262173 bytes on top would count
    // chunk 1 twice and exceed the real progress.
    EXPECT_EQ(attachment->sentBytes, 2 * (262144 + 29));

    // The last chunk holds only the rest of the source.
    exec("UPDATE runtime_attachment_chunks SET state=2,ciphertext_identity='c2',ciphertext_storage_key='k2'"
         " WHERE transfer_id='t' AND chunk_index=2;");
    attachment = onlyAttachment();
    ASSERT_TRUE(attachment.has_value());
    // The last chunk adds 75712 + 29 = 75741, and 524346 + 75741 = 600087 meets the total exactly.
    // Counting it as a full chunk would overshoot.
    EXPECT_EQ(attachment->sentBytes, attachment->totalBytes);
}

TEST_F(LocalHistoryPageTest, UploadWithoutSourceHasNoSize) {
    // No source size or chunks are given: in this state the upload exists before its file has been
    // prepared, and zero sizes are valid, not corrupt.
    addOutboundTransfer("t", 0);
    addRoute("t");
    addAttachmentItem("item", "t", 0, 0);
    const auto attachment = onlyAttachment();
    ASSERT_TRUE(attachment.has_value());
    EXPECT_EQ(attachment->sourceByteLength, 0);
    EXPECT_EQ(attachment->totalBytes, 0);
    EXPECT_EQ(attachment->sentBytes, 0);
    // An upload without a size can still be cancelled.
    EXPECT_EQ(attachment->actions, kLocalHistoryActionCancel);
}

TEST_F(LocalHistoryPageTest, InboundAttachmentCarriesSenderAndStoredFile) {
    // State 12 is the completed download, the one in which a stored file may accompany the
    // transfer.
    addInboundTransfer("t", 12);
    addArtifact("t");
    addAttachmentItem("item", "t", 1, 1);
    const auto attachment = onlyAttachment();
    ASSERT_TRUE(attachment.has_value());
    EXPECT_EQ(attachment->metadata, std::vector<std::uint8_t>({'m', 'e', 't', 'a', '-', 'i', 'n'}));
    EXPECT_EQ(attachment->senderUserId, "sender-user");
    EXPECT_EQ(attachment->senderDeviceId, "sender-device");
    ASSERT_TRUE(attachment->localFile.has_value());
    EXPECT_EQ(attachment->localFile->storageKey, "stored/t");
    EXPECT_EQ(attachment->localFile->contentIdentity, "content-t");
    EXPECT_EQ(attachment->localFile->byteLength, 1234);
    EXPECT_FALSE(attachment->uploadAttempt.has_value());
    // The total belongs to upload progress and stays 0 for a download; the size to display is in
    // sourceByteLength.
    EXPECT_EQ(attachment->totalBytes, 0);
    EXPECT_EQ(attachment->sourceByteLength, 1234);
}

// The size the person sees before the file is here comes from the transfer's material; a download
// that ended without material has none.
TEST_F(LocalHistoryPageTest, InboundSizeComesFromTheMaterialBeforeTheFileIsStored) {
    // Each case changes the transfer after it was created, and the size is what the item should
    // show while no file is stored.
    struct Case {
        const char* name;
        int transferState;
        const char* sql;
        std::int64_t size;
    };
    const Case cases[] = {
        {"announced", 8, "", 1234},
        {"downloading", 10, "", 1234},
        {"cancelled without material", 15,
         "UPDATE runtime_attachment_transfers SET attachment_id=NULL,opaque_crypto_record=NULL;", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        addInboundTransfer("t", c.transferState);
        // The update in the cancelled case has no WHERE clause and relies on clear() having left t
        // as the sole transfer. It removes the attachment id together with the crypto record, so
        // no material is left to read a size from.
        exec(c.sql);
        addAttachmentItem("item", "t", 1, 1);
        const auto attachment = onlyAttachment();
        ASSERT_TRUE(attachment.has_value());
        // Makes sure that the expected 1234 bytes do not come from a stored file, which would have
        // the same length.
        EXPECT_FALSE(attachment->localFile.has_value());
        EXPECT_EQ(attachment->sourceByteLength, c.size);
    }
}

TEST_F(LocalHistoryPageTest, CorruptAttachmentsFailThePage) {
    struct Case {
        const char* name;
        bool outbound;
        int transferState;
        const char* sql;  // breaks the transfer's rules
        const char* reason;
    };
    // The first four cases break the transfer itself, the next two its upload attempt and the last
    // one the progress sum; the reason tells them apart. In the last case all chunks are marked
    // sent and an open attempt on chunk 2 adds 50 bytes, so the sum is 50 above the total.
    const Case cases[] = {
        {"upload without account route", true, 3, "DELETE FROM account_attachment_routes;",
         "corrupt_local_item_history_attachment"},
        {"download with a route as well", false, 9,
         "INSERT INTO account_attachment_routes(profile,transfer_id,generation,submission_id,chat_id,sender_id,"
         "sender_security,sender_device,recipient_id,recipient_security,reply_id,created_at,metadata) VALUES("
         "'profile','t',7,'s','chat','a','1','d','b','2','','2024-03-01T10:00:00.000000Z',X'');",
         "corrupt_local_item_history_attachment"},
        {"download whose material is no reference", false, 10,
         "UPDATE runtime_attachment_transfers SET opaque_crypto_record=X'01';", "corrupt_local_item_history_attachment"},
        {"stored file before the download completed", false, 11,
         "INSERT INTO runtime_inbound_attachment_artifacts VALUES('t','stored/t','content-t',10);",
         "corrupt_local_item_history_attachment"},
        {"attempt of another generation", true, 4,
         "INSERT INTO runtime_attachment_upload_attempts VALUES('t',8,1,0,'c',100,0,0);",
         "corrupt_local_item_history_upload_attempt"},
        {"attempt past the last chunk", true, 4,
         "INSERT INTO runtime_attachment_upload_attempts VALUES('t',7,1,3,'c',100,0,0);",
         "corrupt_local_item_history_upload_attempt"},
        {"more sent than the whole file", true, 4,
         "UPDATE runtime_attachment_chunks SET state=2,ciphertext_identity='c',ciphertext_storage_key='k'"
         " WHERE transfer_id='t';"
         "INSERT INTO runtime_attachment_upload_attempts VALUES('t',7,1,2,'c',100,50,0);",
         "corrupt_local_item_history_upload_progress"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        if (c.outbound) {
            addOutboundTransfer("t", c.transferState);
            addRoute("t");
        } else {
            addInboundTransfer("t", c.transferState);
        }
        // The transfer and its item are complete and consistent up to here, so the statement that
        // follows is the sole cause of the failure.
        addAttachmentItem("item", "t", c.outbound ? 0 : 1, 1);
        // Uses exec and not execUnchecked: the schema accepts these rows with its constraints on,
        // so the page reader is what has to notice that they contradict each other.
        exec(c.sql);
        expectFailure(page(), LocalHistoryPageStatus::failed, c.reason);
    }
}

}  // namespace
}  // namespace vesk::runtime::testing::store_reads
