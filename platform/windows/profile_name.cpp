/*
 * Accepts or refuses a profile name by its length, its last byte and a fixed set of ASCII
 * characters.
 */
#include "windows/profile_name.h"

#include "windows/local_store_limits.h"

#include <algorithm>

namespace vesk::windows_platform {

bool isValidProfileName(std::string_view name) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    };
    // back() on an empty view is undefined, so emptiness is tested first.
    return !name.empty() && name.size() <= kMaximumProfileNameBytes && name.back() != '.' &&
           std::all_of(name.begin(), name.end(), allowed);
}

}  // namespace vesk::windows_platform
