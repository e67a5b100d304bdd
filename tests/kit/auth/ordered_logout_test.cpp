// Ordered logout against a scripted TLS server that answers exactly, over the real journal and
// the real logout layout: the status table of a pending entry, the 401 path, the start-up order,
// the Authentication's quiesce, drain and request, the unbound logout, and eraseStoredProfile.
#include "kit/auth/ordered_logout.h"

#include "kit/auth/logout_journal_handle.h"
#include "kit/auth/sign_in_record.h"
#include "kit/runtime/platform_binding.h"
#include "kit/support/event_loop.h"
#include "kit/support/logout_intent.h"
#include "kit/support/scripted_auth.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

using testing::existsOnDisk;
using testing::httpResponse;
using testing::kDeviceA;
using testing::kUserA;
using testing::kUserB;
using testing::RecordedRequest;
using testing::ScriptedAuthentication;
using windows_platform::LogoutIntentState;
using windows_platform::PendingIntentStatus;

// Drives the ordered logout from a journal entry to the erased profile, with a scripted server in
// place of the service. A test records an entry, picks the server's answer, runs one logout or the
// whole start-up, then looks at the entry's state, the files on disk, the stored sign-in and the
// requests received. The entry goes from admitted through clearing to cleared, and an answer that
// cannot be used leaves it at admitted. The later tests work on the Authentication itself, where
// closing, a request in flight and the stored device decide what is allowed.
constexpr int kLogoutDeadlineMs = 20000;

QByteArray logoutJsonAnswer(int status, const QByteArray& body) {
    return httpResponse(status, body, {{"Content-Type", "application/json"}});
}

// Answers the ordered logout with the journal's accepted answer for the request's ids.
QByteArray commit(const RecordedRequest& request) {
    // The answer carries the ids found in the request, so one script serves whichever user is
    // logging out. The receipt secret is not copied. A body that is not JSON would give three
    // empty ids.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    LogoutTranscript ids;
    ids.logoutId = body.value(QStringLiteral("logoutId")).toString();
    ids.userId = body.value(QStringLiteral("userId")).toString();
    ids.deviceId = body.value(QStringLiteral("deviceId")).toString();
    return logoutJsonAnswer(200, testing::committedAnswer(ids));
}

class OrderedLogoutTest : public ::testing::Test {
protected:
    // The server gets a lambda that looks up script_ at each request, not a copy of it, so a test
    // can assign a new script between two runs and the next request uses it.
    OrderedLogoutTest() : scripted_([this](const RecordedRequest& request) { return script_(request); }) {}

    void SetUp() override { environment_ = scripted_.environment(); }

    // A pending entry for `user`, a stored profile of it on the transcript's device.
    LogoutTranscript pending(const char* user, bool storeProfile = true) {
        // This records the intent in the logout layout and makes up the transcript; the entry
        // exists whether or not a profile is stored as well.
        const std::optional<LogoutTranscript> transcript = testing::recordLogoutIntent(environment_, QLatin1String(user));
        EXPECT_TRUE(transcript);
        if (storeProfile) {
            StoredProfile profile = testing::sampleProfile();
            profile.userID = QLatin1String(user);
            // The stored device must be the transcript's own. The request carries the stored token
            // when the two match, and goes without an Authorization header when they do not.
            profile.deviceID = transcript->deviceId;
            scripted_.folder().storeBytes(encodeStoredProfile(profile));
        }
        // A failed recording is reported by the check above, and the empty transcript lets the
        // test go on without reading an empty optional.
        return transcript.value_or(LogoutTranscript{});
    }

    PendingLogoutOutcome runOrdered(const char* user) {
        Task<PendingLogoutOutcome> task = orderedLogout(environment_, user);
        // A task that does not finish within the deadline is reported as Failed.
        if (!testing::runTask(task, kLogoutDeadlineMs, "ordered logout")) return PendingLogoutOutcome::Failed;
        return *task.result();
    }

    // The start-up's outcome, and whether it built an Authentication that holds no profile.
    struct StartUp {
        // The defaults are what a start-up that never finished returns: Failed and not signed out.
        PendingLogoutOutcome outcome = PendingLogoutOutcome::Failed;
        bool signedOut = false;
    };
    StartUp runStartUp() {
        Task<PendingLogoutsResult> task = resumePendingLogouts(environment_);
        if (!testing::runTask(task, kLogoutDeadlineMs, "start-up")) return {};
        const PendingLogoutsResult& result = *task.result();
        // False covers two cases, no Authentication at all and one that still holds a profile;
        // true needs an object without a profile.
        return {result.outcome, result.authentication && !result.authentication->currentProfile()};
    }

    // The entry has to be found even after a completed logout: finishing marks it cleared and does
    // not remove it.
    LogoutIntentState stateOf(const char* user) {
        const windows_platform::PendingIntent intent = scripted_.folder().layout().pendingIntentFor(user);
        EXPECT_EQ(intent.status, PendingIntentStatus::found);
        return intent.state;
    }

    // The list grows through the whole test, so the counts checked are totals over all runs so
    // far, not per run.
    const QList<RecordedRequest>& requests() { return scripted_.server().requests(); }

    // Declared before scripted_, whose server calls it, so it is built first and destroyed last.
    // By default a logout is accepted.
    testing::ScriptedServer::Script script_ = commit;
    ScriptedAuthentication scripted_;
    AuthenticationEnvironment environment_;
};

// Two kinds of useless answer are told apart. RetryLater means that nothing could be decided,
// Failed that the journal refused what it was given. A 200 shows both: with 513 bytes of body it
// counts as no answer and is RetryLater, while with "{}" it reaches the journal and is Failed.
TEST_F(OrderedLogoutTest, AnAnswerWithoutUseLeavesTheEntryForTheNextStart) {
    const LogoutTranscript transcript = pending(kUserA);
    const std::string profileFolder = scripted_.folder().layout().profilePath(kUserA);
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        PendingLogoutOutcome outcome;
    };
    const Case cases[] = {
        {"503", 503, {}, PendingLogoutOutcome::RetryLater},
        {"408", 408, {}, PendingLogoutOutcome::RetryLater},
        {"425", 425, {}, PendingLogoutOutcome::RetryLater},
        {"429", 429, {}, PendingLogoutOutcome::RetryLater},
        {"no answer (over the bound)", 200, QByteArray(513, 'x'), PendingLogoutOutcome::RetryLater},
        {"404, refused by the journal", 404, "{}", PendingLogoutOutcome::Failed},
        {"200 that is not the journal's answer", 200, "{}", PendingLogoutOutcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case is captured by reference, which holds because the request is answered inside
        // runOrdered, while this case is still the current one.
        script_ = [&c](const RecordedRequest&) { return logoutJsonAnswer(c.status, c.body); };
        EXPECT_EQ(runOrdered(kUserA), c.outcome);
        // No case may move the entry or erase anything, Failed included. The next case relies on
        // this, since all seven run on the one entry recorded at the top.
        EXPECT_EQ(stateOf(kUserA), LogoutIntentState::admitted);
        EXPECT_TRUE(existsOnDisk(profileFolder));
        EXPECT_TRUE(scripted_.folder().stored());
    }
    // Every attempt sent the same transcript with the stored profile's token.
    ASSERT_EQ(requests().size(), 7);
    // Seven requests for seven cases also means that no run retries by itself; trying again is
    // left to the next start.
    for (const RecordedRequest& request : requests()) {
        EXPECT_EQ(request.target, "/v1/auth/logout/ordered");
        EXPECT_EQ(request.header("Authorization"), "Bearer session-token-a");
        EXPECT_EQ(request.body, buildLogoutBody(transcript));
    }
}

TEST_F(OrderedLogoutTest, AnAcceptedAnswerIsRecordedAndEveryEffectRuns) {
    pending(kUserA);
    const std::string profileFolder = scripted_.folder().layout().profilePath(kUserA);
    ASSERT_TRUE(existsOnDisk(profileFolder));
    EXPECT_EQ(runOrdered(kUserA), PendingLogoutOutcome::Completed);
    EXPECT_EQ(requests().size(), 1);
    // All three traces are checked, because the entry's state, the profile folder and the stored
    // sign-in live in different places and are changed by separate steps.
    EXPECT_EQ(stateOf(kUserA), LogoutIntentState::cleared);
    EXPECT_FALSE(existsOnDisk(profileFolder));
    EXPECT_FALSE(scripted_.folder().stored());
    // Finished: nothing is sent again.
    EXPECT_EQ(runOrdered(kUserA), PendingLogoutOutcome::Completed);
    // The second run finds the entry cleared and answers Completed from that alone, so repeating a
    // finished logout is harmless and needs no server.
    EXPECT_EQ(requests().size(), 1);
}

// A 401 still ends in Completed: the service will not take the session, so what remains is the
// local destruction, which goes ahead without an accepted answer.
TEST_F(OrderedLogoutTest, A401ReopensTheJournalAndClearsLocally) {
    pending(kUserA, false);
    StoredProfile other = testing::sampleProfile();  // another device's session stays
    // The same user on a different device from the transcript's. Its token must not be sent for
    // this logout, and its record must outlive it.
    other.deviceID = QLatin1String(kDeviceA);
    scripted_.folder().storeBytes(encodeStoredProfile(other));
    script_ = [](const RecordedRequest&) { return logoutJsonAnswer(401, "{}"); };
    EXPECT_EQ(runOrdered(kUserA), PendingLogoutOutcome::Completed);
    ASSERT_EQ(requests().size(), 1);
    EXPECT_FALSE(requests()[0].hasHeader("Authorization"));
    EXPECT_EQ(stateOf(kUserA), LogoutIntentState::cleared);
    EXPECT_FALSE(existsOnDisk(scripted_.folder().layout().profilePath(kUserA)));
    // Compared byte for byte, so the other session was neither erased nor rewritten.
    EXPECT_EQ(scripted_.folder().stored(), encodeStoredProfile(other));
}

// The two entries are recorded with B first, so that finding A first in the requests shows the
// order of the profiles and not that of the recording.
TEST_F(OrderedLogoutTest, StartUpFinishesEntriesInProfileOrderAndStopsAtTheFirstThatWaits) {
    pending(kUserB, false);
    pending(kUserA, false);
    script_ = [](const RecordedRequest&) { return logoutJsonAnswer(503, {}); };
    const StartUp waiting = runStartUp();
    EXPECT_EQ(waiting.outcome, PendingLogoutOutcome::RetryLater);
    EXPECT_FALSE(waiting.signedOut);
    // One request for two entries: A's 503 stops the start-up, and B is not tried.
    ASSERT_EQ(requests().size(), 1);
    EXPECT_TRUE(requests()[0].body.contains(kUserA));
    EXPECT_EQ(stateOf(kUserB), LogoutIntentState::admitted);

    script_ = commit;
    const StartUp done = runStartUp();
    EXPECT_EQ(done.outcome, PendingLogoutOutcome::Completed);
    EXPECT_TRUE(done.signedOut);
    // One request from the waiting start plus two from this one. A is sent again, as its entry was
    // still admitted, and B follows once A is done.
    ASSERT_EQ(requests().size(), 3);
    EXPECT_TRUE(requests()[1].body.contains(kUserA));
    EXPECT_TRUE(requests()[2].body.contains(kUserB));
    EXPECT_EQ(stateOf(kUserA), LogoutIntentState::cleared);
    EXPECT_EQ(stateOf(kUserB), LogoutIntentState::cleared);
}

// The answer and what is kept are separate things. 1 comes back both when the profile was erased
// and when the store holds nothing of this user's device, so two of the 1 cases keep a profile
// that belongs to someone or something else. Answers 6 and 7 leave the store as it was. An empty
// device id matches whatever device is stored, or none.
TEST_F(OrderedLogoutTest, EraseStoredProfileErasesOnlyThisUsersDevice) {
    StoredProfile unbound = testing::sampleProfile();
    StoredProfile bound = unbound;
    bound.deviceID = QLatin1String(kDeviceA);
    const QString userA = QLatin1String(kUserA);
    struct Case {
        const char* name;
        const StoredProfile* stored;
        QString userId;
        QString deviceId;
        unsigned answer;
        bool kept;
    };
    const Case cases[] = {
        {"device given, stored profile has none", &unbound, userA, QLatin1String(kDeviceA), 6, true},
        {"another user", &bound, QLatin1String(kUserB), QLatin1String(kDeviceA), 1, true},
        {"another device", &bound, userA, QStringLiteral("0d0d0d0d-0000-4000-8000-0000000000ff"), 1, true},
        {"upper-case user", &bound, userA.toUpper(), QString(), 7, true},
        {"this device", &bound, userA, QLatin1String(kDeviceA), 1, false},
        {"any device", &unbound, userA, QString(), 1, false},
        {"nothing stored", nullptr, userA, QString(), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases leave their profile in place, so the store is emptied first; the case with
        // nothing stored depends on it.
        scripted_.folder().store().remove();
        if (c.stored) scripted_.folder().storeBytes(encodeStoredProfile(*c.stored));
        EXPECT_EQ(eraseStoredProfile(scripted_.folder().store(), c.userId, c.deviceId), c.answer);
        EXPECT_EQ(scripted_.folder().stored().has_value(), c.kept);
    }
}

class LogoutAuthenticationTest : public OrderedLogoutTest {
protected:
    // The profile is written before the Authentication is made, so the object starts out signed in
    // with it. An empty device id gives a session that has not enrolled a device.
    std::unique_ptr<Authentication> signedIn(const QString& deviceId) {
        StoredProfile profile = testing::sampleProfile();
        profile.deviceID = deviceId;
        scripted_.folder().storeBytes(encodeStoredProfile(profile));
        return scripted_.make();
    }

    // Made by hand, with no journal entry behind it, as these tests call the Authentication
    // directly. An empty device id gives a transcript that has no ordered body.
    LogoutTranscript transcriptFor(const QString& deviceId) {
        LogoutTranscript transcript;
        transcript.logoutId = QStringLiteral("0c0c0c0c-0000-4000-8000-00000000000c");
        transcript.userId = QLatin1String(kUserA);
        transcript.deviceId = deviceId;
        transcript.receiptSecret = QByteArray(32, 0x11);
        return transcript;
    }
};

// The order of the two calls matters. The mismatch comes first and must change nothing, and the
// matching call then shows that the same object could still be closed.
TEST_F(LogoutAuthenticationTest, QuiesceForAnotherDeviceAnswersAtOnceAndLeavesTheObjectOpen) {
    const std::unique_ptr<Authentication> authentication = signedIn(QLatin1String(kDeviceA));
    Task<bool> other = authentication->quiesceForLogout(QLatin1String(kUserA),
                                                        QStringLiteral("0d0d0d0d-0000-4000-8000-0000000000ff"));
    ASSERT_TRUE(testing::runTask(other, kLogoutDeadlineMs, "quiesce"));
    EXPECT_FALSE(*other.result());
    EXPECT_FALSE(authentication->isClosing());

    Task<bool> own = authentication->quiesceForLogout(QLatin1String(kUserA), QLatin1String(kDeviceA));
    ASSERT_TRUE(testing::runTask(own, kLogoutDeadlineMs, "quiesce"));
    EXPECT_TRUE(*own.result());
    EXPECT_TRUE(authentication->isClosing());
}

TEST_F(LogoutAuthenticationTest, TheDrainWaitsForTheSignInInFlightWhichThenAnswersBusy) {
    // The server accepts the sign-in with a complete answer, so the Busy result below comes from
    // the drain and not from the service.
    script_ = [](const RecordedRequest&) {
        return logoutJsonAnswer(200, "{\"user\":" + testing::userB() + ",\"token\":\"session-token-b\"}");
    };
    const std::unique_ptr<Authentication> authentication = scripted_.make();
    Task<SignInResult> signIn = authentication->signIn(QStringLiteral("bob@example.test"), QStringLiteral("password 1"));
    bool signInDone = false;
    bool drainedAfterSignIn = false;
    signIn.start([&signInDone] { signInDone = true; });
    ASSERT_TRUE(authentication->isBusy());
    Task<> drain = drainAuthentication(*authentication);
    // signInDone is copied at the moment the drain ends. Reading it after the wait would not show
    // which of the two finished first.
    drain.start([&] { drainedAfterSignIn = signInDone; });
    ASSERT_TRUE(testing::runUntil([&drain] { return drain.finished(); }, kLogoutDeadlineMs, "drain"));
    EXPECT_TRUE(drainedAfterSignIn);
    ASSERT_TRUE(signIn.result());
    EXPECT_FALSE(signIn.result()->success);
    EXPECT_EQ(signIn.result()->outcome, CredentialOutcome::Busy);
    // Bob's accepted session is not adopted, since a sign-in that landed during the drain would
    // put a new profile into an object being closed.
    EXPECT_FALSE(authentication->currentProfile());
}

TEST_F(LogoutAuthenticationTest, TheOrderedRequestNeedsTheTranscriptsProfileAndNoOtherRequest) {
    script_ = [](const RecordedRequest&) { return logoutJsonAnswer(200, "{\"ok\":true}"); };
    const std::unique_ptr<Authentication> authentication = signedIn(QLatin1String(kDeviceA));
    const LogoutTranscript transcript = transcriptFor(QLatin1String(kDeviceA));

    // The transcript names no device while the session is on one, so the call ends in Protocol
    // before anything is sent; the request count further down leaves it out.
    Task<OrderedLogoutHttpResponse> foreign = authentication->sendOrderedLogout(transcriptFor(QString()));
    ASSERT_TRUE(testing::runTask(foreign, kLogoutDeadlineMs, "foreign"));
    EXPECT_EQ(foreign.result()->failure, CredentialOutcome::Protocol);

    Task<OrderedLogoutHttpResponse> first = authentication->sendOrderedLogout(transcript);
    // Started but not waited for, so it is still in flight when the second call is made and turned
    // away as Busy.
    first.start();
    Task<OrderedLogoutHttpResponse> second = authentication->sendOrderedLogout(transcript);
    ASSERT_TRUE(testing::runTask(second, kLogoutDeadlineMs, "second"));
    EXPECT_FALSE(second.result()->answer);
    EXPECT_EQ(second.result()->failure, CredentialOutcome::Busy);
    ASSERT_TRUE(testing::runUntil([&first] { return first.finished(); }, kLogoutDeadlineMs, "first"));
    ASSERT_TRUE(first.result()->answer);
    EXPECT_EQ(first.result()->answer->status, 200);
    EXPECT_EQ(first.result()->answer->body, "{\"ok\":true}");
    // Of three calls only the first reached the server.
    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(requests()[0].body, buildLogoutBody(transcript));
    EXPECT_EQ(requests()[0].header("Authorization"), "Bearer session-token-a");

    // Sent after a drain too; a profile dropped while the answer was awaited gives Busy.
    Task<> drain = drainAuthentication(*authentication);
    ASSERT_TRUE(testing::runTask(drain, kLogoutDeadlineMs, "drain"));
    // Draining closes the object to new sign-ins, yet the ordered request must still pass, because
    // a logout drains first and may send afterwards.
    Task<OrderedLogoutHttpResponse> replaced = authentication->sendOrderedLogout(transcript);
    replaced.start();
    // The profile goes while the answer is on its way. The request still arrives, making two in
    // total, but its answer is withheld and the caller gets Busy.
    EXPECT_TRUE(authentication->dropProfile());
    ASSERT_TRUE(testing::runUntil([&replaced] { return replaced.finished(); }, kLogoutDeadlineMs, "replaced"));
    EXPECT_FALSE(replaced.result()->answer);
    EXPECT_EQ(replaced.result()->failure, CredentialOutcome::Busy);
    EXPECT_EQ(requests().size(), 2);
}

TEST_F(LogoutAuthenticationTest, AnUnboundLogoutNeedsASessionWithoutADevice) {
    script_ = [](const RecordedRequest&) { return logoutJsonAnswer(204, {}); };
    const std::unique_ptr<Authentication> bound = signedIn(QLatin1String(kDeviceA));
    // A session bound to a device has to go through the ordered logout. The refusal happens
    // locally: the profile stays and no request is made.
    Task<bool> refused = bound->logOutUnbound();
    ASSERT_TRUE(testing::runTask(refused, kLogoutDeadlineMs, "bound"));
    EXPECT_FALSE(*refused.result());
    EXPECT_TRUE(bound->currentProfile());
    EXPECT_TRUE(requests().isEmpty());

    const std::unique_ptr<Authentication> unbound = signedIn(QString());
    Task<bool> done = unbound->logOutUnbound();
    ASSERT_TRUE(testing::runTask(done, kLogoutDeadlineMs, "unbound"));
    EXPECT_TRUE(*done.result());
    EXPECT_FALSE(unbound->currentProfile());
    EXPECT_FALSE(scripted_.folder().stored());
    ASSERT_EQ(requests().size(), 1);
    // This is a different endpoint from the ordered one. The request has no body, and the phase
    // header and the bearer token carry all that it says.
    EXPECT_EQ(requests()[0].target, "/v1/auth/logout");
    EXPECT_EQ(requests()[0].header("X-Vesk-Session-Phase"), "unbound");
    EXPECT_EQ(requests()[0].header("Authorization"), "Bearer session-token-a");
    EXPECT_TRUE(requests()[0].body.isEmpty());
}

TEST_F(LogoutAuthenticationTest, AStaleProfileIsDroppedOnlyWhileClosingAndIdle) {
    const std::unique_ptr<Authentication> authentication = signedIn(QLatin1String(kDeviceA));
    // With the store empty, the one thing left to refuse the drop is that the object is not
    // closing yet.
    scripted_.folder().store().remove();
    EXPECT_FALSE(authentication->dropStaleProfile(QLatin1String(kUserA), QLatin1String(kDeviceA)));
    EXPECT_TRUE(authentication->currentProfile());

    authentication->beginClosing();
    StoredProfile stored = testing::sampleProfile();
    stored.deviceID = QLatin1String(kDeviceA);
    scripted_.folder().storeBytes(encodeStoredProfile(stored));
    // Closing now, but the store holds this very user and device, so the profile is not stale and
    // stays in memory.
    EXPECT_FALSE(authentication->dropStaleProfile(QLatin1String(kUserA), QLatin1String(kDeviceA)));
    EXPECT_EQ(authentication->deviceId(), QLatin1String(kDeviceA));  // still held
    // The ids given are compared with the store, not with the profile in memory. The store has
    // device A and not the one named here, so the profile in memory is dropped, though it is on
    // device A itself, and the stored record is left alone.
    EXPECT_TRUE(authentication->dropStaleProfile(QLatin1String(kUserA),
                                                 QStringLiteral("0d0d0d0d-0000-4000-8000-0000000000ff")));
    EXPECT_TRUE(authentication->deviceId().isEmpty());
    EXPECT_TRUE(scripted_.folder().stored());
}

TEST_F(LogoutAuthenticationTest, CancellingAnEntryFinishesTheLocalDestructionItsAttemptLeft) {
    pending(kUserA, false);
    {
        // The block ends the binding's life before cancelEntry, which has to work on the same
        // profile's journal.
        const std::unique_ptr<PlatformBinding> binding = makePlatformBinding(
            environment_.logoutLayout, QByteArray::fromStdString(environment_.secretsRoot), kUserA);
        ASSERT_TRUE(binding);
        // Resuming moves the entry from admitted to clearing without running any effect, the state
        // an attempt leaves when it stops before its destruction.
        ASSERT_TRUE(resumeLogoutJournal(*binding).value);  // the attempt's journal entry, clearing
    }
    ASSERT_EQ(stateOf(kUserA), LogoutIntentState::clearing);
    // The unfinished entry is kept in the same store as a signed-in profile would be, so one check
    // of the store covers both.
    scripted_.folder().storeBytes(encodeSignInEntry(testing::sampleEntry()));
    const std::unique_ptr<Authentication> authentication = scripted_.make();
    // Invalid is the outcome reported for the cancelled entry, not a sign that nothing happened:
    // the store, the journal entry and the profile folder are all cleared by this call.
    EXPECT_EQ(authentication->cancelEntry(), CredentialOutcome::Invalid);
    EXPECT_FALSE(scripted_.folder().stored());
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedOut);
    EXPECT_EQ(stateOf(kUserA), LogoutIntentState::cleared);
    EXPECT_FALSE(existsOnDisk(scripted_.folder().layout().profilePath(kUserA)));
    EXPECT_EQ(authentication->cancelEntry(), std::nullopt);  // nothing held any more
    // The whole clean-up is local; no logout is sent for an entry already at clearing.
    EXPECT_TRUE(requests().isEmpty());
}

}  // namespace
}  // namespace vesk::kit
