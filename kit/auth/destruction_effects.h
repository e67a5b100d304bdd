// The local destruction of one logout, as the logout journal asks for it effect by effect.
//
// Contract: the journal asks for LogoutEffect::None first, then RuntimeData, Secrets and SignIn in
// this order, stopping at the first answer other than 1 (done); each effect is safe to repeat.
// Answers are the host codes 1 done, 6 failed, 7 refused. No exception leaves an effect function
// through the journal (dispatchLogoutEffect turns one into 6).
#pragma once

#include "kit/auth/authentication_environment.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace vesk::windows_platform {
class AuthRecordStore;
}  // namespace vesk::windows_platform

namespace vesk::kit {

class PlatformBinding;

enum class LogoutEffect : std::uint32_t {
    None = 1,
    RuntimeData = 2,
    Secrets = 3,
    SignIn = 4,
};

// What an effect function answers: 1 done, 6 failed, 7 refused (the host callback codes).
using LogoutEffectFunction = std::function<unsigned(LogoutEffect)>;

// The effects of the binding's profile: None answers done; RuntimeData removes the profile's
// runtime storage through the environment's logout layout; Secrets removes the binding's runtime
// secrets; SignIn is eraseStoredProfile over the environment's sign-in store for `userId` and
// `deviceId` (empty: any device); any other number is refused. The function keeps pointers to the
// environment and the binding, which must outlive it, and copies of the ids.
LogoutEffectFunction destructionEffects(const AuthenticationEnvironment& environment, const PlatformBinding& binding,
                                        const QString& userId, const QString& deviceId);

// Erases the stored sign-in record of `userId` (and of `deviceId` when not empty): 7 when an id is
// not a lower-case UUID (the device id may be empty); 6 when the record cannot be read, when a
// device id is given and the stored profile has none, or when the removal fails or is not
// confirmed by a second read; 1 when erased or when there is nothing of ours to erase (no stored
// profile, another user's, or another device's; a stored entry is not a profile and is kept).
unsigned eraseStoredProfile(const windows_platform::AuthRecordStore& store, const QString& userId,
                            const QString& deviceId);

}  // namespace vesk::kit
