// The runtime database's file protection, forwarded to the host's protectPath callback.
//
// Holds its own copy of the host's platform table (only userData and protectPath are used), so
// the host's table may be released once open returns. Every answer but "success" is the one
// failure "platform_file_protection_failed"; nothing is retried and nothing else is told apart.
#pragma once

#include <vesk/runtime.h>

#include "ports/runtime_database_file_protection_port.h"

#include <string_view>

namespace vesk::runtime {

inline constexpr std::string_view kPlatformFileProtectionFailed = "platform_file_protection_failed";

class Protection final : public RuntimeDatabaseFileProtectionPort {
public:
    explicit Protection(const VeskRuntimePlatformV1& platform) noexcept : platform_(platform) {}

    RuntimeDatabaseFileProtectionResult prepare(std::string_view databasePath) override;
    RuntimeDatabaseFileProtectionResult apply(std::string_view databasePath) override;

private:
    VeskRuntimePlatformV1 platform_;
};

}  // namespace vesk::runtime
