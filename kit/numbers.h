// `numberOf`: the one way a number of a named answer crosses a boundary (a signal argument, a log
// line, a C request field). Each numbering space lives beside its concept, with its numbers
// written out; code compares names.
#pragma once

#include <type_traits>

namespace vesk::kit {

template <typename Enum>
    requires std::is_enum_v<Enum>
constexpr std::underlying_type_t<Enum> numberOf(Enum value) noexcept {
    return static_cast<std::underlying_type_t<Enum>>(value);
}

}  // namespace vesk::kit
