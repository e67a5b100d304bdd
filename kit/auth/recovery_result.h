// What an entry of the recovery key yields (Authentication::enterRecoveryKey), and what the
// start-up admission of a recovered account answers (Authentication::admitToLogoutJournal).
#pragma once

#include "kit/auth/authenticated_profile.h"
#include "kit/numbers.h"

#include <cstdint>
#include <optional>

namespace vesk::kit {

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
