/*
 * Checks which strings are accepted as storage paths, and how paths are split and joined as plain
 * text, with no file touched.
 */
#include "posix/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::posix {
namespace {

TEST(StoragePaths, OnlyNormalAbsolutePathsAreUsable) {
    struct Case {
        std::string path;
        bool usable;
    };
    // The embedded NUL needs the explicit length 11 (7 + 1 + 3 bytes), or the string would end at
    // "/home/u" and be usable. The last two rows sit on either side of the limit: 1 + 4095 = 4096
    // bytes pass, 4097 do not.
    const Case cases[] = {
        {"/home/user/Halvo", true},
        {"/a", true},
        {"/", false},                          // a bare root
        {"", false},
        {"relative/path", false},
        {"/home/user/", false},                // trailing separator
        {"/home//user", false},                // doubled separator
        {"/home/./user", false},
        {"/home/../user", false},
        {"/home/user/..", false},
        {std::string("/home/u\0ser", 11), false},
        {"/home/\xC3\xA9t\xC3\xA9", true},     // UTF-8
        {"/home/\xC3(", false},                // invalid UTF-8
        {"/home/\xED\xA0\x80", false},         // a surrogate
        {"/" + std::string(4095, 'a'), true},
        {"/" + std::string(4096, 'a'), false}, // over 4096 bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isNormalAbsolutePath(c.path), c.usable) << c.path;
    }
}

// A relative name without a separator has an empty parent, not "/", and joining to the root adds
// no second separator.
TEST(StoragePaths, ParentAndLastComponent) {
    EXPECT_EQ(parentPath("/a/b/c"), "/a/b");
    EXPECT_EQ(parentPath("/a"), "/");
    EXPECT_EQ(parentPath("a"), "");
    EXPECT_EQ(lastComponent("/a/logout-v1"), "logout-v1");
    EXPECT_EQ(joinPath("/a", "b"), "/a/b");
    EXPECT_EQ(joinPath("/", "b"), "/b");
}

}  // namespace
}  // namespace vesk::posix
