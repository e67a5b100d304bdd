// Steps to versions 21 to 47: attachment transfers and their side tables, descriptor routes,
// remote history, message mutations and replies, correlations, the media cache and reuse
// material, relation decisions, relation bindings and their repair, and routed mutations.
#include "schema/migration_step_list.h"

#include "schema/attachment_tables.h"
#include "schema/intermediate_tables.h"
#include "schema/media_tables.h"
#include "schema/migration_reasons.h"
#include "schema/migration_step_support.h"
#include "schema/mutation_tables.h"
#include "schema/runtime_tables.h"
#include "schema/schema_checks.h"
#include "schema/schema_layouts.h"
#include "schema/schema_validators.h"
#include "schema/sqlite_statement.h"
#include "schema/validator_support.h"

#include <sqlite3.h>

namespace vesk::runtime::migration {
namespace {

using namespace migration_reasons;
using validation::hasAllLayouts;
using validation::hasAnyLayout;

// ---- Transfers and chunks ----------------------------------------------------------------------

// Renames transfers and chunks aside in the order that keeps the old chunks referring to the old
// transfers, so that both old tables can be dropped once the new ones hold the rows.
std::string setTransfersAside(std::string_view suffix) {
    // The copy statements name the set-aside tables in full, so the suffix has to agree with them:
    // "_v21" gives runtime_attachment_transfers_v21, the table that kCopyTransfersV22 reads.
    // Another suffix would leave that SELECT without its table.
    const std::string transfers = "runtime_attachment_transfers" + std::string(suffix);
    const std::string chunks = "runtime_attachment_chunks" + std::string(suffix);
    // An index follows its table through a rename and keeps its name. Dropping the recovery index
    // first frees that name, so dropTransfersAside can create it on the new table.
    return joinStatements({
        "DROP INDEX IF EXISTS idx_runtime_attachment_transfers_recovery",
        "ALTER TABLE runtime_attachment_transfers RENAME TO " + transfers,
        "ALTER TABLE runtime_attachment_chunks RENAME TO " + chunks,
    });
}

// Runs after the copies, since it destroys the old rows. Chunks go first because they refer to
// transfers: with foreign keys enforced, dropping the parent table first would act on, or be
// refused by, the rows that still point at it. The recovery index is built last, on the filled new
// table.
std::string dropTransfersAside(std::string_view suffix) {
    return joinStatements({
        "DROP TABLE runtime_attachment_chunks" + std::string(suffix),
        "DROP TABLE runtime_attachment_transfers" + std::string(suffix),
        schema::idxRuntimeAttachmentTransfersRecovery.sql,
    });
}

// Version 22 kept no artifacts of the earlier form: every transfer ends for good and every chunk
// starts over.
constexpr std::string_view kCopyTransfersV22 =
    "INSERT INTO runtime_attachment_transfers(transfer_id, direction, state, generation, chunk_count, retry_pending,"
    " retry_state, last_error_code) SELECT transfer_id, direction, 14, generation, chunk_count, 0, NULL,"
    " 'attachment_artifacts_missing_after_v22_migration' FROM runtime_attachment_transfers_v21";
// The chunk rows survive with their transfer and index, so a transfer with chunk_count 3 still has
// its three chunks, but the state goes to 0 and both ciphertext columns to NULL. Must run after
// kCopyTransfersV22, so that the parent rows exist when the chunks arrive.
constexpr std::string_view kCopyChunksV22 =
    "INSERT INTO runtime_attachment_chunks(transfer_id, chunk_index, state, ciphertext_identity,"
    " ciphertext_storage_key) SELECT transfer_id, chunk_index, 0, NULL, NULL FROM runtime_attachment_chunks_v21";

// Version 23 needs a public attachment id that nothing stored yet: only uploads that have not
// reached the service (state 0, or 1 with its source) go on; every other transfer ends for good,
// keeping the error of one that had already failed.
constexpr std::string_view kCopyTransfersV23 =
    "INSERT INTO runtime_attachment_transfers(transfer_id, direction, state, generation, chunk_count, retry_pending,"
    " retry_state, last_error_code, source_storage_key, source_content_identity, source_byte_length, attachment_id,"
    " opaque_crypto_record) SELECT transfer_id, direction,"
    " CASE WHEN direction=0 AND state IN (0, 1) THEN state ELSE 14 END, generation, chunk_count, 0, NULL,"
    " CASE WHEN direction=0 AND state IN (0, 1) THEN NULL WHEN state=14 THEN last_error_code"
    " ELSE 'attachment_public_id_missing_after_v23_migration' END,"
    " CASE WHEN direction=0 AND state=1 THEN source_storage_key END,"
    " CASE WHEN direction=0 AND state=1 THEN source_content_identity END,"
    " CASE WHEN direction=0 AND state=1 THEN source_byte_length END, NULL, NULL FROM runtime_attachment_transfers_v22";
// The reset also applies to uploads that go on. An upload in state 1 keeps its three source
// columns through kCopyTransfersV23, yet its chunks return to state 0 without ciphertext, so they
// have to be produced again from that source.
constexpr std::string_view kCopyChunksV23 =
    "INSERT INTO runtime_attachment_chunks(transfer_id, chunk_index, state, ciphertext_identity,"
    " ciphertext_storage_key) SELECT transfer_id, chunk_index, 0, NULL, NULL FROM runtime_attachment_chunks_v22";

// Uploads that had no prepare intent cannot be described to their recipient any more.
constexpr std::string_view kFailUploadsWithoutIntent =
    "UPDATE runtime_attachment_transfers SET state=14, retry_pending=0, retry_state=NULL,"
    " last_error_code='attachment_metadata_missing_after_v24_migration'"
    " WHERE direction=0 AND (state IN (0, 1) OR (state=13 AND retry_state IN (0, 1)))";

// Transfers that already reached an end state queue their artifacts for removal.
constexpr std::string_view kQueueEndedTransfers =
    "INSERT OR IGNORE INTO runtime_attachment_artifact_cleanup(transfer_id, generation, terminal_state)"
    " SELECT transfer_id, generation, state FROM runtime_attachment_transfers WHERE state IN (7, 14, 15)"
    " ORDER BY rowid";

// ---- Projections, mutations and correlations ---------------------------------------------------

constexpr std::string_view kV33ProjectionColumns =
    "projection_id, message_id, conversation_id, client_message_id, body, created_at, direction, state,"
    " source_outbox_id, source_envelope_id, generation";

// Every projection with a message id starts its revision history with its own body.
constexpr std::string_view kFirstRevisions =
    "INSERT INTO runtime_message_projection_revisions(message_id, revision, conversation_id, body, applied_at,"
    " generation) SELECT message_id, 1, conversation_id, body, created_at, generation FROM runtime_projections"
    " WHERE message_id IS NOT NULL";

// The seventeen columns that the outbound mutation table has before stepTo47. One list serves both
// the INSERT and the SELECT there, which pairs the columns by name whatever their order in the two
// tables; recipient_user_number is added outside it.
constexpr std::string_view kOutboundMutationColumns17 =
    "mutation_id, conversation_id, message_id, kind, expected_revision, replacement_plaintext, sender_device_id,"
    " recipient_device_id, session_key, used_at, generation, state, retry_pending, last_error_code,"
    " authenticated_artifact, server_revision, server_edited_at";

// One correlation per transfer: a download takes its message from its descriptor's envelope, an
// upload its outbox entry and that entry's client message id.
constexpr std::string_view kFillCorrelations =
    "INSERT INTO runtime_attachment_message_correlations(transfer_id, item_id, outbox_id, client_message_id,"
    " message_id) SELECT t.transfer_id, 'attachment:' || t.transfer_id, o.outbox_id,"
    " CASE WHEN d.transfer_id IS NOT NULL THEN d.client_message_id ELSE r.client_message_id END, e.message_id"
    " FROM runtime_attachment_transfers t"
    " LEFT JOIN runtime_inbound_attachment_descriptors d ON d.transfer_id=t.transfer_id"
    " LEFT JOIN inbound_envelopes e ON e.envelope_id=d.envelope_id"
    " LEFT JOIN runtime_attachment_descriptor_outbox o ON o.transfer_id=t.transfer_id"
    " LEFT JOIN runtime_outbox r ON r.outbox_id=o.outbox_id ORDER BY t.rowid";

// Accepts the later forms of the table as well as the one stepTo34 creates. The eleven columns of
// kV33ProjectionColumns plus the history source make 12, revision and edited_at make 14,
// reply_to_message_id makes 15, and kind with attachment_transfer_id makes 17. A table that has
// already moved on must not look unfinished here.
bool projectionsHaveHistorySource(sqlite3* db) {
    return hasAnyLayout(db, {&layouts::runtimeProjections12, &layouts::runtimeProjections14,
                             &layouts::runtimeProjections15, &layouts::runtimeProjections17});
}

// The rebuild of projections with the history source and the four history tables.
std::string historyIngestionScript() {
    // The same eleven names stand on both sides, so a column that exists only in the new table
    // takes its default for the copied rows.
    const std::string copy = "INSERT INTO runtime_projections(" + std::string(kV33ProjectionColumns) + ") SELECT " +
                             std::string(kV33ProjectionColumns) + " FROM runtime_projections_v33";
    // The rename frees the table name for the new definition. The client message id indexes wait
    // until the old table is dropped, because an index keeps its name while its table is set aside
    // and a second one of that name would be refused.
    return joinStatements({
        "ALTER TABLE runtime_projections RENAME TO runtime_projections_v33",
        schema::runtimeProjectionsV34.sql,
        copy,
        "DROP TABLE runtime_projections_v33",
        schema::runtimeProjectionsOutgoingClientMessageId.sql,
        schema::runtimeProjectionsScopedClientMessageId.sql,
        schema::runtimeHistoryMessages.sql,
        schema::runtimeHistoryMessageClientScope.sql,
        schema::runtimeHistoryConversations.sql,
        schema::runtimeHistoryPageCommits.sql,
        schema::runtimeHistoryPageItems.sql,
    });
}

// The flag tells whether runtime_projections still lacks the revision columns. SQLite refuses to
// add a column that is already there, so it must be true for the twelve-column layout and false
// for the later ones.
std::string messageMutationScript(bool addRevisionColumns) {
    std::string script;
    if (addRevisionColumns) {
        // SQLite accepts a NOT NULL column on a filled table only with a non-null default. The
        // default of 1 also fits the history: kFirstRevisions writes the present body as revision
        // 1, so the projection and its first revision row agree. edited_at stays NULL for existing
        // rows.
        script += joinStatements({
            "ALTER TABLE runtime_projections ADD COLUMN revision INTEGER NOT NULL DEFAULT 1 CHECK(revision>0)",
            "ALTER TABLE runtime_projections ADD COLUMN edited_at TEXT",
        });
    }
    // kFirstRevisions comes last because it fills the revisions table created just before it from
    // the existing projections.
    script += joinStatements({
        schema::runtimeProjectionsMessageId.sql,
        schema::runtimeMessageMutations.sql,
        schema::runtimeMessageMutationsPending.sql,
        schema::runtimeMessageTombstones.sql,
        schema::runtimeMessageProjectionRevisions.sql,
        kFirstRevisions,
    });
    return script;
}

}  // namespace

// Shows the pattern of the steps below: prove the shape the step starts from, run one script, then
// prove the shape it promises. The first failure ends the step with false and leaves its own code
// in reason, because the later calls are not reached.
bool stepTo21(sqlite3* db, std::string& reason) {
    // The step requires what version 20 proves after version 19: the two-column layout of
    // runtime_established_outbox_sessions, under the same code.
    if (!validateSchemaV20(db, reason)) {
        return false;
    }
    // Objects that already exist are kept as they are, so creation succeeding says nothing about
    // their columns. That is why validateSchemaV21 runs afterwards.
    const std::string script =
        joinStatements({createIfNotExistsSql(schema::runtimeAttachmentTransfersV21),
                        createIfNotExistsSql(schema::runtimeAttachmentChunksV21),
                        createIfNotExistsSql(schema::idxRuntimeAttachmentTransfersRecovery)});
    return runScript(db, script, reason, kV20AttachmentTransferSchemaCreateFailed) && validateSchemaV21(db, reason);
}

// Rebuilds both tables but carries no progress over. A transfer of generation 2 with three chunks
// keeps its id, direction, generation and chunk count, ends in state 14 with the migration error,
// and has three chunks in state 0.
bool stepTo22(sqlite3* db, std::string& reason) {
    if (!validateSchemaV21(db, reason)) {
        return false;
    }
    // The order matters: free the names, create both tables, copy transfers before their chunks,
    // and drop the old pair once nothing reads it any more.
    const std::string script = setTransfersAside("_v21") +
                               joinStatements({schema::runtimeAttachmentTransfersV22.sql,
                                               schema::runtimeAttachmentChunksV22.sql, kCopyTransfersV22,
                                               kCopyChunksV22}) +
                               dropTransfersAside("_v21");
    return runScript(db, script, reason, kV21AttachmentArtifactSchemaCreateFailed) && validateSchemaV22(db, reason);
}

// Repeats the rebuild of stepTo22 with a selective copy. An upload (direction 0) in state 1 stays
// in state 1 with its source; a download in state 1 goes to 14 with the public id error; a
// transfer already in 14 keeps last_error_code. An upload waiting in state 13 ends too, whatever
// its retry_state.
bool stepTo23(sqlite3* db, std::string& reason) {
    if (!validateSchemaV22(db, reason)) {
        return false;
    }
    // Transfers get the new definition here while chunks are created again in their version 22
    // form, which stands until stepTo42. The chunks are rebuilt all the same, so that they refer
    // to the new transfers table and not to the one being dropped.
    const std::string script = setTransfersAside("_v22") +
                               joinStatements({schema::runtimeAttachmentTransfers.sql,
                                               schema::runtimeAttachmentChunksV22.sql, kCopyTransfersV23,
                                               kCopyChunksV23}) +
                               dropTransfersAside("_v22");
    return runScript(db, script, reason, kV22AttachmentPublicIdSchemaCreateFailed) && validateSchemaV23(db, reason);
}

// Ends the uploads that would need a prepare intent and creates the table for new ones. A table of
// that name left from before is tolerated if it is empty, and refused with its own reason if it
// holds a row.
bool stepTo24(sqlite3* db, std::string& reason) {
    if (!validateSchemaV23(db, reason)) {
        return false;
    }
    // Intents of an earlier form are not guessed at: only an empty table is replaced.
    if (schemaObjectExists(db, "table", "runtime_attachment_prepare_intents")) {
        // SQLITE_DONE on the first step is the one result that proves the table empty. A row, a
        // failed prepare or a read error all refuse the step, so data is not dropped on a failed
        // query. Having reached SQLITE_DONE, the statement also no longer holds a read open that
        // would lock the table against the drop.
        sqlite::Statement anyRow(db, "SELECT 1 FROM runtime_attachment_prepare_intents LIMIT 1;");
        if (!anyRow.ok() || anyRow.step() != SQLITE_DONE) {
            return stepFailed(reason, kV23UnexpectedAttachmentPrepareIntentData);
        }
        if (!runScript(db, "DROP TABLE runtime_attachment_prepare_intents;", reason,
                       kV23AttachmentPrepareIntentDropFailed)) {
            return false;
        }
    }
    // No intent exists at this point, so the update needs no join to find uploads without one.
    // Besides states 0 and 1 it catches a paused upload that would resume there: state 13 with
    // retry_state 1 goes to 14, while state 13 with retry_state 2 is left alone.
    const std::string script = joinStatements({kFailUploadsWithoutIntent, schema::runtimeAttachmentPrepareIntents.sql});
    return runScript(db, script, reason, kV23AttachmentPrepareIntentCreateFailed) && validateSchemaV24(db, reason);
}

bool stepTo25(sqlite3* db, std::string& reason) {
    // Building the text before the check is harmless: it touches no database, and the && chain
    // below runs it only once version 24 has been proved.
    const std::string script =
        joinStatements({schema::runtimeAttachmentDescriptorRoutesV25.sql, schema::runtimeAttachmentDescriptorOutbox.sql});
    return validateSchemaV24(db, reason) &&
           runScript(db, script, reason, kV24AttachmentDescriptorSchemaCreateFailed) && validateSchemaV25(db, reason);
}

// The attachment id index made here is the first form. stepTo42 replaces it with one whose
// uniqueness binds downloads, and stepTo73 drops it for good, so a change to it has to be followed
// through those two steps.
bool stepTo26(sqlite3* db, std::string& reason) {
    const std::string script = joinStatements(
        {schema::idxRuntimeAttachmentTransfersAttachmentIdV26.sql, schema::runtimeInboundAttachmentDescriptors.sql});
    return validateSchemaV25(db, reason) &&
           runScript(db, script, reason, kV25InboundAttachmentDescriptorSchemaCreateFailed) &&
           validateSchemaV26(db, reason);
}

bool stepTo27(sqlite3* db, std::string& reason) {
    if (!validateSchemaV26(db, reason)) {
        return false;
    }
    // SQLite has no IF NOT EXISTS for ADD COLUMN. Asking for the eight-column layout first lets a
    // database that already has the owner column pass through instead of failing on a duplicate
    // column.
    if (!tableHasColumns(db, layouts::runtimeInboundCryptoContext8) &&
        !runScript(db, addColumnSql(schema::runtimeInboundCryptoContextOwner), reason,
                   kV26InboundOwnerContextAddFailed)) {
        return false;
    }
    return validateSchemaV27(db, reason);
}

bool stepTo28(sqlite3* db, std::string& reason) {
    // Proves version 26 and not 27. The owner column that stepTo27 adds is checked further down,
    // where its absence gets its own reason, and only if there is still something to create.
    if (!validateSchemaV26(db, reason)) {
        return false;
    }
    // The table alone is not enough: without its triggers, transfers that end later would not be
    // queued. All three objects have to be there for the creation to be skipped.
    const bool present = tableHasColumns(db, layouts::runtimeAttachmentArtifactCleanup3) &&
                         triggerExists(db, "runtime_attachment_cleanup_after_insert") &&
                         triggerExists(db, "runtime_attachment_cleanup_after_state");
    if (!present) {
        if (!tableHasColumns(db, layouts::runtimeInboundCryptoContext8)) {
            return stepFailed(reason, kInboundCryptoContextLayoutInvalid);
        }
        // The triggers react to later inserts and state changes, so transfers that ended earlier
        // need the explicit fill. A transfer already in state 14 is queued by
        // kQueueEndedTransfers, while one in state 3 is left to the trigger on its state.
        const std::string script = joinStatements({
            schema::runtimeAttachmentArtifactCleanupV28.sql,
            schema::runtimeAttachmentCleanupAfterInsert.sql,
            schema::runtimeAttachmentCleanupAfterState.sql,
            kQueueEndedTransfers,
        });
        if (!runScript(db, script, reason, kV27AttachmentCleanupCreateFailed)) {
            return false;
        }
    }
    return validateSchemaV28(db, reason);
}

// Has no layout check before its script, unlike stepTo28, so it is meant to run once from version
// 28. stepTo57 later rebuilds this table with the same four columns under another definition.
bool stepTo29(sqlite3* db, std::string& reason) {
    return validateSchemaV28(db, reason) &&
           runScript(db, joinStatements({schema::runtimeInboundAttachmentArtifactsV29.sql}), reason,
                     kV28InboundAttachmentArtifactCreateFailed) &&
           validateSchemaV29(db, reason);
}

bool stepTo30(sqlite3* db, std::string& reason) {
    if (!validateSchemaV29(db, reason)) {
        return false;
    }
    // The routes table was created by stepTo25 and gains its metadata column here. As in stepTo27,
    // the eight-column layout marks the work as done, because adding the column twice would be an
    // error.
    if (!tableHasColumns(db, layouts::runtimeAttachmentDescriptorRoutes8) &&
        !runScript(db, addColumnSql(schema::runtimeAttachmentDescriptorRoutesMetadata),
                   reason, kV29OutboundAttachmentPresentationAddFailed)) {
        return false;
    }
    return validateSchemaV30(db, reason);
}

bool stepTo31(sqlite3* db, std::string& reason) {
    // Starts from the version 29 proof. The one thing version 30 adds, the metadata column of the
    // descriptor routes, is asked for below with its own reason, and only when the pending routes
    // table has yet to be created.
    if (!validateSchemaV29(db, reason)) {
        return false;
    }
    if (!tableHasColumns(db, layouts::runtimePendingDirectOutboundRoutes3)) {
        if (!tableHasColumns(db, layouts::runtimeAttachmentDescriptorRoutes8)) {
            return stepFailed(reason, kOutboundAttachmentPresentationLayoutInvalid);
        }
        if (!runScript(db, joinStatements({schema::runtimePendingDirectOutboundRoutes.sql}), reason,
                       kPendingDirectRouteSchemaCreateFailed)) {
            return false;
        }
    }
    return validateSchemaV31(db, reason);
}

bool stepTo32(sqlite3* db, std::string& reason) {
    if (!validateSchemaV31(db, reason)) {
        return false;
    }
    // Both tables count as one unit: the script is skipped only if the archive context and the
    // remote keys are both in place.
    if (!hasAllLayouts(db, {&layouts::runtimeHistoryArchiveContext10, &layouts::runtimeRemoteHistoryKeys5}) &&
        !runScript(db, joinStatements({schema::runtimeHistoryArchiveContext.sql, schema::runtimeRemoteHistoryKeys.sql}),
                   reason, kHistoryArchiveContextSchemaCreateFailed)) {
        return false;
    }
    return validateSchemaV32(db, reason);
}

bool stepTo33(sqlite3* db, std::string& reason) {
    if (!validateSchemaV32(db, reason)) {
        return false;
    }
    // A database that already has the sender context in its ten-column layout skips the creation
    // and goes straight to the final check, so repeating the step leaves its rows untouched.
    if (!tableHasColumns(db, layouts::runtimeSenderHistoryArchiveContext10) &&
        !runScript(db, joinStatements({schema::runtimeSenderHistoryArchiveContext.sql}), reason,
                   kSenderHistoryArchiveContextSchemaCreateFailed)) {
        return false;
    }
    return validateSchemaV33(db, reason);
}

bool stepTo34(sqlite3* db, std::string& reason) {
    // Proves version 32; the sender context of version 33 is checked below, and only if the
    // history tables still have to be made. Its absence is then reported as such and not as a
    // failed creation.
    if (!validateSchemaV32(db, reason)) {
        return false;
    }
    // Keeps the rebuild away from a finished database. historyIngestionScript copies just the
    // eleven oldest columns, so running it over a later projections table would lose revisions,
    // edit times and reply targets.
    const bool present = projectionsHaveHistorySource(db) &&
                         hasAllLayouts(db, {&layouts::runtimeHistoryMessages17, &layouts::runtimeHistoryConversations4,
                                            &layouts::runtimeHistoryPageCommits6, &layouts::runtimeHistoryPageItems4});
    if (!present) {
        if (!tableHasColumns(db, layouts::runtimeSenderHistoryArchiveContext10)) {
            return stepFailed(reason, kSenderHistoryArchiveContextSchemaMissing);
        }
        if (!runScript(db, historyIngestionScript(), reason, kHistoryIngestionSchemaCreateFailed)) {
            return false;
        }
    }
    return validateSchemaV34(db, reason);
}

// Adds an index and changes no rows, so it can be repeated: an index of that name is left in place
// and the validator looks at the result.
bool stepTo35(sqlite3* db, std::string& reason) {
    return validateSchemaV34(db, reason) &&
           runScript(db, joinStatements({createIfNotExistsSql(schema::runtimeProjectionsConversationChronology)}),
                     reason, kLocalHistoryIndexCreateFailed) &&
           validateSchemaV35(db, reason);
}

bool stepTo36(sqlite3* db, std::string& reason) {
    if (!validateSchemaV35(db, reason)) {
        return false;
    }
    // The twelve-column layout is left out on purpose of this list: it still lacks revision and
    // edited_at. Layouts 15 and 17 are included because later steps widen the same table.
    const bool present = hasAnyLayout(db, {&layouts::runtimeProjections14, &layouts::runtimeProjections15,
                                           &layouts::runtimeProjections17}) &&
                         hasAllLayouts(db, {&layouts::runtimeMessageMutations10, &layouts::runtimeMessageTombstones5,
                                            &layouts::runtimeMessageProjectionRevisions6});
    // The layout decides the flag. From 12 columns the script first adds two and arrives at 14; a
    // table already at 14 whose side tables are not all there gets the side tables without the
    // ALTER statements, which would fail on it.
    if (!present && !runScript(db, messageMutationScript(tableHasColumns(db, layouts::runtimeProjections12)), reason,
                               kMessageMutationSchemaCreateFailed)) {
        return false;
    }
    return validateSchemaV36(db, reason);
}

bool stepTo37(sqlite3* db, std::string& reason) {
    if (!validateSchemaV36(db, reason)) {
        return false;
    }
    // Layout 18 is the form stepTo47 leaves, the 17 columns plus recipient_user_number. Accepting
    // it keeps this step from trying to create the older form over a table that has already moved
    // on.
    if (!hasAnyLayout(db, {&layouts::runtimeOutboundMessageMutations17, &layouts::runtimeOutboundMessageMutations18}) &&
        !runScript(db,
                   joinStatements({schema::runtimeOutboundMessageMutationsV37.sql,
                                   schema::runtimeOutboundMessageMutationsRecovery.sql}),
                   reason, kOutboundMessageMutationSchemaCreateFailed)) {
        return false;
    }
    return validateSchemaV37(db, reason);
}

bool stepTo38(sqlite3* db, std::string& reason) {
    if (!validateSchemaV37(db, reason)) {
        return false;
    }
    // The index is compared column by column and not just by name, because the order conversation,
    // generation, reply target decides which lookups it can serve.
    const bool present =
        hasAnyLayout(db, {&layouts::runtimeProjections15, &layouts::runtimeProjections17}) &&
        tableHasColumns(db, layouts::runtimeUnsupportedMessageContents3) &&
        plainIndexMatches(db, "runtime_projections", "runtime_projections_reply_target",
                          {"conversation_id", "generation", "reply_to_message_id"});
    if (!present) {
        std::string script;
        // Only the 14-column table lacks the reply target; at 15 or 17 columns the ALTER would
        // fail on a duplicate. Existing rows get NULL, which the CHECK allows, while an empty
        // string is refused so that "no reply" has a single form.
        if (tableHasColumns(db, layouts::runtimeProjections14)) {
            script += "ALTER TABLE runtime_projections ADD COLUMN reply_to_message_id TEXT"
                      " CHECK(reply_to_message_id IS NULL OR length(reply_to_message_id)>0);\n";
        }
        // Either object may already be there when the other one is not, so both are created only
        // where they do not exist.
        script += joinStatements({createIfNotExistsSql(schema::runtimeProjectionsReplyTarget),
                                  createIfNotExistsSql(schema::runtimeUnsupportedMessageContents)});
        if (!runScript(db, script, reason, kMessageReplySchemaCreateFailed)) {
            return false;
        }
    }
    return validateSchemaV38(db, reason);
}

bool stepTo39(sqlite3* db, std::string& reason) {
    if (!validateSchemaV38(db, reason)) {
        return false;
    }
    // The upload attempts table is new in this version, so nothing is copied into it; a table that
    // already has the eight columns is kept with its rows.
    if (!tableHasColumns(db, layouts::runtimeAttachmentUploadAttempts8) &&
        !runScript(db, joinStatements({schema::runtimeAttachmentUploadAttempts.sql}), reason,
                   kAttachmentUploadAttemptSchemaCreateFailed)) {
        return false;
    }
    return validateSchemaV39(db, reason);
}

bool stepTo40(sqlite3* db, std::string& reason) {
    // The outer joins give a transfer its row even if it has neither descriptor nor outbox entry:
    // transfer "t1" then gets item_id "attachment:t1" and NULL for the other three. The CASE tests
    // for the descriptor row and not for its value, so a download whose client message id is NULL
    // keeps NULL and does not take one from an outbox entry.
    const std::string script = joinStatements({schema::runtimeAttachmentMessageCorrelationsV40.sql, kFillCorrelations});
    return validateSchemaV39(db, reason) &&
           runScript(db, script, reason, kAttachmentMessageCorrelationSchemaCreateFailed) &&
           validateSchemaV40(db, reason);
}

bool stepTo41(sqlite3* db, std::string& reason) {
    if (!validateSchemaV40(db, reason)) {
        return false;
    }
    // The entries and their aliases are accepted together or created together, along with the
    // content index on the aliases. The cache begins empty, as the script copies nothing into it.
    if (!hasAllLayouts(db, {&layouts::runtimeMediaCacheEntries3, &layouts::runtimeMediaSourceAliases3}) &&
        !runScript(db,
                   joinStatements({schema::runtimeMediaCacheEntries.sql, schema::runtimeMediaSourceAliases.sql,
                                   schema::runtimeMediaSourceAliasesContent.sql}),
                   reason, kMediaCacheSchemaCreateFailed)) {
        return false;
    }
    return validateSchemaV41(db, reason);
}

bool stepTo42(sqlite3* db, std::string& reason) {
    if (!validateSchemaV41(db, reason)) {
        return false;
    }
    // Chunk state 6 (no ciphertext kept: the content is reused) and an attachment id that only
    // downloads must keep unique, since one content may be uploaded more than once.
    const std::string chunks = joinStatements({
        "ALTER TABLE runtime_attachment_chunks RENAME TO runtime_attachment_chunks_v41",
        schema::runtimeAttachmentChunks.sql,
        "INSERT INTO runtime_attachment_chunks(transfer_id, chunk_index, state, ciphertext_identity,"
        " ciphertext_storage_key) SELECT transfer_id, chunk_index, state, ciphertext_identity, ciphertext_storage_key"
        " FROM runtime_attachment_chunks_v41",
        "DROP TABLE runtime_attachment_chunks_v41",
        "DROP INDEX IF EXISTS idx_runtime_attachment_transfers_attachment_id",
        schema::idxRuntimeAttachmentTransfersAttachmentIdV42.sql,
    });
    // SQLite cannot change the constraints of an existing table, hence the rebuild. Unlike
    // versions 22 and 23, this copy keeps state and ciphertext columns, so a half-sent transfer
    // keeps its finished chunks. The script runs on each call of the step, and a second run would
    // copy the same rows again without changing them.
    if (!runScript(db, chunks, reason, kMediaReuseChunkSchemaCreateFailed)) {
        return false;
    }
    // Looks for the table by name and not by layout. It has its own reason code, so a failure
    // tells whether the chunk rebuild or the reuse table stopped the step.
    if (!schemaObjectExists(db, "table", "runtime_media_reuse_materials") &&
        !runScript(db, joinStatements({schema::runtimeMediaReuseMaterialsV42.sql}), reason,
                   kMediaReuseSchemaCreateFailed)) {
        return false;
    }
    return validateSchemaV42(db, reason);
}

bool stepTo43(sqlite3* db, std::string& reason) {
    if (!validateSchemaV42(db, reason)) {
        return false;
    }
    // These are the version 43 definitions, which resetRelationDecisions also creates. stepTo74
    // replaces them with the final ones while keeping the six and seven columns, so these layouts
    // hold before and after it.
    if (!hasAllLayouts(db, {&layouts::runtimeDirectRelationDecisions6, &layouts::runtimeCriticalRelationDecisions7}) &&
        !runScript(db,
                   joinStatements({schema::runtimeDirectRelationDecisionsV43.sql,
                                   schema::runtimeCriticalRelationDecisionsV43.sql}),
                   reason, kDirectRelationDecisionSchemaCreateFailed)) {
        return false;
    }
    return validateSchemaV43(db, reason);
}

bool stepTo44(sqlite3* db, std::string& reason) {
    // The binding table has to exist before the repair that follows it in the script. The same
    // repair text runs again in stepTo45 and stepTo46, so it must stay harmless when applied to
    // rows it has already put right.
    const std::string script =
        joinStatements({createIfNotExistsSql(schema::runtimeOutboxRelationBindings)}) + std::string(relationRevisionRepairSql());
    return validateSchemaV43(db, reason) &&
           runScript(db, script, reason, kOutboxRelationBindingSchemaCreateFailed) && validateSchemaV44(db, reason);
}

// Changes data and not layout, so version 44 is the shape before and after it, and no further
// validation follows. The separate reason tells this run of the repair from the one inside
// stepTo44.
bool stepTo45(sqlite3* db, std::string& reason) {
    return validateSchemaV44(db, reason) &&
           runScript(db, relationRevisionRepairSql(), reason, kRelationRevisionRepairFailed);
}

// Runs the shared repair once more for databases that stand at version 45. A database coming from
// version 43 therefore passes through the same statements three times, in stepTo44, stepTo45 and
// here.
bool stepTo46(sqlite3* db, std::string& reason) {
    return validateSchemaV44(db, reason) &&
           runScript(db, relationRevisionRepairSql(), reason, kPreparedOutboxRelationRepairFailed);
}

bool stepTo47(sqlite3* db, std::string& reason) {
    // Versions 45 and 46 alter no table, so the version 44 check is the right starting proof.
    if (!validateSchemaV44(db, reason)) {
        return false;
    }
    // The 18-column layout means the recipient number is already there, and the rebuild is
    // skipped. Running it again would write NULL over the numbers stored since.
    if (!tableHasColumns(db, layouts::runtimeOutboundMessageMutations18)) {
        // Copied rows are all bound to a device route, so they need no recipient number.
        const std::string copy = "INSERT INTO runtime_outbound_message_mutations(" +
                                 std::string(kOutboundMutationColumns17) + ", recipient_user_number) SELECT " +
                                 std::string(kOutboundMutationColumns17) +
                                 ", NULL FROM runtime_outbound_message_mutations_v46";
        // The recovery index is created after the old table is dropped, because until then the
        // set-aside table still owns an index of that name.
        const std::string script = joinStatements({
            "ALTER TABLE runtime_outbound_message_mutations RENAME TO runtime_outbound_message_mutations_v46",
            schema::runtimeOutboundMessageMutations.sql,
            copy,
            "DROP TABLE runtime_outbound_message_mutations_v46",
            schema::runtimeOutboundMessageMutationsRecovery.sql,
        });
        if (!runScript(db, script, reason, kOutboundMessageMutationRouteMigrationFailed)) {
            return false;
        }
    }
    return validateSchemaV47(db, reason);
}

}  // namespace vesk::runtime::migration
