// Validators of version 47 and of the versions after it that change runtime tables: routed
// outbound mutations, correlations by direction, read and removal points, message kinds, the
// attachment cache, reuse decisions, the dropped account copy tables, shared incoming attachment
// ids and the deleted-account decision.
#include "schema/schema_validators.h"

#include "schema/attachment_tables.h"
#include "schema/constraint_probes.h"
#include "schema/migration_reasons.h"
#include "schema/schema_checks.h"
#include "schema/schema_layouts.h"
#include "schema/sqlite_statement.h"
#include "schema/validator_support.h"

#include <sqlite3.h>

namespace vesk::runtime {
namespace {

using namespace migration_reasons;
using validation::fail;
using validation::probeHolds;

// ---- Probe rows. Ids are made for the probe so that they never meet a real row. ----------------

#define VESK_V68_PROJECTION "INSERT INTO runtime_projections(projection_id, message_id, conversation_id," \
                            " client_message_id, body, created_at, direction, state, source_outbox_id," \
                            " source_envelope_id, generation, source_history_message_id, kind," \
                            " attachment_transfer_id) VALUES('vesk-v68-probe', NULL, 'vesk-v68-probe', NULL, "
// Incoming projections from a history source, each breaking the kind rule alone.
constexpr ProbeStatement kV68Probe[] = {
    {VESK_V68_PROJECTION "NULL, 'time', 1, 1, NULL, NULL, 1, 'vesk-v68-probe', 1, NULL);", ProbeExpectation::refused},
    {VESK_V68_PROJECTION "X'01', 'time', 1, 1, NULL, NULL, 1, 'vesk-v68-probe', 2, NULL);", ProbeExpectation::refused},
    {VESK_V68_PROJECTION "X'01', 'time', 1, 1, NULL, NULL, 1, 'vesk-v68-probe', 3, NULL);", ProbeExpectation::refused},
};
#undef VESK_V68_PROJECTION

// Two downloads of one attachment (an account copy received twice) share its id.
constexpr ProbeStatement kV73Probe[] = {
    {"INSERT INTO runtime_attachment_transfers(transfer_id, direction, state, generation, chunk_count, retry_pending,"
     " retry_state, last_error_code, source_storage_key, source_content_identity, source_byte_length, attachment_id,"
     " opaque_crypto_record) VALUES('vesk-v73-probe-a', 1, 14, 1, 1, 0, NULL, 'probe', NULL, NULL, NULL,"
     " X'000102030405060708090a0b0c0d0e0f', X'01'), ('vesk-v73-probe-b', 1, 14, 1, 1, 0, NULL, 'probe', NULL, NULL,"
     " NULL, X'000102030405060708090a0b0c0d0e0f', X'01');",
     ProbeExpectation::accepted},
};

// A decision row with code 5 that the table has to take. If a CHECK on decision_code admitted only
// 1 to 4, for example, this insert would end in a constraint error and version 74 would not be
// proved.
constexpr ProbeStatement kV74Probe[] = {
    {"INSERT INTO runtime_direct_relation_decisions(conversation_id, recipient_user_id, recipient_device_id,"
     " decision_code, relation_revision, decision_version) VALUES('vesk-v74-probe', 'probe-user-a', 'probe-device-a',"
     " 5, 1, 1);",
     ProbeExpectation::accepted},
};

// The cleanup queue admits terminal state 8 only in the form of version 69, written exactly so.
bool cleanupTextAdmitsState8(sqlite3* db) {
    // SQLite keeps the CREATE TABLE text in sqlite_master, so the allowed states can be read from
    // there without writing a row.
    sqlite::Statement stored(
        db, "SELECT sql FROM sqlite_master WHERE type='table' AND name='runtime_attachment_artifact_cleanup';");
    // A failed prepare, a failed step and a missing table all answer false, and proveSchemaV69
    // reports them with the same reason as a wrong CHECK.
    if (!stored.ok() || stored.step() != SQLITE_ROW) {
        return false;
    }
    // The search compares bytes, not meaning: "CHECK (terminal_state IN (7, 8, 14, 15))" allows
    // the same states but is not found because of its spaces. Whatever creates this table must
    // keep the fragment exactly as it stands here.
    return stored.columnText(0).find("CHECK(terminal_state IN (7,8,14,15))") != std::string::npos;
}

bool reuseMaterialsHaveNoForeignKey(sqlite3* db) {
    sqlite::Statement keys(db, "PRAGMA foreign_key_list(runtime_media_reuse_materials);");
    return keys.ok() && keys.step() == SQLITE_DONE;
}

}  // namespace

namespace {
// Builds on version 44: that proof runs first, and when it fails its own reason is left untouched
// for the caller.
bool proveSchemaV47(sqlite3* db, std::string& reason) {
    if (!validateSchemaV44(db, reason)) {
        return false;
    }
    // The index columns are listed in index order. The order counts, since SQLite can seek on
    // retry_pending through this index only together with the state before it.
    if (!tableHasColumns(db, layouts::runtimeOutboundMessageMutations18) ||
        !plainIndexMatches(db, "runtime_outbound_message_mutations", "runtime_outbound_message_mutations_recovery",
                           {"state", "retry_pending", "mutation_id"})) {
        return fail(reason, kOutboundMessageMutationRouteSchemaInvalid);
    }
    return true;
}
}  // namespace

// The proof has internal linkage, so code elsewhere reaches it only through this wrapper, which
// hands it to provedOnce under its version number. Number and proof must stay paired, here and in
// the wrappers below.
bool validateSchemaV47(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 47, proveSchemaV47, reason);
}

namespace {
// Builds on version 39 and not on 47, so success here says nothing about the mutation table. The
// later validators in this file call no earlier one; each covers just its own change.
bool proveSchemaV58(sqlite3* db, std::string& reason) {
    if (!validateSchemaV39(db, reason)) {
        return false;
    }
    constexpr std::string_view table = "runtime_attachment_message_correlations";
    const SchemaObject& inbound = schema::runtimeAttachmentMessageCorrelationsInboundMessage;
    const SchemaObject& outbound = schema::runtimeAttachmentMessageCorrelationsOutboundMessage;
    // item_id and outbox_id each need a unique index of their own. message_id is instead held by
    // two partial unique indexes, one for inbound and one for outbound rows, and both are compared
    // with the SQL of their schema objects as well as by name.
    if (!tableHasColumns(db, layouts::runtimeAttachmentMessageCorrelations5) ||
        !uniqueColumnIndexExists(db, table, "item_id") || !uniqueColumnIndexExists(db, table, "outbox_id") ||
        !partialUniqueIndexMatches(db, table, inbound.name, {"message_id"}, inbound.sql) ||
        !partialUniqueIndexMatches(db, table, outbound.name, {"message_id"}, outbound.sql)) {
        return fail(reason, kAttachmentMessageCorrelationSchemaInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV58(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 58, proveSchemaV58, reason);
}

namespace {
bool proveSchemaV65(sqlite3* db, std::string& reason) {
    if (!tableHasColumns(db, layouts::runtimeRemovedConversations5)) {
        return fail(reason, kRemovedConversationV65SchemaInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV65(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 65, proveSchemaV65, reason);
}

namespace {
bool proveSchemaV66(sqlite3* db, std::string& reason) {
    if (!tableHasColumns(db, layouts::runtimeConversationReads5)) {
        return fail(reason, kConversationReadV66SchemaInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV66(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 66, proveSchemaV66, reason);
}

namespace {
bool proveSchemaV68(sqlite3* db, std::string& reason) {
    // The columns are proved before the probe runs, because its inserts name them: a missing
    // column would make an insert fail without the kind rule having refused anything.
    if (!tableHasColumns(db, layouts::runtimeProjections17) ||
        !uniqueColumnIndexExists(db, "runtime_projections", "attachment_transfer_id") ||
        !triggerExists(db, "runtime_attachment_send_ended")) {
        return fail(reason, kMessageKindSchemaInvalid);
    }
    // All three rows must be refused: kind 1 with a NULL body, then kinds 2 and 3 with a one-byte
    // body and no attachment_transfer_id. A table without the kind rule could still match the
    // layout, which is why rows are tried as well.
    return probeHolds(db, "vesk_v68_constraint_probe", kV68Probe, ProbeStyle::stopAtFirst, reason,
                      kMessageKindConstraintInvalid, kMessageKindConstraintProbeFailed);
}
}  // namespace

bool validateSchemaV68(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 68, proveSchemaV68, reason);
}

namespace {
bool proveSchemaV69(sqlite3* db, std::string& reason) {
    if (!cleanupTextAdmitsState8(db) || !tableHasColumns(db, layouts::runtimeAttachmentArtifactCleanup3) ||
        !triggerExists(db, "runtime_attachment_cleanup_after_insert") ||
        !triggerExists(db, "runtime_attachment_cleanup_after_state") ||
        !tableHasColumns(db, layouts::runtimeAttachmentDownloadHolds1)) {
        return fail(reason, kAttachmentCacheSchemaInvalid);
    }
    // Has a reason of its own, apart from the cache tables. With foreign keys enforced, deleting a
    // parent row would either be refused or act on the reuse row that points to it; without a key
    // the reuse row can outlive it.
    if (!reuseMaterialsHaveNoForeignKey(db)) {
        return fail(reason, kMediaReuseOutlivesCopyInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV69(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 69, proveSchemaV69, reason);
}

namespace {
bool proveSchemaV70(sqlite3* db, std::string& reason) {
    if (!tableHasColumns(db, layouts::runtimeAttachmentReuseDecisions1)) {
        return fail(reason, kAttachmentReuseDecisionSchemaInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV70(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 70, proveSchemaV70, reason);
}

namespace {
// Proves an absence: a database that still holds these tables fails, however well formed they are.
bool proveSchemaV71(sqlite3* db, std::string& reason) {
    if (!validation::tablesAbsent(db, {"account_copy_applied", "account_history_frontier"})) {
        return fail(reason, kAccountCopyV1TablesExist);
    }
    return true;
}
}  // namespace

bool validateSchemaV71(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 71, proveSchemaV71, reason);
}

namespace {
bool proveSchemaV73(sqlite3* db, std::string& reason) {
    // Looks for the index by name alone, so an index of this name fails the proof even if it is
    // not unique.
    if (schemaObjectExists(db, "index", "idx_runtime_attachment_transfers_attachment_id")) {
        return fail(reason, kInboundAttachmentIdentitySharedInvalid);
    }
    // Catches what the name check cannot, such as a UNIQUE rule on attachment_id inside the table
    // or under another index name. Both rows go in with one INSERT and differ only in transfer_id,
    // so a clash on the second fails the whole statement.
    return probeHolds(db, "vesk_v73_attachment_identity_probe", kV73Probe, ProbeStyle::stopAtFirst, reason,
                      kInboundAttachmentIdentitySharedInvalid);
}
}  // namespace

bool validateSchemaV73(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 73, proveSchemaV73, reason);
}

namespace {
// Needs no separate layout check for what it proves: the insert can be accepted only if the table
// exists with the six columns it names.
bool proveSchemaV74(sqlite3* db, std::string& reason) {
    return probeHolds(db, "vesk_v74_account_deleted_probe", kV74Probe, ProbeStyle::stopAtFirst, reason,
                      kAccountDeletedDecisionInvalid);
}
}  // namespace

bool validateSchemaV74(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 74, proveSchemaV74, reason);
}

}  // namespace vesk::runtime
