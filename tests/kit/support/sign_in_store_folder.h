// A data folder for the authentication tests: the protection key in a temporary XDG_CONFIG_HOME,
// the real sign-in store ("auth-v1") and logout layout ("runtime") in a temporary folder, and
// sample records that pass their validity rules.
#pragma once

#include "kit/auth/authentication_environment.h"
#include "kit/auth/sign_in_entry.h"
#include "kit/auth/stored_profile.h"

#include "platform_test_support.h"
#include "windows/auth_record_store.h"
#include "windows/logout_layout.h"

#include <QByteArray>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

namespace vesk::kit::testing {

inline constexpr char kUserA[] = "0a1b2c3d-0000-4000-8000-00000000000a";
inline constexpr char kUserB[] = "0a1b2c3d-0000-4000-8000-00000000000b";
inline constexpr char kDeviceA[] = "0d0d0d0d-0000-4000-8000-00000000000d";
inline constexpr char kDeletionA[] = "0e0e0e0e-0000-4000-8000-00000000000e";

// A plain signed-in profile of kUserA (no device, no avatar).
StoredProfile sampleProfile();
// A pending entry of kUserA.
SignInEntry sampleEntry();

// Something is on disk at `path` (a symbolic link is followed).
inline bool existsOnDisk(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

class SignInStoreFolder {
public:
    SignInStoreFolder();

    windows_platform::AuthRecordStore& store() const { return *store_; }
    // The XDG_CONFIG_HOME that holds this folder's protection key.
    const std::string& configHome() const { return home_.configHome(); }
    windows_platform::LogoutLayout& layout() const { return *layout_; }
    AuthenticationEnvironment environment(ApiEndpoints* endpoints, NetworkClient* client) const;

    // The stored record's plaintext, or nothing when none is stored or it cannot be read.
    std::optional<QByteArray> stored() const;
    void storeBytes(const QByteArray& bytes) const;
    // A folder where "current.new" must go, so the next write fails while reads still work.
    void blockWrites() const;

private:
    windows_platform::testing::ProtectionKeyHome home_;
    windows_platform::testing::PlatformFolder folder_;
    std::unique_ptr<windows_platform::AuthRecordStore> store_;
    std::unique_ptr<windows_platform::LogoutLayout> layout_;
};

}  // namespace vesk::kit::testing
