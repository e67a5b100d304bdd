// Earlier forms of runtime tables and indexes, as the migration creates them on its way from
// version 0 to 74. Each constant is named after its SQL object and the schema version whose
// form it is (remoteIdentityTrustV2 is remote_identity_trust as versions 2 to 11 have it). Like
// the final statements they hold exactly the text SQLite keeps. Forms that later steps only
// extend with ALTER TABLE ... ADD COLUMN have no constant of their own at the extended version.
#pragma once

#include "schema/schema_object.h"

namespace vesk::runtime::schema {

// Version 2: trust states 0..2 only (3 arrives at version 12).
extern const SchemaObject remoteIdentityTrustV2;

// Version 3: inbound_envelopes with delivery_ack_pending, before resume_cursor (version 4).
extern const SchemaObject inboundEnvelopesV3;

// Versions 6 and 7: device enrolment with its free-text error, without and with a revision.
extern const SchemaObject runtimeDeviceEnrollmentV6;
extern const SchemaObject runtimeDeviceEnrollmentV7;

// Version 13: the crypto context without sender_user_number; version 15 adds it after route
// (owner_user_number follows by ALTER TABLE at version 27).
extern const SchemaObject runtimeInboundCryptoContextV13;
extern const SchemaObject runtimeInboundCryptoContextV15;

// Version 16: prekey consumptions before successor_prekey_id (version 17, by ALTER TABLE).
extern const SchemaObject localOneTimePrekeyConsumptionsV16;

// Version 19: projections with a direction-bound source and scoped client ids (11 columns);
// version 34: the history source added (12 columns; later columns arrive by ALTER TABLE).
extern const SchemaObject runtimeProjectionsV19;
extern const SchemaObject runtimeProjectionsV34;

// Versions 21 and 22 of the transfers and chunks: 21 has no sources and no ciphertext storage
// key; 22 has sources and the crypto record, before the attachment id of version 23. Chunks keep
// states 0..5 until version 42.
extern const SchemaObject runtimeAttachmentTransfersV21;
extern const SchemaObject runtimeAttachmentChunksV21;
extern const SchemaObject runtimeAttachmentTransfersV22;
extern const SchemaObject runtimeAttachmentChunksV22;

// Version 25: descriptor routes before application_metadata (version 30, by ALTER TABLE).
extern const SchemaObject runtimeAttachmentDescriptorRoutesV25;

// The unique attachment-id index of versions 26 to 41 (all directions) and 42 to 72 (incoming
// only). Version 73 drops it: two incoming copies may share an attachment id.
extern const SchemaObject idxRuntimeAttachmentTransfersAttachmentIdV26;
extern const SchemaObject idxRuntimeAttachmentTransfersAttachmentIdV42;

// Version 28: the cleanup queue before terminal state 8 was admitted (version 69).
extern const SchemaObject runtimeAttachmentArtifactCleanupV28;

// Version 29: artifacts owned by their inbound descriptor (by their transfer from version 57).
extern const SchemaObject runtimeInboundAttachmentArtifactsV29;

// Version 37: outbound mutations before recipient_user_number; kinds 1 and 2 always bound to a
// device route.
extern const SchemaObject runtimeOutboundMessageMutationsV37;

// Version 40: correlations with one message id per row in either direction.
extern const SchemaObject runtimeAttachmentMessageCorrelationsV40;

// Version 42: reuse material that went with its media cache entry (until version 69).
extern const SchemaObject runtimeMediaReuseMaterialsV42;

// Version 43: relation decisions with codes 1..4 (5, the deleted account, arrives at 74).
extern const SchemaObject runtimeDirectRelationDecisionsV43;
extern const SchemaObject runtimeCriticalRelationDecisionsV43;

// Removal points of version 64 (any non-empty text) and 65 (any text strftime can read, with
// `confirmed`); read points of version 66 (the same rule). Version 67 demands the one shape.
extern const SchemaObject runtimeRemovedConversationsV64;
extern const SchemaObject runtimeRemovedConversationsV65;
extern const SchemaObject runtimeConversationReadsV66;

// Columns that steps add by ALTER TABLE to the forms above: resume_cursor (version 4),
// successor_prekey_id (17), owner_user_number (27) and application_metadata (30).
extern const AddedColumn inboundEnvelopesResumeCursor;
extern const AddedColumn localOneTimePrekeyConsumptionsSuccessor;
extern const AddedColumn runtimeInboundCryptoContextOwner;
extern const AddedColumn runtimeAttachmentDescriptorRoutesMetadata;

}  // namespace vesk::runtime::schema
