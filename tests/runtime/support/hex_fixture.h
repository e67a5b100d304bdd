// Golden byte fixtures kept as hexadecimal text under tests/runtime/ (whitespace ignored).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing {

// The bytes of tests/runtime/<relativePath>; a missing file fails the calling test.
std::vector<std::uint8_t> hexFixture(std::string_view relativePath);

}  // namespace vesk::runtime::testing
