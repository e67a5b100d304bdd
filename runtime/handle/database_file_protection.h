// The runtime database's file protection as the handle gives it to the composition: the host's
// protectPath first (Protection), then the local file layer's guard (ports/
// local_profile_files_port.h), for both prepare and apply. The host's refusal keeps its one
// reason "platform_file_protection_failed"; the guard's refusals name what they found (a link on
// the path, a file of another owner, a file we cannot write, ...). The guard creates nothing, so a
// refused open leaves the folder as it was.
#pragma once

#include "handle/protection.h"
#include "ports/runtime_database_file_protection_port.h"

namespace vesk::runtime {

class DatabaseFileProtection final : public RuntimeDatabaseFileProtectionPort {
public:
    explicit DatabaseFileProtection(const VeskRuntimePlatformV1& platform) noexcept : host_(platform) {}

    RuntimeDatabaseFileProtectionResult prepare(std::string_view databasePath) override;
    RuntimeDatabaseFileProtectionResult apply(std::string_view databasePath) override;

private:
    Protection host_;
};

}  // namespace vesk::runtime
