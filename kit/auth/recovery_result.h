// What an entry of the recovery key yields (Authentication::enterRecoveryKey), and what the
// start-up admission of a recovered account answers (Authentication::admitToLogoutJournal).
#pragma once

#include "kit/auth/authenticated_profile.h"
#include "kit/auth/credential_result.h"

#include <cstdint>
#include <optional>

namespace vesk::kit {

// What an entry of the recovery key yields (Authentication::enterRecoveryKey); the session worker
// shows each with its own message.
enum class RecoveryOutcome : std::int32_t {
    Entered = 0,          // this computer is the account's device and the profile is signed in
    KeyRequired = 1,      // the flow needs the recovery key and none was given
    KeyMalformed = 2,     // the key text is not a valid key
    WrongKey = 3,         // the key does not open the account's escrow
    SignInAgain = 4,      // the replacement token is no longer accepted
    Unavailable = 5,      // the account cannot be entered with a key
    RestartRequired = 6,  // local or service state conflicts; the sign-in must start again
    RetryLater = 7,       // transient or unexpected; Retry-After when the service gave one
};

// Either an outcome (with the profile's summary for Entered, and the service's Retry-After for a
// RetryLater that had one) or, without an outcome, a failure: Invalid, Protocol, Storage or Busy.
struct RecoveryResult {
    std::optional<RecoveryOutcome> outcome;
    AuthenticatedProfile profile;                   // Entered only
    std::optional<std::int64_t> retryAfterSeconds;  // RetryLater only
    CredentialOutcome failure = CredentialOutcome::Invalid;  // meaningful without an outcome

    bool operator==(const RecoveryResult&) const = default;
};

// Nothing left to settle (failed false), or why the admission could not finish: Busy, Protocol
// (the journal or the runtime refused) or Storage (a local step or the profile's write failed).
struct LogoutAdmissionResult {
    bool failed = false;
    CredentialOutcome code = CredentialOutcome::Storage;  // meaningful when failed

    bool operator==(const LogoutAdmissionResult&) const = default;
};

}  // namespace vesk::kit
