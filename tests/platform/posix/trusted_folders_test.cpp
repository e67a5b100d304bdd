// A base folder another user can change, or one above it, is refused for the data folder and
// the configuration folder alike, and the refusal names that folder; a sticky shared folder
// stays allowed.
#include "posix/data_protection.h"
#include "posix/trusted_folders.h"
#include "windows/data_directory.h"

#include "platform_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace vesk::posix {
namespace {

using windows_platform::testing::PlatformFolder;
using windows_platform::testing::ScopedEnvironment;

// A uid and gid that are not the caller's (as the data-protection tests pick them).
uid_t trustedFoldersOtherUser() {
    return ::geteuid() == 65534 ? 65533 : 65534;
}

TEST(TrustedFolders, ABaseAnotherUserCanChangeIsRefusedAndNamed) {
    struct Case {
        const char* name;
        mode_t outerMode;  // the folder above the base
        mode_t baseMode;
        bool foreignOwner;  // the base belongs to another user
        bool foreignGroup;  // the base's group is another user's
        bool refused;
        bool outerNamed;  // the folder above is the one named
    };
    const Case cases[] = {
        {"owner-only", 0700, 0700, false, false, false, false},
        {"writable by everyone", 0700, 0777, false, false, true, false},
        {"writable by everyone, sticky", 0700, 01777, false, false, false, false},
        {"another user's", 0700, 0700, true, false, true, false},
        {"writable by another group", 0700, 0770, false, true, true, false},
        {"readable by another group", 0700, 0750, false, true, false, false},
        {"under a folder writable by everyone", 0777, 0700, false, false, true, true},
        {"under a sticky shared folder", 01777, 0700, false, false, false, false},
    };
    for (const Case& c : cases) {
        const PlatformFolder temporary;
        const std::string outer = temporary.path("outer");
        const std::string base = outer + "/base";
        ASSERT_EQ(::mkdir(outer.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
        if ((c.foreignOwner || c.foreignGroup) &&
            ::chown(base.c_str(), c.foreignOwner ? trustedFoldersOtherUser() : static_cast<uid_t>(-1),
                    c.foreignGroup ? static_cast<gid_t>(trustedFoldersOtherUser()) : static_cast<gid_t>(-1)) != 0) {
            continue;  // only root can give a folder away
        }
        ASSERT_EQ(::chmod(base.c_str(), c.baseMode), 0);
        ASSERT_EQ(::chmod(outer.c_str(), c.outerMode), 0);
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
