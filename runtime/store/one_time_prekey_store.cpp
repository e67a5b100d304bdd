// Consumptions of this device's one-time prekeys: found oldest first, given their successor,
// closed once the successor is in place.
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"
#include "store/store_transaction_forms.h"

#include <limits>

namespace vesk::runtime {
namespace {

// Reads, plans and deletes rows of local_one_time_prekey_consumptions, each tying an envelope id
// to the prekey it used and, once planned, to a successor. Both loads end in readConsumption,
// which checks the row's rules and reports a broken row as failed, not as absent. A row has to be
// given its successor before it can be closed, because closing matches on envelope, prekey and
// successor together. Reads run outside a transaction, and each write runs in one of its own.
constexpr char kTransactionOpen[] = "one_time_prekey_transaction_open";
constexpr char kIntentCorrupt[] = "one_time_prekey_intent_corrupt";
constexpr char kIntentReadFailed[] = "one_time_prekey_intent_read_failed";

// SQLite integers are signed 64-bit, so the limit is held as an int64 and compared before the
// value is narrowed.
constexpr std::int64_t kMaxStoredPrekeyId = std::numeric_limits<std::uint32_t>::max();

OneTimePrekeyConsumptionResult consumptionFailure(const char* reason) {
    return OneTimePrekeyConsumptionResult{RecordLoadStatus::failed, std::nullopt, reason};
}

// A prekey id column: INTEGER in 1..4294967295.
std::optional<std::uint32_t> prekeyIdColumn(const sqlite::Statement& statement, int column) {
    const std::optional<std::int64_t> value = statement.integerColumnIn(column, 1, kMaxStoredPrekeyId);
    if (!value.has_value()) {
        return std::nullopt;
    }
    // The range check makes this cast lossless; without it a stored 4294967296 would wrap to 0.
    return static_cast<std::uint32_t>(*value);
}

// The consumption row of `envelopeId`; the caller holds the store lock.
OneTimePrekeyConsumptionResult readConsumption(sqlite3* connection, std::string_view envelopeId) {
    sqlite::Statement statement(connection,
                                "SELECT envelope_id, prekey_id, successor_prekey_id"
                                " FROM local_one_time_prekey_consumptions WHERE envelope_id=?1;");
    if (!statement.bindText(1, envelopeId)) {
        return consumptionFailure(kIntentReadFailed);
    }
    const int step = statement.step();
    // No row is a normal answer, not a failure. Completing a consumption deletes its row, so a
    // finished envelope also ends here.
    if (step == SQLITE_DONE) {
        return OneTimePrekeyConsumptionResult{RecordLoadStatus::none, std::nullopt, {}};
    }
    if (step != SQLITE_ROW) {
        return consumptionFailure(kIntentReadFailed);
    }
    OneTimePrekeyConsumption consumption;
    if (statement.columnType(0) != SQLITE_TEXT || statement.columnText(0) != envelopeId) {
        return consumptionFailure(kIntentCorrupt);
    }
    consumption.envelopeId = std::string(envelopeId);
    const auto prekeyId = prekeyIdColumn(statement, 1);
    if (!prekeyId) {
        return consumptionFailure(kIntentCorrupt);
    }
    consumption.prekeyId = *prekeyId;
    // NULL until planned. A planned successor is a prekey id of its own, never the consumed one;
    // a stored 0 would read like "not planned" and is outside the row's rules.
    if (!statement.columnIsNull(2)) {
        const auto successor = prekeyIdColumn(statement, 2);
        // For prekey 7 a successor of 8 passes, while 7 or 4294967296 makes the whole row corrupt.
        if (!successor || *successor == consumption.prekeyId) {
            return consumptionFailure(kIntentCorrupt);
        }
        consumption.successorPrekeyId = *successor;
    }
    // The second step proves that the id matched a single row; with two, choosing either would be
    // arbitrary. It has to follow the column reads, because stepping leaves the current row.
    const int end = statement.step();
    if (end == SQLITE_ROW) {
        return consumptionFailure(kIntentCorrupt);
    }
    if (end != SQLITE_DONE) {
        return consumptionFailure(kIntentReadFailed);
    }
    return OneTimePrekeyConsumptionResult{RecordLoadStatus::found, std::move(consumption), {}};
}

}  // namespace

OneTimePrekeyConsumptionResult SqliteRuntimeStore::loadOneTimePrekeyConsumption(std::string_view envelopeId) {
    if (envelopeId.empty()) {
        return consumptionFailure("invalid_one_time_prekey_envelope_id");
    }
    // This answer stands if the callback is not run; otherwise the callback replaces it.
    OneTimePrekeyConsumptionResult result = consumptionFailure(kTransactionOpen);
    runReadOutsideTransaction(*state_, [&](sqlite3* connection) { result = readConsumption(connection, envelopeId); });
    return result;
}

// Takes the lowest rowid as the oldest row, then loads it through readConsumption so that both
// loads apply the same checks. Nothing is marked as taken: a repeated call returns the same
// consumption while its row remains the lowest.
OneTimePrekeyConsumptionResult SqliteRuntimeStore::nextOneTimePrekeyConsumption() {
    OneTimePrekeyConsumptionResult result = consumptionFailure(kTransactionOpen);
    runReadOutsideTransaction(*state_, [&](sqlite3* connection) {
        std::string envelopeId;
        {
            // The inner block ends this statement before readConsumption prepares its own; only
            // the copied id outlives it.
            sqlite::Statement statement(connection,
                                        "SELECT envelope_id FROM local_one_time_prekey_consumptions"
                                        " ORDER BY rowid LIMIT 1;");
            const int step = statement.step();
            if (step == SQLITE_DONE) {
                result = OneTimePrekeyConsumptionResult{RecordLoadStatus::none, std::nullopt, {}};
                return;
            }
            if (step != SQLITE_ROW) {
                result = consumptionFailure(kIntentReadFailed);
                return;
            }
            envelopeId = statement.columnText(0);
            // An empty id is corrupt because the load and both writes refuse one, so such a row
            // could not be planned or completed through them.
            if (statement.columnType(0) != SQLITE_TEXT || envelopeId.empty() ||
                statement.step() != SQLITE_DONE) {
                result = consumptionFailure(kIntentCorrupt);
                return;
            }
        }
        // Still under the same lock level, so the row cannot change in between.
        result = readConsumption(connection, envelopeId);
    });
    return result;
}

// If envelopes A and B both used prekey 7, naming A with successor 8 sets 8 on both rows. If A is
// not a consumption of prekey 7, no row changes and the result is false. Repeating the call
// succeeds, since SQLite counts a matched row as changed even when its value stays the same.
bool SqliteRuntimeStore::setOneTimePrekeySuccessor(std::string_view envelopeId, std::uint32_t prekeyId,
                                                   std::uint32_t successorPrekeyId) {
    // These match the rules readConsumption applies, so a successor that would later read as
    // corrupt is refused before the write.
    if (envelopeId.empty() || prekeyId == 0 || successorPrekeyId == 0 || prekeyId == successorPrekeyId) {
        return false;
    }
    const auto outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        // Every consumption of the prekey shares its successor; the named envelope must be one.
        sqlite::Statement statement(connection,
                                    "UPDATE local_one_time_prekey_consumptions SET successor_prekey_id=?3"
                                    " WHERE prekey_id=?2 AND EXISTS(SELECT 1 FROM local_one_time_prekey_consumptions"
                                    " AS exact WHERE exact.envelope_id=?1 AND exact.prekey_id=?2);");
        // The row count comes last: after a failed step it would still describe an earlier
        // statement.
        return statement.bindText(1, envelopeId) && statement.bindInt64(2, prekeyId) &&
               statement.bindInt64(3, successorPrekeyId) && statement.step() == SQLITE_DONE &&
               sqlite::changedRows(connection) >= 1;
    });
    return outcome == SelfContainedWrite::committed;
}

// Deletes one envelope's row and leaves other envelopes of the same prekey open. A second
// identical call returns false because the row is gone, so false alone does not mean that the
// consumption is still open.
bool SqliteRuntimeStore::completeOneTimePrekeyConsumption(std::string_view envelopeId, std::uint32_t prekeyId,
                                                          std::uint32_t successorPrekeyId) {
    if (envelopeId.empty() || prekeyId == 0 || successorPrekeyId == 0 || prekeyId == successorPrekeyId) {
        return false;
    }
    const auto outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        // Only a planned consumption closes: NULL never equals ?3.
        sqlite::Statement statement(connection,
                                    "DELETE FROM local_one_time_prekey_consumptions"
                                    " WHERE envelope_id=?1 AND prekey_id=?2 AND successor_prekey_id=?3;");
        return statement.bindText(1, envelopeId) && statement.bindInt64(2, prekeyId) &&
               statement.bindInt64(3, successorPrekeyId) && statement.step() == SQLITE_DONE &&
               sqlite::changedExactlyOneRow(connection);
    });
    return outcome == SelfContainedWrite::committed;
}

}  // namespace vesk::runtime
