// A base folder another user can change, or one above it, is refused for the data folder and
// the configuration folder alike, and the refusal names that folder; a sticky shared folder
// stays allowed. Another user can change it through its mode bits, through a group that is not
// ours alone (another user in its member list, or another account's primary group), or through
// an access ACL; a user-private group's write and an ACL whose mask bars the write do not count.
#include "posix/data_protection.h"
#include "posix/trusted_folders.h"
#include "windows/data_directory.h"

#include "platform_test_support.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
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
#include <vector>

namespace vesk::posix {
namespace {

using windows_platform::testing::accessAclBytes;
using windows_platform::testing::kNoAclId;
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
        EXPECT_EQ(folderOthersCanChange(base), named) << c.name;

        EXPECT_EQ(windows_platform::layoutInBase(base).usable(), !c.refused) << c.name;
        {
            const ScopedEnvironment data("HALVO_DATA_DIRECTORY", base.c_str());
            EXPECT_EQ(windows_platform::resolveDataRoot().usable(), !c.refused) << c.name;
            EXPECT_EQ(windows_platform::unsafeDataBaseFolder(), named) << c.name;
        }
        const ScopedEnvironment config("XDG_CONFIG_HOME", base.c_str());
        EXPECT_EQ(unsafeConfigurationFolder(), named) << c.name;
        ::testing::internal::CaptureStderr();
        const std::string keyPath = protectionKeyPath();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(keyPath.empty(), c.refused) << c.name;
        if (c.refused) {
            EXPECT_NE(said.find(named + " can be changed by another user"), std::string::npos) << c.name << ": " << said;
            const std::vector<std::uint8_t> label{'l'};
            EXPECT_FALSE(protectWithUserKey(label, label).has_value()) << c.name;
        }
        ::chmod(outer.c_str(), 0700);
    }
}

}  // namespace
}  // namespace vesk::posix
