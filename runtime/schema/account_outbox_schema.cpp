#include "schema/account_outbox_schema.h"

#include "schema/stored_schema_sql.h"

#include <string>
#include <string_view>

namespace vesk::runtime {
namespace {

constexpr std::string_view kOtherOutboxObjects =
    "SELECT 1 FROM sqlite_master WHERE tbl_name='account_security_outbox' AND type IN('index','trigger') AND sql IS NOT "
    "NULL AND name!='account_security_outbox_pending'";

// Moves the rows into a table of the current statement. Another index or trigger on the table
// would be lost with the old table, so it refuses the rebuild.
bool rebuildOutbox(sqlite3* db) {
    const std::optional<bool> otherObjects = queryYieldsRow(db, kOtherOutboxObjects);
    if (!otherObjects.has_value() || *otherObjects) {
        return false;
    }
    return executeInOrder(db, {
        "DROP INDEX account_security_outbox_pending",
        "ALTER TABLE account_security_outbox RENAME TO account_security_outbox_v54",
        schema::accountSecurityOutbox.sql,
        "INSERT INTO account_security_outbox SELECT * FROM account_security_outbox_v54",
        "DROP TABLE account_security_outbox_v54",
        schema::accountSecurityOutboxPending.sql,
    });
}

bool ensureOutboxSchema(sqlite3* db, bool createMissing, bool acceptOldBound) {
    bool rebuildNeeded = false;
    std::string stored;
    for (const SchemaObject* object : schema::accountOutboxObjects) {
        const StoredSql read = readStoredSql(db, object->name, stored);
        if (read == StoredSql::failed) {
            return false;
        }
        if (read == StoredSql::absent) {
            if (!createMissing || !executeInOrder(db, {object->sql})) {
                return false;
            }
            continue;
        }
        if (stored == object->sql) {
            continue;
        }
        // Files that started below version 55 bound the record at 49152 bytes.
        if (acceptOldBound && object == &schema::accountSecurityOutbox &&
            stored == replaceFirst(object->sql, "131072", "49152")) {
            rebuildNeeded = true;
            continue;
        }
        return false;
    }
    return !rebuildNeeded || rebuildOutbox(db);
}

}  // namespace

bool ensureAccountOutboxSchema(sqlite3* db, bool createMissing, bool acceptOldBound) noexcept {
    if (db == nullptr) {
        return false;
    }
    try {
        return ensureOutboxSchema(db, createMissing, acceptOldBound);
    } catch (...) {
        // Only an allocation can throw here; the caller rolls back.
        return false;
    }
}

}  // namespace vesk::runtime
