// Binding a profile: making sure the device has an identity for the account's user, under the
// handle's identityMutex and a lease on the caller's generation (taken by the facade). Shared by
// the bind entry and the open with options, which binds right after it opened a generation.
//
// The request's client kind maps to the runtime's: 1 ios, 2 android, 3 windows, any other value
// unknown. An identity is created once and kept for good; a later bind answers it as present,
// whatever kind and user it names.
#pragma once

#include <vesk/runtime.h>

#include "handle/runtime_handle.h"
#include "ports/client_kind.h"

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

enum class BindStatus : std::uint32_t {
    bound = VESK_RUNTIME_BIND_BOUND,
    staleGeneration = VESK_RUNTIME_BIND_STALE_GENERATION,
    failed = VESK_RUNTIME_BIND_FAILED,
};

enum class BindDetail : std::uint32_t {
    identityCreated = VESK_RUNTIME_BIND_IDENTITY_CREATED,
    identityPresent = VESK_RUNTIME_BIND_IDENTITY_PRESENT,
    invalidInput = VESK_RUNTIME_BIND_INVALID_INPUT,
    staleGeneration = VESK_RUNTIME_BIND_DETAIL_STALE,
    idGenerationFailed = VESK_RUNTIME_BIND_ID_GENERATION_FAILED,
    saveFailed = VESK_RUNTIME_BIND_SAVE_FAILED,
};

struct BindOutcome {
    BindStatus status = BindStatus::failed;
    BindDetail detail = BindDetail::invalidInput;
};

ClientKind clientKindOfBind(std::uint32_t requested) noexcept;

// The caller holds a call slot of `handle`; takes identityMutex for the call.
BindOutcome bindProfile(VeskRuntimeHandle& handle, std::uint64_t generation, std::string_view userId,
                        std::uint32_t requestedKind);

}  // namespace vesk::runtime
