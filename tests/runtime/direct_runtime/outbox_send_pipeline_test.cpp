// The direct outbox send pipeline and completion processor over the established session: an entry
// is encrypted and prepared with the session state, identity verdicts fail it for good, passing
// failures wait for a retry, and the server's answers settle it.
#include "direct_pipelines_fixture.h"

#include "runtime/store/outbox_store_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using SendResult = OutboxSendResult;
using Completion = OutboxCompletionResult;

// Entry `number` of the parties' conversation, on the fixture's session, saved as a draft.
PreparedOutboxEntry queued(DirectPipelines& test, std::uint64_t number) {
    // The helper is not void, so it checks with EXPECT: a failed save marks the test as failed but
    // still hands back the entry.
    OutboxEntry entry = outbox::queuedEntry(number, outbox::Route::device);
    // The entry has to carry the key of the fixture's established session. With no key at all,
    // send answers retryLater with missing_session_key, as a case below shows.
    entry.sessionKey = std::vector<std::uint8_t>(test.sessionKey.begin(), test.sessionKey.end());
    // The row has to be stored before send runs, because storedOutbox reads it back by outbox_id
    // and would otherwise answer "missing".
    EXPECT_EQ(test.store().saveSendMessageDraft(entry, outbox::draftOf(entry)), SendMessageDraftStatus::kSaved);
    PreparedOutboxEntry prepared;
    // Assigns just the OutboxEntry part. What PreparedOutboxEntry adds keeps its default values,
    // so the entry starts without any result of an earlier send.
    static_cast<OutboxEntry&>(prepared) = entry;
    return prepared;
}

// The ids are copied from the entry because send compares them: a request with another
// clientMessageId is answered notSendable. The text goes in as raw bytes without a terminating
// null.
OutboxSendRequest requestFor(const OutboxEntry& entry, const std::string& text = "reply") {
    return {entry.conversationId, entry.clientMessageId, "2026-12-17T10:02:00.000000Z",
            std::vector<std::uint8_t>(text.begin(), text.end())};
}

// Reads the row itself, so a test can tell what was persisted from what changed in the entry in
// memory. State 3 without an error reads "3/", and state 7 with one reads
// "7/session_identity_blocked". Without coalesce a NULL error code would turn the whole SQL
// concatenation into NULL, and the row would look missing.
std::string storedOutbox(DirectPipelines& test, const OutboxEntry& entry) {
    return queryText(test.connection(), "SELECT state||'/'||coalesce(last_error_code,'') FROM runtime_outbox"
                                        " WHERE outbox_id='" + entry.outboxId + "';")
        .value_or("missing");
}

struct SendTest : DirectPipelines {
    // The base class is constructed first, so store() can be used here, and the relation is
    // decided before a test queues its entry.
    SendTest() { outbox::decideRelation(store(), 1, 5); }
};

// Follows one entry through a successful send and checks it three ways: the entry in memory, the
// ciphertext as the other party opens it, and the stored row.
TEST(OutboxSendPipeline, EncryptsAndPreparesTheEntry) {
    SendTest test;
    PreparedOutboxEntry entry = queued(test, 1);
    // ASSERT ends the test here on failure, since the checks below read a ciphertext that would
    // not exist.
    ASSERT_EQ(test.sender.send(entry, requestFor(entry)), SendResult::prepared);
    EXPECT_EQ(entry.state, numberOf(OutboxEntryState::kPrepared));
    EXPECT_FALSE(entry.retryPending);
    EXPECT_FALSE(entry.lastErrorCode);
    // The peer opens the ciphertext with its own side of the session. This shows that the bytes
    // belong to the session state, which a comparison with the plaintext could not.
    EXPECT_EQ(test.initiator.open(std::string(entry.ciphertext.begin(), entry.ciphertext.end())), "reply");
    EXPECT_EQ(storedOutbox(test, entry), "3/");

    // Prepared already: nothing is encrypted again.
    const PreparedOutboxEntry before = entry;
    // The result alone would not show whether the session was used again, so the ciphertext is
    // compared with the copy taken before the call.
    EXPECT_EQ(test.sender.send(entry, requestFor(entry)), SendResult::notSendable);
    EXPECT_EQ(entry.ciphertext, before.ciphertext);
    EXPECT_EQ(entry.state, before.state);
}

// The outcomes differ in what they touch. retryLater sets the state and error code on the entry in
// memory and leaves the row at "0/", failedRecorded writes both to the row as well, and
// notSendable changes neither. In each case the ciphertext stays empty and the session state stays
// as it was.
TEST(OutboxSendPipeline, FailuresWaitOrFailForGood) {
    struct Case {
        const char* name;
        // Runs after the entry is queued and the request is built, and may alter the fixture, the
        // entry or the request.
        std::function<void(SendTest&, PreparedOutboxEntry&, OutboxSendRequest&)> change;
        SendResult result;
        OutboxEntryState state;
        // The error code expected on the entry in memory, with nullptr for none. The stored text
        // is separate because a waiting entry carries a code that its row does not.
        const char* code;
        const char* stored;
    };
    const std::vector<Case> cases = {
        {"no session key", [](SendTest&, PreparedOutboxEntry& e, OutboxSendRequest&) { e.sessionKey.reset(); },
         SendResult::retryLater, OutboxEntryState::kRetryWaiting, "missing_session_key", "0/"},
        {"busy session",
         [](SendTest& t, PreparedOutboxEntry&, OutboxSendRequest&) { t.inFlight.tryInsert(t.sessionKey); },
         SendResult::retryLater, OutboxEntryState::kRetryWaiting, "session_busy", "0/"},
        {"blocked binding",
         [](SendTest& t, PreparedOutboxEntry&, OutboxSendRequest&) {
             // ASSERT in a lambda returns from the lambda alone, so the case would go on to its
             // checks after a failure here.
             ASSERT_TRUE(t.bindings.blockRemoteDevice(parties::kSenderSecurityId, parties::kSenderDeviceId,
                                                      BindingBlockReason::identityRevoked));
         },
         SendResult::failedRecorded, OutboxEntryState::kFailed, "session_identity_blocked",
         "7/session_identity_blocked"},
        {"request for another message",
         [](SendTest&, PreparedOutboxEntry&, OutboxSendRequest& r) { r.clientMessageId = "another"; },
         SendResult::notSendable, OutboxEntryState::kQueued, nullptr, "0/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so a marked session or a blocked binding does not reach the
        // next one.
        SendTest test;
        PreparedOutboxEntry entry = queued(test, 1);
        OutboxSendRequest request = requestFor(entry);
        c.change(test, entry, request);
        // Taken after the change and just before send, so the comparison at the end covers send
        // alone. A message that was not prepared must not move the session forward.
        const std::vector<std::uint8_t> session = test.sessionState();
        EXPECT_EQ(test.sender.send(entry, request), c.result);
        EXPECT_EQ(entry.state, numberOf(c.state));
        EXPECT_TRUE(entry.ciphertext.empty());
        // nullptr is mapped to nullopt first, because building a std::string from a null pointer
        // is undefined.
        EXPECT_EQ(entry.lastErrorCode, c.code == nullptr ? std::nullopt : std::optional<std::string>(c.code));
        EXPECT_EQ(storedOutbox(test, entry), c.stored);
        EXPECT_EQ(test.sessionState(), session);
    }
}

// The order of the steps matters: the answers that must change nothing come first, then a refusal
// on a copy, and last the acceptance, which removes the row.
TEST(OutboxCompletionProcessor, SettlesTheServersAnswer) {
    SendTest test;
    PreparedOutboxEntry entry = queued(test, 1);
    ASSERT_EQ(test.sender.send(entry, requestFor(entry)), SendResult::prepared);
    // A complete acceptance that matches the entry. The variants below are copies with one field
    // altered, so each result can be traced to that field.
    const OutboxCompletionRequest acceptance{entry.outboxId,       entry.generation,
                                             std::nullopt,         entry.clientMessageId,
                                             entry.conversationId, parties::numberedUuid('7', 1),
                                             parties::numberedUuid('e', 1), true};
    OutboxCompletionRequest refusal = acceptance;
    refusal.accepted = false;
    OutboxCompletionRequest noEnvelopeId = acceptance;
    noEnvelopeId.serverEnvelopeId.clear();
    OutboxCompletionRequest otherGeneration = acceptance;
    otherGeneration.generation += 1;
    OutboxCompletionRequest otherMessage = acceptance;
    otherMessage.clientMessageId = parties::numberedUuid('c', 9);

    // Kept to show that the four rejected answers leave the entry's state alone.
    const PreparedOutboxEntry prepared = entry;
    EXPECT_EQ(test.completions.complete(entry, refusal), Completion::notAllowed);  // state 3 is not awaited
    EXPECT_EQ(test.completions.complete(entry, noEnvelopeId), Completion::notAllowed);
    EXPECT_EQ(test.completions.complete(entry, otherGeneration), Completion::generationMismatch);
    EXPECT_EQ(test.completions.complete(entry, otherMessage), Completion::anotherEntry);
    EXPECT_EQ(entry.state, prepared.state);
    EXPECT_EQ(storedOutbox(test, entry), "3/");

    // The refusal that was notAllowed above is taken once the state is kSendable. It runs on a
    // copy, which leaves the original entry in its prepared state for the acceptance below.
    PreparedOutboxEntry awaiting = entry;
    awaiting.state = numberOf(OutboxEntryState::kSendable);
    EXPECT_EQ(test.completions.complete(awaiting, refusal), Completion::retryScheduled);
    EXPECT_EQ(awaiting.state, numberOf(OutboxEntryState::kRetryWaiting));
    EXPECT_TRUE(awaiting.retryPending);
    // The refusal is treated as a passing failure: the entry waits for a retry under this code and
    // is not failed for good.
    EXPECT_EQ(awaiting.lastErrorCode, "ack_retryable_failure");

    ASSERT_EQ(test.completions.complete(entry, acceptance), Completion::recorded);
    EXPECT_EQ(entry.state, numberOf(OutboxEntryState::kAccepted));
    // Acceptance deletes the outbox row, so "missing" is the expected text here. The message lives
    // on in runtime_projections under the id the server gave it.
    EXPECT_EQ(storedOutbox(test, entry), "missing");
    EXPECT_EQ(queryText(test.connection(), "SELECT message_id||'/'||state FROM runtime_projections;"),
              acceptance.serverMessageId + "/1");
    // A repeated acceptance is recorded already.
    EXPECT_EQ(test.completions.complete(entry, acceptance), Completion::recorded);
}

}  // namespace
}  // namespace vesk::runtime::testing
