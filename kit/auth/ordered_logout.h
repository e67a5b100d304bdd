// Ordered logout: the records of the live logout's request and of the start-up work that finishes
// every pending logout-journal entry.
//
// Contract:
// - Nothing is destroyed before the service's answer was recorded in the journal (or the service
//   refused the transcript with 401, which the journal then clears locally). No answer, 408, 425,
//   429 and 5xx leave the entry pending for the next start (RetryLater); any other answer goes
//   to the journal, which accepts only 200 with 1..512 bytes; a refused answer is Failed with the
//   entry pending. No request is repeated within a run or sent to another API host.
// - One logout operation at a time: orderedLogout holds the logout operation lock around its
//   journal steps and releases it, with the journal and the binding, whatever the outcome. The
//   stored sign-in record is read, never written, except by eraseStoredProfile.
// - resumePendingLogouts finishes the entries in ascending profile order and stops at the first
//   one that does not complete; only when all completed does it build the Authentication.
// - Session thread only. The receipt secret is never logged; the request body that carries it is
//   made once and moved into the exchange, and the transcript copies wipe their secret.
#pragma once

#include "kit/auth/authentication.h"
#include "kit/auth/authentication_environment.h"
#include "kit/coroutine/task.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vesk::kit {

// The ordered logout's path under the API host, and the bound of the answer the journal takes.
inline constexpr char kOrderedLogoutPath[] = "v1/auth/logout/ordered";
inline constexpr std::int64_t kLogoutResponseBound = 512;

enum class PendingLogoutOutcome : std::uint32_t {
    Completed = 0,       // finished, or nothing left to do
    Failed = 1,          // a local step failed, or the journal refused the answer
    RetryLater = 2,      // the service gave no usable answer; the entry stays pending
    KeyringRefused = 3,  // resumePendingLogouts only: Failed while the keyring refuses the
                         // data-protection key (locked, its prompt dismissed, or another program
                         // holds the key's lock past the wait's bound), so nothing opens
};

struct PendingLogoutsResult {
    std::unique_ptr<Authentication> authentication;  // only with Completed
    PendingLogoutOutcome outcome = PendingLogoutOutcome::Failed;
};

// Sets the closing flag, then returns once the busy flag is clear (polling on a timer).
Task<> drainAuthentication(Authentication& authentication);

// Finishes the pending logout of `profile` (a user id naming a profile).
Task<PendingLogoutOutcome> orderedLogout(AuthenticationEnvironment environment, std::string profile);

// Finishes every pending logout, then builds the Authentication and loads the stored record. A
// failure while the keyring refuses the data-protection key (posix/data_protection.h) is
// KeyringRefused.
Task<PendingLogoutsResult> resumePendingLogouts(AuthenticationEnvironment environment);

}  // namespace vesk::kit
