// After the data-protection key moves into the keyring a new key seals from then on, and each
// data folder's values sealed under the old key are sealed again under the new one when that data
// folder next opens: a copy of the old key file opens none of them afterwards, a kill at any step
// leaves every value openable, and a backup restored afterwards (the key file back without its
// marker) never replaces the keyring's key. Against a real gnome-keyring-daemon on a private bus.
#include "windows/auth_record_store.h"
#include "windows/data_directory.h"
#include "windows/host_callback_answer.h"
#include "windows/runtime_secret_store.h"

#include "platform_test_support.h"
#include "support/private_desktop_session.h"

#include "posix/secret_service_key.h"

#include "core/enum_number.h"
#include "handle/secure_item_names.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace vesk::windows_platform {
namespace {

using testing::bytesOf;
using testing::contentOf;
using testing::exists;
using testing::kProfile;
using testing::PlatformFolder;
using testing::ProtectionKeyHome;
using testing::ScopedEnvironment;
using testing::writeFile;

const std::vector<std::uint8_t> kRecord = bytesOf("the sign-in record");

// The profile's secrets the runtime keeps: the device key set, the media identity secret, the
// registration key and master keys of three generations.
std::map<std::string, std::vector<std::uint8_t>> profileSecrets() {
    return {
        {std::string(runtime::kDeviceKeySetItem), bytesOf("device key set")},
        {runtime::scopedItemName(runtime::kMediaIdentitySecretItemPrefix, kProfile), bytesOf("media identity")},
        {runtime::scopedItemName(runtime::kRegistrationKeyItemPrefix, kProfile), bytesOf("registration key")},
        {runtime::accountMasterItemName(kProfile, 1), bytesOf("master key 1")},
        {runtime::accountMasterItemName(kProfile, 2), bytesOf("master key 2")},
        {runtime::accountMasterItemName(kProfile, 3), bytesOf("master key 3")},
    };
}

// Opens the data folder (its start steps run) and closes it again.
void openDataFolder(const DataDirectoryLayout& layout) {
    bool alreadyRunning = false;
    const std::unique_ptr<DataDirectory> opened = DataDirectory::open(layout, &alreadyRunning);
    ASSERT_NE(opened, nullptr);
}

// The values of the data folder that open under the current key setting ("" for one that does not).
std::map<std::string, std::string> openedValues(const DataDirectoryLayout& layout) {
    std::map<std::string, std::string> opened;
    std::vector<std::uint8_t> out;
    const auto auth = AuthRecordStore::open(layout.auth);
    opened["record"] = auth && auth->read(out) == AuthRecordReadResult::present ? std::string(out.begin(), out.end())
                                                                                : std::string();
    const auto store = RuntimeSecretStore::open(layout.runtimeSecrets, kProfile);
    for (const auto& [name, value] : profileSecrets()) {
        opened[name] = store && store->load(bytesOf(name), out) == HostCallbackAnswer::success
                           ? std::string(out.begin(), out.end())
                           : std::string();
    }
    return opened;
}

std::map<std::string, std::string> expectedValues() {
    std::map<std::string, std::string> expected{{"record", std::string(kRecord.begin(), kRecord.end())}};
    for (const auto& [name, value] : profileSecrets()) expected[name] = std::string(value.begin(), value.end());
    return expected;
}

// The files that hold the values, by path.
std::vector<std::string> valueFiles(const DataDirectoryLayout& layout) {
    std::vector<std::string> files{layout.auth + "/current"};
    for (const auto& entry : std::filesystem::directory_iterator(layout.runtimeSecrets + "/" + kProfile)) {
        files.push_back(entry.path());
    }
    return files;
}

// The next start of the program on the data folder in `base`, in a process of its own (the first
// store attempt of this process is spent): whether it opened, and what it said on stderr.
bool openDataFolderInNextStart(const std::string& base, std::string& said) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    char* const arguments[] = {const_cast<char*>(HALVO_DATA_FOLDER_CHILD), const_cast<char*>(base.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, HALVO_DATA_FOLDER_CHILD, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    said.clear();
    char buffer[256];
    ssize_t got = 0;
    while (spawned == 0 && (got = ::read(output[0], buffer, sizeof buffer)) > 0) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    int status = 0;
    return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The folder's current key in the keyring; all zero when there is none.
posix::SecretServiceKey currentKeyOf(const ProtectionKeyHome& home) {
    posix::SecretServiceKey key{};
    if (posix::lookUpSecretServiceKey(home.configHome(), key) != posix::SecretServiceAnswer::found) key.fill(0);
    return key;
}

class ProtectedValueResealTest : public ::testing::Test {
protected:
    void SetUp() override {
        address_ = vesk::testing::privateDesktopSession();
        ASSERT_FALSE(address_.empty());
    }
    std::string address_;
};

TEST_F(ProtectedValueResealTest, TheNextOpenSealsEveryValueUnderTheNewKeyAndAKillLeavesThemOpenable) {
    struct Case {
        const char* name;
        std::size_t restored;  // files put back as they were before the first re-seal (a kill before them)
    };
    const Case cases[] = {
        {"not killed", 0},
        {"killed after the move, before the re-seal", 1000},
        {"killed halfway through the re-seal", 3},
    };
    for (const Case& c : cases) {
        const ProtectionKeyHome home;
        const PlatformFolder base;
        const DataDirectoryLayout layout = layoutInBase(base.root());
        ASSERT_TRUE(layout.usable());
        // Without a bus: the key file seals every value.
        openDataFolder(layout);
        ASSERT_TRUE(AuthRecordStore::open(layout.auth)->write(kRecord.data(), kRecord.size())) << c.name;
        const auto store = RuntimeSecretStore::open(layout.runtimeSecrets, kProfile);
        ASSERT_NE(store, nullptr);
        for (const auto& [name, value] : profileSecrets()) {
            ASSERT_EQ(store->put(bytesOf(name), value.data(), value.size(), runtime::numberOf(SecretWriteMode::create)),
                      HostCallbackAnswer::success)
                << name;
        }
        const std::string oldKey = contentOf(home.keyPath());
        std::map<std::string, std::string> before;
        for (const std::string& file : valueFiles(layout)) before[file] = contentOf(file);

        {
            const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
            openDataFolder(layout);  // the key moves in, then the values are sealed again
            std::size_t restored = 0;
            for (const auto& [file, content] : before) {
                if (restored++ < c.restored) writeFile(file, content, 0600);
            }
            EXPECT_EQ(openedValues(layout), expectedValues()) << c.name << ": every value opens after a kill";
            openDataFolder(layout);  // the next open finishes the work
            EXPECT_EQ(openedValues(layout), expectedValues()) << c.name;

            // Backups restored, each met by the next start: the configuration folder from before the
            // move (the key file back, no marker) beside this data folder, whose values were sealed
            // since the move; then both folders from before the move. The keyring's key stays the
            // current one, so every value opens either way.
            const posix::SecretServiceKey current = currentKeyOf(home);
            ASSERT_NE(current, posix::SecretServiceKey{}) << c.name;
            for (const bool dataFolderToo : {false, true}) {
                const char* restore = dataFolderToo ? "both folders restored" : "the configuration folder restored";
                ASSERT_EQ(::unlink(home.markerPath().c_str()), 0) << c.name << ": " << restore;
                writeFile(home.keyPath(), oldKey, 0600);
                if (dataFolderToo) {
                    for (const auto& [file, content] : before) writeFile(file, content, 0600);
                }
                std::string said;
                ASSERT_TRUE(openDataFolderInNextStart(base.root(), said)) << c.name << ": " << restore << ": " << said;
                EXPECT_EQ(openedValues(layout), expectedValues()) << c.name << ": " << restore;
                EXPECT_EQ(currentKeyOf(home), current) << c.name << ": " << restore << ": the current key was replaced";
                EXPECT_FALSE(exists(home.keyPath())) << c.name << ": " << restore;
                EXPECT_TRUE(exists(home.markerPath())) << c.name << ": " << restore;
                EXPECT_EQ(said.find("a new key seals"), std::string::npos) << c.name << ": " << restore << ": " << said;
                EXPECT_NE(said.find("came back"), std::string::npos) << c.name << ": " << restore << ": " << said;
            }
        }

        // A copy of the old key file, as a backup holds it, opens none of them now.
        const ProtectionKeyHome copy;
        ASSERT_EQ(::mkdir((copy.configHome() + "/halvo").c_str(), 0700), 0);
        writeFile(copy.keyPath(), oldKey, 0600);
        for (const auto& [name, value] : openedValues(layout)) {
            EXPECT_EQ(value, "") << c.name << ": " << name << " opens under the old key";
        }
    }
}

}  // namespace
}  // namespace vesk::windows_platform
