// Shared by the platform tests: a temporary folder named by its canonical path (the storage
// refuses links anywhere on a path, and the system's temporary folder may be reached through
// one), a logout folder with an empty journal, fixed ids and a seeded intent, file helpers, an
// environment variable set for one scope, and a runtime folder of the test's own.
#pragma once

#include "runtime/support/temp_database.h"

#include "posix/access_acl.h"
#include "windows/logout_journal.h"
#include "windows/logout_record.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::windows_platform::testing {

inline constexpr char kUserId[] = "11111111-1111-4111-8111-111111111111";
inline constexpr char kOtherUserId[] = "22222222-2222-4222-8222-222222222222";
inline constexpr char kDeviceId[] = "33333333-3333-4333-8333-333333333333";
inline constexpr char kOtherDeviceId[] = "44444444-4444-4444-8444-444444444444";
inline constexpr char kLogoutId[] = "55555555-5555-4555-8555-555555555555";
inline constexpr char kOtherLogoutId[] = "66666666-6666-4666-8666-666666666666";
inline constexpr char kReplacementDeviceId[] = "77777777-7777-4777-8777-777777777777";
inline constexpr char kProfile[] = "alice";

class PlatformFolder {
public:
    PlatformFolder() : root_(std::filesystem::canonical(folder_.path()).string()) {}
    const std::string& root() const { return root_; }
    std::string path(std::string_view name) const { return root_ + "/" + std::string(name); }

private:
    runtime::testing::TempFolder folder_;
    std::string root_;
};

std::vector<std::uint8_t> bytesOf(std::string_view text);
// The whole file, empty when it cannot be read.
std::string contentOf(const std::string& path);
// Creates or truncates the file with `text` and gives it `mode` (a gtest failure when it cannot).
void writeFile(const std::string& path, std::string_view text, mode_t mode = 0600);
// The permission bits of the object (links not followed).
mode_t modeOf(const std::string& path);
// The path names anything (links not followed).
bool exists(const std::string& path);

// One entry of an access ACL, and the bytes of "system.posix_acl_access" as the kernel keeps them
// (posix/access_acl.h), written out here apart from the parser.
struct RawAclEntry {
    posix::AclTag tag;
    std::uint16_t permissions;
    std::uint32_t id;
};
inline constexpr std::uint32_t kNoAclId = 0xFFFFFFFF;
std::vector<std::uint8_t> accessAclBytes(std::uint32_t version, const std::vector<RawAclEntry>& entries);

// Sets (or, for null, unsets) an environment variable until the scope ends.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string previous_;
};

// XDG_CONFIG_HOME pointed at a fresh temporary folder, so the data protection key is this
// fixture's own; and no session bus, so the key is the file's whatever bus the process has (the
// keyring's tests announce their private bus again inside).
class ProtectionKeyHome {
public:
    ProtectionKeyHome() : environment_("XDG_CONFIG_HOME", folder_.root().c_str()) {}
    const std::string& configHome() const { return folder_.root(); }
    std::string keyPath() const { return folder_.path("halvo/protection-v1.key"); }
    std::string markerPath() const { return folder_.path("halvo/protection-v1.keyring"); }

private:
    PlatformFolder folder_;
    ScopedEnvironment environment_;
    ScopedEnvironment noBus_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
};

// XDG_RUNTIME_DIR pointed at a fresh owner-only temporary folder for one scope: what a program or
// shell the test starts in its own process makes there (the hand-over socket) is the test's, never
// left in the runtime folder of whoever runs the tests, nor found by the next test.
class OwnRuntimeFolder {
public:
    OwnRuntimeFolder() : environment_("XDG_RUNTIME_DIR", folder_.root().c_str()) {}
    const std::string& path() const { return folder_.root(); }

private:
    PlatformFolder folder_;
    ScopedEnvironment environment_;
};

// The bound on the wait for the data-protection key's lock, shortened for one scope.
class ScopedProtectionLockWait {
public:
    explicit ScopedProtectionLockWait(std::uint32_t milliseconds);
    ~ScopedProtectionLockWait();
    ScopedProtectionLockWait(const ScopedProtectionLockWait&) = delete;
    ScopedProtectionLockWait& operator=(const ScopedProtectionLockWait&) = delete;
};

// The data-protection key's lock of the configuration folder `configHome` (whose folder "halvo"
// exists) held through an open of its own, as another program holds it while its keyring's
// unlock prompt stays open; until release() or the scope's end.
class HeldProtectionLock {
public:
    explicit HeldProtectionLock(const std::string& configHome);
    ~HeldProtectionLock();
    HeldProtectionLock(const HeldProtectionLock&) = delete;
    HeldProtectionLock& operator=(const HeldProtectionLock&) = delete;

    bool held() const { return held_; }
    void release();

private:
    int fd_ = -1;
    bool held_ = false;
};

// "<temp>/logout-v1" (0700) holding a freshly created journal.
class LogoutFolder {
public:
    LogoutFolder() : directory_(folder_.path("logout-v1")) {
        ::mkdir(directory_.c_str(), 0700);
        journal_ = openLogoutDatabase(journalPath(), LogoutDatabaseMode::create);
    }
    const PlatformFolder& folder() const { return folder_; }
    const std::string& directory() const { return directory_; }
    std::string journalPath() const { return directory_ + "/logout.sqlite3"; }
    std::string lockPath(std::string_view profile = kProfile) const {
        return directory_ + "/" + std::string(profile) + ".owner.lock";
    }
    LogoutJournalDatabase& journal() const { return *journal_; }

    // Writes `state`'s record (kLogoutId, kUserId, deviceId, a secret of 0xAB bytes, and
    // kReplacementDeviceId when replaced) for the profile; none writes nothing.
    void seed(LogoutIntentState state, std::string_view profile = kProfile, std::string_view deviceId = kDeviceId) const;
    // Writes raw record bytes for a profile name.
    void seedRaw(std::string_view profile, const std::vector<std::uint8_t>& record) const;

private:
    PlatformFolder folder_;
    std::string directory_;
    std::unique_ptr<LogoutJournalDatabase> journal_;
};

// The seeded intent of LogoutFolder::seed.
LogoutIntent seededIntent(LogoutIntentState state, std::string_view deviceId = kDeviceId);

}  // namespace vesk::windows_platform::testing
