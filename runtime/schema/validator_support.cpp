/*
 * Turns the results of schema checks and savepoint probes into true or false with a reason code,
 * and lets a validator that has passed be skipped for the rest of a run. The run is found through
 * a thread-local pointer that ValidationRun sets when constructed and puts back when destroyed,
 * and provedOnce reads and marks its bits.
 */
#include "schema/validator_support.h"

#include "schema/schema_checks.h"

namespace vesk::runtime::validation {

namespace {

thread_local ValidationRun* currentRun = nullptr;

}  // namespace

// Runs form a stack through outer_, so they must be destroyed in reverse order of construction, on
// the thread that made them.
ValidationRun::ValidationRun(sqlite3* db) noexcept : db_(db), outer_(currentRun) {
    currentRun = this;
}

ValidationRun::~ValidationRun() {
    currentRun = outer_;
}

bool provedOnce(sqlite3* db, int version, bool (*prove)(sqlite3*, std::string&), std::string& reason) {
    ValidationRun* run = currentRun != nullptr && currentRun->db_ == db ? currentRun : nullptr;
    // Versions outside 1..127 are proved on each call and not remembered; the range test also
    // keeps test() and set() from throwing out_of_range.
    const bool remembered = run != nullptr && version > 0 && static_cast<std::size_t>(version) < run->proved_.size();
    if (remembered && run->proved_.test(static_cast<std::size_t>(version))) {
        return true;
    }
    if (!prove(db, reason)) {
        return false;
    }
    if (remembered) {
        run->proved_.set(static_cast<std::size_t>(version));
    }
    return true;
}

bool fail(std::string& reason, std::string_view code) {
    reason = code;
    return false;
}

bool hasAnyLayout(sqlite3* db, std::initializer_list<const TableLayout*> layouts) {
    for (const TableLayout* layout : layouts) {
        if (tableHasColumns(db, *layout)) {
            return true;
        }
    }
    return false;
}

// An empty list answers true here but false in hasAnyLayout.
bool hasAllLayouts(sqlite3* db, std::initializer_list<const TableLayout*> layouts) {
    for (const TableLayout* layout : layouts) {
        if (!tableHasColumns(db, *layout)) {
            return false;
        }
    }
    return true;
}

bool tablesAbsent(sqlite3* db, std::initializer_list<std::string_view> tables) {
    for (std::string_view table : tables) {
        if (schemaObjectExists(db, "table", table)) {
            return false;
        }
    }
    return true;
}

bool allRefused(sqlite3* db, std::initializer_list<std::string_view> statements) {
    return allStatementsRefused(db, std::span<const std::string_view>(statements.begin(), statements.size()));
}

bool probeHolds(sqlite3* db, std::string_view savepoint, std::span<const ProbeStatement> statements,
                ProbeStyle style, std::string& reason, std::string_view code, std::string_view closeCode) {
    switch (runSavepointProbe(db, savepoint, statements, style)) {
    case ProbeResult::passed:
        return true;
    case ProbeResult::closeFailed:
        return fail(reason, closeCode);
    // Leaves the switch for the final return, which reports `code`.
    case ProbeResult::failed:
        break;
    }
    return fail(reason, code);
}

bool probeHolds(sqlite3* db, std::string_view savepoint, std::span<const ProbeStatement> statements,
                ProbeStyle style, std::string& reason, std::string_view code) {
    return probeHolds(db, savepoint, statements, style, reason, code, code);
}

}  // namespace vesk::runtime::validation
