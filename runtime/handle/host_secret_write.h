// Writing a secret through the host's writeSecret callback, and the value a compare-and-swap
// hands it: an unsigned 64-bit little-endian length E, the E expected bytes exactly as they were
// read, then the new value.
#pragma once

#include <vesk/runtime.h>

#include "core/sensitive_bytes.h"
#include "handle/host_answer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vesk::runtime {

// The host's answer number; "host failure" without a call when the callback is null or the name
// is empty.
std::int32_t writeHostSecret(const VeskRuntimePlatformV1& platform, std::string_view name,
                             std::span<const std::uint8_t> value, HostSecretMode mode);

// Empty unless both values hold 1..16384 bytes (the whole payload then stays within 32776).
std::optional<SensitiveBytes> compareAndSwapPayload(std::span<const std::uint8_t> expected,
                                                    std::span<const std::uint8_t> next);

}  // namespace vesk::runtime
