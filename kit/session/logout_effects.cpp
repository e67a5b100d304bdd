/*
 * Wraps a set of logout effects in one that reads the authentication's state at each call, so a
 * sign-in erasure refused once can pass when asked again later.
 */
#include "kit/session/logout_effects.h"

#include "kit/numbers.h"

#include <utility>

namespace vesk::kit {

LogoutEffectFunction sessionLogoutEffects(LogoutEffectFunction destruction, const Authentication& authentication) {
    return [destruction = std::move(destruction), &authentication](LogoutEffect effect) -> unsigned {
        if (effect == LogoutEffect::SignIn && (!authentication.isClosing() || authentication.isBusy())) {
            return numberOf(SignInEraseRefusal::NotDrained);
        }
        return destruction(effect);
    };
}

}  // namespace vesk::kit
