// The struct checks every C entry makes before it reads or writes anything: the return codes,
// the shape a framed struct must have, the header check (null 1, size below the minimum 2, another
// version 3, a header reserved word not 0 4) and the result header write (size kept, the entry's
// version, everything else of the minimum zeroed). A struct is never read past its size field
// when that is below the minimum, and only the minimum is ever written. Shared by the handle
// entries and the platform's logout journal entries.
#pragma once

#include <vesk/runtime.h>

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace vesk::runtime {

enum class EntryReturn : std::uint32_t {
    ran = VESK_RUNTIME_RETURN_RAN,
    nullPointer = VESK_RUNTIME_RETURN_NULL_POINTER,
    structTooSmall = VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL,
    versionMismatch = VESK_RUNTIME_RETURN_VERSION_MISMATCH,
    reservedNotZero = VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO,
    noEventCallback = VESK_RUNTIME_RETURN_NO_EVENT_CALLBACK,
    handleClosing = VESK_RUNTIME_RETURN_HANDLE_CLOSING,
    bufferTooSmall = VESK_RUNTIME_RETURN_BUFFER_TOO_SMALL,
};

template <typename Struct>
concept FramedStruct = std::is_standard_layout_v<Struct> && std::is_trivially_copyable_v<Struct> &&
                       requires(Struct s) {
                           { s.size } -> std::same_as<std::uint32_t&>;
                           { s.version } -> std::same_as<std::uint32_t&>;
                           { s.reserved0 } -> std::same_as<std::uint32_t&>;
                           { s.reserved1 } -> std::same_as<std::uint32_t&>;
                       };

// Steps 3 and 4 for one struct's header.
template <FramedStruct Struct>
EntryReturn checkStructHeader(const Struct* framed, std::uint32_t version) noexcept {
    if (framed == nullptr) {
        return EntryReturn::nullPointer;
    }
    if (framed->size < sizeof(Struct)) {
        return EntryReturn::structTooSmall;
    }
    if (framed->version != version) {
        return EntryReturn::versionMismatch;
    }
    if (framed->reserved0 != 0 || framed->reserved1 != 0) {
        return EntryReturn::reservedNotZero;
    }
    return EntryReturn::ran;
}

// Step 5 without the status: keeps the caller's size, zeroes the minimum's other bytes.
template <FramedStruct Struct>
void writeResultHeader(Struct& result, std::uint32_t version) noexcept {
    const std::uint32_t size = result.size;
    result = Struct{};
    result.size = size;
    result.version = version;
}

}  // namespace vesk::runtime
