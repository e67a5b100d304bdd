#include "schema/runtime_migration.h"

#include "schema/account_attachment_route_schema.h"
#include "schema/account_outbox_schema.h"
#include "schema/account_security_schema.h"
#include "schema/current_schema_match.h"
#include "schema/migration_reasons.h"
#include "schema/migration_step_support.h"
#include "schema/migration_steps.h"
#include "schema/runtime_schema.h"
#include "schema/schema_checks.h"
#include "schema/schema_layouts.h"
#include "schema/schema_validators.h"
#include "schema/sqlite_statement.h"
#include "schema/time_shape.h"
#include "schema/validator_support.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace vesk::runtime {
namespace {

using namespace migration_reasons;

// The first versions of the account tables: a migration whose target reaches one runs the
// account schema routine of those tables.
constexpr int kAccountSecuritySchemaVersion = 48;
constexpr int kAccountOutboxSchemaVersion = 49;
constexpr int kAccountAttachmentRouteSchemaVersion = 57;
constexpr int kLastNumberedVersion = 47;
constexpr int kRelationDecisionResetVersion = 63;

// The one integer a pragma read such as "PRAGMA user_version;" answers.
bool readPragmaInteger(sqlite3* db, std::string_view pragma, std::int64_t& value) {
    sqlite::Statement query(db, pragma);
    if (!query.ok() || query.step() != SQLITE_ROW) {
        return false;
    }
    value = query.columnInt(0);
    return query.step() == SQLITE_DONE;
}

bool readUserVersion(sqlite3* db, std::int64_t& version) {
    return readPragmaInteger(db, "PRAGMA user_version;", version);
}

bool readApplicationId(sqlite3* db, std::int64_t& id) {
    return readPragmaInteger(db, "PRAGMA application_id;", id);
}

// A file without a version may hold only the tables of the runtime from before version 1, which
// the first step knows how to take over (the outbox, the crypto sessions, the relation bindings,
// the envelopes and the two projection tables) with any index on them (the first step keeps, for
// one, a unique index of the outbox's client message id as it finds it), and the objects SQLite
// makes for itself: the indexes of UNIQUE and PRIMARY KEY constraints, the
// AUTOINCREMENT counters and the statistics tables. Any other object, a view, a trigger or an
// object on another table included, makes it another program's database, which is refused and
// left as it is.
bool onlyPreVersionObjects(sqlite3* db, std::string& reason) {
    sqlite::Statement objects(db,
                              "SELECT count(*) FROM sqlite_master WHERE NOT ("
                              "(type IN ('table', 'index') AND tbl_name IN ('runtime_outbox', 'crypto_sessions',"
                              " 'runtime_outbox_relation_bindings', 'inbound_envelopes', 'runtime_projections',"
                              " 'inbound_projections'))"
                              " OR (type='table' AND name='sqlite_sequence')"
                              " OR (type='table' AND name LIKE 'sqlite\\_stat%' ESCAPE '\\')"
                              " OR (type='index' AND sql IS NULL AND name LIKE 'sqlite\\_autoindex\\_%' ESCAPE '\\'));");
    if (!objects.ok() || objects.step() != SQLITE_ROW) {
        reason = kVersionReadFailed;
        return false;
    }
    if (objects.columnInt(0) != 0) {
        reason = kV0ForeignSchemaObjectsPresent;
        return false;
    }
    return true;
}

// The account routines learn from the starting version which of their own steps still apply.
bool ensureAccountSchemas(sqlite3* db, int start, int target) {
    if (target >= kAccountSecuritySchemaVersion &&
        !ensureAccountSecuritySchema(db, start < 48, start < 53, start < 54, start < 59, start < 60, start < 61,
                                     start < 62, start < 72)) {
        return false;
    }
    if (target >= kAccountOutboxSchemaVersion && !ensureAccountOutboxSchema(db, start < 49, start < 55)) {
        return false;
    }
    return target < kAccountAttachmentRouteSchemaVersion || ensureAccountAttachmentRouteSchema(db, start < 57);
}

bool runSteps(sqlite3* db, int start, int target, std::string& reason) {
    for (const migration::MigrationStep& step : migration::numberedSteps()) {
        if (start >= step.to || step.to > target) {
            continue;
        }
        if (!step.run(db, reason)) {
            return false;
        }
        if (!sqlite::execute(db, migration::userVersionSql(step.to))) {
            return migration::stepFailed(reason, kVersionWriteFailed);
        }
    }
    for (const migration::MigrationStep& step : migration::laterSteps()) {
        if (start < step.to && step.to <= target && !step.run(db, reason)) {
            return false;
        }
    }
    return true;
}

// What every open ends with: the account attachment times in their canonical form and the version
// written.
bool finishAtCurrentVersion(sqlite3* db, std::string& reason) {
    if (!normalizeAccountAttachmentTimes(db, reason) ||
        !sqlite::execute(db, migration::userVersionSql(kRuntimeSchemaVersion))) {
        reason = kAccountSecuritySchemaInvalid;
        return false;
    }
    return true;
}

// Runs at every open, also of a file already at 74: the schema is proved again each time, unless
// the stored schema is text for text the current one (then nothing the proof checks can fail).
bool finalStage(sqlite3* db, int start, std::string& reason) {
    if (!tableHasColumns(db, layouts::runtimeQuarantinedReplayRecords8)) {
        reason = kQuarantinedReplayRecordSchemaInvalid;
        return false;
    }
    if (!validateSchemaV65(db, reason) || !validateSchemaV66(db, reason) || !validateSchemaV68(db, reason) ||
        !validateSchemaV69(db, reason) || !validateSchemaV70(db, reason) || !validateSchemaV71(db, reason) ||
        !validateSchemaV73(db, reason) || !validateSchemaV74(db, reason)) {
        return false;
    }
    if (!ensureAccountSchemas(db, start, kRuntimeSchemaVersion) || !validateSchemaV58(db, reason)) {
        reason = kAccountSecuritySchemaInvalid;
        return false;
    }
    return finishAtCurrentVersion(db, reason);
}

// The schema steps inside the transaction; false leaves the rollback to the caller.
bool migrateSchema(sqlite3* db, int target, std::string& reason) {
    std::int64_t found = 0;
    if (!readUserVersion(db, found)) {
        reason = kVersionReadFailed;
        return false;
    }
    if (found > target) {
        reason = kFutureVersionUnsupported;
        return false;
    }
    if (found < 0) {
        reason = kVersionInvalid;
        return false;
    }
    const int start = static_cast<int>(found);
    if (start == kRuntimeSchemaVersion && target == kRuntimeSchemaVersion && storedSchemaIsCurrent(db)) {
        return finishAtCurrentVersion(db, reason);
    }
    if (start == 0 && !onlyPreVersionObjects(db, reason)) {
        return false;
    }
    if (start >= 43 && start < kRelationDecisionResetVersion && target >= kRelationDecisionResetVersion &&
        !migration::resetRelationDecisions(db, reason)) {
        return false;
    }
    if (start >= kLastNumberedVersion && !validateSchemaV47(db, reason)) {
        return false;
    }
    if (!runSteps(db, start, target, reason)) {
        return false;
    }
    if (target == kRuntimeSchemaVersion) {
        return finalStage(db, start, reason);
    }
    if (start == target) {
        return true;
    }
    if (!ensureAccountSchemas(db, start, target)) {
        reason = kAccountSecuritySchemaInvalid;
        return false;
    }
    return target <= kLastNumberedVersion || sqlite::execute(db, migration::userVersionSql(target)) ||
           migration::stepFailed(reason, kVersionWriteFailed);
}

// Everything between "BEGIN IMMEDIATE;" and "COMMIT;"; false leaves the rollback to the caller.
// Another program's application id is refused before anything is read as ours; a file without
// one is given ours with the schema it commits.
bool migrateInTransaction(sqlite3* db, int target, std::string& reason) {
    std::int64_t applicationId = 0;
    if (!readApplicationId(db, applicationId)) {
        reason = kVersionReadFailed;
        return false;
    }
    if (applicationId != 0 && applicationId != kRuntimeApplicationId) {
        reason = kForeignApplicationId;
        return false;
    }
    if (!migrateSchema(db, target, reason)) {
        return false;
    }
    if (applicationId == 0 &&
        !sqlite::execute(db, "PRAGMA application_id=" + std::to_string(kRuntimeApplicationId) + ";")) {
        reason = kApplicationIdWriteFailed;
        return false;
    }
    return true;
}

}  // namespace

bool migrateRuntimeSchemaTo(sqlite3* db, int targetVersion, std::string& reason) {
    reason.clear();
    if (targetVersion < 1 || targetVersion > kRuntimeSchemaVersion) {
        reason = kVersionInvalid;
        return false;
    }
    // Each validator proves its checks once per run, however many later validators call it.
    const validation::ValidationRun run(db);
    switch (sqlite::runImmediateTransaction(db, [&] { return migrateInTransaction(db, targetVersion, reason); })) {
        case sqlite::TransactionEnd::committed:
            return true;
        case sqlite::TransactionEnd::beginFailed:
            reason = kTransactionBeginFailed;
            return false;
        case sqlite::TransactionEnd::commitFailed:
            reason = kTransactionCommitFailed;
            return false;
        case sqlite::TransactionEnd::rolledBack:
        case sqlite::TransactionEnd::rollbackFailed:
            break;
    }
    return false;
}

bool migrateRuntimeSchema(sqlite3* db, std::string& reason) {
    return migrateRuntimeSchemaTo(db, kRuntimeSchemaVersion, reason);
}

}  // namespace vesk::runtime
