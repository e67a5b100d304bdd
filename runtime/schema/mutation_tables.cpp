/*
 * Spells out, as compile-time constants, the tables that record hides, revokes and edits of
 * messages, received and sent. A received mutation gets its row first; a tombstone then points at
 * that row through the one foreign key here, while the body history and the outbound table are
 * tied to the others by plain ids alone. The row rules sit in CHECKs, so a write that breaks one
 * fails as a whole. The header's extern declarations must come before these definitions: a
 * constexpr object is otherwise local to its source, and the object list in runtime_schema.cpp
 * could not link to it.
 */
#include "schema/mutation_tables.h"

namespace vesk::runtime::schema {

// Mutations received or applied.
constexpr SchemaObject runtimeMessageMutations{SchemaObjectType::table, "runtime_message_mutations",
    "runtime_message_mutations",
    "CREATE TABLE runtime_message_mutations(\n"
    "  mutation_id TEXT PRIMARY KEY NOT NULL CHECK(length(mutation_id) > 0),\n"
    "  conversation_id TEXT NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  message_id TEXT NOT NULL CHECK(length(message_id) > 0),\n"
    "  kind INTEGER NOT NULL CHECK(kind BETWEEN 0 AND 2),\n"
    "  author_direction INTEGER NOT NULL CHECK(author_direction BETWEEN 0 AND 1),\n"
    "  expected_revision INTEGER NOT NULL CHECK(expected_revision>=0),\n"
    "  replacement_plaintext BLOB,\n"
    "  mutated_at TEXT NOT NULL CHECK(length(mutated_at)>0),\n"
    "  generation INTEGER NOT NULL CHECK(generation>=0),\n"
    "  disposition INTEGER NOT NULL CHECK(disposition BETWEEN 0 AND 2),\n"
    "  CHECK((kind=2 AND expected_revision>0 AND replacement_plaintext IS NOT NULL"
    " AND length(replacement_plaintext) BETWEEN 1 AND 5000)"
    " OR (kind IN (0,1) AND expected_revision=0 AND replacement_plaintext IS NULL))\n"
    ")"};

// Pending edits in the order they apply to a message.
constexpr SchemaObject runtimeMessageMutationsPending{SchemaObjectType::index, "runtime_message_mutations_pending",
    "runtime_message_mutations",
    "CREATE INDEX runtime_message_mutations_pending"
    " ON runtime_message_mutations(message_id, conversation_id, expected_revision, mutated_at, mutation_id)"
    " WHERE kind=2 AND disposition=0"};

// What is left of a message that a mutation hid or revoked. The message id is the primary key, so
// a message has at most one tombstone, and a later change of its visibility has to update the row,
// not add a second. The mutation must be stored before its tombstone and cannot be deleted while
// the tombstone names it, as the foreign key has no delete action; UNIQUE stops one mutation from
// making two tombstones. The key proves only that the mutation exists: that its message,
// conversation and kind fit this row is for the writer to keep.
constexpr SchemaObject runtimeMessageTombstones{SchemaObjectType::table, "runtime_message_tombstones",
    "runtime_message_tombstones",
    "CREATE TABLE runtime_message_tombstones(\n"
    "  message_id TEXT PRIMARY KEY NOT NULL CHECK(length(message_id) > 0),\n"
    "  conversation_id TEXT NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  visibility INTEGER NOT NULL CHECK(visibility IN (1,2)),\n"
    "  mutation_id TEXT NOT NULL UNIQUE,\n"
    "  generation INTEGER NOT NULL CHECK(generation>=0),\n"
    "  FOREIGN KEY(mutation_id) REFERENCES runtime_message_mutations(mutation_id)\n"
    ")"};

// Every body a message has had.
constexpr SchemaObject runtimeMessageProjectionRevisions{SchemaObjectType::table,
    "runtime_message_projection_revisions", "runtime_message_projection_revisions",
    "CREATE TABLE runtime_message_projection_revisions(\n"
    "  message_id TEXT NOT NULL CHECK(length(message_id) > 0),\n"
    "  revision INTEGER NOT NULL CHECK(revision>0),\n"
    "  conversation_id TEXT NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  body BLOB NOT NULL CHECK(length(body)>0),\n"
    "  applied_at TEXT NOT NULL CHECK(length(applied_at)>0),\n"
    "  generation INTEGER NOT NULL CHECK(generation>=0),\n"
    "  PRIMARY KEY(message_id,revision)\n"
    ")"};

// Mutations this device sends. Kind 0 is never routed and never starts in state 0. Kinds 1 and 2
// are unbound (state 0, a recipient number, no devices, no session key) or bound (both devices
// and the session key). The artifact exists from state 1 on; a retry is pending only in states 0
// and 1; only an edit accepted by the server (state 2) carries the server's revision and time.
constexpr SchemaObject runtimeOutboundMessageMutations{SchemaObjectType::table,
    "runtime_outbound_message_mutations", "runtime_outbound_message_mutations",
    "CREATE TABLE runtime_outbound_message_mutations(\n"
    "  mutation_id TEXT PRIMARY KEY NOT NULL CHECK(length(mutation_id) > 0),\n"
    "  conversation_id TEXT NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  message_id TEXT NOT NULL CHECK(length(message_id) > 0),\n"
    "  kind INTEGER NOT NULL CHECK(kind BETWEEN 0 AND 2),\n"
    "  expected_revision INTEGER NOT NULL CHECK(expected_revision>=0),\n"
    "  replacement_plaintext BLOB,\n"
    "  recipient_user_number TEXT,\n"
    "  sender_device_id TEXT,\n"
    "  recipient_device_id TEXT,\n"
    "  session_key BLOB,\n"
    "  used_at TEXT NOT NULL CHECK(length(used_at)>0),\n"
    "  generation INTEGER NOT NULL CHECK(generation>0),\n"
    "  state INTEGER NOT NULL CHECK(state BETWEEN 0 AND 3),\n"
    "  retry_pending INTEGER NOT NULL CHECK(retry_pending IN (0,1)),\n"
    "  last_error_code TEXT,\n"
    "  authenticated_artifact BLOB,\n"
    "  server_revision INTEGER,\n"
    "  server_edited_at TEXT,\n"
    "  CHECK((kind=0 AND expected_revision=0 AND replacement_plaintext IS NULL"
    " AND recipient_user_number IS NULL AND sender_device_id IS NULL AND recipient_device_id IS NULL"
    " AND session_key IS NULL AND authenticated_artifact IS NULL AND state<>0)"
    " OR (kind IN (1,2)"
    " AND ((sender_device_id IS NULL AND recipient_device_id IS NULL AND session_key IS NULL AND state=0"
    " AND recipient_user_number IS NOT NULL AND length(recipient_user_number)>0)"
    " OR (sender_device_id IS NOT NULL AND recipient_device_id IS NOT NULL AND session_key IS NOT NULL))"
    " AND ((kind=1 AND expected_revision=0 AND replacement_plaintext IS NULL)"
    " OR (kind=2 AND expected_revision>0 AND replacement_plaintext IS NOT NULL"
    " AND length(replacement_plaintext) BETWEEN 1 AND 5000)))),\n"
    "  CHECK((kind=0 AND authenticated_artifact IS NULL)"
    " OR (kind IN (1,2) AND ((state=0 AND authenticated_artifact IS NULL)"
    " OR (state IN (1,2) AND authenticated_artifact IS NOT NULL AND length(authenticated_artifact)>0)"
    " OR state=3))),\n"
    "  CHECK((retry_pending=0 AND (last_error_code IS NULL"
    " OR (state=3 AND length(last_error_code)>0)))"
    " OR (retry_pending=1 AND state IN (0,1) AND last_error_code IS NOT NULL AND length(last_error_code)>0)),\n"
    "  CHECK((kind=2 AND state=2 AND server_revision IS NOT NULL AND server_revision=expected_revision+1"
    " AND server_edited_at IS NOT NULL AND length(server_edited_at)>0)"
    " OR (NOT (kind=2 AND state=2) AND server_revision IS NULL AND server_edited_at IS NULL))\n"
    ")"};

// Serves lookups by state and retry flag. With both fixed, for example state=0 and
// retry_pending=1, the matching rows form one run of the index and come out in mutation_id order
// with no sort, so a caller can go on after the last id it handled. State has to stay the first
// column for a lookup by state alone to work. The index has no WHERE, so rows in states 2 and 3
// are in it too; the table's CHECK allows retry_pending=1 only in states 0 and 1, which leaves the
// runs (2,1) and (3,1) empty.
constexpr SchemaObject runtimeOutboundMessageMutationsRecovery{SchemaObjectType::index,
    "runtime_outbound_message_mutations_recovery", "runtime_outbound_message_mutations",
    "CREATE INDEX runtime_outbound_message_mutations_recovery"
    " ON runtime_outbound_message_mutations(state, retry_pending, mutation_id)"};

}  // namespace vesk::runtime::schema
