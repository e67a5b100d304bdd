// The C entries of the attachment families. Each runs the common frame (call slot, both structs'
// checks, the result header and default status, no exception out) and then its body over the
// handle's attachment context. The prepare entry has a frame of its own: its request carries the
// mode in the fourth header word and a nested route whose header is checked with it, and its
// result's fourth word is an output; every structural fault still leaves the result untouched.
// A handle without a composition (not open) answers the entry's default status.
#include <vesk/runtime.h>

#include "core/enum_number.h"
#include "handle/attachment_entries.h"
#include "handle/attachment_requests.h"
#include "handle/call_slot.h"
#include "handle/entry_frame.h"
#include "handle/host_attachment_storage.h"
#include "handle/runtime_handle.h"

#include <optional>

namespace vesk::runtime {
namespace {

constexpr std::uint32_t kV1 = kAttachmentEntryVersion1;
constexpr std::uint32_t kV2 = kAttachmentEntryVersion2;

// The context is put together for each call from the handle's own parts and is meant for that call
// only. The mutex is handed on and not locked here; locking is left to the bodies.
std::optional<AttachmentEntryContext> entryContextOf(VeskRuntimeHandle& handle) {
    if (!handle.composition || !handle.adapters) return std::nullopt;
    return AttachmentEntryContext{handle.composition->attachments(), handle.adapters->identity,
                                  handle.attachmentMutex};
}

// Shared path of the entries whose result has a top-level status member. The failure status is
// what the caller sees when the body is not reached, so each entry picks the value of its own
// family. The function is noexcept, so it relies on the frame to stop whatever a body throws.
template <typename Request, typename Result, typename Body>
std::uint32_t runAttachmentEntry(VeskRuntimeHandle* handle, const Request* request, std::uint32_t requestVersion,
                                 Result* result, std::uint32_t resultVersion, std::uint32_t failureStatus,
                                 Body body) noexcept {
    const RequestFrame<Request> requestFrame{requestVersion};
    const ResultFrame<Result> resultFrame{resultVersion, &Result::status, failureStatus};
    // The frame has checked both structs before it calls this, so the request can be dereferenced.
    // Capturing by reference is enough because the body runs within this call.
    return runHandleEntry(handle, request, requestFrame, result, resultFrame, [&](Result& out) {
        std::optional<AttachmentEntryContext> context = entryContextOf(*handle);
        // The return value is still ran; a handle that is not open shows only in the default
        // status.
        if (!context) return EntryReturn::ran;
        return body(*context, *request, out);
    });
}

// The prepare request's checks in their order: the request's header words (its fourth word is the
// mode), the nested route's header, the result's (its fourth word is an output), then the
// request's last reserved word.
std::uint32_t checkPrepareStructs(const VeskRuntimePrepareAccountAttachmentRequestV2* request,
                                  const VeskRuntimePrepareAccountAttachmentResultV2* result) noexcept {
    // The first failing check decides the answer, so the order is part of what callers see: a
    // request that is both too small and of the wrong version answers structTooSmall. Null is
    // tested before the size, and the size before the other fields, so no field is read that the
    // caller did not provide.
    if (request == nullptr) return numberOf(EntryReturn::nullPointer);
    // Only a smaller size is refused; a caller with a larger struct is accepted as long as the
    // version matches.
    if (request->size < sizeof *request) return numberOf(EntryReturn::structTooSmall);
    if (request->version != kV2) return numberOf(EntryReturn::versionMismatch);
    if (request->reserved0 != 0) return numberOf(EntryReturn::reservedNotZero);
    // The route check answers with the same return codes, where 0 means the header is in order;
    // any other value is passed on unchanged.
    if (const std::uint32_t route = checkPrepareRouteHeader(request->route); route != 0) return route;
    if (result == nullptr) return numberOf(EntryReturn::nullPointer);
    if (result->size < sizeof *result) return numberOf(EntryReturn::structTooSmall);
    if (result->version != kV2) return numberOf(EntryReturn::versionMismatch);
    if (result->reserved0 != 0) return numberOf(EntryReturn::reservedNotZero);
    if (request->reserved2 != 0) return numberOf(EntryReturn::reservedNotZero);
    return numberOf(EntryReturn::ran);
}

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_install_attachment_storage_v3(
    VeskRuntimeHandle* handle, const VeskRuntimeInstallAttachmentStorageRequestV3* request,
    VeskRuntimeInstallAttachmentStorageResultV1* result) {
    // The request has a version constant of its own while the result is still version 1. The
    // default status is the one for a missing callback, so a handle that is not open gives that
    // answer too.
    return runAttachmentEntry(handle, request, kInstallAttachmentStorageVersion, result, kV1,
                              VESK_RUNTIME_ATTACHMENT_STORAGE_MISSING_CALLBACK, installAttachmentStorageBody);
}

extern "C" std::uint32_t vesk_runtime_handle_prepare_account_attachment_v2(
    VeskRuntimeHandle* handle, const VeskRuntimePrepareAccountAttachmentRequestV2* request,
    VeskRuntimePrepareAccountAttachmentResultV2* result) {
    // The handle must be tested before the slot is made, because the slot takes it by reference.
    if (handle == nullptr) return numberOf(EntryReturn::nullPointer);
    // The slot has to be a named local: it is then held until the function returns, through the
    // body and the catch block. A temporary would be given up at the end of its own statement.
    const CallSlot slot(*handle);
    if (!slot.held()) return numberOf(EntryReturn::handleClosing);
    // Nothing is written to the result until this has passed, which is what leaves it untouched on
    // a structural fault.
    if (const std::uint32_t checked = checkPrepareStructs(request, result); checked != numberOf(EntryReturn::ran)) {
        return checked;
    }
    // The caller's size is saved because clearing the struct would wipe it. A caller that declared
    // 16 bytes more than this struct gets its own size back, and those 16 bytes are not cleared.
    const std::uint32_t size = result->size;
    *result = VeskRuntimePrepareAccountAttachmentResultV2{};
    result->size = size;
    result->version = kV2;
    try {
        std::optional<AttachmentEntryContext> context = entryContextOf(*handle);
        if (!context) {
            // Clearing the result also zeroed the nested outcome's header, so its size and version
            // are filled in here along with the status.
            result->outcome.size = sizeof result->outcome;
            result->outcome.version = kPrepareStatusRecordVersion;
            result->outcome.status = numberOf(PrepareEntryStatus::invalid);
            return numberOf(EntryReturn::ran);
        }
        // The body chooses the return code itself, so this entry can also answer something other
        // than ran after the result has been cleared.
        return numberOf(prepareAccountAttachmentBody(*context, *request, *result));
    } catch (...) {
        // The body may have set durableSource before it threw, so it is put back to 0. The status
        // is notReady and not invalid, which keeps an exception apart from a handle that is not
        // open.
        result->durableSource = 0;
        result->outcome.status = numberOf(PrepareEntryStatus::notReady);
        return numberOf(EntryReturn::ran);
    }
}

extern "C" std::uint32_t vesk_runtime_handle_next_upload_chunk_v2(VeskRuntimeHandle* handle,
                                                                  const VeskRuntimeNextUploadChunkRequestV2* request,
                                                                  VeskRuntimeNextUploadChunkResultV2* result) {
    return runAttachmentEntry(handle, request, kV2, result, kV2, VESK_RUNTIME_UPLOAD_UNFORMED, nextUploadChunkBody);
}

extern "C" std::uint32_t vesk_runtime_handle_record_chunk_upload_v2(
    VeskRuntimeHandle* handle, const VeskRuntimeRecordChunkUploadRequestV2* request,
    VeskRuntimeRecordChunkUploadResultV1* result) {
    // The request is version 2 but the result is version 1. The two are checked separately, so a
    // caller that puts 2 in both is refused with a version mismatch.
    return runAttachmentEntry(handle, request, kV2, result, kV1, VESK_RUNTIME_RECORD_UPLOAD_INVALID,
                              recordChunkUploadBody);
}

extern "C" std::uint32_t vesk_runtime_handle_next_reuse_decision_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeNextReuseDecisionRequestV1* request,
    VeskRuntimeNextReuseDecisionResultV1* result) {
    // The default here is failed, while applying the decision below defaults to invalid; a caller
    // cannot read the two entries' statuses with the same table.
    return runAttachmentEntry(handle, request, kV1, result, kV1, numberOf(ReuseDecisionEntryStatus::failed),
                              nextReuseDecisionBody);
}

extern "C" std::uint32_t vesk_runtime_handle_apply_attachment_reuse_decision_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeApplyAttachmentReuseDecisionRequestV1* request,
    VeskRuntimeApplyAttachmentReuseDecisionResultV1* result) {
    return runAttachmentEntry(handle, request, kV1, result, kV1, numberOf(ApplyReuseEntryStatus::invalid),
                              applyReuseDecisionBody);
}

extern "C" std::uint32_t vesk_runtime_handle_recover_attachment_prepare_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeRecoverAttachmentPrepareRequestV1* request,
    VeskRuntimeRecoverAttachmentPrepareResultV1* result) {
    return runAttachmentEntry(handle, request, kV1, result, kV1, numberOf(RecoverPrepareEntryStatus::unformed),
                              recoverAttachmentPrepareBody);
}

extern "C" std::uint32_t vesk_runtime_handle_cancel_attachment_transfer_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeCancelAttachmentTransferRequestV1* request,
    VeskRuntimeCancelAttachmentTransferResultV1* result) {
    return runAttachmentEntry(handle, request, kV1, result, kV1, numberOf(CancelEntryStatus::invalid),
                              cancelAttachmentTransferBody);
}

extern "C" std::uint32_t vesk_runtime_handle_find_media_variant_v1(VeskRuntimeHandle* handle,
                                                                   const VeskRuntimeFindMediaVariantRequestV1* request,
                                                                   VeskRuntimeFindMediaVariantResultV1* result) {
    return runAttachmentEntry(handle, request, kV1, result, kV1, numberOf(FindVariantEntryStatus::invalid),
                              findMediaVariantBody);
}

extern "C" std::uint32_t vesk_runtime_handle_advance_attachment_download_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeAdvanceAttachmentDownloadRequestV1* request,
    VeskRuntimeAdvanceAttachmentDownloadResultV1* result) {
    // Unformed is the answer when the body is not reached, as for a handle that is not open.
    return runAttachmentEntry(handle, request, kV1, result, kV1, numberOf(AdvanceDownloadEntryStatus::unformed),
                              advanceAttachmentDownloadBody);
}

extern "C" std::uint32_t vesk_runtime_handle_record_attachment_download_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeRecordAttachmentDownloadRequestV1* request,
    VeskRuntimeRecordAttachmentDownloadResultV1* result) {
    // Recording a download and assembling the attachment share TransitionEntryStatus, so a change
    // to its numbers affects both entries.
    return runAttachmentEntry(handle, request, kV1, result, kV1, numberOf(TransitionEntryStatus::unformed),
                              recordAttachmentDownloadBody);
}

extern "C" std::uint32_t vesk_runtime_handle_assemble_attachment_v1(VeskRuntimeHandle* handle,
                                                                    const VeskRuntimeAssembleAttachmentRequestV1* request,
                                                                    VeskRuntimeAssembleAttachmentResultV1* result) {
    return runAttachmentEntry(handle, request, kV1, result, kV1, numberOf(TransitionEntryStatus::unformed),
                              assembleAttachmentBody);
}

extern "C" std::uint32_t vesk_runtime_handle_next_attachment_cleanup_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeNextAttachmentCleanupRequestV1* request,
    VeskRuntimeNextAttachmentCleanupResultV1* result) {
    return runAttachmentEntry(handle, request, kV1, result, kV1, numberOf(NextCleanupEntryStatus::failed),
                              nextAttachmentCleanupBody);
}

extern "C" std::uint32_t vesk_runtime_handle_complete_attachment_cleanup_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeCompleteAttachmentCleanupRequestV1* request,
    VeskRuntimeCompleteAttachmentCleanupResultV1* result) {
    // Completing a cleanup defaults to invalid where asking for the next one defaults to failed,
    // so a handle that is not open answers differently in the two steps.
    return runAttachmentEntry(handle, request, kV1, result, kV1, numberOf(CompleteCleanupEntryStatus::invalid),
                              completeAttachmentCleanupBody);
}
