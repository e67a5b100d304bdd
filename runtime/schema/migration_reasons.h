// Reason codes of the runtime schema migration: the driver, each step and each validator. A
// validator that fails writes its code over whatever was there; a step writes its own code only
// while the reason is still empty, so the first, most specific code stands; the final stage
// replaces any reason with kAccountSecuritySchemaInvalid.
#pragma once

#include <string_view>

namespace vesk::runtime::migration_reasons {

// ---- Driver --------------------------------------------------------------------------------
inline constexpr std::string_view kTransactionBeginFailed = "sqlite_schema_transaction_begin_failed";
// A version that cannot be read, one ahead of what this runtime supports and one that is not valid
// have separate codes, so a database from a newer runtime is not reported as a damaged one.
inline constexpr std::string_view kVersionReadFailed = "sqlite_schema_version_read_failed";
inline constexpr std::string_view kFutureVersionUnsupported = "sqlite_schema_future_version_unsupported";
inline constexpr std::string_view kVersionInvalid = "sqlite_schema_version_invalid";
// The file's application id is neither 0 nor the runtime's (kRuntimeApplicationId).
inline constexpr std::string_view kForeignApplicationId = "sqlite_schema_foreign_application_id";
// SQLite keeps the application id in the database header, where a new file has 0. Once the
// runtime's own id is written there, the file can be told from another program's.
inline constexpr std::string_view kApplicationIdWriteFailed = "sqlite_schema_application_id_write_failed";
inline constexpr std::string_view kVersionWriteFailed = "sqlite_schema_version_write_failed";
// A commit can fail although the statements before it succeeded, for example on a full disk or a
// deferred foreign key still violated. Its own code keeps such a failure from being put down to a
// step.
inline constexpr std::string_view kTransactionCommitFailed = "sqlite_schema_transaction_commit_failed";
// The name speaks of a reset, the text of a version 63 migration. Whoever starts from a reported
// reason has to search for the string, since the name shares only part of its words.
inline constexpr std::string_view kRelationDecisionResetFailed = "sqlite_direct_relation_decision_v63_migration_failed";
// The counterpart of kQuarantinedReplayRecordSchemaCreateFailed: that one is for a creation that
// failed, this one for a schema that is there but not as required.
inline constexpr std::string_view kQuarantinedReplayRecordSchemaInvalid =
    "sqlite_quarantined_replay_record_schema_invalid";
// Because this code replaces the reason, it hides the cause. If a validator had left
// "sqlite_schema_layout_invalid", the caller reads only this text, so finding the failed check
// means looking at the reason before the final stage overwrites it.
inline constexpr std::string_view kAccountSecuritySchemaInvalid = "sqlite_account_security_schema_invalid";

// ---- Steps 0 -> 1 .. 46 -> 47 ----------------------------------------------------------------
inline constexpr std::string_view kV0ProjectionLayoutInvalid = "sqlite_v0_projection_layout_invalid";
// Tells rows in the way from a wrong layout (the code above) and from a failed DROP TABLE (the
// code below). Dropping a table loses its rows, which is why data has a code that asks for an
// explicit migration.
inline constexpr std::string_view kV0ProjectionDataRequiresExplicitMigration =
    "sqlite_v0_projection_data_requires_explicit_migration";
inline constexpr std::string_view kV0ProjectionDropFailed = "sqlite_v0_projection_drop_failed";
inline constexpr std::string_view kV0SchemaCreateFailed = "sqlite_v0_schema_create_failed";
// A file without a version that holds a table, index, view or trigger that no runtime ever made:
// another program's database.
inline constexpr std::string_view kV0ForeignSchemaObjectsPresent = "sqlite_v0_foreign_schema_objects_present";
// Read the number after kV as the version a step leaves: resume_cursor arrives at version 4 and
// its codes say V3, trust state 3 arrives at version 12 and its codes say V11.
// kV17OneTimePrekeySuccessorMigrationFailed departs from this.
inline constexpr std::string_view kV1SecuritySchemaCreateFailed = "sqlite_v1_security_schema_create_failed";
inline constexpr std::string_view kV2DeliverySchemaMigrationFailed = "sqlite_v2_delivery_schema_migration_failed";
// The step to version 4 has two codes. This one is for the column, which is added to
// inbound_envelopes by ALTER TABLE; the next is for the table work of the same step.
inline constexpr std::string_view kV3ResumeCursorColumnMigrationFailed =
    "sqlite_v3_resume_cursor_column_migration_failed";
inline constexpr std::string_view kV3ResumeCursorTableMigrationFailed = "sqlite_v3_resume_cursor_table_migration_failed";
inline constexpr std::string_view kV4OutboxCompletionSchemaMigrationFailed =
    "sqlite_v4_outbox_completion_schema_migration_failed";
// The first of three steps on device enrolment. Version 6 has a free-text error and no revision,
// version 7 adds the revision, and the step that leaves 7 changes the error, so the three codes
// tell which form the table had when the migration stopped.
inline constexpr std::string_view kV5DeviceEnrollmentSchemaMigrationFailed =
    "sqlite_v5_device_enrollment_schema_migration_failed";
inline constexpr std::string_view kV6DeviceEnrollmentRevisionMigrationFailed =
    "sqlite_v6_device_enrollment_revision_migration_failed";
inline constexpr std::string_view kV7DeviceEnrollmentErrorMigrationFailed =
    "sqlite_v7_device_enrollment_error_migration_failed";
inline constexpr std::string_view kV8OutboundRouteSchemaCreateFailed = "sqlite_v8_outbound_route_schema_create_failed";
inline constexpr std::string_view kV9CriticalApplicationEventSchemaCreateFailed =
    "sqlite_v9_critical_application_event_schema_create_failed";
// Two numbers meet in this name: V10 is the schema version, V2 belongs to the signed prekey. The
// same holds for kV15SignedPrekeyV3CutoverFailed and, with V8 for the state,
// kV17StateV8WireCutoverFailed.
inline constexpr std::string_view kV10SignedPrekeyV2CutoverFailed = "sqlite_v10_signed_prekey_v2_cutover_failed";
// A table already holding the migration's working name is told from a statement that failed. The
// first is a name in use and the second, under the next code, a failure of the migration itself,
// as with the two codes of the outbox rebuild.
inline constexpr std::string_view kV11TrustMigrationTableExists = "sqlite_v11_trust_migration_table_exists";
inline constexpr std::string_view kV11PendingDeviceMigrationFailed = "sqlite_v11_pending_device_migration_failed";
// The context table made here, at version 13, has no sender_user_number. Reading that column is
// possible only from version 15 on.
inline constexpr std::string_view kV12InboundCryptoContextMigrationFailed =
    "sqlite_v12_inbound_crypto_context_migration_failed";
inline constexpr std::string_view kV13AuthenticatedMessageContextCutoverFailed =
    "sqlite_v13_authenticated_message_context_cutover_failed";
// The step to version 15, whose form of the inbound crypto context has sender_user_number after
// route. ALTER TABLE ... ADD COLUMN appends at the end, so a column placed there needs the table's
// full statement and not just an added column.
inline constexpr std::string_view kV14TrustDomainCutoverFailed = "sqlite_v14_trust_domain_cutover_failed";
inline constexpr std::string_view kV15SignedPrekeyV3CutoverFailed = "sqlite_v15_signed_prekey_v3_cutover_failed";
// Here the number is the version reached: successor_prekey_id arrives at version 17, added to the
// version 16 consumptions by ALTER TABLE. The next code also says V17 but follows the usual count,
// from 17 to 18.
inline constexpr std::string_view kV17OneTimePrekeySuccessorMigrationFailed =
    "sqlite_v17_one_time_prekey_successor_migration_failed";
inline constexpr std::string_view kV17StateV8WireCutoverFailed = "sqlite_v17_state_v8_wire_cutover_failed";
// Covers the step to version 19, where projections get a source bound to the direction and scoped
// client ids, in 11 columns. The matching checks are kProjectionIdentityIndexInvalid and
// kProjectionIdentityConstraintInvalid.
inline constexpr std::string_view kV18ProjectionIdentityScopeFailed = "sqlite_v18_projection_identity_scope_failed";
inline constexpr std::string_view kV19EstablishedOutboxSessionCreateFailed =
    "sqlite_v19_established_outbox_session_create_failed";
// Attachment transfers reach their early form in three steps, with a code for each. Version 21 has
// neither sources nor a ciphertext storage key, version 22 adds sources and the crypto record, and
// version 23 the attachment id.
inline constexpr std::string_view kV20AttachmentTransferSchemaCreateFailed =
    "sqlite_v20_attachment_transfer_schema_create_failed";
inline constexpr std::string_view kV21AttachmentArtifactSchemaCreateFailed =
    "sqlite_v21_attachment_artifact_schema_create_failed";
inline constexpr std::string_view kV22AttachmentPublicIdSchemaCreateFailed =
    "sqlite_v22_attachment_public_id_schema_create_failed";
// One step, three codes: data found where none is expected, a failed drop, a failed create. The
// first matters most to a user, as the drop that follows would take those rows with it.
inline constexpr std::string_view kV23UnexpectedAttachmentPrepareIntentData =
    "sqlite_v23_unexpected_attachment_prepare_intent_data";
inline constexpr std::string_view kV23AttachmentPrepareIntentDropFailed =
    "sqlite_v23_attachment_prepare_intent_drop_failed";
inline constexpr std::string_view kV23AttachmentPrepareIntentCreateFailed =
    "sqlite_v23_attachment_prepare_intent_create_failed";
// The descriptor routes created here, at version 25, have no application_metadata yet; code that
// works on a file between versions 25 and 29 cannot name that column.
inline constexpr std::string_view kV24AttachmentDescriptorSchemaCreateFailed =
    "sqlite_v24_attachment_descriptor_schema_create_failed";
inline constexpr std::string_view kV25InboundAttachmentDescriptorSchemaCreateFailed =
    "sqlite_v25_inbound_attachment_descriptor_schema_create_failed";
// Adds owner_user_number by ALTER TABLE at version 27, so it stands last in the table, while
// sender_user_number stands after route. A check that compares column order has to expect exactly
// that.
inline constexpr std::string_view kV26InboundOwnerContextAddFailed = "sqlite_v26_inbound_owner_context_add_failed";
// The cleanup queue of version 28 refuses terminal state 8, which is admitted only from version
// 69. A row in that state cannot be written to a file still between those versions.
inline constexpr std::string_view kV27AttachmentCleanupCreateFailed = "sqlite_v27_attachment_cleanup_create_failed";
// At version 29 an inbound artifact belongs to its descriptor. Version 57 hands it to its
// transfer, so the two forms differ in which deleted or missing row affects the artifact.
inline constexpr std::string_view kV28InboundAttachmentArtifactCreateFailed =
    "sqlite_v28_inbound_attachment_artifact_create_failed";
// The column behind this code is application_metadata on the descriptor routes, added at version
// 30 by ALTER TABLE. The code says presentation where the column says metadata, so a search for
// one does not find the other.
inline constexpr std::string_view kV29OutboundAttachmentPresentationAddFailed =
    "sqlite_v29_outbound_attachment_presentation_add_failed";
// From here to the end of this section the names carry no version number, so the code alone does
// not tell how far a file had come. For orientation, outbound mutations arrive at version 37,
// message correlations at 40 and relation decisions at 43.
inline constexpr std::string_view kPendingDirectRouteSchemaCreateFailed =
    "sqlite_pending_direct_route_schema_create_failed";
inline constexpr std::string_view kHistoryArchiveContextSchemaCreateFailed =
    "sqlite_history_archive_context_schema_create_failed";
inline constexpr std::string_view kSenderHistoryArchiveContextSchemaCreateFailed =
    "sqlite_sender_history_archive_context_schema_create_failed";
inline constexpr std::string_view kHistoryIngestionSchemaCreateFailed = "sqlite_history_ingestion_schema_create_failed";
inline constexpr std::string_view kLocalHistoryIndexCreateFailed = "sqlite_local_history_index_create_failed";
inline constexpr std::string_view kMessageMutationSchemaCreateFailed = "sqlite_message_mutation_schema_create_failed";
inline constexpr std::string_view kOutboundMessageMutationSchemaCreateFailed =
    "sqlite_outbound_message_mutation_schema_create_failed";
inline constexpr std::string_view kMessageReplySchemaCreateFailed = "sqlite_message_reply_schema_create_failed";
inline constexpr std::string_view kAttachmentUploadAttemptSchemaCreateFailed =
    "sqlite_attachment_upload_attempt_schema_create_failed";
// Version 40 keeps one message id per row in either direction. That form lasts until the step to
// version 58, which has its own code below.
inline constexpr std::string_view kAttachmentMessageCorrelationSchemaCreateFailed =
    "sqlite_attachment_message_correlation_schema_create_failed";
inline constexpr std::string_view kMediaCacheSchemaCreateFailed = "sqlite_media_cache_schema_create_failed";
inline constexpr std::string_view kMediaReuseChunkSchemaCreateFailed = "sqlite_media_reuse_chunk_schema_create_failed";
// Reuse material as version 42 creates it disappears with its media cache entry. From version 69
// it stays, so code that counts on finding it after the cached copy is gone must not run on an
// earlier form.
inline constexpr std::string_view kMediaReuseSchemaCreateFailed = "sqlite_media_reuse_schema_create_failed";
// Decisions made from version 43 on admit codes 1 to 4. Code 5, for a deleted account, is refused
// until the step reported by kAccountDeletedDecisionMigrationFailed has run.
inline constexpr std::string_view kDirectRelationDecisionSchemaCreateFailed =
    "sqlite_direct_relation_decision_schema_create_failed";
inline constexpr std::string_view kOutboxRelationBindingSchemaCreateFailed =
    "sqlite_outbox_relation_binding_schema_create_failed";
inline constexpr std::string_view kRelationRevisionRepairFailed = "sqlite_relation_revision_repair_failed";
inline constexpr std::string_view kPreparedOutboxRelationRepairFailed = "sqlite_prepared_outbox_relation_repair_failed";
// The version 37 form has no recipient_user_number and ties kinds 1 and 2 to a device route in
// every case. This code stands for the later step that changes how such a mutation is routed.
inline constexpr std::string_view kOutboundMessageMutationRouteMigrationFailed =
    "sqlite_outbound_message_mutation_route_migration_failed";

// ---- Steps to 57 .. 74 -----------------------------------------------------------------------
inline constexpr std::string_view kInboundAttachmentArtifactSchemaInvalid =
    "sqlite_inbound_attachment_artifact_schema_invalid";
// In this section a number in the name is the version reached, not the one left: 57 is the version
// at which inbound artifacts pass from their descriptor to their transfer. The code just above
// reads like a validator's but is listed with the steps; the validators' own is
// kInboundAttachmentArtifactLayoutInvalid.
inline constexpr std::string_view kInboundAttachmentArtifactV57MigrationFailed =
    "sqlite_inbound_attachment_artifact_v57_migration_failed";
inline constexpr std::string_view kAttachmentMessageCorrelationV58MigrationFailed =
    "sqlite_attachment_message_correlation_v58_migration_failed";
inline constexpr std::string_view kQuarantinedReplayRecordSchemaCreateFailed =
    "sqlite_quarantined_replay_record_schema_create_failed";
inline constexpr std::string_view kRemovedConversationSchemaCreateFailed =
    "sqlite_removed_conversation_schema_create_failed";
// Version 64 takes any non-empty text as a removal point, version 65 only text that strftime can
// read. A row holding 'soon' is valid at 64, but strftime gives null for it, so it cannot pass
// unchanged into the version 65 table.
inline constexpr std::string_view kRemovedConversationV65MigrationFailed =
    "sqlite_removed_conversation_v65_migration_failed";
// Read points start at version 66 under the version 65 rule for removal points. Both tables are
// then tightened together at version 67.
inline constexpr std::string_view kConversationReadV66MigrationFailed = "sqlite_conversation_read_v66_migration_failed";
// Times have to be brought to one shape before the version 67 tables can take them. Under the
// older rule '12:00' and '12:00:00' are both readable by strftime, yet they differ as text. This
// code is for values that could not be rewritten, the next for the tables that demand the new
// shape.
inline constexpr std::string_view kTimelineTimeNormalizeFailed = "sqlite_timeline_time_normalize_failed";
inline constexpr std::string_view kTimelineTimeV67MigrationFailed = "sqlite_timeline_time_v67_migration_failed";
inline constexpr std::string_view kMessageKindMigrationFailed = "sqlite_message_kind_migration_failed";
// Version 69 changes two rules: the cleanup queue admits terminal state 8, and reuse material no
// longer goes with its cache entry. kAttachmentCacheSchemaInvalid and
// kMediaReuseOutlivesCopyInvalid are the codes of the checks.
inline constexpr std::string_view kAttachmentCacheMigrationFailed = "sqlite_attachment_cache_migration_failed";
inline constexpr std::string_view kAttachmentReuseDecisionMigrationFailed =
    "sqlite_attachment_reuse_decision_migration_failed";
// V1 here counts the account copy, not the schema, whose versions in this section start at 57.
// kAccountCopyV1TablesExist reports tables that are still there afterwards.
inline constexpr std::string_view kAccountCopyV1DropFailed = "sqlite_account_copy_v1_drop_failed";
// Version 73 drops the unique attachment-id index, which since version 42 had covered incoming
// transfers only. As long as it exists, a second incoming copy with the same attachment id is
// refused.
inline constexpr std::string_view kInboundAttachmentIdentityDropFailed = "sqlite_inbound_attachment_identity_drop_failed";
// The last step, to version 74: relation decisions take code 5 as well as 1 to 4.
inline constexpr std::string_view kAccountDeletedDecisionMigrationFailed =
    "sqlite_account_deleted_decision_migration_failed";

// ---- Validators ------------------------------------------------------------------------------
inline constexpr std::string_view kLegacyArtifactPresent = "sqlite_schema_legacy_artifact_present";
// Layout, unique index and constraint have separate codes because each sends the reader elsewhere.
// A table can have all its columns and still admit duplicates, or have both right and still accept
// a value it must refuse. The security, outbox completion and attachment transfer codes below
// divide the same way.
inline constexpr std::string_view kLayoutInvalid = "sqlite_schema_layout_invalid";
inline constexpr std::string_view kUniqueIndexInvalid = "sqlite_schema_unique_index_invalid";
inline constexpr std::string_view kConstraintInvalid = "sqlite_schema_constraint_invalid";
inline constexpr std::string_view kSecurityLayoutInvalid = "sqlite_security_schema_layout_invalid";
inline constexpr std::string_view kSecurityIndexInvalid = "sqlite_security_schema_index_invalid";
// The security tables alone have a separate code for foreign keys. SQLite enforces them only on a
// connection where foreign_keys is on, so a missing one may go unnoticed in use until a check
// reports it.
inline constexpr std::string_view kSecurityForeignKeyInvalid = "sqlite_security_schema_foreign_key_invalid";
inline constexpr std::string_view kSecurityConstraintInvalid = "sqlite_security_schema_constraint_invalid";
inline constexpr std::string_view kOutboxCompletionLayoutInvalid = "sqlite_outbox_completion_schema_layout_invalid";
inline constexpr std::string_view kOutboxCompletionUniqueIndexInvalid =
    "sqlite_outbox_completion_schema_unique_index_invalid";
inline constexpr std::string_view kOutboxCompletionConstraintInvalid =
    "sqlite_outbox_completion_schema_constraint_invalid";
inline constexpr std::string_view kDeviceEnrollmentLayoutInvalid = "sqlite_device_enrollment_schema_layout_invalid";
inline constexpr std::string_view kDeviceEnrollmentConstraintInvalid =
    "sqlite_device_enrollment_schema_constraint_invalid";
// Listed with the validators, unlike kV11TrustMigrationTableExists, which is a step's code. By the
// rule at the top, a validator writes this over an earlier reason, while a step keeps the reason
// it finds.
inline constexpr std::string_view kDeviceEnrollmentMigrationTableExists =
    "sqlite_device_enrollment_migration_table_exists";
inline constexpr std::string_view kOutboundRouteLayoutInvalid = "sqlite_outbound_route_schema_layout_invalid";
inline constexpr std::string_view kOutboundRouteConstraintInvalid = "sqlite_outbound_route_schema_constraint_invalid";
inline constexpr std::string_view kCriticalEventLayoutInvalid =
    "sqlite_critical_application_event_schema_layout_invalid";
inline constexpr std::string_view kCriticalEventConstraintInvalid =
    "sqlite_critical_application_event_schema_constraint_invalid";
// What this check has to find depends on the version: trust state 3 must be refused up to version
// 11 and admitted from version 12. The column names alone do not show which of the two forms a
// file has.
inline constexpr std::string_view kRemoteIdentityTrustConstraintInvalid =
    "sqlite_remote_identity_trust_constraint_invalid";
inline constexpr std::string_view kInboundCryptoContextLayoutInvalid =
    "sqlite_inbound_crypto_context_schema_layout_invalid";
inline constexpr std::string_view kInboundCryptoContextConstraintInvalid =
    "sqlite_inbound_crypto_context_constraint_invalid";
// Covers the consumptions as version 16 has them. The successor codes below are for the form with
// successor_prekey_id, so a check must be matched to the version the file has reached.
inline constexpr std::string_view kOneTimePrekeyConsumptionLayoutInvalid =
    "sqlite_one_time_prekey_consumption_schema_layout_invalid";
inline constexpr std::string_view kOneTimePrekeyConsumptionConstraintInvalid =
    "sqlite_one_time_prekey_consumption_constraint_invalid";
inline constexpr std::string_view kOneTimePrekeySuccessorLayoutInvalid =
    "sqlite_one_time_prekey_successor_schema_layout_invalid";
inline constexpr std::string_view kOneTimePrekeySuccessorConstraintInvalid =
    "sqlite_one_time_prekey_successor_constraint_invalid";
// Client ids are scoped from version 19 on, so uniqueness has to hold within the scope. An index
// with the right name but other columns would refuse valid rows or admit duplicates.
inline constexpr std::string_view kProjectionIdentityIndexInvalid = "sqlite_projection_identity_index_invalid";
inline constexpr std::string_view kProjectionIdentityConstraintInvalid = "sqlite_projection_identity_constraint_invalid";
inline constexpr std::string_view kEstablishedOutboxSessionSchemaInvalid =
    "sqlite_established_outbox_session_schema_invalid";
inline constexpr std::string_view kAttachmentTransferLayoutInvalid = "sqlite_attachment_transfer_schema_layout_invalid";
inline constexpr std::string_view kAttachmentTransferIndexInvalid = "sqlite_attachment_transfer_schema_index_invalid";
inline constexpr std::string_view kAttachmentTransferConstraintInvalid =
    "sqlite_attachment_transfer_schema_constraint_invalid";
inline constexpr std::string_view kAttachmentArtifactLayoutInvalid = "sqlite_attachment_artifact_schema_layout_invalid";
inline constexpr std::string_view kAttachmentArtifactConstraintInvalid =
    "sqlite_attachment_artifact_schema_constraint_invalid";
// Follows the artifact codes as version 23 follows 22: those concern sources and the crypto
// record, these the attachment id.
inline constexpr std::string_view kAttachmentPublicIdLayoutInvalid = "sqlite_attachment_public_id_schema_layout_invalid";
inline constexpr std::string_view kAttachmentPublicIdConstraintInvalid =
    "sqlite_attachment_public_id_schema_constraint_invalid";
inline constexpr std::string_view kAttachmentPrepareIntentLayoutInvalid =
    "sqlite_attachment_prepare_intent_schema_layout_invalid";
inline constexpr std::string_view kAttachmentPrepareIntentConstraintInvalid =
    "sqlite_attachment_prepare_intent_constraint_invalid";
inline constexpr std::string_view kAttachmentDescriptorLayoutInvalid =
    "sqlite_attachment_descriptor_schema_layout_invalid";
inline constexpr std::string_view kInboundAttachmentDescriptorLayoutInvalid =
    "sqlite_inbound_attachment_descriptor_schema_layout_invalid";
inline constexpr std::string_view kAttachmentCleanupLayoutInvalid = "sqlite_attachment_cleanup_schema_layout_invalid";
inline constexpr std::string_view kInboundAttachmentArtifactLayoutInvalid =
    "sqlite_inbound_attachment_artifact_schema_layout_invalid";
inline constexpr std::string_view kOutboundAttachmentPresentationLayoutInvalid =
    "sqlite_outbound_attachment_presentation_schema_layout_invalid";
// This code and the next two report a schema as missing, where those after them say invalid. A
// search for texts ending in "_schema_invalid" passes over these three.
inline constexpr std::string_view kPendingDirectRouteSchemaMissing = "sqlite_pending_direct_route_schema_missing";
inline constexpr std::string_view kHistoryArchiveContextSchemaMissing = "sqlite_history_archive_context_schema_missing";
inline constexpr std::string_view kSenderHistoryArchiveContextSchemaMissing =
    "sqlite_sender_history_archive_context_schema_missing";
inline constexpr std::string_view kHistoryIngestionSchemaInvalid = "sqlite_history_ingestion_schema_invalid";
inline constexpr std::string_view kLocalHistoryIndexInvalid = "sqlite_local_history_index_invalid";
inline constexpr std::string_view kMessageProjectionRevisionColumnsInvalid =
    "sqlite_message_projection_revision_columns_invalid";
inline constexpr std::string_view kMessageMutationColumnsInvalid = "sqlite_message_mutation_columns_invalid";
inline constexpr std::string_view kMessageTombstoneColumnsInvalid = "sqlite_message_tombstone_columns_invalid";
// Easily mistaken for kMessageProjectionRevisionColumnsInvalid: that one names the revision
// columns, this one the revisions themselves.
inline constexpr std::string_view kMessageProjectionRevisionsInvalid = "sqlite_message_projection_revisions_invalid";
inline constexpr std::string_view kMessageMutationIndexInvalid = "sqlite_message_mutation_index_invalid";
inline constexpr std::string_view kOutboundMessageMutationSchemaInvalid =
    "sqlite_outbound_message_mutation_schema_invalid";
inline constexpr std::string_view kMessageReplySchemaInvalid = "sqlite_message_reply_schema_invalid";
inline constexpr std::string_view kMessageReplyConstraintInvalid = "sqlite_message_reply_constraint_invalid";
// A probe that fails says nothing about the constraint, only that the test could not be carried
// out. kMessageReplyConstraintInvalid is the result of a test that ran.
// kMessageKindConstraintProbeFailed and kMessageKindConstraintInvalid differ in the same way.
inline constexpr std::string_view kMessageReplyConstraintProbeFailed = "sqlite_message_reply_constraint_probe_failed";
inline constexpr std::string_view kAttachmentUploadAttemptSchemaInvalid =
    "sqlite_attachment_upload_attempt_schema_invalid";
inline constexpr std::string_view kAttachmentUploadAttemptConstraintInvalid =
    "sqlite_attachment_upload_attempt_constraint_invalid";
inline constexpr std::string_view kAttachmentMessageCorrelationSchemaInvalid =
    "sqlite_attachment_message_correlation_schema_invalid";
inline constexpr std::string_view kMediaCacheSchemaInvalid = "sqlite_media_cache_schema_invalid";
inline constexpr std::string_view kMediaCacheConstraintInvalid = "sqlite_media_cache_constraint_invalid";
inline constexpr std::string_view kMediaReuseSchemaInvalid = "sqlite_media_reuse_schema_invalid";
inline constexpr std::string_view kMediaReuseConstraintInvalid = "sqlite_media_reuse_constraint_invalid";
// From version 42 the unique attachment-id index covers incoming transfers only, so outgoing ones
// may repeat an id. The rule for incoming copies changes later, at version 73, and has the code
// kInboundAttachmentIdentitySharedInvalid.
inline constexpr std::string_view kMediaReuseAttachmentIdentityScopeInvalid =
    "sqlite_media_reuse_attachment_identity_scope_invalid";
inline constexpr std::string_view kDirectRelationDecisionSchemaInvalid = "sqlite_direct_relation_decision_schema_invalid";
inline constexpr std::string_view kDirectRelationDecisionConstraintInvalid =
    "sqlite_direct_relation_decision_constraint_invalid";
inline constexpr std::string_view kOutboxRelationBindingSchemaInvalid = "sqlite_outbox_relation_binding_schema_invalid";
inline constexpr std::string_view kOutboundMessageMutationRouteSchemaInvalid =
    "sqlite_outbound_message_mutation_route_schema_invalid";
// Names an intermediate form. Version 67 demands a narrower shape of time, so a table that
// satisfies the version 65 rule is not thereby valid in the final schema; the same goes for the
// version 66 code below.
inline constexpr std::string_view kRemovedConversationV65SchemaInvalid =
    "sqlite_removed_conversation_v65_schema_invalid";
inline constexpr std::string_view kConversationReadV66SchemaInvalid = "sqlite_conversation_read_v66_schema_invalid";
inline constexpr std::string_view kMessageKindSchemaInvalid = "sqlite_message_kind_schema_invalid";
inline constexpr std::string_view kMessageKindConstraintInvalid = "sqlite_message_kind_constraint_invalid";
inline constexpr std::string_view kMessageKindConstraintProbeFailed = "sqlite_message_kind_constraint_probe_failed";
inline constexpr std::string_view kAttachmentCacheSchemaInvalid = "sqlite_attachment_cache_schema_invalid";
// The final reuse table has no foreign key on the media cache, so deleting a cache entry leaves
// its reuse material in place. A form in which the material goes with the entry, as before version
// 69, breaks this rule.
inline constexpr std::string_view kMediaReuseOutlivesCopyInvalid = "sqlite_media_reuse_outlives_copy_invalid";
inline constexpr std::string_view kAttachmentReuseDecisionSchemaInvalid =
    "sqlite_attachment_reuse_decision_schema_invalid";
// Here the presence of tables is the failure, the reverse of the "_schema_missing" codes: the
// account copy tables must be gone.
inline constexpr std::string_view kAccountCopyV1TablesExist = "sqlite_account_copy_v1_tables_exist";
// Two incoming transfers with one attachment id must be possible from version 73 on. A unique
// index left on that id would turn the second away.
inline constexpr std::string_view kInboundAttachmentIdentitySharedInvalid =
    "sqlite_inbound_attachment_identity_shared_invalid";
// Decision code 5 is admitted only from version 74. A table still limited to 1 to 4 fits the
// version 43 form but not the final one.
inline constexpr std::string_view kAccountDeletedDecisionInvalid = "sqlite_account_deleted_decision_invalid";

}  // namespace vesk::runtime::migration_reasons
