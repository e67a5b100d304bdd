/*
 * Checks the connection's enforcement settings first, then walks the sqlite_master rows that have
 * SQL and looks each one up by name in a map of expected objects. A row passes on its type, its
 * table and its text, and a count of matches replaces a second pass for absent objects. Tables may
 * also match one of two other texts, derived from the rename and added-column rules. Both maps are
 * function-local statics, built on first use and only read afterwards.
 */
#include "schema/current_schema_match.h"

#include "schema/account_attachment_route_schema.h"
#include "schema/account_outbox_schema.h"
#include "schema/account_security_schema.h"
#include "schema/intermediate_tables.h"
#include "schema/runtime_schema.h"
#include "schema/runtime_tables.h"
#include "schema/schema_object.h"
#include "schema/sqlite_statement.h"
#include "schema/stored_schema_sql.h"

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vesk::runtime {
namespace {

constexpr char kEnforcementSql[] =
    "SELECT * FROM pragma_foreign_keys, pragma_ignore_check_constraints, pragma_defer_foreign_keys,"
    " pragma_recursive_triggers;";

constexpr char kStoredObjectsSql[] = "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL;";

bool enforcedLikeTheStore(sqlite3* db) {
    sqlite::Statement settings(db, kEnforcementSql);
    // The expected row is 1, 0, 0, 0. The last step must report SQLITE_DONE, so an error after the
    // row also counts as a mismatch.
    return settings.step() == SQLITE_ROW && settings.columnInt(0) == 1 && settings.columnInt(1) == 0 &&
           settings.columnInt(2) == 0 && settings.columnInt(3) == 0 && settings.step() == SQLITE_DONE;
}

// Every object of the current schema by name.
std::unordered_map<std::string_view, const SchemaObject*> currentObjects() {
    std::unordered_map<std::string_view, const SchemaObject*> objects;
    for (const SchemaObject* object : runtimeSchemaObjects()) {
        objects.emplace(object->name, object);
    }
    for (const SchemaObject* object : schema::accountSecurityObjects) {
        objects.emplace(object->name, object);
    }
    for (const SchemaObject* object : schema::accountOutboxObjects) {
        objects.emplace(object->name, object);
    }
    for (const SchemaObject* object : schema::accountAttachmentRouteObjects) {
        objects.emplace(object->name, object);
    }
    return objects;
}

// The texts the migration from an empty file leaves where they differ from the final statements:
// tables that steps extend by ALTER TABLE keep the column where SQLite inserted it, and renaming
// the trust table quotes its name in the binding table's reference.
std::unordered_map<std::string_view, std::string> keptForms() {
    std::unordered_map<std::string_view, std::string> forms;
    for (const AddedColumn* column :
         {&schema::inboundEnvelopesResumeCursor, &schema::localOneTimePrekeyConsumptionsSuccessor,
          &schema::runtimeInboundCryptoContextOwner, &schema::runtimeAttachmentDescriptorRoutesMetadata}) {
        forms.emplace(column->table->name, keptSqlAfterAddColumn(*column));
    }
    // The rename form is computed first and the reference is then replaced inside it, so the
    // result carries both quoting changes.
    forms.emplace(schema::sessionIdentityBinding.name,
                  replaceFirst(keptSqlAfterRename(schema::sessionIdentityBinding),
                               "REFERENCES remote_identity_trust(", "REFERENCES \"remote_identity_trust\"("));
    return forms;
}

bool storedTextMatches(const SchemaObject& object, std::string_view stored) {
    static const std::unordered_map<std::string_view, std::string> kept = keptForms();
    if (stored == object.sql) {
        return true;
    }
    // An index or trigger has no alternative form: one differing character sends the open to the
    // full validators.
    if (object.type != SchemaObjectType::table) {
        return false;
    }
    const auto form = kept.find(object.name);
    return stored == keptSqlAfterRename(object) || (form != kept.end() && stored == form->second);
}

}  // namespace

bool storedSchemaIsCurrent(sqlite3* db) {
    if (!enforcedLikeTheStore(db)) {
        return false;
    }
    static const std::unordered_map<std::string_view, const SchemaObject*> objects = currentObjects();
    sqlite::Statement stored(db, kStoredObjectsSql);
    std::size_t matched = 0;
    int step = stored.step();
    // The loop keeps the code that ended it, so a read error is told apart from the end of the
    // rows.
    for (; step == SQLITE_ROW; step = stored.step()) {
        const std::string name = stored.columnText(1);
        const auto found = objects.find(name);
        // An object outside the expected set, such as a leftover table, is a mismatch too.
        if (found == objects.end()) {
            return false;
        }
        const SchemaObject& object = *found->second;
        if (stored.columnText(0) != schemaTypeName(object.type) || stored.columnText(2) != object.table ||
            !storedTextMatches(object, stored.columnText(3))) {
            return false;
        }
        ++matched;
    }
    // Names are unique in sqlite_master, so as many matches as objects means every one is there.
    return step == SQLITE_DONE && matched == objects.size();
}

}  // namespace vesk::runtime
