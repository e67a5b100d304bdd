// The account attachment routes on a real database at the current schema: admission with the
// outgoing message it shows, the pending listing, the correlation and message lookups, binding to
// an outbox record, the attachment branch of the outbound projection and the route row reader.
#include "account/account_outbound_rules.h"
#include "attachment/attachment_transfer.h"
#include "core/enum_number.h"
#include "route_test_support.h"
#include "runtime/account/outbound_test_records.h"
#include "runtime/store/transfer_store_support.h"
#include "store/account/account_attachment_routes.h"

#include "ports/account_attachment_route.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::routes {
namespace {

using Record = AccountOutboundRecord;

// Keeps the order of the listing, so comparing the result with a list of ids checks the sorting
// and the page limits as well as the members.
std::vector<std::string> transferIds(const std::vector<AccountAttachmentRoute>& routes) {
    std::vector<std::string> ids;
    for (const AccountAttachmentRoute& route : routes) ids.push_back(route.transferId);
    return ids;
}

// Adds nothing to its base; it gives the admission tests a suite name of their own.
class AccountAttachmentRouteAdmitTest : public RouteDatabaseTest {};

// Admission writes two rows, the route and the outgoing message that shows it, and takes the
// metadata over from the transfer. The test reads each of them back, repeats the admission, and
// then admits a message without a reply.
TEST_F(AccountAttachmentRouteAdmitTest, StoresTheRouteAndItsOutgoingMessage) {
    storeTransfer(kTransferId, State::Uploaded);
    AccountAttachmentRoute route = makeRoute();
    // Set on the intent, and expected both in the route's reply_id and in the projection's
    // reply_to_message_id.
    route.intent.replyToMessageId = outbound::kReplyToId;
    ASSERT_EQ(admit(route), Status::ok);

    // One row is read as one text joined with bars. In SQL a NULL makes the entire concatenation
    // NULL, so the outbox id is asked for with IS NULL: the trailing 1 means unbound. 0102 is the
    // metadata in hex and 7 the generation.
    EXPECT_EQ(database_.queryText("SELECT profile||'|'||generation||'|'||submission_id||'|'||recipient_id||'|'||"
                                  "reply_id||'|'||created_at||'|'||hex(metadata)||'|'||(outbox_id IS NULL) "
                                  "FROM account_attachment_routes"),
              std::string(kProfile) + "|7|" + route.intent.submissionId + "|" + outbound::kRecipientUserId + "|" +
                  outbound::kReplyToId + "|" + kRouteCreatedAtCanonical + "|0102|1");
    // Read in order, 1 after the client id means no body, 0|0 are direction and state, and 1|1
    // mean that there is neither a source outbox record nor a source envelope yet. Binding comes
    // later, so the message exists before the record that will send it. The 2 near the end is the
    // kind that goes with a transfer id.
    EXPECT_EQ(database_.queryText("SELECT projection_id||'|'||message_id||'|'||conversation_id||'|'||"
                                  "client_message_id||'|'||(body IS NULL)||'|'||created_at||'|'||direction||'|'||"
                                  "state||'|'||(source_outbox_id IS NULL)||'|'||(source_envelope_id IS NULL)||'|'||"
                                  "generation||'|'||source_history_message_id||'|'||reply_to_message_id||'|'||kind"
                                  "||'|'||attachment_transfer_id FROM runtime_projections"),
              "account:" + messageIdFor(1) + "|" + messageIdFor(1) + "|" + outbound::kChatId + "|" + clientIdFor(1) +
                  "|1|" + kRouteCreatedAtCanonical + "|0|0|1|1|7|" + messageIdFor(1) + "|" + outbound::kReplyToId +
                  "|2|" + kTransferId);
    // The route keeps the metadata from now on; the transfer is otherwise unchanged.
    const auto stored = transfer(kTransferId);
    // Has to stop the test on an empty result, because the next lines dereference it.
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->applicationMetadata);
    EXPECT_EQ(stored->state, numberOf(AttachmentTransferState::Uploaded));

    // Admitting the same route again answers 0 and writes nothing.
    const auto before = totalChanges();
    EXPECT_EQ(admit(route), Status::ok);
    // An equal total shows that the repeat did not even rewrite the rows with the same values.
    EXPECT_EQ(totalChanges(), before);
    EXPECT_EQ(count("account_attachment_routes"), 1);

    // A message without a reply stores NULL, never an empty reply id.
    storeTransfer("transfer-2", State::Uploaded);
    // A new transfer also needs new numbers: makeRoute(…, 2) gives another submission and the
    // second argument of admit other message and client ids, so nothing collides with the first
    // route.
    ASSERT_EQ(admit(makeRoute("transfer-2", 2), 2), Status::ok);
    EXPECT_EQ(database_.queryInt("SELECT count(*) FROM runtime_projections WHERE attachment_transfer_id='transfer-2' "
                                 "AND reply_to_message_id IS NULL"),
              1);
}

// When the metadata leaves the transfer depends on its state at admission: at AwaitingSource and
// SourceStored it stays, from MaterialReady on it is removed. The route has its own copy in either
// case.
TEST_F(AccountAttachmentRouteAdmitTest, TransferKeepsItsMetadataUntilItHasSource) {
    const struct {
        State state;
        bool metadataKept;
    } cases[] = {{State::AwaitingSource, true}, {State::SourceStored, true}, {State::MaterialReady, false},
                 {State::Uploading, false}, {State::Uploaded, false}};
    std::uint64_t number = 0;
    for (const auto& c : cases) {
        // One number per case, used for the transfer, the submission and the message ids. Reusing
        // a submission would be answered with conflict and hide what is being tested.
        ++number;
        const std::string id = "transfer-" + std::to_string(number);
        storeTransfer(id, c.state);
        ASSERT_EQ(admit(makeRoute(id, number), number), Status::ok) << id;
        const auto stored = transfer(id);
        ASSERT_TRUE(stored) << id;
        EXPECT_EQ(stored->applicationMetadata.has_value(), c.metadataKept) << id;
        // Admission may clear the metadata but must not move the transfer along; the state is the
        // one it was stored with.
        EXPECT_EQ(stored->state, static_cast<std::uint32_t>(c.state)) << id;
    }
}

// Sets up one transfer for each way a transfer can be unfit, then tries to admit a route that is
// right except for one point. The statuses tell the reasons apart: invalid for bad arguments,
// notFound and staleGeneration for the lookup, conflict for a transfer that exists but does not
// fit.
TEST_F(AccountAttachmentRouteAdmitTest, RefusalsWriteNothing) {
    storeTransfer(kTransferId, State::Uploaded);
    storeTransfer("queued", State::DescriptorQueued);
    // The last argument stores the transfer without metadata, so there is nothing for the route's
    // metadata to be equal to.
    storeTransfer("bare", State::Uploaded, false);
    storeTransfer("device-routed", State::Uploaded);
    storeIncoming("incoming");
    // A complete device route with the same two metadata bytes. It is written directly, since the
    // point is that its presence alone keeps an account route out.
    exec("INSERT INTO runtime_attachment_descriptor_routes(transfer_id,conversation_id,owner_user_number,"
         "owner_device_id,recipient_user_number,recipient_device_id,created_at,application_metadata) "
         "VALUES('device-routed','c','1','d1','2','d2','2024-05-01T10:00:00.000000Z',x'0102')");

    const struct {
        const char* name;
        std::function<void(AccountAttachmentRoute&)> change;
        // Separate from the route because admission takes the message id as its own argument. An
        // upper case letter is enough to refuse it: ids are compared as text, so one UUID must not
        // have two spellings.
        std::string messageId;
        Status expected;
    } cases[] = {
        {"kind text", [](auto& r) { r.intent.kind = "text"; }, messageIdFor(1), Status::invalid},
        {"already bound", [](auto& r) { r.outboxId = outbound::kOutboxId; }, messageIdFor(1), Status::invalid},
        {"message id upper case", [](auto&) {}, "7000000A-0000-4000-8000-000000000001", Status::invalid},
        {"message id empty", [](auto&) {}, "", Status::invalid},
        {"no such transfer", [](auto& r) { r.transferId = "transfer-9"; }, messageIdFor(1), Status::notFound},
        {"stale generation", [](auto& r) { r.generation = 8; }, messageIdFor(1), Status::staleGeneration},
        {"metadata one byte apart", [](auto& r) { r.metadata[1] = 0x03; }, messageIdFor(1), Status::conflict},
        {"metadata longer", [](auto& r) { r.metadata.push_back(0x03); }, messageIdFor(1), Status::conflict},
        {"transfer already queued", [](auto& r) { r.transferId = "queued"; }, messageIdFor(1), Status::conflict},
        {"transfer without metadata", [](auto& r) { r.transferId = "bare"; }, messageIdFor(1), Status::conflict},
        {"device route for the transfer", [](auto& r) { r.transferId = "device-routed"; }, messageIdFor(1),
         Status::conflict},
        {"incoming transfer", [](auto& r) { r.transferId = "incoming"; }, messageIdFor(1), Status::conflict},
    };
    for (const auto& c : cases) {
        AccountAttachmentRoute route = makeRoute();
        c.change(route);
        // Taken again for each case, so a refusal that wrote something is reported under its own
        // name.
        const auto before = totalChanges();
        // Calls the transaction directly, because the case supplies the message id; the client id
        // stays that of message 1.
        EXPECT_EQ(committed([&](auto& tx) { return tx.admitAttachmentRoute(route, c.messageId, clientIdFor(1)); }),
                  c.expected)
            << c.name;
        EXPECT_EQ(totalChanges(), before) << c.name;
    }
    EXPECT_EQ(count("account_attachment_routes"), 0);
    EXPECT_EQ(count("runtime_projections"), 0);
}

// A transfer has one route and a submission announces one transfer. Admitting again is a success
// when the route is the same and a conflict when something in it differs, and in neither case is
// the stored route overwritten.
TEST_F(AccountAttachmentRouteAdmitTest, AnotherRouteForTheTransferOrTheSubmissionConflicts) {
    storeTransfer(kTransferId, State::Uploaded);
    storeTransfer("transfer-2", State::Uploaded);
    ASSERT_EQ(admit(makeRoute()), Status::ok);

    AccountAttachmentRoute laterTime = makeRoute();
    // Only the time differs, and that alone makes it another route.
    laterTime.createdAt = "2024-04-30T09:00:01Z";
    AccountAttachmentRoute otherChat = makeRoute();
    otherChat.intent.chatId = outbound::numberedUuid('2', 9);
    // Another transfer announced by the same submission.
    const AccountAttachmentRoute sameSubmission = makeRoute("transfer-2", 1);
    const auto before = totalChanges();
    // Admitted with the message and client ids of number 2, which are unused. The conflict must
    // therefore come from the route and not from a message that already exists.
    EXPECT_EQ(admit(laterTime, 2), Status::conflict);
    EXPECT_EQ(admit(otherChat, 2), Status::conflict);
    EXPECT_EQ(admit(sameSubmission, 2), Status::conflict);
    EXPECT_EQ(totalChanges(), before);
    // The same route with its time written another way is the same route.
    AccountAttachmentRoute canonical = makeRoute();
    canonical.createdAt = kRouteCreatedAtCanonical;
    // The ids of number 2 differ from those stored with the route, and still the answer is ok
    // without a write. Whether it is a repeat is decided by the route; the ids offered with a
    // repeat are not stored.
    EXPECT_EQ(admit(canonical, 2), Status::ok);
    EXPECT_EQ(totalChanges(), before);
}

// Fills the limit with rows written in bulk and then tries one more. The limit counts routes that
// are unbound and whose transfer has not ended, so the test frees one place and uses it up again.
TEST_F(AccountAttachmentRouteAdmitTest, AtMostAThousandUnboundLiveRoutes) {
    // 1000 unbound routes whose transfers wait for their source.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000) "
         "INSERT INTO runtime_attachment_transfers(transfer_id,direction,state,generation,chunk_count,retry_pending) "
         "SELECT printf('bulk-%04d',i),0,0,7,1,0 FROM n");
    // The generated values follow the table's column order. The padded numbers give distinct
    // transfer ids, bulk-0001 to bulk-1000, the same as those of the transfers inserted above, and
    // submission ids in UUID form. The final NULL leaves each route unbound, which is what makes
    // it count.
    exec(std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000) "
                     "INSERT INTO account_attachment_routes SELECT '") +
         std::string(kProfile) + "',printf('bulk-%04d',i),7,printf('b0000000-0000-4000-8000-%012d',i),'" +
         outbound::kChatId + "','" + outbound::kSenderUserId + "','" + outbound::kSenderSecurityId + "','" +
         outbound::kSenderDeviceId + "','" + outbound::kRecipientUserId + "','" + outbound::kRecipientSecurityId +
         "','','" + kRouteCreatedAtCanonical + "',x'0102',NULL FROM n");
    storeTransfer(kTransferId, State::Uploaded);

    const auto before = totalChanges();
    // The transfer is fit for admission, so the answer exhausted can come from the count of 1000
    // alone.
    EXPECT_EQ(admit(makeRoute()), Status::exhausted);
    EXPECT_EQ(totalChanges(), before);

    // A transfer that ended (here: cancelled) no longer holds a place.
    exec("UPDATE runtime_attachment_transfers SET state=15 WHERE transfer_id='bulk-0500'");
    // With one transfer ended, 999 routes count and this one is the thousandth.
    EXPECT_EQ(admit(makeRoute()), Status::ok);
    storeTransfer("transfer-2", State::Uploaded);
    // The place is taken again, so the next is refused: the freed place allowed one admission and
    // did not lift the limit.
    EXPECT_EQ(admit(makeRoute("transfer-2", 2), 2), Status::exhausted);
}

// The two route tables exclude each other per transfer, and the database enforces it in both
// directions. Code that inserts without going through admission is stopped as well.
TEST_F(AccountAttachmentRouteAdmitTest, TriggersKeepAccountAndDeviceRoutesApart) {
    storeTransfer(kTransferId, State::Uploaded);
    storeTransfer("device-routed", State::Uploaded);
    ASSERT_EQ(admit(makeRoute()), Status::ok);
    const std::string deviceRoute =
        "INSERT INTO runtime_attachment_descriptor_routes(transfer_id,conversation_id,owner_user_number,"
        "owner_device_id,recipient_user_number,recipient_device_id,created_at) "
        "VALUES('%s','c','1','d1','2','d2','2024-05-01T10:00:00.000000Z')";
    // Works on a copy, so the text with the placeholder can be used for the next id. The 2 is the
    // length of the placeholder.
    auto deviceRouteFor = [&](const std::string& id) {
        std::string sql = deviceRoute;
        sql.replace(sql.find("%s"), 2, id);
        return sql;
    };

    // A device route for an account-routed transfer is aborted.
    EXPECT_EQ(database_.exec(deviceRouteFor(kTransferId)), SQLITE_CONSTRAINT);
    // SQLITE_CONSTRAINT is also the answer for a failed check or a duplicate key. The message is
    // what proves that the route trigger stopped the insert.
    EXPECT_EQ(database_.lastError(), "attachment route conflict");

    // An account route for a device-routed transfer: admission answers 3, a direct insert aborts.
    exec(deviceRouteFor("device-routed"));
    // Through admission the same clash is an ordinary conflict status, so a caller does not have
    // to read an SQL error.
    EXPECT_EQ(admit(makeRoute("device-routed", 2), 2), Status::conflict);
    // The short values are no valid ids, but the insert still has to end in the trigger's message.
    // All fourteen columns are given by position, with the outbox id last.
    EXPECT_EQ(database_.exec(std::string("INSERT INTO account_attachment_routes VALUES('") + std::string(kProfile) +
                             "','device-routed',7,'s','c','u','1','d','','2','','t',x'',NULL)"),
              SQLITE_CONSTRAINT);
    EXPECT_EQ(database_.lastError(), "attachment route conflict");
    EXPECT_EQ(count("account_attachment_routes"), 1);
}

// A freshly created upload is stored through the transaction, read back equal and then routed,
// which ties the creating function, the transfer rows and the admission together.
TEST_F(AccountAttachmentRouteAdmitTest, CreateOutboundTransferHandsOverToTheTransferRows) {
    const auto created = createOutboundTransfer("new-upload", kGeneration, 2, {0x01, 0x02});
    ASSERT_TRUE(created);
    EXPECT_EQ(committed([&](auto& tx) { return tx.createOutboundAttachmentTransfer(*created); }), Status::ok);
    const auto stored = transfer("new-upload");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(*stored == *created);
    // Unlike admission, storing the identical transfer a second time is a conflict and not a quiet
    // success, so a caller that retries has to expect it.
    EXPECT_EQ(committed([&](auto& tx) { return tx.createOutboundAttachmentTransfer(*created); }), Status::conflict);
    // An upload cannot begin half-way through encryption.
    const AttachmentTransfer encrypting = outboundTransfer("encrypting", State::Encrypting);
    EXPECT_EQ(committed([&](auto& tx) { return tx.createOutboundAttachmentTransfer(encrypting); }), Status::invalid);
    EXPECT_FALSE(transfer("encrypting"));

    // The created upload can be routed at once.
    AccountAttachmentRoute route = makeRoute("new-upload");
    // Works because the upload was created with the bytes 01 02, the same metadata that makeRoute
    // gives; other bytes would conflict.
    EXPECT_EQ(admit(route), Status::ok);
}

class AccountAttachmentRoutePendingTest : public RouteDatabaseTest {};

// Walks the listing through the life of three routes. A route appears when its transfer is
// uploaded and disappears when it is bound or its transfer ends, so the result is what still needs
// an outbox record.
TEST_F(AccountAttachmentRoutePendingTest, ListsUnboundRoutesOfUploadedTransfersInPages) {
    storeTransfer("transfer-a", State::Uploading);
    storeTransfer("transfer-b", State::Uploaded);
    storeTransfer("transfer-c", State::Uploaded);
    ASSERT_EQ(admit(makeRoute("transfer-a", 1), 1), Status::ok);
    ASSERT_EQ(admit(makeRoute("transfer-b", 2), 2), Status::ok);
    ASSERT_EQ(admit(makeRoute("transfer-c", 3), 3), Status::ok);
    // Each call runs in a transaction of its own and returns a new list, so that pages are
    // compared without leftovers from the one before.
    auto pending = [&](std::uint64_t limit, std::string_view cursor) {
        std::vector<AccountAttachmentRoute> out;
        EXPECT_EQ(committed([&](auto& tx) { return tx.pendingAttachmentRoutes(limit, cursor, out); }), Status::ok);
        return out;
    };

    // transfer-a is still uploading.
    const std::vector<AccountAttachmentRoute> all = pending(100, "");
    EXPECT_EQ(transferIds(all), (std::vector<std::string>{"transfer-b", "transfer-c"}));
    ASSERT_EQ(all.size(), 2u);
    // Compares the whole route, so the listing has to fill in the intent and the metadata too, not
    // just the ids.
    EXPECT_TRUE(all[0] == makeRoute("transfer-b", 2));
    // The stored form of the time comes back, regardless of how the caller wrote it at admission.
    EXPECT_EQ(all[0].createdAt, kRouteCreatedAtCanonical);
    EXPECT_EQ(all[0].intent.kind, "attachment");
    EXPECT_TRUE(all[0].outboxId.empty());
    EXPECT_EQ(transferIds(pending(1, "")), std::vector<std::string>{"transfer-b"});
    // The cursor is exclusive: passing the last id of a page continues with the id after it. The
    // page after transfer-c is empty, which is how a caller sees the end.
    EXPECT_EQ(transferIds(pending(1, "transfer-b")), std::vector<std::string>{"transfer-c"});
    EXPECT_TRUE(pending(1, "transfer-c").empty());

    // Uploaded, it is listed; bound, it is not.
    moveTransfer("transfer-a", State::Uploaded);
    EXPECT_EQ(transferIds(pending(100, "")),
              (std::vector<std::string>{"transfer-a", "transfer-b", "transfer-c"}));
    // Binding takes transfer-b out of the middle, and the order of the remaining two is
    // unaffected.
    ASSERT_EQ(bind(makeRoute("transfer-b", 2), recordFor(makeRoute("transfer-b", 2), 2)), Status::ok);
    EXPECT_EQ(transferIds(pending(100, "")), (std::vector<std::string>{"transfer-a", "transfer-c"}));
    // A transfer past state 5 without binding (here: cancelled) is not pending either.
    exec("UPDATE runtime_attachment_transfers SET state=15 WHERE transfer_id='transfer-c'");
    EXPECT_EQ(transferIds(pending(100, "")), std::vector<std::string>{"transfer-a"});
}

// Limits from 1 to 100 and cursors of up to 128 bytes without a NUL byte are accepted. The cases
// sit at the edges: 0 and 101 for the limit, 128 and 129 for the cursor. The accepted cursor of
// 128 letters names no route, so a cursor does not have to exist.
TEST_F(AccountAttachmentRoutePendingTest, RefusesBadPagesAndClearsTheOutput) {
    const struct {
        std::uint64_t limit;
        std::string cursor;
        Status expected;
    } cases[] = {
        {1, "", Status::ok},
        {100, std::string(128, 'z'), Status::ok},
        {0, "", Status::invalid},
        {101, "", Status::invalid},
        {1, std::string(129, 'z'), Status::invalid},
        {1, std::string("a\0b", 3), Status::invalid},
    };
    for (const auto& c : cases) {
        // Starts with a route in it, so that an empty list afterwards proves the call cleared it.
        // No route is admitted in this test, so the accepted pages are empty too.
        std::vector<AccountAttachmentRoute> out{makeRoute()};
        EXPECT_EQ(committed([&](auto& tx) { return tx.pendingAttachmentRoutes(c.limit, c.cursor, out); }), c.expected)
            << c.limit << " " << c.cursor.size();
        EXPECT_TRUE(out.empty());
    }
}

// Starts each test with an uploaded transfer and its admitted, unbound route, and offers the
// outbox record that fits it. The projection and reader suites below build on the same start.
class AccountAttachmentRouteBindTest : public RouteDatabaseTest {
protected:
    void SetUp() override {
        RouteDatabaseTest::SetUp();
        // A fatal failure in the base's SetUp returns from that function only. Without this check
        // the next lines would go on with a database that was not set up.
        if (HasFatalFailure()) return;
        storeTransfer(kTransferId, State::Uploaded);
        ASSERT_EQ(admit(route_), Status::ok);
    }

    // Runs the lookup in its own transaction. Both outputs are passed through, because the tests
    // check what they hold after a refusal as well.
    Status correlation(std::string_view transferId, AccountAttachmentRoute& route, AttachmentTransfer& out) {
        return committed([&](auto& tx) { return tx.hasAttachmentCorrelation(transferId, route, out); });
    }

    // Kept const, since the tests compare stored rows with it after binding; cases that need a
    // changed route work on a copy.
    const AccountAttachmentRoute route_ = makeRoute();
    // Has to stay below route_: members are initialised in the order of their declaration, and the
    // record is made from the route.
    const Record record_ = recordFor(route_);
};

// One binding has to change four places together: the transfer moves on to DescriptorQueued, the
// outbox record is inserted, the route gets its outbox id, and the correlation gets the record's
// ids. The test reads each of them and then the combined lookup.
TEST_F(AccountAttachmentRouteBindTest, BindingTiesTheTransferToItsOutboxRecord) {
    ASSERT_EQ(bind(route_, record_), Status::ok);

    const auto stored = transfer(kTransferId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->state, numberOf(AttachmentTransferState::DescriptorQueued));
    EXPECT_FALSE(stored->applicationMetadata);
    Record inserted;
    EXPECT_EQ(committed([&](auto& tx) { return tx.findOutboxById(record_.outboxId, inserted); }), Status::ok);
    // The record is inserted as created. Preparing and dispatching it are separate updates
    // afterwards.
    EXPECT_EQ(inserted.state, AccountOutboxState::created);
    EXPECT_TRUE(sameOutboundSubmission(inserted, record_));
    EXPECT_EQ(database_.queryText("SELECT outbox_id FROM account_attachment_routes"), record_.outboxId);
    // The item id is attachment: and the transfer id. The three joined ids must be those of the
    // record, since later lookups compare the correlation with them.
    EXPECT_EQ(database_.queryText("SELECT outbox_id||'|'||client_message_id||'|'||message_id FROM "
                                  "runtime_attachment_message_correlations WHERE transfer_id='transfer-1' AND "
                                  "item_id='attachment:transfer-1'"),
              record_.outboxId + "|" + record_.clientId + "|" + record_.messageId);

    // The bound route and its transfer read back as consistent.
    AccountAttachmentRoute route;
    AttachmentTransfer out;
    EXPECT_EQ(correlation(kTransferId, route, out), Status::ok);
    EXPECT_EQ(route.outboxId, record_.outboxId);
    // Equal although the stored route now has an outbox id and route_ has none. Route equality
    // leaves the binding out, so a caller that wants to know whether a route is bound has to look
    // at outboxId.
    EXPECT_TRUE(route == route_);
    EXPECT_EQ(out.state, numberOf(AttachmentTransferState::DescriptorQueued));

    // A second binding finds the route bound.
    const auto before = totalChanges();
    // Unlike a repeated admission, a repeated binding is refused, even with the same record.
    EXPECT_EQ(bind(route_, record_), Status::conflict);
    EXPECT_EQ(totalChanges(), before);
}

// Binding takes a route and a record from the caller and compares them with each other, with the
// stored route and with the outgoing message. Each case breaks one of these agreements, and the
// test ends by binding the untouched pair.
TEST_F(AccountAttachmentRouteBindTest, MismatchesAreRefusedBeforeAnyWrite) {
    storeTransfer("transfer-4", State::Uploading);
    // Admitted while still uploading, which is allowed; the binding is what has to wait for the
    // upload.
    const AccountAttachmentRoute uploading = makeRoute("transfer-4", 4);
    ASSERT_EQ(admit(uploading, 4), Status::ok);
    // An outbox record already holds the outbox id the binding would use.
    Record occupying = outbound::createdRecord(outbound::textIntent());
    occupying.intent.submissionId = outbound::numberedUuid('1', 8);
    occupying.outboxId = outbound::numberedUuid('6', 5);
    occupying.messageId = outbound::numberedUuid('7', 8);
    occupying.clientId = outbound::numberedUuid('8', 8);
    ASSERT_EQ(committed([&](auto& tx) { return tx.insertOutbox(occupying); }), Status::ok);

    const struct {
        const char* name;
        // Gets both sides, because a mismatch can come from the route or from the record.
        std::function<void(AccountAttachmentRoute&, Record&)> change;
        Status expected;
    } cases[] = {
        {"relation revision 0", [](auto&, auto& r) { r.intent.relationRevision = 0; }, Status::conflict},
        {"record of another chat", [](auto&, auto& r) { r.intent.chatId = outbound::numberedUuid('2', 9); },
         Status::conflict},
        {"record of another submission",
         [](auto&, auto& r) { r.intent.submissionId = outbound::numberedUuid('1', 9); }, Status::conflict},
        {"record with another message id", [](auto&, auto& r) { r.messageId = outbound::numberedUuid('7', 9); },
         Status::conflict},
        {"record with another client id", [](auto&, auto& r) { r.clientId = outbound::numberedUuid('8', 9); },
         Status::conflict},
        {"route with another time", [](auto& route, auto&) { route.createdAt = "2024-04-30T09:00:01Z"; },
         Status::conflict},
        {"route with other metadata", [](auto& route, auto&) { route.metadata = {0x09}; }, Status::conflict},
        {"route of no stored route", [](auto& route, auto&) { route.transferId = "transfer-9"; }, Status::notFound},
        {"route id empty", [](auto& route, auto&) { route.transferId.clear(); }, Status::invalid},
        {"transfer still uploading",
         [&](auto& route, auto& r) {
             // Replaces the route and the record together, so that they agree with each other and
             // with what is stored. The transfer's state is then the one obstacle.
             route = uploading;
             r = recordFor(uploading, 4);
         },
         Status::conflict},
        {"outbox id taken", [](auto&, auto& r) { r.outboxId = outbound::numberedUuid('6', 5); }, Status::conflict},
        {"record not new", [](auto&, auto& r) { r.revision = 2; }, Status::invalid},
    };
    for (const auto& c : cases) {
        // New copies each time, so the change of one case does not carry over to the next.
        AccountAttachmentRoute route = route_;
        Record record = record_;
        c.change(route, record);
        const auto before = totalChanges();
        EXPECT_EQ(bind(route, record), c.expected) << c.name;
        // Checked per case, including the taken outbox id: the call must not move the transfer or
        // the route and then stop at the record.
        EXPECT_EQ(totalChanges(), before) << c.name;
    }
    EXPECT_EQ(transfer(kTransferId)->state, numberOf(AttachmentTransferState::Uploaded));
    // The state could be right while the chunks had been touched, so these are compared separately
    // with what storeTransfer wrote.
    EXPECT_TRUE(transfer(kTransferId)->chunks == outboundTransfer(kTransferId, State::Uploaded).chunks);
    // After all of them the right record still binds.
    EXPECT_EQ(bind(route_, record_), Status::ok);
}

// Goes through the answers in turn: invalid for an id that cannot exist, notFound for one without
// a route, ok while unbound, conflict when route and transfer disagree, and unavailable when the
// correlation contradicts the record.
TEST_F(AccountAttachmentRouteBindTest, CorrelationAnswers) {
    AccountAttachmentRoute route;
    AttachmentTransfer out;
    // The last id has its length given, 11, because the string would otherwise end at the NUL in
    // its middle and be a plausible short id.
    for (const std::string& id : {std::string(), std::string(129, 't'), std::string("trans\0fer-1", 11)}) {
        EXPECT_EQ(correlation(id, route, out), Status::invalid) << id.size();
    }
    EXPECT_EQ(correlation("transfer-9", route, out), Status::notFound);

    // Unbound: the route and its transfer are handed back.
    EXPECT_EQ(correlation(kTransferId, route, out), Status::ok);
    EXPECT_TRUE(route == route_);
    EXPECT_TRUE(route.outboxId.empty());
    EXPECT_EQ(out.transferId, kTransferId);
    EXPECT_EQ(out.state, numberOf(AttachmentTransferState::Uploaded));
    // The id may live in the output it is read into.
    EXPECT_EQ(committed([&](auto& tx) { return tx.hasAttachmentCorrelation(route.transferId, route, out); }),
              Status::ok);
    EXPECT_EQ(route.transferId, kTransferId);

    // A transfer of another generation.
    exec("UPDATE runtime_attachment_transfers SET generation=9 WHERE transfer_id='transfer-1'");
    EXPECT_EQ(correlation(kTransferId, route, out), Status::conflict);
    // A refusal clears the route that the call before had filled, so a caller that ignores the
    // status does not go on with old data.
    EXPECT_TRUE(route.transferId.empty());
    exec("UPDATE runtime_attachment_transfers SET generation=7 WHERE transfer_id='transfer-1'");

    ASSERT_EQ(bind(route_, record_), Status::ok);
    // Bound: the transfer must have been queued, and the correlation must name the record.
    exec("UPDATE runtime_attachment_transfers SET state=5 WHERE transfer_id='transfer-1'");
    // The transfer is set back to 5 while the route stays bound. Binding moves the transfer past
    // that state, so the combination contradicts itself.
    EXPECT_EQ(correlation(kTransferId, route, out), Status::conflict);
    exec("UPDATE runtime_attachment_transfers SET state=7 WHERE transfer_id='transfer-1'");
    // State 7 comes after the queued state and is fine for a bound route; the rule is that the
    // transfer was queued at some point, not that it still is.
    EXPECT_EQ(correlation(kTransferId, route, out), Status::ok);
    exec("UPDATE runtime_attachment_message_correlations SET client_message_id='other' "
         "WHERE transfer_id='transfer-1'");
    // The disagreement lies between stored rows and not in what the caller passed, hence
    // unavailable and not conflict.
    EXPECT_EQ(correlation(kTransferId, route, out), Status::unavailable);
}

// Finds the message and client ids of the projection that admission wrote for a route. Binding
// relies on the same message, so the damaged and the deleted row are tried with both calls.
TEST_F(AccountAttachmentRouteBindTest, FindsTheOutgoingMessage) {
    auto find = [&](const AccountAttachmentRoute& route, std::string& message, std::string& client) {
        return committed([&](auto& tx) { return tx.findAttachmentMessage(route, message, client); });
    };
    // Filled beforehand, so that the checks show the outputs are set or cleared by each call and
    // not simply left empty.
    std::string message = "stale";
    std::string client = "stale";
    EXPECT_EQ(find(route_, message, client), Status::ok);
    EXPECT_EQ(message, messageIdFor(1));
    EXPECT_EQ(client, clientIdFor(1));

    AccountAttachmentRoute other = route_;
    other.transferId = "transfer-9";
    // The first call left real ids in both outputs, so this also shows that a miss clears them.
    EXPECT_EQ(find(other, message, client), Status::notFound);
    EXPECT_TRUE(message.empty());
    EXPECT_TRUE(client.empty());
    for (const std::string& id : {std::string(), std::string(129, 't')}) {
        other.transferId = id;
        message = "stale";
        EXPECT_EQ(find(other, message, client), Status::invalid) << id.size();
        EXPECT_TRUE(message.empty());
    }

    // A stored message that is not UUID-shaped is damage.
    exec("UPDATE runtime_projections SET client_message_id='8000000A-0000-4000-8000-000000000001'");
    // The letter in the stored id is upper case. Ids are lower case throughout, so the row is
    // reported as damaged and not returned.
    EXPECT_EQ(find(route_, message, client), Status::unavailable);
    EXPECT_TRUE(message.empty());
    // Binding cannot go on without its message.
    EXPECT_EQ(bind(route_, record_), Status::unavailable);
    exec("DELETE FROM runtime_projections");
    // Also with the row gone altogether the answer is unavailable: an admitted route without its
    // message is a fault in the store, not a wrong argument.
    EXPECT_EQ(bind(route_, record_), Status::unavailable);
    // Neither failed binding moved the transfer to the queue.
    EXPECT_EQ(transfer(kTransferId)->state, numberOf(AttachmentTransferState::Uploaded));
}

// For the attachment branch of the outbound projection, where saving a new state of the outbox
// record also changes the message shown and the transfer behind it.
class AccountAttachmentRouteProjectionTest : public AccountAttachmentRouteBindTest {
protected:
    // The bound record, prepared and dispatched at generation 9.
    Record dispatched() {
        Record record = record_;
        EXPECT_EQ(bind(route_, record), Status::ok);
        EXPECT_EQ(advance(record, [](Record& r) { outbound::prepare(r); }), Status::ok);
        // Dispatched at generation 9, whereas the route and its transfer were stored at 7, so what
        // follows must not require the two to be equal.
        EXPECT_EQ(advance(record, [](Record& r) { outbound::dispatch(r, 9); }), Status::ok);
        return record;
    }
};

// The message and the transfer have to change together: before the acceptance they are at 0 and
// DescriptorQueued, afterwards at 1 and Sent.
TEST_F(AccountAttachmentRouteProjectionTest, AcceptanceSendsTheMessageAndTheTransfer) {
    Record record = dispatched();
    // The helper gives state and time joined with a bar. Until the acceptance this is the time at
    // which the route was created.
    EXPECT_EQ(message(kTransferId), std::string("0|") + kRouteCreatedAtCanonical);
    EXPECT_EQ(transfer(kTransferId)->state, numberOf(AttachmentTransferState::DescriptorQueued));

    // The acceptance is saved through updateOutbox, which hands the attachment to the routes.
    ASSERT_EQ(advance(record, [](Record& r) { outbound::accept(r); }), Status::ok);
    // The time changes along with the state: the message now carries the time from the acceptance,
    // so its place in the conversation can move.
    EXPECT_EQ(message(kTransferId), std::string("1|") + "2024-05-01T10:00:00.000000Z");
    EXPECT_EQ(transfer(kTransferId)->state, numberOf(AttachmentTransferState::Sent));
    // Sending the transfer also leaves one cleanup entry for its artifacts.
    EXPECT_EQ(count("runtime_attachment_artifact_cleanup"), 1);

    // Saving the acceptance again finds the transfer sent already.
    EXPECT_EQ(committed([&](auto& tx) { return tx.saveOutboundProjection(record, 9); }), Status::ok);
    EXPECT_EQ(transfer(kTransferId)->state, numberOf(AttachmentTransferState::Sent));
    EXPECT_EQ(message(kTransferId), std::string("1|") + "2024-05-01T10:00:00.000000Z");
}

// A failure is not final. It shows on the message as state 2 but leaves the transfer queued, and
// that is what lets a later acceptance still send it.
TEST_F(AccountAttachmentRouteProjectionTest, LateAcceptanceOfAFailedRecordStillSends) {
    Record record = dispatched();
    ASSERT_EQ(advance(record,
                      [](Record& r) {
                          r.state = AccountOutboxState::failed;
                          r.failureCode = "refused";
                      }),
              Status::ok);
    EXPECT_EQ(message(kTransferId), std::string("2|") + kRouteCreatedAtCanonical);
    // Had the failure moved the transfer on, the acceptance below would find nothing left to send.
    EXPECT_EQ(transfer(kTransferId)->state, numberOf(AttachmentTransferState::DescriptorQueued));

    ASSERT_EQ(advance(record,
                      [](Record& r) {
                          // The failure code is removed along with the failed state, so that the
                          // accepted record does not carry both.
                          r.failureCode.clear();
                          outbound::accept(r);
                      }),
              Status::ok);
    EXPECT_EQ(message(kTransferId), std::string("1|") + "2024-05-01T10:00:00.000000Z");
    EXPECT_EQ(transfer(kTransferId)->state, numberOf(AttachmentTransferState::Sent));
}

// The reverse of the test above: a sent transfer means the message was accepted, so a failure
// reported afterwards contradicts it and is refused.
TEST_F(AccountAttachmentRouteProjectionTest, FailureAfterTheTransferWasSentConflicts) {
    Record record = dispatched();
    // State 7 is written directly, so the transfer is ahead of its record, which is still waiting.
    exec("UPDATE runtime_attachment_transfers SET state=7 WHERE transfer_id='transfer-1'");
    Record failed = record;
    // Raised by hand because this copy goes straight to the projection and not through advance.
    // The record itself stays as it is for the second attempt.
    ++failed.revision;
    failed.state = AccountOutboxState::failed;
    failed.failureCode = "refused";
    EXPECT_EQ(committed([&](auto& tx) { return tx.saveOutboundProjection(failed, 9); }), Status::conflict);
    EXPECT_EQ(message(kTransferId), std::string("0|") + kRouteCreatedAtCanonical);
    // Through updateOutbox the refusal rolls the record's save back too.
    EXPECT_EQ(advance(record,
                      [](Record& r) {
                          r.state = AccountOutboxState::failed;
                          r.failureCode = "refused";
                      }),
              Status::conflict);
    Record stored;
    EXPECT_EQ(committed([&](auto& tx) { return tx.findOutboxById(record.outboxId, stored); }), Status::ok);
    // Back at prepared, which is also the state of a dispatched record: dispatching is noted in
    // the record without a state of its own.
    EXPECT_EQ(stored.state, AccountOutboxState::prepared);
}

// The projection takes the route from the record's outbox id and then compares the two. A record
// without a route or with malformed ids is invalid; one that finds its route but describes another
// message is a conflict.
TEST_F(AccountAttachmentRouteProjectionTest, RecordsThatAreNotTheRoutesAreRefused) {
    const Record record = dispatched();
    const struct {
        const char* name;
        std::function<void(Record&)> change;
        Status expected;
    } cases[] = {
        {"as dispatched", [](auto&) {}, Status::ok},
        {"outbox id bound to no route", [](auto& r) { r.outboxId = outbound::numberedUuid('6', 9); },
         Status::invalid},
        {"not a valid record", [](auto& r) { r.messageId = "message"; }, Status::invalid},
        {"another chat",
         [](auto& r) {
             r.intent.chatId = outbound::numberedUuid('2', 9);
             // Brings the submission in line with the changed chat, so that the record is valid in
             // itself. Without it the case could end as invalid and would not reach the comparison
             // with the route.
             outbound::rewriteSubmission(r);
         },
         Status::conflict},
        {"another client id",
         [](auto& r) {
             r.clientId = outbound::numberedUuid('8', 9);
             // Same reason as for the chat: the record must pass its own checks before the client
             // id can clash with the stored message.
             outbound::rewriteSubmission(r);
         },
         Status::conflict},
    };
    for (const auto& c : cases) {
        Record changed = record;
        c.change(changed);
        const auto before = totalChanges();
        EXPECT_EQ(committed([&](auto& tx) { return tx.saveOutboundProjection(changed, 9); }), c.expected) << c.name;
        // Holds for the accepted first case too: saving a record whose effects are already in
        // place does not write.
        EXPECT_EQ(totalChanges(), before) << c.name;
    }
    // A record still in preparation changes nothing while its transfer waits at 6.
    EXPECT_EQ(message(kTransferId), std::string("0|") + kRouteCreatedAtCanonical);
    EXPECT_EQ(transfer(kTransferId)->state, numberOf(AttachmentTransferState::DescriptorQueued));
}

// Takes over the admitted route of the bind suite, so that there is one good row to damage.
class AccountAttachmentRouteReaderTest : public AccountAttachmentRouteBindTest {};

// A stored value of the wrong type, too long or malformed must raise, and not come back shortened
// or converted. Each case is read twice: directly, to see the text of the failure, and through the
// runner, to see the status and the rollback.
TEST_F(AccountAttachmentRouteReaderTest, DamagedRowsRaiseAndRollBack) {
    const struct {
        const char* name;
        const char* sql;
        // The expected text names the check that failed. Size, type and the final test of the
        // assembled route have different texts, so a case that is caught by the wrong check fails.
        const char* text;
    } cases[] = {
        {"generation stored as text", "UPDATE account_attachment_routes SET generation='x'", "attachment generation"},
        {"chat id too long", "UPDATE account_attachment_routes SET chat_id=chat_id||'0'", "sqlite text size"},
        {"sender device a blob", "UPDATE account_attachment_routes SET sender_device=x'34'", "sqlite text type"},
        {"security id too long", "UPDATE account_attachment_routes SET sender_security='12345678901234567890'",
         "sqlite text size"},
        {"created at too long", "UPDATE account_attachment_routes SET created_at=created_at||printf('%040d',0)",
         "sqlite text size"},
        {"metadata stored as text", "UPDATE account_attachment_routes SET metadata='ab'", "attachment metadata type"},
        {"metadata too large", "UPDATE account_attachment_routes SET metadata=zeroblob(16385)",
         "attachment metadata bound"},
        {"submission id not a UUID", "UPDATE account_attachment_routes SET submission_id='submission'",
         "attachment route corrupt"},
        {"outbox id empty", "UPDATE account_attachment_routes SET outbox_id=''", "attachment route corrupt"},
    };
    // Sets back each column that one of the cases damages. A new case for another column has to be
    // added here too, or its damage stays in the row for the cases after it.
    const std::string restore = std::string("UPDATE account_attachment_routes SET generation=7,chat_id='") +
                                outbound::kChatId + "',sender_device='" + outbound::kSenderDeviceId +
                                "',sender_security='" + outbound::kSenderSecurityId + "',created_at='" +
                                kRouteCreatedAtCanonical + "',metadata=x'0102',submission_id='" +
                                route_.intent.submissionId + "',outbox_id=NULL";
    for (const auto& c : cases) {
        // Damage that the schema's own checks would refuse is written with them switched off.
        exec("PRAGMA foreign_keys=OFF");
        exec("PRAGMA ignore_check_constraints=ON");
        exec(c.sql);
        // Both are switched on again before the read, so the reader meets the row under normal
        // conditions; existing rows are not checked again by this.
        exec("PRAGMA ignore_check_constraints=OFF");
        exec("PRAGMA foreign_keys=ON");

        AccountAttachmentRoute out;
        try {
            // Called outside the runner, which would turn the exception into a status and lose its
            // text.
            account_store::findAttachmentRoute(db(), kProfile, kTransferId, out);
            ADD_FAILURE() << c.name << ": nothing raised";
        } catch (const account_store::StoreFailure& failure) {
            EXPECT_STREQ(failure.what(), c.text) << c.name;
        }
        // The output must stay empty after the exception, even if columns before the damaged one
        // were read without trouble.
        EXPECT_TRUE(out.transferId.empty()) << c.name;

        // Through the runner reading the route is status 7 and the transaction's other work is
        // undone.
        const Status outcome = run([&](AccountSecurityTransaction& tx) {
            // A write that succeeds on its own, placed before the failing read, so there is
            // something for the rollback to undo.
            EXPECT_EQ(tx.createOutboundAttachmentTransfer(*createOutboundTransfer("other", 7, 1, {})), Status::ok);
            AttachmentTransfer read;
            // Raises, so the return below is not reached and the transaction does not get its
            // approval to commit.
            tx.hasAttachmentCorrelation(kTransferId, out, read);
            return true;
        });
        EXPECT_EQ(outcome, Status::unavailable) << c.name;
        // The upload was stored with status ok a moment earlier; its absence proves that the
        // failure took the whole transaction back.
        EXPECT_FALSE(transfer("other")) << c.name;
        EXPECT_TRUE(idle());
        // Runs with the checks switched on again, which the good values pass, and makes the row
        // readable for the next case.
        exec(restore);
    }
    // Restored, the row reads as the route it was admitted as.
    AccountAttachmentRoute out;
    // Shows that the failures came from the damage and that the reader, given the same row in good
    // order, still returns the route.
    EXPECT_EQ(account_store::findAttachmentRoute(db(), kProfile, kTransferId, out), Status::ok);
    EXPECT_TRUE(out == route_);
}

}  // namespace
}  // namespace vesk::runtime::testing::routes
