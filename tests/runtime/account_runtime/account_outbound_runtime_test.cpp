/*
 * Drives the outbound runtime over a real SQLite store through the life of a record: create,
 * prepare, dispatch, then complete or fail. The record's revision and attempt sequence carry the
 * state between these calls, so the helpers pass on the latest record or attempt, and the stored
 * row is read back to tell what was written from what was merely answered. The tests share a queue
 * of identifiers and a current generation, and both have to be right before a call. The later
 * fixture adds edits that wait while their message is revoked, and searches the database files for
 * their words.
 */
#include "outbound_runtime_support.h"
#include "halvo_test_paths.h"

#include "account/account_outbound_rules.h"
#include "account/account_submission_json.h"
#include "core/enum_number.h"
#include "runtime/account/outbound_test_records.h"
#include "runtime/support/temp_database.h"
#include "store/revoked_message_erasure.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime::testing::outbound_runtime {
namespace {

using Status = AccountSecurityStatus;
namespace fx = vesk::runtime::testing::outbound;

// Strips trailing line ends, so an editor's final newline does not matter. A missing file gives an
// empty string, which then shows up as a failed comparison and not as a read error.
std::string fixture(const char* name) {
    std::ifstream in(std::string(HALVO_RUNTIME_TEST_DATA_DIR) + "/account/fixtures/" + name);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.pop_back();
    return content;
}

// The sealed parts are fresh for every seal; everything else of the submission is fixed.
std::string withoutSealedValues(const std::string& json) {
    // Matches a quoted value including escaped quotes, so it does not stop early inside a string.
    // For example "nonce":"ab" becomes "nonce":"*". The member names stay, so a missing or
    // misplaced member still fails the comparison.
    static const std::regex sealed(R"re("(ciphertext|nonce|header|notificationEnvelope)":"(?:[^"\\]|\\.)*")re");
    return std::regex_replace(json, sealed, "\"$1\":\"*\"");
}

// Lets the test helper accept a copy and takes the acceptance from it. The caller's record stays
// unaccepted, as it would be while the answer is on its way.
AccountOutboundAcceptance acceptanceFor(const AccountOutboundRecord& record) {
    AccountOutboundRecord copy = record;
    fx::accept(copy);
    return *copy.acceptance;
}

class AccountOutboundRuntimeTest : public OutboundRuntimeTest {
protected:
    // Revision 7 is the one written into the text fixture that the sealed submission is compared
    // with.
    AccountOutboundIntent text() {
        AccountOutboundIntent intent = fx::textIntent();
        intent.relationRevision = 7;
        return intent;
    }

    // Queues the ids and creates in one step. The submission id comes from the intent, not from
    // number, so two records in one test need intents with different submission ids or the second
    // call is answered as a repeat.
    AccountOutboundRecord created(const AccountOutboundIntent& intent, std::uint64_t number) {
        queueIds(number);
        AccountOutboundResult result = runtime().create(intent, generation_);
        EXPECT_EQ(result.status, Status::ok) << result.reason;
        return result.record.value_or(AccountOutboundRecord{});
    }

    // Builds the capabilities for the record's own revision, as prepare refuses others. Passing a
    // record that has since moved on would therefore fail here.
    AccountOutboundRecord preparedRecord(const AccountOutboundRecord& record) {
        AccountOutboundResult result =
            runtime().prepare(record.outboxId, capabilities(static_cast<std::uint64_t>(record.revision)), generation_);
        EXPECT_EQ(result.status, Status::ok) << result.reason;
        return result.record.value_or(AccountOutboundRecord{});
    }

    // Each successful call starts a new attempt and makes the earlier one outdated, so a test has
    // to keep the attempt it means to answer.
    AccountOutboundAttempt dispatched(const std::string& outboxId) {
        AccountOutboundResult result = runtime().dispatch(outboxId, generation_);
        EXPECT_EQ(result.status, Status::ok) << result.reason;
        return result.attempt.value_or(AccountOutboundAttempt{});
    }

    // A text created, sealed, sent and accepted; its visible message is committed. `number` names
    // its submission, outbox and client ids.
    AccountOutboundRecord delivered(std::uint64_t number, const std::string& messageId) {
        // The ids are drawn in this order: outbox id, then message id. They are queued by hand
        // because the caller chooses the message id, which later edits and revokes name as their
        // target.
        ids_.ids = {fx::numberedUuid('6', number), messageId};
        ids_.clientIds = {fx::numberedUuid('8', number)};
        AccountOutboundIntent intent = text();
        intent.submissionId = fx::numberedUuid('1', number);
        AccountOutboundResult made = runtime().create(intent, generation_);
        EXPECT_EQ(made.status, Status::ok) << made.reason;
        const AccountOutboundRecord record = preparedRecord(*made.record);
        const AccountOutboundAttempt attempt = dispatched(record.outboxId);
        AccountOutboundResult done = runtime().complete(attempt, acceptanceFor(record), generation_);
        EXPECT_EQ(done.status, Status::ok) << done.reason;
        return done.record.value_or(AccountOutboundRecord{});
    }

    // Answers body and revision as one string such as "edited/2", or an empty string when the
    // message has no row, so a single comparison covers both values.
    std::string projectionRow(const std::string& messageId) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db(), "SELECT body||'/'||revision FROM runtime_projections WHERE message_id=?1",
                                     -1, &statement, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(statement, 1, messageId.c_str(), -1, SQLITE_TRANSIENT);
        std::string row;
        if (sqlite3_step(statement) == SQLITE_ROW) {
            row = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        return row;
    }
};

// The generation check must come first: with an empty id, an empty intent or failure number 99, a
// later check would answer something else. Generation 0 and the next one up are both refused.
TEST_F(AccountOutboundRuntimeTest, EveryOperationAnswersStaleGenerationBeforeLookingAtItsInput) {
    AccountOutboundIntent invalid;  // would fail every input check
    const AccountOutboundAttempt attempt{};
    for (const RuntimeGeneration stale : {RuntimeGeneration{0}, generation_ + 1}) {
        AccountOutboundRuntime r = runtime();
        const std::vector<AccountOutboundResult> results = {
            r.create(invalid, stale),
            r.prepare("", AccountOutboundCapabilities{}, stale),
            r.dispatch("", stale),
            r.complete(attempt, AccountOutboundAcceptance{}, stale),
            r.fail(attempt, 99, stale),
        };
        for (const AccountOutboundResult& result : results) {
            EXPECT_EQ(result.status, Status::staleGeneration);
            EXPECT_EQ(result.reason, "stale_generation");
            EXPECT_FALSE(result.record.has_value());
        }
        EXPECT_EQ(r.read("", stale).status, Status::staleGeneration);
        // Starts with one element to show that a refused listing empties the vector and does not
        // leave old records for the caller to act on.
        std::vector<AccountOutboundRecord> listed(1);
        EXPECT_EQ(r.pending(0, "", stale, listed), Status::staleGeneration);
        EXPECT_TRUE(listed.empty());
    }
    // A stopped generation stays refused even though its records remain.
    const AccountOutboundRecord record = created(text(), 1);
    ASSERT_EQ(lifecycle_.stopGeneration(generation_).code, RuntimeCommandCode::done);
    EXPECT_EQ(runtime().dispatch(record.outboxId, generation_).status, Status::staleGeneration);
}

// A submission id is the key for repeats: the same content gives back the stored record, changed
// content is a conflict, and neither adds a row.
TEST_F(AccountOutboundRuntimeTest, CreateIsIdempotentPerSubmissionAndRefusesAChangedRepeat) {
    queueFixtureIds();
    const AccountOutboundResult first = runtime().create(text(), generation_);
    ASSERT_EQ(first.status, Status::ok) << first.reason;
    ASSERT_TRUE(first.record.has_value());
    EXPECT_EQ(first.record->outboxId, fx::kOutboxId);
    EXPECT_EQ(first.record->state, AccountOutboxState::created);
    EXPECT_EQ(first.record->revision, 1);

    // Queues two fresh ids on purpose. Finding both still there after the repeat shows that the
    // lookup comes before ids are drawn.
    queueIds(2);
    const AccountOutboundResult repeat = runtime().create(text(), generation_);
    ASSERT_EQ(repeat.status, Status::ok);
    ASSERT_TRUE(repeat.record.has_value());
    EXPECT_EQ(repeat.record->outboxId, fx::kOutboxId) << "the stored record is answered";
    EXPECT_EQ(repeat.record->revision, 1);
    EXPECT_EQ(ids_.ids.size(), 2u) << "no identifier is drawn for a repeat";

    // Same submission id with a different body. Answering with the stored record here would
    // silently drop what the caller wanted to send.
    AccountOutboundIntent changed = text();
    changed.body = fx::sensitive("hello!");
    const AccountOutboundResult conflict = runtime().create(changed, generation_);
    EXPECT_EQ(conflict.status, Status::conflict);
    EXPECT_EQ(conflict.reason, "submission_conflict");
    EXPECT_EQ(count("account_security_outbox"), 1);

    // A new submission id rules out the repeat check as the cause: create itself turns an
    // attachment intent away.
    AccountOutboundIntent attachment = fx::attachmentIntent();
    attachment.submissionId = fx::numberedUuid('1', 9);
    const AccountOutboundResult refused = runtime().create(attachment, generation_);
    EXPECT_EQ(refused.status, Status::invalid);
    EXPECT_EQ(refused.reason, "invalid_outbound_intent");

    // With no id to draw, create must fail and leave no half-made row, which the count below
    // confirms.
    ids_.ids.clear();
    AccountOutboundIntent other = text();
    other.submissionId = fx::numberedUuid('1', 3);
    const AccountOutboundResult noIds = runtime().create(other, generation_);
    EXPECT_EQ(noIds.status, Status::failed);
    EXPECT_EQ(noIds.reason, "outbound_id_generation_failed");
    EXPECT_EQ(count("account_security_outbox"), 1);
}

// Sealing differs from run to run, so the sealed values are masked on both sides and the rest is
// compared with the fixture exactly. The text is also compared with one written again from the
// record.
TEST_F(AccountOutboundRuntimeTest, PreparedTextCarriesTheExactSubmission) {
    queueFixtureIds();
    const AccountOutboundResult made = runtime().create(text(), generation_);
    ASSERT_EQ(made.status, Status::ok) << made.reason;
    const AccountOutboundRecord record = preparedRecord(*made.record);
    ASSERT_TRUE(record.prepared.has_value());
    EXPECT_EQ(record.state, AccountOutboxState::prepared);
    // Creation left revision 1, and preparing adds one.
    EXPECT_EQ(record.revision, 2);
    EXPECT_TRUE(isValidOutboundRecord(record));
    EXPECT_FALSE(record.prepared->notificationEnvelope.empty());
    EXPECT_EQ(record.prepared->submissionJson, writeOutboundSubmissionJson(record));
    EXPECT_EQ(withoutSealedValues(record.prepared->submissionJson),
              withoutSealedValues(fixture("submission_text_relation7.json")));
    // What is sent later comes from the store, so the stored submission must equal the answered
    // one exactly, sealed values included.
    EXPECT_EQ(stored(record.outboxId).prepared->submissionJson, record.prepared->submissionJson);

    // Preparing again changes nothing.
    const AccountOutboundResult again = runtime().prepare(record.outboxId, capabilities(2), generation_);
    EXPECT_EQ(again.status, Status::ok);
    EXPECT_EQ(stored(record.outboxId).revision, 2);
}

// Covers an edit from the message it targets to the changed projection. The target must first be
// delivered, since an edit names the revision it expects to replace.
TEST_F(AccountOutboundRuntimeTest, PreparedEditCarriesTheExactSubmissionAndCompletionEditsTheTarget) {
    const AccountOutboundRecord target = delivered(1, fx::kTargetMessageId);
    ASSERT_EQ(target.state, AccountOutboxState::accepted);
    const std::string before = projectionRow(fx::kTargetMessageId);
    ASSERT_FALSE(before.empty());
    // Takes the part after the first slash, so this relies on the delivered body having no slash
    // of its own.
    const std::string revision = before.substr(before.find('/') + 1);

    AccountOutboundIntent edit = fx::editIntent();
    edit.relationRevision = 9;
    edit.submissionId = fx::numberedUuid('1', 2);
    // Taken from the stored projection and not written as a constant, so the test follows the
    // revision that delivery really leaves.
    edit.expectedRevision = std::stoi(revision);
    queueFixtureIds();
    const AccountOutboundResult made = runtime().create(edit, generation_);
    ASSERT_EQ(made.status, Status::ok) << made.reason << " target " << before;
    const AccountOutboundRecord record = preparedRecord(*made.record);
    ASSERT_TRUE(record.prepared.has_value());
    // A text gets a notification envelope and an edit does not, as the test before shows for the
    // text.
    EXPECT_TRUE(record.prepared->notificationEnvelope.empty());
    std::string expected = fixture("submission_edit.json");
    // The fixture was written with expected revision 3. Replacing that one number keeps the rest
    // of the comparison exact.
    expected = std::regex_replace(expected, std::regex("\"expectedRevision\":3"),
                                  "\"expectedRevision\":" + revision);
    EXPECT_EQ(withoutSealedValues(record.prepared->submissionJson), withoutSealedValues(expected));

    const AccountOutboundAttempt attempt = dispatched(record.outboxId);
    const AccountOutboundResult done = runtime().complete(attempt, acceptanceFor(record), generation_);
    ASSERT_EQ(done.status, Status::ok) << done.reason;
    EXPECT_TRUE(done.projectionChanged);
    // Completion raises the revision by one: a target at revision 1 must read "edited/2"
    // afterwards.
    EXPECT_EQ(projectionRow(fx::kTargetMessageId), "edited/" + std::to_string(std::stoi(revision) + 1));
}

// A mismatch is not a failed preparation. The record stays created at revision 1, whereas the
// refusals in the next test are stored and move it on.
TEST_F(AccountOutboundRuntimeTest, AStaleCapabilityRevisionChangesNothing) {
    const AccountOutboundRecord record = created(text(), 1);
    const AccountOutboundResult result = runtime().prepare(record.outboxId, capabilities(2), generation_);
    EXPECT_EQ(result.status, Status::conflict);
    EXPECT_EQ(result.reason, "outbound_revision_mismatch");
    const AccountOutboundRecord after = stored(record.outboxId);
    EXPECT_EQ(after.revision, 1);
    EXPECT_EQ(after.state, AccountOutboxState::created);
}

// The reason answered must also be the one stored, so that a later reader sees why the record is
// stuck. All rows end in preparationFailed with one counted failure, including the unparsable
// bundle, whose status is invalid and not refused.
TEST_F(AccountOutboundRuntimeTest, PreparationRefusalsAreStoredWithTheirReason) {
    struct Case {
        const char* name;
        // Receives the fixture as well as the capabilities, because some rows spoil the stored
        // keys and not the arguments.
        std::function<void(AccountOutboundRuntimeTest&, AccountOutboundCapabilities&)> arrange;
        Status status;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"trust moved", [](auto&, auto& caps) { caps.expectedTrustRevision = 2; }, Status::refused,
         "peer_trust_revision_changed"},
        {"peer key not in trust",
         [](auto&, auto& caps) {
             // The bundle is made for the right user and security id, but from a master the saved
             // trust does not hold.
             caps.peerBundle = bundleText(masterOf(0x77), fx::kRecipientUserId, fx::kRecipientSecurityId, kPeerGeneration);
         },
         Status::refused, "peer_capability_not_accepted"},
        {"master of another account", [](auto& t, auto&) { t.secureKeys_.masters[kOwnGeneration] = bytesOf(masterOf(0x99)); },
         Status::refused, "own_master_bundle_mismatch"},
        {"no master", [](auto& t, auto&) { t.secureKeys_.masters.clear(); }, Status::refused,
         "own_signing_master_unavailable"},
        {"bundle unparsable", [](auto&, auto& caps) { caps.ownSigningBundle = "{}"; }, Status::invalid,
         "own_signing_bundle_rejected"},
        {"peer bundle of another subject",
         [](auto&, auto& caps) {
             // The sender's user id stands in place of the recipient's, so the bundle names the
             // wrong subject.
             caps.peerBundle = bundleText(masterOf(0x52), fx::kSenderUserId, fx::kRecipientSecurityId, kPeerGeneration);
         },
         Status::refused, "peer_bundle_rejected"},
    };
    std::uint64_t number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate submission per row; with a shared one, create would answer the first row's
        // record, which already failed.
        AccountOutboundIntent intent = text();
        intent.submissionId = fx::numberedUuid('1', number);
        const AccountOutboundRecord record = created(intent, number++);
        AccountOutboundCapabilities caps = capabilities(1);
        // Copied before arrange runs and put back straight after the call, so a row that clears or
        // replaces the masters does not break the rows after it.
        const auto masters = secureKeys_.masters;
        c.arrange(*this, caps);
        const AccountOutboundResult result = runtime().prepare(record.outboxId, caps, generation_);
        secureKeys_.masters = masters;
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
        ASSERT_TRUE(result.record.has_value());
        EXPECT_EQ(result.record->state, AccountOutboxState::preparationFailed);
        EXPECT_EQ(result.record->failureCount, 1);
        EXPECT_EQ(stored(record.outboxId).failureCode, c.reason);
    }
}

// The limit is met by repeating one counted failure. Forty-nine of them leave the record
// retryable, and the fiftieth ends it for good.
TEST_F(AccountOutboundRuntimeTest, TheFiftiethCountedFailureGivesTheRecordUp) {
    const AccountOutboundRecord record = created(text(), 1);
    AccountOutboundCapabilities caps = capabilities(1);
    caps.peerBundleAvailable = false;
    for (std::uint64_t i = 1; i <= 49; ++i) {
        // Every failure raises the record's revision by one, starting from 1, so attempt number i
        // must bring capabilities for revision i.
        caps.revision = i;
        const AccountOutboundResult result = runtime().prepare(record.outboxId, caps, generation_);
        ASSERT_EQ(result.status, Status::refused);
        ASSERT_EQ(result.reason, "capability_unavailable");
        ASSERT_EQ(result.record->state, AccountOutboxState::preparationFailed);
        ASSERT_FALSE(result.projectionChanged);
    }
    caps.revision = 50;
    // Here the reason changes from the cause to not_deliverable, and projectionChanged turns true,
    // because the visible message now has to show that it failed.
    const AccountOutboundResult last = runtime().prepare(record.outboxId, caps, generation_);
    EXPECT_EQ(last.status, Status::refused);
    EXPECT_EQ(last.reason, "not_deliverable");
    EXPECT_TRUE(last.projectionChanged);
    EXPECT_EQ(last.record->state, AccountOutboxState::failed);
    EXPECT_EQ(last.record->failureCount, 50);
    // Revision 51 is current and the peer bundle is available again, yet the record stays given
    // up: the state decides, not the capabilities.
    const AccountOutboundResult after = runtime().prepare(record.outboxId, capabilities(51), generation_);
    EXPECT_EQ(after.status, Status::refused);
    EXPECT_EQ(after.reason, "not_deliverable");
}

// A device whose key storage is briefly unavailable must not lose its messages, so these failures
// are kept apart from the counted ones.
TEST_F(AccountOutboundRuntimeTest, StorageAndEngineFailuresNeverCount) {
    const AccountOutboundRecord record = created(text(), 1);
    // A number outside the numbering fails like the named failure.
    for (const RecordLoadStatus failure : {RecordLoadStatus::failed, static_cast<RecordLoadStatus>(9)}) {
        secureKeys_.loadFailure = failure;
        // Sixty rounds for each of the two statuses, 120 in total, go well past the limit of
        // fifty. If these failures counted, the status would change to refused on the way.
        for (std::uint64_t i = 0; i < 60; ++i) {
            // Read from the store on each round, so the call does not depend on whether the
            // failure before it moved the revision.
            const std::uint64_t revision = static_cast<std::uint64_t>(stored(record.outboxId).revision);
            const AccountOutboundResult result = runtime().prepare(record.outboxId, capabilities(revision), generation_);
            ASSERT_EQ(result.status, Status::unavailable);
            ASSERT_EQ(result.reason, "own_signing_master_unavailable");
        }
    }
    const AccountOutboundRecord after = stored(record.outboxId);
    EXPECT_EQ(after.state, AccountOutboxState::preparationFailed);
    // The state shows a failed preparation while the count stays 0, so the next good attempt has
    // the full allowance left.
    EXPECT_EQ(after.failureCount, 0);
    // Once the storage answers again, the same record is prepared without being made anew.
    secureKeys_.loadFailure.reset();
    EXPECT_EQ(preparedRecord(after).state, AccountOutboxState::prepared);
}

// Sending twice leaves two attempts in flight, and the answer to the older one must not settle the
// record. Once accepted, the same acceptance may arrive again, but a different one may not replace
// it.
TEST_F(AccountOutboundRuntimeTest, CompleteAcceptsOnlyTheCurrentAttemptAndOneAcceptance) {
    const AccountOutboundRecord record = preparedRecord(created(text(), 1));
    const AccountOutboundAttempt earlier = dispatched(record.outboxId);
    // The second dispatch takes the next sequence number and so outdates the first attempt.
    const AccountOutboundAttempt current = dispatched(record.outboxId);
    ASSERT_EQ(current.attemptSequence, earlier.attemptSequence + 1);
    const AccountOutboundAcceptance acceptance = acceptanceFor(record);

    const AccountOutboundResult old = runtime().complete(earlier, acceptance, generation_);
    EXPECT_EQ(old.status, Status::conflict);
    EXPECT_EQ(old.reason, "outbound_attempt_mismatch");

    // Two acceptances that differ from a good one in a single member: the status, and a time
    // written with an offset and not with Z.
    AccountOutboundAcceptance notSent = acceptance;
    notSent.status = "queued";
    // A time the store's UTC form cannot hold is the acceptance's fault too, not the store's.
    AccountOutboundAcceptance offsetTime = acceptance;
    offsetTime.createdAt = "2026-01-01T00:00:00+00:00";
    for (const AccountOutboundAcceptance& refused : {notSent, offsetTime}) {
        SCOPED_TRACE(refused.createdAt + " " + refused.status);
        const AccountOutboundResult invalid = runtime().complete(current, refused, generation_);
        EXPECT_EQ(invalid.status, Status::invalid);
        EXPECT_EQ(invalid.reason, "invalid_acceptance");
        // A refused acceptance leaves the record prepared, so the good one below can still
        // complete it.
        EXPECT_EQ(stored(record.outboxId).state, AccountOutboxState::prepared);
    }

    const AccountOutboundResult done = runtime().complete(current, acceptance, generation_);
    ASSERT_EQ(done.status, Status::ok) << done.reason;
    EXPECT_TRUE(done.projectionChanged);
    // Remembered to show that repeating the acceptance writes no row: answering ok is not enough,
    // as a hidden write would raise the revision.
    const std::int64_t revision = stored(record.outboxId).revision;
    const AccountOutboundResult again = runtime().complete(current, acceptance, generation_);
    EXPECT_EQ(again.status, Status::ok);
    EXPECT_FALSE(again.projectionChanged);
    EXPECT_EQ(stored(record.outboxId).revision, revision) << "the repeat writes nothing";

    // Only the time differs. Two different acceptances for one send cannot both be true, so the
    // first is kept.
    AccountOutboundAcceptance different = acceptance;
    different.createdAt = "2024-05-02T10:00:00.000000Z";
    const AccountOutboundResult conflict = runtime().complete(current, different, generation_);
    EXPECT_EQ(conflict.status, Status::conflict);
    EXPECT_EQ(conflict.reason, "acceptance_conflict");

    // A failure that arrives after the acceptance answers ok without undoing it, so the order in
    // which answers arrive does not lose a sent message.
    const AccountOutboundResult failed =
        runtime().fail(current, numberOf(AccountOutboundFailure::generationWithdrawn), generation_);
    EXPECT_EQ(failed.status, Status::ok) << "fail on a finished record changes nothing";
    EXPECT_EQ(stored(record.outboxId).state, AccountOutboxState::accepted);
}

// An attempt is tied to the generation it was dispatched in. Work begun before a stop must not
// settle a record in the generation that follows.
TEST_F(AccountOutboundRuntimeTest, AnAttemptOfAnotherGenerationNeverCompletes) {
    const AccountOutboundRecord record = preparedRecord(created(text(), 1));
    const AccountOutboundAttempt attempt = dispatched(record.outboxId);
    ASSERT_EQ(lifecycle_.stopGeneration(generation_).code, RuntimeCommandCode::done);
    generation_ = lifecycle_.openGeneration().generation;
    AccountOutboundAttempt carried = attempt;
    // Rewrites the generation by hand, so the call passes the general generation check and is
    // refused by comparison with the stored attempt.
    carried.generation = generation_;
    const AccountOutboundResult result = runtime().complete(carried, acceptanceFor(record), generation_);
    EXPECT_EQ(result.status, Status::conflict);
    EXPECT_EQ(result.reason, "outbound_attempt_mismatch");
    EXPECT_EQ(stored(record.outboxId).state, AccountOutboxState::prepared);
    // The record itself is not lost: dispatching again under the new generation gives an attempt
    // that completes.
    const AccountOutboundAttempt fresh = dispatched(record.outboxId);
    EXPECT_EQ(fresh.generation, generation_);
    EXPECT_EQ(runtime().complete(fresh, acceptanceFor(record), generation_).status, Status::ok);
}

// Failure kinds fall into two groups. An unknown or uninterpreted answer leaves the record
// prepared for another send with status ok; the rest of the known kinds end it as failed with
// status refused.
TEST_F(AccountOutboundRuntimeTest, FailuresMoveTheRecordByTheirKind) {
    struct Case {
        // Kept as a plain number and not the enum, so that a value outside the numbering can be
        // passed as well.
        std::uint32_t failure;  // the number the service sent
        Status status;
        const char* reason;
        AccountOutboxState state;
    };
    using Failure = AccountOutboundFailure;
    const std::vector<Case> cases = {
        {numberOf(Failure::acceptanceUnknown), Status::ok, "acceptance_unknown", AccountOutboxState::prepared},
        {numberOf(Failure::rejectionUninterpreted), Status::ok, "rejection_uninterpreted",
         AccountOutboxState::prepared},
        {numberOf(Failure::generationWithdrawn), Status::refused, "generation_withdrawn", AccountOutboxState::failed},
        {numberOf(Failure::idempotencyConflict), Status::refused, "idempotency_conflict", AccountOutboxState::failed},
        {numberOf(Failure::invalidInput), Status::refused, "invalid_input", AccountOutboxState::failed},
        {numberOf(Failure::relationNotAllowed), Status::refused, "relation_not_allowed", AccountOutboxState::failed},
        // A record that is no edit is refused whatever revoke is known.
        {numberOf(Failure::messageRevoked), Status::refused, "invalid_input", AccountOutboxState::failed},
        {7, Status::invalid, "invalid_send_failure", AccountOutboxState::prepared},  // outside the numbering
    };
    std::uint64_t number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        AccountOutboundIntent intent = text();
        intent.submissionId = fx::numberedUuid('1', number);
        // The submission id above uses number before it is raised here, so the ids of one row
        // belong together.
        const AccountOutboundRecord record = preparedRecord(created(intent, number++));
        const AccountOutboundAttempt attempt = dispatched(record.outboxId);
        const AccountOutboundResult result = runtime().fail(attempt, c.failure, generation_);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
        // The visible message changes when the record is given up and not while it can still be
        // sent again.
        EXPECT_EQ(result.projectionChanged, c.state == AccountOutboxState::failed);
        EXPECT_EQ(stored(record.outboxId).state, c.state);
        // The read sees the record in any state, given up included, and writes nothing.
        const std::int64_t revision = stored(record.outboxId).revision;
        const AccountOutboundResult read = runtime().read(record.outboxId, generation_);
        ASSERT_EQ(read.status, Status::ok);
        ASSERT_TRUE(read.record.has_value());
        EXPECT_EQ(read.record->state, c.state);
        EXPECT_NE(read.record->failureCode, kOutboundWithdrawnReason) << "a refusal is never a withdrawal";
        EXPECT_EQ(stored(record.outboxId).revision, revision);
    }
    // An id that is well formed but unknown is notFound, while text that is no id at all is
    // invalid.
    EXPECT_EQ(runtime().read(fx::numberedUuid('9', 1), generation_).status, Status::notFound);
    EXPECT_EQ(runtime().read("not an id", generation_).status, Status::invalid);
}

// The limit for rejections matches the one for preparation, but here the record needs a new
// dispatch before each failure.
TEST_F(AccountOutboundRuntimeTest, UninterpretedRejectionsGiveUpAtTheLimit) {
    constexpr std::uint32_t kUninterpreted = numberOf(AccountOutboundFailure::rejectionUninterpreted);
    constexpr std::uint32_t kUnknown = numberOf(AccountOutboundFailure::acceptanceUnknown);
    const AccountOutboundRecord record = preparedRecord(created(text(), 1));
    for (int i = 1; i <= 49; ++i) {
        const AccountOutboundResult result = runtime().fail(dispatched(record.outboxId), kUninterpreted, generation_);
        ASSERT_EQ(result.status, Status::ok);
    }
    // An unknown acceptance must not count. Forty-nine failures are already recorded, so if the
    // first of these counted it would be the fiftieth and would answer refused.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(runtime().fail(dispatched(record.outboxId), kUnknown, generation_).status, Status::ok);
    }
    const AccountOutboundAttempt last = dispatched(record.outboxId);
    // The fiftieth counted rejection, although it is the fifty-third send.
    const AccountOutboundResult given = runtime().fail(last, kUninterpreted, generation_);
    EXPECT_EQ(given.status, Status::refused);
    EXPECT_EQ(given.reason, "not_deliverable");
    EXPECT_TRUE(given.projectionChanged);
    // A late acceptance of the last attempt still completes it.
    EXPECT_EQ(runtime().complete(last, acceptanceFor(record), generation_).status, Status::ok);
}

// Trust is checked at sealing and again at dispatch, because a key may be revoked in between. The
// sealed record must not go out on the strength of the earlier check.
TEST_F(AccountOutboundRuntimeTest, DispatchRechecksTrustAndStoresTheRefusal) {
    const AccountOutboundRecord record = preparedRecord(created(text(), 1));
    // Saves a newer trust revision in which the key the record was sealed for is revoked.
    saveRecipientTrust(2, {keyOf(peerMaster_, kPeerGeneration, AccountKeyState::revoked)});
    const AccountOutboundResult result = runtime().dispatch(record.outboxId, generation_);
    EXPECT_EQ(result.status, Status::refused);
    EXPECT_EQ(result.reason, "dispatch_trust_blocked");
    EXPECT_FALSE(result.attempt.has_value());
    const AccountOutboundRecord after = stored(record.outboxId);
    // The refusal is stored as a reason only. The record stays prepared and its attempt number
    // stays 0, so nothing counts as sent.
    EXPECT_EQ(after.state, AccountOutboxState::prepared);
    EXPECT_EQ(after.failureCode, "dispatch_trust_blocked");
    EXPECT_EQ(after.attempt, 0);

    // The lambda is called on the spot to give this second record its own submission id; plain
    // text() would be answered with the first record.
    const AccountOutboundRecord unprepared = created([this] {
        AccountOutboundIntent intent = text();
        intent.submissionId = fx::numberedUuid('1', 2);
        return intent;
    }(), 2);
    const AccountOutboundResult notReady = runtime().dispatch(unprepared.outboxId, generation_);
    EXPECT_EQ(notReady.status, Status::refused);
    EXPECT_EQ(notReady.reason, "outbound_not_dispatchable");
}

// The record with outbox id number 2 is created before number 1, so a listing in order of creation
// would fail the check.
TEST_F(AccountOutboundRuntimeTest, PendingListsUnfinishedRecordsInOutboxOrder) {
    created(text(), 2);
    AccountOutboundIntent second = text();
    second.submissionId = fx::numberedUuid('1', 5);
    created(second, 1);
    std::vector<AccountOutboundRecord> listed;
    // The page size has to lie from 1 to 100; 0 and 101 are refused and not clipped.
    EXPECT_EQ(runtime().pending(0, "", generation_, listed), Status::invalid);
    EXPECT_EQ(runtime().pending(101, "", generation_, listed), Status::invalid);
    ASSERT_EQ(runtime().pending(10, "", generation_, listed), Status::ok);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].outboxId, fx::numberedUuid('6', 1));
    const std::string after = listed[0].outboxId;
    // The cursor is exclusive: after the first id, the page holds the second record alone.
    ASSERT_EQ(runtime().pending(10, after, generation_, listed), Status::ok);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].outboxId, fx::numberedUuid('6', 2));
}

// Records given up for good (refused sends) stay, so that a late acceptance can still move them;
// they must neither fill the outbox nor stand before the live records in the pending listing.
TEST_F(AccountOutboundRuntimeTest, GivenUpRecordsNeitherFillTheOutboxNorHideANewText) {
    // The given-up records take the numbers 256 to 2355, clear of the ids other helpers use, and
    // the new text gets 2356.
    constexpr std::uint64_t kFirstGivenUp = 0x100;
    constexpr std::uint64_t kGivenUpCount = 2100;  // above the live limit and a whole sync's visits
    // One transaction around the inserts keeps 2100 rows from being 2100 separate commits.
    exec("BEGIN");
    for (std::uint64_t n = kFirstGivenUp; n < kFirstGivenUp + kGivenUpCount; ++n) {
        // Rows are written to the table directly, since sending and refusing 2100 messages through
        // the runtime would be slow. The helpers seal and dispatch first, so the record has the
        // parts that a refused send leaves behind.
        AccountOutboundRecord record = fx::createdRecord(fx::textIntent());
        record.intent.submissionId = fx::numberedUuid('1', n);
        record.outboxId = fx::numberedUuid('6', n);
        record.messageId = fx::numberedUuid('7', n);
        record.clientId = fx::numberedUuid('8', n);
        fx::prepare(record);
        fx::dispatch(record, 1);
        record.state = AccountOutboxState::failed;
        record.failureCode = "relation_not_allowed";
        record.revision = 3;
        // Goes past the runtime, so the record has to be consistent by itself: state, failure code
        // and revision are set above.
        insertOutboxRow(db(), kProfile, record);
    }
    exec("COMMIT");

    // The new text's outbox id sorts after every given-up one.
    const std::uint64_t number = kFirstGivenUp + kGivenUpCount;
    ids_.ids = {fx::numberedUuid('6', number), fx::numberedUuid('7', number)};
    ids_.clientIds = {fx::numberedUuid('8', number)};
    const AccountOutboundResult made = runtime().create(text(), generation_);
    ASSERT_EQ(made.status, Status::ok) << made.reason;
    std::vector<AccountOutboundRecord> listed;
    // A page of one makes the order visible. Sorted by outbox id alone, the page would hold a
    // given-up record and the new text would be starved.
    ASSERT_EQ(runtime().pending(1, "", generation_, listed), Status::ok);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].outboxId, made.record->outboxId) << "the live record comes first";

    const AccountOutboundRecord record = preparedRecord(*made.record);
    const AccountOutboundAttempt attempt = dispatched(record.outboxId);
    const AccountOutboundResult done = runtime().complete(attempt, acceptanceFor(record), generation_);
    ASSERT_EQ(done.status, Status::ok) << done.reason;
    EXPECT_EQ(stored(record.outboxId).state, AccountOutboxState::accepted);
    ASSERT_EQ(runtime().pending(100, "", generation_, listed), Status::ok);
    EXPECT_TRUE(listed.empty()) << "nothing live is left";
    // Given-up records are left out of the listing but stay in the table: 2100 of them and the
    // accepted text make 2101 rows.
    EXPECT_EQ(count("account_security_outbox"), static_cast<std::int64_t>(kGivenUpCount + 1)) << "nothing pruned";
}

// A revoke's acceptance and the edits of its message still waiting (states 1 to 3): each given up
// as the service's "MESSAGE_REVOKED" would give it up, its words off the database file and its
// write-ahead log, nothing of it left pending, and a late answer for it changing nothing.
class WaitingEditTest : public AccountOutboundRuntimeTest {
protected:
    // An edit together with what is needed to judge it later: the record as it stood before the
    // revoke, its last attempt, and the words to look for on disk.
    struct Waiting {
        AccountOutboundRecord record;
        std::optional<AccountOutboundAttempt> attempt;  // of an edit sent and unanswered
        // Holds the number between fixed words, so the text of edit 3 is not found inside that of
        // edit 31.
        std::string words;
    };

    // An edit of `target` numbered `number`, left in `state`: created; its preparation failed for
    // want of a capability; or sealed and dispatched, its answer still to come.
    Waiting waitingEdit(const std::string& target, std::uint64_t number, AccountOutboxState state) {
        AccountOutboundIntent intent = fx::editIntent();
        intent.submissionId = fx::numberedUuid('1', number);
        intent.targetMessageId = target;
        // Matches the revision of a message that has been delivered and not edited since.
        intent.expectedRevision = 1;
        Waiting edit{{}, std::nullopt, "waiting edit words " + std::to_string(number) + " that a revoke must wipe"};
        intent.body = fx::sensitive(edit.words);
        edit.record = created(intent, number);
        if (state == AccountOutboxState::preparationFailed) {
            AccountOutboundCapabilities none = capabilities(static_cast<std::uint64_t>(edit.record.revision));
            // Withholding the peer's bundle is a counted refusal, which leaves the record in
            // preparationFailed with its body still stored.
            none.peerBundleAvailable = false;
            const AccountOutboundResult refused = runtime().prepare(edit.record.outboxId, none, generation_);
            EXPECT_EQ(refused.reason, "capability_unavailable");
        }
        if (state == AccountOutboxState::prepared) {
            edit.record = preparedRecord(edit.record);
            edit.attempt = dispatched(edit.record.outboxId);
        }
        // Read again because preparing and dispatching have moved the revision. Later checks
        // compare against this value, so an outdated copy would make them fail.
        edit.record = stored(edit.record.outboxId);
        EXPECT_EQ(edit.record.state, state);
        return edit;
    }

    // A text delivered under the message id numbered `number`, which then moves on; answers the id.
    std::string deliveredMessage(std::uint64_t& number) {
        // The same number names the message and, inside delivered, its submission, outbox and
        // client ids. It is raised afterwards through the reference, so the caller's next helper
        // gets unused ids.
        const std::string messageId = fx::numberedUuid('9', number);
        delivered(number++, messageId);
        return messageId;
    }

    // The revoke of `target` numbered `number`, created, sealed and dispatched.
    std::pair<AccountOutboundRecord, AccountOutboundAttempt> revokeSent(const std::string& target,
                                                                        std::uint64_t number) {
        AccountOutboundIntent intent = fx::revokeIntent();
        intent.submissionId = fx::numberedUuid('1', number);
        intent.targetMessageId = target;
        // The record returned is the sealed one from before the dispatch; callers use it to build
        // the acceptance and to recognise the outbox id.
        const AccountOutboundRecord record = preparedRecord(created(intent, number));
        return {record, dispatched(record.outboxId)};
    }

    // The files of the database (the file, its write-ahead log) that hold `words`.
    std::vector<std::string> filesHolding(const std::string& words) const {
        // Looks at the raw bytes of the files and not through SQL, because deleted or overwritten
        // values can remain in free pages and in the write-ahead log after a query no longer shows
        // them.
        std::vector<std::string> holding;
        for (const std::string suffix : {"", "-wal"}) {
            // SQLite names the write-ahead log by adding "-wal" to the database file's name, so
            // the empty suffix stands for the database itself.
            const std::string file = database_.file().string() + suffix;
            if (fileHolds(file, words)) holding.push_back(file);
        }
        return holding;
    }

    std::vector<AccountOutboundRecord> pendingRecords() {
        std::vector<AccountOutboundRecord> listed;
        EXPECT_EQ(runtime().pending(100, "", generation_, listed), Status::ok);
        return listed;
    }

    // The stored bytes of the record `outboxId`, read on the test's own connection.
    std::vector<std::uint8_t> recordBlob(const std::string& outboxId) const {
        // Returns the raw record so that two states can be compared byte for byte. An unknown id
        // or a failed query gives an empty vector.
        sqlite3_stmt* statement = nullptr;
        std::vector<std::uint8_t> blob;
        if (sqlite3_prepare_v2(db(), "SELECT record FROM account_security_outbox WHERE outbox_id=?1", -1, &statement,
                               nullptr) == SQLITE_OK &&
            sqlite3_bind_text(statement, 1, outboxId.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            // The pointer belongs to the statement and is valid only until it is stepped or
            // finalized, so the bytes are copied before that.
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 0));
            blob.assign(data, data + sqlite3_column_bytes(statement, 0));
        }
        sqlite3_finalize(statement);
        return blob;
    }

    // The store opened again on the same file, as a new process opens it (whose first generation
    // is again the generation the records were made in): only what is on the disk goes on.
    void restart() {
        // The old store is closed before the new one opens, so that nothing kept in memory by the
        // first can help the second.
        store_.reset();
        std::string error;
        store_ = SqliteRuntimeStore::open(database_.file().string(), &error);
        // Returns from this helper alone, so callers check HasFatalFailure before using the store.
        ASSERT_NE(store_, nullptr) << error;
    }
};

// The acceptance of a revoke has effects on other records: edits of the same message are withdrawn
// and wiped, whatever waiting state they are in, while an edit of a different message is left
// alone.
TEST_F(WaitingEditTest, TheRevokesAcceptanceGivesUpItsWaitingEditsAndTakesTheirWords) {
    using State = AccountOutboxState;
    struct Case {
        const char* what;
        std::vector<State> edits;
        // When set, the store is reopened twice, which shows that both the link from the revoke to
        // its edits and the result of the erasure are kept on disk.
        bool restartBetween;  // the runtime opened again after the edits, and after the revoke
    };
    const std::vector<Case> cases = {
        {"an edit never prepared", {State::created}, false},
        {"an edit whose preparation failed", {State::preparationFailed}, false},
        {"an edit sent and unanswered", {State::prepared}, false},
        {"two waiting edits", {State::created, State::prepared}, false},
        {"an edit sent before the runtime was opened again", {State::prepared}, true},
    };
    std::uint64_t number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = deliveredMessage(number);
        // An edit of another message waits on, untouched.
        const std::string other = deliveredMessage(number);
        // Sealed and sent like the others but aimed at the second message, so it would be caught
        // by an erasure that is too wide.
        const Waiting bystander = waitingEdit(other, number++, State::prepared);
        std::vector<Waiting> edits;
        for (const State state : c.edits) edits.push_back(waitingEdit(target, number++, state));
        // Proves that the search can find the words at all. Without this, the empty results
        // further down could come from a search that looks in the wrong place.
        for (const Waiting& edit : edits) ASSERT_FALSE(filesHolding(edit.words).empty()) << "stored while waiting";
        if (c.restartBetween) {
            restart();
            ASSERT_FALSE(HasFatalFailure());
        }

        const auto [revoke, attempt] = revokeSent(target, number++);
        // The one call under test: completing the revoke also ends the edits, without a call for
        // them.
        const AccountOutboundResult done = runtime().complete(attempt, acceptanceFor(revoke), generation_);
        ASSERT_EQ(done.status, Status::ok) << done.reason;
        ASSERT_TRUE(done.record.has_value());
        EXPECT_EQ(done.record->outboxId, revoke.outboxId) << "the result is the revoke's";
        if (c.restartBetween) {
            restart();
            ASSERT_FALSE(HasFatalFailure());
        }

        for (const Waiting& edit : edits) {
            const AccountOutboundRecord ended = stored(edit.record.outboxId);
            EXPECT_EQ(ended.state, State::failed);
            EXPECT_EQ(ended.failureCode, kOutboundWithdrawnReason) << "withdrawn by the person, refused by nobody";
            const AccountOutboundResult read = runtime().read(edit.record.outboxId, generation_);
            ASSERT_EQ(read.status, Status::ok);
            ASSERT_TRUE(read.record.has_value());
            EXPECT_EQ(read.record->state, State::failed);
            EXPECT_EQ(read.record->failureCode, kOutboundWithdrawnReason);
            // One write per edit: the revision rises by exactly one from where the edit stood when
            // the revoke came.
            EXPECT_EQ(ended.revision, edit.record.revision + 1);
            // The body is not left empty but replaced by the marker, so an erased record can be
            // told from one that had no text.
            EXPECT_EQ(fx::bytesOf(std::string(kRevokedMessageMarker)),
                      std::vector<std::uint8_t>(ended.intent.body.bytes().begin(), ended.intent.body.bytes().end()));
            EXPECT_EQ(filesHolding(edit.words), std::vector<std::string>{});
        }
        // The edits of the revoked message must be gone from the listing, or a sender working
        // through it would still send them.
        const std::vector<AccountOutboundRecord> pending = pendingRecords();
        ASSERT_EQ(pending.size(), 1u) << "only the other message's edit is left to send";
        EXPECT_EQ(pending.front().outboxId, bystander.record.outboxId);
        EXPECT_EQ(stored(bystander.record.outboxId).revision, bystander.record.revision);
        EXPECT_FALSE(filesHolding(bystander.words).empty());

        // A late answer for an edit sent before the revoke (its acceptance, or the service's
        // "MESSAGE_REVOKED") finds its attempt gone with its words and changes nothing.
        for (const Waiting& edit : edits) {
            // An edit that was not dispatched has no attempt, and so no late answer can arrive for
            // it.
            if (!edit.attempt) continue;
            const AccountOutboundRecord ended = stored(edit.record.outboxId);
            // The acceptance is built from the copy taken before the revoke, since the stored
            // record has lost its sealed parts by now.
            const AccountOutboundResult accepted =
                runtime().complete(*edit.attempt, acceptanceFor(edit.record), generation_);
            EXPECT_EQ(accepted.status, Status::conflict);
            EXPECT_EQ(accepted.reason, "outbound_attempt_mismatch");
            const AccountOutboundResult refused =
                runtime().fail(*edit.attempt, numberOf(AccountOutboundFailure::invalidInput), generation_);
            EXPECT_EQ(refused.status, Status::conflict);
            const AccountOutboundRecord after = stored(edit.record.outboxId);
            // Comparing revisions shows that neither late answer wrote to the record, not just
            // that both were turned away.
            EXPECT_EQ(after.revision, ended.revision);
            EXPECT_EQ(after.state, State::failed);
            EXPECT_FALSE(after.acceptance.has_value());
            EXPECT_EQ(filesHolding(edit.words), std::vector<std::string>{});
        }
        // The bystander is sent and settled, so that the next case starts with an empty outbox.
        ASSERT_EQ(runtime().fail(dispatched(bystander.record.outboxId),
                                 numberOf(AccountOutboundFailure::relationNotAllowed), generation_)
                      .status,
                  Status::refused);
    }
}

// An edit given up before the revoke of its message is accepted (refused for good by the service,
// or given up at the limit of its uninterpreted rejections or of its preparation failures) has no
// recorded mutation of its own: the revoke takes its words and its sealed copies all the same, off
// the database file and its write-ahead log. A second erasure changes nothing, the store opened
// again finds nothing back, and a late acceptance of its last attempt finds that attempt gone. A
// given-up edit of another message keeps its words.
TEST_F(WaitingEditTest, AnEditGivenUpBeforeTheRevokeIsAcceptedLosesItsWordsWithIt) {
    using Failure = AccountOutboundFailure;
    // The ways an edit can end before the revoke: a final refusal by the service, the limit of
    // uninterpreted rejections, or the limit of failed preparations.
    enum class Road { refused, uninterpretedLimit, preparationLimit };
    struct Case {
        const char* what;
        Road road;
        // The helper below passes this on for edits that were sent. On the preparation road the
        // edit has no attempt, and the value is not read.
        Failure failure;  // the service's refusal, for Road::refused
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"refused as invalid input (REVISION_CONFLICT)", Road::refused, Failure::invalidInput, "invalid_input"},
        {"refused: relation not allowed", Road::refused, Failure::relationNotAllowed, "relation_not_allowed"},
        {"refused: generation withdrawn", Road::refused, Failure::generationWithdrawn, "generation_withdrawn"},
        {"refused: idempotency conflict", Road::refused, Failure::idempotencyConflict, "idempotency_conflict"},
        {"its last uninterpreted rejection", Road::uninterpretedLimit, Failure::rejectionUninterpreted,
         "not_deliverable"},
        {"its last preparation failure", Road::preparationLimit, Failure::acceptanceUnknown, "not_deliverable"},
    };
    // Gives `edit` up by the road of `c`; a sealed one keeps its last attempt.
    const auto giveUp = [this](Waiting& edit, const Case& c) {
        if (c.road == Road::preparationLimit) {
            // The 0 is a placeholder; the loop sets the revision before each call.
            AccountOutboundCapabilities none = capabilities(0);
            none.peerBundleAvailable = false;
            // Starts from a record that has not failed yet, so the full limit of failures is
            // needed and the last one gives it up.
            for (std::uint64_t i = 0; i < kOutboundFailureLimit; ++i) {
                none.revision = static_cast<std::uint64_t>(stored(edit.record.outboxId).revision);
                ASSERT_EQ(runtime().prepare(edit.record.outboxId, none, generation_).status, Status::refused);
            }
        } else if (c.road == Road::uninterpretedLimit) {
            // Runs one short of the limit, with a new dispatch after each failure. The failure
            // after the loop is the last one allowed and needs no further dispatch, so
            // edit.attempt stays the final attempt.
            for (std::uint64_t i = 1; i < kOutboundFailureLimit; ++i) {
                ASSERT_EQ(runtime().fail(*edit.attempt, numberOf(c.failure), generation_).status, Status::ok);
                edit.attempt = dispatched(edit.record.outboxId);
            }
            ASSERT_EQ(runtime().fail(*edit.attempt, numberOf(c.failure), generation_).status, Status::refused);
        } else {
            ASSERT_EQ(runtime().fail(*edit.attempt, numberOf(c.failure), generation_).status, Status::refused);
        }
        // Refreshes the copy, since the failures have raised the revision that the erasure is
        // later measured against.
        edit.record = stored(edit.record.outboxId);
    };
    std::uint64_t number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = deliveredMessage(number);
        const std::string other = deliveredMessage(number);
        // The preparation road needs an unsealed edit; the other two need one that has been sent.
        const AccountOutboxState made =
            c.road == Road::preparationLimit ? AccountOutboxState::created : AccountOutboxState::prepared;
        Waiting edit = waitingEdit(target, number++, made);
        Waiting bystander = waitingEdit(other, number++, made);
        // The bystander is given up in the same way, so the message an edit belongs to is the one
        // difference between the erased record and the kept one.
        for (Waiting* given : {&edit, &bystander}) {
            giveUp(*given, c);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(given->record.state, AccountOutboxState::failed);
            ASSERT_EQ(given->record.failureCode, c.reason);
        }
        // What the edit's record holds of its words: the words, and the sealed copies when sealed.
        std::vector<std::string> held{edit.words};
        // An edit given up during preparation was not sealed and has no copies. For sealed ones
        // both ciphertexts must go too, as they hold the same words.
        if (edit.record.prepared) {
            held.push_back(edit.record.prepared->senderCopy.ciphertext);
            held.push_back(edit.record.prepared->recipientCopy.ciphertext);
        }
        for (const std::string& needle : held) ASSERT_FALSE(filesHolding(needle).empty()) << "kept once given up";

        const auto [revoke, attempt] = revokeSent(target, number++);
        ASSERT_EQ(runtime().complete(attempt, acceptanceFor(revoke), generation_).status, Status::ok);

        const AccountOutboundRecord erased = stored(edit.record.outboxId);
        EXPECT_EQ(erased.state, AccountOutboxState::failed);
        EXPECT_EQ(erased.failureCode, c.reason);
        // The revision stays as it was, unlike that of a waiting edit, which rises by one. The
        // failure code stays as well, so the original reason is still readable.
        EXPECT_EQ(erased.revision, edit.record.revision) << "taken in place, as the other final records";
        EXPECT_EQ(fx::bytesOf(std::string(kRevokedMessageMarker)),
                  std::vector<std::uint8_t>(erased.intent.body.bytes().begin(), erased.intent.body.bytes().end()));
        for (const std::string& needle : held) EXPECT_EQ(filesHolding(needle), std::vector<std::string>{});
        EXPECT_FALSE(filesHolding(bystander.words).empty()) << "another message's edit keeps its words";
        EXPECT_EQ(stored(bystander.record.outboxId).revision, bystander.record.revision);

        // A second run of the erasure writes nothing.
        const std::vector<std::uint8_t> blob = recordBlob(edit.record.outboxId);
        // Counts row changes on the connection, so a write that stores identical bytes would also
        // be noticed; comparing the blob alone would miss it.
        const std::int64_t changes = totalChanges();
        // The erasure is called directly here and not through the runtime, so the test opens and
        // commits the transaction itself.
        exec("BEGIN IMMEDIATE");
        // The answer tells that the message is revoked, not that something was erased: it is true
        // although no row changes.
        EXPECT_TRUE(eraseIfMessageRevoked(db(), target));
        exec("COMMIT");
        EXPECT_EQ(totalChanges(), changes);
        EXPECT_EQ(recordBlob(edit.record.outboxId), blob);

        restart();
        ASSERT_FALSE(HasFatalFailure());
        // Reopening must neither bring the words back from the write-ahead log nor alter the
        // record.
        EXPECT_EQ(recordBlob(edit.record.outboxId), blob);
        for (const std::string& needle : held) EXPECT_EQ(filesHolding(needle), std::vector<std::string>{});
        if (edit.attempt) {
            // A late acceptance can complete a given-up record while its attempt is still stored.
            // After the erasure the attempt is gone, so the answer has nothing to match.
            const AccountOutboundResult late = runtime().complete(*edit.attempt, acceptanceFor(edit.record), generation_);
            EXPECT_EQ(late.status, Status::conflict);
            EXPECT_EQ(late.reason, "outbound_attempt_mismatch");
            EXPECT_EQ(recordBlob(edit.record.outboxId), blob);
        }
        // The bystander was given up too, so nothing is left to send and the next row starts with
        // an empty listing.
        EXPECT_TRUE(pendingRecords().empty());
    }
}

// A revoke the service refuses leaves the edits of its message as they were: still waiting, with
// their words, to be sent and answered.
TEST_F(WaitingEditTest, ARefusedRevokeLeavesTheWaitingEditAlone) {
    // The erasure hangs on the revoke being accepted, not on its being sent. This test gives the
    // revoke a refusal and expects the edit to be unchanged.
    delivered(1, fx::kTargetMessageId);
    const Waiting edit = waitingEdit(fx::kTargetMessageId, 2, AccountOutboxState::prepared);
    const auto [revoke, attempt] = revokeSent(fx::kTargetMessageId, 3);
    const AccountOutboundResult refused =
        runtime().fail(attempt, numberOf(AccountOutboundFailure::invalidInput), generation_);
    ASSERT_EQ(refused.status, Status::refused);
    const AccountOutboundRecord after = stored(edit.record.outboxId);
    EXPECT_EQ(after.state, AccountOutboxState::prepared);
    // An equal revision means that the edit's row was not written, even in passing.
    EXPECT_EQ(after.revision, edit.record.revision);
    EXPECT_FALSE(filesHolding(edit.words).empty());
    const std::vector<AccountOutboundRecord> pending = pendingRecords();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front().outboxId, edit.record.outboxId);
    // The attempt from before the refused revoke is still the current one, so its answer is
    // matched as usual.
    const AccountOutboundResult accepted = runtime().complete(*edit.attempt, acceptanceFor(edit.record), generation_);
    EXPECT_EQ(accepted.status, Status::ok) << "its answer still completes it";
}

// An edit the service answers "MESSAGE_REVOKED" (failure messageRevoked) was withdrawn by the
// person when this device knows a revoke of its message: a revoke record of it in any state before
// acceptance (created, sealed and sent but its answer unread, given up), or the message stored as
// revoked by a revoke applied before its own acknowledgement (from its copy). Its record ends
// failed with kOutboundWithdrawnReason, which a read answers; nothing of it is left to send; its
// words go when the message is stored as revoked, at once or with the revoke's acceptance. With no
// revoke of its message known, or a revoke of another message only, the edit was refused:
// invalid_input, its words kept. A revoke answered so is refused too.
TEST_F(WaitingEditTest, AnEditAnsweredRevokedIsWithdrawnOnlyWhenARevokeOfItsMessageIsKnown) {
    // What this device knows of a revoke when the answer for the edit arrives. The first two
    // values are the cases in which the edit must count as refused; the other four make it
    // withdrawn.
    enum class Revoke { none, ofAnotherMessage, created, sentUnanswered, givenUp, appliedFromItsCopy };
    struct Case {
        const char* what;
        Revoke revoke;
        // The reason expected both in the answer to fail and in the stored record.
        std::string_view code;
    };
    const std::vector<Case> cases = {
        {"no revoke", Revoke::none, kOutboundInvalidInputReason},
        {"a revoke of another message only", Revoke::ofAnotherMessage, kOutboundInvalidInputReason},
        {"its revoke created, not sent", Revoke::created, kOutboundWithdrawnReason},
        {"its revoke sent, its acknowledgement unread", Revoke::sentUnanswered, kOutboundWithdrawnReason},
        {"its revoke given up", Revoke::givenUp, kOutboundWithdrawnReason},
        {"its message stored as revoked", Revoke::appliedFromItsCopy, kOutboundWithdrawnReason},
    };
    const std::uint32_t revoked = numberOf(AccountOutboundFailure::messageRevoked);
    std::uint64_t number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = deliveredMessage(number);
        const std::string other = deliveredMessage(number);
        Waiting edit = waitingEdit(target, number++, AccountOutboxState::prepared);
        // Stays empty when no revoke record exists, which covers the first row and the one whose
        // revoke comes from a copy.
        std::optional<std::pair<AccountOutboundRecord, AccountOutboundAttempt>> revoke;
        if (c.revoke == Revoke::created) {
            AccountOutboundIntent intent = fx::revokeIntent();
            intent.submissionId = fx::numberedUuid('1', number);
            intent.targetMessageId = target;
            const AccountOutboundRecord record = created(intent, number++);
            // This revoke has not been dispatched, so the attempt is an empty filler; the settling
            // step below makes a real one.
            revoke.emplace(record, AccountOutboundAttempt{});
        } else if (c.revoke != Revoke::none && c.revoke != Revoke::appliedFromItsCopy) {
            revoke = revokeSent(c.revoke == Revoke::ofAnotherMessage ? other : target, number++);
        }
        if (c.revoke == Revoke::sentUnanswered) {
            // Leaves the revoke prepared: the service may have accepted it, but this device does
            // not know.
            ASSERT_EQ(runtime().fail(revoke->second, numberOf(AccountOutboundFailure::acceptanceUnknown), generation_)
                          .status,
                      Status::ok);
        }
        if (c.revoke == Revoke::givenUp || c.revoke == Revoke::ofAnotherMessage) {
            // Ends the revoke as failed. A given-up revoke of the same message still counts as the
            // person's wish, while one of another message has no bearing on this edit.
            ASSERT_EQ(runtime().fail(revoke->second, numberOf(AccountOutboundFailure::relationNotAllowed), generation_)
                          .status,
                      Status::refused);
        }
        if (c.revoke == Revoke::appliedFromItsCopy) {
            // A revoke this device has no record of (its copy, after a restore).
            MessageMutationCommand command;
            command.mutationId = fx::numberedUuid('d', number++);
            // The conversation is taken from the edit, so that the command points at the place
            // where the target message is stored.
            command.conversationId = edit.record.intent.chatId;
            command.messageId = target;
            command.kind = numberOf(MessageMutationKind::revoke);
            command.mutatedAt = "2026-12-18T10:00:02.000000Z";
            command.generation = static_cast<std::int64_t>(generation_);
            // Although its name reads like a lookup, this call is what stores the revoke: the row
            // has no other step that marks the message as revoked. It needs a transaction of the
            // store, and the callback's true lets that end with ok.
            ASSERT_EQ(store_->accountTransaction(
                          kProfile, [&](AccountSecurityTransaction& tx) { return tx.findMessageMutation(command) == Status::ok; }),
                      Status::ok);
        }
        // Holds for the row with the stored revoke as well, so applying a revoke from its copy
        // does not by itself clear an edit that is still waiting.
        ASSERT_FALSE(filesHolding(edit.words).empty()) << "a waiting edit keeps its words";

        const AccountOutboundResult failed = runtime().fail(*edit.attempt, revoked, generation_);
        ASSERT_EQ(failed.status, Status::refused) << failed.reason;
        // The service's answer is the same in each row; the reason differs by what the device
        // knows about the revoke.
        EXPECT_EQ(failed.reason, c.code);
        const AccountOutboundResult read = runtime().read(edit.record.outboxId, generation_);
        ASSERT_TRUE(read.record.has_value());
        EXPECT_EQ(read.record->state, AccountOutboxState::failed);
        EXPECT_EQ(read.record->failureCode, c.code);
        for (const AccountOutboundRecord& left : pendingRecords()) {
            EXPECT_NE(left.outboxId, edit.record.outboxId) << "nothing of the edit is left to send";
        }
        // An equality of two conditions: the words must be gone when the message is already stored
        // as revoked, and must still be there in the other five rows.
        EXPECT_EQ(filesHolding(edit.words).empty(), c.revoke == Revoke::appliedFromItsCopy)
            << "the words go with the message, not before";

        // The revoke settles: accepted, it takes the words of every edit of its message.
        if (revoke && (c.revoke == Revoke::created || c.revoke == Revoke::sentUnanswered)) {
            // A revoke that was only created still needs sealing. One already sent is read again,
            // because its earlier copy predates the dispatch and the unknown answer.
            const AccountOutboundRecord record =
                c.revoke == Revoke::created ? preparedRecord(revoke->first) : stored(revoke->first.outboxId);
            const AccountOutboundAttempt attempt = dispatched(record.outboxId);
            ASSERT_EQ(runtime().complete(attempt, acceptanceFor(record), generation_).status, Status::ok);
            EXPECT_EQ(filesHolding(edit.words), std::vector<std::string>{});
            // The edit was already withdrawn when the revoke is accepted, and that reason must
            // survive the erasure.
            EXPECT_EQ(stored(edit.record.outboxId).failureCode, kOutboundWithdrawnReason);
        }
        if (c.revoke == Revoke::none) {
            EXPECT_FALSE(filesHolding(edit.words).empty()) << "a refused edit keeps them";
        }
        EXPECT_TRUE(pendingRecords().empty());
    }

    // A revoke answered so is refused: it is not an edit the person withdrew.
    const std::string target = deliveredMessage(number);
    // This first revoke, left unanswered, is a known revoke of the same message. An edit would be
    // withdrawn in this position, so the refusal below depends on the second record being a
    // revoke.
    const auto [first, unanswered] = revokeSent(target, number++);
    ASSERT_EQ(runtime().fail(unanswered, numberOf(AccountOutboundFailure::acceptanceUnknown), generation_).status,
              Status::ok);
    const auto [second, attempt] = revokeSent(target, number++);
    const AccountOutboundResult refused = runtime().fail(attempt, revoked, generation_);
    EXPECT_EQ(refused.status, Status::refused);
    EXPECT_EQ(refused.reason, kOutboundInvalidInputReason);
    EXPECT_EQ(stored(first.outboxId).state, AccountOutboxState::prepared) << "the first revoke waits on";
    // One above messageRevoked is outside the numbering. The record has already failed, so the
    // answer also shows that the number is checked before the record's state.
    EXPECT_EQ(runtime().fail(attempt, revoked + 1, generation_).reason, "invalid_send_failure");
}

// An edit listed past the first page of the pending records (more than a page of records waits
// before it) is given up too.
TEST_F(WaitingEditTest, AWaitingEditPastTheFirstPendingPageIsGivenUpToo) {
    // Edits waiting on a message are found by going through pending records in pages, so an
    // erasure that looked at the first page alone would miss this one.
    delivered(1, fx::kTargetMessageId);
    exec("BEGIN");
    // Inserts two full pages. Starting at 0x10 leaves the low numbers to the delivered message and
    // the revoke.
    for (std::uint64_t n = 0x10; n < 0x10 + 2 * account_store::kOutboxPageMax; ++n) {
        AccountOutboundRecord record = fx::createdRecord(fx::textIntent());
        record.intent.submissionId = fx::numberedUuid('1', n);
        record.outboxId = fx::numberedUuid('6', n);
        record.messageId = fx::numberedUuid('7', n);
        record.clientId = fx::numberedUuid('8', n);
        insertOutboxRow(db(), kProfile, record);
    }
    exec("COMMIT");
    // Number 0x1000 puts the edit's outbox id after the inserted rows in the listing, so the edit
    // is on neither of the first two pages.
    const Waiting edit = waitingEdit(fx::kTargetMessageId, 0x1000, AccountOutboxState::created);
    const auto [revoke, attempt] = revokeSent(fx::kTargetMessageId, 2);
    // Completing the revoke has to walk past all the unrelated texts to reach the edit, within
    // this one call.
    ASSERT_EQ(runtime().complete(attempt, acceptanceFor(revoke), generation_).status, Status::ok);
    EXPECT_EQ(stored(edit.record.outboxId).state, AccountOutboxState::failed);
    EXPECT_EQ(filesHolding(edit.words), std::vector<std::string>{});
}

}  // namespace
}  // namespace vesk::runtime::testing::outbound_runtime
