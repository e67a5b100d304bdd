// What Authentication (and the start-up logout) is built from. Owned by the session worker and
// copied into the Authentication; the pointers are not owned and outlive every user.
#pragma once

#include <string>

namespace vesk::windows_platform {
class AuthRecordStore;
class LogoutLayout;
}  // namespace vesk::windows_platform

namespace vesk::kit {

struct ApiEndpoints;
class NetworkClient;

struct AuthenticationEnvironment {
    windows_platform::LogoutLayout* logoutLayout = nullptr;
    windows_platform::AuthRecordStore* signInStore = nullptr;
    std::string secretsRoot;  // UTF-8; the runtime secrets of every profile live below it
    ApiEndpoints* endpoints = nullptr;
    NetworkClient* networkClient = nullptr;
};

}  // namespace vesk::kit
