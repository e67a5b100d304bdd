/*
 * Builds the raising layer on the plain statement layer: prepare and step are checked here, and
 * run and countForProfile raise through step.
 */
#include "store/account/account_sql.h"

#include <limits>

namespace vesk::runtime::account_store {

void raise(const char* text) {
    throw StoreFailure(text);
}

Query::Query(sqlite3* db, std::string_view sql) : statement_(db, sql) {
    raiseIfFailed(statement_.ok());
}

bool Query::step() {
    const int result = statement_.step();
    // Checked before the result is compared, since a failed step would otherwise read as the end
    // of the rows.
    raiseIfFailed(statement_.ok());
    return result == SQLITE_ROW;
}

void Query::run() {
    while (step()) {
    }
}

std::int64_t countForProfile(sqlite3* db, std::string_view sql, std::string_view profile) {
    Query query(db, sql);
    query.bindText(1, profile);
    if (!query.step()) raise("sqlite count");
    return query.integer(0, 0, std::numeric_limits<std::int32_t>::max());
}

}  // namespace vesk::runtime::account_store
