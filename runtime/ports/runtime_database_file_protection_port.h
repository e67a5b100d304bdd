// The platform's file protection for the runtime database, as the composition asks for it: it
// prepares the database path before the store opens the file, and applies the protection once the
// file exists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime {

enum class RuntimeDatabaseFileProtectionStatus : std::uint32_t {
    done = 0,
    failed = 5,
};

struct RuntimeDatabaseFileProtectionResult {
    RuntimeDatabaseFileProtectionStatus status = RuntimeDatabaseFileProtectionStatus::failed;
    std::string reason;  // empty on success
};

class RuntimeDatabaseFileProtectionPort {
public:
    virtual ~RuntimeDatabaseFileProtectionPort() = default;
    virtual RuntimeDatabaseFileProtectionResult prepare(std::string_view databasePath) = 0;
    virtual RuntimeDatabaseFileProtectionResult apply(std::string_view databasePath) = 0;

protected:
    RuntimeDatabaseFileProtectionPort() = default;
    RuntimeDatabaseFileProtectionPort(const RuntimeDatabaseFileProtectionPort&) = default;
    RuntimeDatabaseFileProtectionPort& operator=(const RuntimeDatabaseFileProtectionPort&) = default;
};

}  // namespace vesk::runtime
