// The C entries of the resume cursor: report a resume boundary, and recover the inbound work a
// crash interrupted before the client resumes.
//
// advance: the common frame, then reserved2 (return code 4 with the header written), the views,
// the boundary; the account facade moves the cursor under cursorMutex. recover: the common frame,
// the two ids, then the composition's recovery under the handle's identityMutex, so a recovery
// never runs beside another recovery, a bind or an enrolment entry of the same handle. recover v2
// is v1 with the counts of the pending envelopes the recovery skipped or failed.
#include <vesk/runtime.h>

#include "core/enum_number.h"
#include "handle/entry_frame.h"
#include "handle/stream_entry_support.h"

#include <mutex>
#include <type_traits>

namespace vesk::runtime {
namespace {

constexpr std::uint32_t kResumeCursorVersion = kConversationStreamStructVersion;

// No check of reserved2 is given to this frame: the entry body makes it, once the result header is
// written.
constexpr RequestFrame<VeskRuntimeAdvanceResumeCursorRequestV1> kAdvanceRequestFrame{kResumeCursorVersion};
// The bodies below return ran on bad input without setting a status, and count on the invalid
// named here to be what the caller then finds.
constexpr ResultFrame<VeskRuntimeStatusResultV1> kAdvanceResultFrame{
    kResumeCursorVersion, &VeskRuntimeStatusResultV1::status, numberOf(AdvanceCursorStatus::invalid)};
constexpr RequestFrame<VeskRuntimeRecoverInboundRequestV1> kRecoverRequestFrame{kResumeCursorVersion};
constexpr ResultFrame<VeskRuntimeRecoverInboundResultV1> kRecoverResultFrame{
    kResumeCursorVersion, &VeskRuntimeRecoverInboundResultV1::status, numberOf(RecoverInboundStatus::invalid)};
// Must stay in step with the V2 structs: the recovery with counts has a version of its own, apart
// from kResumeCursorVersion.
constexpr std::uint32_t kRecoverCountsVersion = 2;
constexpr RequestFrame<VeskRuntimeRecoverInboundRequestV2> kRecoverCountsRequestFrame{kRecoverCountsVersion};
constexpr ResultFrame<VeskRuntimeRecoverInboundResultV2> kRecoverCountsResultFrame{
    kRecoverCountsVersion, &VeskRuntimeRecoverInboundResultV2::status, numberOf(RecoverInboundStatus::invalid)};

// Turns the reason text of a failed recovery into a status by exact comparison. A reason not
// listed here becomes failed, so a new or reworded reason loses its own status until it is added.
RecoverInboundStatus recoverFailureStatusOf(const std::string& reason) {
    if (reason == kStaleGenerationReason) return RecoverInboundStatus::stale;
    if (reason == kMissingDeviceIdentityReason) return RecoverInboundStatus::noDeviceIdentity;
    if (reason == kRecipientDeviceMismatchReason) return RecoverInboundStatus::otherDevice;
    if (reason == "invalid_resume_cursor_scope") return RecoverInboundStatus::invalid;
    return RecoverInboundStatus::failed;
}

// Fills the cursor and status of either result version, which both have the same three fields.
// Resume is reported only with a usable cursor in out: one that is absent, empty or refused by
// copyFixedText becomes failed, so the client is never told to resume from nothing.
template <typename Result>
void writeRecovery(const InboundRecoveryResult& recovered, Result& out) {
    switch (recovered.status) {
        case InboundRecoveryStatus::cursor:
            // The order matters: the optional is tested before it is dereferenced, and the copy
            // into out comes last, so an empty cursor is never copied.
            if (recovered.resumeCursor && !recovered.resumeCursor->empty() &&
                copyFixedText(*recovered.resumeCursor, out.resumeCursor, out.resumeCursorLength)) {
                out.status = numberOf(RecoverInboundStatus::resume);
                return;
            }
            out.status = numberOf(RecoverInboundStatus::failed);
            return;
        case InboundRecoveryStatus::noCursor: out.status = numberOf(RecoverInboundStatus::noCursor); return;
        // Leaves the switch for the reason lookup below, the one place where the reason text is
        // read.
        case InboundRecoveryStatus::failed: break;
    }
    out.status = numberOf(recoverFailureStatusOf(recovered.reason));
}

// The body of both recover entries; the versions differ in their frames and in writeCounts, which
// may be null. type_identity_t keeps writeCounts out of template deduction, so Result comes from
// the result pointer and a plain nullptr can be passed.
template <typename Request, typename Result>
std::uint32_t recoverInbound(VeskRuntimeHandle* handle, const Request* request, const RequestFrame<Request>& requestFrame,
                             Result* result, const ResultFrame<Result>& resultFrame,
                             std::type_identity_t<void (*)(const InboundRecoveryResult&, Result&)> writeCounts) {
    return runHandleEntry(
        handle, request, requestFrame, result, resultFrame,
        [handle, request, &resultFrame, writeCounts](Result& out) {
            // A handle without a composition is told through the return code, while refused ids
            // and failed recoveries are told through the status.
            if (!handle->composition) return EntryReturn::nullPointer;
            try {
                std::optional<std::string> userId = requiredText(request->recipientUserId);
                // The device id is read only if the user id was accepted, so testing deviceId
                // alone below proves that both are there.
                std::optional<std::string> deviceId = userId ? requiredText(request->recipientDeviceId) : std::nullopt;
                if (!deviceId) return EntryReturn::ran;
                const InboundRecoveryScope scope{std::move(*userId), std::move(*deviceId), request->generation};
                // Taken after the ids are parsed, so a refused request never waits for a running
                // recovery. It is held until the result is written, and on a throw it is released
                // before the handler runs.
                const std::lock_guard lock(handle->identityMutex);
                const InboundRecoveryResult recovered = handle->composition->recoverInbound(scope);
                writeRecovery(recovered, out);
                if (writeCounts) writeCounts(recovered, out);
            } catch (...) {
                // The throw may have left out partly written, so the header is written anew before
                // the status. The exception must not leave through the C interface.
                writeResultHeader(out, resultFrame.version);
                out.status = numberOf(RecoverInboundStatus::failed);
            }
            return EntryReturn::ran;
        });
}

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_advance_resume_cursor_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeAdvanceResumeCursorRequestV1* request,
    VeskRuntimeAdvanceResumeCursorResultV1* result) {
    return runHandleEntry(
        handle, request, kAdvanceRequestFrame, result, kAdvanceResultFrame,
        [handle, request](VeskRuntimeStatusResultV1& out) {
            // Tested before the composition, so a call that is wrong in both gets reservedNotZero.
            if (request->reserved2 != 0) return EntryReturn::reservedNotZero;
            if (!handle->composition) return EntryReturn::nullPointer;
            try {
                ResumeBoundary boundary;
                std::optional<std::string> userId = requiredText(request->recipientUserId);
                std::optional<std::string> deviceId = userId ? requiredText(request->recipientDeviceId) : std::nullopt;
                // Unlike the two ids, the cursor may be absent; optionalText stores it straight
                // into the boundary and answers false only for a text it refuses. All these
                // refusals leave the frame's invalid status in place.
                if (!deviceId || !optionalText(request->resumeCursor, kStreamTextMaxBytes, boundary.resumeCursor) ||
                    request->boundary < VESK_RUNTIME_BOUNDARY_COVERED ||
                    request->boundary > VESK_RUNTIME_BOUNDARY_REPLAY_RESET) {
                    return EntryReturn::ran;
                }
                // The C numbers run from COVERED upwards and the kinds from 0: COVERED becomes
                // kind 0, the next number kind 1. The range check above keeps the subtraction from
                // wrapping and the cast within the known kinds, so both lists must keep the same
                // order.
                boundary.kind = static_cast<ResumeBoundaryKind>(request->boundary - VESK_RUNTIME_BOUNDARY_COVERED);
                boundary.recipientUserId = std::move(*userId);
                boundary.recipientDeviceId = std::move(*deviceId);
                boundary.generation = request->generation;
                // The C statuses lie one above the facade's kinds: kind 0 is reported as 1. A kind
                // added to one list must be added to the other at the same place.
                out.status = numberOf(handle->composition->accountFacade().advanceResumeCursor(boundary).kind) + 1;
            } catch (...) {
                out.status = numberOf(AdvanceCursorStatus::failed);
            }
            return EntryReturn::ran;
        });
}

extern "C" std::uint32_t vesk_runtime_handle_recover_inbound_v1(VeskRuntimeHandle* handle,
                                                                const VeskRuntimeRecoverInboundRequestV1* request,
                                                                VeskRuntimeRecoverInboundResultV1* result) {
    return recoverInbound(handle, request, kRecoverRequestFrame, result, kRecoverResultFrame, nullptr);
}

extern "C" std::uint32_t vesk_runtime_handle_recover_inbound_v2(VeskRuntimeHandle* handle,
                                                                const VeskRuntimeRecoverInboundRequestV2* request,
                                                                VeskRuntimeRecoverInboundResultV2* result) {
    return recoverInbound(handle, request, kRecoverCountsRequestFrame, result, kRecoverCountsResultFrame,
                          +[](const InboundRecoveryResult& recovered, VeskRuntimeRecoverInboundResultV2& out) {
                              // The counts are copied for a recovery with or without a cursor. The
                              // test looks at the recovery and not at out.status, so a cursor that
                              // could not be copied gives status failed with its counts still
                              // filled in.
                              if (recovered.status == InboundRecoveryStatus::failed) return;
                              out.skippedEnvelopes = recovered.skippedEnvelopes;
                              out.failedEnvelopes = recovered.failedEnvelopes;
                          });
}
