// vesk_runtime_handle_read_device_identity_v1: the device side of leaving an account. It retires
// the request's generation for good, then records this device in the logout journal and answers
// the logout transcript.
//
// Order: the common frame (null handle 1, slot 6, request and result checks 1 to 4, the result's
// reserved2 must arrive 0), the whole result cleared; a user id that is not a canonical lower-case
// UUID (or is the nil UUID) answers INVALID_USER and retires nothing. Retiring waits until every
// operation of the generation has ended, holding this call's slot (so a close waits for it); a
// caller that holds an operation of the generation on this thread gets CALLER_HOLDS_LEASE instead
// of waiting for itself. Once retired, the handle runs no operation of that generation and opens
// no new one: the client reopens the runtime.
//
// Invariants: the transcript is written only with RECORDED; the runtime's copy of the receipt
// secret is in a wiping buffer. An exception leaves the status written so far.
#include <vesk/runtime.h>

#include "account/account_identifiers.h"
#include "core/enum_number.h"
#include "handle/c_views.h"
#include "handle/entry_frame.h"
#include "handle/runtime_handle.h"
#include "ports/logout_device_journal_port.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace vesk::runtime {
namespace {

using Request = VeskRuntimeReadDeviceIdentityRequestV1;
using IdentityResult = VeskRuntimeReadDeviceIdentityResultV1;

constexpr std::uint32_t kDeviceIdentityVersion = 1;

enum class DeviceIdentityStatus : std::uint32_t {
    notRecorded = VESK_RUNTIME_DEVICE_IDENTITY_NOT_RECORDED,
    recorded = VESK_RUNTIME_DEVICE_IDENTITY_RECORDED,
    invalidUser = VESK_RUNTIME_DEVICE_IDENTITY_INVALID_USER,
    notCurrent = VESK_RUNTIME_DEVICE_IDENTITY_NOT_CURRENT,
    journalRefused = VESK_RUNTIME_DEVICE_IDENTITY_JOURNAL_REFUSED,
    callerHoldsLease = VESK_RUNTIME_DEVICE_IDENTITY_CALLER_HOLDS_LEASE,
};

constexpr RequestFrame<Request> kIdentityRequestFrame{kDeviceIdentityVersion};
constexpr ResultFrame<IdentityResult> kIdentityResultFrame{
    kDeviceIdentityVersion, &IdentityResult::status, numberOf(DeviceIdentityStatus::notRecorded),
    [](const IdentityResult& result) noexcept { return result.reserved2 == 0; }};

// Step 3: whether the entry goes on after the retire, else the status it ends with.
std::optional<DeviceIdentityStatus> retireRefusal(RuntimeCommandCode code) {
    switch (code) {
        case RuntimeCommandCode::done:
        case RuntimeCommandCode::alreadyDone: return std::nullopt;
        case RuntimeCommandCode::notCurrent: return DeviceIdentityStatus::notCurrent;
        case RuntimeCommandCode::callerHoldsLease: return DeviceIdentityStatus::callerHoldsLease;
        default: return DeviceIdentityStatus::notRecorded;
    }
}

// The admitted intent's transcript; false, with nothing written, when a part does not fit.
bool writeTranscript(const LogoutTranscript& transcript, IdentityResult& out) {
    if (transcript.logoutId.size() != sizeof out.logoutId || transcript.userId.size() != sizeof out.userId ||
        transcript.deviceId.size() != sizeof out.deviceId || transcript.receiptSecret.size() != sizeof out.receiptSecret) {
        return false;
    }
    std::memcpy(out.logoutId, transcript.logoutId.data(), sizeof out.logoutId);
    std::memcpy(out.userId, transcript.userId.data(), sizeof out.userId);
    std::memcpy(out.deviceId, transcript.deviceId.data(), sizeof out.deviceId);
    std::memcpy(out.receiptSecret, transcript.receiptSecret.data(), sizeof out.receiptSecret);
    return true;
}

// Steps 2 to 5 with the result cleared.
void readDeviceIdentity(VeskRuntimeHandle& handle, const Request& request, IdentityResult& out) {
    const std::optional<std::string_view> userId =
        readTextView(request.userId, VESK_RUNTIME_DEVICE_IDENTITY_ID_LENGTH, VESK_RUNTIME_DEVICE_IDENTITY_ID_LENGTH);
    if (!userId || !isNonNilUuidText(*userId)) {
        out.status = numberOf(DeviceIdentityStatus::invalidUser);
        return;
    }
    if (!handle.composition || !handle.adapters) return;
    const RuntimeCommandAnswer retired = handle.composition->accountFacade().retireGeneration(request.generation);
    if (const std::optional<DeviceIdentityStatus> refusal = retireRefusal(retired.code)) {
        out.status = numberOf(*refusal);
        return;
    }
    const std::optional<DeviceIdentity> identity = handle.adapters->identity.load();
    if (!identity || !isNonNilUuidText(identity->deviceId)) return;
    const LogoutDeviceRecord record = recordLogoutDevice(handle.journalPath, handle.profileName, *userId, identity->deviceId);
    if (record.answer == LogoutJournalAnswer::admitted) {
        if (writeTranscript(record.transcript, out)) out.status = numberOf(DeviceIdentityStatus::recorded);
    } else if (record.answer == LogoutJournalAnswer::refused) {
        out.status = numberOf(DeviceIdentityStatus::journalRefused);
    }
}

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_read_device_identity_v1(VeskRuntimeHandle* handle, const Request* request,
                                                                     IdentityResult* result) {
    return runHandleEntry(
        handle, request, kIdentityRequestFrame, result, kIdentityResultFrame,
        [handle, request](IdentityResult& out) {
            try {
                readDeviceIdentity(*handle, *request, out);
            } catch (...) {
                // The status written so far stands.
            }
            return EntryReturn::ran;
        });
}
