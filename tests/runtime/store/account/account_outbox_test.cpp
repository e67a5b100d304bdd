// The account outbox operations on a real database: insert and its conflicts and capacity,
// lookups, the pending listing with paging, the compare-and-set update, and corrupt rows.
#include "runtime/account/outbound_test_records.h"

#include "account/account_outbound_rules.h"
#include "account/account_outbox_record_codec.h"
#include "account_store_fixture.h"
#include "core/enum_number.h"
#include "schema/account_outbox_schema.h"
#include "schema/mutation_tables.h"
#include "schema/runtime_tables.h"
#include "store/account/account_outbox.h"
#include "store/account/account_sql.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using outbound::accept;
using outbound::attachmentIntent;
using outbound::createdRecord;
using outbound::dispatch;
using outbound::kClientId;
using outbound::kMessageId;
using outbound::kNotificationEnvelope;
using outbound::kOutboxId;
using outbound::kReplyToId;
using outbound::kSenderSecurityId;
using outbound::kSubmissionId;
using outbound::numberedUuid;
using outbound::prepare;
using outbound::rewriteSubmission;
using outbound::sensitive;
using outbound::textIntent;
using SecurityStatus = AccountSecurityStatus;
using OutboxState = AccountOutboxState;
using Bytes = std::vector<std::uint8_t>;

// A created text record whose four ids carry `number`.
AccountOutboundRecord numbered(std::uint64_t number) {
    // Tests that store several records at once need this, because insert refuses a record that
    // shares even one id with a row of the same profile. The paging test also relies on the outbox
    // ids of numbers 1 to 5 sorting in number order.
    AccountOutboundRecord record = createdRecord(textIntent());
    record.intent.submissionId = numberedUuid('1', number);
    record.outboxId = numberedUuid('6', number);
    record.messageId = numberedUuid('7', number);
    record.clientId = numberedUuid('8', number);
    return record;
}

// `record` sent and then refused for good.
AccountOutboundRecord givenUp(AccountOutboundRecord record) {
    // Built in memory, without going through an update, so the revision has to be set by hand
    // below. Insert refuses a record in this state, so tests store the result with
    // insertOutboxRow.
    prepare(record);
    dispatch(record, 1);
    record.state = AccountOutboxState::failed;
    record.failureCode = "relation_not_allowed";
    record.revision = 3;
    return record;
}

// Lets tests compare two records in one EXPECT_EQ: they count as equal when the codec writes the
// same bytes for both. The bytes are copied into a plain vector that gtest can compare and print.
Bytes encoded(const AccountOutboundRecord& record) {
    const SensitiveBytes bytes = encodeOutboxRecord(record);
    return Bytes(bytes.bytes().begin(), bytes.bytes().end());
}

// Works at two levels. The helpers here call the account_store functions straight on db() for
// kProfile, which suits checks of one status or one raised failure. Tests that care about commit
// and rollback go through committed() or run() from the base fixture and use the transaction's
// methods.
class AccountOutboxTest : public AccountStoreTest {
protected:
    void SetUp() override {
        // Has to come first, as db() and database_ used below belong to the base fixture. A failed
        // ASSERT in SetUp keeps gtest from running the test body, so no test starts on a
        // half-built schema.
        AccountStoreTest::SetUp();
        ASSERT_TRUE(ensureAccountOutboxSchema(db(), true, false));
        // The conversation tables that an accepted or failed update refreshes, and those it reads
        // to tell whether the message was revoked.
        for (const SchemaObject* table :
             {&schema::runtimeProjections, &schema::runtimeMessageMutations, &schema::runtimeMessageTombstones}) {
            ASSERT_EQ(database_.exec(table->sql), SQLITE_OK) << database_.lastError();
        }
    }

    // Skips the transaction runner, so a raised StoreFailure would reach the caller as an
    // exception, not as a status. `expectedRevision` is the revision the row must have now;
    // `record` carries the new one.
    SecurityStatus update(const AccountOutboundRecord& record, std::int64_t expectedRevision) {
        return account_store::updateOutbox(db(), kProfile, record, expectedRevision);
    }

    // Stores the next revision of `record` after `change`; the update must succeed.
    void advance(AccountOutboundRecord& record, const std::function<void(AccountOutboundRecord&)>& change) {
        // Works on a copy and replaces `record` after the update has succeeded, so `record` keeps
        // matching the stored row if the update is refused. A record at revision 1 goes out as
        // revision 2 with 1 as the expected revision. The ASSERT ends this helper but not the
        // calling test.
        AccountOutboundRecord next = record;
        next.revision = record.revision + 1;
        change(next);
        ASSERT_EQ(update(next, record.revision), SecurityStatus::ok);
        record = next;
    }

    // Uses EXPECT, since ASSERT cannot be used in a function that returns a value. When the lookup
    // fails, the caller gets the record as the lookup left it and the failure is already on
    // record.
    AccountOutboundRecord load(std::string_view outboxId) {
        AccountOutboundRecord out;
        EXPECT_EQ(account_store::findOutboxById(db(), kProfile, outboxId, out), SecurityStatus::ok);
        return out;
    }

    // The stored record of kOutboxId in state `state`, reached the way the runtime drives it.
    AccountOutboundRecord storedAt(OutboxState state) {
        // Each advance adds one revision, so the returned record is at revision 1 for created, 2
        // for preparationFailed, 3 for prepared and 4 for failed or accepted. Cases that compute
        // revisions from the stored one depend on this.
        AccountOutboundRecord record = createdRecord(textIntent());
        EXPECT_EQ(account_store::insertOutbox(db(), kProfile, record), SecurityStatus::ok);
        if (state == OutboxState::preparationFailed) {
            advance(record, [](auto& r) {
                r.state = OutboxState::preparationFailed;
                r.failureCode = "seal_failed";
                r.failureCount = 1;
            });
        }
        // Relies on the numeric order of the states: created 1, preparationFailed 2, prepared 3,
        // failed 4, accepted 5. So failed and accepted records also pass through preparation and
        // dispatch, while preparationFailed stops before it. Renumbering the states would change
        // which path is taken.
        if (state >= OutboxState::prepared) {
            // The envelope is included so that the update case that drops it has something to
            // drop.
            advance(record, [](auto& r) { prepare(r, kNotificationEnvelope); });
            // Leaves the record at attempt 1 with generation 9. The dispatch cases of the update
            // test count from these two values.
            advance(record, [](auto& r) { dispatch(r, 9); });
        }
        if (state == OutboxState::failed) {
            advance(record, [](auto& r) { r.state = OutboxState::failed; r.failureCode = "refused"; });
        }
        if (state == OutboxState::accepted) advance(record, [](auto& r) { accept(r); });
        // Catches an advance that failed above, and also a state this helper has no branch for.
        EXPECT_EQ(record.state, state);
        return record;
    }
};

// Reads the row back twice: as raw columns, to see that they mirror the record, and through both
// lookups, to see that the encoded record survives unchanged. The trailing "|1|1" is revision 1
// and state 1, created.
TEST_F(AccountOutboxTest, InsertStoresTheRecordAndItsColumns) {
    const AccountOutboundRecord record = createdRecord(attachmentIntent());
    EXPECT_EQ(committed([&](auto& tx) { return tx.insertOutbox(record); }), SecurityStatus::ok);
    EXPECT_EQ(database_.queryText("SELECT profile||'|'||outbox_id||'|'||submission_id||'|'||message_id||'|'||"
                                  "client_id||'|'||revision||'|'||state FROM account_security_outbox"),
              std::string(kProfile) + "|" + kOutboxId + "|" + kSubmissionId + "|" + kMessageId + "|" + kClientId +
                  "|1|1");

    AccountOutboundRecord byId;
    AccountOutboundRecord bySubmission;
    EXPECT_EQ(committed([&](auto& tx) { return tx.findOutboxById(kOutboxId, byId); }), SecurityStatus::ok);
    EXPECT_EQ(committed([&](auto& tx) { return tx.findOutboxBySubmission(kSubmissionId, bySubmission); }),
              SecurityStatus::ok);
    EXPECT_EQ(encoded(byId), encoded(record));
    EXPECT_EQ(encoded(bySubmission), encoded(record));

    // `out` starts as a full record, so the empty outbox id checked afterwards shows that a failed
    // lookup clears its output instead of leaving old content.
    AccountOutboundRecord out = record;
    // A well-formed id that belongs to the row, but as its message id. The lookup matches the
    // outbox id column alone, so the answer is notFound.
    EXPECT_EQ(committed([&](auto& tx) { return tx.findOutboxById(kMessageId, out); }), SecurityStatus::notFound);
    EXPECT_TRUE(out.outboxId.empty());
    out = record;
    // Text that is not a UUID is refused as invalid, which callers can tell apart from a missing
    // row.
    EXPECT_EQ(committed([&](auto& tx) { return tx.findOutboxBySubmission("not-a-uuid", out); }),
              SecurityStatus::invalid);
    EXPECT_TRUE(out.outboxId.empty());
    EXPECT_EQ(committed([&](auto& tx) { return tx.findOutboxById("00000000-0000-0000-0000-000000000000", out); }),
              SecurityStatus::invalid);
}

// A new row has to be at revision 1, in state created and without a failure code. The prepared and
// dispatched cases keep revision 1, so it is their state and content that get them refused, not
// the revision.
TEST_F(AccountOutboxTest, InsertTakesOnlyNewValidRecords) {
    const struct {
        const char* name;
        std::function<void(AccountOutboundRecord&)> change;
    } cases[] = {
        {"invalid intent", [](auto& r) { r.intent.recipientSecurityAccountId = kSenderSecurityId; }},
        {"revision 2", [](auto& r) { r.revision = 2; }},
        {"failed preparation", [](auto& r) { r.state = OutboxState::preparationFailed; r.failureCode = "x"; }},
        {"created with a failure code", [](auto& r) { r.failureCode = "x"; }},
        {"prepared", [](auto& r) { prepare(r); }},
        {"dispatched", [](auto& r) { prepare(r); dispatch(r, 9); }},
    };
    for (const auto& c : cases) {
        // Starts again from a valid record for each case, so a refusal comes from the one change
        // made to it.
        AccountOutboundRecord record = createdRecord(textIntent());
        c.change(record);
        EXPECT_EQ(committed([&](auto& tx) { return tx.insertOutbox(record); }), SecurityStatus::invalid) << c.name;
    }
    // One check after the loop is enough: a row left behind by one of the refused inserts would
    // still be here.
    EXPECT_EQ(count("account_security_outbox"), 0);
    // A failure count alone does not make a record old.
    AccountOutboundRecord counted = createdRecord(textIntent());
    counted.failureCount = 3;
    EXPECT_EQ(committed([&](auto& tx) { return tx.insertOutbox(counted); }), SecurityStatus::ok);
}

TEST_F(AccountOutboxTest, InsertConflictsWithAnyIdOfAnyRowOfTheProfile) {
    // The existing row is accepted, the last state, to show that a finished message still holds
    // its ids. Reusing one of them is refused just as it is for a live row.
    storedAt(OutboxState::accepted);
    const struct {
        const char* name;
        std::function<void(AccountOutboundRecord&)> change;
    } cases[] = {
        {"same outbox id", [](auto& r) { r.outboxId = kOutboxId; }},
        {"same submission id", [](auto& r) { r.intent.submissionId = kSubmissionId; }},
        {"same message id", [](auto& r) { r.messageId = kMessageId; }},
        {"same client id", [](auto& r) { r.clientId = kClientId; }},
    };
    for (const auto& c : cases) {
        // numbered(1) shares no id with the stored row, so after the change exactly one of the
        // four ids collides and each id is tested alone.
        AccountOutboundRecord record = numbered(1);
        c.change(record);
        EXPECT_EQ(committed([&](auto& tx) { return tx.insertOutbox(record); }), SecurityStatus::conflict) << c.name;
    }
    // The same repeated is a conflict too: a create that finds its record decides by comparing.
    EXPECT_EQ(committed([&](auto& tx) { return tx.insertOutbox(createdRecord(textIntent())); }),
              SecurityStatus::conflict);
    EXPECT_EQ(count("account_security_outbox"), 1);

    // Another profile's rows are apart.
    EXPECT_EQ(account_store::insertOutbox(db(), "profile-b", createdRecord(textIntent())), SecurityStatus::ok);
    // The second insert shows that the first one really stored a row under "profile-b" and that
    // ids are checked inside that profile too.
    EXPECT_EQ(account_store::insertOutbox(db(), "profile-b", createdRecord(textIntent())), SecurityStatus::conflict);
    // The refused inserts, and the same ids stored under another profile, have left the original
    // row as it was.
    EXPECT_EQ(load(kOutboxId).state, OutboxState::accepted);
}

TEST_F(AccountOutboxTest, AtMostAThousandLiveRows) {
    // Finished and given-up rows do not count.
    for (std::uint64_t n = 5000; n < 5003; ++n) {
        // Rows 5000 to 5002 are failed and rows 5003 to 5005 accepted. They are written with
        // insertOutboxRow because insertOutbox takes new records only, and their numbers stay
        // clear of 1 to 1001 used below.
        insertOutboxRow(db(), kProfile, givenUp(numbered(n)));
        AccountOutboundRecord record = numbered(n + 3);
        prepare(record);
        dispatch(record, 1);
        accept(record);
        record.revision = 3;
        insertOutboxRow(db(), kProfile, record);
    }
    // Fills 999 places inside one committed() call. Returning at the first status that is not ok
    // hands that status to the ASSERT below, so a bound that is set too low shows up as its own
    // status.
    const SecurityStatus filled = committed([](auto& tx) {
        for (std::uint64_t n = 1; n <= 999; ++n) {
            const SecurityStatus status = tx.insertOutbox(numbered(n));
            if (status != SecurityStatus::ok) return status;
        }
        return SecurityStatus::ok;
    });
    ASSERT_EQ(filled, SecurityStatus::ok);
    // The 1000th live row still fits and the 1001st is exhausted. Had the six finished rows
    // counted, the bound would have been reached during the fill.
    EXPECT_EQ(committed([](auto& tx) { return tx.insertOutbox(numbered(1000)); }), SecurityStatus::ok);
    EXPECT_EQ(committed([](auto& tx) { return tx.insertOutbox(numbered(1001)); }), SecurityStatus::exhausted);
    // 6 finished rows plus 1000 live ones; the refused insert added nothing.
    EXPECT_EQ(count("account_security_outbox"), 1006);
    // Other profiles have their own bound.
    EXPECT_EQ(account_store::insertOutbox(db(), "profile-b", numbered(1001)), SecurityStatus::ok);
}

TEST_F(AccountOutboxTest, PendingPagesInOutboxIdOrder) {
    // Inserted out of order, so the sorted result cannot come from insertion order.
    for (const std::uint64_t n : {4, 2, 5, 1, 3}) {
        ASSERT_EQ(account_store::insertOutbox(db(), kProfile, numbered(n)), SecurityStatus::ok);
    }
    // These rows must stay out of the listing. Number 0 is accepted, 7 and 0x10 are failed, and 6
    // is live but belongs to another profile. A missing state or profile filter would add ids to
    // `seen`.
    AccountOutboundRecord finished = numbered(0);
    prepare(finished);
    dispatch(finished, 1);
    accept(finished);
    insertOutboxRow(db(), kProfile, finished);
    insertOutboxRow(db(), kProfile, givenUp(numbered(7)));
    insertOutboxRow(db(), kProfile, givenUp(numbered(0x10)));
    insertOutboxRow(db(), "profile-b", numbered(6));

    std::vector<std::string> seen;
    std::string cursor;
    // Five live rows at two a page give 1 2, then 3 4, then 5, then an empty page, so four calls
    // are enough. The fixed count also ends the test if the cursor fails to move.
    for (int page = 0; page < 4; ++page) {
        // Filled beforehand, so a listing that appends instead of replacing would show record 99
        // among the results.
        std::vector<AccountOutboundRecord> out{numbered(99)};
        ASSERT_EQ(committed([&](auto& tx) { return tx.pendingOutbox(2, cursor, out); }), SecurityStatus::ok);
        if (out.empty()) break;
        EXPECT_LE(out.size(), 2u);
        for (const AccountOutboundRecord& record : out) seen.push_back(record.outboxId);
        // The cursor is the last id already seen, and the next page starts after it. If the
        // listing included the cursor's own row, ids would appear twice in `seen`.
        cursor = out.back().outboxId;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{numberedUuid('6', 1), numberedUuid('6', 2), numberedUuid('6', 3),
                                              numberedUuid('6', 4), numberedUuid('6', 5)}));

    std::vector<AccountOutboundRecord> out{numbered(99)};
    // 100 is the largest limit accepted; the table below shows 101 refused. An empty cursor starts
    // from the beginning.
    EXPECT_EQ(committed([&](auto& tx) { return tx.pendingOutbox(100, "", out); }), SecurityStatus::ok);
    EXPECT_EQ(out.size(), 5u);
    // Limits outside 1 to 100 and malformed cursors are refused. The largest 64-bit value matters
    // because it turns into -1 as a signed number, and SQLite reads a negative LIMIT as no limit.
    // The last cursor has the shape of a UUID but ends in an upper-case hex digit.
    for (const auto& request : std::vector<std::pair<std::uint64_t, std::string>>{
             {0, ""}, {101, ""}, {std::numeric_limits<std::uint64_t>::max(), ""}, {10, "x"},
             {10, "00000000-0000-0000-0000-000000000000"}, {10, "60000000-0000-4000-8000-00000000000A"}}) {
        const std::uint64_t limit = request.first;
        const std::string& cursorText = request.second;
        // Refilled for each request, so the empty check below proves that this very call cleared
        // the list.
        out = {numbered(99)};
        EXPECT_EQ(committed([&](auto& tx) { return tx.pendingOutbox(limit, cursorText, out); }),
                  SecurityStatus::invalid)
            << limit << " " << cursorText;
        EXPECT_TRUE(out.empty());
    }
}

TEST_F(AccountOutboxTest, UpdateIsACompareAndSetOnTheRevision) {
    // `from` is the state the row is brought to first, and `change` edits a copy that already
    // carries the next revision. With `stale`, both revisions are moved one back.
    struct Case {
        const char* name;
        OutboxState from;
        std::function<void(AccountOutboundRecord&)> change;
        SecurityStatus expected;
        bool stale = false;
    };
    // The names give the step as state numbers. A record that cannot be encoded, such as
    // preparationFailed without a failure code, is invalid. A well-formed record that makes a
    // forbidden step, or alters ids, body or prepared content, is a conflict. A failed record may
    // still become accepted, but nothing here leaves accepted.
    const Case cases[] = {
        {"1 -> 3 prepared", OutboxState::created, [](auto& r) { prepare(r, kNotificationEnvelope); },
         SecurityStatus::ok},
        {"1 -> 2 preparation failed", OutboxState::created,
         [](auto& r) { r.state = OutboxState::preparationFailed; r.failureCode = "seal_failed"; }, SecurityStatus::ok},
        {"1 -> 4 without a prepared part", OutboxState::created,
         [](auto& r) { r.state = OutboxState::failed; r.failureCode = "x"; }, SecurityStatus::ok},
        {"1 -> 4 with a prepared part", OutboxState::created,
         [](auto& r) { prepare(r); r.state = OutboxState::failed; r.failureCode = "x"; }, SecurityStatus::conflict},
        {"1 -> 1", OutboxState::created, [](auto&) {}, SecurityStatus::conflict},
        {"1 -> 3 dispatched at once", OutboxState::created, [](auto& r) { prepare(r); dispatch(r, 9); },
         SecurityStatus::conflict},
        {"1 -> 3 stale revision", OutboxState::created, [](auto& r) { prepare(r); }, SecurityStatus::conflict, true},
        {"message id changed", OutboxState::created,
         [](auto& r) { prepare(r); r.messageId = kReplyToId; rewriteSubmission(r); }, SecurityStatus::conflict},
        {"client id changed", OutboxState::created,
         [](auto& r) { prepare(r); r.clientId = kReplyToId; rewriteSubmission(r); }, SecurityStatus::conflict},
        {"body changed", OutboxState::created, [](auto& r) { prepare(r); r.intent.body = sensitive("other"); },
         SecurityStatus::conflict},
        {"revision + 2", OutboxState::created, [](auto& r) { prepare(r); ++r.revision; }, SecurityStatus::conflict},
        {"record that does not encode", OutboxState::created, [](auto& r) { r.state = OutboxState::preparationFailed; },
         SecurityStatus::invalid},
        {"unknown outbox id", OutboxState::created, [](auto& r) { r.outboxId = kReplyToId; }, SecurityStatus::notFound},

        {"2 -> 2 new reason and count", OutboxState::preparationFailed,
         [](auto& r) { r.failureCode = "again"; r.failureCount = 2; }, SecurityStatus::ok},
        {"2 -> 2 stale revision", OutboxState::preparationFailed,
         [](auto& r) { r.failureCode = "again"; r.failureCount = 2; }, SecurityStatus::conflict, true},
        {"2 -> 3 prepared, count reset", OutboxState::preparationFailed,
         [](auto& r) { prepare(r); r.failureCount = 0; }, SecurityStatus::ok},

        {"3 -> 3 dispatch at a new generation", OutboxState::prepared, [](auto& r) { dispatch(r, 10); },
         SecurityStatus::ok},
        {"3 -> 3 dispatch at the old generation", OutboxState::prepared, [](auto& r) { dispatch(r, 9); },
         SecurityStatus::ok},
        {"3 -> 3 attempt + 2", OutboxState::prepared, [](auto& r) { r.attempt += 2; r.attemptGeneration = 10; },
         SecurityStatus::conflict},
        {"3 -> 3 attempt generation alone", OutboxState::prepared, [](auto& r) { r.attemptGeneration = 10; },
         SecurityStatus::conflict},
        {"3 -> 3 attempt without generation", OutboxState::prepared,
         [](auto& r) { ++r.attempt; r.attemptGeneration = 0; }, SecurityStatus::invalid},
        {"3 -> 3 attempt back to 0", OutboxState::prepared, [](auto& r) { r.attempt = 0; r.attemptGeneration = 0; },
         SecurityStatus::conflict},
        {"3 -> 3 peer trust revision changed", OutboxState::prepared,
         [](auto& r) { r.prepared->peerTrustRevision = 5; }, SecurityStatus::conflict},
        {"3 -> 3 recipient key state changed", OutboxState::prepared,
         [](auto& r) { r.prepared->recipientKey.state = AccountKeyState::accepted; }, SecurityStatus::conflict},
        {"3 -> 3 envelope dropped", OutboxState::prepared,
         [](auto& r) { r.prepared->notificationEnvelope.clear(); rewriteSubmission(r); }, SecurityStatus::conflict},
        {"3 -> 4 failed", OutboxState::prepared,
         [](auto& r) { r.state = OutboxState::failed; r.failureCode = "refused"; }, SecurityStatus::ok},
        {"3 -> 5 accepted", OutboxState::prepared, [](auto& r) { accept(r); }, SecurityStatus::ok},
        {"3 -> 5 accepted with a dispatch", OutboxState::prepared, [](auto& r) { dispatch(r, 10); accept(r); },
         SecurityStatus::conflict},

        {"4 -> 4 new reason", OutboxState::failed, [](auto& r) { r.failureCode = "again"; }, SecurityStatus::ok},
        {"4 -> 5 accepted late", OutboxState::failed, [](auto& r) { accept(r); }, SecurityStatus::ok},
        {"4 -> 3", OutboxState::failed, [](auto& r) { r.state = OutboxState::prepared; r.failureCode.clear(); },
         SecurityStatus::conflict},

        {"5 -> 5 unchanged content", OutboxState::accepted, [](auto&) {}, SecurityStatus::conflict},
    };
    for (const Case& c : cases) {
        // storedAt inserts the same ids every time, so a row left from the previous case would
        // make its insert a conflict.
        ASSERT_EQ(database_.exec("DELETE FROM account_security_outbox"), SQLITE_OK);
        const AccountOutboundRecord stored = storedAt(c.from);
        AccountOutboundRecord next = stored;
        // Set before the change so that a case can move it. In "revision + 2" the row is at 1, the
        // copy gets 2 and the case raises it to 3, which is refused because the new revision must
        // be exactly one higher.
        next.revision = stored.revision + 1;
        c.change(next);
        // A stale case keeps the pair consistent: with the row at revision 2 it expects 1 and
        // writes 2. The two numbers fit each other, so the refusal comes from comparing them with
        // the row.
        const std::int64_t expectedRevision = c.stale ? stored.revision - 1 : stored.revision;
        if (c.stale) --next.revision;
        EXPECT_EQ(update(next, expectedRevision), c.expected) << c.name;

        // Loaded by the original id even when the case changed the id in its copy. After ok the
        // row must equal the new record; after a refusal it must equal the old one, byte for byte.
        const AccountOutboundRecord after = load(kOutboxId);
        EXPECT_EQ(encoded(after), encoded(c.expected == SecurityStatus::ok ? next : stored)) << c.name;
        // The revision is kept both inside the encoded record and in its own column, so the column
        // is checked separately.
        EXPECT_EQ(database_.queryInt("SELECT revision FROM account_security_outbox"),
                  c.expected == SecurityStatus::ok ? next.revision : stored.revision)
            << c.name;
    }
}

TEST_F(AccountOutboxTest, UpdateThroughTheTransaction) {
    AccountOutboundRecord record = createdRecord(textIntent());
    ASSERT_EQ(committed([&](auto& tx) { return tx.insertOutbox(record); }), SecurityStatus::ok);
    // Two steps in separate commits take the row from revision 1 to 3, each building on the record
    // the step before it stored.
    for (const auto& change : std::vector<std::function<void(AccountOutboundRecord&)>>{
             [](auto& r) { prepare(r); }, [](auto& r) { dispatch(r, 9); }}) {
        AccountOutboundRecord next = record;
        ++next.revision;
        change(next);
        EXPECT_EQ(committed([&](auto& tx) { return tx.updateOutbox(next, record.revision, 7); }), SecurityStatus::ok);
        record = next;
    }
    EXPECT_EQ(load(kOutboxId).attempt, 1);

    // A failure refreshes the conversation's message: the outbox row is written and the message
    // is shown as failed, at the generation of the latest dispatch.
    AccountOutboundRecord failed = record;
    // The row is at revision 3, so this writes 4. The last check of the test sends the same record
    // again, still expecting 3, and is refused because the row has moved on to 4.
    ++failed.revision;
    failed.state = OutboxState::failed;
    failed.failureCode = "refused";
    EXPECT_EQ(committed([&](auto& tx) { return tx.updateOutbox(failed, record.revision, 7); }), SecurityStatus::ok);
    EXPECT_EQ(load(kOutboxId).state, OutboxState::failed);
    // The projection's id is "account:" followed by the message id. The generation must be 9, from
    // the dispatch above, and not the 7 handed to updateOutbox. The count must be exactly 1, so a
    // missing message or one with other values fails.
    EXPECT_EQ(database_.queryInt(std::string("SELECT count(*) FROM runtime_projections WHERE projection_id='account:") +
                                 kMessageId + "' AND state=2 AND generation=9 AND source_outbox_id='" + kOutboxId + "'"),
              1);
    // A stale revision is refused before anything else.
    EXPECT_EQ(committed([&](auto& tx) { return tx.updateOutbox(failed, record.revision, 7); }),
              SecurityStatus::conflict);
}

TEST_F(AccountOutboxTest, CorruptRowsRaiseAndRollBack) {
    // `text` is the exact message of the raised failure. Columns that contradict the encoded
    // record give "outbound corrupt", while a wrong type or size gives a message of its own.
    // SQLite keeps 1.5 as a real even in an integer column, since converting it would lose the
    // fraction.
    const struct {
        const char* name;
        const char* sql;
        const char* text;
        // Chooses a lookup key that the damage has left intact. Once the outbox id has an extra
        // digit, a search by outbox id would just miss the row, so that case searches by
        // submission id.
        bool bySubmission;
    } cases[] = {
        {"state column disagrees", "UPDATE account_security_outbox SET state=2", "outbound corrupt", false},
        {"revision column disagrees", "UPDATE account_security_outbox SET revision=7", "outbound corrupt", false},
        {"message id column disagrees", "UPDATE account_security_outbox SET message_id=outbox_id",
         "outbound corrupt", false},
        {"record not a record", "UPDATE account_security_outbox SET record=x'0000000000000004'", "outbound corrupt",
         false},
        {"record stored as text", "UPDATE account_security_outbox SET record='abc'", "outbound blob type", false},
        {"outbox id too long", "UPDATE account_security_outbox SET outbox_id=outbox_id||'0'", "sqlite text size", true},
        {"submission id not a text", "UPDATE account_security_outbox SET submission_id=x'35'", "sqlite text type", false},
        {"revision not an integer", "UPDATE account_security_outbox SET revision=1.5", "sqlite integer type", false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(database_.exec("DELETE FROM account_security_outbox"), SQLITE_OK);
        insertOutboxRow(db(), kProfile, createdRecord(textIntent()));
        // The statements have no WHERE clause; they rely on the single row inserted just above.
        ASSERT_EQ(database_.exec(c.sql), SQLITE_OK) << c.name << ": " << database_.lastError();

        AccountOutboundRecord out;
        try {
            if (c.bySubmission) {
                account_store::findOutboxBySubmission(db(), kProfile, kSubmissionId, out);
            } else {
                account_store::findOutboxById(db(), kProfile, kOutboxId, out);
            }
            // Reached when the lookup returns normally, whatever its status: a corrupt row must
            // raise and not pass as notFound or ok.
            ADD_FAILURE() << c.name << ": nothing raised";
        } catch (const account_store::StoreFailure& failure) {
            EXPECT_STREQ(failure.what(), c.text) << c.name;
        }
        // A raise must not leave a partly read record in the caller's hands.
        EXPECT_TRUE(out.outboxId.empty()) << c.name;
    }

    // Through the runner every read of the corrupt row is status 7, and the transaction's other
    // work is rolled back.
    ASSERT_EQ(database_.exec("DELETE FROM account_security_outbox"), SQLITE_OK);
    insertOutboxRow(db(), kProfile, createdRecord(textIntent()));
    ASSERT_EQ(database_.exec("UPDATE account_security_outbox SET state=2"), SQLITE_OK);
    // Four operations that each meet the corrupt row. Insert is among them because it repeats the
    // row's ids, which on an intact row would be an ordinary conflict.
    const std::vector<std::function<SecurityStatus(AccountSecurityTransaction&)>> reads = {
        [](auto& tx) {
            AccountOutboundRecord out;
            return tx.findOutboxById(kOutboxId, out);
        },
        [](auto& tx) {
            std::vector<AccountOutboundRecord> out;
            return tx.pendingOutbox(10, "", out);
        },
        [](auto& tx) { return tx.insertOutbox(createdRecord(textIntent())); },
        [](auto& tx) {
            // Revision 2 over an expected 1 with a prepared part is a step that succeeds on an
            // intact row, so the failure comes from the stored row and not from the request.
            AccountOutboundRecord next = createdRecord(textIntent());
            next.revision = 2;
            prepare(next);
            return tx.updateOutbox(next, 1, 7);
        },
    };
    for (const auto& read : reads) {
        const SecurityStatus outcome = run(kProfile, [&](AccountSecurityTransaction& tx) {
            // This insert succeeds beside the corrupt row and is the work that has to disappear
            // again.
            EXPECT_EQ(tx.insertOutbox(numbered(1)), SecurityStatus::ok);
            // The returned status is dropped because the operation is expected to raise, which
            // leaves the lambda before `return true`. The runner turns the raise into the
            // unavailable status checked below.
            read(tx);
            return true;
        });
        EXPECT_EQ(outcome, SecurityStatus::unavailable);
        EXPECT_TRUE(idle());
        // Only the corrupt row is left, so numbered(1) was rolled back. The next round depends on
        // that too, as inserting numbered(1) again would otherwise be a conflict.
        EXPECT_EQ(count("account_security_outbox"), 1);
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
