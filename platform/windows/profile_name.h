// Profile names of the local storage: 1 to 128 bytes, each one of 'a'-'z', '0'-'9', '-', '.' and
// '_', and not ending in '.'. A name is used as one path component, so these rules also keep "."
// and ".." out. Every name that passes passes the logout journal's own, looser rule.
#pragma once

#include <string_view>

namespace vesk::windows_platform {

bool isValidProfileName(std::string_view name);

}  // namespace vesk::windows_platform
