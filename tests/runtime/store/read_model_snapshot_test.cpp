// The read model: projections, outbox rows and inbound envelopes of a generation, read as one
// snapshot, every row tested on its way out.
#include "store/store_state.h"
#include "store_reads_fixture.h"

#include "core/enum_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::runtime::testing::store_reads {
namespace {

// Rows are placed on both sides of this value: outbox rows of generation 8 and envelopes of 6 must
// stay out of a snapshot of 7, while projections of 5 and 6 must come through.
constexpr std::int64_t kSnapshotGeneration = 7;

// Rows are written here with plain SQL rather than through the store, so a test can set up states
// a healthy client would not reach. The tests then read them back through readModelSnapshot or the
// single readers and compare both the lists and the transaction state of the connection.
class ReadModelSnapshotTest : public StoreReadsTest {
protected:
    // The values argument is spliced into the SQL unquoted as three literals: state, retry_pending
    // and last_error_code, in that order. Text must therefore bring its own quotes, as in
    // "5,1,'server_busy'". The ciphertext is a literal too; the default X'0102' is a blob of two
    // bytes.
    static void addOutbox(const std::string& id, std::int64_t generation, const std::string& values = "3,0,NULL",
                          const std::string& ciphertext = "X'0102'") {
        exec("INSERT INTO runtime_outbox(outbox_id,conversation_id,client_message_id,ciphertext,state,retry_pending,"
             "last_error_code,generation) VALUES('" + id + "','conv','client-" + id + "'," + ciphertext + "," +
             values + "," + std::to_string(generation) + ");");
    }

    // State and acknowledgement mark go in as bare numbers, so a test can store values outside the
    // enum, such as -1. The remaining columns are filled with well-formed values, which leaves
    // these two as the reason when a row is refused. The message id is derived from the envelope
    // id: e-4 gets message-e-4.
    static void addEnvelope(const std::string& id, std::int64_t generation, int state, int ackPending) {
        exec("INSERT INTO inbound_envelopes(envelope_id,conversation_id,sender_user_id,sender_device_id,"
             "recipient_user_id,recipient_device_id,ciphertext,ciphertext_format,received_at,state,message_id,"
             "last_error_code,generation,delivery_ack_pending) VALUES('" + id + "','conv','sender','sender-device',"
             "'me','my-device',X'AABBCC','direct','2024-03-01T10:00:00.000000Z'," + std::to_string(state) +
             ",'message-" + id + "',NULL," + std::to_string(generation) + "," + std::to_string(ackPending) + ");");
    }

    // The pointer to member picks the id column, so one helper serves projections, outbox rows and
    // envelopes. The record order is kept, so comparing the result with a literal list checks the
    // order as well as the selection.
    template <typename Record>
    static std::vector<std::string> ids(const std::vector<Record>& records, std::string Record::*field) {
        std::vector<std::string> out;
        for (const Record& record : records) {
            out.push_back(record.*field);
        }
        return out;
    }

    // A failed snapshot carries a reason and three empty lists, whichever reader failed. The
    // checks do not stop at the first mismatch, so one run shows all that differs.
    static void expectFailedSnapshot(const RuntimeReadModelSnapshot& snapshot, const char* reason) {
        EXPECT_EQ(snapshot.status, ReadModelSnapshotStatus::failed);
        EXPECT_EQ(snapshot.reason, reason);
        EXPECT_TRUE(snapshot.projections.empty());
        EXPECT_TRUE(snapshot.outbox.empty());
        EXPECT_TRUE(snapshot.inbound.empty());
        // SQLite reports autocommit as 0 while a transaction is open. A non-zero value here means
        // that the snapshot ended its own read transaction on the failure path as well; one left
        // open would block the next BEGIN on this connection.
        EXPECT_NE(sqlite3_get_autocommit(connection()), 0) << "the read transaction was left open";
    }
};

TEST_F(ReadModelSnapshotTest, ReadsTheShownTextsAndTheGenerationsRows) {
    // Projections of every generation, oldest first and by id among equal times; left out are
    // deleted items, attachments, descriptors (by text in any letter case, or as transport outbox
    // rows) and messages tombstoned for their own generation.
    addProjection({.id = "p-b", .messageId = "mb", .createdAt = timeAt(2), .generation = 5});
    // Shares its time with p-b, which was inserted before it. The id breaks the tie, so p-a must
    // come out first, which neither insertion order nor time alone would give.
    addProjection({.id = "p-a", .messageId = "ma", .createdAt = timeAt(2), .direction = 0, .state = 0});
    // Inserted third but the oldest, so it must lead the list. It is also in the failed state and
    // has no message id: neither keeps a projection out of the read model.
    addProjection({.id = "p-first", .createdAt = timeAt(1), .state = 2});
    addProjection({.id = "deleted", .createdAt = timeAt(3), .state = 3});
    // The mixed-case prefix in the body is the sole mark of this row as a descriptor; nothing
    // links it to a transport outbox row.
    addProjection({.id = "legacy", .createdAt = timeAt(3), .body = "Vesk-Attachment-Descriptor-V1:abc"});
    addOutboundTransfer("t", 6);
    addProjection({.id = "attachment", .messageId = "mt", .createdAt = timeAt(3), .kind = 2, .transferId = "t"});
    // The body stays at the fixture's default text, so the descriptor cannot be recognised by its
    // prefix. What leaves it out is the pair of rows added next: the outbox row and its entry in
    // runtime_attachment_descriptor_outbox.
    addProjection({.id = "descriptor", .createdAt = timeAt(3), .direction = 0});
    addOutbox("outbox-descriptor", kSnapshotGeneration);
    exec("INSERT INTO runtime_attachment_descriptor_outbox VALUES('t','outbox-descriptor');");
    addProjection({.id = "gone", .messageId = "mg", .createdAt = timeAt(4)});
    // Both tombstones are of generation 7. They hide "gone" but not "kept", which was written in
    // generation 6. A filter on the message id alone would lose both.
    addTombstone("mg", 7);
    addProjection({.id = "kept", .messageId = "mk", .createdAt = timeAt(4), .generation = 6});
    addTombstone("mk", 7);

    // Outbox rows and envelopes of the generation only, in insertion order. An outbox row whose
    // ciphertext was reset holds none.
    addOutbox("o-2", kSnapshotGeneration, "5,1,'server_busy'");
    addOutbox("o-other", kSnapshotGeneration + 1);
    // Sorts before o-2 by id but is inserted after it, so the expected list tells insertion order
    // from id order. The empty blob is accepted for an outbox row; for an envelope the same value
    // counts as corrupt.
    addOutbox("o-1", kSnapshotGeneration, "0,0,NULL", "X''");
    // State 4 is the one state in which an acknowledgement may still be owed, so the mark 1 is
    // valid here. It is stored ahead of e-1 to make insertion order visible.
    addEnvelope("e-4", kSnapshotGeneration, 4, 1);
    addEnvelope("e-1", kSnapshotGeneration, 1, 0);
    // If rows were tested before being filtered by generation, state 2 would fail the whole
    // snapshot. The read succeeds because rows of other generations are not judged.
    addEnvelope("e-other", kSnapshotGeneration - 1, 2, 0);  // impossible, but not of this generation
    addEnvelope("e-6", kSnapshotGeneration, 6, 0);
    addEnvelope("e-7", kSnapshotGeneration, 7, 0);

    const RuntimeReadModelSnapshot snapshot = store().readModelSnapshot(kSnapshotGeneration);
    ASSERT_EQ(snapshot.status, ReadModelSnapshotStatus::read) << snapshot.reason;
    EXPECT_EQ(snapshot.reason, "");
    // By time: p-first at 1, p-a and p-b at 2, nothing at 3 because its four rows are all left
    // out, and "kept" at 4 without "gone".
    EXPECT_EQ(ids(snapshot.projections, &RuntimeProjectionRecord::projection_id),
              (std::vector<std::string>{"p-first", "p-a", "p-b", "kept"}));
    // The descriptor's outbox row is still listed although its projection is hidden: the
    // descriptor filter shapes what is shown, not what the outbox holds.
    EXPECT_EQ(ids(snapshot.outbox, &RuntimeOutboxRecord::outbox_id),
              (std::vector<std::string>{"outbox-descriptor", "o-2", "o-1"}));
    EXPECT_EQ(ids(snapshot.inbound, &RuntimeInboundRecord::envelope_id),
              (std::vector<std::string>{"e-4", "e-1", "e-6", "e-7"}));
    EXPECT_NE(sqlite3_get_autocommit(connection()), 0);

    // The fatal size check protects the indexing below; with a shorter list, element 2 would be
    // read out of bounds. The same guard precedes the outbox and inbound checks.
    ASSERT_EQ(snapshot.projections.size(), 4U);
    // Index 2 is p-b, stored with generation 5. The record says 7 all the same, so callers cannot
    // learn from it in which generation the projection was written.
    const RuntimeProjectionRecord& older = snapshot.projections[2];
    EXPECT_EQ(older.generation, kSnapshotGeneration);  // stamped with the generation asked for
    EXPECT_EQ(older.message_id, "mb");
    EXPECT_EQ(older.body, "hello");
    // This row names an envelope as its source and has no outbox id. The missing one arrives as an
    // empty optional, not as an empty string.
    EXPECT_EQ(older.source_envelope_id, "envelope-p-b");
    EXPECT_FALSE(older.source_outbox_id.has_value());
    EXPECT_EQ(older.kind, ProjectionKind::text);
    EXPECT_FALSE(snapshot.projections[0].message_id.has_value());
    EXPECT_EQ(snapshot.projections[0].state, numberOf(ProjectionState::failed));

    ASSERT_EQ(snapshot.outbox.size(), 3U);
    EXPECT_EQ(snapshot.outbox[1].state, 5);  // the stored number: the read model hands it out as it is
    EXPECT_TRUE(snapshot.outbox[1].retry_pending);
    EXPECT_EQ(snapshot.outbox[1].last_error_code, "server_busy");
    // The record gives the size of the ciphertext: two bytes for X'0102', and 0 for the row
    // holding X''.
    EXPECT_EQ(snapshot.outbox[1].ciphertext_length, 2);
    EXPECT_EQ(snapshot.outbox[2].ciphertext_length, 0);
    EXPECT_FALSE(snapshot.outbox[2].last_error_code.has_value());

    ASSERT_EQ(snapshot.inbound.size(), 4U);
    EXPECT_TRUE(snapshot.inbound[0].delivery_ack_pending);
    EXPECT_EQ(snapshot.inbound[0].state, numberOf(InboundEnvelopeState::processed));
    EXPECT_EQ(snapshot.inbound[0].ciphertext_length, 3);
    EXPECT_EQ(snapshot.inbound[0].message_id, "message-e-4");
    EXPECT_EQ(snapshot.inbound[0].recipient_device_id, "my-device");
    EXPECT_FALSE(snapshot.inbound[1].delivery_ack_pending);

    // Each reader alone gives the same lists.
    const auto projections = store().readProjectionRecords(kSnapshotGeneration);
    // The three readers can also be called outside a snapshot. They must apply the same filters,
    // order and row tests, or a caller would see different lists depending on the way it reads.
    const auto outbox = store().readOutboxRecords(kSnapshotGeneration);
    const auto inbound = store().readInboundRecords(kSnapshotGeneration);
    EXPECT_FALSE(projections.failed || outbox.failed || inbound.failed);
    EXPECT_EQ(ids(projections.records, &RuntimeProjectionRecord::projection_id),
              ids(snapshot.projections, &RuntimeProjectionRecord::projection_id));
    EXPECT_EQ(ids(outbox.records, &RuntimeOutboxRecord::outbox_id),
              ids(snapshot.outbox, &RuntimeOutboxRecord::outbox_id));
    EXPECT_EQ(ids(inbound.records, &RuntimeInboundRecord::envelope_id),
              ids(snapshot.inbound, &RuntimeInboundRecord::envelope_id));
}

// An envelope rests only in state 1, 4 (acknowledgement possibly owed), 6 or 7; anything else
// is a damaged row, and the snapshot hands out nothing rather than half a view.
TEST_F(ReadModelSnapshotTest, EnvelopeInAnImpossibleStateIsCorrupt) {
    struct Case {
        int state;
        int ackPending;
    };
    // The first six pairs are states outside the allowed set, with 8 and -1 just beyond its
    // numeric range. The last three are allowed states carrying an acknowledgement mark that only
    // state 4 may have.
    const Case cases[] = {{0, 0}, {2, 0}, {3, 0}, {5, 0}, {8, 0}, {-1, 0}, {1, 1}, {6, 1}, {7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + ", acknowledgement " + std::to_string(c.ackPending));
        // Without this the damaged envelope of the previous case would still be there and could
        // answer for the current one.
        clear();
        addProjection({.id = "p", .createdAt = timeAt(1)});
        addOutbox("o", kSnapshotGeneration);
        // A valid envelope precedes the bad one, and state 4 without an owed acknowledgement is
        // valid as well. A reader that returned what it had collected so far would give one record
        // here instead of none.
        addEnvelope("good", kSnapshotGeneration, 4, 0);
        addEnvelope("bad", kSnapshotGeneration, c.state, c.ackPending);

        expectFailedSnapshot(store().readModelSnapshot(kSnapshotGeneration), "corrupt_inbound_record");
        const auto inbound = store().readInboundRecords(kSnapshotGeneration);
        EXPECT_TRUE(inbound.failed);
        EXPECT_TRUE(inbound.records.empty());
        EXPECT_EQ(inbound.reason, "corrupt_inbound_record");
    }
}

// The snapshot reports one reason even when several kinds of row are damaged. In the last case
// both outbox and projection are corrupt and the projection's reason is returned, so the order in
// which the readers run is part of what callers see.
TEST_F(ReadModelSnapshotTest, CorruptRowsFailWithTheFirstReaderReason) {
    struct Case {
        const char* name;
        const char* sql;  // run with CHECK constraints off
        const char* reason;
    };
    // The text case needs a test of the stored type: an ordinary integer column in SQLite keeps
    // 'three' as text, and reading it as an integer yields 0, which is a valid outbox state and
    // would pass unnoticed.
    const Case cases[] = {
        {"outbox state 10", "UPDATE runtime_outbox SET state=10;", "corrupt_outbox_record"},
        {"outbox retry mark 2", "UPDATE runtime_outbox SET retry_pending=2;", "corrupt_outbox_record"},
        {"outbox without client message id", "UPDATE runtime_outbox SET client_message_id='';",
         "corrupt_outbox_record"},
        {"outbox state stored as text", "UPDATE runtime_outbox SET state='three';", "corrupt_outbox_record"},
        {"envelope without recipient device", "UPDATE inbound_envelopes SET recipient_device_id='';",
         "corrupt_inbound_record"},
        {"envelope without ciphertext", "UPDATE inbound_envelopes SET ciphertext=X'';", "corrupt_inbound_record"},
        {"projection revision 0", "UPDATE runtime_projections SET revision=0;", "corrupt_projection_record"},
        {"projection direction 2",
         "UPDATE runtime_projections SET direction=2,source_envelope_id=NULL,source_history_message_id='h';",
         "corrupt_projection_record"},
        {"projection without time", "UPDATE runtime_projections SET created_at='';", "corrupt_projection_record"},
        {"projection and outbox both damaged",
         "UPDATE runtime_outbox SET state=10; UPDATE runtime_projections SET revision=0;",
         "corrupt_projection_record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        // One healthy row of each kind is rebuilt per case. The UPDATE statements have no WHERE
        // clause, so they damage exactly the row meant, and rows of the other kinds stay valid
        // unless the case names them.
        addProjection({.id = "p", .createdAt = timeAt(1)});
        addOutbox("o", kSnapshotGeneration);
        addEnvelope("e", kSnapshotGeneration, 1, 0);
        execUnchecked(c.sql);
        expectFailedSnapshot(store().readModelSnapshot(kSnapshotGeneration), c.reason);
    }
}

TEST_F(ReadModelSnapshotTest, NegativeGenerationIsRefusedEverywhere) {
    // Projections are not filtered by generation, so this row would be listed if -1 were let
    // through. The empty lists below therefore come from the refusal and not from an empty table.
    addProjection({.id = "p", .createdAt = timeAt(1)});
    expectFailedSnapshot(store().readModelSnapshot(-1), "invalid_generation");
    const auto projections = store().readProjectionRecords(-1);
    const auto outbox = store().readOutboxRecords(-1);
    const auto inbound = store().readInboundRecords(-1);
    EXPECT_TRUE(projections.failed && projections.records.empty());
    EXPECT_TRUE(outbox.failed && inbound.failed);
    EXPECT_EQ(projections.reason, "invalid_generation");
    EXPECT_EQ(outbox.reason, "invalid_generation");
    EXPECT_EQ(inbound.reason, "invalid_generation");
}

// SQLite does not nest BEGIN, so a snapshot cannot open its own read transaction inside the
// caller's. It reports the failed begin instead of reading within a transaction whose bounds it
// does not control.
TEST_F(ReadModelSnapshotTest, RefusedInsideAnExplicitTransaction) {
    addProjection({.id = "p", .createdAt = timeAt(1)});
    ASSERT_TRUE(store().beginTransaction("session"));
    const RuntimeReadModelSnapshot snapshot = store().readModelSnapshot(kSnapshotGeneration);
    // The shared failure helper cannot be used here: it demands autocommit, and the caller's
    // transaction is meant to be still open.
    EXPECT_EQ(snapshot.status, ReadModelSnapshotStatus::failed);
    EXPECT_EQ(snapshot.reason, "sqlite_snapshot_begin_failed");
    EXPECT_TRUE(snapshot.projections.empty());
    // The explicit transaction is untouched.
    EXPECT_TRUE(store().state().transactionOpen.load());
    // 0 is the wanted answer this time. A failed snapshot must not roll back a transaction that it
    // did not begin, since that would discard the caller's work.
    EXPECT_EQ(sqlite3_get_autocommit(connection()), 0);
    store().rollbackTransaction();

    // The refusal leaves no lasting state behind: once the outer transaction has ended, the same
    // call succeeds.
    EXPECT_EQ(store().readModelSnapshot(kSnapshotGeneration).status, ReadModelSnapshotStatus::read);
}

}  // namespace
}  // namespace vesk::runtime::testing::store_reads
