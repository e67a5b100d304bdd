// Shared helpers of the account schema tests: the migration's transaction around a routine, the
// flags of a starting version, catalogue snapshots, and the statements earlier builds stored.
#pragma once

#include "runtime/support/temp_database.h"

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing {

// The three routines called with the flags that a file found at `version` gets.
bool ensureSecurityAt(sqlite3* db, int version);
bool ensureOutboxAt(sqlite3* db, int version);
bool ensureRoutesAt(sqlite3* db, int version);
// All three in the migration's order; false at the first that fails.
bool ensureAccountSchemaAt(sqlite3* db, int version);

// Runs `routine` inside "BEGIN IMMEDIATE" as the migration does: commit on true, roll back on false.
bool runInMigration(TempDatabase& database, const std::function<bool(sqlite3*)>& routine);

struct CatalogueEntry {
    std::string type;
    std::string name;
    std::string table;
    std::string sql;  // empty for SQLite's own indexes
    bool operator==(const CatalogueEntry&) const = default;
};

// Every object of sqlite_master, by name.
std::vector<CatalogueEntry> catalogue(const TempDatabase& database);

// Names of the objects with a statement whose name starts with `prefix`, sorted.
std::vector<std::string> objectNames(const TempDatabase& database, std::string_view prefix);

// An object's name and the statement it is expected to be stored with.
struct NamedStatement {
    std::string_view name;
    std::string_view sql;
};

// The statement SQLite keeps for `name`, or nothing when there is no such object.
std::optional<std::string> storedSql(const TempDatabase& database, std::string_view name);

// A file holding the current account-security objects.
void createCurrentSecurity(TempDatabase& database);
// The current account-security objects with the inbox and its pending index replaced by older
// statements.
void createSecurityWithInbox(TempDatabase& database, std::string_view inboxSql, std::string_view pendingSql);

// One account inbox row of the profile "p" (payload X'01', reason '').
std::string inboxRow(std::string_view envelopeId, int seq, int state);

// The account inbox and its pending index as earlier builds stored them.
inline constexpr std::string_view kInboxBefore60 =
    "CREATE TABLE account_security_inbox(profile TEXT NOT NULL,envelope_id TEXT NOT NULL,message_id TEXT NOT NULL,"
    "seq INTEGER NOT NULL CHECK(seq>0),immutable BLOB NOT NULL CHECK(length(immutable) BETWEEN 1 AND 32768),"
    "state INTEGER NOT NULL CHECK(state BETWEEN 1 AND 4),reason TEXT NOT NULL CHECK(length(reason)<=128),"
    "sender_id TEXT NOT NULL,client_id TEXT NOT NULL,PRIMARY KEY(profile,envelope_id),UNIQUE(profile,seq),"
    "UNIQUE(profile,sender_id,client_id))";
inline constexpr std::string_view kInboxBefore59 =
    "CREATE TABLE account_security_inbox(profile TEXT NOT NULL,envelope_id TEXT NOT NULL,message_id TEXT NOT NULL,"
    "seq INTEGER NOT NULL CHECK(seq>0),immutable BLOB NOT NULL CHECK(length(immutable) BETWEEN 1 AND 32768),"
    "state INTEGER NOT NULL CHECK(state BETWEEN 1 AND 4),reason TEXT NOT NULL CHECK(length(reason)<=128),"
    "sender_id TEXT NOT NULL,client_id TEXT NOT NULL,PRIMARY KEY(profile,envelope_id),UNIQUE(profile,message_id),"
    "UNIQUE(profile,seq),UNIQUE(profile,sender_id,client_id))";
inline constexpr std::string_view kInboxBefore54 =
    "CREATE TABLE account_security_inbox(profile TEXT NOT NULL,envelope_id TEXT NOT NULL,message_id TEXT NOT NULL,"
    "seq INTEGER NOT NULL CHECK(seq>0),immutable BLOB NOT NULL CHECK(length(immutable) BETWEEN 1 AND 16384),"
    "state INTEGER NOT NULL CHECK(state BETWEEN 1 AND 4),reason TEXT NOT NULL CHECK(length(reason)<=128),"
    "sender_id TEXT NOT NULL,client_id TEXT NOT NULL,PRIMARY KEY(profile,envelope_id),UNIQUE(profile,message_id),"
    "UNIQUE(profile,seq),UNIQUE(profile,sender_id,client_id))";
inline constexpr std::string_view kPendingBefore60 =
    "CREATE INDEX account_security_pending ON account_security_inbox(profile,seq,state) WHERE state!=4";

// The account outbox with the record bound of files below version 55.
inline constexpr std::string_view kOutboxBefore55 =
    "CREATE TABLE account_security_outbox(profile TEXT NOT NULL,outbox_id TEXT NOT NULL,submission_id TEXT NOT NULL,"
    "message_id TEXT NOT NULL,client_id TEXT NOT NULL,revision INTEGER NOT NULL CHECK(revision>0),"
    "state INTEGER NOT NULL CHECK(state BETWEEN 1 AND 5),record BLOB NOT NULL CHECK(length(record) BETWEEN 1 AND 49152),"
    "PRIMARY KEY(profile,outbox_id),UNIQUE(profile,submission_id),UNIQUE(profile,message_id),UNIQUE(profile,client_id))";

}  // namespace vesk::runtime::testing
