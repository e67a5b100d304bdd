#include "schema/schema_checks.h"

#include "schema/sqlite_statement.h"

#include <sqlite3.h>

#include <string>

namespace vesk::runtime {
namespace {

using sqlite::Statement;

enum class UniqueFilter { any, uniqueOnly };

// The columns of the named index equal `columns`, in order, and nothing follows.
bool indexColumnsEqual(sqlite3* db, std::string_view indexName, std::span<const std::string_view> columns) {
    // Order matters, since an index on (a, b) is not one on (b, a). An unknown index gives no rows
    // and so equals only an empty list.
    Statement info(db, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno;");
    if (!info.ok() || !info.bindText(1, indexName)) {
        return false;
    }
    std::size_t matched = 0;
    for (;;) {
        const int rc = info.step();
        if (rc == SQLITE_DONE) {
            return matched == columns.size();
        }
        // The size test comes before columns[matched] and keeps that read in bounds. With {a, b}
        // expected, an index on (a, b, c) fails here at its third row, while one on (a) ends early
        // with matched 1 against 2.
        if (rc != SQLITE_ROW || matched == columns.size() || info.columnText(0) != columns[matched]) {
            return false;
        }
        ++matched;
    }
}

// Walks the table's indexes in SQLite's order and answers whether one that passes the filters
// has exactly `columns`.
bool someIndexHasColumns(sqlite3* db, std::string_view table, std::span<const std::string_view> columns,
                         UniqueFilter unique, const bool* partial) {
    Statement list(db, "SELECT name, \"unique\", partial FROM pragma_index_list(?1);");
    if (!list.ok() || !list.bindText(1, table)) {
        return false;
    }
    for (;;) {
        const int rc = list.step();
        // The end of the list and a step error both land here: no index matched.
        if (rc != SQLITE_ROW) {
            return false;
        }
        if (unique == UniqueFilter::uniqueOnly && list.columnInt(1) == 0) {
            continue;
        }
        // A null pointer accepts partial and full indexes alike; otherwise the flag must equal the
        // pointed-to value.
        if (partial != nullptr && (list.columnInt(2) != 0) != *partial) {
            continue;
        }
        if (indexColumnsEqual(db, list.columnText(0), columns)) {
            return true;
        }
    }
}

// The named index of the table: exactly one row, with the given unique and partial flags.
bool namedIndexHasFlags(sqlite3* db, std::string_view table, std::string_view indexName, bool unique,
                        bool partial) {
    // Numbered parameters bind by number, not by their place in the text: ?1 is the index and ?2
    // the table.
    Statement row(db, "SELECT name, \"unique\", partial FROM pragma_index_list(?2) WHERE name=?1;");
    if (!row.ok() || !row.bindText(1, indexName) || !row.bindText(2, table)) {
        return false;
    }
    if (row.step() != SQLITE_ROW || (row.columnInt(1) != 0) != unique || (row.columnInt(2) != 0) != partial) {
        return false;
    }
    return row.step() == SQLITE_DONE;
}

}  // namespace

// Compares by position, so the same columns in another order fail. A missing table yields no rows
// and matches only an empty list. The pk value is the 1-based place in the primary key, 0 outside
// it, so a key on two columns must give 1 and 2 in the expected places.
bool tableHasColumns(sqlite3* db, std::string_view pragmaStatement, std::span<const ExpectedColumn> columns) {
    Statement info(db, pragmaStatement);
    if (!info.ok()) {
        return false;
    }
    std::size_t read = 0;
    for (;;) {
        const int rc = info.step();
        if (rc == SQLITE_DONE) {
            return read == columns.size();
        }
        if (rc != SQLITE_ROW || read == columns.size()) {
            return false;
        }
        const ExpectedColumn& expected = columns[read];
        // PRAGMA table_info columns: cid, name, type, notnull, dflt_value, pk.
        if (info.columnText(1) != expected.name || info.columnText(2) != expected.type ||
            (info.columnInt(3) != 0) != expected.notNull || info.columnInt(5) != expected.primaryKey) {
            return false;
        }
        // SQLite reports a default as SQL text, so a string default keeps its quotes. A null here
        // means the column has no DEFAULT clause, which differs from an empty default.
        if (expected.defaultValue.has_value()) {
            if (info.columnIsNull(4) || info.columnText(4) != *expected.defaultValue) {
                return false;
            }
        } else if (!info.columnIsNull(4)) {
            return false;
        }
        ++read;
    }
}

bool tableHasColumns(sqlite3* db, const TableLayout& layout) {
    return tableHasColumns(db, layout.pragma, layout.columns);
}

bool indexHasColumns(sqlite3* db, std::string_view table, std::span<const std::string_view> columns) {
    return someIndexHasColumns(db, table, columns, UniqueFilter::any, nullptr);
}

bool indexHasColumns(sqlite3* db, std::string_view table, std::initializer_list<std::string_view> columns) {
    return indexHasColumns(db, table, std::span<const std::string_view>(columns.begin(), columns.size()));
}

bool uniqueIndexHasColumns(sqlite3* db, std::string_view table, std::span<const std::string_view> columns,
                           bool partial) {
    return someIndexHasColumns(db, table, columns, UniqueFilter::uniqueOnly, &partial);
}

bool uniqueIndexHasColumns(sqlite3* db, std::string_view table, std::initializer_list<std::string_view> columns,
                           bool partial) {
    return uniqueIndexHasColumns(db, table, std::span<const std::string_view>(columns.begin(), columns.size()),
                                 partial);
}

// Only an index on this single column counts, partial or not; a unique index on (column, other)
// does not. An INTEGER PRIMARY KEY that aliases the rowid has no index and gives false.
bool uniqueColumnIndexExists(sqlite3* db, std::string_view table, std::string_view column) {
    const std::string_view only[] = {column};
    return someIndexHasColumns(db, table, only, UniqueFilter::uniqueOnly, nullptr);
}

// The table must have exactly one foreign key, made of two column pairs. SQLite lists one row per
// pair, with a shared id and seq 0 then 1.
bool sessionBindingReferencesTrust(sqlite3* db) {
    static constexpr std::string_view kColumns[] = {"remote_user_number", "remote_device_id"};
    Statement keys(db, "PRAGMA foreign_key_list(session_identity_binding);");
    if (!keys.ok()) {
        return false;
    }
    std::int64_t id = -1;
    // PRAGMA foreign_key_list columns: id, seq, table, from, to, on_update, on_delete, match.
    for (int k = 0; k < 2; ++k) {
        if (keys.step() != SQLITE_ROW) {
            return false;
        }
        // The first row fixes the id; a second row with another id belongs to a separate key, so
        // two single-column keys do not pass.
        if (k == 0) {
            id = keys.columnInt(0);
            if (id < 0) {
                return false;
            }
        } else if (keys.columnInt(0) != id) {
            return false;
        }
        if (keys.columnInt(1) != k || keys.columnText(2) != "remote_identity_trust" ||
            keys.columnText(3) != kColumns[k] || keys.columnText(4) != kColumns[k]) {
            return false;
        }
    }
    // A third row would mean another column pair or another foreign key.
    return keys.step() == SQLITE_DONE;
}

bool schemaObjectExists(sqlite3* db, std::string_view type, std::string_view name) {
    Statement query(db, "SELECT 1 FROM sqlite_master WHERE type=?1 AND name=?2;");
    return query.ok() && query.bindText(1, type) && query.bindText(2, name) && query.step() == SQLITE_ROW;
}

bool triggerExists(sqlite3* db, std::string_view name) {
    Statement query(db, "SELECT 1 FROM sqlite_master WHERE type='trigger' AND name=?1;");
    return query.ok() && query.bindText(1, name) && query.step() == SQLITE_ROW;
}

// Plain means neither unique nor partial; both flags must be off before the columns are compared.
bool plainIndexMatches(sqlite3* db, std::string_view table, std::string_view indexName,
                       std::initializer_list<std::string_view> columns) {
    return namedIndexHasFlags(db, table, indexName, false, false) &&
           indexColumnsEqual(db, indexName, std::span<const std::string_view>(columns.begin(), columns.size()));
}

bool partialUniqueIndexMatches(sqlite3* db, std::string_view table, std::string_view indexName,
                               std::initializer_list<std::string_view> columns, std::string_view createSql) {
    if (!namedIndexHasFlags(db, table, indexName, true, true) ||
        !indexColumnsEqual(db, indexName, std::span<const std::string_view>(columns.begin(), columns.size()))) {
        return false;
    }
    Statement stored(db, "SELECT sql FROM sqlite_master WHERE type='index' AND tbl_name=?1 AND name=?2;");
    if (!stored.ok() || !stored.bindText(1, table) || !stored.bindText(2, indexName) ||
        stored.step() != SQLITE_ROW || stored.columnIsNull(0) || stored.columnText(0) != createSql) {
        return false;
    }
    return stored.step() == SQLITE_DONE;
}

}  // namespace vesk::runtime
