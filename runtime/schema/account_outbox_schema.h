// The account outbox table and its pending index, and the routine the migration runs to create,
// check and upgrade them. Statements are held exactly as SQLite keeps them.
#pragma once

#include "schema/schema_object.h"

#include <array>

struct sqlite3;

namespace vesk::runtime {
namespace schema {

// account_attachment_routes references (profile,outbox_id).
inline constexpr SchemaObject accountSecurityOutbox{SchemaObjectType::table, "account_security_outbox",
    "account_security_outbox",
    "CREATE TABLE account_security_outbox(profile TEXT NOT NULL,outbox_id TEXT NOT NULL,submission_id TEXT NOT NULL,"
    "message_id TEXT NOT NULL,client_id TEXT NOT NULL,revision INTEGER NOT NULL CHECK(revision>0),"
    "state INTEGER NOT NULL CHECK(state BETWEEN 1 AND 5),record BLOB NOT NULL CHECK(length(record) BETWEEN 1 AND 131072),"
    "PRIMARY KEY(profile,outbox_id),UNIQUE(profile,submission_id),UNIQUE(profile,message_id),UNIQUE(profile,client_id))"};

// Unfinished rows only: state 5 is final.
inline constexpr SchemaObject accountSecurityOutboxPending{SchemaObjectType::index, "account_security_outbox_pending",
    "account_security_outbox",
    "CREATE INDEX account_security_outbox_pending ON account_security_outbox(profile,outbox_id,state) WHERE state!=5"};

inline constexpr std::array<const SchemaObject*, 2> accountOutboxObjects{&accountSecurityOutbox,
    &accountSecurityOutboxPending};

}  // namespace schema

// Checks the outbox table and index inside the caller's migration transaction. createMissing
// (version below 49) creates an absent object; acceptOldBound (below 55) rebuilds a table still
// holding the older record bound. False on anything else or any SQLite failure. Never throws.
bool ensureAccountOutboxSchema(sqlite3* db, bool createMissing, bool acceptOldBound) noexcept;

}  // namespace vesk::runtime
