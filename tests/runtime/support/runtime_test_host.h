// A host for the runtime handle written for the tests: a data folder's runtime area in a temporary
// folder (R/logout-v1 with its journal, R/profiles/<profile>), the host table's callbacks over it,
// and in-memory secrets. Everything reaches the runtime through the C entries only.
//
// Layout: R is the temporary folder; the logout folder R/logout-v1 and the journal in it are made
// once; the profile folder R/profiles/<profile> is made by addProfile (the constructor adds the
// default profile). protectPath and protectOwnerLock record their calls and answer as set.
#pragma once

#include <vesk/runtime.h>

#include "runtime/support/memory_secret_host.h"
#include "runtime/support/temp_database.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {

inline constexpr char kTestProfile[] = "profile-a";
inline constexpr char kTestUserId[] = "6f1c2a4e-8b3d-4c5e-9f70-1a2b3c4d5e6f";

class RuntimeTestHost {
public:
    explicit RuntimeTestHost(std::string profile = kTestProfile);

    const std::string& root() const { return root_; }
    std::string logoutDirectory() const { return root_ + "/logout-v1"; }
    std::string profileDirectory() const { return root_ + "/profiles/" + profile; }
    std::string databaseFile() const { return profileDirectory() + "/runtime.sqlite3"; }

    // The host table for `profile`, pointing at this host.
    VeskRuntimeHostV2 table();

    // vesk_runtime_handle_open_v2 with a fresh result; the handle lands in `handle`.
    struct Opened {
        std::uint32_t code = 0;
        VeskRuntimeOpenResultV1 result{};
    };
    Opened open(VeskRuntimeHandle** handle);
    Opened open(const VeskRuntimeHostV2& table, VeskRuntimeHandle** handle);

    std::string profile;
    std::string profileView;  // what the table names; defaults to `profile`
    std::optional<std::string> databasePathAnswer;  // overrides databaseFile()
    std::optional<std::string> logoutDirectoryAnswer;  // overrides logoutDirectory()
    std::optional<std::string> storageLabel;        // the storageLabel callback, when set
    std::int32_t protectAnswer = VESK_RUNTIME_HOST_SUCCESS;
    std::int32_t ownerLockAnswer = VESK_RUNTIME_HOST_SUCCESS;
    std::uint32_t ownerLockWait = 0;
    MemorySecretHost secrets;

    std::mutex callsMutex;
    std::vector<std::uint32_t> protectModes;  // protectPath, in order
    int callbacks = 0;                         // every callback of the table, publish excepted

private:
    static std::int32_t databasePath(void* userData, const VeskRuntimeText*, VeskRuntimeHostBuffer* buffer);
    static std::int32_t logoutDirectoryOf(void* userData, const VeskRuntimeText*, VeskRuntimeHostBuffer* buffer);
    static std::int32_t storageLabelOf(void* userData, const VeskRuntimeText*, VeskRuntimeHostBuffer* buffer);
    static std::int32_t protectPath(void* userData, const VeskRuntimeText*, std::uint32_t mode);
    static std::int32_t protectOwnerLock(void* userData, const VeskRuntimeText*, std::uint32_t mode);
    static std::int32_t readSecret(void* userData, const VeskRuntimeText* name, VeskRuntimeHostBuffer* buffer);
    static std::int32_t writeSecret(void* userData, const VeskRuntimeText* name, const VeskRuntimeBytes* value,
                                    std::uint32_t mode);
    static void publish(void*, const VeskRuntimeEventV1*) {}
    void counted();

    TempFolder folder_;
    std::string root_;
};

VeskRuntimeText textView(const std::string& text);
// Answers `text` by the two-call protocol of the host's value callbacks.
std::int32_t answerHostText(const std::string& text, VeskRuntimeHostBuffer* buffer);

}  // namespace vesk::runtime::testing
