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

// protectPath and protectOwnerLock: prepare before the file is created or opened, apply after.
enum class HostProtectMode : std::uint32_t {
    prepare = VESK_RUNTIME_PROTECT_PREPARE,
    apply = VESK_RUNTIME_PROTECT_APPLY,
};

}  // namespace vesk::runtime
