// What the pages before and around a session say about an account flow's answer: the message of
// a refused sign-in or registration, of a recovery-key entry, of an account deletion and of a
// restore that could not finish the pending logouts or read the sign-in record.
//
// Contract: pure functions; every value of each outcome space has a message, and a value outside
// the named ones (outside input cast from a number) gets the table's fallback, never a crash.
#pragma once

#include "app/model/app_model.h"
#include "kit/auth/account_deletion.h"
#include "kit/auth/credential_result.h"
#include "kit/auth/ordered_logout.h"
#include "kit/auth/recovery_result.h"

namespace vesk::app {

// A refused sign-in or registration. Outcomes the page cannot explain show Generic.
AppModel::Message signInMessage(kit::CredentialOutcome outcome);

// A recovery-key entry. Entered shows nothing (the session opens); SignInAgain asks for the
// password again (the page goes back to signing in); anything unnamed is RetryLater.
AppModel::Message recoveryMessage(kit::RecoveryOutcome outcome);

// An account deletion that did not delete the account (Deleted and Unauthorized show nothing:
// the first signs out, the second leaves it to the session check).
AppModel::Message deletionMessage(kit::DeletionOutcome outcome);

// A restore left without an authentication: a logout waiting for the service is NetworkNeeded, a
// keyring that refused the data-protection key SecureStorage, anything else RestoreFailed.
AppModel::Message restoreMessage(kit::PendingLogoutOutcome outcome);

}  // namespace vesk::app
