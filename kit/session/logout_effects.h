// The destruction effects of the session's ordered logout: the authentication's one set of
// destruction effects, with the sign-in erasure held back while the authentication is not drained.
//
// Contract: every effect but LogoutEffect::SignIn goes to `destruction` unchanged. SignIn answers
// SignInEraseRefusal::NotDrained without any action unless the authentication is closing and has
// no request in flight (the state drainAuthentication leaves it in), so no request can write the
// sign-in record again after it was erased. The function keeps a reference to the authentication,
// which must outlive it. Session thread only.
#pragma once

#include "kit/auth/authentication.h"
#include "kit/auth/destruction_effects.h"

#include <cstdint>

namespace vesk::kit {

// The session logout's answer to the sign-in erasure while the authentication is not drained (a
// request could still write the record); the journal counts it as a failed effect and stops.
enum class SignInEraseRefusal : std::uint32_t {
    NotDrained = 4,
};

LogoutEffectFunction sessionLogoutEffects(LogoutEffectFunction destruction, const Authentication& authentication);

}  // namespace vesk::kit
