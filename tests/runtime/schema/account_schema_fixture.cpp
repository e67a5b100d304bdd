/*
 * Supports the schema tests in three ways: it turns a starting version into the flags of the
 * routines, runs a routine in a transaction that its result commits or rolls back, and reads
 * sqlite_master into entries that can be compared. objectNames and storedSql are filters over the
 * same catalogue snapshot.
 */
#include "account_schema_fixture.h"

#include "schema/account_attachment_route_schema.h"
#include "schema/account_outbox_schema.h"
#include "schema/account_security_schema.h"

#include <gtest/gtest.h>

namespace vesk::runtime::testing {
namespace {

// The text is fetched before its length, because sqlite3_column_bytes then reports the size of
// that UTF-8 text. NULL becomes an empty string, by which callers recognise SQLite's own indexes.
std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (text == nullptr) {
        return {};
    }
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

}  // namespace

bool ensureSecurityAt(sqlite3* db, int v) {
    // The flags are matched by position, and the compiler would not notice two of them swapped.
    // Version 57 gives three times false, then five times true.
    return ensureAccountSecuritySchema(db, v < 48, v < 53, v < 54, v < 59, v < 60, v < 61, v < 62, v < 72);
}

bool ensureOutboxAt(sqlite3* db, int v) {
    return ensureAccountOutboxSchema(db, v < 49, v < 55);
}

bool ensureRoutesAt(sqlite3* db, int v) {
    return ensureAccountAttachmentRouteSchema(db, v < 57);
}

bool ensureAccountSchemaAt(sqlite3* db, int version) {
    // The route tables come last because they refer to the inbox and the outbox.
    return ensureSecurityAt(db, version) && ensureOutboxAt(db, version) && ensureRoutesAt(db, version);
}

bool runInMigration(TempDatabase& database, const std::function<bool(sqlite3*)>& routine) {
    // Must not be called with a transaction open, as SQLite does not nest BEGIN. EXPECT is used
    // because ASSERT needs a function returning void.
    EXPECT_EQ(database.exec("BEGIN IMMEDIATE;"), SQLITE_OK);
    const bool result = routine(database.db());
    EXPECT_EQ(database.exec(result ? "COMMIT;" : "ROLLBACK;"), SQLITE_OK) << database.lastError();
    return result;
}

std::vector<CatalogueEntry> catalogue(const TempDatabase& database) {
    std::vector<CatalogueEntry> entries;
    sqlite3_stmt* statement = nullptr;
    // The fixed order makes two snapshots comparable with ==. The root page is not read, so a
    // rebuilt table with the same text counts as unchanged.
    EXPECT_EQ(sqlite3_prepare_v2(database.db(), "SELECT type,name,tbl_name,sql FROM sqlite_master ORDER BY name", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        entries.push_back({columnText(statement, 0), columnText(statement, 1), columnText(statement, 2),
                           columnText(statement, 3)});
    }
    sqlite3_finalize(statement);
    return entries;
}

std::vector<std::string> objectNames(const TempDatabase& database, std::string_view prefix) {
    std::vector<std::string> names;
    for (const CatalogueEntry& entry : catalogue(database)) {
        if (!entry.sql.empty() && entry.name.starts_with(prefix)) {
            names.push_back(entry.name);
        }
    }
    return names;
}

std::optional<std::string> storedSql(const TempDatabase& database, std::string_view name) {
    for (const CatalogueEntry& entry : catalogue(database)) {
        if (entry.name == name) {
            // For an index that SQLite made itself this is an empty string, not nullopt.
            return entry.sql;
        }
    }
    return std::nullopt;
}

void createCurrentSecurity(TempDatabase& database) {
    ASSERT_TRUE(runInMigration(database, [](sqlite3* db) { return ensureSecurityAt(db, 0); }));
}

void createSecurityWithInbox(TempDatabase& database, std::string_view inboxSql, std::string_view pendingSql) {
    createCurrentSecurity(database);
    // Takes both inbox indexes along. The pending one is put back below, the message index is not,
    // so the file suits starting versions below 62.
    ASSERT_EQ(database.exec("DROP TABLE account_security_inbox;"), SQLITE_OK);
    ASSERT_EQ(database.exec(inboxSql), SQLITE_OK) << database.lastError();
    ASSERT_EQ(database.exec(pendingSql), SQLITE_OK) << database.lastError();
}

std::string inboxRow(std::string_view envelopeId, int seq, int state) {
    // The sender is fixed and the client id follows the envelope id, so callers have to vary the
    // envelope and seq.
    const std::string id(envelopeId);
    return "INSERT INTO account_security_inbox VALUES('p','" + id + "','m-" + id + "'," + std::to_string(seq) +
           ",X'01'," + std::to_string(state) + ",'','s','c-" + id + "');";
}

}  // namespace vesk::runtime::testing
