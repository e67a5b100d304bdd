// The conversation operations of the account transaction on a real database at the current
// schema: the outgoing text projection for every outbox state, message mutations through the
// store's applier, and the reads (projection kind, disclosure, relation revision) with the
// media-reuse decision.
#include "inbox_test_support.h"

#include "core/enum_number.h"
#include "runtime/account/outbound_test_records.h"
#include "store/account/account_sql.h"

#include "ports/account_inbound_record.h"
#include "ports/account_message_disclosure.h"
#include "ports/account_outbound_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::inbox {
namespace {

using Status = AccountSecurityStatus;
using Record = AccountOutboundRecord;

// The acceptance time that `outbound::accept` puts on a record, already in the six-digit form the
// store writes. The tests compare it as text with `created_at`, so it has to match that helper
// character for character.
constexpr const char* kAcceptedAt = "2024-05-01T10:00:00.000000Z";
// An outgoing projection's id is "account:" followed by the message id. `row()` finds its row only
// by this value, so a record with another message id has to be looked up separately, as
// `RefreshedByOutboxUpdates` does.
const std::string kProjectionId = std::string("account:") + outbound::kMessageId;

// Base of the builders below. Each of them returns a fresh record by value, so a test may change
// its copy without touching another case.
Record created() {
    return outbound::createdRecord(outbound::textIntent());
}

// Fails straight from the created state: no submission is prepared and nothing is dispatched. The
// projection for it stays unsent (0) and does not become failed (2).
Record preparationFailed() {
    Record r = created();
    r.state = AccountOutboxState::preparationFailed;
    r.failureCode = "seal_failed";
    return r;
}

Record prepared() {
    Record r = created();
    outbound::prepare(r);
    return r;
}

// Goes through prepare and dispatch before failing. The dispatch generation 9 differs on purpose
// from the 7 that `save` passes by default, so a stored 7 shows that `saveOutboundProjection`
// takes the generation from its argument and not from the record.
Record failed() {
    Record r = prepared();
    outbound::dispatch(r, 9);
    r.state = AccountOutboxState::failed;
    r.failureCode = "refused";
    return r;
}

// The same path as `failed()` up to the dispatch, then accepted, so the record carries an
// acceptance with a time of its own.
Record accepted() {
    Record r = prepared();
    outbound::dispatch(r, 9);
    outbound::accept(r);
    return r;
}

// The columns the tests compare. The -1 defaults lie outside the values a valid row holds, so a
// field that was never filled cannot pass for a stored 0.
struct ProjectionRow {
    std::int64_t state = -1;
    std::string createdAt;
    std::int64_t generation = -1;
    std::string sourceOutboxId;
    std::string body;
    std::optional<std::string> replyTo;
    std::string conversationId;
    std::string clientMessageId;
};

class AccountOutboundProjectionTest : public InboxDatabaseTest {
protected:
    // Saves in a transaction of its own. Tests that do not care about the generation get 7, which
    // is also what they expect to read back.
    Status save(const Record& record, std::int64_t generation = 7) {
        return committed([&](auto& tx) { return tx.saveOutboundProjection(record, generation); });
    }

    // The WHERE clause is part of the check: the row must be outgoing, of kind 1, at revision 1,
    // without an incoming source, and its body must be a blob. If one of these is off, the result
    // is empty, so asserting that a row came back tests them all. The cast is needed because the
    // blob is compared as text.
    std::optional<ProjectionRow> row() {
        account_store::Query query(db(),
                                   "SELECT state,created_at,generation,source_outbox_id,CAST(body AS TEXT),"
                                   "reply_to_message_id,conversation_id,client_message_id FROM runtime_projections "
                                   "WHERE projection_id=?1 AND direction=0 AND kind=1 AND revision=1 AND "
                                   "source_envelope_id IS NULL AND source_history_message_id IS NULL AND "
                                   "typeof(body)='blob'");
        query.bindText(1, kProjectionId);
        if (!query.step()) return std::nullopt;
        ProjectionRow r;
        r.state = query.integer(0, 0, 3);
        r.createdAt = query.text(1, 128);
        r.generation = query.integer(2, 0, INT64_MAX);
        r.sourceOutboxId = query.text(3, 36);
        r.body = query.text(4, 5000);
        // Left empty for NULL, so that "no reply target" stays distinct from an empty string.
        if (query.columnType(5) != SQLITE_NULL) r.replyTo = query.text(5, 36);
        r.conversationId = query.text(6, 36);
        r.clientMessageId = query.text(7, 36);
        return r;
    }

    // Has no WHERE clause and so changes every projection; callers keep exactly one in the table.
    // The time is spliced into the SQL and must not contain a quote.
    void setStored(int state, const std::string& createdAt) {
        exec("UPDATE runtime_projections SET state=" + std::to_string(state) + ",created_at='" + createdAt + "'");
    }
};

// The stored projection states are checked as the numbers in the row, on purpose.
TEST_F(AccountOutboundProjectionTest, CreatesTheProjectionForEachOutboxState) {
    // Only a dispatched record that failed gives 2, and only an accepted one gives 1; the others
    // give 0. `acceptedTime` tells whether `created_at` comes from the acceptance or from the
    // database clock.
    const struct {
        const char* name;
        Record record;
        std::int64_t state;
        bool acceptedTime;
    } cases[] = {
        {"created", created(), 0, false},
        {"preparation failed", preparationFailed(), 0, false},
        {"prepared", prepared(), 0, false},
        {"failed", failed(), 2, false},
        {"accepted", accepted(), 1, true},
    };
    for (const auto& c : cases) {
        // An empty table makes the save below create the row. With the last case's row still
        // there, it would test the update path instead.
        exec("DELETE FROM runtime_projections");
        ASSERT_EQ(save(c.record, 7), Status::ok) << c.name;
        const std::optional<ProjectionRow> stored = row();
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->state, c.state) << c.name;
        EXPECT_EQ(stored->generation, 7) << c.name;
        EXPECT_EQ(stored->sourceOutboxId, outbound::kOutboxId) << c.name;
        EXPECT_EQ(stored->body, "hello") << c.name;
        EXPECT_EQ(stored->conversationId, outbound::kChatId) << c.name;
        EXPECT_EQ(stored->clientMessageId, outbound::kClientId) << c.name;
        EXPECT_FALSE(stored->replyTo) << c.name;
        // Without an acceptance the time cannot be known in advance, so only its shape is checked.
        // The pattern ends in "000Z" because the clock supplies milliseconds, and the last three
        // of the six digits are zero padding.
        if (c.acceptedTime) {
            EXPECT_EQ(stored->createdAt, kAcceptedAt) << c.name;
        } else {
            // The database's current time in the stored shape: six fraction digits and "Z".
            EXPECT_EQ(database_.queryInt("SELECT created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T"
                                         "[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]000Z' "
                                         "FROM runtime_projections"),
                      1)
                << c.name << ": " << stored->createdAt;
        }
        // Saving again changes nothing.
        const std::int64_t changes = totalChanges();
        // The repeat passes generation 8 instead of 7. As no row may change, the first generation
        // stays in place.
        EXPECT_EQ(save(c.record, 8), Status::ok) << c.name;
        // The change counter also catches an update that writes back the same values, which
        // comparing the row would miss.
        EXPECT_EQ(totalChanges(), changes) << c.name;
        EXPECT_EQ(count("runtime_projections"), 1) << c.name;
        EXPECT_EQ(row()->state, c.state) << c.name;
    }

    // A reply keeps its target; an acceptance time is stored in its canonical form.
    exec("DELETE FROM runtime_projections");
    // Starts from an accepted record so that one save covers both the reply target and the
    // acceptance time.
    Record reply = accepted();
    reply.intent.replyToMessageId = outbound::kReplyToId;
    // Seven fraction digits are cut to six, not rounded: .1234567 is stored as .123456, where
    // rounding would give .123457.
    reply.acceptance->createdAt = "2024-05-01T10:00:00.1234567Z";
    // `accepted()` had already prepared the submission when the intent was changed above, so it is
    // rewritten to agree with the new reply target.
    outbound::rewriteSubmission(reply);
    ASSERT_EQ(save(reply), Status::ok);
    EXPECT_EQ(row()->replyTo, std::optional<std::string>(outbound::kReplyToId));
    EXPECT_EQ(row()->createdAt, "2024-05-01T10:00:00.123456Z");
}

// An existing projection follows the record: failed while unsent, sent with the server's time.
TEST_F(AccountOutboundProjectionTest, MovesAnExistingProjection) {
    // Differs from `kAcceptedAt`, so the time found after a save tells whether the acceptance
    // replaced it. The table below keeps pointers into this string, so it must outlive the table
    // and stay unchanged.
    const std::string localTime = "2024-04-30T09:00:00.000000Z";
    // `storedState` and `storedAt` describe the row before the save, `state` and `createdAt` the
    // row after it. Sent (1) and deleted (3) are never left again, and failed (2) is left only for
    // sent. An acceptance at a different time than the one already stored is the one conflict, and
    // it leaves the row as it was.
    const struct {
        const char* name;
        int storedState;
        const char* storedAt;
        Record record;
        Status status;
        std::int64_t state;
        const char* createdAt;
    } cases[] = {
        {"unsent stays unsent", 0, localTime.c_str(), prepared(), Status::ok, 0, localTime.c_str()},
        {"unsent fails", 0, localTime.c_str(), failed(), Status::ok, 2, localTime.c_str()},
        {"failed stays failed", 2, localTime.c_str(), failed(), Status::ok, 2, localTime.c_str()},
        {"failed stays failed while retried", 2, localTime.c_str(), prepared(), Status::ok, 2, localTime.c_str()},
        {"sent is never failed", 1, kAcceptedAt, failed(), Status::ok, 1, kAcceptedAt},
        {"deleted is never failed", 3, localTime.c_str(), failed(), Status::ok, 3, localTime.c_str()},
        {"unsent is sent", 0, localTime.c_str(), accepted(), Status::ok, 1, kAcceptedAt},
        {"failed is sent late", 2, localTime.c_str(), accepted(), Status::ok, 1, kAcceptedAt},
        {"sent at the same time", 1, kAcceptedAt, accepted(), Status::ok, 1, kAcceptedAt},
        {"sent at another time", 1, localTime.c_str(), accepted(), Status::conflict, 1, localTime.c_str()},
        {"deleted stays deleted", 3, localTime.c_str(), accepted(), Status::ok, 3, localTime.c_str()},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM runtime_projections");
        ASSERT_EQ(save(created()), Status::ok) << c.name;
        // The row is first created by a normal save and then forced into the wanted state. That
        // also reaches deleted (3), which saving a record does not produce.
        setStored(c.storedState, c.storedAt);
        // Brings no new row: the id is the same as for `created()`, so the save has to settle the
        // record against the row set up above.
        EXPECT_EQ(save(c.record), c.status) << c.name;
        const std::optional<ProjectionRow> stored = row();
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->state, c.state) << c.name;
        EXPECT_EQ(stored->createdAt, c.createdAt) << c.name;
        EXPECT_EQ(stored->generation, 7) << c.name;
    }
}

TEST_F(AccountOutboundProjectionTest, ADifferentProjectionUnderTheSameIdConflicts) {
    // Each case makes one difference, either in the stored row through `sql` or in the record
    // through `change`. "body kept as text" holds the same characters as the record and still
    // conflicts, because the storage type counts too.
    const struct {
        const char* name;
        std::string sql;
        std::function<void(Record&)> change;
    } cases[] = {
        {"incoming direction",
         "UPDATE runtime_projections SET direction=1,source_outbox_id=NULL,source_envelope_id='envelope-1'", {}},
        {"other body", "UPDATE runtime_projections SET body=x'68656c6c6f21'", {}},
        {"body kept as text", "UPDATE runtime_projections SET body='hello'", {}},
        {"other conversation", "UPDATE runtime_projections SET conversation_id='21000000-0000-4000-8000-000000000002'",
         {}},
        {"other client message id",
         "UPDATE runtime_projections SET client_message_id='81000000-0000-4000-8000-000000000008'", {}},
        {"a reply target the record lacks",
         std::string("UPDATE runtime_projections SET reply_to_message_id='") + outbound::kReplyToId + "'", {}},
        {"no reply target where the record has one", "", [](Record& r) {
             r.intent.replyToMessageId = outbound::kReplyToId;
         }},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM runtime_projections");
        ASSERT_EQ(save(created()), Status::ok) << c.name;
        if (!c.sql.empty()) exec(c.sql);
        // A failed record would move a matching unsent row from 0 to 2. The unchanged row below
        // therefore shows that the mismatch stopped the update, not that there was nothing to do.
        Record record = failed();
        // The reply target is set on a record that is already prepared, so the submission has to
        // be rewritten with it. Otherwise the record would disagree with itself, and the case
        // would not be about the stored row.
        if (c.change) {
            c.change(record);
            outbound::rewriteSubmission(record);
        }
        // Taken after the setup SQL, so that only writes made by the save are counted.
        const std::int64_t changes = totalChanges();
        EXPECT_EQ(save(record), Status::conflict) << c.name;
        EXPECT_EQ(totalChanges(), changes) << c.name;
    }
}

// Edits and revocations are valid records that answer ok, but they have no projection of their
// own, so the table stays empty.
TEST_F(AccountOutboundProjectionTest, KindsAndInvalidRecords) {
    Record edit = outbound::createdRecord(outbound::editIntent());
    EXPECT_EQ(save(edit), Status::ok);
    // Carried all the way to acceptance, because acceptance is what turns a text record into a
    // sent projection. A revocation still writes none.
    Record revoke = outbound::createdRecord(outbound::revokeIntent());
    outbound::prepare(revoke);
    outbound::dispatch(revoke, 4);
    outbound::accept(revoke);
    EXPECT_EQ(save(revoke), Status::ok);
    Record badEdit = outbound::createdRecord(outbound::editIntent());
    // The record's rules apply before its kind is looked at for a projection: an edit that expects
    // revision 0 is invalid, although a good edit would write nothing either.
    badEdit.intent.expectedRevision = 0;
    EXPECT_EQ(save(badEdit), Status::invalid);
    EXPECT_EQ(count("runtime_projections"), 0);

    // A text record needs a body, and a kind the store does not know is refused, not skipped the
    // way edits and revocations are.
    Record emptyBody = created();
    emptyBody.intent.body = SensitiveBytes();
    Record otherKind = created();
    otherKind.intent.kind = "poll";
    EXPECT_EQ(save(emptyBody), Status::invalid);
    EXPECT_EQ(save(otherKind), Status::invalid);
    // Generations start at 1: 0 and -1 are refused, and 1 is accepted at the end of the test. That
    // last save also shows that the record itself was not the reason for the refusals.
    EXPECT_EQ(save(created(), 0), Status::invalid);
    EXPECT_EQ(save(created(), -1), Status::invalid);
    EXPECT_EQ(count("runtime_projections"), 0);
    EXPECT_EQ(save(created(), 1), Status::ok);
}

TEST_F(AccountOutboundProjectionTest, AnAcceptanceTimeThatDoesNotParse) {
    Record record = accepted();
    record.acceptance->createdAt = "yesterday";
    // The record's rules read the time with the store's UTC reader, so such a record is refused
    // as invalid before anything is written, with or without a sent projection to compare with.
    EXPECT_EQ(save(record), Status::invalid);
    EXPECT_EQ(count("runtime_projections"), 0);
    // Now a sent projection with the same id exists. The bad time must still answer invalid and
    // not the conflict that a different acceptance time gives.
    ASSERT_EQ(save(accepted()), Status::ok);
    EXPECT_EQ(save(record), Status::invalid);
    EXPECT_EQ(count("runtime_projections"), 1);
}

// updateOutbox refreshes the projection when a record fails or is accepted, at the generation of
// the latest dispatch, or at the caller's when the record was never dispatched.
TEST_F(AccountOutboundProjectionTest, RefreshedByOutboxUpdates) {
    Record record = created();
    ASSERT_EQ(committed([&](auto& tx) { return tx.insertOutbox(record); }), Status::ok);
    // Applies one change as the next revision. The current revision is passed as the expected one,
    // and `record` moves on only after an ok, so the calls below form a chain: 1 to 2, 2 to 3 and
    // so on.
    auto update = [&](const std::function<void(Record&)>& change, std::int64_t generation) {
        Record next = record;
        ++next.revision;
        change(next);
        const Status status =
            committed([&](auto& tx) { return tx.updateOutbox(next, record.revision, generation); });
        if (status == Status::ok) record = next;
        return status;
    };
    ASSERT_EQ(update([](Record& r) { outbound::prepare(r); }, 3), Status::ok);
    ASSERT_EQ(update([](Record& r) { outbound::dispatch(r, 9); }, 3), Status::ok);
    // Preparing and dispatching do not touch the projection. Because none was saved beforehand,
    // the failure below has to create the row and not just update it.
    EXPECT_FALSE(row());

    ASSERT_EQ(update([](Record& r) { r.state = AccountOutboxState::failed; r.failureCode = "refused"; }, 3),
              Status::ok);
    ASSERT_TRUE(row());
    EXPECT_EQ(row()->state, numberOf(ProjectionState::failed));
    // The caller passed 3, but the record had been dispatched at 9, and the dispatch wins.
    EXPECT_EQ(row()->generation, 9);

    // A late acceptance after a failure: the row goes from failed to shown, and its local time
    // gives way to the time of the acceptance.
    ASSERT_EQ(update([](Record& r) { r.failureCode.clear(); outbound::accept(r); }, 3), Status::ok);
    EXPECT_EQ(row()->state, numberOf(ProjectionState::shown));
    EXPECT_EQ(row()->createdAt, kAcceptedAt);

    // A record given up before any dispatch takes the caller's generation.
    Record other = created();
    // Every id is replaced, since the first record is still in the outbox and the two must not
    // share one.
    other.intent.submissionId = outbound::numberedUuid('1', 2);
    other.outboxId = outbound::numberedUuid('6', 2);
    other.messageId = outbound::numberedUuid('7', 2);
    other.clientId = outbound::numberedUuid('8', 2);
    ASSERT_EQ(committed([&](auto& tx) { return tx.insertOutbox(other); }), Status::ok);
    Record given = other;
    // The insert left the record at revision 1, so the update carries 2 and expects 1. It goes
    // from created directly to failed, which leaves no dispatch to take a generation from.
    given.revision = 2;
    given.state = AccountOutboxState::failed;
    given.failureCode = "expired";
    ASSERT_EQ(committed([&](auto& tx) { return tx.updateOutbox(given, 1, 5); }), Status::ok);
    // Queried by its own id because `row()` looks only at the first message. The 5 is the caller's
    // generation.
    EXPECT_EQ(database_.queryInt("SELECT generation FROM runtime_projections WHERE state=2 AND projection_id='account:" +
                                 other.messageId + "'"),
              5);
}

// ---- Message mutations -------------------------------------------------------------------

constexpr const char* kMutationId = "d0000000-0000-4000-8000-00000000000d";
// The message that the commands change. `ConflictingDisposition` also puts its tombstone on this
// id.
constexpr const char* kTargetId = "90000000-0000-4000-8000-000000000009";

// An edit: kind 2, with a replacement text and the revision it expects to replace. Tests change
// single fields of the returned copy.
MessageMutationCommand editCommand() {
    MessageMutationCommand c;
    c.mutationId = kMutationId;
    c.conversationId = outbound::kChatId;
    c.messageId = kTargetId;
    c.kind = 2;
    c.authorDirection = 1;
    c.expectedRevision = 1;
    c.replacementPlaintext = outbound::sensitive("new text");
    c.mutatedAt = "2024-05-01T11:00:00.000000Z";
    c.generation = 3;
    return c;
}

// A revocation: kind 1, no replacement and expected revision 0. It keeps the edit's mutation id,
// so a test that stores both must give one of them another id.
MessageMutationCommand revokeCommand() {
    MessageMutationCommand c = editCommand();
    c.kind = 1;
    c.authorDirection = 0;
    c.expectedRevision = 0;
    c.replacementPlaintext = SensitiveBytes();
    return c;
}

// Drives `findMessageMutation` with a fake applier. `calls` tells whether an answer came from the
// applier or from the stored mutation row, a difference the status alone does not show.
class AccountOutboundProjectionMutationTest : public InboxDatabaseTest {
protected:
    // The port's fake: records every command and answers `status`; with `store` set it records
    // the mutation as the store's applier would (disposition 1).
    MessageMutationApplier applier(MessageMutationApplyStatus status, bool store = false) {
        // Captures the fixture by pointer, so the applier must not be used after the test ends.
        // The status and the flag are copied.
        return [this, status, store](const MessageMutationCommand& command) {
            calls.push_back(command.mutationId);
            // This row is what a later find recognises the mutation by. Without it, every find
            // would look like a first one and reach the applier again.
            if (store) insertMutation(command, 1);
            MessageMutationApplyResult result;
            result.status = status;
            return result;
        };
    }

    // Writes the row directly, so a test can choose the disposition and store a mutation that no
    // applier has seen.
    void insertMutation(const MessageMutationCommand& c, int disposition) {
        account_store::Query insert(db(),
                                    "INSERT INTO runtime_message_mutations(mutation_id,conversation_id,message_id,kind,"
                                    "author_direction,expected_revision,replacement_plaintext,mutated_at,generation,"
                                    "disposition) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
        insert.bindText(1, c.mutationId);
        insert.bindText(2, c.conversationId);
        insert.bindText(3, c.messageId);
        insert.bindInt(4, c.kind);
        insert.bindInt(5, c.authorDirection);
        insert.bindInt(6, c.expectedRevision);
        // A missing replacement is stored as NULL and not as an empty blob, so a revocation's row
        // differs from that of an edit.
        if (c.replacementPlaintext.empty()) {
            insert.bindNull(7);
        } else {
            insert.bindBlob(7, c.replacementPlaintext.bytes());
        }
        insert.bindText(8, c.mutatedAt);
        insert.bindInt(9, c.generation);
        insert.bindInt(10, disposition);
        insert.run();
    }

    // The applier belongs to the transaction and not to the call, so it is handed over when the
    // transaction is opened.
    Status find(const MessageMutationCommand& command, const MessageMutationApplier& with) {
        return committed([&](auto& tx) { return tx.findMessageMutation(command); }, with);
    }

    // The mutation ids the fake applier received, in call order. Tests that run several cases
    // clear it between them.
    std::vector<std::string> calls;
};

TEST_F(AccountOutboundProjectionMutationTest, WithoutAnApplierNothingIsApplied) {
    // A new mutation cannot be settled without an applier. The answer is unavailable and not
    // invalid, and nothing is recorded, so the same command can be tried again later.
    EXPECT_EQ(find(editCommand(), MessageMutationApplier{}), Status::unavailable);
    EXPECT_EQ(count("runtime_message_mutations"), 0);
}

TEST_F(AccountOutboundProjectionMutationTest, ANewMutationGoesToTheApplier) {
    using Applied = MessageMutationApplyStatus;
    // Pending and superseded count as ok just like applied, since the applier has taken care of
    // the mutation. A stale generation, a storage failure and an unknown number all become
    // unavailable; only invalid and conflict keep their meaning.
    const struct {
        Applied applied;
        Status status;
    } cases[] = {
        {Applied::applied, Status::ok},
        {Applied::pending, Status::ok},
        {Applied::duplicate, Status::ok},
        {Applied::superseded, Status::ok},
        {Applied::staleGeneration, Status::unavailable},
        {Applied::invalid, Status::invalid},
        {Applied::conflict, Status::conflict},
        {Applied::storageFailure, Status::unavailable},
        // Numbers outside the numbering.
        {static_cast<Applied>(8), Status::unavailable},
        {static_cast<Applied>(-1), Status::unavailable},
    };
    for (const auto& c : cases) {
        calls.clear();
        // The fake stores nothing here, so the same mutation id is new in every case and the
        // applier is reached each time.
        EXPECT_EQ(find(editCommand(), applier(c.applied)), c.status) << numberOf(c.applied);
        EXPECT_EQ(calls, std::vector<std::string>{kMutationId}) << numberOf(c.applied);
    }
}

// Applied once, then recognised: a repeat answers ok without reaching the applier again.
TEST_F(AccountOutboundProjectionMutationTest, RepeatsAreIdempotent) {
    for (const MessageMutationCommand& command : {editCommand(), revokeCommand()}) {
        exec("DELETE FROM runtime_message_mutations");
        calls.clear();
        EXPECT_EQ(find(command, applier(MessageMutationApplyStatus::applied, true)), Status::ok);
        EXPECT_EQ(find(command, applier(MessageMutationApplyStatus::applied, true)), Status::ok);
        // This applier would answer conflict if it were asked. The ok can only come from the
        // stored row.
        EXPECT_EQ(find(command, applier(MessageMutationApplyStatus::conflict, true)), Status::ok);
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(count("runtime_message_mutations"), 1);
    }
    // The time and generation of a repeat are not part of its identity.
    MessageMutationCommand later = revokeCommand();
    // The loop ended with the revocation, so its row is the one still stored. Only the time and
    // the generation (8 against the stored 3) differ, and the call count stays at the one from the
    // loop.
    later.mutatedAt = "2024-05-02T00:00:00.000000Z";
    later.generation = 8;
    EXPECT_EQ(find(later, applier(MessageMutationApplyStatus::applied)), Status::ok);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(AccountOutboundProjectionMutationTest, TheSameIdWithOtherContentConflicts) {
    // Each case changes one field of a stored command. Mutation id, conversation, message, kind,
    // author, expected revision and replacement together decide whether a command is a repeat.
    const struct {
        const char* name;
        MessageMutationCommand stored;
        std::function<void(MessageMutationCommand&)> change;
    } cases[] = {
        {"other conversation", editCommand(), [](auto& c) { c.conversationId = outbound::kSubmissionId; }},
        {"other message", editCommand(), [](auto& c) { c.messageId = outbound::kMessageId; }},
        {"other kind", revokeCommand(), [](auto& c) { c.kind = 0; }},
        {"other author", editCommand(), [](auto& c) { c.authorDirection = 0; }},
        {"other expected revision", editCommand(), [](auto& c) { c.expectedRevision = 2; }},
        {"other replacement", editCommand(), [](auto& c) { c.replacementPlaintext = outbound::sensitive("new"); }},
        {"no replacement where one is stored", editCommand(), [](auto& c) { c.replacementPlaintext = {}; }},
        {"a replacement where none is stored", revokeCommand(),
         [](auto& c) { c.replacementPlaintext = outbound::sensitive("x"); }},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM runtime_message_mutations");
        insertMutation(c.stored, 1);
        MessageMutationCommand command = c.stored;
        c.change(command);
        calls.clear();
        // The applier would answer applied, so the conflict has to come from comparing the command
        // with the stored row.
        EXPECT_EQ(find(command, applier(MessageMutationApplyStatus::applied)), Status::conflict) << c.name;
        EXPECT_TRUE(calls.empty()) << c.name;
    }
}

// A mutation recorded as conflicting is settled only when the message was revoked.
TEST_F(AccountOutboundProjectionMutationTest, ConflictingDisposition) {
    // Disposition 2 marks the mutation as recorded but conflicting. Repeating it answers conflict
    // for as long as no revocation settles the matter.
    insertMutation(editCommand(), 2);
    EXPECT_EQ(find(editCommand(), applier(MessageMutationApplyStatus::applied)), Status::conflict);

    MessageMutationCommand revoke = revokeCommand();
    // `revokeCommand` reuses the id of the edit stored above, so the second row needs one of its
    // own. The tombstone then names it as its cause.
    revoke.mutationId = "d1000000-0000-4000-8000-00000000000d";
    insertMutation(revoke, 1);
    exec(std::string("INSERT INTO runtime_message_tombstones VALUES('") + kTargetId + "','" + outbound::kChatId +
         "',1,'" + revoke.mutationId + "',3)");
    // A tombstone alone is not enough: with visibility 1 the edit still conflicts. Only visibility
    // 2, set next, settles it as ok, because there is nothing left to edit.
    EXPECT_EQ(find(editCommand(), applier(MessageMutationApplyStatus::applied)), Status::conflict);
    exec("UPDATE runtime_message_tombstones SET visibility=2");
    EXPECT_EQ(find(editCommand(), applier(MessageMutationApplyStatus::applied)), Status::ok);
    // Covers all three finds: a recorded mutation is judged from the tables, whatever its
    // disposition.
    EXPECT_TRUE(calls.empty());
}

// ---- Reads and the media-reuse decision --------------------------------------------------

class AccountOutboundProjectionReadsTest : public InboxDatabaseTest {
protected:
    // An outgoing text projection of outbound::kMessageId, revision 1, generation 7.
    void SetUp() override {
        // The base fixture has to set up the database before the projection can be saved into it.
        InboxDatabaseTest::SetUp();
        ASSERT_EQ(committed([](auto& tx) { return tx.saveOutboundProjection(created(), 7); }), Status::ok);
    }

    // The number sets the copy's seq and its envelope id, so different numbers give separate inbox
    // entries that all belong to the one message.
    AccountInboundEnvelopeV2 copyOfMessage(std::uint64_t number) {
        AccountInboundEnvelopeV2 copy = textCopy(number);
        copy.messageId = outbound::kMessageId;
        return copy;
    }

    Status disclose(std::string_view messageId, AccountMessageDisclosure& out) {
        return committed([&](auto& tx) { return tx.loadMessageForDisclosure(messageId, out); });
    }
};

TEST_F(AccountOutboundProjectionReadsTest, ProjectionKind) {
    // Inserted by hand, because saving outbox records only yields outgoing text. This row is the
    // opposite in each value read: incoming, an attachment (kind 2) and shown.
    exec(std::string("INSERT INTO runtime_projections(projection_id,message_id,conversation_id,client_message_id,"
                     "body,created_at,direction,state,source_envelope_id,generation,kind,attachment_transfer_id) "
                     "VALUES('incoming','") +
         outbound::kTargetMessageId + "','" + outbound::kChatId +
         "','c1000000-0000-4000-8000-000000000001',NULL,'2024-05-01T10:00:00.000000Z',1,1,'envelope-1',7,2,'t-1')");
    using Kind = ProjectionKind;
    using State = ProjectionState;
    constexpr Kind kNone{};  // with State::unsent: what a read that finds nothing answers
    // A message is found only together with its own conversation; a wrong pair is notFound, like
    // an unknown message. Ids that are malformed or nil are invalid before the lookup.
    const struct {
        const char* name;
        std::string messageId;
        std::string conversationId;
        Status status;
        Kind kind;
        State state;
        bool outgoing;
    } cases[] = {
        {"outgoing text", outbound::kMessageId, outbound::kChatId, Status::ok, Kind::text, State::unsent, true},
        {"incoming attachment", outbound::kTargetMessageId, outbound::kChatId, Status::ok, Kind::attachment,
         State::shown, false},
        {"another conversation", outbound::kMessageId, outbound::kSubmissionId, Status::notFound, kNone,
         State::unsent, false},
        {"no such message", outbound::kClientId, outbound::kChatId, Status::notFound, kNone, State::unsent, false},
        {"message id malformed", "message", outbound::kChatId, Status::invalid, kNone, State::unsent, false},
        {"conversation id nil", outbound::kMessageId, "00000000-0000-0000-0000-000000000000", Status::invalid, kNone,
         State::unsent, false},
    };
    for (const auto& c : cases) {
        auto kind = static_cast<Kind>(9);  // not a kind: the read must set it
        auto state = static_cast<State>(9);
        // Starts as the opposite of the expected value, so a read that leaves it untouched fails
        // the check. This holds for the refused reads as well, which must reset all three outputs.
        bool outgoing = !c.outgoing;
        EXPECT_EQ(committed([&](auto& tx) {
                      return tx.loadProjectionKind(c.messageId, c.conversationId, kind, state, outgoing);
                  }),
                  c.status)
            << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(state, c.state) << c.name;
        EXPECT_EQ(outgoing, c.outgoing) << c.name;
    }
}

TEST_F(AccountOutboundProjectionReadsTest, DisclosureCollectsTheMessage) {
    AccountMessageDisclosure out;
    // A leftover value from an earlier use. The read has to clear it even when it refuses the
    // message id.
    out.revision = 9;
    EXPECT_EQ(disclose("message", out), Status::invalid);
    EXPECT_EQ(out.revision, 0);
    // A well-formed id for which this test stores no projection, hence notFound and not invalid.
    EXPECT_EQ(disclose(outbound::kTargetMessageId, out), Status::notFound);

    ASSERT_EQ(disclose(outbound::kMessageId, out), Status::ok);
    EXPECT_EQ(out.revision, 1);
    EXPECT_FALSE(out.removed);
    EXPECT_FALSE(out.editMutationId);
    EXPECT_TRUE(out.copies.empty());

    // Copies of the message in seq order (edits arrive as copies of the message they change);
    // copies of other messages stay out.
    for (std::uint64_t n : {5, 2, 9}) {
        // Admitted in the order 5, 2, 9, so the order 2, 5, 9 checked below has to come from the
        // read and not from the insertion.
        AccountInboundRecord admitted;
        ASSERT_EQ(committed([&](auto& tx) { return tx.admitInbox(copyOfMessage(n), admitted); }), Status::ok);
    }
    AccountInboundRecord admitted;
    // Keeps its own message id. If the read did not filter by message, this copy would show up
    // between 2 and 5.
    ASSERT_EQ(committed([&](auto& tx) { return tx.admitInbox(textCopy(3), admitted); }), Status::ok);
    // Only copy 2 is marked, to show that each copy comes back with its own inbox state.
    ASSERT_EQ(committed([&](auto& tx) { return tx.markInboxApplied(copyOfMessage(2)); }), Status::ok);

    // Revision 3 came from the edit of revision 2; the edit of revision 1 is older.
    exec(std::string("INSERT INTO runtime_message_mutations VALUES('d0000000-0000-4000-8000-000000000001','") +
         outbound::kChatId + "','" + outbound::kMessageId + "',2,0,1,x'61','2024-05-01T11:00:00.000000Z',7,1)");
    exec(std::string("INSERT INTO runtime_message_mutations VALUES('d0000000-0000-4000-8000-000000000002','") +
         outbound::kChatId + "','" + outbound::kMessageId + "',2,0,2,x'62','2024-05-01T12:00:00.000000Z',7,1)");
    // An edit raises the revision it expects by one, so the edit behind revision 3 is the one that
    // expected 2. Picking just any edit of the message could return the first row, which expected
    // 1.
    exec("UPDATE runtime_projections SET revision=3");
    ASSERT_EQ(disclose(outbound::kMessageId, out), Status::ok);
    EXPECT_EQ(out.revision, 3);
    EXPECT_FALSE(out.removed);
    EXPECT_EQ(out.editMutationId, std::optional<std::string>("d0000000-0000-4000-8000-000000000002"));
    ASSERT_EQ(out.copies.size(), 3u);
    EXPECT_EQ(out.copies[0].envelope.seq, 2);
    EXPECT_EQ(out.copies[0].state, AccountInboxState::applied);
    EXPECT_EQ(out.copies[1].envelope.seq, 5);
    EXPECT_EQ(out.copies[2].envelope.seq, 9);
    EXPECT_EQ(out.copies[2].envelope.accountEnvelopeId, textCopy(9).accountEnvelopeId);

    // Removed: deleted, or a tombstone of the projection's own generation.
    exec("UPDATE runtime_projections SET state=3");
    ASSERT_EQ(disclose(outbound::kMessageId, out), Status::ok);
    EXPECT_TRUE(out.removed);
    // Back to shown, so that from here on only the tombstone can make the message count as
    // removed.
    exec("UPDATE runtime_projections SET state=1");
    exec(std::string("INSERT INTO runtime_message_tombstones VALUES('") + outbound::kMessageId + "','" +
         outbound::kChatId + "',1,'d0000000-0000-4000-8000-000000000001',6)");
    // The tombstone is of generation 6 and the projection of generation 7, so it does not apply.
    // Once it is raised to 7, the message is removed.
    ASSERT_EQ(disclose(outbound::kMessageId, out), Status::ok);
    EXPECT_FALSE(out.removed);
    exec("UPDATE runtime_message_tombstones SET generation=7");
    ASSERT_EQ(disclose(outbound::kMessageId, out), Status::ok);
    EXPECT_TRUE(out.removed);
}

TEST_F(AccountOutboundProjectionReadsTest, DisclosureIsCappedAt256Copies) {
    // All 256 copies go in within one transaction. The first refused copy ends it with invalid, so
    // the assertion below stops the test before it measures an incomplete set.
    const Status admitted = committed([&](auto& tx) {
        for (std::uint64_t n = 1; n <= 256; ++n) {
            AccountInboundRecord record;
            if (tx.admitInbox(copyOfMessage(n), record) != Status::ok) return Status::invalid;
        }
        return Status::ok;
    });
    ASSERT_EQ(admitted, Status::ok);
    AccountMessageDisclosure out;
    ASSERT_EQ(disclose(outbound::kMessageId, out), Status::ok);
    // Exactly 256 copies are still within the limit: the answer is ok and the last one is present.
    EXPECT_EQ(out.copies.size(), 256u);
    EXPECT_EQ(out.copies.back().envelope.seq, 256);

    AccountInboundRecord record;
    ASSERT_EQ(committed([&](auto& tx) { return tx.admitInbox(copyOfMessage(257), record); }), Status::ok);
    ASSERT_EQ(committed([&](auto& tx) { return tx.admitInbox(copyOfMessage(258), record); }), Status::ok);
    // With 258 copies stored, the read gives up after the first one beyond the limit, so 257 come
    // back. A caller must check the status before using the copies, because on exhausted the list
    // is partly filled and incomplete.
    EXPECT_EQ(disclose(outbound::kMessageId, out), Status::exhausted);
    EXPECT_EQ(out.copies.size(), 257u);
    EXPECT_EQ(out.revision, 1);
}

TEST_F(AccountOutboundProjectionReadsTest, DirectRelationRevision) {
    const std::string chat = outbound::kChatId;
    exec("INSERT INTO runtime_direct_relation_decisions VALUES('" + chat + "','user','device',1,42,1)");
    // Differs from the first row in the decision, 2 instead of 1. Its revision 5 must not leak
    // out: the answer is notFound with revision 0.
    exec("INSERT INTO runtime_direct_relation_decisions VALUES('denied','user','device',2,5,1)");
    // The conversation id is checked only for its length here: "denied" and "unknown" are no UUIDs
    // and still get as far as the lookup. Empty and 37 characters are invalid, one past the 36 of
    // a UUID.
    const struct {
        std::string conversationId;
        Status status;
        std::int64_t revision;
    } cases[] = {
        {chat, Status::ok, 42},
        {"denied", Status::notFound, 0},
        {"unknown", Status::notFound, 0},
        {"", Status::invalid, 0},
        {std::string(37, 'c'), Status::invalid, 0},
    };
    for (const auto& c : cases) {
        // Neither a real revision nor the 0 of a failed read, so an output that was not set is
        // noticed.
        std::int64_t revision = -1;
        EXPECT_EQ(committed([&](auto& tx) { return tx.directRelationRevision(c.conversationId, revision); }),
                  c.status)
            << c.conversationId;
        EXPECT_EQ(revision, c.revision) << c.conversationId;
    }
}

TEST_F(AccountOutboundProjectionReadsTest, AttachmentReuseDecision) {
    // The decision refers to a transfer, so one has to exist before it can be recorded.
    exec("INSERT INTO runtime_attachment_transfers(transfer_id,direction,state,generation,chunk_count,retry_pending) "
         "VALUES('transfer-1',0,0,1,1,0)");
    EXPECT_EQ(committed([](auto& tx) { return tx.recordAttachmentReuseDecision("transfer-1"); }), Status::ok);
    // Recording the same decision again is ok and adds no second row.
    EXPECT_EQ(committed([](auto& tx) { return tx.recordAttachmentReuseDecision("transfer-1"); }), Status::ok);
    EXPECT_EQ(count("runtime_attachment_reuse_decisions"), 1);
    // A transfer that does not exist is refused by the table itself: the transaction fails.
    EXPECT_EQ(run([](auto& tx) {
                  // The operation's own answer is dropped and the lambda returns true, so the
                  // unavailable comes from the failed transaction and not from a status that was
                  // passed on.
                  tx.recordAttachmentReuseDecision("transfer-2");
                  return true;
              }),
              Status::unavailable);
    // The failed attempt left nothing behind; the one row is still the decision for the first
    // transfer.
    EXPECT_EQ(count("runtime_attachment_reuse_decisions"), 1);
}

}  // namespace
}  // namespace vesk::runtime::testing::inbox
