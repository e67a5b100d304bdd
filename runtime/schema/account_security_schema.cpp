#include "schema/account_security_schema.h"

#include "schema/account_attachment_route_schema.h"
#include "schema/stored_schema_sql.h"

#include <string>
#include <string_view>

namespace vesk::runtime {
namespace {

struct SchemaFlags {
    bool before48;
    bool before53;
    bool before54;
    bool before59;
    bool before60;
    bool before61;
    bool before62;
    bool before72;
};

// Whether a missing object is one that the starting version has not created yet.
bool mayCreate(const SchemaObject& object, const SchemaFlags& flags) {
    if (flags.before48) {
        return true;
    }
    if (&object == &schema::accountSecurityNotices) {
        return flags.before53;
    }
    if (&object == &schema::accountSecurityHistory) {
        return flags.before61;
    }
    if (&object == &schema::accountSecurityClosed) {
        return flags.before72;
    }
    return false;
}

// The inbox as earlier builds wrote it, newest first: states 1..4 (before 60); with the
// uniqueness on (profile,message_id) as well (before 59); with the 16384-byte payload bound as
// well (before 54). Each is accepted only while the starting version is that old.
bool isOlderInbox(std::string_view stored, const SchemaFlags& flags) {
    const std::string statesUpTo4 = replaceFirst(schema::accountSecurityInbox.sql, "BETWEEN 1 AND 6", "BETWEEN 1 AND 4");
    const std::string messageUnique = replaceFirst(statesUpTo4, ",UNIQUE(profile,seq)",
                                                   ",UNIQUE(profile,message_id),UNIQUE(profile,seq)");
    const std::string smallPayload = replaceFirst(messageUnique, "32768", "16384");
    return (flags.before60 && stored == statesUpTo4) || (flags.before59 && stored == messageUnique) ||
           (flags.before54 && flags.before59 && stored == smallPayload);
}

constexpr std::string_view kOtherInboxObjects =
    "SELECT 1 FROM sqlite_master WHERE tbl_name='account_security_inbox' AND type IN('index','trigger') AND sql IS NOT "
    "NULL AND name NOT IN('account_security_pending','account_security_inbox_message')";

constexpr std::string_view kDescriptorObjects =
    "SELECT 1 FROM sqlite_master WHERE tbl_name='account_inbound_attachment_descriptors' AND type IN('index','trigger') "
    "AND sql IS NOT NULL";

// Renaming the inbox makes SQLite rewrite every foreign key that names it, so the inbound
// attachment descriptors (a child of the inbox, present from version 57) would end up pointing
// at the renamed table: its DROP then fails while descriptor rows exist, and otherwise leaves the
// child referencing a table that is gone, in a text that no longer matches its statement. The
// child is therefore moved aside first and rebuilt from its own statement next to the new inbox.
bool rebuildInbox(sqlite3* db) {
    const std::optional<bool> otherObjects = queryYieldsRow(db, kOtherInboxObjects);
    if (!otherObjects.has_value() || *otherObjects) {
        return false;
    }
    std::string descriptorSql;
    const StoredSql descriptors = readStoredSql(db, schema::accountInboundAttachmentDescriptors.name, descriptorSql);
    if (descriptors == StoredSql::failed) {
        return false;
    }
    if (descriptors == StoredSql::absent) {
        return executeInOrder(db, {
            "DROP INDEX account_security_pending",
            "ALTER TABLE account_security_inbox RENAME TO account_security_inbox_previous",
            schema::accountSecurityInbox.sql,
            "INSERT INTO account_security_inbox SELECT * FROM account_security_inbox_previous",
            "DROP TABLE account_security_inbox_previous",
            schema::accountSecurityPending.sql,
            schema::accountSecurityInboxMessage.sql,
        });
    }
    // Only the exact child is rebuilt, so a rebuild never turns a wrong stored text into the
    // right one; and an index or trigger of its own would be lost with the old table.
    const std::optional<bool> descriptorObjects = queryYieldsRow(db, kDescriptorObjects);
    if (descriptorSql != schema::accountInboundAttachmentDescriptors.sql || !descriptorObjects.has_value() ||
        *descriptorObjects) {
        return false;
    }
    return executeInOrder(db, {
        "DROP INDEX account_security_pending",
        "ALTER TABLE account_inbound_attachment_descriptors RENAME TO account_inbound_attachment_descriptors_previous",
        "ALTER TABLE account_security_inbox RENAME TO account_security_inbox_previous",
        schema::accountSecurityInbox.sql,
        "INSERT INTO account_security_inbox SELECT * FROM account_security_inbox_previous",
        schema::accountInboundAttachmentDescriptors.sql,
        "INSERT INTO account_inbound_attachment_descriptors SELECT * FROM account_inbound_attachment_descriptors_previous",
        "DROP TABLE account_inbound_attachment_descriptors_previous",
        "DROP TABLE account_security_inbox_previous",
        schema::accountSecurityPending.sql,
        schema::accountSecurityInboxMessage.sql,
    });
}

bool ensureSecuritySchema(sqlite3* db, const SchemaFlags& flags) {
    bool rebuildNeeded = false;
    bool inboxMessageMissing = false;
    std::string stored;
    for (const SchemaObject* object : schema::accountSecurityObjects) {
        const StoredSql read = readStoredSql(db, object->name, stored);
        if (read == StoredSql::failed) {
            return false;
        }
        if (object == &schema::accountSecurityInboxMessage) {
            // Created last: a rebuild of the inbox creates it anyway.
            if (read == StoredSql::absent) {
                if (!flags.before62) {
                    return false;
                }
                inboxMessageMissing = true;
            } else if (stored != object->sql) {
                return false;
            }
            continue;
        }
        if (read == StoredSql::absent) {
            if (!mayCreate(*object, flags) || !executeInOrder(db, {object->sql})) {
                return false;
            }
            continue;
        }
        if (stored == object->sql) {
            continue;
        }
        if (object == &schema::accountSecurityInbox && isOlderInbox(stored, flags)) {
            rebuildNeeded = true;
            continue;
        }
        if (object == &schema::accountSecurityPending && rebuildNeeded && flags.before60 &&
            stored == schema::accountSecurityPendingBefore60) {
            continue;
        }
        return false;
    }
    if (rebuildNeeded) {
        return rebuildInbox(db);
    }
    if (inboxMessageMissing) {
        return executeInOrder(db, {schema::accountSecurityInboxMessage.sql});
    }
    return true;
}

}  // namespace

bool ensureAccountSecuritySchema(sqlite3* db, bool before48, bool before53, bool before54, bool before59,
                                 bool before60, bool before61, bool before62, bool before72) noexcept {
    if (db == nullptr) {
        return false;
    }
    try {
        return ensureSecuritySchema(db,
                                    {before48, before53, before54, before59, before60, before61, before62, before72});
    } catch (...) {
        // Only an allocation can throw here; the caller rolls back.
        return false;
    }
}

}  // namespace vesk::runtime
