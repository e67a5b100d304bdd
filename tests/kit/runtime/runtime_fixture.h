// A profile's runtime area for the facade tests: the data-protection key in a temporary
// XDG_CONFIG_HOME, and a temporary data folder holding the real logout layout ("runtime") and the
// runtime secrets ("runtime-secrets-v1"). The profile is a user id, as the session uses it.
#pragma once

#include "kit/runtime/runtime.h"

#include "platform_test_support.h"
#include "windows/logout_layout.h"

#include <QByteArray>

#include <memory>
#include <ostream>
#include <string>

namespace vesk::kit {

// Failures read as "kind/code/detail" in test messages.
inline void PrintTo(const RuntimeFailure& failure, std::ostream* out) {
    *out << numberOf(failure.kind) << "/" << failure.code << "/" << failure.detail;
}

}  // namespace vesk::kit

namespace vesk::kit::testing {

inline constexpr char kProfileUser[] = "0a1b2c3d-0000-4000-8000-00000000000a";

class RuntimeProfileFolder {
public:
    RuntimeProfileFolder();

    windows_platform::LogoutLayout& layout() const { return *layout_; }
    QByteArray secretsRoot() const { return QByteArray::fromStdString(folder_.path("runtime-secrets-v1")); }
    QByteArray profile() const { return QByteArray(kProfileUser); }
    std::string profileFolder() const { return layout_->profilePath(kProfileUser); }

    OpenRuntimeResult open(std::uint32_t ownerLockWaitMs = 0, const RuntimeEntries& entries = RuntimeEntries{}) const;
    // An open facade with its generation (a gtest failure and null when either step fails).
    std::unique_ptr<Runtime> openWithGeneration(RuntimeGeneration& generation) const;

private:
    windows_platform::testing::ProtectionKeyHome home_;
    windows_platform::testing::PlatformFolder folder_;
    std::unique_ptr<windows_platform::LogoutLayout> layout_;
};

}  // namespace vesk::kit::testing
