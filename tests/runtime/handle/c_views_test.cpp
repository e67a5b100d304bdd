// The text view rule of every request and host table.
#include "handle/c_views.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

// Checks both directions of the text view: reading a caller's pointer and length under a minimum
// and maximum, and making a view from the runtime's own text. An accepted view must point at the
// caller's bytes, not at a copy.
TEST(TextView, AcceptsOnlyANonNullViewInRangeWithoutNul) {
    const std::string bytes = "abcdef";
    // The explicit length 5 keeps the bytes after the NUL; without it the string would end at
    // "ab".
    const std::string withNul("ab\0cd", 5);
    struct Case {
        const char* name;
        VeskRuntimeText view;
        std::uint64_t minimum;
        std::uint64_t maximum;
        bool accepted;
    };
    // Both bounds are inclusive, but a minimum of 0 does not admit an empty view: length 0 lies
    // within 0 to 6 and is still refused.
    const std::vector<Case> cases = {
        {"in range", {bytes.data(), 6}, 1, 6, true},
        {"at the minimum", {bytes.data(), 2}, 2, 6, true},
        {"below the minimum", {bytes.data(), 1}, 2, 6, false},
        {"above the maximum", {bytes.data(), 6}, 1, 5, false},
        {"empty view", {bytes.data(), 0}, 0, 6, false},
        {"null pointer, length 0", {nullptr, 0}, 0, 6, false},
        {"null pointer with a length", {nullptr, 3}, 1, 6, false},
        {"a NUL byte", {withNul.data(), 5}, 1, 6, false},
        {"exactly 36 bytes", {"0123456789abcdef0123456789abcdef0123", 36}, 36, 36, true},
    };
    for (const Case& c : cases) {
        const std::optional<std::string_view> read = readTextView(c.view, c.minimum, c.maximum);
        EXPECT_EQ(read.has_value(), c.accepted) << c.name;
        if (read) {
            EXPECT_EQ(read->data(), c.view.data) << c.name;
            EXPECT_EQ(read->size(), c.view.length) << c.name;
        }
    }
    // The cast picks the overload taking a pointer to a view, where the view itself may be
    // missing.
    EXPECT_FALSE(readTextView(static_cast<const VeskRuntimeText*>(nullptr), 1, 6));
}

TEST(TextView, TheRuntimesEmptyTextIsTheNullView) {
    const VeskRuntimeText empty = textViewOf("");
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.length, 0u);
    const std::string text = "id";
    const VeskRuntimeText view = textViewOf(text);
    EXPECT_EQ(view.data, text.data());
    EXPECT_EQ(view.length, 2u);
}

}  // namespace
}  // namespace vesk::runtime
