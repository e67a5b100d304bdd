// Account recovery against a scripted TLS server, with real runtimes in two data folders: the
// first registers the account locally (its runtime writes the escrow and reveals the registration
// key, which is the recovery key); the second holds the pending sign-in entry and recovers with
// that key while the script serves the first one's escrow as the recovery material, hands out
// challenges and answers each completion as the test chooses.
#include "kit/auth/authentication.h"
#include "kit/auth/logout_journal_handle.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/runtime/platform_binding.h"
#include "kit/support/event_loop.h"
#include "kit/support/logout_intent.h"
#include "kit/support/scripted_auth.h"
#include "kit/support/sign_in_store_folder.h"

#include "windows/logout_layout.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>

namespace vesk::kit {
namespace {

using testing::httpResponse;
using testing::kUserA;
using testing::RecordedRequest;

// Drives enterRecoveryKey through success, refusals, interruption and restart, and checks that the
// returned result, the record left in the data folder and the requests counted by the script
// agree. The fixture's constructor produces the escrow and key, SetUp stages the pending entry,
// and answer() then routes requests by their target. A test changes the script through
// challengeGeneration_ or completionAnswer_ before it calls enter, because the answers are made
// while enter runs the event loop. A restart is played by a second object from scripted_.make(),
// which takes up the entry or profile from the same folder.
constexpr int kRecoveryDeadlineMs = 60000;
// Given both to the local registration and to the staged user, so the two computers name the same
// account.
const QString kRecoveryNumber = QStringLiteral("4200001");
const QString kRecoveryLabel = QStringLiteral("Halvo Windows");
// The attempt token authorises the completion request; the new token comes back in its answer and
// must be the one in the stored profile. They differ so that a mix-up shows.
const QString kAttempt = QStringLiteral("replacement-token-a");
const QString kNewToken = QStringLiteral("device-token-a2");

QByteArray recoveryOkAnswer(const QJsonObject& object) {
    return httpResponse(200, compactJson(object), {{"Content-Type", "application/json"}});
}

// Builds the error body by hand: 409 with REPLACEMENT_COMPLETED gives
// {"error":{"code":"REPLACEMENT_COMPLETED"}}. The code is inserted unescaped, so pass plain
// identifiers.
QByteArray refusal(int status, const char* code) {
    return httpResponse(status, QByteArray("{\"error\":{\"code\":\"") + code + "\"}}",
                        {{"Content-Type", "application/json"}});
}

// The account as the first computer registered it: the escrow its runtime wrote into the
// enrolment body, and the revealed registration key.
struct Registration {
    QJsonObject escrow;
    QString key;
};

// Works without a service: the environment gets neither endpoints nor a client. The runtime is
// closed on return, leaving the escrow and key as plain values. Since the function returns a value
// it cannot use ASSERT macros, so a failure yields an empty Registration, which SetUp rejects.
Registration registerLocally(const testing::SignInStoreFolder& folder) {
    const AuthenticationEnvironment environment = folder.environment(nullptr, nullptr);
    RuntimeGeneration generation{};
    const std::unique_ptr<Runtime> runtime = testing::openBoundRuntime(environment, QString::fromLatin1(kUserA), generation);
    if (!runtime) return {};
    EXPECT_EQ(runtime->prepareAccountEnrollment(QString::fromLatin1(kUserA), kRecoveryNumber, generation),
              std::nullopt);
    const RuntimeResult<DeviceEnrollmentRecord> record = runtime->loadDeviceEnrollment(generation);
    const RuntimeResult<RegistrationKeyAnswer> key = runtime->revealRegistrationKey(generation);
    if (!record.value || !key.value) {
        ADD_FAILURE() << "the first computer's runtime gave no enrolment or key";
        return {};
    }
    const std::optional<QJsonObject> body = parseJsonObject(record.value->requestBody);
    // An unreadable body or one without an escrow becomes an empty object, which SetUp's second
    // assertion catches.
    return Registration{body ? body->value(QStringLiteral("escrow")).toObject() : QJsonObject(), key.value->key};
}

class AccountRecoveryTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so first_ must stay declared before registration_,
    // whose initialiser uses the folder. The handler captures this, and the counters and hooks it
    // touches are ready before a test sends its first request.
    AccountRecoveryTest()
        : registration_(registerLocally(first_)),
          scripted_([this](const RecordedRequest& request) { return answer(request); }) {}

    // Stops a test whose registration failed in the constructor, where a fatal assertion cannot be
    // used.
    void SetUp() override {
        ASSERT_FALSE(registration_.key.isEmpty());
        ASSERT_FALSE(registration_.escrow.isEmpty());
        authentication_ = scripted_.make();
        stage(*authentication_);
    }

    // Puts the object in the state a password sign-in leaves when the account already has another
    // device: a pending entry holding the attempt token and the user.
    void stage(Authentication& authentication) {
        const QJsonObject user{{"id", QString::fromLatin1(kUserA)},
                               {"number", kRecoveryNumber},
                               {"email", "alice@example.test"},
                               {"displayName", "Alice"}};
        ASSERT_TRUE(authentication.stageSignInEntry(kAttempt, user).profile);
    }

    // Counters go up before a hook is consulted, so refused requests count too. A target outside
    // the three recovery steps gets 404 and no counter, and shows only in the server's request
    // list.
    QByteArray answer(const RecordedRequest& request) {
        if (request.target == "/v1/account/recovery/material") {
            ++materials_;
            return recoveryOkAnswer(registration_.escrow);
        }
        if (request.target == "/v1/account/recovery/challenge") {
            ++challenges_;
            if (challengeAnswer_) return challengeAnswer_(request);
            // The challenge ID is new for each request, while the 32 challenge bytes stay the
            // same; the generation is the one a test may alter.
            return recoveryOkAnswer(QJsonObject{{"challengeId", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                  {"generation", challengeGeneration_},
                                  {"challenge", QString::fromLatin1(QByteArray(32, 'c').toBase64())}});
        }
        if (request.target == "/v1/device-replacement/complete") {
            ++completions_;
            if (completionAnswer_) return completionAnswer_(request);
            return accepted(request);
        }
        return refusal(404, "NOT_FOUND");
    }

    // Echoes the device ID from the request, so the stored profile's ID can be compared with what
    // was sent. A body that does not parse gives an empty ID.
    static QByteArray accepted(const RecordedRequest& request) {
        const QString deviceId = parseJsonObject(request.body).value_or(QJsonObject()).value("deviceId").toString();
        return recoveryOkAnswer(QJsonObject{{"deviceId", deviceId}, {"token", kNewToken}});
    }

    RecoveryResult enter(Authentication& authentication, std::optional<QString> key) {
        Task<RecoveryResult> task = authentication.enterRecoveryKey(std::move(key), kRecoveryLabel);
        // On a timeout the default result comes back without an outcome, so a test expecting a
        // named outcome fails as well.
        if (!testing::runTask(task, kRecoveryDeadlineMs, "recovery")) return {};
        return *task.result();
    }
    RecoveryResult enter(std::optional<QString> key) { return enter(*authentication_, std::move(key)); }

    // Both readers decode the same stored bytes afresh on every call, so they show what was really
    // written rather than what the object holds in memory. The record is an entry until recovery
    // succeeds and a profile afterwards.
    std::optional<SignInEntry> storedEntry() { return decodeSignInEntry(scripted_.folder().stored().value_or("")); }
    std::optional<StoredProfile> storedProfile() {
        return decodeStoredProfile(scripted_.folder().stored().value_or(""));
    }

    // Expected value for comparing whole results, not just outcomes. Anything else the result
    // should carry must be added, as the restart test does with retryAfterSeconds.
    static RecoveryResult outcome(RecoveryOutcome value) {
        RecoveryResult result;
        result.outcome = value;
        return result;
    }

    testing::SignInStoreFolder first_;
    Registration registration_;
    testing::ScriptedAuthentication scripted_;
    std::unique_ptr<Authentication> authentication_;
    int materials_ = 0;
    int challenges_ = 0;
    int completions_ = 0;
    int challengeGeneration_ = 1;
    std::function<QByteArray(const RecordedRequest&)> challengeAnswer_;
    std::function<QByteArray(const RecordedRequest&)> completionAnswer_;
};

TEST_F(AccountRecoveryTest, TheRightKeyEntersTheAccountAndAdmitsTheNewDevice) {
    const RecoveryResult result = enter(registration_.key);
    ASSERT_EQ(result.outcome, RecoveryOutcome::Entered) << numberOf(result.failure);
    EXPECT_EQ(result.profile.userId, QString::fromLatin1(kUserA));
    EXPECT_EQ(result.profile.userNumber, kRecoveryNumber);
    // One round of each step; with the list size of 3 below, this also rules out a request to some
    // other target.
    EXPECT_EQ((std::tuple{materials_, challenges_, completions_}), (std::tuple{1, 1, 1}));

    const std::optional<StoredProfile> profile = storedProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->token, kNewToken);
    EXPECT_TRUE(isUuidText(profile->deviceID));
    EXPECT_FALSE(profile->pendingAdmission);
    EXPECT_EQ(authentication_->authenticationState().state, AuthenticationState::SignedInConfirmed);
    EXPECT_EQ(authentication_->deviceId(), profile->deviceID);

    // The service saw the runtime's device in both requests and a proof over it.
    const QList<RecordedRequest>& requests = scripted_.server().requests();
    ASSERT_EQ(requests.size(), 3);
    // Index 0 is the material, 1 the challenge and 2 the completion. The challenge body is
    // compared byte for byte, so an extra field would fail here.
    EXPECT_EQ(requests[1].body, "{\"deviceId\":\"" + profile->deviceID.toLatin1() + "\"}");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer " + kAttempt.toLatin1());
}

TEST_F(AccountRecoveryTest, KeysAreCheckedBeforeAnythingIsAsked) {
    EXPECT_EQ(enter(std::nullopt), outcome(RecoveryOutcome::KeyRequired));
    // Differs from the well-formed key used below only in its last character, 0 instead of K.
    EXPECT_EQ(enter(QStringLiteral("MFRG-GZDF-MZTW-Q2L0")), outcome(RecoveryOutcome::KeyMalformed));
    // An empty string is a key that was given, hence malformed; only nullopt means that none was
    // given.
    EXPECT_EQ(enter(QString()), outcome(RecoveryOutcome::KeyMalformed));
    EXPECT_TRUE(scripted_.server().requests().isEmpty());
    const std::optional<SignInEntry> entry = storedEntry();
    ASSERT_TRUE(entry);
    // The refused keys left no trace in the stored entry either.
    EXPECT_TRUE(entry->entryID.isEmpty());

    // A key of the right form that does not open the escrow changes nothing it restored.
    EXPECT_EQ(enter(QStringLiteral("MFRG-GZDF-MZTW-Q2LK")), outcome(RecoveryOutcome::WrongKey));
    EXPECT_FALSE(storedEntry()->accountGeneration);
    // The fetched material is reused for the same attempt token.
    EXPECT_EQ(enter(registration_.key).outcome, RecoveryOutcome::Entered);
    // The wrong key needed the escrow to be recognised as wrong, so that attempt made the single
    // fetch and the right key used the same copy.
    EXPECT_EQ(materials_, 1);
}

// The restored account is at generation 1 and the challenge names 2, so recovery stops before the
// completion request. The generation and device ID are already stored by then, but the mismatched
// challenge is not.
TEST_F(AccountRecoveryTest, AChallengeOfAnotherGenerationIsUnavailableWithoutSigning) {
    challengeGeneration_ = 2;
    EXPECT_EQ(enter(registration_.key), outcome(RecoveryOutcome::Unavailable));
    EXPECT_EQ(completions_, 0);
    const std::optional<SignInEntry> entry = storedEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->accountGeneration, 1);
    EXPECT_TRUE(isUuidText(entry->deviceID));
    EXPECT_TRUE(entry->challengeID.isEmpty());
}

// A refused proof is dropped with its challenge and a new one is fetched, up to three rounds in
// one call. The entry then holds neither challenge nor signature, but the restored account stays,
// so the next call needs no key.
TEST_F(AccountRecoveryTest, AStaleChallengeIsFetchedAgainAndTheThirdEndsTheAttempt) {
    completionAnswer_ = [](const RecordedRequest&) { return refusal(409, "RECOVERY_CHALLENGE_STALE"); };
    EXPECT_EQ(enter(registration_.key), outcome(RecoveryOutcome::RetryLater));
    EXPECT_EQ(challenges_, 3);
    EXPECT_EQ(completions_, 3);
    const std::optional<SignInEntry> entry = storedEntry();
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->challengeID.isEmpty());
    EXPECT_TRUE(entry->signature.isEmpty());

    // One rejected proof, then an accepted one.
    int seen = 0;
    completionAnswer_ = [&seen](const RecordedRequest& request) {
        return ++seen == 1 ? refusal(403, "RECOVERY_PROOF_REQUIRED") : accepted(request);
    };
    EXPECT_EQ(enter(std::nullopt).outcome, RecoveryOutcome::Entered);
    // Three from the first call plus two from the second, one refused and one accepted. The limit
    // therefore applies to a call, not to the entry.
    EXPECT_EQ(challenges_, 5);
}

// The status is 409 as for a stale challenge, so the error code alone decides between fetching
// again and asking for a new sign-in. The used challenge and signature are cleared while the entry
// stays pending.
TEST_F(AccountRecoveryTest, ACompletedReplacementAsksForTheSignInAgain) {
    completionAnswer_ = [](const RecordedRequest&) { return refusal(409, "REPLACEMENT_COMPLETED"); };
    EXPECT_EQ(enter(registration_.key), outcome(RecoveryOutcome::SignInAgain));
    const std::optional<SignInEntry> entry = storedEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->accountGeneration, 1);
    EXPECT_TRUE(entry->challengeID.isEmpty());
    EXPECT_TRUE(entry->signature.isEmpty());
    EXPECT_EQ(authentication_->authenticationState().state, AuthenticationState::EntryPending);
}

// Unlike a refused proof, a 503 says nothing against the signature, so challenge and signature
// stay stored and can be sent again.
TEST_F(AccountRecoveryTest, ARestartResumesWithTheStoredProofAndNeedsNoKey) {
    completionAnswer_ = [](const RecordedRequest&) {
        return httpResponse(503, {}, {{"Retry-After", "30"}});
    };
    RecoveryResult later = outcome(RecoveryOutcome::RetryLater);
    later.retryAfterSeconds = 30;
    EXPECT_EQ(enter(registration_.key), later);
    const std::optional<SignInEntry> entry = storedEntry();
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->challengeID.isEmpty());
    EXPECT_FALSE(entry->signature.isEmpty());

    const std::unique_ptr<Authentication> restarted = scripted_.make();
    ASSERT_EQ(restarted->authenticationState().state, AuthenticationState::EntryPending);
    completionAnswer_ = nullptr;
    // This text would not pass as a key; Entered instead of KeyMalformed shows that the key is not
    // looked at once a proof is stored.
    EXPECT_EQ(enter(*restarted, QStringLiteral("not a key 0000")).outcome, RecoveryOutcome::Entered);
    EXPECT_EQ(materials_, 1);
    EXPECT_EQ(challenges_, 1);
    EXPECT_EQ(completions_, 2);
    // The first run made requests 0 to 2 and the restart added just number 3, whose body must
    // equal the first completion's: the stored proof is resent, not signed anew.
    EXPECT_EQ(scripted_.server().requests().last().body, scripted_.server().requests()[2].body);
}

TEST_F(AccountRecoveryTest, AnAdmissionThatFailsLeavesTheProfileSignedInUntilTheNextStart) {
    // Another logout operation holds the lock when the profile has just been stored.
    std::unique_ptr<windows_platform::LogoutOperationOwner> held;
    completionAnswer_ = [this, &held](const RecordedRequest& request) {
        // Taken while the completion is being answered, so the lock is already held when the
        // client receives the token, stores the profile and tries the admission.
        held = scripted_.folder().layout().acquireLogoutOperation();
        return accepted(request);
    };
    const RecoveryResult result = enter(registration_.key);
    // No outcome is set although the account was entered: the failure concerns the admission
    // alone. The profile is stored with its pendingAdmission marker, which lets a later start
    // finish the work.
    EXPECT_FALSE(result.outcome);
    EXPECT_EQ(result.failure, CredentialOutcome::Storage);
    ASSERT_TRUE(held);
    EXPECT_TRUE(authentication_->hasPendingAdmission());
    EXPECT_EQ(authentication_->authenticationState().state, AuthenticationState::SignedInConfirmed);
    ASSERT_TRUE(storedProfile());
    EXPECT_EQ(storedProfile()->pendingAdmission, 1);

    // While the lock is held the start-up admission cannot finish either; once it is free it does.
    const std::unique_ptr<Authentication> restarted = scripted_.make();
    ASSERT_TRUE(restarted->hasPendingAdmission());
    // A failed admission keeps the marker, so the same call can be repeated after the lock is
    // released; success then clears it in the object and in the store.
    EXPECT_EQ(restarted->admitToLogoutJournal(kRecoveryLabel),
              (LogoutAdmissionResult{true, CredentialOutcome::Storage}));
    held.reset();
    EXPECT_EQ(restarted->admitToLogoutJournal(kRecoveryLabel), LogoutAdmissionResult{});
    EXPECT_FALSE(restarted->hasPendingAdmission());
    EXPECT_FALSE(storedProfile()->pendingAdmission);
    // Nothing left to settle.
    EXPECT_EQ(restarted->admitToLogoutJournal(kRecoveryLabel), LogoutAdmissionResult{});
}

TEST_F(AccountRecoveryTest, OnlyAPendingEntryOfAnIdleObjectRecovers) {
    // Shares the folder that holds a staged entry, but has not loaded it, so the call is refused
    // as Invalid even with the right key.
    Authentication unloaded(scripted_.environment());  // holds no entry
    RecoveryResult invalid;
    invalid.failure = CredentialOutcome::Invalid;
    EXPECT_EQ(enter(unloaded, registration_.key), invalid);

    Task<RecoveryResult> first = authentication_->enterRecoveryKey(registration_.key, kRecoveryLabel);
    // Started without waiting for it to finish, so the next call meets a recovery still in
    // progress on the same object.
    first.start();
    RecoveryResult busy;
    busy.failure = CredentialOutcome::Busy;
    EXPECT_EQ(enter(registration_.key), busy);
    ASSERT_TRUE(testing::runUntil([&first] { return first.finished(); }, kRecoveryDeadlineMs, "first recovery"));
    // The refused second call must not disturb the first, which still runs to its end.
    EXPECT_EQ(first.result()->outcome, RecoveryOutcome::Entered);
}

}  // namespace
}  // namespace vesk::kit
