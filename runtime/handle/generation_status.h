// The statuses of the generation entries, and how the lifecycle's answers map to them.
#pragma once

#include <vesk/runtime.h>

#include "ports/runtime_lifecycle_port.h"

#include <cstdint>

namespace vesk::runtime {

// The numbers are the C header's, so a status can be handed to a C caller without another mapping.
enum class OpenGenerationStatus : std::uint32_t {
    opened = VESK_RUNTIME_OPEN_GENERATION_OPENED,
    alreadyOpen = VESK_RUNTIME_OPEN_GENERATION_ALREADY_OPEN,
    stopping = VESK_RUNTIME_OPEN_GENERATION_STOPPING,
    exhausted = VESK_RUNTIME_OPEN_GENERATION_EXHAUSTED,
    failed = VESK_RUNTIME_OPEN_GENERATION_FAILED,  // closed, retired or failed
};

enum class StopGenerationStatus : std::uint32_t {
    stopped = VESK_RUNTIME_STOP_GENERATION_STOPPED,
    notOpen = VESK_RUNTIME_STOP_GENERATION_NOT_OPEN,
    notCurrent = VESK_RUNTIME_STOP_GENERATION_NOT_CURRENT,
    callerHoldsLease = VESK_RUNTIME_STOP_GENERATION_CALLER_HOLDS_LEASE,
    failed = VESK_RUNTIME_STOP_GENERATION_FAILED,  // closed or failed
};

constexpr OpenGenerationStatus openGenerationStatusOf(RuntimeOpenCode code) noexcept {
    // With no default here, a compiler that warns about unhandled enumerators points to this
    // switch when RuntimeOpenCode grows.
    switch (code) {
        case RuntimeOpenCode::opened: return OpenGenerationStatus::opened;
        case RuntimeOpenCode::alreadyOpen: return OpenGenerationStatus::alreadyOpen;
        case RuntimeOpenCode::stopping: return OpenGenerationStatus::stopping;
        case RuntimeOpenCode::exhausted: return OpenGenerationStatus::exhausted;
        // OpenGenerationStatus has no value for closed, so a C caller sees it as failed.
        case RuntimeOpenCode::closed: return OpenGenerationStatus::failed;
    }
    // Reached only by a code that matches no case; an enum can hold such a number, and the
    // function must still return a status.
    return OpenGenerationStatus::failed;
}

constexpr StopGenerationStatus stopGenerationStatusOf(RuntimeCommandCode code) noexcept {
    switch (code) {
        case RuntimeCommandCode::done: return StopGenerationStatus::stopped;
        // A stop answered with alreadyDone is told as notOpen, so stopped is given only for done.
        case RuntimeCommandCode::alreadyDone: return StopGenerationStatus::notOpen;
        case RuntimeCommandCode::notCurrent: return StopGenerationStatus::notCurrent;
        case RuntimeCommandCode::callerHoldsLease: return StopGenerationStatus::callerHoldsLease;
        case RuntimeCommandCode::closed: return StopGenerationStatus::failed;
    }
    // As in openGenerationStatusOf, a number outside the cases becomes failed.
    return StopGenerationStatus::failed;
}

}  // namespace vesk::runtime
