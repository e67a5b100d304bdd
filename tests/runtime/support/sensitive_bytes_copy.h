// A plain copy of sensitive bytes, for comparing them with expected bytes and golden fixtures.
#pragma once

#include "core/sensitive_bytes.h"

#include <cstdint>
#include <vector>

namespace vesk::runtime::testing {

inline std::vector<std::uint8_t> bytesOf(const SensitiveBytes& bytes) {
    return {bytes.bytes().begin(), bytes.bytes().end()};
}

}  // namespace vesk::runtime::testing
