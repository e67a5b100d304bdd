// A base folder another user can change, or one above it, is refused for the data folder and
// the configuration folder alike, and the refusal names that folder; a sticky shared folder
// stays allowed. Another user can change it through its mode bits, through a group that is not
// ours alone (another user in its member list, or another account's primary group), or through
// an access ACL; a user-private group's write and an ACL whose mask bars the write do not count.
#include "posix/data_protection.h"
#include "posix/paths.h"
#include "posix/trusted_folders.h"
#include "windows/data_directory.h"

#include "platform_test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::posix {
namespace {

using windows_platform::testing::accessAclBytes;
using windows_platform::testing::exists;
using windows_platform::testing::kNoAclId;
using windows_platform::testing::modeOf;
using windows_platform::testing::PlatformFolder;
using windows_platform::testing::RawAclEntry;
using windows_platform::testing::ScopedEnvironment;

// A uid and gid that are not the caller's (as the data-protection tests pick them).
uid_t trustedFoldersOtherUser() {
    return ::geteuid() == 65534 ? 65533 : 65534;
}

gid_t trustedFoldersOtherGroup() {
    return ::getegid() == 65534 ? 65533 : 65534;
}

// How the base's group is chosen.
enum class BaseGroup : std::uint8_t {
    ours = 0,             // our effective group, left as it is (its write bit not judged here)
    oursAlone = 1,        // our effective group, in which no other account is
    foreign = 2,          // another user's group, given to the base (only root can)
    sharedByMember = 3,   // our effective group, whose member list names another user
    sharedAsPrimary = 4,  // our effective group, another account's primary group
};

// The access ACL given to the base after its mode, as the kernel keeps it.
enum class BaseAcl : std::uint8_t {
    none = 0,
    otherUserWrites = 1,   // user:<other>:rwx, mask rwx
    otherUserMasked = 2,   // user:<other>:rwx, mask r-x
    otherGroupWrites = 3,  // group:<other>:rwx, mask rwx
    usWrite = 4,           // user:<us>:rwx, mask rwx
};

// The group and user databases as the files /etc/group and /etc/passwd hold them, read apart
// from the name service the code asks.
struct AccountFiles {
    struct Group {
        gid_t gid;
        std::vector<std::string> members;
    };
    std::vector<Group> groups;
    std::vector<std::pair<uid_t, gid_t>> accounts;  // uid, primary gid
    std::string ourName;

    AccountFiles() {
        if (std::FILE* file = std::fopen("/etc/passwd", "re")) {
            while (const passwd* account = ::fgetpwent(file)) {
                accounts.emplace_back(account->pw_uid, account->pw_gid);
                if (account->pw_uid == ::geteuid() && ourName.empty()) {
                    ourName = account->pw_name;
                }
            }
            std::fclose(file);
        }
        if (std::FILE* file = std::fopen("/etc/group", "re")) {
            while (const group* entry = ::fgetgrent(file)) {
                Group g{entry->gr_gid, {}};
                for (char** member = entry->gr_mem; *member != nullptr; ++member) {
                    g.members.emplace_back(*member);
                }
                groups.push_back(std::move(g));
            }
            std::fclose(file);
        }
    }
    bool anotherMember(gid_t gid) const {
        for (const Group& g : groups) {
            for (const std::string& member : g.members) {
                if (g.gid == gid && member != ourName) {
                    return true;
                }
            }
        }
        return false;
    }
    bool anotherPrimary(gid_t gid) const {
        for (const auto& [uid, primary] : accounts) {
            if (primary == gid && uid != ::geteuid()) {
                return true;
            }
        }
        return false;
    }
    // A group of the wanted kind: for root any such group (it becomes our effective group for
    // the case), for anyone else only the effective group.
    std::optional<gid_t> pick(BaseGroup kind) const {
        const auto fits = [&](gid_t gid) {
            switch (kind) {
            case BaseGroup::oursAlone:
                return !anotherMember(gid) && !anotherPrimary(gid);
            case BaseGroup::sharedByMember:
                return anotherMember(gid);
            case BaseGroup::sharedAsPrimary:
                return anotherPrimary(gid) && !anotherMember(gid);
            default:
                return true;
            }
        };
        if (fits(::getegid())) {
            return ::getegid();
        }
        if (::geteuid() != 0) {
            return std::nullopt;
        }
        for (const Group& g : groups) {
            if (fits(g.gid)) {
                return g.gid;
            }
        }
        return std::nullopt;
    }
};

// The process's effective group for one scope (root only; setegid reaches every thread).
class ScopedEffectiveGroup {
public:
    explicit ScopedEffectiveGroup(gid_t group) : previous_(::getegid()) {
        changed_ = group != previous_ && ::setegid(group) == 0;
    }
    ~ScopedEffectiveGroup() {
        if (changed_) {
            (void)::setegid(previous_);
        }
    }
    ScopedEffectiveGroup(const ScopedEffectiveGroup&) = delete;
    ScopedEffectiveGroup& operator=(const ScopedEffectiveGroup&) = delete;

private:
    gid_t previous_;
    bool changed_ = false;
};

// The ACL of the case, as the kernel keeps it.
std::vector<std::uint8_t> aclBytes(BaseAcl acl) {
    std::vector<RawAclEntry> entries{{AclTag::owner, 07, kNoAclId}};
    if (acl == BaseAcl::otherUserWrites || acl == BaseAcl::otherUserMasked) {
        entries.push_back({AclTag::namedUser, 07, trustedFoldersOtherUser()});
    }
    if (acl == BaseAcl::usWrite) {
        entries.push_back({AclTag::namedUser, 07, ::geteuid()});
    }
    entries.push_back({AclTag::owningGroup, 0, kNoAclId});
    if (acl == BaseAcl::otherGroupWrites) {
        entries.push_back({AclTag::namedGroup, 07, trustedFoldersOtherGroup()});
    }
    entries.push_back({AclTag::mask, static_cast<std::uint16_t>(acl == BaseAcl::otherUserMasked ? 05 : 07), kNoAclId});
    entries.push_back({AclTag::others, 0, kNoAclId});
    return accessAclBytes(kAclVersion, entries);
}

TEST(TrustedFolders, ABaseAnotherUserCanChangeIsRefusedAndNamed) {
    struct Case {
        const char* name;
        mode_t outerMode;  // the folder above the base
        mode_t baseMode;
        bool foreignOwner;  // the base belongs to another user
        BaseGroup group;
        BaseAcl acl;
        bool refused;
        bool outerNamed;  // the folder above is the one named
    };
    const Case cases[] = {
        {"owner-only", 0700, 0700, false, BaseGroup::ours, BaseAcl::none, false, false},
        {"writable by everyone", 0700, 0777, false, BaseGroup::ours, BaseAcl::none, true, false},
        {"writable by everyone, sticky", 0700, 01777, false, BaseGroup::ours, BaseAcl::none, false, false},
        {"another user's", 0700, 0700, true, BaseGroup::ours, BaseAcl::none, true, false},
        {"writable by another group", 0700, 0770, false, BaseGroup::foreign, BaseAcl::none, true, false},
        {"readable by another group", 0700, 0750, false, BaseGroup::foreign, BaseAcl::none, false, false},
        {"under a folder writable by everyone", 0777, 0700, false, BaseGroup::ours, BaseAcl::none, true, true},
        {"under a sticky shared folder", 01777, 0700, false, BaseGroup::ours, BaseAcl::none, false, false},
        {"writable by our user-private group (umask 002)", 0775, 0775, false, BaseGroup::oursAlone, BaseAcl::none,
         false, false},
        {"writable by our group, which lists another user", 0700, 0775, false, BaseGroup::sharedByMember,
         BaseAcl::none, true, false},
        {"writable by our group, another account's primary group", 0700, 0775, false, BaseGroup::sharedAsPrimary,
         BaseAcl::none, true, false},
        {"under a folder writable by our group, another account's primary group", 0770, 0700, false,
         BaseGroup::sharedAsPrimary, BaseAcl::none, true, true},
        {"readable by our group, another account's primary group", 0700, 0750, false, BaseGroup::sharedAsPrimary,
         BaseAcl::none, false, false},
        // ACL cases last: on a file system without ACLs the rest of the test is skipped.
        {"an ACL lets another user write", 0700, 0700, false, BaseGroup::ours, BaseAcl::otherUserWrites, true, false},
        {"an ACL lets another group write", 0700, 0700, false, BaseGroup::ours, BaseAcl::otherGroupWrites, true,
         false},
        {"an ACL for another user, its write masked", 0700, 0700, false, BaseGroup::ours, BaseAcl::otherUserMasked,
         false, false},
        {"an ACL lets us write", 0700, 0700, false, BaseGroup::ours, BaseAcl::usWrite, false, false},
    };
    const AccountFiles accounts;
    for (const Case& c : cases) {
        std::optional<gid_t> group;
        if (c.group == BaseGroup::oursAlone || c.group == BaseGroup::sharedByMember ||
            c.group == BaseGroup::sharedAsPrimary) {
            group = accounts.pick(c.group);
            if (!group) {
                std::cout << "[ note     ] " << c.name << ": not run, "
                          << (::geteuid() == 0 ? "no such group on this machine"
                                               : "this user's effective group is not of that kind")
                          << "\n";
                continue;
            }
        }
        const ScopedEffectiveGroup effective(group.value_or(::getegid()));
        ASSERT_EQ(::getegid(), group.value_or(::getegid())) << c.name;
        const PlatformFolder temporary;
        const std::string outer = temporary.path("outer");
        const std::string base = outer + "/base";
        ASSERT_EQ(::mkdir(outer.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
        // A folder made now takes our effective group; the temporary folder keeps the one it had.
        ASSERT_EQ(::chown(outer.c_str(), static_cast<uid_t>(-1), ::getegid()), 0);
        ASSERT_EQ(::chown(base.c_str(), static_cast<uid_t>(-1), ::getegid()), 0);
        if ((c.foreignOwner || c.group == BaseGroup::foreign) &&
            ::chown(base.c_str(), c.foreignOwner ? trustedFoldersOtherUser() : static_cast<uid_t>(-1),
                    c.group == BaseGroup::foreign ? trustedFoldersOtherGroup() : static_cast<gid_t>(-1)) != 0) {
            continue;  // only root can give a folder away
        }
        ASSERT_EQ(::chmod(base.c_str(), c.baseMode), 0);
        ASSERT_EQ(::chmod(outer.c_str(), c.outerMode), 0);
        if (c.acl != BaseAcl::none) {
            const std::vector<std::uint8_t> acl = aclBytes(c.acl);
            if (::setxattr(base.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
                const int error = errno;
                ASSERT_TRUE(error == ENOTSUP) << c.name << ": " << std::strerror(error);
                GTEST_SKIP() << "the file system of " << temporary.root() << " keeps no access ACLs";
            }
        }
        const std::string named = c.refused ? (c.outerNamed ? outer : base) : std::string();
        const FolderDistrust cause = !c.refused       ? FolderDistrust::none
                                     : c.foreignOwner ? FolderDistrust::foreignOwner
                                                      : FolderDistrust::othersCanWrite;
        const UntrustedFolder found = folderOthersCanChange(base);
        EXPECT_EQ(found.folder, named) << c.name;
        EXPECT_EQ(found.cause, cause) << c.name;

        EXPECT_EQ(windows_platform::layoutInBase(base).usable(), !c.refused) << c.name;
        {
            const ScopedEnvironment data("HALVO_DATA_DIRECTORY", base.c_str());
            EXPECT_EQ(windows_platform::resolveDataRoot().usable(), !c.refused) << c.name;
            EXPECT_EQ(windows_platform::unsafeDataBaseFolder().folder, named) << c.name;
        }
        const ScopedEnvironment config("XDG_CONFIG_HOME", base.c_str());
        EXPECT_EQ(unsafeConfigurationFolder().folder, named) << c.name;
        ::testing::internal::CaptureStderr();
        const std::string keyPath = protectionKeyPath();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(keyPath.empty(), c.refused) << c.name;
        if (c.refused) {
            const std::string reason = "\"" + named + "\"" +
                                       (c.foreignOwner ? " belongs to neither this user nor root"
                                                       : " can be written by another user");
            EXPECT_NE(said.find(reason), std::string::npos) << c.name << ": " << said;
            const std::vector<std::uint8_t> label{'l'};
            EXPECT_FALSE(protectWithUserKey(label, label).has_value()) << c.name;
        }
        ::chmod(outer.c_str(), 0700);
    }
}


// A folder that cannot be examined is refused, and the refusal says why.
TEST(TrustedFolders, AFolderThatCannotBeExaminedIsRefusedWithTheReason) {
    const PlatformFolder temporary;
    const std::string link = temporary.path("link");
    ASSERT_EQ(::symlink(temporary.root().c_str(), link.c_str()), 0);
    struct Case {
        const char* name;
        std::string path;
        std::string named;
        const char* reason;
    };
    const Case cases[] = {
        {"a relative path", "relative/base", "relative/base", "could not be examined: Invalid argument"},
        {"a missing folder", temporary.path("missing"), temporary.path("missing"),
         "could not be examined: No such file or directory"},
        {"a link on the way", link + "/base", link + "/base",
         "could not be examined: Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        const UntrustedFolder found = folderOthersCanChange(c.path);
        EXPECT_EQ(found.folder, c.named) << c.name;
        EXPECT_EQ(found.cause, FolderDistrust::unexamined) << c.name;
        EXPECT_EQ(untrustedFolderReason(found), "\"" + c.named + "\" " + c.reason) << c.name;
    }
    EXPECT_EQ(untrustedFolderReason(folderOthersCanChange(temporary.root())), "");
}

// Accounts that nothing on the machine names (no user or group entry): the one a start runs as
// when the suite runs as root, and another user.
struct UnusedAccounts {
    uid_t user;
    gid_t group;
    uid_t other;
};

std::optional<UnusedAccounts> unusedAccounts() {
    std::vector<uid_t> found;
    for (uid_t id = 61000; id < 62000 && found.size() < 2; ++id) {
        if (::getpwuid(id) == nullptr && ::getgrgid(static_cast<gid_t>(id)) == nullptr) {
            found.push_back(id);
        }
    }
    if (found.size() < 2) {
        return std::nullopt;
    }
    return UnusedAccounts{found[0], static_cast<gid_t>(found[0]), found[1]};
}

struct ChildStart {
    int exitCode = -1;  // -1: it did not end normally
    std::string told;   // stdout
    std::string said;   // stderr, without the sanitizer's lines
    std::string whole;  // stderr as written, for failure messages
};

// Everything until the pipe's end.
std::string drained(int fd) {
    std::string text;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// `text` without the lines a sanitizer's runtime adds ("==<pid>==…"): with /proc hidden it warns
// that it cannot read the program's name, which is not the program's word.
std::string withoutSanitizerLines(const std::string& text) {
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + at, end - at);
        const std::size_t digits = line.size() > 2 ? line.find_first_not_of("0123456789", 2) : std::string_view::npos;
        const bool fromSanitizer = line.starts_with("==") && digits != std::string_view::npos && digits > 2 &&
                                   line.substr(digits).starts_with("==");
        if (!fromSanitizer) kept.append(line);
        at = end;
    }
    return kept;
}

// What the child's exits before it runs the start mean.
constexpr int kNoMountNamespace = 121;
constexpr int kNoDrop = 122;

// The program's start on the folders the environment names (data_folder_child "start"), in a
// process of its own: as `account` when given, its groups dropped first, and with /proc hidden
// from it (an empty file system mounted over it in a mount namespace of its own) when asked.
ChildStart startInChild(const std::string& text, const std::optional<UnusedAccounts>& account, bool hideProc) {
    ChildStart result;
    int output[2];
    int errors[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return result;
    }
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return result;
    }
    char* const arguments[] = {const_cast<char*>(HALVO_DATA_FOLDER_CHILD), const_cast<char*>("start"),
                               const_cast<char*>(text.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only system calls between fork and exec: other threads of the suite may hold locks.
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(errors[1], STDERR_FILENO);
        if (hideProc && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                         ::mount("none", "/proc", "tmpfs", MS_RDONLY, nullptr) != 0)) {
            ::_exit(kNoMountNamespace);
        }
        if (account && (::setgroups(0, nullptr) != 0 || ::setresgid(account->group, account->group, account->group) != 0 ||
                        ::setresuid(account->user, account->user, account->user) != 0)) {
            ::_exit(kNoDrop);
        }
        ::execve(HALVO_DATA_FOLDER_CHILD, arguments, environ);
        ::_exit(127);
    }
    ::close(output[1]);
    ::close(errors[1]);
    // A few lines each: neither pipe fills while the other is read.
    result.told = drained(output[0]);
    result.whole = drained(errors[0]);
    result.said = withoutSanitizerLines(result.whole);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

// Every folder from "/" down to `folder` lets others pass.
bool othersMayPass(std::string folder) {
    while (true) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) {
            return false;
        }
        if (folder == "/") {
            return true;
        }
        folder = parentPath(folder);
    }
}

enum class WayOwner : std::uint8_t { us = 0, root = 1, another = 2 };

// The access ACL of the folder on the way, beside its mode.
enum class WayAcl : std::uint8_t {
    none = 0,
    anotherLists = 1,   // user:<another>:r-x
    anotherWrites = 2,  // user:<another>:rwx
};

// A data folder and a configuration folder, each in its own base, in one folder on the way:
// whoever owns that folder, whether the person may list it or only pass through it, whether an
// ACL names another user in it. A base it leaves trusted starts and keeps its values across two
// starts; one it does not is refused, naming the folder and what is wrong with it. As root the
// starts run as an unused account, since root reads any folder; run by anyone else, only the rows
// of folders of one's own run.
TEST(TrustedFolders, AFolderOnTheWayIsJudgedByWhoCanChangeItNotByWhoCanListIt) {
    struct Case {
        const char* name;
        WayOwner owner;
        mode_t mode;  // with an ACL, its group bits are the ACL's mask
        WayAcl acl;
        bool hideProc;        // the ACL cannot be read: no /proc
        const char* refusal;  // what is wrong with it (empty: nothing is said); null: the start is trusted
    };
    const Case cases[] = {
        {"root's, only passable (0711)", WayOwner::root, 0711, WayAcl::none, false, nullptr},
        {"root's, listable by its group only (0751)", WayOwner::root, 0751, WayAcl::none, false, nullptr},
        {"root's, listable (0755)", WayOwner::root, 0755, WayAcl::none, false, nullptr},
        {"ours, only passable by others and not listable by us (0311)", WayOwner::us, 0311, WayAcl::none, false,
         nullptr},
        {"ours, listable (0700)", WayOwner::us, 0700, WayAcl::none, false, nullptr},
        {"root's, only passable, an ACL lets another user list it", WayOwner::root, 0751, WayAcl::anotherLists, false,
         nullptr},
        {"ours, only passable, an ACL lets another user list it", WayOwner::us, 0351, WayAcl::anotherLists, false,
         nullptr},
        {"root's, only passable, its ACL unreadable", WayOwner::root, 0711, WayAcl::none, true, nullptr},
        {"root's, only passable, an ACL lets another user write", WayOwner::root, 0771, WayAcl::anotherWrites, false,
         "can be written by another user"},
        {"ours, only passable, an ACL lets another user write", WayOwner::us, 0371, WayAcl::anotherWrites, false,
         "can be written by another user"},
        {"root's, only passable, its group (root's) writes", WayOwner::root, 0731, WayAcl::none, false,
         "can be written by another user"},
        {"root's, only passable, everyone writes", WayOwner::root, 0713, WayAcl::none, false,
         "can be written by another user"},
        {"ours, only passable, everyone writes", WayOwner::us, 0313, WayAcl::none, false,
         "can be written by another user"},
        {"another user's, only passable", WayOwner::another, 0711, WayAcl::none, false,
         "belongs to neither this user nor root"},
        {"another user's, listable", WayOwner::another, 0755, WayAcl::none, false,
         "belongs to neither this user nor root"},
        {"root's, its group writes, its ACL unreadable", WayOwner::root, 0771, WayAcl::none, true,
         "could not be examined: No such file or directory"},
        // No base resolves past such a folder: the start fails as for a missing one, saying nothing here.
        {"root's, not passable (0700)", WayOwner::root, 0700, WayAcl::none, false, ""},
        {"ours, not passable (0600)", WayOwner::us, 0600, WayAcl::none, false, ""},
    };
    const bool root = ::geteuid() == 0;
    std::optional<UnusedAccounts> accounts;
    if (root) {
        accounts = unusedAccounts();
        ASSERT_TRUE(accounts.has_value()) << "no unused user and group ids between 61000 and 62000";
    }
    const uid_t us = root ? accounts->user : ::geteuid();
    const gid_t ourGroup = root ? accounts->group : ::getegid();
    const uid_t another = root ? accounts->other : trustedFoldersOtherUser();
    const ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    for (const Case& c : cases) {
        if (!root && c.owner != WayOwner::us) {
            std::cout << "[ note     ] " << c.name << ": not run, only root can give a folder away\n";
            continue;
        }
        const PlatformFolder temporary;
        if (root) {
            // The start's account must reach its folders: root's temporary folder becomes passable.
            ASSERT_EQ(::chmod(temporary.root().c_str(), 0711), 0);
            if (!othersMayPass(temporary.root())) {
                GTEST_SKIP() << "a folder above " << temporary.root() << " does not let other users pass";
            }
        }
        const std::string way = temporary.path("way");
        const std::string data = way + "/data";
        const std::string config = way + "/config";
        for (const std::string* folder : {&way, &data, &config}) {
            ASSERT_EQ(::mkdir(folder->c_str(), 0700), 0);
        }
        if (root) {
            ASSERT_EQ(::chown(data.c_str(), us, ourGroup), 0);
            ASSERT_EQ(::chown(config.c_str(), us, ourGroup), 0);
            const uid_t owner = c.owner == WayOwner::root ? 0 : c.owner == WayOwner::us ? us : another;
            ASSERT_EQ(::chown(way.c_str(), owner, c.owner == WayOwner::root ? 0 : ourGroup), 0);
        }
        ASSERT_EQ(::chmod(way.c_str(), c.mode), 0) << c.name;
        if (c.acl != WayAcl::none) {
            const auto bits = [&](int shift) { return static_cast<std::uint16_t>((c.mode >> shift) & 07); };
            const std::vector<std::uint8_t> acl = accessAclBytes(
                kAclVersion, {{AclTag::owner, bits(6), kNoAclId},
                              {AclTag::namedUser, static_cast<std::uint16_t>(c.acl == WayAcl::anotherWrites ? 07 : 05),
                               another},
                              {AclTag::owningGroup, 05, kNoAclId},
                              {AclTag::mask, bits(3), kNoAclId},
                              {AclTag::others, bits(0), kNoAclId}});
            if (::setxattr(way.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
                ASSERT_EQ(errno, ENOTSUP) << c.name;
                std::cout << "[ note     ] " << c.name << ": not run, the file system keeps no access ACLs\n";
                continue;
            }
            ASSERT_EQ(modeOf(way), c.mode) << c.name;
        }
        const ScopedEnvironment dataBase("HALVO_DATA_DIRECTORY", data.c_str());
        const ScopedEnvironment configuration("XDG_CONFIG_HOME", config.c_str());
        const ChildStart first = startInChild("the record", accounts, c.hideProc);
        if (first.exitCode == kNoMountNamespace) {
            std::cout << "[ note     ] " << c.name << ": not run, /proc cannot be hidden here\n";
        } else if (c.refusal == nullptr) {
            EXPECT_EQ(first.exitCode, 0) << c.name << ": " << first.whole;
            EXPECT_EQ(first.told, "stored\n") << c.name;
            const ChildStart second = startInChild("the record", accounts, c.hideProc);
            EXPECT_EQ(second.exitCode, 0) << c.name << ": " << second.whole;
            EXPECT_EQ(second.told, "kept\n") << c.name;
        } else {
            EXPECT_EQ(first.exitCode, 1) << c.name << ": " << first.whole;
            EXPECT_EQ(first.said, *c.refusal == '\0' ? std::string() : "\"" + way + "\" " + c.refusal + "\n") << c.name;
            EXPECT_FALSE(exists(data + "/Halvo")) << c.name;
            EXPECT_FALSE(exists(config + "/halvo")) << c.name;
        }
        ::chmod(way.c_str(), 0700);  // so that the temporary folder can be removed
    }
}

}  // namespace
}  // namespace vesk::posix
