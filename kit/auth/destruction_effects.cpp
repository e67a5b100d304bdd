/*
 * Maps logout effects to the local erasures they stand for and reports each outcome as the number
 * of a HostCallbackAnswer. destructionEffects builds a function that takes one effect per call;
 * its SignIn case goes through eraseStoredProfile, which removes the sign-in record only if it
 * still holds the given user and, where one is given, the device.
 */
#include "kit/auth/destruction_effects.h"

#include "kit/auth/sign_in_record.h"
#include "kit/http/value_checks.h"
#include "kit/numbers.h"
#include "kit/runtime/platform_binding.h"
#include "windows/auth_record_store.h"
#include "windows/host_callback_answer.h"
#include "windows/logout_layout.h"
#include "windows/runtime_secret_store.h"

#include <optional>

namespace vesk::kit {
namespace {

using windows_platform::HostCallbackAnswer;

unsigned answer(HostCallbackAnswer value) { return static_cast<unsigned>(numberOf(value)); }

}  // namespace

LogoutEffectFunction destructionEffects(const AuthenticationEnvironment& environment, const PlatformBinding& binding,
                                        const QString& userId, const QString& deviceId) {
    // The returned function keeps bare pointers, so environment and binding must outlive it; the
    // two ids are copied.
    const AuthenticationEnvironment* const env = &environment;
    const PlatformBinding* const bound = &binding;
    return [env, bound, userId, deviceId](LogoutEffect effect) -> unsigned {
        switch (effect) {
            case LogoutEffect::None:
                return answer(HostCallbackAnswer::success);
            case LogoutEffect::RuntimeData:
                if (env->logoutLayout == nullptr) return answer(HostCallbackAnswer::failure);
                return answer(env->logoutLayout->removeProfileStorage(bound->profile().toStdString()));
            case LogoutEffect::Secrets:
                return bound->secrets().removeAll() == HostCallbackAnswer::success ? answer(HostCallbackAnswer::success)
                                                                                    : answer(HostCallbackAnswer::failure);
            case LogoutEffect::SignIn:
                if (env->signInStore == nullptr) return answer(HostCallbackAnswer::failure);
                return eraseStoredProfile(*env->signInStore, userId, deviceId);
        }
        return answer(HostCallbackAnswer::invalidArgument);
    };
}

unsigned eraseStoredProfile(const windows_platform::AuthRecordStore& store, const QString& userId,
                            const QString& deviceId) {
    if (!isUuidText(userId) || (!deviceId.isEmpty() && !isUuidText(deviceId))) {
        return answer(HostCallbackAnswer::invalidArgument);
    }
    std::optional<StoredProfile> profile;
    std::optional<SignInEntry> entry;
    if (!loadSignInRecord(store, profile, entry)) return answer(HostCallbackAnswer::failure);
    // Nothing of this user left counts as success, so a repeated run passes. A record holding just
    // a pending entry is left in place.
    if (!profile || profile->userID != userId) return answer(HostCallbackAnswer::success);
    if (!deviceId.isEmpty()) {
        // A device was given but the stored profile has none: no match can be shown, so the record
        // stays and the step fails. An empty deviceId skips both device tests.
        if (profile->deviceID.isEmpty()) return answer(HostCallbackAnswer::failure);
        if (profile->deviceID != deviceId) return answer(HostCallbackAnswer::success);
    }
    if (!store.remove()) return answer(HostCallbackAnswer::failure);
    // Success needs a second read that works and finds no profile.
    if (!loadSignInRecord(store, profile, entry) || profile) return answer(HostCallbackAnswer::failure);
    return answer(HostCallbackAnswer::success);
}

}  // namespace vesk::kit
