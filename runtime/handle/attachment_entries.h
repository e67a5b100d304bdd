// The bodies of the attachment entries: what each vesk_runtime_handle_ attachment entry does once
// its frame has checked both structs and written the result's header and default status. Each
// body validates the request's views and values first, takes the handle's attachment mutex only
// for the runtime call, and writes the result from the answer. A body answers the entry's return
// code: 0, or the codes an entry adds after the header (4 for the install table's reserved
// blocks, 1 and 7 for the next upload chunk's size pointer and buffer).
//
// The C entries (one file per family) resolve the context from the handle and run the bodies in
// the common frame, so the bodies can be driven directly with any operations object.
#pragma once

#include <vesk/runtime.h>

#include "composition/attachment_operations.h"
#include "handle/struct_frame.h"
#include "ports/device_identity_store_port.h"

#include <mutex>

namespace vesk::runtime {

struct AttachmentEntryContext {
    AttachmentOperations& operations;
    DeviceIdentityStorePort& identity;  // this device's identity, for the ids handed to the client
    std::mutex& attachmentMutex;
};

// Storage installation.
EntryReturn installAttachmentStorageBody(AttachmentEntryContext& context,
                                         const VeskRuntimeInstallAttachmentStorageRequestV3& request,
                                         VeskRuntimeInstallAttachmentStorageResultV1& result);

// Upload family.
EntryReturn prepareAccountAttachmentBody(AttachmentEntryContext& context,
                                         const VeskRuntimePrepareAccountAttachmentRequestV2& request,
                                         VeskRuntimePrepareAccountAttachmentResultV2& result);
EntryReturn nextUploadChunkBody(AttachmentEntryContext& context, const VeskRuntimeNextUploadChunkRequestV2& request,
                                VeskRuntimeNextUploadChunkResultV2& result);
EntryReturn recordChunkUploadBody(AttachmentEntryContext& context,
                                  const VeskRuntimeRecordChunkUploadRequestV2& request,
                                  VeskRuntimeRecordChunkUploadResultV1& result);
EntryReturn nextReuseDecisionBody(AttachmentEntryContext& context,
                                  const VeskRuntimeNextReuseDecisionRequestV1& request,
                                  VeskRuntimeNextReuseDecisionResultV1& result);
EntryReturn applyReuseDecisionBody(AttachmentEntryContext& context,
                                   const VeskRuntimeApplyAttachmentReuseDecisionRequestV1& request,
                                   VeskRuntimeApplyAttachmentReuseDecisionResultV1& result);
EntryReturn recoverAttachmentPrepareBody(AttachmentEntryContext& context,
                                         const VeskRuntimeRecoverAttachmentPrepareRequestV1& request,
                                         VeskRuntimeRecoverAttachmentPrepareResultV1& result);
EntryReturn cancelAttachmentTransferBody(AttachmentEntryContext& context,
                                         const VeskRuntimeCancelAttachmentTransferRequestV1& request,
                                         VeskRuntimeCancelAttachmentTransferResultV1& result);
EntryReturn findMediaVariantBody(AttachmentEntryContext& context, const VeskRuntimeFindMediaVariantRequestV1& request,
                                 VeskRuntimeFindMediaVariantResultV1& result);

// Download and clean-up family.
EntryReturn advanceAttachmentDownloadBody(AttachmentEntryContext& context,
                                          const VeskRuntimeAdvanceAttachmentDownloadRequestV1& request,
                                          VeskRuntimeAdvanceAttachmentDownloadResultV1& result);
EntryReturn recordAttachmentDownloadBody(AttachmentEntryContext& context,
                                         const VeskRuntimeRecordAttachmentDownloadRequestV1& request,
                                         VeskRuntimeRecordAttachmentDownloadResultV1& result);
EntryReturn assembleAttachmentBody(AttachmentEntryContext& context,
                                   const VeskRuntimeAssembleAttachmentRequestV1& request,
                                   VeskRuntimeAssembleAttachmentResultV1& result);
EntryReturn nextAttachmentCleanupBody(AttachmentEntryContext& context,
                                      const VeskRuntimeNextAttachmentCleanupRequestV1& request,
                                      VeskRuntimeNextAttachmentCleanupResultV1& result);
EntryReturn completeAttachmentCleanupBody(AttachmentEntryContext& context,
                                          const VeskRuntimeCompleteAttachmentCleanupRequestV1& request,
                                          VeskRuntimeCompleteAttachmentCleanupResultV1& result);

}  // namespace vesk::runtime
