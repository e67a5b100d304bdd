// The results of sign-in and registration. A failure is one CredentialOutcome; a success carries
// the person's summary and never an outcome worth reading.
#pragma once

#include "kit/auth/authenticated_profile.h"
#include "kit/numbers.h"

#include <optional>

namespace vesk::kit {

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
