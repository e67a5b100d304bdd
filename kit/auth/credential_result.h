// The results of sign-in and registration. A failure is one CredentialOutcome; a success carries
// the person's summary and never an outcome worth reading.
#pragma once

#include "kit/auth/authenticated_profile.h"

#include <cstdint>
#include <optional>

namespace vesk::kit {

// The failure code shared by the flows of Authentication; each flow says which it produces.
enum class CredentialOutcome : std::uint32_t {
    Invalid = 0,         // local checks failed, or the service answered 400
    BadCredentials = 1,  // sign-in refused the login and password
    Suspended = 2,       // the account is suspended
    EmailExists = 3,     // the e-mail address is taken
    RateLimited = 4,     // 429
    Unavailable = 5,     // no answer, or a 5xx
    DeviceNotBound = 6,  // the device is not bound to the session yet
    Protocol = 7,        // an answer the flow cannot accept
    Storage = 8,         // the sign-in record could not be written
    Conflict = 9,        // a profile is held, or an entry of the same user with another number
    Busy = 10,           // another request is in flight, or the object is closing
};

struct CredentialResult {
    std::optional<AuthenticatedProfile> profile;          // present on success
    CredentialOutcome outcome = CredentialOutcome::Invalid;  // meaningful without a profile
};

struct SignInSuccess {
    bool signedIn = false;            // a profile was stored; false: a sign-in entry is pending
    AuthenticatedProfile profile;     // for a pending entry its four texts, no avatar
    bool withoutGeneration = false;   // a pending entry that holds no account generation yet
};

struct SignInResult {
    std::optional<SignInSuccess> success;
    CredentialOutcome outcome = CredentialOutcome::Invalid;  // meaningful without a success
};

}  // namespace vesk::kit
