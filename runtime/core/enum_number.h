// The stored or carried number of a named answer or state. Every enum of the runtime writes its
// numbers out, so the number is the name's one fixed value.
#pragma once

#include <type_traits>

namespace vesk::runtime {

template <typename Enum>
    requires std::is_enum_v<Enum>
constexpr std::underlying_type_t<Enum> numberOf(Enum value) noexcept {
    return static_cast<std::underlying_type_t<Enum>>(value);
}

}  // namespace vesk::runtime
