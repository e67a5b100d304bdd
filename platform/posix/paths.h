// Path texts of the local storage. A storage path is UTF-8 and absolute, with '/' separators, no
// empty component (no doubled or trailing separator, so "/" itself is not one), and no "." or ".."
// component: the lexically normal form, so that two spellings never name one object. Paths are
// built only with joinPath. Pure functions over texts; nothing here touches the disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::posix {

inline constexpr std::size_t kMaximumPathBytes = 4096;

// Not empty, no NUL byte, valid UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool isValidStoragePath(std::string_view path);

// isValidStoragePath, at most kMaximumPathBytes, and the normal absolute form above.
bool isNormalAbsolutePath(std::string_view path);

// The text before the last '/': "/" for a path of one component, empty when there is no '/'.
std::string parentPath(std::string_view path);

// The text after the last '/' (the whole text when there is none).
std::string_view lastComponent(std::string_view path);

// The components of a normal absolute path, in order.
std::vector<std::string_view> pathComponents(std::string_view path);

// folder + "/" + name; folder "/" gives "/" + name.
std::string joinPath(std::string_view folder, std::string_view name);

}  // namespace vesk::posix
