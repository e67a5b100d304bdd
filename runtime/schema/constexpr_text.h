// Compile-time joining of string constants, so that a statement that embeds another constant
// (a GLOB pattern inside a CHECK) is itself a constant, with no start-up ordering between files.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vesk::runtime::detail {

template <std::size_t N>
struct FixedText {
    std::array<char, N + 1> chars{};
    constexpr std::string_view view() const { return std::string_view(chars.data(), N); }
};

template <const std::string_view&... Parts>
inline constexpr auto joinedStorage = [] {
    constexpr std::size_t length = (std::size_t{0} + ... + Parts.size());
    FixedText<length> out;
    std::size_t at = 0;
    for (std::string_view part : {Parts...}) {
        for (char c : part) {
            out.chars[at++] = c;
        }
    }
    return out;
}();

// The concatenation of the named string_view constants, as one constant.
template <const std::string_view&... Parts>
inline constexpr std::string_view joinedText = joinedStorage<Parts...>.view();

}  // namespace vesk::runtime::detail
