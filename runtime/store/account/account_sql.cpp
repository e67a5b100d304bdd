#include "store/account/account_sql.h"

#include "core/text_values.h"

#include <limits>

namespace vesk::runtime::account_store {
namespace {

constexpr std::size_t kBindMaxBytes = 2147483647;

}  // namespace

void raise(const char* text) {
    throw StoreFailure(text);
}

Query::Query(sqlite3* db, std::string_view sql) {
    if (db == nullptr || sql.size() > kBindMaxBytes ||
        sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK ||
        statement_ == nullptr) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        raise("sqlite prepare");
    }
}

Query::~Query() {
    sqlite3_finalize(statement_);
}

void Query::bindText(int index, std::string_view text) {
    if (text.size() > kBindMaxBytes) raise("sqlite bind");
    // A null pointer would bind NULL, so an empty text is bound from a literal.
    const char* data = text.empty() ? "" : text.data();
    if (sqlite3_bind_text64(statement_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
        raise("sqlite bind");
    }
}

void Query::bindBlob(int index, std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kBindMaxBytes) raise("sqlite bind");
    // sqlite3_bind_blob binds NULL for a null pointer; a zero-length BLOB needs zeroblob.
    const int result = bytes.empty()
                           ? sqlite3_bind_zeroblob(statement_, index, 0)
                           : sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    if (result != SQLITE_OK) raise("sqlite bind");
}

void Query::bindInt(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) raise("sqlite bind");
}

void Query::bindNull(int index) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK) raise("sqlite bind");
}

void Query::bindTimelineTime(int index, std::string_view text) {
    const std::optional<std::string> canonical = parseUtcTimestamp(text);
    if (!canonical) raise("sqlite timeline time");
    bindText(index, *canonical);
}

bool Query::step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    raise("sqlite step");
}

void Query::run() {
    while (step()) {
    }
}

std::string Query::text(int column, std::size_t maxBytes) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) raise("sqlite text type");
    const unsigned char* data = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    if (size < 0 || static_cast<std::size_t>(size) > maxBytes) raise("sqlite text size");
    if (data == nullptr) raise("sqlite text allocation");
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::int64_t Query::integer(int column, std::int64_t minimum, std::int64_t maximum) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) raise("sqlite integer type");
    const std::int64_t value = sqlite3_column_int64(statement_, column);
    if (value < minimum || value > maximum) raise("sqlite integer range");
    return value;
}

int Query::columnType(int column) const {
    return sqlite3_column_type(statement_, column);
}

Query::Bytes Query::bytes(int column) const {
    // The pointer first, then the size, so the size describes the value the pointer shows.
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return Bytes{data, size < 0 ? 0 : static_cast<std::size_t>(size)};
}

std::int64_t countForProfile(sqlite3* db, std::string_view sql, std::string_view profile) {
    Query query(db, sql);
    query.bindText(1, profile);
    if (!query.step()) raise("sqlite count");
    return query.integer(0, 0, std::numeric_limits<std::int32_t>::max());
}

std::int64_t changedRows(sqlite3* db) {
    return sqlite3_changes(db);
}

}  // namespace vesk::runtime::account_store
