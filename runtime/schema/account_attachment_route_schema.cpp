/*
 * Compares each attachment object's stored statement with its constant, in array order, and stops
 * at the first one that is neither exact nor allowed to be created.
 */
#include "schema/account_attachment_route_schema.h"

#include "schema/stored_schema_sql.h"

#include <string>

namespace vesk::runtime {
namespace {

bool ensureAttachmentRouteSchema(sqlite3* db, bool before57) {
    std::string stored;
    for (const SchemaObject* object : schema::accountAttachmentRouteObjects) {
        switch (readStoredSql(db, object->name, stored)) {
        case StoredSql::failed:
            return false;
        case StoredSql::absent:
            // An object created here stays in the open transaction if a later one fails, so the
            // caller's rollback has to remove it.
            if (!before57 || !executeInOrder(db, {object->sql})) {
                return false;
            }
            break;
        case StoredSql::found:
            if (stored != object->sql) {
                return false;
            }
            break;
        }
    }
    return true;
}

}  // namespace

bool ensureAccountAttachmentRouteSchema(sqlite3* db, bool before57) noexcept {
    if (db == nullptr) {
        return false;
    }
    // An exception leaving a noexcept function would end the process, so it becomes false here.
    try {
        return ensureAttachmentRouteSchema(db, before57);
    } catch (...) {
        // Only an allocation can throw here; the caller rolls back.
        return false;
    }
}

}  // namespace vesk::runtime
