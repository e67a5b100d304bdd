// Final (version 74) statements of the attachment transfer tables and the five triggers of the
// runtime database. Every attachment table below references runtime_attachment_transfers with
// ON DELETE CASCADE. Each constant is named after its SQL object.
#pragma once

#include "schema/schema_object.h"

namespace vesk::runtime::schema {

extern const SchemaObject runtimeAttachmentTransfers;
extern const SchemaObject idxRuntimeAttachmentTransfersRecovery;
extern const SchemaObject runtimeAttachmentChunks;
extern const SchemaObject runtimeAttachmentUploadAttempts;
extern const SchemaObject runtimeAttachmentPrepareIntents;
extern const SchemaObject runtimeAttachmentDescriptorRoutes;
extern const SchemaObject runtimeAttachmentDescriptorOutbox;
extern const SchemaObject runtimeInboundAttachmentDescriptors;
extern const SchemaObject runtimeInboundAttachmentArtifacts;
extern const SchemaObject runtimeAttachmentArtifactCleanup;
extern const SchemaObject runtimeAttachmentDownloadHolds;
extern const SchemaObject runtimeAttachmentReuseDecisions;
extern const SchemaObject runtimeAttachmentMessageCorrelations;
extern const SchemaObject runtimeAttachmentMessageCorrelationsInboundMessage;
extern const SchemaObject runtimeAttachmentMessageCorrelationsOutboundMessage;

// Triggers on runtime_attachment_transfers.
extern const SchemaObject runtimeAttachmentCleanupAfterInsert;
extern const SchemaObject runtimeAttachmentCleanupAfterState;
extern const SchemaObject runtimeAttachmentSendEnded;

// The two triggers that keep one transfer's descriptor on either the device road or the account
// road, never both. Both name account_attachment_routes, so they are created together with the
// account attachment tables, after them.
extern const SchemaObject accountAttachmentExclusive;
extern const SchemaObject deviceAttachmentExclusive;

}  // namespace vesk::runtime::schema
