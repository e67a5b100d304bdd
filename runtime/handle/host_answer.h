// The answers of the host's callbacks and the modes the runtime passes to them, as named values of
// the C header's numbers.
#pragma once

#include <vesk/runtime.h>

#include <cstdint>

namespace vesk::runtime {

enum class HostAnswer : std::int32_t {
    success = VESK_RUNTIME_HOST_SUCCESS,
    notFound = VESK_RUNTIME_HOST_NOT_FOUND,
    bufferTooSmall = VESK_RUNTIME_HOST_BUFFER_TOO_SMALL,  // the needed length was written
    hostFailure = VESK_RUNTIME_HOST_FAILURE,
    invalidArgument = VESK_RUNTIME_HOST_INVALID_ARGUMENT,
    conflict = VESK_RUNTIME_HOST_CONFLICT,
};

// True when a callback answered `expected`.
constexpr bool hostAnswered(std::int32_t answer, HostAnswer expected) noexcept {
    return answer == static_cast<std::int32_t>(expected);
}

// protectPath and protectOwnerLock: prepare before the file is created or opened, apply after.
enum class HostProtectMode : std::uint32_t {
    prepare = VESK_RUNTIME_PROTECT_PREPARE,
    apply = VESK_RUNTIME_PROTECT_APPLY,
};

// writeSecret: create fails with "conflict" when the secret is there; replace fails with "not
// found" when it is missing; compare-and-swap stores only over the exact expected bytes.
enum class HostSecretMode : std::uint32_t {
    create = VESK_RUNTIME_SECRET_CREATE,
    replace = VESK_RUNTIME_SECRET_REPLACE,
    compareAndSwap = VESK_RUNTIME_SECRET_COMPARE_AND_SWAP,
};

}  // namespace vesk::runtime
