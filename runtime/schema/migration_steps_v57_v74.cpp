// Runtime steps after version 47, each gated on the starting version: artifacts owned by their
// transfer, correlations by direction, quarantined replays, removal and read points and their one
// time shape, message kinds, the attachment cache, reuse decisions, the end of the first account
// copy tables and of the shared attachment-id index, and the deleted-account decision. Also the
// reset of relation decisions that belongs to version 63.
#include "schema/migration_step_list.h"
#include "schema/migration_steps.h"

#include "schema/attachment_tables.h"
#include "schema/intermediate_tables.h"
#include "schema/media_tables.h"
#include "schema/migration_reasons.h"
#include "schema/migration_step_support.h"
#include "schema/runtime_tables.h"
#include "schema/schema_checks.h"
#include "schema/schema_layouts.h"
#include "schema/schema_validators.h"
#include "schema/time_shape.h"

#include <array>

namespace vesk::runtime::migration {
namespace {

using namespace migration_reasons;

// The columns that runtime_projections has before version 68. messageKindScript uses the list on
// both sides of its copy and supplies the two newer columns, kind and attachment_transfer_id, as
// constants.
constexpr std::string_view kProjectionColumns15 =
    "projection_id, message_id, conversation_id, client_message_id, body, created_at, direction, state,"
    " source_outbox_id, source_envelope_id, generation, source_history_message_id, revision, edited_at,"
    " reply_to_message_id";

// These lists name the complete six and seven columns of the two decision tables. A column added
// to either table before stepTo74 would have to be added here as well, or the rebuild would
// silently leave its values behind.
constexpr std::string_view kDirectDecisionColumns =
    "conversation_id, recipient_user_id, recipient_device_id, decision_code, relation_revision, decision_version";
constexpr std::string_view kCriticalDecisionColumns =
    "recipient_user_id, recipient_device_id, resume_cursor, conversation_id, decision_code, relation_revision,"
    " decision_version";

// Sets `table` aside under `table + suffix`, creates it from `statement`, copies `columns` and
// drops the old one. The table must have no children that would follow it aside.
std::string rebuildScript(std::string_view table, std::string_view suffix, std::string_view statement,
                          std::string_view columns) {
    // For example, "runtime_inbound_attachment_artifacts" with "_v56" is set aside as
    // runtime_inbound_attachment_artifacts_v56. Columns are matched by name on both sides, so the
    // new statement may order them differently. Indexes disappear with the old table, and the
    // caller has to create them again, as stepTo58 does.
    const std::string aside = std::string(table) + std::string(suffix);
    const std::string copy = "INSERT INTO " + std::string(table) + "(" + std::string(columns) + ") SELECT " +
                             std::string(columns) + " FROM " + aside;
    return joinStatements({
        "ALTER TABLE " + std::string(table) + " RENAME TO " + aside,
        statement,
        copy,
        "DROP TABLE " + aside,
    });
}

// Copies a point table into its final form, keeping only rows whose time can be brought into the
// one shape: a point that cannot be compared would hide the chat or silence its unread count.
std::string pointRebuildScript(std::string_view table, const SchemaObject& statement, std::string_view columnsBefore,
                               TimeColumn time, std::string_view columnsAfter) {
    // Fixed to "_v66" because the helper serves stepTo67 alone.
    const std::string aside = std::string(table) + "_v66";
    const std::string normalized = normalizedTimeSql(time);
    // The normalizing expression appears twice, as the value stored and as the filter. A time it
    // cannot bring into shape does not match the pattern, and a NULL result does not pass WHERE
    // either, so the row is left out. For the read points the columns come out as conversation_id,
    // the time, then read_up_to_message_id, generation and reported.
    const std::string copy = "INSERT INTO " + std::string(table) + "(" + std::string(columnsBefore) + ", " +
                             std::string(timeColumnName(time).column) + ", " + std::string(columnsAfter) + ") SELECT " +
                             std::string(columnsBefore) + ", " + normalized + ", " + std::string(columnsAfter) +
                             " FROM " + aside + " WHERE " + normalized + " GLOB " + std::string(utcMicrosGlob);
    return joinStatements({
        "ALTER TABLE " + std::string(table) + " RENAME TO " + aside,
        statement.sql,
        copy,
        "DROP TABLE " + aside,
    });
}

std::string messageKindScript() {
    // Existing projections become kind 1 with no transfer; nothing is inferred from their bodies.
    const std::string copy = "INSERT INTO runtime_projections_v68(" + std::string(kProjectionColumns15) +
                             ", kind, attachment_transfer_id) SELECT " + std::string(kProjectionColumns15) +
                             ", 1, NULL FROM runtime_projections";
    // Here the new table is filled under a temporary name and moved into place, the reverse of
    // rebuildScript. Renaming the old table would take references from other tables along with it,
    // whereas this order leaves them pointing at runtime_projections. The five indexes vanish with
    // the old table, so they are created again after the rename. The history items and messages
    // are emptied, not converted.
    return joinStatements({
        "DELETE FROM runtime_history_page_items",
        "DELETE FROM runtime_history_messages",
        createTableNamed(schema::runtimeProjections, "runtime_projections_v68"),
        copy,
        "DROP TABLE runtime_projections",
        "ALTER TABLE runtime_projections_v68 RENAME TO runtime_projections",
        schema::runtimeProjectionsOutgoingClientMessageId.sql,
        schema::runtimeProjectionsScopedClientMessageId.sql,
        schema::runtimeProjectionsConversationChronology.sql,
        schema::runtimeProjectionsMessageId.sql,
        schema::runtimeProjectionsReplyTarget.sql,
        "DROP TRIGGER IF EXISTS runtime_attachment_send_ended",
        schema::runtimeAttachmentSendEnded.sql,
    });
}

// The cleanup triggers name the queue, so they are dropped before it is replaced and created
// again after; they still queue 7, 14 and 15 (the store queues 8 itself).
std::string attachmentCacheScript() {
    // SQLite checks triggers while renaming a table, and one that names a dropped queue would make
    // the rename fail, so both must be gone by then. ORDER BY rowid keeps waiting cleanups in
    // their old order. The reuse materials keep their seven columns and values; just the table
    // definition is replaced.
    return joinStatements({
        "DROP TRIGGER IF EXISTS runtime_attachment_cleanup_after_insert",
        "DROP TRIGGER IF EXISTS runtime_attachment_cleanup_after_state",
        createTableNamed(schema::runtimeAttachmentArtifactCleanup, "runtime_attachment_artifact_cleanup_v69"),
        "INSERT INTO runtime_attachment_artifact_cleanup_v69(transfer_id, generation, terminal_state)"
        " SELECT transfer_id, generation, terminal_state FROM runtime_attachment_artifact_cleanup ORDER BY rowid",
        "DROP TABLE runtime_attachment_artifact_cleanup",
        "ALTER TABLE runtime_attachment_artifact_cleanup_v69 RENAME TO runtime_attachment_artifact_cleanup",
        schema::runtimeAttachmentCleanupAfterInsert.sql,
        schema::runtimeAttachmentCleanupAfterState.sql,
        schema::runtimeAttachmentDownloadHolds.sql,
        createTableNamed(schema::runtimeMediaReuseMaterials, "runtime_media_reuse_materials_v69"),
        "INSERT INTO runtime_media_reuse_materials_v69(content_identity, account_reuse_identity, attachment_id,"
        " plaintext_size, chunk_count, application_metadata, opaque_crypto_record)"
        " SELECT content_identity, account_reuse_identity, attachment_id, plaintext_size, chunk_count,"
        " application_metadata, opaque_crypto_record FROM runtime_media_reuse_materials",
        "DROP TABLE runtime_media_reuse_materials",
        "ALTER TABLE runtime_media_reuse_materials_v69 RENAME TO runtime_media_reuse_materials",
    });
}

}  // namespace

// Discards the stored decisions instead of converting them. The tables come back empty in their
// version 43 form and not the final one, because stepTo74 expects to rebuild them from there.
// stepTo63 does not call this, so the reset has to be run separately.
bool resetRelationDecisions(sqlite3* db, std::string& reason) {
    const std::string script = joinStatements({
        "DROP TABLE IF EXISTS runtime_critical_relation_decisions",
        "DROP TABLE IF EXISTS runtime_direct_relation_decisions",
        schema::runtimeDirectRelationDecisionsV43.sql,
        schema::runtimeCriticalRelationDecisionsV43.sql,
    });
    return runScript(db, script, reason, kRelationDecisionResetFailed);
}

bool stepTo57(sqlite3* db, std::string& reason) {
    // The rebuild keeps the same four columns, so this layout holds before and after it and cannot
    // show whether the step has run. It guards against copying from a table of another shape; the
    // version gate decides that the step is due.
    if (!tableHasColumns(db, layouts::runtimeInboundAttachmentArtifacts4)) {
        return stepFailed(reason, kInboundAttachmentArtifactSchemaInvalid);
    }
    return runScript(db,
                     rebuildScript("runtime_inbound_attachment_artifacts", "_v56",
                                   schema::runtimeInboundAttachmentArtifacts.sql,
                                   "transfer_id, storage_key, content_identity, byte_length"),
                     reason, kInboundAttachmentArtifactV57MigrationFailed);
}

bool stepTo58(sqlite3* db, std::string& reason) {
    // Version 40 created the correlations table, and its shape is still what the copy below relies
    // on.
    if (!validateSchemaV40(db, reason)) {
        return false;
    }
    // The two message indexes have to follow the rebuild. Created before it, they would belong to
    // the old table and be dropped with it.
    const std::string script =
        rebuildScript("runtime_attachment_message_correlations", "_v57", schema::runtimeAttachmentMessageCorrelations.sql,
                      "transfer_id, item_id, outbox_id, client_message_id, message_id") +
        joinStatements({schema::runtimeAttachmentMessageCorrelationsInboundMessage.sql,
                        schema::runtimeAttachmentMessageCorrelationsOutboundMessage.sql});
    return runScript(db, script, reason, kAttachmentMessageCorrelationV58MigrationFailed) &&
           validateSchemaV58(db, reason);
}

bool stepTo63(sqlite3* db, std::string& reason) {
    if (!runScript(db, joinStatements({createIfNotExistsSql(schema::runtimeQuarantinedReplayRecords)}), reason,
                   kQuarantinedReplayRecordSchemaCreateFailed)) {
        return false;
    }
    // IF NOT EXISTS also succeeds when a table of that name has other columns, so the eight-column
    // layout is checked separately and gets its own reason.
    return tableHasColumns(db, layouts::runtimeQuarantinedReplayRecords8) ||
           stepFailed(reason, kQuarantinedReplayRecordSchemaInvalid);
}

// Makes no layout check of its own: stepTo65 drops this table whatever its shape and creates the
// next form.
bool stepTo64(sqlite3* db, std::string& reason) {
    return runScript(db, joinStatements({createIfNotExistsSql(schema::runtimeRemovedConversationsV64)}), reason,
                     kRemovedConversationSchemaCreateFailed);
}

bool stepTo65(sqlite3* db, std::string& reason) {
    // Removal points of the first form could not be compared reliably; they are given up.
    const std::string script = joinStatements(
        {"DROP TABLE IF EXISTS runtime_removed_conversations", schema::runtimeRemovedConversationsV65.sql});
    return runScript(db, script, reason, kRemovedConversationV65MigrationFailed) && validateSchemaV65(db, reason);
}

// Creates the first form of the read points. stepTo67 rebuilds the table, so what this version
// stores must stay readable for that copy.
bool stepTo66(sqlite3* db, std::string& reason) {
    return runScript(db, joinStatements({createIfNotExistsSql(schema::runtimeConversationReadsV66)}), reason,
                     kConversationReadV66MigrationFailed) &&
           validateSchemaV66(db, reason);
}

bool stepTo67(sqlite3* db, std::string& reason) {
    static constexpr std::array<TimeColumn, 3> kTimelineTimes{
        TimeColumn::projectionCreatedAt,
        TimeColumn::descriptorRouteCreatedAt,
        TimeColumn::inboundEnvelopeReceivedAt,
    };
    // The timeline columns are brought into shape before the points that are compared with them.
    // Points in the new shape beside timeline times in the old one would compare wrongly as text.
    // If this fails, neither point table has been touched yet.
    if (!normalizeTimeColumns(db, kTimelineTimes)) {
        return stepFailed(reason, kTimelineTimeNormalizeFailed);
    }
    // A point whose time cannot be normalized is dropped with its whole row: the chat then counts
    // as not read up to that point, or as not removed.
    const std::string script =
        pointRebuildScript("runtime_conversation_reads", schema::runtimeConversationReads, "conversation_id",
                           TimeColumn::conversationReadUpToAt, "read_up_to_message_id, generation, reported") +
        pointRebuildScript("runtime_removed_conversations", schema::runtimeRemovedConversations, "conversation_id",
                           TimeColumn::removedConversationUpToAt, "removed_up_to_message_id, confirmed, generation");
    // The rebuilds replace the tables of versions 65 and 66 but must keep their columns, so both
    // earlier validators run again on the result.
    return runScript(db, script, reason, kTimelineTimeV67MigrationFailed) && validateSchemaV65(db, reason) &&
           validateSchemaV66(db, reason);
}

bool stepTo68(sqlite3* db, std::string& reason) {
    // Both marks are needed. The trigger is created last in the script, so a 17-column table
    // without it does not count as finished. A finished database returns here without a second
    // copy, which would reset kind to 1 and clear the transfer links.
    if (tableHasColumns(db, layouts::runtimeProjections17) && triggerExists(db, "runtime_attachment_send_ended")) {
        return true;
    }
    return runScript(db, messageKindScript(), reason, kMessageKindMigrationFailed) && validateSchemaV68(db, reason);
}

bool stepTo69(sqlite3* db, std::string& reason) {
    // The holds table is new in this version and serves as the mark that the cache script has run.
    // Without this check a repeat would fail on creating it again.
    if (schemaObjectExists(db, "table", "runtime_attachment_download_holds")) {
        return true;
    }
    return runScript(db, attachmentCacheScript(), reason, kAttachmentCacheMigrationFailed) &&
           validateSchemaV69(db, reason);
}

// Adds an empty table and moves no data. An existing one is kept, and validateSchemaV70 has the
// last word on the outcome.
bool stepTo70(sqlite3* db, std::string& reason) {
    return runScript(db, joinStatements({createIfNotExistsSql(schema::runtimeAttachmentReuseDecisions)}), reason,
                     kAttachmentReuseDecisionMigrationFailed) &&
           validateSchemaV70(db, reason);
}

bool stepTo71(sqlite3* db, std::string& reason) {
    // The tables may not exist in a database that did not use them, so their absence is no error.
    // Their rows are given up, not moved elsewhere.
    const std::string script = joinStatements(
        {"DROP TABLE IF EXISTS account_copy_applied", "DROP TABLE IF EXISTS account_history_frontier"});
    return runScript(db, script, reason, kAccountCopyV1DropFailed) && validateSchemaV71(db, reason);
}

// Removes the index that stepTo26 created and stepTo42 replaced under the same name. From here on
// it no longer rejects a second download with the same attachment_id, so code must not count on an
// insert failing for that reason.
bool stepTo73(sqlite3* db, std::string& reason) {
    return runScript(db, "DROP INDEX IF EXISTS idx_runtime_attachment_transfers_attachment_id;", reason,
                     kInboundAttachmentIdentityDropFailed) &&
           validateSchemaV73(db, reason);
}

// Rebuilds both decision tables under their final definitions and carries the rows over unchanged,
// decision codes and versions included.
bool stepTo74(sqlite3* db, std::string& reason) {
    const std::string script =
        rebuildScript("runtime_direct_relation_decisions", "_v73", schema::runtimeDirectRelationDecisions.sql,
                      kDirectDecisionColumns) +
        rebuildScript("runtime_critical_relation_decisions", "_v73", schema::runtimeCriticalRelationDecisions.sql,
                      kCriticalDecisionColumns);
    // The columns are the same as in version 43, so that validator must still pass after the
    // rebuild; validateSchemaV74 then checks what the newer version requires on top.
    return runScript(db, script, reason, kAccountDeletedDecisionMigrationFailed) && validateSchemaV43(db, reason) &&
           validateSchemaV74(db, reason);
}

}  // namespace vesk::runtime::migration
