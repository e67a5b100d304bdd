// The data protection stand-in: one random key per user, made once, never replaced; labels are
// associated data only. A key file, its folder or its lock that cannot be used is said once and left
// as it is; the default configuration folder is made only where no other user can change it.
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
using windows_platform::testing::HeldProtectionLock;
using windows_platform::testing::ScopedEnvironment;
using windows_platform::testing::ScopedProtectionLockWait;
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

// How many lines `said` holds.
std::size_t linesIn(const std::string& said) {
    return static_cast<std::size_t>(std::count(said.begin(), said.end(), '\n'));
}

// A key file, its folder or the key's lock that cannot be used is an error: never replaced, left
// as it is, and said in one line however often the key is needed, naming the file and what is
// wrong with it.
TEST(DataProtection, AKeyThatCannotBeUsedIsAnErrorSaidOnceAndKept) {
    enum class Object : unsigned {
        keyFile = 0,      // protection-v1.key holds `content`
        keyFolder = 1,    // a folder in the key file's place
        keyFifo = 2,      // a FIFO in the key file's place
        linkedFolder = 3, // "halvo" is a link to a folder of ours
        lockLink = 4,     // protection-v1.lock is a link to a file of ours
        lockFifo = 5,     // a FIFO in the lock's place
        lockForeign = 6,  // the lock file belongs to another user
    };
    struct Case {
        const char* name;
        Object object;
        const char* content;  // the key file's, with keyFile
        bool foreign;         // the key file belongs to another user
        const char* named;    // the file the line names, in "halvo"
        const char* reason;
    };
    const Case cases[] = {
        {"short", Object::keyFile, "0123456789012345678901234567890", false, "protection-v1.key",
         "it holds 31 bytes, not 32"},
        {"long", Object::keyFile, "012345678901234567890123456789012", false, "protection-v1.key",
         "it holds 33 bytes, not 32"},
        {"empty", Object::keyFile, "", false, "protection-v1.key", "it holds 0 bytes, not 32"},
        {"another user's", Object::keyFile, "01234567890123456789012345678901", true, "protection-v1.key",
         "it belongs to user"},
        {"a folder", Object::keyFolder, nullptr, false, "protection-v1.key", "it is a folder, not a regular file"},
        {"a FIFO", Object::keyFifo, nullptr, false, "protection-v1.key", "it is a FIFO, not a regular file"},
        {"a linked key folder", Object::linkedFolder, nullptr, false, "", "it is a symbolic link"},
        {"a linked lock", Object::lockLink, nullptr, false, "protection-v1.lock", "it is a symbolic link"},
        {"a FIFO lock", Object::lockFifo, nullptr, false, "protection-v1.lock", "it is a FIFO, not a regular file"},
        {"another user's lock", Object::lockForeign, nullptr, false, "protection-v1.lock", "it belongs to user"},
    };
    for (const Case& c : cases) {
        const ProtectionKeyHome home;
        const std::string folder = home.configHome() + "/halvo";
        const std::string lock = folder + "/protection-v1.lock";
        if (c.object == Object::linkedFolder) {
            ASSERT_EQ(::mkdir((home.configHome() + "/elsewhere").c_str(), 0700), 0);
            writeFile(home.configHome() + "/elsewhere/protection-v1.key", "01234567890123456789012345678901");
            ASSERT_EQ(::symlink((home.configHome() + "/elsewhere").c_str(), folder.c_str()), 0);
        } else {
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        }
        if (c.object == Object::keyFile) writeFile(home.keyPath(), c.content, 0600);
        if (c.object == Object::keyFolder) {
            ASSERT_EQ(::mkdir(home.keyPath().c_str(), 0700), 0);
        }
        if (c.object == Object::keyFifo) {
            ASSERT_EQ(::mkfifo(home.keyPath().c_str(), 0600), 0);
        }
        if (c.object == Object::lockLink) {
            writeFile(folder + "/target", "");
            ASSERT_EQ(::symlink((folder + "/target").c_str(), lock.c_str()), 0);
        }
        if (c.object == Object::lockFifo) {
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        }
        if (c.object == Object::lockForeign) writeFile(lock, "", 0600);
        const std::string foreignPath = c.foreign ? home.keyPath() : lock;
        if ((c.foreign || c.object == Object::lockForeign) &&
            ::chown(foreignPath.c_str(), dataProtectionOtherUser(), static_cast<gid_t>(-1)) != 0) {
            continue;  // only root can give a file away
        }
        struct stat before {};
        const std::string watched = c.object == Object::linkedFolder ? folder : folder + "/" + c.named;
        ASSERT_EQ(::lstat(watched.c_str(), &before), 0) << c.name;

        ::testing::internal::CaptureStderr();
        for (int load = 0; load < 3; ++load) {
            EXPECT_FALSE(protectWithUserKey(kLabel, kValue).has_value()) << c.name;
            EXPECT_FALSE(unprotectWithUserKey(kLabel, std::vector<std::uint8_t>(40, 1)).has_value()) << c.name;
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(linesIn(said), 1u) << c.name << ": " << said;
        EXPECT_NE(said.find(watched + " cannot be used: " + c.reason), std::string::npos) << c.name << ": " << said;
        EXPECT_NE(said.find("it is left as it is"), std::string::npos) << c.name << ": " << said;

        struct stat after {};
        ASSERT_EQ(::lstat(watched.c_str(), &after), 0) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
        if (c.object == Object::keyFile) {
            EXPECT_EQ(contentOf(home.keyPath()), c.content) << c.name << ": never replaced";
        }
        if (c.object == Object::linkedFolder) {
            EXPECT_EQ(contentOf(home.configHome() + "/elsewhere/protection-v1.key"), "01234567890123456789012345678901");
        }
        if (c.object >= Object::lockLink) {
            EXPECT_FALSE(windows_platform::testing::exists(home.keyPath())) << c.name << ": a key made without the lock";
        }
    }
}

// After a wait for the key's lock timed out the loads only try it briefly and blame its holder;
// a lock file that then cannot be used ends that: the load says what is wrong with the file, and
// the key no longer reads as refused by the keyring (a restore then tells the person what it is).
TEST(DataProtection, ALockFileThatCannotBeUsedAfterATimedOutWaitEndsTheShortTry) {
    enum class Lock : unsigned { link = 0, fifo = 1, foreign = 2 };
    for (const Lock kind : {Lock::link, Lock::fifo, Lock::foreign}) {
        SCOPED_TRACE(static_cast<unsigned>(kind));
        const ProtectionKeyHome home;
        const std::string lock = home.configHome() + "/halvo/protection-v1.lock";
        ASSERT_TRUE(protectWithUserKey(kLabel, kValue).has_value());  // the key file, and the lock file
        const ScopedProtectionLockWait shortWait(50);
        {
            HeldProtectionLock held(home.configHome());
            ASSERT_TRUE(held.held());
            ::testing::internal::CaptureStderr();
            EXPECT_FALSE(protectWithUserKey(kLabel, kValue).has_value());
            const std::string said = ::testing::internal::GetCapturedStderr();
            EXPECT_NE(said.find("another program holds the data-protection key's lock"), std::string::npos) << said;
            EXPECT_TRUE(userKeyRefusedByKeyring());
            if (kind == Lock::foreign) {
                if (::chown(lock.c_str(), dataProtectionOtherUser(), static_cast<gid_t>(-1)) != 0) {
                    allowKeyringPromptAgain();
                    continue;  // only root can give a file away
                }
            } else {
                ASSERT_EQ(::unlink(lock.c_str()), 0);
                if (kind == Lock::link) {
                    writeFile(home.configHome() + "/target", "");
                    ASSERT_EQ(::symlink((home.configHome() + "/target").c_str(), lock.c_str()), 0);
                } else {
                    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
                }
            }
        }
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(protectWithUserKey(kLabel, kValue).has_value());
        EXPECT_FALSE(userKeyRefusedByKeyring()) << "the lock's holder is not blamed for a lock file that cannot be used";
        EXPECT_FALSE(protectWithUserKey(kLabel, kValue).has_value());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(linesIn(said), 1u) << said;
        EXPECT_NE(said.find(lock + " cannot be used: "), std::string::npos) << said;
        EXPECT_EQ(said.find("another program holds"), std::string::npos) << said;
        EXPECT_EQ(contentOf(home.keyPath()).size(), 32u) << "the key file is left as it is";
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

// With no XDG_CONFIG_HOME the default "~/.config" is made when missing, but only once the folders
// above it are judged: above a home another user can change, the start is refused and nothing is
// made, at the start's check and at every key load alike. What is made is judged as before.
TEST(DataProtection, TheDefaultConfigurationFolderIsMadeOnlyWhereNoOtherUserCanChangeTheFoldersAbove) {
    struct Case {
        const char* name;
        mode_t outerMode;
        bool foreignGroup;  // the outer folder's group is another's
        bool refused;
    };
    const Case cases[] = {
        {"a root-owned 0777 above the home", 0777, false, true},
        {"a 0775 of another's group above the home", 0775, true, true},
        {"a sticky 1777 above the home", 01777, false, false},
        {"a 0755 above the home", 0755, false, false},
    };
    const ScopedEnvironment noConfig("XDG_CONFIG_HOME", nullptr);
    const ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    for (const Case& c : cases) {
        const PlatformFolder temporary;
        const std::string outer = temporary.path("outer");
        const std::string home = outer + "/home";
        const std::string config = home + "/.config";
        ASSERT_EQ(::mkdir(outer.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        if (c.foreignGroup && ::chown(outer.c_str(), static_cast<uid_t>(-1), ::getegid() == 65534 ? 65533 : 65534) != 0) {
            continue;  // only root can give a folder away
        }
        ASSERT_EQ(::chmod(outer.c_str(), c.outerMode), 0);
        const ScopedEnvironment homeVariable("HOME", home.c_str());

        const UntrustedFolder unsafe = unsafeConfigurationFolder();
        EXPECT_EQ(unsafe.folder, c.refused ? outer : std::string()) << c.name;
        EXPECT_EQ(unsafe.cause, c.refused ? FolderDistrust::othersCanWrite : FolderDistrust::none) << c.name;
        EXPECT_EQ(windows_platform::testing::exists(config), !c.refused) << c.name << ": made at the start's check";
        if (!c.refused) {
            EXPECT_EQ(modeOf(config), 0700u) << c.name;
            ASSERT_EQ(::rmdir(config.c_str()), 0);  // the key's load makes it again
        }
        ::testing::internal::CaptureStderr();
        const std::string keyPath = protectionKeyPath();
        const auto sealed = protectWithUserKey(kLabel, kValue);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(keyPath, c.refused ? std::string() : config + "/halvo/protection-v1.key") << c.name;
        EXPECT_EQ(sealed.has_value(), !c.refused) << c.name;
        EXPECT_EQ(windows_platform::testing::exists(config), !c.refused) << c.name << ": made at a key load";
        if (c.refused) {
            EXPECT_NE(said.find("\"" + outer + "\" can be written by another user"), std::string::npos)
                << c.name << ": " << said;
        }
        ::chmod(outer.c_str(), 0700);
    }

    // The folders above are fine, the made folder is judged as any other: here made and then opened
    // to others by this test, so the start is refused for it.
    const PlatformFolder temporary;
    const std::string home = temporary.path("home");
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    const ScopedEnvironment homeVariable("HOME", home.c_str());
    EXPECT_EQ(unsafeConfigurationFolder().cause, FolderDistrust::none);
    ASSERT_EQ(::chmod((home + "/.config").c_str(), 0777), 0);
    EXPECT_EQ(unsafeConfigurationFolder().folder, home + "/.config");
    EXPECT_EQ(protectionKeyPath(), "");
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
