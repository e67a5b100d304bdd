// The four outcome tables of the account flows (outcome_messages.h).
#include "app/session_worker/outcome_messages.h"

namespace vesk::app {

using Message = AppModel::Message;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// newly added outcome; a number outside the enum matches no case and falls through to the final
// return.
AppModel::Message signInMessage(kit::CredentialOutcome outcome) {
    switch (outcome) {
    case kit::CredentialOutcome::Invalid:
        return Message::InvalidInput;
    case kit::CredentialOutcome::BadCredentials:
        return Message::InvalidCredentials;
    case kit::CredentialOutcome::Suspended:
        return Message::Suspended;
    case kit::CredentialOutcome::EmailExists:
        return Message::EmailExists;
    case kit::CredentialOutcome::RateLimited:
        return Message::RateLimited;
    case kit::CredentialOutcome::Unavailable:
        return Message::ServerUnavailable;
    case kit::CredentialOutcome::Storage:
        return Message::SecureStorage;
    // Named although they share the fallback, which keeps the switch complete.
    case kit::CredentialOutcome::DeviceNotBound:
    case kit::CredentialOutcome::Protocol:
    case kit::CredentialOutcome::Conflict:
    case kit::CredentialOutcome::Busy:
        break;
    }
    return Message::Generic;
}

AppModel::Message recoveryMessage(kit::RecoveryOutcome outcome) {
    switch (outcome) {
    case kit::RecoveryOutcome::Entered:
        return Message::None;
    // An absent key and a malformed one get the same message.
    case kit::RecoveryOutcome::KeyRequired:
    case kit::RecoveryOutcome::KeyMalformed:
        return Message::KeyMalformed;
    case kit::RecoveryOutcome::WrongKey:
        return Message::WrongKey;
    case kit::RecoveryOutcome::SignInAgain:
        return Message::PasswordRequired;
    case kit::RecoveryOutcome::Unavailable:
        return Message::EntryUnavailable;
    case kit::RecoveryOutcome::RestartRequired:
        return Message::RestartRequired;
    case kit::RecoveryOutcome::RetryLater:
        break;
    }
    return Message::RetryLater;
}

// removeAccount publishes this result once its attempts are over, so NoAnswer shows
// ServerUnavailable only after the third unanswered try.
AppModel::Message deletionMessage(kit::DeletionOutcome outcome) {
    switch (outcome) {
    case kit::DeletionOutcome::WrongPassword:
        return Message::AccountDeleteWrongPassword;
    case kit::DeletionOutcome::RateLimited:
        return Message::RateLimited;
    case kit::DeletionOutcome::NoAnswer:
        return Message::ServerUnavailable;
    case kit::DeletionOutcome::Failed:
        return Message::AccountDeleteFailed;
    // removeAccount hands Deleted to signOut before asking for a message; Unauthorized does get
    // here, and the page turns idle without text while a session check is scheduled.
    case kit::DeletionOutcome::Deleted:
    case kit::DeletionOutcome::Unauthorized:
        break;
    }
    return Message::None;
}

// The choice also steers resetInstallation: on a RestoreFailed page, NetworkNeeded by itself
// offers no reset, whereas SecureStorage and RestoreFailed do.
AppModel::Message restoreMessage(kit::PendingLogoutOutcome outcome) {
    switch (outcome) {
    case kit::PendingLogoutOutcome::RetryLater:
        return Message::NetworkNeeded;
    case kit::PendingLogoutOutcome::KeyringRefused:
        return Message::SecureStorage;
    // Even Completed ends as RestoreFailed, since finished logouts do not explain a missing
    // authentication.
    case kit::PendingLogoutOutcome::Completed:
    case kit::PendingLogoutOutcome::Failed:
        break;
    }
    return Message::RestoreFailed;
}

}  // namespace vesk::app
