// The inbox results as the facade reads them, and the copies pass over scripted inbox answers.
#include "kit/numbers.h"
#include "kit/runtime/account_inbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>

namespace vesk::kit {
namespace {

// Feeds hand-built C results to the inbox readers, then runs runAccountCopiesPass over a scripted
// step instead of a real inbox. Both halves rest on resultWith: the reader tests spoil its fields,
// and entryOf sends it through readAccountInboxResult to get entries for the pass tests. A change
// that breaks the reader therefore breaks the pass tests too. A ScriptedInbox has to be filled
// before the pass runs, and each scenario builds its own, so no script state carries over.
constexpr std::uint64_t kInboxGeneration = 7;

// Pads n with zeros to twelve decimal digits, so 7 gives 1d000000-0000-4000-8000-000000000007.
QString inboxIdOf(int n) { return QStringLiteral("1d000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

void copyText(char* target, std::size_t capacity, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Clearing the whole field first leaves zeros after a text shorter than the field; a text of
    // `capacity` bytes or more fills it with no closing zero.
    std::memset(target, 0, capacity);
    std::memcpy(target, bytes.constData(), std::min<std::size_t>(bytes.size(), capacity));
}

// A well-formed result carrying the entry of seq `seq` in `state`.
VeskRuntimeAccountInboxResultV2 resultWith(std::int64_t seq, AccountInboxState state, std::uint32_t status = 1) {
    // Value-initialised, so fields not set below, such as senderTrustBlocked, start at 0.
    VeskRuntimeAccountInboxResultV2 r{};
    r.size = sizeof r;
    r.version = 2;
    r.generation = kInboxGeneration;
    r.status = status;
    r.inboxState = numberOf(state);
    r.sequence = seq;
    // The envelope id follows from seq alone, which lets the scripts key their processing answers
    // by inboxIdOf(seq). The message id is offset by 1000 to stay distinct: seq 5 gives ids ending
    // in 0005 and 1005.
    copyText(r.accountEnvelopeId, sizeof r.accountEnvelopeId, inboxIdOf(static_cast<int>(seq)));
    copyText(r.messageId, sizeof r.messageId, inboxIdOf(1000 + static_cast<int>(seq)));
    copyText(r.chatId, sizeof r.chatId, inboxIdOf(9));
    copyText(r.senderUserId, sizeof r.senderUserId, inboxIdOf(8));
    copyText(r.senderSecurityAccountId, sizeof r.senderSecurityAccountId, QStringLiteral("1001"));
    r.senderSigningGeneration = 1;
    r.copyRole = 2;
    // States from Rejected upwards get reason 1 and lower ones 0, because the reader refuses a
    // reason that does not fit the state. The comparison depends on the order of the enumerators.
    r.rejection = state >= AccountInboxState::Rejected ? 1 : 0;
    return r;
}

TEST(AccountInboxResult, EntryBoundsAreChecked) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture; they can still name
        // kInboxGeneration because it is a namespace-scope constant.
        void (*change)(VeskRuntimeAccountInboxResultV2&);
        bool malformed;
    };
    const Case cases[] = {
        {"as written", [](VeskRuntimeAccountInboxResultV2&) {}, false},
        {"state 5 without a reason",
         [](auto& r) {
             r.inboxState = 5;
             r.rejection = 0;
         },
         true},
        {"state 5 with reason 4",
         [](auto& r) {
             r.inboxState = 5;
             r.rejection = 4;
         },
         false},
        {"state 3 with reason 2",
         [](auto& r) {
             r.inboxState = 3;
             r.rejection = 2;
         },
         true},
        {"state 7", [](auto& r) { r.inboxState = 7; }, true},
        {"seq 0", [](auto& r) { r.sequence = 0; }, true},
        {"copy role 3", [](auto& r) { r.copyRole = 3; }, true},
        {"signing generation 0", [](auto& r) { r.senderSigningGeneration = 0; }, true},
        {"trust flag 2", [](auto& r) { r.senderTrustBlocked = 2; }, true},
        {"upper-case envelope id", [](auto& r) { r.accountEnvelopeId[0] = 'D'; }, true},
        {"number with a leading zero", [](auto& r) { std::strcpy(r.senderSecurityAccountId, "0101"); }, true},
        {"status 12", [](auto& r) { r.status = 12; }, true},
        {"another generation", [](auto& r) { r.generation = kInboxGeneration + 1; }, true},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so one case's change cannot leak into the next.
        VeskRuntimeAccountInboxResultV2 r = resultWith(5, AccountInboxState::Admitted);
        c.change(r);
        const RuntimeResult<AccountInboxAnswer> read = readAccountInboxResult(0, r, kInboxGeneration);
        EXPECT_EQ(!read.value, c.malformed) << c.name;
        if (c.malformed) {
            EXPECT_EQ(read.failure.kind, RuntimeFailureKind::MalformedAnswer) << c.name;
            // The failure carries the status found in the result, even when that status is what
            // made it malformed: the "status 12" case expects code 12, the others 1.
            EXPECT_EQ(read.failure.code, static_cast<std::int32_t>(r.status)) << c.name;
        }
    }
    // State None is well formed but yields a value whose entry is empty, so a caller has to test
    // the answer and the entry separately.
    VeskRuntimeAccountInboxResultV2 none = resultWith(5, AccountInboxState::None);
    none.status = 1;
    const RuntimeResult<AccountInboxAnswer> empty = readAccountInboxResult(0, none, kInboxGeneration);
    ASSERT_TRUE(empty.value);
    EXPECT_FALSE(empty.value->entry) << "state 0 carries no entry";
    // The result is the one just read successfully; only the nonzero first argument makes this
    // fail, and with a different kind from a malformed result.
    EXPECT_EQ(readAccountInboxResult(4, none, kInboxGeneration).failure.kind, RuntimeFailureKind::InterfaceError);
}

TEST(AccountInboxResult, AdoptionReadsStatusStateAndRejectionReasonOnly) {
    VeskRuntimeAccountInboxResultV2 r = resultWith(5, AccountInboxState::Admitted);
    r.generation = 0;  // adoption does not echo-check
    // The chat id stays spoiled for both reads of r, so the successful one shows that adoption
    // does not validate it.
    std::strcpy(r.chatId, "not an id");
    const RuntimeResult<AccountAdoptOutcome> read = readAccountAdoptResult(0, r);
    ASSERT_TRUE(read.value);
    EXPECT_EQ(read.value->entryState, AccountInboxState::Admitted);
    EXPECT_EQ(read.value->rejectReason, 0u);
    r.inboxState = 7;
    EXPECT_EQ(readAccountAdoptResult(0, r).failure.kind, RuntimeFailureKind::MalformedAnswer);

    // A copy rejected before answers the reason it was rejected with; the reason fits its state.
    VeskRuntimeAccountInboxResultV2 rejected = resultWith(5, AccountInboxState::RejectConfirmed);
    rejected.rejection = numberOf(AccountRejectReason::Content);
    ASSERT_TRUE(readAccountAdoptResult(0, rejected).value);
    EXPECT_EQ(readAccountAdoptResult(0, rejected).value->rejectReason, numberOf(AccountRejectReason::Content));
    // 0 and 5 lie on either side of the reasons a rejected copy may carry; reason 4 is still
    // accepted for state 5 in EntryBoundsAreChecked.
    for (const std::uint32_t reason : {0u, 5u}) {
        rejected.rejection = reason;
        EXPECT_EQ(readAccountAdoptResult(0, rejected).failure.kind, RuntimeFailureKind::MalformedAnswer) << reason;
    }
    VeskRuntimeAccountInboxResultV2 acknowledged = resultWith(5, AccountInboxState::Acknowledged);
    // The opposite mismatch: an acknowledged copy must not carry a rejection reason.
    acknowledged.rejection = numberOf(AccountRejectReason::Signature);
    EXPECT_EQ(readAccountAdoptResult(0, acknowledged).failure.kind, RuntimeFailureKind::MalformedAnswer);
}

TEST(AccountInboxResult, HistoryFrontier) {
    VeskRuntimeAccountInboxResultV2 r = resultWith(10, AccountInboxState::None);
    // For a history result the sequence field holds the frontier. One equal to the target is
    // enough: 10 passes for target 10 and fails for target 11.
    EXPECT_EQ(readAccountHistoryResult(0, r, kInboxGeneration, 10).value->frontier, 10);
    EXPECT_FALSE(readAccountHistoryResult(0, r, kInboxGeneration, 11).value) << "below the target";
    r.sequence = -1;
    // With no target to compare against, a negative frontier is still refused.
    EXPECT_FALSE(readAccountHistoryResult(0, r, kInboxGeneration, std::nullopt).value);
    r.sequence = 4;
    r.status = 2;
    // At status 2 the sequence of 4 is ignored and the target of 11 is not enforced, so the read
    // succeeds with frontier 0.
    EXPECT_EQ(readAccountHistoryResult(0, r, kInboxGeneration, 11).value->frontier, 0) << "status 2 carries none";
}

// Scripted inbox answers: each queue holds entries by seq; processing answers by envelope id.
class ScriptedInbox {
public:
    std::map<std::int64_t, AccountInboxEntry> processing;
    std::map<std::int64_t, AccountInboxEntry> answers;
    // An envelope id with no script makes at() throw, so a pass that processes an entry it should
    // have left alone fails the test.
    std::map<QString, RuntimeResult<AccountInboxAnswer>> processed;
    // Consumed one per pending call whichever queue is asked; Process calls do not take from it.
    // Once empty, the maps answer again.
    std::deque<RuntimeResult<AccountInboxAnswer>> pendingOverride;  // answered first, when set
    int calls = 0;

    AccountInboxStep step() {
        // The step captures this, so the inbox must outlive every use of the returned function.
        return [this](AccountInboxOperation operation, const QString& envelopeId, std::int64_t seq,
                      AccountInboxQueue queue) {
            ++calls;
            if (operation == AccountInboxOperation::Process) return processed.at(envelopeId);
            if (!pendingOverride.empty()) {
                RuntimeResult<AccountInboxAnswer> next = pendingOverride.front();
                pendingOverride.pop_front();
                return next;
            }
            const auto& queueEntries = queue == AccountInboxQueue::Processing ? processing : answers;
            // Finds the first entry strictly after seq: with entries 7 and 9, asking after 7 gives
            // 9. Past the last entry the answer is status 2 with no entry.
            const auto it = queueEntries.upper_bound(seq);
            RuntimeResult<AccountInboxAnswer> answer;
            answer.value =
                it == queueEntries.end() ? AccountInboxAnswer{2, std::nullopt} : AccountInboxAnswer{1, it->second};
            return answer;
        };
    }
};

AccountInboxEntry entryOf(std::int64_t seq, AccountInboxState state) {
    // Both optionals are dereferenced unchecked, so seq must be positive and the state one that
    // carries an entry, which None does not.
    return *readAccountInboxResult(0, resultWith(seq, state), kInboxGeneration).value->entry;
}

RuntimeResult<AccountInboxAnswer> answered(std::uint32_t status, std::optional<AccountInboxEntry> entry) {
    RuntimeResult<AccountInboxAnswer> result;
    result.value = AccountInboxAnswer{status, std::move(entry)};
    return result;
}

TEST(AccountCopiesPass, HandlesBothQueuesInSeqOrder) {
    ScriptedInbox inbox;
    inbox.processing[7] = entryOf(7, AccountInboxState::Admitted);
    // Seq 7 sits in both queues, yet toAcknowledge must end up with one item, so the pass may not
    // list the same copy twice.
    inbox.answers[7] = entryOf(7, AccountInboxState::Applied);  // same seq: the processing queue first
    inbox.answers[8] = entryOf(8, AccountInboxState::Rejected);
    inbox.processing[9] = entryOf(9, AccountInboxState::Blocked);
    AccountInboxEntry blocked = entryOf(9, AccountInboxState::Blocked);
    // The queued entry 9 leaves this flag as read, so the pass has to take it from the processing
    // answer to fill trustMissing.
    blocked.trustMissing = true;
    inbox.processed[inboxIdOf(7)] = answered(1, entryOf(7, AccountInboxState::Applied));
    inbox.processed[inboxIdOf(9)] = answered(5, blocked);

    // Starts at cursor 0 with a limit of 32 and reads up to seq 100. Entry 7 is processed to
    // Applied, 8 goes straight to rejection with no Process call, and 9 stays blocked but still
    // moves the cursor.
    const RuntimeResult<AccountCopiesPass> pass = runAccountCopiesPass(0, 32, 100, inbox.step());
    ASSERT_TRUE(pass.value);
    // The status 5 that processing returned for entry 9 does not become the status of the pass; it
    // shows up as one unsettled entry.
    EXPECT_EQ(pass.value->status, 1u);
    EXPECT_TRUE(pass.value->drained);
    EXPECT_EQ(pass.value->cursor, 9);
    ASSERT_EQ(pass.value->toAcknowledge.size(), 1);
    EXPECT_EQ(pass.value->toAcknowledge[0].seq, 7);
    ASSERT_EQ(pass.value->toReject.size(), 1);
    EXPECT_EQ(pass.value->toReject[0].seq, 8);
    ASSERT_EQ(pass.value->trustMissing.size(), 1);
    EXPECT_EQ(pass.value->unsettled, 1u);
}

TEST(AccountCopiesPass, EndsAndRefusesAsTheAnswersSay) {
    {
        SCOPED_TRACE("upTo 10 with the next entry at 11: drained, cursor unchanged");
        ScriptedInbox inbox;
        inbox.processing[11] = entryOf(11, AccountInboxState::Admitted);
        // Entry 11 has no processing script, so handling it despite the bound of 10 would throw.
        const RuntimeResult<AccountCopiesPass> pass = runAccountCopiesPass(4, 32, 10, inbox.step());
        ASSERT_TRUE(pass.value);
        EXPECT_TRUE(pass.value->drained);
        EXPECT_EQ(pass.value->status, 1u);
        EXPECT_EQ(pass.value->cursor, 4);
    }
    {
        SCOPED_TRACE("seq 5 after a cursor of 5");
        ScriptedInbox inbox;
        // A pending answer must lie strictly after the cursor; accepting seq 5 again would let a
        // pass repeat without progress. The second answer reports the other queue as empty.
        inbox.pendingOverride = {answered(1, entryOf(5, AccountInboxState::Admitted)), answered(2, std::nullopt)};
        const RuntimeResult<AccountCopiesPass> pass = runAccountCopiesPass(5, 32, 100, inbox.step());
        EXPECT_EQ(pass.failure.kind, RuntimeFailureKind::MalformedAnswer);
    }
    {
        SCOPED_TRACE("status 1 without an entry");
        ScriptedInbox inbox;
        inbox.pendingOverride = {answered(1, std::nullopt), answered(2, std::nullopt)};
        EXPECT_FALSE(runAccountCopiesPass(0, 32, 100, inbox.step()).value);
    }
    {
        SCOPED_TRACE("a stale pending answer ends the pass undrained");
        ScriptedInbox inbox;
        // Status 2 only says that one queue is empty. Status 9 from the other ends the pass, which
        // still returns a value so the caller can see that status.
        inbox.pendingOverride = {answered(2, std::nullopt), answered(9, std::nullopt)};
        const RuntimeResult<AccountCopiesPass> pass = runAccountCopiesPass(0, 32, 100, inbox.step());
        ASSERT_TRUE(pass.value);
        EXPECT_EQ(pass.value->status, 9u);
        EXPECT_FALSE(pass.value->drained);
    }
    {
        SCOPED_TRACE("deferrals count and the limit stops the pass");
        ScriptedInbox inbox;
        inbox.processing[1] = entryOf(1, AccountInboxState::Admitted);
        inbox.processing[2] = entryOf(2, AccountInboxState::Admitted);
        inbox.processing[3] = entryOf(3, AccountInboxState::Admitted);
        inbox.processed[inboxIdOf(1)] = answered(7, std::nullopt);
        inbox.processed[inboxIdOf(2)] = answered(8, std::nullopt);
        // With a limit of 2, entries 1 and 2 are deferred and the cursor moves past both. Entry 3
        // is never processed, so the pass is not drained.
        const RuntimeResult<AccountCopiesPass> pass = runAccountCopiesPass(0, 2, 100, inbox.step());
        ASSERT_TRUE(pass.value);
        EXPECT_FALSE(pass.value->drained);
        EXPECT_EQ(pass.value->cursor, 2);
        EXPECT_EQ(pass.value->deferredCrypto, 1u);
        EXPECT_EQ(pass.value->deferredStorage, 1u);
        EXPECT_EQ(pass.value->unsettled, 2u);
    }
    {
        SCOPED_TRACE("a processing answer about another entry");
        ScriptedInbox inbox;
        inbox.processing[1] = entryOf(1, AccountInboxState::Admitted);
        // The pass asks about entry 1 and is told about entry 2; the answer must name the entry it
        // was asked for.
        inbox.processed[inboxIdOf(1)] = answered(1, entryOf(2, AccountInboxState::Applied));
        EXPECT_FALSE(runAccountCopiesPass(0, 32, 100, inbox.step()).value);
    }
}

}  // namespace
}  // namespace vesk::kit
