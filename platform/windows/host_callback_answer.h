// The answers the local storage gives to the runtime's host callbacks, and the modes those
// callbacks pass in, as named values of the runtime C header's numbers.
#pragma once

#include <vesk/runtime.h>

#include <cstdint>

namespace vesk::windows_platform {

enum class HostCallbackAnswer : std::int32_t {
    success = VESK_RUNTIME_HOST_SUCCESS,
    notFound = VESK_RUNTIME_HOST_NOT_FOUND,
    failure = VESK_RUNTIME_HOST_FAILURE,  // input/output, protection, or a store that is not ready
    invalidArgument = VESK_RUNTIME_HOST_INVALID_ARGUMENT,
    conflict = VESK_RUNTIME_HOST_CONFLICT,
};

// protectPath and protectOwnerLock: prepare before the file exists or is opened, apply after.
enum class ProtectMode : std::uint32_t {
    prepare = VESK_RUNTIME_PROTECT_PREPARE,
    apply = VESK_RUNTIME_PROTECT_APPLY,
};

// writeSecret: create (conflict when present), replace (not found when missing), and
// compare-and-swap over the exact expected bytes.
enum class SecretWriteMode : std::uint32_t {
    create = VESK_RUNTIME_SECRET_CREATE,
    replace = VESK_RUNTIME_SECRET_REPLACE,
    compareAndSwap = VESK_RUNTIME_SECRET_COMPARE_AND_SWAP,
};

}  // namespace vesk::windows_platform
