// The storage layout an open accepts, and the value that ties the profile's secure storage to it.
// For a logout folder D whose parent is P, a profile N and a database path B:
//   - D's last component is "logout-v1";
//   - P/"profiles" and P/"profiles"/N are existing folders;
//   - B is P/"profiles"/N/"runtime.sqlite3", compared component by component;
//   - B is missing, or a regular file with exactly one link (never a link).
// Paths are absolute texts with '/' separators; empty components ("//") do not count.
#pragma once

#include <string>
#include <string_view>

namespace vesk::runtime {

// The first rule alone: an absolute path whose last component is "logout-v1". An open checks it
// before it takes the owner lock, which leaves a lock file in the folder.
bool logoutFolderNameHolds(std::string_view logoutDirectory);

bool profileLayoutHolds(std::string_view logoutDirectory, std::string_view profileName,
                        std::string_view databasePath);

// The path of the logout folder relative to the database file's folder, made lexically ("../.."
// followed by "logout-v1" in the standard layout); empty when either path is not absolute.
std::string logoutLayoutValue(std::string_view logoutDirectory, std::string_view databasePath);

}  // namespace vesk::runtime
