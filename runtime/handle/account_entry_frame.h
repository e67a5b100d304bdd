// The frame of the account entries (trust, key ceremony, inbox, outbound), which differs from the
// common entry frame (entry_frame.h) in order and in what it writes:
//   1. request: null 1, size below its minimum 2, another version 3, reserved0 not 0 4;
//   2. result: the same four checks;
//   3. the words that must be zero beyond those (the request's reserved1 and reserved2, the
//      result's reserved1, an outbound result's reserved2): 4;
//   4. prefill: the result's minimum is zeroed, its size kept, its version written, the request's
//      generation copied and the status set to INVALID (the request refused as malformed);
//   5. withAccountFacade: a null handle 1, a closing handle 6 (the prefill stays); otherwise the
//      work runs with the facade and a call slot, and the entry returns 0;
//   6. work answering that the result cannot hold the runtime's answer, or an exception, rewrites
//      the prefill with status UNAVAILABLE: a result is never left partly filled.
// Codes 1 to 4 leave the result untouched, and only the minimum is ever written.
//
// Work functions read the request's views with copyBoundedView (trust, ceremony, outbound:
// length and pointer) or copyBoundedText (inbox: also no NUL byte), convert the request into the
// runtime's records before calling the facade, leave the prefill when the request is refused, and
// check every value against its result field before writing any of them.
//
// Lock order: the handle's callMutex only while the slot is taken and given back; the facade's
// work runs without it.
#pragma once

#include <vesk/runtime.h>

#include "account_runtime/mobile_account_runtime_facade.h"
#include "core/enum_number.h"
#include "core/sensitive_bytes.h"
#include "handle/call_slot.h"
#include "handle/runtime_handle.h"
#include "handle/struct_frame.h"
#include "ports/account_security_status.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

// The account status of the C results: the runtime's AccountSecurityStatus + 1, and the two
// further statuses of the enrolment preparation.
enum class AccountAbiStatus : std::uint32_t {
    ok = VESK_RUNTIME_ACCOUNT_OK,
    notFound = VESK_RUNTIME_ACCOUNT_NOT_FOUND,
    invalid = VESK_RUNTIME_ACCOUNT_INVALID,
    conflict = VESK_RUNTIME_ACCOUNT_CONFLICT,
    refused = VESK_RUNTIME_ACCOUNT_REFUSED,
    rejected = VESK_RUNTIME_ACCOUNT_REJECTED,
    failed = VESK_RUNTIME_ACCOUNT_FAILED,
    unavailable = VESK_RUNTIME_ACCOUNT_UNAVAILABLE,
    staleGeneration = VESK_RUNTIME_ACCOUNT_STALE_GENERATION,
    exhausted = VESK_RUNTIME_ACCOUNT_EXHAUSTED,
    rolledBack = VESK_RUNTIME_ACCOUNT_ROLLED_BACK,
    rejectedPermanently = VESK_RUNTIME_ACCOUNT_REJECTED_PERMANENTLY,
    missingDeviceIdentity = VESK_RUNTIME_ACCOUNT_MISSING_DEVICE_IDENTITY,
};

static_assert(numberOf(AccountAbiStatus::ok) == numberOf(AccountSecurityStatus::ok) + 1);
static_assert(numberOf(AccountAbiStatus::rolledBack) == numberOf(AccountSecurityStatus::rolledBack) + 1);

// v + 1 for the runtime's statuses 0..10; anything else is UNAVAILABLE.
constexpr std::uint32_t toAbiAccountStatus(AccountSecurityStatus status) noexcept {
    const std::uint32_t value = numberOf(status);
    return value <= numberOf(AccountSecurityStatus::rolledBack) ? value + 1 : numberOf(AccountAbiStatus::unavailable);
}

// A request view copied into an owned value. A length of 0 is the empty value whatever the
// pointer; false for a null pointer with a length, or a length above bound.
bool copyBoundedView(const VeskRuntimeText& view, std::uint64_t bound, std::string& out);
bool copyBoundedView(const VeskRuntimeBytes& view, std::uint64_t bound, std::vector<std::uint8_t>& out);
// Secret bytes go straight into a wiping buffer.
bool copyBoundedView(const VeskRuntimeBytes& view, std::uint64_t bound, SensitiveBytes& out);
// The same, also false when the bytes hold a NUL.
bool copyBoundedText(const VeskRuntimeText& view, std::uint64_t bound, std::string& out);

// Writes text into a zeroed fixed field of N bytes, leaving room for the terminator; false, with
// nothing written, when it does not fit.
template <std::size_t N>
bool copyFixedText(std::string_view text, char (&field)[N]) noexcept {
    if (text.size() >= N) return false;
    if (!text.empty()) std::memcpy(field, text.data(), text.size());
    return true;
}

// The same for bytes into a fixed byte field.
template <std::size_t N>
bool copyFixedBytes(std::span<const std::uint8_t> bytes, std::uint8_t (&field)[N]) noexcept {
    if (bytes.size() > N) return false;
    if (!bytes.empty()) std::memcpy(field, bytes.data(), bytes.size());
    return true;
}

// The facade of the handle's open runtime, or null before open has built it.
MobileAccountRuntimeFacade* accountFacadeOf(VeskRuntimeHandle& handle) noexcept;

// Step 5. work(MobileAccountRuntimeFacade&) runs with a slot held; a handle with no runtime
// answers 0 without running it and leaves the prefill.
template <typename Work>
std::uint32_t withAccountFacade(VeskRuntimeHandle* handle, Work&& work) {
    if (handle == nullptr) return numberOf(EntryReturn::nullPointer);
    const CallSlot slot(*handle);
    if (!slot.held()) return numberOf(EntryReturn::handleClosing);
    MobileAccountRuntimeFacade* facade = accountFacadeOf(*handle);
    if (facade != nullptr) work(*facade);
    return numberOf(EntryReturn::ran);
}

// What work answers: the result stands, or the runtime's answer does not fit it.
enum class AccountWork : std::uint32_t { written = 0, doesNotFit = 1 };

// Step 3 for the words that must be zero: 4 unless all are.
constexpr EntryReturn zeroWordsCheck(bool allZero) noexcept {
    return allZero ? EntryReturn::ran : EntryReturn::reservedNotZero;
}

namespace account_frame_detail {

template <typename Struct>
EntryReturn checkAccountHeader(const Struct* framed, std::uint32_t version) noexcept {
    if (framed == nullptr) return EntryReturn::nullPointer;
    if (framed->size < sizeof(Struct)) return EntryReturn::structTooSmall;
    if (framed->version != version) return EntryReturn::versionMismatch;
    if (framed->reserved0 != 0) return EntryReturn::reservedNotZero;
    return EntryReturn::ran;
}

}  // namespace account_frame_detail

// One account entry family: its versions, step 3 (the words that must be zero, and for the
// mutation entries the embedded request's header), and how its result is prefilled (step 4) and
// rewritten when its work fails (step 6).
template <typename Request, typename Result>
struct AccountFrame {
    std::uint32_t requestVersion = 0;
    std::uint32_t resultVersion = 0;
    EntryReturn (*furtherChecks)(const Request&, const Result&) noexcept = nullptr;
    void (*prefill)(const Request&, Result&) noexcept = nullptr;
    void (*failure)(const Request&, Result&) noexcept = nullptr;
};

// The frame of every account entry. work(MobileAccountRuntimeFacade&, const Request&, Result&)
// answers AccountWork.
template <typename Request, typename Result, typename Work>
std::uint32_t runAccountEntry(VeskRuntimeHandle* handle, const Request* request, Result* result,
                              const AccountFrame<Request, Result>& frame, Work&& work) noexcept {
    EntryReturn checked = account_frame_detail::checkAccountHeader(request, frame.requestVersion);
    if (checked == EntryReturn::ran) checked = account_frame_detail::checkAccountHeader(result, frame.resultVersion);
    if (checked == EntryReturn::ran) checked = frame.furtherChecks(*request, *result);
    if (checked != EntryReturn::ran) return numberOf(checked);
    try {
        frame.prefill(*request, *result);
        return withAccountFacade(handle, [&](MobileAccountRuntimeFacade& facade) {
            if (work(facade, *request, *result) == AccountWork::doesNotFit) frame.failure(*request, *result);
        });
    } catch (...) {
        frame.failure(*request, *result);
        return numberOf(EntryReturn::ran);
    }
}

// The prefill and failure forms shared by the families whose generation is at offset 16 and
// status at offset 24: zeroed minimum, size kept, the version, the generation, the status.
template <typename Result>
void writeAccountResult(Result& result, std::uint32_t version, std::uint64_t generation,
                        AccountAbiStatus status) noexcept {
    writeResultHeader(result, version);
    result.generation = generation;
    result.status = numberOf(status);
}

// The frame of every family whose request has the common header and generation at 16 and whose
// result the common layout (all but the mutation and attachment entries): the request's reserved1
// and, where it has one, reserved2, the result's reserved1 and, where it has one, reserved2 must
// be zero.
template <typename Request, typename Result, std::uint32_t RequestVersion, std::uint32_t ResultVersion>
constexpr AccountFrame<Request, Result> commonAccountFrame() {
    return {
        RequestVersion,
        ResultVersion,
        [](const Request& request, const Result& result) noexcept {
            bool zero = request.reserved1 == 0 && result.reserved1 == 0;
            if constexpr (requires { request.reserved2; }) zero = zero && request.reserved2 == 0;
            if constexpr (requires { result.reserved2; }) zero = zero && result.reserved2 == 0;
            return zeroWordsCheck(zero);
        },
        [](const Request& request, Result& result) noexcept {
            writeAccountResult(result, ResultVersion, request.generation, AccountAbiStatus::invalid);
        },
        [](const Request& request, Result& result) noexcept {
            writeAccountResult(result, ResultVersion, request.generation, AccountAbiStatus::unavailable);
        },
    };
}

}  // namespace vesk::runtime
