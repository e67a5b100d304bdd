// The data protection stand-in: one random key per user, made once, never replaced; labels are
// associated data only.
#include "posix/data_protection.h"

#include "platform_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

extern char** environ;

namespace vesk::posix {
namespace {

using windows_platform::testing::bytesOf;
using windows_platform::testing::contentOf;
using windows_platform::testing::modeOf;
using windows_platform::testing::PlatformFolder;
using windows_platform::testing::ProtectionKeyHome;
using windows_platform::testing::ScopedEnvironment;
using windows_platform::testing::writeFile;

const std::vector<std::uint8_t> kLabel = bytesOf("label");
const std::vector<std::uint8_t> kValue = bytesOf("the value");

// A uid that is not the caller's: the suite may itself run as "nobody" (65534), and giving a file
// to oneself makes nothing foreign.
uid_t dataProtectionOtherUser() {
    return ::geteuid() == 65534 ? 65533 : 65534;
}

TEST(DataProtection, MakesOneOwnerOnlyKeyAndOpensOnlyUnderItsLabel) {
    const ProtectionKeyHome home;
    EXPECT_EQ(protectionKeyPath(), home.keyPath());
    EXPECT_FALSE(unprotectWithUserKey(kLabel, std::vector<std::uint8_t>(40, 1)).has_value());
    EXPECT_FALSE(windows_platform::testing::exists(home.keyPath())) << "opening makes no key";

    const auto sealed = protectWithUserKey(kLabel, kValue);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(modeOf(home.configHome() + "/halvo"), 0700u);
    EXPECT_EQ(modeOf(home.keyPath()), 0600u);
    const std::string key = contentOf(home.keyPath());
    EXPECT_EQ(key.size(), 32u);

    EXPECT_EQ(unprotectWithUserKey(kLabel, *sealed), kValue);
    EXPECT_FALSE(unprotectWithUserKey(bytesOf("labe1"), *sealed).has_value());
    ASSERT_TRUE(protectWithUserKey(bytesOf("other"), kValue).has_value());
    EXPECT_EQ(contentOf(home.keyPath()), key) << "the key is made once";

    // A key of the same labels under another user's home does not open it: the key is random,
    // not derived from the labels.
    const ProtectionKeyHome other;
    EXPECT_FALSE(unprotectWithUserKey(kLabel, *sealed).has_value());
    ASSERT_TRUE(protectWithUserKey(kLabel, kValue).has_value());
    EXPECT_NE(contentOf(other.keyPath()), key);
}

TEST(DataProtection, AnUnreadableKeyIsAnErrorAndIsKept) {
    struct Case {
        const char* name;
        const char* content;  // null: a folder in its place
        mode_t mode;
        bool foreign;  // owned by another user
    };
    const Case cases[] = {
        {"short", "0123456789012345678901234567890", 0600, false},
        {"long", "012345678901234567890123456789012", 0600, false},
        {"empty", "", 0600, false},
        {"another user's", "01234567890123456789012345678901", 0600, true},
        {"a folder", nullptr, 0700, false},
    };
    for (const Case& c : cases) {
        const ProtectionKeyHome home;
        ASSERT_EQ(::mkdir((home.configHome() + "/halvo").c_str(), 0700), 0);
        if (c.content == nullptr) {
            ASSERT_EQ(::mkdir(home.keyPath().c_str(), c.mode), 0);
        } else {
            writeFile(home.keyPath(), c.content, c.mode);
        }
        if (c.foreign &&
            ::chown(home.keyPath().c_str(), dataProtectionOtherUser(), static_cast<gid_t>(-1)) != 0) {
            continue;  // only root can give a file away
        }
        EXPECT_FALSE(protectWithUserKey(kLabel, kValue).has_value()) << c.name;
        EXPECT_EQ(modeOf(home.keyPath()), c.mode) << c.name;
        if (c.content != nullptr) {
            EXPECT_EQ(contentOf(home.keyPath()), c.content) << c.name << ": never replaced";
        }
    }
}

TEST(DataProtection, ConfigurationFolderFromTheEnvironment) {
    const PlatformFolder home;
    const ScopedEnvironment homeVariable("HOME", home.root().c_str());
    for (const char* configured : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        const ScopedEnvironment config("XDG_CONFIG_HOME", configured);
        EXPECT_EQ(protectionKeyPath(), home.path(".config/halvo/protection-v1.key"))
            << (configured == nullptr ? "unset" : configured);
    }
    const ScopedEnvironment missing("XDG_CONFIG_HOME", home.path("missing").c_str());
    EXPECT_EQ(protectionKeyPath(), "") << "a named folder must exist";
    EXPECT_FALSE(protectWithUserKey(kLabel, kValue).has_value());
}

// What one program that seals `seals` times wrote on stderr, and whether every seal succeeded.
struct ChildRun {
    bool sealed = false;
    std::string said;
};
ChildRun sealInAnotherProgram(int seals) {
    ChildRun run;
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    const std::string count = std::to_string(seals);
    char* const arguments[] = {const_cast<char*>(HALVO_PROTECTION_KEY_CHILD), const_cast<char*>("the value"),
                               const_cast<char*>(count.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, HALVO_PROTECTION_KEY_CHILD, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);
    if (spawned == 0) {
        char buffer[512];
        ssize_t got = 0;
        while ((got = ::read(errors[0], buffer, sizeof buffer)) > 0) run.said.append(buffer, static_cast<std::size_t>(got));
        int status = 0;
        run.sealed = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ::close(errors[0]);
    return run;
}

// A session bus with no Secret Service on it: the key file serves, and a program says so in one
// line however often it needs the key, at its first start (the key made) and at later ones (the
// key found in its file, which cannot move into a keyring).
TEST(DataProtection, WithNoSecretServiceOnTheBusEachStartSaysOnceWhereTheKeyIs) {
    const ProtectionKeyHome home;
    const PlatformFolder bus;
    const std::string address = "unix:path=" + bus.path("no-bus-here");
    const ScopedEnvironment announced("DBUS_SESSION_BUS_ADDRESS", address.c_str());
    for (const char* start : {"first start", "second start", "third start"}) {
        SCOPED_TRACE(start);
        const ChildRun run = sealInAnotherProgram(3);
        EXPECT_TRUE(run.sealed);
        EXPECT_EQ(std::count(run.said.begin(), run.said.end(), '\n'), 1) << run.said;
        EXPECT_NE(run.said.find("no Secret Service answers"), std::string::npos) << run.said;
        EXPECT_NE(run.said.find(home.keyPath()), std::string::npos) << run.said;
        EXPECT_EQ(contentOf(home.keyPath()).size(), 32u);
    }
}

}  // namespace
}  // namespace vesk::posix
