/*
 * Holds the sign-in state in memory and keeps the stored record in step with it. Updates of a held
 * profile edit a copy and pass it to replaceProfile, which swaps it in only after the write
 * succeeded. A refused token comes in through authorizationState and reportUnauthorized, which
 * ends the session or, during a pending account deletion, just notes the refusal. Operations that
 * carry a token or an expected profile compare it with the held one first, so late results of an
 * earlier session change nothing.
 */
#include "kit/auth/authentication.h"

#include "kit/auth/sign_in_record.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_readers.h"
#include "kit/wipe_bytes.h"

#include "windows/auth_record_store.h"

namespace vesk::kit {

// The two pointers are read from environment_, not from the moved-from parameter, so environment_
// must stay declared ahead of them.
Authentication::Authentication(AuthenticationEnvironment environment)
    : environment_(std::move(environment)),
      endpoints_(environment_.endpoints),
      networkClient_(environment_.networkClient) {}

bool Authentication::loadSignInRecord() {
    profile_.reset();
    entry_.reset();
    if (environment_.signInStore == nullptr) return false;
    // The kit:: qualifier is needed, because the plain name would find this member function
    // instead.
    return kit::loadSignInRecord(*environment_.signInStore, profile_, entry_);
}

std::optional<AuthenticatedProfile> Authentication::currentProfile() const {
    if (closing_ || !profile_) return std::nullopt;
    return profileSummary(*profile_);
}

// Unlike currentProfile, this does not look at closing_, so a held profile is still reported while
// closing.
AuthenticationStatus Authentication::authenticationState() const {
    AuthenticationStatus status;
    if (profile_) {
        status.state = confirmedThisRun_ ? AuthenticationState::SignedInConfirmed : AuthenticationState::SignedIn;
        status.summary = profileSummary(*profile_);
    } else if (entry_) {
        status.state = AuthenticationState::EntryPending;
        status.summary = entrySummary(*entry_);
        status.withoutGeneration = !entry_->accountGeneration.has_value();
    }
    return status;
}

// Empty both without a profile and with a profile that has no bound device yet.
QString Authentication::deviceId() const { return profile_ ? profile_->deviceID : QString(); }

bool Authentication::hasPendingDeletion() const {
    return !closing_ && profile_ && !profile_->pendingAccountDeletionID.isEmpty();
}

bool Authentication::hasPendingAdmission() const {
    return !closing_ && profile_ && profile_->pendingAdmission.has_value();
}

bool Authentication::isSignInRefused() const {
    return !closing_ && profile_ && !profile_->token.isEmpty() && unauthorizedWhileDeleting_;
}

bool Authentication::isCurrentEntry(const SignInEntry& entry) const {
    return !closing_ && !profile_ && entry_ && entry.userID == entry_->userID &&
           entry.attemptToken == entry_->attemptToken && entry.entryID == entry_->entryID;
}

AuthenticatedProfile Authentication::profileSummary(const StoredProfile& profile) {
    return AuthenticatedProfile{profile.userID, profile.userNumber, profile.email, profile.displayName, profile.avatar};
}

AuthenticatedProfile Authentication::entrySummary(const SignInEntry& entry) {
    return AuthenticatedProfile{entry.userID, entry.userNumber, entry.email, entry.displayName, std::nullopt};
}

BearerAuthorization Authentication::bearerAuthorization() {
    // Tested ahead of the profile, so a token still held is no longer handed out once closing has
    // begun.
    if (closing_) return {BearerState::Closing, QString()};
    if (profile_) return {BearerState::Available, profile_->token};
    return {BearerState::SignedOut, QString()};
}

RefusedAuthorization Authentication::authorizationState() {
    // Must be worked out before reportUnauthorized, which may drop the profile: read afterwards, a
    // registration session would come out as Final.
    const RefusedAuthorization answer = profile_ && profile_->registrationSession
                                            ? RefusedAuthorization::RegistrationIncomplete
                                            : RefusedAuthorization::Final;
    if (!closing_) reportUnauthorized();
    return answer;
}

bool Authentication::bindDevice(const QString& deviceId, const QString& token) {
    // busy_ is tested by hand because BusyGuard does not refuse by itself; it merely leaves a flag
    // that was already set alone.
    if (!isUuidText(deviceId) || closing_ || busy_) return false;
    const BusyGuard guard(busy_);
    if (!profile_ || profile_->token != token) return false;
    // Binding the same device again succeeds without a write; a different id is refused and the
    // first binding stays.
    if (!profile_->deviceID.isEmpty()) return profile_->deviceID == deviceId;
    StoredProfile copy = *profile_;
    copy.deviceID = deviceId;
    // Cleared in the same write as the device id, so a later refusal of this session is answered
    // as Final.
    copy.registrationSession = false;
    return replaceProfile(copy);
}

void Authentication::reportUnauthorized() {
    // Without a held profile there is no session to end; the stored record may then be a pending
    // entry, which a late refusal of an earlier session must not remove.
    if (closing_ || !profile_) return;
    // Forgetting the profile here would also lose the pending deletion id it carries.
    if (!profile_->pendingAccountDeletionID.isEmpty()) {
        unauthorizedWhileDeleting_ = true;
        return;
    }
    forgetProfile();
    if (environment_.signInStore != nullptr) environment_.signInStore->remove();
}

// Memory is cleared whatever the answer; false means there was no store or its remove did not
// succeed.
bool Authentication::dropProfile() {
    forgetProfile();
    return environment_.signInStore != nullptr && environment_.signInStore->remove();
}

void Authentication::forgetProfile() {
    profile_.reset();
    // Left set, it would make the next profile show as SignedInConfirmed before the service had
    // confirmed it.
    confirmedThisRun_ = false;
}

// The buffer stays the caller's, who has to wipe it.
bool Authentication::writeSignInRecord(const QByteArray& bytes) {
    if (environment_.signInStore == nullptr) return false;
    return environment_.signInStore->write(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size()));
}

bool Authentication::replaceProfile(const StoredProfile& copy) {
    // Validation comes before the equality test, so an invalid copy is refused even when it equals
    // the held profile.
    if (!isValidStoredProfile(copy)) return false;
    if (profile_ && copy == *profile_) return true;
    QByteArray bytes = encodeStoredProfile(copy);
    const bool written = writeSignInRecord(bytes);
    // Wiped before the result is looked at, so a failed write leaves no encoded profile in this
    // buffer either.
    wipeBytes(bytes);
    if (written) profile_ = copy;
    return written;
}

bool Authentication::updateAvatar(const QString& token, const AuthenticatedProfile& expected,
                                  const std::optional<AvatarReference>& avatar) {
    if (closing_ || !profile_ || profile_->token != token || expected.userId != profile_->userID) return false;
    // Comes before the stale test so that a repeat succeeds. With A expected and B wanted: held B
    // gives true, held A is written as B, held C gives false.
    if (profile_->avatar == avatar) return true;
    if (expected.avatar != profile_->avatar) return false;  // changed against a stale view
    StoredProfile copy = *profile_;
    copy.avatar = avatar;
    return replaceProfile(copy);
}

bool Authentication::updateDisplayName(const QString& token, const AuthenticatedProfile& expected,
                                       const QString& displayName) {
    if (closing_ || !profile_ || profile_->token != token || expected.userId != profile_->userID ||
        !isShortText(displayName)) {
        return false;
    }
    if (profile_->displayName == displayName) return true;
    // The avatar is left out of this comparison, so a picture changed meanwhile does not block a
    // new name; it survives because the copy is taken from the held profile, not from `expected`.
    if (profile_->userNumber != expected.userNumber || profile_->email != expected.email ||
        profile_->displayName != expected.displayName) {
        return false;
    }
    StoredProfile copy = *profile_;
    copy.displayName = displayName;
    return replaceProfile(copy);
}

}  // namespace vesk::kit
