// The calling frame every wrapper of the runtime facade shares (private to kit/runtime/). A wrapper
// runs, in this order: no handle (NoRuntime); its argument checks (InvalidInput); the generation
// check (StaleGeneration); one versioned C call with structs made here; the return code
// (InterfaceError); the result's checks (MalformedAnswer); the mapping of its status.
//
// Invariant: every struct handed to an entry is all bytes zero except its header (size = the
// struct's own size, the version, both reserved words 0) and the fields the wrapper sets; padding
// included, so nothing of the caller's memory reaches the runtime.
#pragma once

#include "kit/runtime/runtime_result.h"
#include "kit/wipe_bytes.h"

#include <vesk/runtime.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

namespace vesk::kit::runtime_call {

template <typename Struct>
concept VersionedStruct = std::is_trivially_copyable_v<Struct> && requires(Struct s) {
    { s.size } -> std::same_as<std::uint32_t&>;
    { s.version } -> std::same_as<std::uint32_t&>;
};

template <VersionedStruct Struct>
void fillHeader(Struct& value, std::uint32_t version) noexcept {
    std::memset(&value, 0, sizeof value);
    value.size = static_cast<std::uint32_t>(sizeof value);
    value.version = version;
}

// A request or result in the wrapper's frame: zero, then the header.
template <VersionedStruct Struct>
Struct framed(std::uint32_t version) noexcept {
    Struct value;
    fillHeader(value, version);
    return value;
}

// The two large results live on the heap; zero, then the header.
template <VersionedStruct Struct>
std::unique_ptr<Struct> framedOnHeap(std::uint32_t version) {
    auto value = std::make_unique_for_overwrite<Struct>();
    fillHeader(*value, version);
    return value;
}

// A runtime status or code as a failure's code. The interface's numbers are small; a value beyond
// the signed range stays recognisable as out of range (negative) rather than wrapping silently.
inline std::int32_t codeOf(std::uint32_t number) noexcept {
    return static_cast<std::int32_t>(number);
}

// A non-zero return code of an entry: InterfaceError with that code.
inline std::optional<RuntimeFailure> returnFailure(std::uint32_t returned) noexcept {
    if (returned == VESK_RUNTIME_RETURN_RAN) return std::nullopt;
    return runtimeFailure(RuntimeFailureKind::InterfaceError, codeOf(returned));
}

inline RuntimeFailure noRuntime() noexcept {
    return runtimeFailure(RuntimeFailureKind::NoRuntime);
}
inline RuntimeFailure invalidInput() noexcept {
    return runtimeFailure(RuntimeFailureKind::InvalidInput);
}
inline RuntimeFailure staleGeneration() noexcept {
    return runtimeFailure(RuntimeFailureKind::StaleGeneration);
}
inline RuntimeFailure unexpectedStatus(std::uint32_t status, std::uint32_t detail = 0) noexcept {
    return runtimeFailure(RuntimeFailureKind::UnexpectedStatus, codeOf(status), detail);
}
inline RuntimeFailure malformedAnswer(std::uint32_t status = 0) noexcept {
    return runtimeFailure(RuntimeFailureKind::MalformedAnswer, codeOf(status));
}
inline RuntimeFailure refused(std::uint32_t status) noexcept {
    return runtimeFailure(RuntimeFailureKind::Refused, codeOf(status));
}

// The status lies in the entry's range [low, high].
inline bool statusWithin(std::uint32_t status, std::uint32_t low, std::uint32_t high) noexcept {
    return status >= low && status <= high;
}

// Overwrites a secret held in a result struct before the struct is released.
template <typename Field>
void wipeField(Field& field) noexcept {
    wipeBytes(&field, sizeof field);
}

}  // namespace vesk::kit::runtime_call
