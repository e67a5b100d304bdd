// The pending sign-in entry: staging it from a sign-in answer, storing it, and abandoning one
// that a sign-in of another person replaced.
#include "kit/auth/authentication.h"

#include "kit/wipe_bytes.h"

#include "windows/logout_layout.h"
#include "windows/logout_record.h"

namespace vesk::kit {

bool Authentication::storeSignInEntry(const SignInEntry& entry) {
    if (!isValidSignInEntry(entry)) return false;
    QByteArray bytes = encodeSignInEntry(entry);
    const bool written = writeSignInRecord(bytes);
    wipeBytes(bytes);
    if (written) entry_ = entry;
    return written;
}

CredentialResult Authentication::stageSignInEntry(const QString& attemptToken, const QJsonObject& user) {
    const AuthenticatedProfile texts = answerTexts(user);
    SignInEntry staged;
    staged.userID = texts.userId;
    staged.userNumber = texts.userNumber;
    staged.email = texts.email;
    staged.displayName = texts.displayName;
    staged.attemptToken = attemptToken;

    std::optional<QString> replacedUser;
    if (entry_ && entry_->userID == staged.userID) {
        if (entry_->userNumber != staged.userNumber) return {std::nullopt, CredentialOutcome::Conflict};
        // The same attempt goes on: its journal entry, recovered generation and device stay.
        staged.entryID = entry_->entryID;
        staged.accountGeneration = entry_->accountGeneration;
        staged.deviceID = entry_->deviceID;
    } else if (entry_) {
        replacedUser = entry_->userID;
    }
    if (!isValidSignInEntry(staged)) return {std::nullopt, CredentialOutcome::Protocol};
    if (!storeSignInEntry(staged)) return {std::nullopt, CredentialOutcome::Storage};
    if (replacedUser) abandonSignInEntry(*replacedUser);
    return {entrySummary(staged), CredentialOutcome::Invalid};
}

void Authentication::abandonSignInEntry(const QString& userId) {
    recoveryCache_.reset();
    (void)finishAbandonedLogout(userId);
}

AbandonedLogoutResult Authentication::finishAbandonedLogout(const QString& userId) {
    using windows_platform::LogoutIntentState;
    using windows_platform::PendingIntentStatus;
    if (environment_.logoutLayout == nullptr) return {true, CredentialOutcome::Storage};
    const std::unique_ptr<windows_platform::LogoutOperationOwner> owner =
        environment_.logoutLayout->acquireLogoutOperation();
    if (!owner) return {true, CredentialOutcome::Busy};
    const windows_platform::PendingIntent intent = environment_.logoutLayout->pendingIntentFor(userId.toStdString());
    if (intent.status == PendingIntentStatus::failure) return {true, CredentialOutcome::Storage};
    if (intent.status == PendingIntentStatus::noFurther ||
        (intent.state != LogoutIntentState::clearing && intent.state != LogoutIntentState::replacementPending)) {
        return {false, CredentialOutcome::Storage};
    }
    // An abandoned attempt left local data to destroy. That destruction is the ordered logout's
    // work; this object does not run it, so the intent stays in the journal, where the logout
    // resumed at the next start finishes it, and nothing is lost.
    return {true, CredentialOutcome::Storage};
}

}  // namespace vesk::kit
