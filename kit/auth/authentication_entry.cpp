// The pending sign-in entry: staging it from a sign-in answer, storing it, and abandoning one
// that a sign-in of another person replaced.
#include "kit/auth/authentication.h"

#include "kit/wipe_bytes.h"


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

}  // namespace vesk::kit
