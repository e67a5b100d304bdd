// The ten account-security objects of the runtime database (scope, bootstrap, trust, keys,
// notices, inbox with its two indexes, history frontier, closed envelopes) and the routine the
// migration runs to create, check and upgrade them.
//
// Every statement is held exactly as SQLite keeps it in sqlite_master.sql once executed, so a
// stored text is compared with its constant byte for byte.
#pragma once

#include "schema/schema_object.h"

#include <array>
#include <string_view>

struct sqlite3;

namespace vesk::runtime {
namespace schema {

inline constexpr SchemaObject accountSecurityNotices{SchemaObjectType::table, "account_security_notices",
    "account_security_notices",
    "CREATE TABLE account_security_notices(profile TEXT NOT NULL,security_id TEXT NOT NULL,"
    "baseline INTEGER NOT NULL CHECK(baseline BETWEEN 0 AND 2147483647),"
    "notice INTEGER NOT NULL CHECK(notice BETWEEN 0 AND baseline),"
    "dismissed INTEGER NOT NULL CHECK(dismissed BETWEEN 0 AND notice),PRIMARY KEY(profile,security_id))"};

inline constexpr SchemaObject accountSecurityScope{SchemaObjectType::table, "account_security_scope",
    "account_security_scope",
    "CREATE TABLE account_security_scope(singleton INTEGER PRIMARY KEY CHECK(singleton=1),"
    "profile TEXT NOT NULL CHECK(length(profile) BETWEEN 1 AND 128))"};

inline constexpr SchemaObject accountSecurityBootstrap{SchemaObjectType::table, "account_security_bootstrap",
    "account_security_bootstrap",
    "CREATE TABLE account_security_bootstrap(profile TEXT PRIMARY KEY NOT NULL,user_id TEXT NOT NULL,"
    "security_id TEXT NOT NULL,mode INTEGER NOT NULL CHECK(mode IN(1,2)))"};

inline constexpr SchemaObject accountSecurityTrust{SchemaObjectType::table, "account_security_trust",
    "account_security_trust",
    "CREATE TABLE account_security_trust(profile TEXT NOT NULL,security_id TEXT NOT NULL,user_id TEXT NOT NULL,"
    "revision INTEGER NOT NULL CHECK(revision>0),high_water INTEGER NOT NULL CHECK(high_water BETWEEN 0 AND 2147483647),"
    "revoked INTEGER NOT NULL CHECK(revoked IN(0,1)),PRIMARY KEY(profile,security_id),UNIQUE(profile,user_id))"};

// Written after their trust row: (profile,security_id) references it.
inline constexpr SchemaObject accountSecurityKeys{SchemaObjectType::table, "account_security_keys",
    "account_security_keys",
    "CREATE TABLE account_security_keys(profile TEXT NOT NULL,security_id TEXT NOT NULL,"
    "generation INTEGER NOT NULL CHECK(generation BETWEEN 1 AND 2147483647),pending INTEGER NOT NULL CHECK(pending IN(0,1)),"
    "state INTEGER NOT NULL CHECK(state BETWEEN 1 AND 3),encryption BLOB NOT NULL CHECK(length(encryption)=65),"
    "signing BLOB NOT NULL CHECK(length(signing)=65),PRIMARY KEY(profile,security_id,generation,pending),"
    "FOREIGN KEY(profile,security_id) REFERENCES account_security_trust(profile,security_id))"};

inline constexpr SchemaObject accountSecurityInbox{SchemaObjectType::table, "account_security_inbox",
    "account_security_inbox",
    "CREATE TABLE account_security_inbox(profile TEXT NOT NULL,envelope_id TEXT NOT NULL,message_id TEXT NOT NULL,"
    "seq INTEGER NOT NULL CHECK(seq>0),immutable BLOB NOT NULL CHECK(length(immutable) BETWEEN 1 AND 32768),"
    "state INTEGER NOT NULL CHECK(state BETWEEN 1 AND 6),reason TEXT NOT NULL CHECK(length(reason)<=128),"
    "sender_id TEXT NOT NULL,client_id TEXT NOT NULL,PRIMARY KEY(profile,envelope_id),UNIQUE(profile,seq),"
    "UNIQUE(profile,sender_id,client_id))"};

// Open entries only: states 4 and 6 are final.
inline constexpr SchemaObject accountSecurityPending{SchemaObjectType::index, "account_security_pending",
    "account_security_inbox",
    "CREATE INDEX account_security_pending ON account_security_inbox(profile,seq,state) WHERE state NOT IN(4,6)"};

inline constexpr SchemaObject accountSecurityHistory{SchemaObjectType::table, "account_security_history",
    "account_security_history",
    "CREATE TABLE account_security_history(profile TEXT PRIMARY KEY NOT NULL,after_seq INTEGER NOT NULL "
    "CHECK(after_seq>=0))"};

inline constexpr SchemaObject accountSecurityInboxMessage{SchemaObjectType::index, "account_security_inbox_message",
    "account_security_inbox",
    "CREATE INDEX account_security_inbox_message ON account_security_inbox(message_id)"};

inline constexpr SchemaObject accountSecurityClosed{SchemaObjectType::table, "account_security_closed",
    "account_security_closed",
    "CREATE TABLE account_security_closed(profile TEXT NOT NULL,envelope_id TEXT NOT NULL,"
    "PRIMARY KEY(profile,envelope_id))"};

// The pending index of the inbox before state 6 existed (files that started below version 60).
inline constexpr std::string_view accountSecurityPendingBefore60 =
    "CREATE INDEX account_security_pending ON account_security_inbox(profile,seq,state) WHERE state!=4";

// The ten objects in the order the schema routine examines (and creates) them.
inline constexpr std::array<const SchemaObject*, 10> accountSecurityObjects{&accountSecurityNotices,
    &accountSecurityScope, &accountSecurityBootstrap, &accountSecurityTrust, &accountSecurityKeys,
    &accountSecurityInbox, &accountSecurityPending, &accountSecurityHistory, &accountSecurityInboxMessage,
    &accountSecurityClosed};

}  // namespace schema

// Creates, checks and upgrades the account-security objects inside the caller's migration
// transaction. Each flag is true when the schema version found before the migration began is
// below that number. True when all ten objects stand in their current form afterwards; false on
// any unexpected stored object or SQLite failure, with no cleanup of its own (the caller rolls
// back). Never throws.
bool ensureAccountSecuritySchema(sqlite3* db, bool before48, bool before53, bool before54, bool before59,
                                 bool before60, bool before61, bool before62, bool before72) noexcept;

}  // namespace vesk::runtime
