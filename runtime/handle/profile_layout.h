// The storage layout an open accepts, and the value that ties the profile's secure storage to it.
// For a logout folder D whose parent is P, a profile N and a database path B:
//   - D's last component is "logout-v1";
//   - P/"profiles" and P/"profiles"/N are existing folders;
//   - B is P/"profiles"/N/"runtime.sqlite3", compared component by component;
//   - B is missing, or a regular file with exactly one link (never a link).
// Paths are absolute texts with '/' separators; empty components ("//") do not count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime {

// The first rule alone: an absolute path whose last component is "logout-v1". An open checks it
// before it takes the owner lock, which leaves a lock file in the folder.
bool logoutFolderNameHolds(std::string_view logoutDirectory);

// Which rule an open's layout meets or breaks. The last three are about B itself, which the paths
// of the layout name correctly.
enum class ProfileLayoutCheck : std::uint32_t {
    holds = 0,
    layoutInvalid = 1,         // the folders or the database path are not the layout's
    databaseIsFolder = 2,      // B is a folder
    databaseIsLink = 3,        // B is a symbolic link (never followed)
    databaseNotSingleFile = 4, // B is another kind of file, has several links or cannot be looked at
};

ProfileLayoutCheck checkProfileLayout(std::string_view logoutDirectory, std::string_view profileName,
                                      std::string_view databasePath);

// The reason an open refused by `check` gives the host; empty for holds and layoutInvalid.
std::string_view profileLayoutRefusalReason(ProfileLayoutCheck check);

// The path of the logout folder relative to the database file's folder, made lexically ("../.."
// followed by "logout-v1" in the standard layout); empty when either path is not absolute.
std::string logoutLayoutValue(std::string_view logoutDirectory, std::string_view databasePath);

}  // namespace vesk::runtime
