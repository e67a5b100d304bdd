// An account of the loopback service whose device is enrolled, as a session holds it: a fresh
// registration through the authentication in its own sign-in store folder, the real runtime of the
// profile (device identity, account ceremony), and enrollDevice over real HTTPS. Afterwards the
// authentication holds the profile with the bound device id, and its token is the device token
// the people and chat calls require. The runtime is closed once the device is enrolled; nothing
// of this helper needs it afterwards; the registration key it revealed (the recovery key) is kept.
// Two service exchanges: the registration and the enrolment.
//
// Each instance sets XDG_CONFIG_HOME to its own protection key for its lifetime (restored when it
// ends), so instances must end in the reverse order of their creation, as locals do.
#pragma once

#include "kit/auth/authenticated_profile.h"
#include "kit/auth/authentication.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"
#include "kit/runtime/runtime.h"
#include "kit/support/sign_in_store_folder.h"

#include <QString>

#include <memory>
#include <string>

namespace vesk::kit::testing {

// The password every EnrolledAccount registers with.
inline constexpr char kEnrolledAccountPassword[] = "live password 1";

class EnrolledAccount {
public:
    // A new account named `displayName` with its device enrolled; null (and a gtest failure naming
    // the step) when any step fails.
    static std::unique_ptr<EnrolledAccount> create(ApiEndpoints& endpoints, NetworkClient* client,
                                                   const QString& email, const QString& displayName);

    Authentication& authentication() { return *authentication_; }
    const AuthenticatedProfile& profile() const { return profile_; }
    const QString& deviceId() const { return deviceId_; }
    // The session's device token.
    QString token() { return authentication_->bearerAuthorization().token; }
    // The profile's runtime opened again with a new generation (a gtest failure and null when a
    // step fails); the caller closes it before this account ends.
    // Only while this account's protection key is the process's (no account created after it is
    // alive).
    std::unique_ptr<Runtime> openRuntime(RuntimeGeneration& generation);
    // The XDG_CONFIG_HOME holding this account's protection key: point the process at it while
    // this account's runtime works after another account was created.
    const std::string& configHome() const { return folder_.configHome(); }
    // The profile's own folder (the one holding its runtime database).
    std::string profileFolder() const;

    // The registration key the runtime revealed before the enrolment: the account's recovery key.
    const QString& registrationKey() const { return registrationKey_; }

private:
    EnrolledAccount() = default;

    SignInStoreFolder folder_;
    AuthenticationEnvironment environment_;
    std::unique_ptr<Authentication> authentication_;
    AuthenticatedProfile profile_;
    QString deviceId_;
    QString registrationKey_;
};

}  // namespace vesk::kit::testing
