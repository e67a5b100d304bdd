/*
 * Gives an early outbox table a unique client_message_id by moving its rows through a renamed
 * copy. The checks come first, from the cases with nothing to do to those that are refused, so a
 * false return from one of them leaves the tables as they were. Only then do the rebuild
 * statements run, in order.
 */
#include "schema/legacy_outbox.h"

#include "schema/base_schema_v1.h"
#include "schema/schema_checks.h"
#include "schema/schema_layouts.h"
#include "schema/schema_reasons.h"
#include "schema/sqlite_statement.h"

namespace vesk::runtime {

bool rebuildLegacyOutbox(sqlite3* db, std::string& reason) {
    if (!schemaObjectExists(db, "table", "runtime_outbox")) {
        return true;
    }
    if (!tableHasColumns(db, layouts::runtimeOutbox9)) {
        reason = schema_reasons::kV0OutboxLayoutInvalid;
        return false;
    }
    if (uniqueColumnIndexExists(db, "runtime_outbox", "client_message_id")) {
        return true;
    }
    if (schemaObjectExists(db, "table", "runtime_outbox_v0_migration")) {
        reason = schema_reasons::kV0OutboxMigrationTableExists;
        return false;
    }
    // The rename frees the name runtime_outbox for the base schema. The copy names the nine
    // columns on both sides, so a different column order in the old table cannot shift values.
    const std::string_view steps[] = {
        "ALTER TABLE runtime_outbox RENAME TO runtime_outbox_v0_migration;",
        runtimeSchemaV1BaseSql(),
        "INSERT INTO runtime_outbox(outbox_id, conversation_id, client_message_id, session_key, ciphertext,"
        " state, generation, retry_pending, last_error_code)"
        " SELECT outbox_id, conversation_id, client_message_id, session_key, ciphertext,"
        " state, generation, retry_pending, last_error_code FROM runtime_outbox_v0_migration;",
        "DROP TABLE runtime_outbox_v0_migration;",
    };
    for (std::string_view step : steps) {
        if (!sqlite::execute(db, step)) {
            reason = schema_reasons::kV0OutboxMigrationFailed;
            return false;
        }
    }
    return true;
}

}  // namespace vesk::runtime
