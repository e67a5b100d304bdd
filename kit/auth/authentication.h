// Authentication: the one owner of the data folder's sign-in state, on the session thread.
//
// Contract:
// - It holds the in-memory copies of the sign-in record: at most one of a stored profile (the
//   signed-in session) and a pending sign-in entry. Built empty; the owner then calls
//   loadSignInRecord and discards the object when that answers false.
// - The record and the held value change together: copy, change, validate, encode, write, and
//   only then replace the in-memory value; an unchanged copy is not written. A failed write
//   leaves memory unchanged, except where postCredentials proves nothing else is safe (it then
//   drops both and removes the record).
// - One state-changing request at a time (the busy flag, held by a BusyGuard for the whole
//   request): a second one answers Busy, or false, at once instead of waiting. The flag guards
//   coroutines interleaving on the one thread, not other threads; no lock is taken here (the
//   sign-in store serialises its own file access).
// - Closing is terminal: once set, every operation that checks it answers without changing
//   anything, and an answer that arrives afterwards is dropped.
// - A 401 on the session drops the profile and removes the record, unless a pending account
//   deletion holds the session; the refusal is then held back (isSignInRefused) until the
//   deletion is settled.
// - Coroutines capture `this`: the object must outlive every Task it returned. The destructor
//   writes nothing. Passwords and tokens are never logged.
#pragma once

#include "kit/auth/account_deletion.h"
#include "kit/auth/account_summary.h"
#include "kit/auth/authenticated_profile.h"
#include "kit/auth/authentication_environment.h"
#include "kit/auth/credential_result.h"
#include "kit/auth/enrollment_authorization_provider.h"
#include "kit/auth/logout_transcript.h"
#include "kit/auth/password_change.h"
#include "kit/auth/recovery_material.h"
#include "kit/auth/recovery_result.h"
#include "kit/auth/sign_in_entry.h"
#include "kit/auth/stored_profile.h"
#include "kit/coroutine/task.h"
#include "kit/json/avatar_reference.h"
#include "kit/random_source.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// What the authentication holds (Authentication::authenticationState). The profile is tested
// first; SignedIn means held but not confirmed by the service during this run.
enum class AuthenticationState : std::uint32_t {
    SignedOut = 0,          // neither a profile nor a pending sign-in entry
    EntryPending = 1,       // a sign-in waits for recovery or replacement
    SignedIn = 2,           // a stored profile, not confirmed this run
    SignedInConfirmed = 3,  // a profile the service confirmed this run
};

class RecoveryRuntime;
struct RecoveryFailure;

// What authenticationState answers: the state and the held person's summary (empty when signed
// out); withoutGeneration only for a pending entry that holds no account generation yet.
struct AuthenticationStatus {
    AuthenticationState state = AuthenticationState::SignedOut;
    AuthenticatedProfile summary;
    bool withoutGeneration = false;
};

// finishAbandonedLogout: nothing left to do (failed false), or the reason it could not finish.
struct AbandonedLogoutResult {
    bool failed = false;
    CredentialOutcome code = CredentialOutcome::Storage;  // meaningful when failed
};

// What sendOrderedLogout answers: the service's answer, or why there is none (Unavailable: no
// answer; Protocol: the held profile is not the transcript's; Busy: another request in flight, or
// the held profile changed while the answer was awaited).
struct OrderedLogoutHttpResponse {
    struct Answer {
        int status = 0;
        QByteArray body;  // at most 512 bytes
    };
    std::optional<Answer> answer;
    CredentialOutcome failure = CredentialOutcome::Unavailable;  // meaningful without an answer
};

// Sets a busy flag for its scope when the flag was clear; clears it at the end only if it set it.
class BusyGuard {
public:
    explicit BusyGuard(bool& busy) noexcept : busy_(busy), held_(!busy) { busy_ = true; }
    ~BusyGuard() {
        if (held_) busy_ = false;
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

    bool held() const noexcept { return held_; }

private:
    bool& busy_;
    bool held_;
};

class Authentication final : public EnrollmentAuthorizationProvider {
public:
    explicit Authentication(AuthenticationEnvironment environment);
    ~Authentication() override = default;
    Authentication(const Authentication&) = delete;
    Authentication& operator=(const Authentication&) = delete;

    // Loads the stored record into this object (both values are cleared first).
    bool loadSignInRecord();

    // Sign-in and registration (one request each, never retried, never on another host).
    Task<SignInResult> signIn(QString login, QString password);
    Task<CredentialResult> registerAccount(QString email, QString password, QString displayName);
    // The exchange both share: POST `path` under the current host with `body`, accepted only with
    // `expectedStatus`; `registration` selects the registration rules.
    Task<CredentialResult> postCredentials(QString path, QByteArray body, int expectedStatus, bool registration);

    // State queries; none of them writes.
    std::optional<AuthenticatedProfile> currentProfile() const;
    AuthenticationStatus authenticationState() const;
    QString deviceId() const;
    bool hasPendingDeletion() const;
    bool hasPendingAdmission() const;
    // Not closing, a profile with a token is held, and the service's refusal of it is held back
    // by a pending account deletion.
    bool isSignInRefused() const;
    // Not closing, no profile, and `entry` names the pending entry (user id, attempt token and
    // entry id).
    bool isCurrentEntry(const SignInEntry& entry) const;

    static AuthenticatedProfile profileSummary(const StoredProfile& profile);
    static AuthenticatedProfile entrySummary(const SignInEntry& entry);

    // EnrollmentAuthorizationProvider.
    BearerAuthorization bearerAuthorization() override;
    RefusedAuthorization authorizationState() override;
    bool bindDevice(const QString& deviceId, const QString& token) override;

    // Session and entry upkeep.
    void reportUnauthorized();
    bool dropProfile();
    bool storeSignInEntry(const SignInEntry& entry);
    bool writeSignInRecord(const QByteArray& bytes);
    // Records the pending entry of a sign-in answered with a replacement token; `user` is the
    // answer's "user" object. A summary on success; Conflict, Protocol or Storage otherwise.
    CredentialResult stageSignInEntry(const QString& attemptToken, const QJsonObject& user);
    void abandonSignInEntry(const QString& userId);
    AbandonedLogoutResult finishAbandonedLogout(const QString& userId);
    // Cancels the pending entry: nothing without an entry, while closing or with a profile;
    // Busy, Storage (the record stays), or finishAbandonedLogout's answer for its user (0,
    // Invalid, when it had nothing left to fail on, as every flow's success).
    std::optional<CredentialOutcome> cancelEntry();
    // While closing and not busy: forgets the profile when the store no longer holds it (no
    // profile, another user's, or another device's); true then, else false and nothing changes.
    bool dropStaleProfile(const QString& userId, const QString& deviceId);

    // Ordered logout. quiesceForLogout drains this object for the held profile of `userId` and
    // `deviceId` (false at once, closing untouched, for another one) and answers whether that
    // profile is still held. sendOrderedLogout posts the transcript with the held profile's token;
    // it tests only the busy flag, not closing. logOutUnbound ends a session without a bound
    // device: the record is removed first, then the service is told; false without any effect
    // when there is no such session or the object is closing or busy.
    Task<bool> quiesceForLogout(QString userId, QString deviceId);
    Task<OrderedLogoutHttpResponse> sendOrderedLogout(LogoutTranscript transcript);
    Task<bool> logOutUnbound();
    bool isClosing() const noexcept { return closing_; }
    bool isBusy() const noexcept { return busy_; }
    void beginClosing() noexcept { closing_ = true; }

    // Profile upkeep after the person changed their avatar or name through the service.
    bool updateAvatar(const QString& token, const AuthenticatedProfile& expected,
                      const std::optional<AvatarReference>& avatar);
    bool updateDisplayName(const QString& token, const AuthenticatedProfile& expected, const QString& displayName);

    // Account recovery and device replacement (account_recovery.cpp, pending_admission.cpp).
    // enterRecoveryKey enters the account of the pending entry with the typed key (wiped when it
    // ends; ignored once the entry holds an account generation); recoveryFailureResult maps a
    // refused recovery request; settlePendingAdmission admits the account this device took over
    // through `runtime` and clears the profile's pending admission; admitToLogoutJournal does that
    // at start-up for a stored profile that still carries one.
    Task<RecoveryResult> enterRecoveryKey(std::optional<QString> keyText, QString deviceLabel);
    RecoveryResult recoveryFailureResult(const RecoveryFailure& failure, const SignInEntry& entry);
    std::optional<CredentialOutcome> settlePendingAdmission(RecoveryRuntime& runtime, std::int32_t generation,
                                                            const QString& deviceId);
    LogoutAdmissionResult admitToLogoutJournal(const QString& clientLabel);
    friend class AccountRecoveryFlow;

    // ---- The account calls: summary, deletion and password change (account_summary.h,
    // account_deletion.h, password_change.h; the flows in authentication_account.cpp). ----
    // GET v1/me: confirms the held session for this run and refreshes its e-mail, display name and
    // avatar; ends the local sign-in when the service refuses it (unless a deletion is pending) or
    // answers for another account.
    Task<AccountSummaryResult> fetchAccountSummary();
    // POST v1/me/deletion with the pending deletion id (beginAccountDeletion first) and `password`.
    // The unanswered mark is stored before the first attempt and stays until a definite answer
    // (anything but NoAnswer) lifts it, whichever attempt set it; the caller then calls
    // clearAccountDeletion.
    Task<DeletionOutcome> deleteAccount(QString password);
    // Not closing, a profile with a pending deletion id is held, and the service refused the
    // session while that deletion was pending. The stored unanswered mark is not read.
    bool hasUnansweredDeletion() const;
    // Draws the deletion id once and stores it: false when closing, without a profile or without a
    // bound device; true at once when one is pending already.
    bool beginAccountDeletion(RandomSource& random = systemRandomSource());
    // Stores the unanswered mark; false without a profile or a pending deletion id (no closing check).
    bool markDeletionUnanswered(bool unanswered);
    // Clears an answered deletion; a refusal held back by it then ends the session.
    DeletionSettlement clearAccountDeletion();
    // The two steps of a password change; neither changes the stored profile.
    Task<PasswordChangeResult> requestPasswordChange(QString current, QString fresh, QString language);
    Task<PasswordConfirmOutcome> confirmPasswordChange(QString challengeId, QString code);
    friend Task<AuthorizedPostResult> postWithLocale(Authentication& authentication, QUrl url, QByteArray body,
                                                     QString language);
    // ---- end of the account calls ----

private:
    // The four texts of a sign-in answer's "user" object ("id", "number", "email",
    // "displayName"), read as strings; no avatar.
    static AuthenticatedProfile answerTexts(const QJsonObject& user);
    CredentialResult acceptCredentials(const QByteArray& body, bool registration);
    friend struct CredentialAnswerProbe;  // the fuzz target of the answer reaches acceptCredentials
    CredentialResult storeNewProfile(const StoredProfile& profile);
    // Validates, encodes and writes `copy`, then makes it the profile; true also when it equals
    // the profile already (nothing written).
    bool replaceProfile(const StoredProfile& copy);
    void forgetProfile();

    AuthenticationEnvironment environment_;
    ApiEndpoints* endpoints_;
    NetworkClient* networkClient_;
    std::optional<StoredProfile> profile_;
    std::optional<SignInEntry> entry_;
    bool confirmedThisRun_ = false;
    bool unauthorizedWhileDeleting_ = false;
    bool closing_ = false;
    bool busy_ = false;
    std::optional<RecoveryCache> recoveryCache_;
};

}  // namespace vesk::kit
