#include "schema/sqlite_statement.h"

#include "core/text_values.h"

#include <cerrno>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace vesk::runtime::sqlite {
namespace {

constexpr std::size_t kBindMaxBytes = INT_MAX;

enum class IntegerShape { fits, notInteger, outOfRange };

IntegerShape integerShape(sqlite3_stmt* statement, int column, std::int64_t low, std::int64_t high,
                          std::int64_t& value) {
    if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) {
        return IntegerShape::notInteger;
    }
    value = sqlite3_column_int64(statement, column);
    return value < low || value > high ? IntegerShape::outOfRange : IntegerShape::fits;
}

// The text of a column: the pointer first, then the size, so the size describes the value the
// pointer shows.
std::string_view textView(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    const int length = sqlite3_column_bytes(statement, column);
    if (text == nullptr || length <= 0) {
        return {};
    }
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

// Beyond this many texts a connection's cache takes no more; later texts are prepared per use.
constexpr std::size_t kCachedStatementsMax = 512;

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

struct CachedStatement {
    sqlite3_stmt* statement = nullptr;
    bool borrowed = false;
};

using StatementMap = std::unordered_map<std::string, CachedStatement, TextHash, std::equal_to<>>;

// What the layer keeps for a connection given to enableStatementCache: its cached statements and
// the extended code of its latest storage failure not yet taken (SQLITE_OK: none).
struct ConnectionCache {
    StatementMap statements;
    int storageFailure = SQLITE_OK;
};

// The caches of every connection that has one. One lock guards the maps, the borrowed flags and
// the kept failures; a borrowed statement itself is used only by the Statement that holds it.
struct CacheRegistry {
    std::mutex lock;
    std::unordered_map<sqlite3*, std::unique_ptr<ConnectionCache>> caches;
};

CacheRegistry& registry() {
    static CacheRegistry* const instance = new CacheRegistry();  // never destroyed: used until exit
    return *instance;
}

enum class Borrow { borrowed, prepareIntoCache, prepareOwn };

// The idle cached statement of `sql`, or what to do without one.
Borrow borrowCached(sqlite3* db, std::string_view sql, sqlite3_stmt*& statement, void*& slot) {
    CacheRegistry& caches = registry();
    std::lock_guard guard(caches.lock);
    const auto cache = caches.caches.find(db);
    if (cache == caches.caches.end()) {
        return Borrow::prepareOwn;
    }
    StatementMap& statements = cache->second->statements;
    const auto found = statements.find(sql);
    if (found == statements.end()) {
        return statements.size() < kCachedStatementsMax ? Borrow::prepareIntoCache : Borrow::prepareOwn;
    }
    if (found->second.borrowed) {
        return Borrow::prepareOwn;
    }
    found->second.borrowed = true;
    statement = found->second.statement;
    slot = &found->second;
    return Borrow::borrowed;
}

// The idle cached statement of `sql`, borrowed, or false when there is none; never prepares and
// never allocates.
bool borrowIdleCached(sqlite3* db, std::string_view sql, sqlite3_stmt*& statement, void*& slot) noexcept {
    CacheRegistry& caches = registry();
    std::lock_guard guard(caches.lock);
    const auto cache = caches.caches.find(db);
    if (cache == caches.caches.end()) {
        return false;
    }
    const auto found = cache->second->statements.find(sql);
    if (found == cache->second->statements.end() || found->second.borrowed) {
        return false;
    }
    found->second.borrowed = true;
    statement = found->second.statement;
    slot = &found->second;
    return true;
}

// Hands a borrowed statement back in its idle state: no row, no read or write lock, no bound value.
void handBack(sqlite3_stmt* statement, void* slot) noexcept {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    CacheRegistry& caches = registry();
    std::lock_guard guard(caches.lock);
    static_cast<CachedStatement*>(slot)->borrowed = false;
}

// Files a freshly prepared persistent statement under `sql`, borrowed; false when the text got
// one meanwhile or the cache is gone or full (the caller then keeps the statement as its own).
bool fileCached(sqlite3* db, std::string_view sql, sqlite3_stmt* statement, void*& slot) {
    CacheRegistry& caches = registry();
    std::lock_guard guard(caches.lock);
    const auto cache = caches.caches.find(db);
    if (cache == caches.caches.end() || cache->second->statements.size() >= kCachedStatementsMax) {
        return false;
    }
    const auto [entry, inserted] =
        cache->second->statements.try_emplace(std::string(sql), CachedStatement{statement, true});
    if (!inserted) {
        return false;
    }
    slot = &entry->second;
    return true;
}

// Keeps `code` as the connection's latest storage failure when it is one and the connection has a
// cache; allocates nothing.
void noteFailure(sqlite3* db, int code) noexcept {
    if (db == nullptr || !isStorageFailure(code)) {
        return;
    }
    CacheRegistry& caches = registry();
    std::lock_guard guard(caches.lock);
    const auto cache = caches.caches.find(db);
    if (cache != caches.caches.end()) {
        cache->second->storageFailure = storageFailureCode(db, code);
    }
}

// The connection's extended code of the failure its latest call met.
int noteLatestFailure(sqlite3* db) noexcept {
    const int code = sqlite3_extended_errcode(db);
    noteFailure(db, code);
    return code;
}

}  // namespace

bool isStorageFailure(int code) noexcept {
    switch (code & 0xFF) {
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_NOMEM:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return true;
        default:
            return false;
    }
}

int storageFailureCode(sqlite3* connection, int code) noexcept {
    const bool fullDisk = (code & 0xFF) == SQLITE_IOERR && sqlite3_system_errno(connection) == ENOSPC;
    return fullDisk ? SQLITE_FULL : code;
}

const char* connectionFailureText(sqlite3* connection) noexcept {
    const int code = sqlite3_extended_errcode(connection);
    if (storageFailureCode(connection, code) != code) return sqlite3_errstr(SQLITE_FULL);
    return sqlite3_errmsg(connection);
}

int takeStorageFailure(sqlite3* connection) noexcept {
    if (connection == nullptr) {
        return SQLITE_OK;
    }
    CacheRegistry& caches = registry();
    std::lock_guard guard(caches.lock);
    const auto cache = caches.caches.find(connection);
    if (cache == caches.caches.end()) {
        return SQLITE_OK;
    }
    return std::exchange(cache->second->storageFailure, SQLITE_OK);
}

const char* storageFailureText(int code) noexcept {
    return code == SQLITE_OK ? "" : sqlite3_errstr(code);
}

void enableStatementCache(sqlite3* connection) {
    if (connection == nullptr) {
        return;
    }
    CacheRegistry& caches = registry();
    std::lock_guard guard(caches.lock);
    const auto [cache, inserted] = caches.caches.try_emplace(connection, std::make_unique<ConnectionCache>());
    if (!inserted) {
        return;
    }
    // The transaction texts every write runs, ready for executeFixed, which prepares nothing into
    // the cache itself (it must not allocate).
    for (const char* text : {kBeginImmediateSql, kCommitSql, kRollbackSql}) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(connection, text, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) == SQLITE_OK &&
            statement != nullptr) {
            cache->second->statements.try_emplace(text, CachedStatement{statement, false});
        } else {
            sqlite3_finalize(statement);
        }
    }
}

void closeConnection(sqlite3* connection) noexcept {
    if (connection == nullptr) {
        return;
    }
    std::unique_ptr<ConnectionCache> cache;
    {
        CacheRegistry& caches = registry();
        std::lock_guard guard(caches.lock);
        const auto found = caches.caches.find(connection);
        if (found != caches.caches.end()) {
            cache = std::move(found->second);
            caches.caches.erase(found);
        }
    }
    if (cache != nullptr) {
        for (auto& [text, cached] : cache->statements) {
            sqlite3_finalize(cached.statement);
        }
    }
    sqlite3_close(connection);
}

Statement::Statement(sqlite3* db, std::string_view sql) {
    if (db == nullptr) {
        fail(SQLITE_MISUSE, "sqlite prepare");
        return;
    }
    if (sql.size() > kBindMaxBytes) {
        fail(SQLITE_TOOBIG, "sqlite prepare");
        return;
    }
    const Borrow borrow = borrowCached(db, sql, statement_, cacheSlot_);
    if (borrow == Borrow::borrowed) {
        return;
    }
    const unsigned flags = borrow == Borrow::prepareIntoCache ? SQLITE_PREPARE_PERSISTENT : 0;
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        fail(noteLatestFailure(db), "sqlite prepare");
        return;
    }
    // An input of only whitespace or comments prepares to no statement at all.
    if (statement_ == nullptr) {
        fail(SQLITE_MISUSE, "sqlite prepare");
        return;
    }
    if (borrow == Borrow::prepareIntoCache) {
        fileCached(db, sql, statement_, cacheSlot_);
    }
}

Statement::~Statement() {
    if (cacheSlot_ == nullptr) {
        sqlite3_finalize(statement_);
        return;
    }
    handBack(statement_, cacheSlot_);
}

bool Statement::fail(int code, const char* text) const {
    if (ok()) {
        // A failed call with no recorded error still failed.
        failure_ = Failure{code == SQLITE_OK ? SQLITE_ERROR : code, text};
    }
    return false;
}

bool Statement::bound(int result) {
    return result == SQLITE_OK || fail(result, "sqlite bind");
}

bool Statement::bindText(int index, std::string_view text) {
    if (!ok()) {
        return false;
    }
    if (text.size() > kBindMaxBytes) {
        return fail(SQLITE_TOOBIG, "sqlite bind");
    }
    // A null pointer would bind NULL, so an empty text is bound from a literal.
    const char* data = text.empty() ? "" : text.data();
    return bound(sqlite3_bind_text64(statement_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

bool Statement::bindInt64(int index, std::int64_t value) {
    return ok() && bound(sqlite3_bind_int64(statement_, index, value));
}

bool Statement::bindNull(int index) {
    return ok() && bound(sqlite3_bind_null(statement_, index));
}

bool Statement::bindBytes(int index, std::span<const std::uint8_t> bytes) {
    if (!ok()) {
        return false;
    }
    if (bytes.size() > kBindMaxBytes) {
        return fail(SQLITE_TOOBIG, "sqlite bind");
    }
    // sqlite3_bind_blob binds NULL for a null pointer; a zero-length BLOB needs zeroblob.
    if (bytes.empty()) {
        return bound(sqlite3_bind_zeroblob(statement_, index, 0));
    }
    return bound(sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

bool Statement::bindOptionalText(int index, const std::optional<std::string>& text) {
    return text.has_value() ? bindText(index, *text) : bindNull(index);
}

bool Statement::bindTimestamp(int index, std::string_view time) {
    if (!ok()) {
        return false;
    }
    const std::optional<std::string> canonical = parseUtcTimestamp(time);
    if (!canonical.has_value()) {
        return fail(SQLITE_MISMATCH, "sqlite timeline time");
    }
    return bindText(index, *canonical);
}

int Statement::step() {
    if (!ok()) {
        return failure_.code;
    }
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW || result == SQLITE_DONE) {
        return result;
    }
    fail(noteLatestFailure(sqlite3_db_handle(statement_)), "sqlite step");
    return failure_.code;
}

int Statement::columnType(int column) const {
    return sqlite3_column_type(readable(), column);
}

std::int64_t Statement::columnInt(int column) const {
    return sqlite3_column_int64(readable(), column);
}

std::string Statement::columnText(int column) const {
    return std::string(textView(readable(), column));
}

std::optional<std::string> Statement::columnOptionalText(int column) const {
    if (columnIsNull(column)) {
        return std::nullopt;
    }
    return columnText(column);
}

ColumnBytes Statement::columnView(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(readable(), column));
    const int size = sqlite3_column_bytes(readable(), column);
    return ColumnBytes{data, size < 0 ? 0 : static_cast<std::size_t>(size)};
}

std::vector<std::uint8_t> Statement::columnBytes(int column) const {
    const ColumnBytes bytes = columnView(column);
    if (bytes.data == nullptr) {
        return {};
    }
    return std::vector<std::uint8_t>(bytes.data, bytes.data + bytes.size);
}

std::optional<std::int64_t> Statement::integerColumnIn(int column, std::int64_t low, std::int64_t high) const {
    std::int64_t value = 0;
    if (integerShape(readable(), column, low, high, value) != IntegerShape::fits) {
        return std::nullopt;
    }
    return value;
}

std::string Statement::text(int column, std::size_t maxBytes) const {
    if (!ok()) {
        return {};
    }
    if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) {
        fail(SQLITE_MISMATCH, "sqlite text type");
        return {};
    }
    const unsigned char* data = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    if (size < 0 || static_cast<std::size_t>(size) > maxBytes) {
        fail(SQLITE_TOOBIG, "sqlite text size");
        return {};
    }
    if (data == nullptr) {
        fail(SQLITE_NOMEM, "sqlite text allocation");
        return {};
    }
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::int64_t Statement::integer(int column, std::int64_t minimum, std::int64_t maximum) const {
    if (!ok()) {
        return 0;
    }
    std::int64_t value = 0;
    switch (integerShape(statement_, column, minimum, maximum, value)) {
        case IntegerShape::fits:
            return value;
        case IntegerShape::notInteger:
            fail(SQLITE_MISMATCH, "sqlite integer type");
            return 0;
        case IntegerShape::outOfRange:
            fail(SQLITE_MISMATCH, "sqlite integer range");
            return 0;
    }
    return 0;
}

std::int64_t changedRows(sqlite3* connection) {
    return connection == nullptr ? 0 : sqlite3_changes64(connection);
}

bool changedExactlyOneRow(sqlite3* connection) {
    return changedRows(connection) == 1;
}

bool executeFixed(sqlite3* connection, const char* sql) noexcept {
    if (connection == nullptr) {
        return false;
    }
    sqlite3_stmt* cached = nullptr;
    void* slot = nullptr;
    if (borrowIdleCached(connection, sql, cached, slot)) {
        // A cached text is one statement that returns no row (enableStatementCache files only such).
        const bool done = sqlite3_step(cached) == SQLITE_DONE;
        if (!done) {
            noteLatestFailure(connection);
        }
        handBack(cached, slot);
        return done;
    }
    if (sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK) {
        return true;
    }
    noteLatestFailure(connection);
    return false;
}

int executeOutcome(sqlite3* db, std::string_view sql) {
    if (db == nullptr) {
        return SQLITE_MISUSE;
    }
    const std::string text(sql);  // sqlite3_exec needs a terminated text
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
        return SQLITE_OK;
    }
    return noteLatestFailure(db) & 0xFF;
}

bool execute(sqlite3* db, std::string_view sql) {
    return executeOutcome(db, sql) == SQLITE_OK;
}

}  // namespace vesk::runtime::sqlite
