// The frame every vesk_runtime_handle_ entry runs in, in this fixed order:
//   1. null handle: 1;  2. no call slot (closing): 6;
//   3. request: null 1, size below its minimum 2, another version 3, a header reserved word not 0
//      4, then the request's own reserved words 4;
//   4. result: the same checks, then the result fields that must arrive as zero 4; then an output
//      pointer the request must carry that is null 1;
//   5. the result header is written (size kept, the entry's version, reserved words 0, the rest of
//      the minimum zeroed) and the status set to the entry's failure status;
//   6. the entry's body validates its views and does the work, returning 0 (or, where an entry
//      says so, another code after the header was written);
//   7. an exception from the body puts the failure status back and the entry returns 0;
//   8. the slot is released on every path after 2.
// Codes 1 to 4 and 6 leave the result untouched. A struct is never read past its size field when
// that is below the minimum, and only the entry's minimum is ever written, so a larger struct keeps
// its tail. Every struct's minimum is the size of its C declaration.
#pragma once

#include <vesk/runtime.h>

#include "core/enum_number.h"
#include "handle/call_slot.h"
#include "handle/struct_frame.h"

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace vesk::runtime {

template <FramedStruct Request>
struct RequestFrame {
    std::uint32_t version = 0;
    // The request's reserved words beyond the header are all zero; null when it has none.
    bool (*innerReservedZero)(const Request&) noexcept = nullptr;
    // The output pointers the request must carry are not null; null when it has none.
    bool (*requiredPointers)(const Request&) noexcept = nullptr;
};

template <FramedStruct Result>
struct ResultFrame {
    std::uint32_t version = 0;
    std::uint32_t Result::*status = nullptr;
    std::uint32_t failureStatus = 0;
    // The fields the caller must pass as zero are zero; null when there are none.
    bool (*arrivesZero)(const Result&) noexcept = nullptr;
};

namespace entry_frame_detail {

template <FramedStruct Result>
EntryReturn checkResult(const Result* result, const ResultFrame<Result>& frame) noexcept {
    const EntryReturn checked = checkStructHeader(result, frame.version);
    if (checked != EntryReturn::ran) {
        return checked;
    }
    if (frame.arrivesZero != nullptr && !frame.arrivesZero(*result)) {
        return EntryReturn::reservedNotZero;
    }
    return EntryReturn::ran;
}

// Steps 5 to 7 with the slot held and both structs checked.
template <FramedStruct Result, typename Body>
std::uint32_t runBody(Result& result, const ResultFrame<Result>& frame, Body& body) noexcept {
    writeResultHeader(result, frame.version);
    result.*frame.status = frame.failureStatus;
    try {
        return numberOf(body(result));
    } catch (...) {
        result.*frame.status = frame.failureStatus;
        return numberOf(EntryReturn::ran);
    }
}

}  // namespace entry_frame_detail

// An entry with a request. body(Result&) -> EntryReturn runs step 6 with the header written.
template <FramedStruct Request, FramedStruct Result, typename Body>
std::uint32_t runHandleEntry(VeskRuntimeHandle* handle, const Request* request,
                             const RequestFrame<Request>& requestFrame, Result* result,
                             const ResultFrame<Result>& resultFrame, Body&& body) noexcept {
    if (handle == nullptr) {
        return numberOf(EntryReturn::nullPointer);
    }
    const CallSlot slot(*handle);
    if (!slot.held()) {
        return numberOf(EntryReturn::handleClosing);
    }
    EntryReturn checked = checkStructHeader(request, requestFrame.version);
    if (checked == EntryReturn::ran && requestFrame.innerReservedZero != nullptr &&
        !requestFrame.innerReservedZero(*request)) {
        checked = EntryReturn::reservedNotZero;
    }
    if (checked == EntryReturn::ran) {
        checked = entry_frame_detail::checkResult(result, resultFrame);
    }
    if (checked == EntryReturn::ran && requestFrame.requiredPointers != nullptr &&
        !requestFrame.requiredPointers(*request)) {
        checked = EntryReturn::nullPointer;
    }
    if (checked != EntryReturn::ran) {
        return numberOf(checked);
    }
    return entry_frame_detail::runBody(*result, resultFrame, body);
}

// An entry without a request.
template <FramedStruct Result, typename Body>
std::uint32_t runHandleEntry(VeskRuntimeHandle* handle, Result* result, const ResultFrame<Result>& resultFrame,
                             Body&& body) noexcept {
    if (handle == nullptr) {
        return numberOf(EntryReturn::nullPointer);
    }
    const CallSlot slot(*handle);
    if (!slot.held()) {
        return numberOf(EntryReturn::handleClosing);
    }
    const EntryReturn checked = entry_frame_detail::checkResult(result, resultFrame);
    if (checked != EntryReturn::ran) {
        return numberOf(checked);
    }
    return entry_frame_detail::runBody(*result, resultFrame, body);
}

}  // namespace vesk::runtime
