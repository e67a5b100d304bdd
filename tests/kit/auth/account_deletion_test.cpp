// The account deletion over the real sign-in store: the bookkeeping of the deletion id and its
// unanswered mark, and the request against a scripted TLS server for the answers the service
// would not give.
#include "kit/auth/authentication.h"
#include "kit/http/value_checks.h"
#include "kit/support/account_calls.h"
#include "kit/support/scripted_auth.h"

#include <gtest/gtest.h>

#include <deque>

namespace vesk::kit {
namespace {

using testing::answering;
using testing::boundProfile;
using testing::deletingProfile;
using testing::errorBody;
using testing::finish;
using testing::hold;
using testing::httpResponse;
using testing::kDeletionA;
using testing::RecordedRequest;
using testing::sampleProfile;
using testing::ScriptedAuthentication;
using testing::storedProfile;

// The table test below spells this text out again in the expected request body, so the two must
// change together.
const QString kDeletionPassword = QStringLiteral("live password 1");

// Returns the given values in order and 0 once they run out. A draw too many therefore gives a
// predictable value instead of failing.
class ScriptedRandom final : public RandomSource {
public:
    explicit ScriptedRandom(std::deque<std::uint64_t> values) : values_(std::move(values)) {}
    std::uint64_t nextUint64() override {
        const std::uint64_t value = values_.empty() ? 0 : values_.front();
        if (!values_.empty()) values_.pop_front();
        return value;
    }

private:
    std::deque<std::uint64_t> values_;
};

// An id takes two 64-bit draws, each laid out from its lowest byte: 0x0706050403020100 gives
// 00010203-0405-0607 before the fixed bits are set. The version then turns 06 into 46, and the
// variant turns 08 into 88. All zeros and all ones show that only those bits are forced: 4 and 8
// in the first case, 4 and b in the second.
TEST(AccountDeletionTest, NewDeletionIdsAreVersionFourLowerCaseUuids) {
    ScriptedRandom zeros({0, 0});
    EXPECT_EQ(newDeletionId(zeros), QLatin1String("00000000-0000-4000-8000-000000000000"));
    ScriptedRandom ones({~std::uint64_t{0}, ~std::uint64_t{0}});
    EXPECT_EQ(newDeletionId(ones), QLatin1String("ffffffff-ffff-4fff-bfff-ffffffffffff"));
    ScriptedRandom counted({0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull});
    EXPECT_EQ(newDeletionId(counted), QLatin1String("00010203-0405-4607-8809-0a0b0c0d0e0f"));
    // The real source has no predictable value, so only the form is checked here.
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(isNonNilUuidText(newDeletionId(systemRandomSource())));
}

// Beginning a deletion is purely local: the id is drawn and stored, and no request goes out. It
// has to be on disk before the first attempt so that every repeat, even after a restart, can carry
// the same id.
TEST(AccountDeletionTest, BeginningDrawsOneIdWrittenOnceThatSurvivesARestart) {
    ScriptedAuthentication scripted(answering(503));
    hold(scripted, boundProfile());
    std::unique_ptr<Authentication> authentication = scripted.make();
    // Exactly enough for one id. A second draw would give a different one, which the comparison of
    // the stored profile would show.
    ScriptedRandom random({0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull});
    ASSERT_TRUE(authentication->beginAccountDeletion(random));
    EXPECT_TRUE(authentication->hasPendingDeletion());
    const std::optional<StoredProfile> stored = storedProfile(scripted);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->pendingAccountDeletionID, QLatin1String("00010203-0405-4607-8809-0a0b0c0d0e0f"));
    // The mark belongs to an attempt whose answer is missing, and no attempt has been made yet.
    EXPECT_FALSE(stored->pendingAccountDeletionUnanswered);

    // The second call writes nothing: with writes blocked it still answers true and keeps the id.
    scripted.folder().blockWrites();
    EXPECT_TRUE(authentication->beginAccountDeletion(random));
    // A new object over the same folder plays the part of a restart, so it knows only what was
    // stored.
    authentication = scripted.make();
    EXPECT_TRUE(authentication->hasPendingDeletion());
    EXPECT_EQ(storedProfile(scripted), stored);
    EXPECT_TRUE(scripted.server().requests().isEmpty());
}

// Each refusal must leave the store as it was. The cases are a profile without a bound device, an
// object that is closing, a store that cannot be written, and nobody signed in.
TEST(AccountDeletionTest, BeginningNeedsABoundDeviceAnOpenObjectAndAWrite) {
    ScriptedAuthentication unbound(answering(503));
    hold(unbound, sampleProfile());
    std::unique_ptr<Authentication> authentication = unbound.make();
    EXPECT_FALSE(authentication->beginAccountDeletion());
    EXPECT_EQ(storedProfile(unbound), sampleProfile());

    ScriptedAuthentication closing(answering(503));
    hold(closing, boundProfile());
    authentication = closing.make();
    authentication->beginClosing();
    EXPECT_FALSE(authentication->beginAccountDeletion());
    EXPECT_EQ(storedProfile(closing), boundProfile());

    ScriptedAuthentication blocked(answering(503));
    hold(blocked, boundProfile());
    authentication = blocked.make();
    blocked.folder().blockWrites();
    EXPECT_FALSE(authentication->beginAccountDeletion());
    // An id that could not be written is not kept in memory either; otherwise it would be lost in
    // a restart after being used.
    EXPECT_FALSE(authentication->hasPendingDeletion());

    ScriptedAuthentication signedOut(answering(503));
    authentication = signedOut.make();
    EXPECT_FALSE(authentication->beginAccountDeletion());
    EXPECT_FALSE(authentication->markDeletionUnanswered(true));
    // With no deletion to settle, clearing answers Kept rather than an error.
    EXPECT_EQ(authentication->clearAccountDeletion(), DeletionSettlement::Kept);
}

// While the mark is set the account may or may not have been deleted, so clearing must not forget
// the id. Lifting the mark makes the same call succeed.
TEST(AccountDeletionTest, AnUnansweredMarkHoldsTheDeletionUntilItIsLifted) {
    ScriptedAuthentication scripted(answering(503));
    hold(scripted, boundProfile());
    std::unique_ptr<Authentication> authentication = scripted.make();
    EXPECT_FALSE(authentication->markDeletionUnanswered(true));  // no deletion pending
    ASSERT_TRUE(authentication->beginAccountDeletion());
    ASSERT_TRUE(authentication->markDeletionUnanswered(true));

    // The mark survives a restart, and settling is refused while it is set.
    authentication = scripted.make();
    // The raw bytes are kept to show that the refused clearing does not touch the file at all.
    const std::optional<QByteArray> marked = scripted.folder().stored();
    ASSERT_TRUE(storedProfile(scripted)->pendingAccountDeletionUnanswered);
    EXPECT_EQ(authentication->clearAccountDeletion(), DeletionSettlement::Unanswered);
    EXPECT_TRUE(authentication->hasPendingDeletion());
    EXPECT_EQ(scripted.folder().stored(), marked);

    ASSERT_TRUE(authentication->markDeletionUnanswered(false));
    EXPECT_EQ(authentication->clearAccountDeletion(), DeletionSettlement::Kept);
    EXPECT_FALSE(authentication->hasPendingDeletion());
    // Clearing removes the id and leaves the rest of the profile as it was before the deletion
    // began, with the session still signed in.
    EXPECT_EQ(storedProfile(scripted), boundProfile());
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedIn);
    EXPECT_EQ(authentication->clearAccountDeletion(), DeletionSettlement::Kept);  // nothing left
}

// A 401 reported while a deletion is pending does not sign out at once, since that would discard
// the id. It is held back, and clearing the deletion then carries out the sign-out and removes the
// stored record.
TEST(AccountDeletionTest, ClearingAfterAHeldBackRefusalSignsOut) {
    ScriptedAuthentication scripted(answering(503));
    hold(scripted, deletingProfile(false));
    const std::unique_ptr<Authentication> authentication = scripted.make();
    EXPECT_FALSE(authentication->hasUnansweredDeletion());
    authentication->reportUnauthorized();
    // True here although the stored mark is still false, as the next line shows: this query
    // follows the held-back refusal, not the mark on disk.
    EXPECT_TRUE(authentication->hasUnansweredDeletion());
    EXPECT_EQ(storedProfile(scripted), deletingProfile(false));

    EXPECT_EQ(authentication->clearAccountDeletion(), DeletionSettlement::SignedOut);
    EXPECT_FALSE(authentication->hasUnansweredDeletion());
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedOut);
    EXPECT_FALSE(scripted.folder().stored());
}

// If the sign-out cannot be written, the id and the held-back refusal both stay, so the caller can
// try again.
TEST(AccountDeletionTest, AClearingThatCannotBeWrittenChangesNothing) {
    ScriptedAuthentication scripted(answering(503));
    hold(scripted, deletingProfile(false));
    const std::unique_ptr<Authentication> authentication = scripted.make();
    authentication->reportUnauthorized();
    scripted.folder().blockWrites();
    EXPECT_EQ(authentication->clearAccountDeletion(), DeletionSettlement::NotStored);
    EXPECT_TRUE(authentication->hasUnansweredDeletion());
    EXPECT_EQ(storedProfile(scripted), deletingProfile(false));

    authentication->beginClosing();
    // Once closing has begun the call answers Kept instead of NotStored, even with writes still
    // blocked, and the refusal is no longer reported.
    EXPECT_EQ(authentication->clearAccountDeletion(), DeletionSettlement::Kept);
    EXPECT_FALSE(authentication->hasUnansweredDeletion());
}

struct DeletionAnswerCase {
    const char* name;
    int status;
    QByteArray body;
    DeletionOutcome outcome;
};

// A 200 counts as deleted only when the body holds the JSON value true. With any other 200 body, a
// 408, a 5xx or an oversized reply, the service may have acted all the same, so the outcome is
// NoAnswer and the mark stays. The remaining statuses are definite refusals, including 425, and
// lift it.
TEST(AccountDeletionTest, EveryAnswerMapsToItsOutcomeAndOnlyADefiniteOneLiftsTheMark) {
    const DeletionAnswerCase cases[] = {
        {"200 deleted", 200, "{\"deleted\":true}", DeletionOutcome::Deleted},
        {"200 deleted false", 200, "{\"deleted\":false}", DeletionOutcome::NoAnswer},
        {"200 deleted as a string", 200, "{\"deleted\":\"true\"}", DeletionOutcome::NoAnswer},
        {"200 deleted as a number", 200, "{\"deleted\":1}", DeletionOutcome::NoAnswer},
        {"200 without deleted", 200, "{}", DeletionOutcome::NoAnswer},
        {"200 not JSON", 200, "deleted", DeletionOutcome::NoAnswer},
        {"401", 401, errorBody("UNAUTHORIZED"), DeletionOutcome::Unauthorized},
        {"403 INVALID_PASSWORD", 403, errorBody("INVALID_PASSWORD"), DeletionOutcome::WrongPassword},
        {"403 another code", 403, errorBody("DEVICE_NOT_BOUND"), DeletionOutcome::Failed},
        {"429", 429, errorBody("RATE_LIMITED"), DeletionOutcome::RateLimited},
        {"408", 408, {}, DeletionOutcome::NoAnswer},
        {"425", 425, {}, DeletionOutcome::Failed},
        {"500", 500, {}, DeletionOutcome::NoAnswer},
        {"503", 503, {}, DeletionOutcome::NoAnswer},
        {"599", 599, {}, DeletionOutcome::NoAnswer},
        {"404", 404, {}, DeletionOutcome::Failed},
        {"409", 409, errorBody("DELETION_CONFLICT"), DeletionOutcome::Failed},
        {"no answer (over the bound)", 200, testing::overTheBound(), DeletionOutcome::NoAnswer},
    };
    for (const DeletionAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own server and store, because the attempt and the clearing at the end
        // both change the stored profile.
        ScriptedAuthentication scripted(answering(c.status, c.body));
        hold(scripted, deletingProfile(false));
        const std::unique_ptr<Authentication> authentication = scripted.make();
        Task<DeletionOutcome> task = authentication->deleteAccount(kDeletionPassword);
        EXPECT_EQ(finish(task, "deletion"), c.outcome);

        // One call sends one request: even a NoAnswer is not repeated by itself. The assertion
        // also guards the access to the first element.
        ASSERT_EQ(scripted.server().requests().size(), 1);
        const RecordedRequest& sent = scripted.server().requests().front();
        EXPECT_EQ(sent.method, QByteArray("POST"));
        EXPECT_EQ(sent.target, QByteArray("/v1/me/deletion"));
        EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer session-token-a"));
        // Compared byte for byte, so the order of the two fields counts as well.
        EXPECT_EQ(sent.body, QByteArray("{\"deletionId\":\"") + kDeletionA + "\",\"password\":\"live password 1\"}");

        // The mark was written before the request; only a definite answer lifts it again.
        const bool unanswered = c.outcome == DeletionOutcome::NoAnswer;
        EXPECT_EQ(storedProfile(scripted), deletingProfile(unanswered));
        // Only the 401 row leaves a held-back refusal. A NoAnswer row sets the stored mark but not
        // this, so the two conditions are checked separately.
        EXPECT_EQ(authentication->hasUnansweredDeletion(), c.outcome == DeletionOutcome::Unauthorized);
        // Comes last because it may change the store. A 503 gives Unanswered, a 401 gives
        // SignedOut, and a wrong password gives Kept.
        EXPECT_EQ(authentication->clearAccountDeletion(),
                  unanswered ? DeletionSettlement::Unanswered
                             : (c.outcome == DeletionOutcome::Unauthorized ? DeletionSettlement::SignedOut
                                                                           : DeletionSettlement::Kept));
    }
}

// A mark left by an unanswered attempt survives a restart, and the next definite answer lifts it
// even though that attempt did not set it.
TEST(AccountDeletionTest, AMarkLeftByAnEarlierAttemptStaysAcrossARestartUntilADefiniteAnswer) {
    // One answer per expected request, taken from the front. A third request would find the queue
    // empty, so the test must send exactly two. The queue is declared before the server that uses
    // it and so outlives it.
    std::deque<std::pair<int, QByteArray>> answers{{503, {}}, {403, errorBody("INVALID_PASSWORD")}};
    ScriptedAuthentication scripted([&answers](const RecordedRequest&) {
        const auto [status, body] = answers.front();
        answers.pop_front();
        return httpResponse(status, body);
    });
    scripted.folder().storeBytes(encodeStoredProfile(deletingProfile(false)));
    std::unique_ptr<Authentication> authentication = scripted.make();
    Task<DeletionOutcome> first = authentication->deleteAccount(kDeletionPassword);
    EXPECT_EQ(finish(first, "first deletion"), DeletionOutcome::NoAnswer);
    EXPECT_EQ(storedProfile(scripted), deletingProfile(true));

    authentication = scripted.make();  // a restart in between
    Task<DeletionOutcome> second = authentication->deleteAccount(kDeletionPassword);
    EXPECT_EQ(finish(second, "second deletion"), DeletionOutcome::WrongPassword);
    // The wrong password lifts the mark but leaves the id: the deletion is still pending and could
    // be tried again.
    EXPECT_EQ(storedProfile(scripted), deletingProfile(false));
    EXPECT_EQ(authentication->clearAccountDeletion(), DeletionSettlement::Kept);
    ASSERT_EQ(scripted.server().requests().size(), 2);
    EXPECT_EQ(scripted.server().requests()[0].body, scripted.server().requests()[1].body);  // the same id
}

TEST(AccountDeletionTest, ARequestThatCannotStartSendsNothing) {
    // No deletion id, an empty password, or a mark that cannot be stored: Failed.
    ScriptedAuthentication bound(answering(200, "{\"deleted\":true}"));
    // This server would confirm any deletion, so a request sent by mistake would show up as
    // Deleted as well as in the request log.
    hold(bound, boundProfile());
    std::unique_ptr<Authentication> authentication = bound.make();
    Task<DeletionOutcome> withoutId = authentication->deleteAccount(kDeletionPassword);
    EXPECT_EQ(finish(withoutId, "without an id"), DeletionOutcome::Failed);
    ASSERT_TRUE(authentication->beginAccountDeletion());
    Task<DeletionOutcome> withoutPassword = authentication->deleteAccount(QString());
    EXPECT_EQ(finish(withoutPassword, "without a password"), DeletionOutcome::Failed);
    // The id is already stored and only the mark is left to write. Since the mark must be on disk
    // before the request leaves, a failed write stops the attempt.
    bound.folder().blockWrites();
    Task<DeletionOutcome> unmarked = authentication->deleteAccount(kDeletionPassword);
    EXPECT_EQ(finish(unmarked, "mark not stored"), DeletionOutcome::Failed);
    EXPECT_FALSE(storedProfile(bound)->pendingAccountDeletionUnanswered);
    EXPECT_TRUE(bound.server().requests().isEmpty());

    // Closing, or another request in flight: NoAnswer, and the mark is not touched.
    ScriptedAuthentication silent([](const RecordedRequest&) { return QByteArray(); });
    silent.folder().storeBytes(encodeStoredProfile(deletingProfile(false)));
    authentication = silent.make();
    Task<AccountSummaryResult> inFlight = authentication->fetchAccountSummary();
    inFlight.start();
    // Starting the task does not mean that the request has gone out. Waiting until the server has
    // it makes sure the deletion meets a request really in flight.
    ASSERT_TRUE(testing::runUntil([&] { return silent.server().requests().size() == 1; }, 10000, "summary sent"));
    Task<DeletionOutcome> busy = authentication->deleteAccount(kDeletionPassword);
    EXPECT_EQ(finish(busy, "busy"), DeletionOutcome::NoAnswer);
    authentication->beginClosing();
    Task<DeletionOutcome> closing = authentication->deleteAccount(kDeletionPassword);
    EXPECT_EQ(finish(closing, "closing"), DeletionOutcome::NoAnswer);
    EXPECT_EQ(silent.server().requests().size(), 1);
    // The store is writable here, so an attempt that set the mark before noticing it could not run
    // would be seen.
    EXPECT_EQ(storedProfile(silent), deletingProfile(false));
}

}  // namespace
}  // namespace vesk::kit
