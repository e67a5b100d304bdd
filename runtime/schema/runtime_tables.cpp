/*
 * Spells out the tables and indexes for sending, receiving, the timeline, read and removal points,
 * identities and remote history, each as a constant built from a name and its SQL. Rows that
 * belong to an outgoing message hang off its outbox row, and most rows about an incoming one hang
 * off its envelope, and are deleted with it. The timeline names its sources by plain ids, so it
 * outlives them; a history message does hold a foreign key to its timeline row. The two point
 * tables are joined at compile time from a head, the shared time pattern and a tail.
 */
#include "schema/runtime_tables.h"

#include "schema/constexpr_text.h"
#include "schema/time_shape.h"

namespace vesk::runtime::schema {
namespace {

// A read or removal point that the database cannot compare is not a point: every comparison
// with it is NULL, which reads as "nothing is unread" or "nothing is newer". The two point
// tables therefore refuse any time outside the one shape.
constexpr std::string_view kReadsHead =
    "CREATE TABLE runtime_conversation_reads(\n"
    "  conversation_id TEXT PRIMARY KEY NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  read_up_to_at TEXT NOT NULL CHECK(read_up_to_at GLOB ";
// The message id breaks ties between equal times, so a read point needs one. `reported` tells
// whether the server has been told of the point the row now holds: advancing clears it and the
// server's acceptance sets it, so the work owed is read off the row itself.
constexpr std::string_view kReadsTail =
    "),\n"
    "  read_up_to_message_id TEXT NOT NULL CHECK(length(read_up_to_message_id)>0),\n"
    "  generation INTEGER NOT NULL CHECK(generation>0),\n"
    "  reported INTEGER NOT NULL CHECK(reported IN (0,1))\n"
    ")";
// Breaks off inside the CHECK, right after GLOB: the joined pattern has to be a complete SQL
// operand, and the tail's first character closes the bracket. NOT NULL is needed beside the
// pattern, because GLOB on NULL gives NULL and a CHECK lets that pass.
constexpr std::string_view kRemovalsHead =
    "CREATE TABLE runtime_removed_conversations(\n"
    "  conversation_id TEXT PRIMARY KEY NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  removed_up_to_at TEXT NOT NULL CHECK(removed_up_to_at GLOB ";
// `confirmed`: 1 when the point is the server's own, 0 when this device presumed it when the
// person asked. A presumed point yields to any answer that still shows the chat; a confirmed one
// only to a message after it.
constexpr std::string_view kRemovalsTail =
    "),\n"
    "  removed_up_to_message_id TEXT,\n"
    "  confirmed INTEGER NOT NULL CHECK(confirmed IN (0,1)),\n"
    "  generation INTEGER NOT NULL CHECK(generation>0)\n"
    ")";

}  // namespace

// ---- Outbox family -------------------------------------------------------------------------

// The store holds the ranges of state (0..9) and retry_pending (0..1); the table has no CHECK.
constexpr SchemaObject runtimeOutbox = table("runtime_outbox",
    "CREATE TABLE runtime_outbox(\n"
    "  outbox_id TEXT PRIMARY KEY NOT NULL,\n"
    "  conversation_id TEXT NOT NULL,\n"
    "  client_message_id TEXT UNIQUE NOT NULL,\n"
    "  session_key BLOB,\n"
    "  ciphertext BLOB NOT NULL,\n"
    "  state INTEGER NOT NULL,\n"
    "  generation INTEGER NOT NULL,\n"
    "  retry_pending INTEGER NOT NULL,\n"
    "  last_error_code TEXT\n"
    ")");

// Ties an outbox row to one relation revision. The outbox row has to be stored first, and deleting
// it removes the binding. An outbox row may have no binding; a missing revision is a missing row,
// since NULL and 0 are both refused.
constexpr SchemaObject runtimeOutboxRelationBindings = table("runtime_outbox_relation_bindings",
    "CREATE TABLE runtime_outbox_relation_bindings(\n"
    "  outbox_id TEXT PRIMARY KEY NOT NULL,\n"
    "  relation_revision INTEGER NOT NULL CHECK(relation_revision>0),\n"
    "  FOREIGN KEY(outbox_id) REFERENCES runtime_outbox(outbox_id) ON DELETE CASCADE\n"
    ")");

// Kept after the outbox row is gone, hence no foreign key.
constexpr SchemaObject runtimeOutboxCompletions = table("runtime_outbox_completions",
    "CREATE TABLE runtime_outbox_completions(\n"
    "  client_message_id TEXT PRIMARY KEY NOT NULL CHECK(length(client_message_id) > 0),\n"
    "  outbox_id TEXT UNIQUE NOT NULL CHECK(length(outbox_id) > 0),\n"
    "  conversation_id TEXT NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  server_message_id TEXT UNIQUE NOT NULL CHECK(length(server_message_id) > 0),\n"
    "  server_envelope_id TEXT UNIQUE NOT NULL CHECK(length(server_envelope_id) > 0),\n"
    "  generation INTEGER NOT NULL\n"
    ")");

// A session key kept beside the outbox row, at most one for each. Unlike the nullable session_key
// in runtime_outbox, this one must be present, so the row's existence is itself the answer to
// whether a key was recorded. The key is not a foreign key to crypto_sessions.
constexpr SchemaObject runtimeEstablishedOutboxSessions = table("runtime_established_outbox_sessions",
    "CREATE TABLE runtime_established_outbox_sessions(\n"
    "  outbox_id TEXT PRIMARY KEY NOT NULL,\n"
    "  session_key BLOB NOT NULL,\n"
    "  FOREIGN KEY(outbox_id) REFERENCES runtime_outbox(outbox_id) ON DELETE CASCADE\n"
    ")");

// The route down to a single recipient device. Both history archive contexts reference this row,
// so deleting an outbox row cascades in two steps: outbox to route, route to contexts. For the
// same reason INSERT OR REPLACE on an existing route would also delete its contexts, because the
// replace removes the old row first; change a route with UPDATE.
constexpr SchemaObject runtimeOutboundRoutes = table("runtime_outbound_routes",
    "CREATE TABLE runtime_outbound_routes(\n"
    "  outbox_id TEXT PRIMARY KEY NOT NULL CHECK(length(outbox_id) > 0),\n"
    "  owner_user_number TEXT NOT NULL CHECK(length(owner_user_number) > 0),\n"
    "  recipient_user_number TEXT NOT NULL CHECK(length(recipient_user_number) > 0),\n"
    "  recipient_device_id TEXT NOT NULL CHECK(length(recipient_device_id) > 0),\n"
    "  FOREIGN KEY(outbox_id) REFERENCES runtime_outbox(outbox_id) ON DELETE CASCADE\n"
    ")");

// A route known only as far as the recipient's user number, hence no device column. Owner and
// recipient must differ, a rule the table above does not have. The comparison is of exact text, so
// '7' and '07' count as two numbers. A row here does not satisfy the foreign key of the archive
// contexts, which need a row in runtime_outbound_routes.
constexpr SchemaObject runtimePendingDirectOutboundRoutes = table("runtime_pending_direct_outbound_routes",
    "CREATE TABLE runtime_pending_direct_outbound_routes(\n"
    "  outbox_id TEXT PRIMARY KEY NOT NULL CHECK(length(outbox_id) > 0),\n"
    "  owner_user_number TEXT NOT NULL CHECK(length(owner_user_number) > 0),\n"
    "  recipient_user_number TEXT NOT NULL CHECK(length(recipient_user_number) > 0),\n"
    "  CHECK(owner_user_number <> recipient_user_number),\n"
    "  FOREIGN KEY(outbox_id) REFERENCES runtime_outbox(outbox_id) ON DELETE CASCADE\n"
    ")");

// ---- Inbound family ------------------------------------------------------------------------

constexpr SchemaObject inboundEnvelopes = table("inbound_envelopes",
    "CREATE TABLE inbound_envelopes(\n"
    "  envelope_id TEXT PRIMARY KEY NOT NULL,\n"
    "  conversation_id TEXT NOT NULL,\n"
    "  sender_user_id TEXT NOT NULL,\n"
    "  sender_device_id TEXT NOT NULL,\n"
    "  recipient_user_id TEXT NOT NULL,\n"
    "  recipient_device_id TEXT NOT NULL,\n"
    "  ciphertext BLOB NOT NULL CHECK(length(ciphertext) > 0),\n"
    "  ciphertext_format TEXT NOT NULL,\n"
    "  received_at TEXT NOT NULL,\n"
    "  state INTEGER NOT NULL,\n"
    "  session_key BLOB,\n"
    "  message_id TEXT,\n"
    "  last_error_code TEXT,\n"
    "  generation INTEGER NOT NULL,\n"
    "  delivery_ack_pending INTEGER NOT NULL CHECK(delivery_ack_pending IN (0, 1)),\n"
    "  resume_cursor TEXT\n"
    ")");

// Route 1 marks an envelope that establishes a session. Its sender columns are all absent or all
// present and non-empty; every test names IS NOT NULL, since a CHECK that evaluates to NULL passes.
constexpr SchemaObject runtimeInboundCryptoContext = table("runtime_inbound_crypto_context",
    "CREATE TABLE runtime_inbound_crypto_context(\n"
    "  envelope_id TEXT PRIMARY KEY NOT NULL,\n"
    "  route INTEGER NOT NULL CHECK(route IN (0, 1)),\n"
    "  sender_user_number TEXT,\n"
    "  sender_identity_public_key TEXT,\n"
    "  sender_signed_prekey_public TEXT,\n"
    "  sender_signed_prekey_signature TEXT,\n"
    "  sender_crypto_version INTEGER,\n"
    "  owner_user_number TEXT,\n"
    "  CHECK((sender_user_number IS NULL AND sender_identity_public_key IS NULL"
    " AND sender_signed_prekey_public IS NULL AND sender_signed_prekey_signature IS NULL"
    " AND sender_crypto_version IS NULL)"
    " OR (route = 1"
    " AND sender_user_number IS NOT NULL AND length(sender_user_number) > 0"
    " AND sender_identity_public_key IS NOT NULL AND length(sender_identity_public_key) > 0"
    " AND sender_signed_prekey_public IS NOT NULL AND length(sender_signed_prekey_public) > 0"
    " AND sender_signed_prekey_signature IS NOT NULL AND length(sender_signed_prekey_signature) > 0"
    " AND sender_crypto_version IS NOT NULL AND sender_crypto_version > 0)),\n"
    "  FOREIGN KEY(envelope_id) REFERENCES inbound_envelopes(envelope_id) ON DELETE CASCADE\n"
    ")");

// No delete action: an envelope with an unsupported payload kept for it cannot be deleted.
constexpr SchemaObject runtimeUnsupportedMessageContents = table("runtime_unsupported_message_contents",
    "CREATE TABLE runtime_unsupported_message_contents(\n"
    "  envelope_id TEXT PRIMARY KEY NOT NULL,\n"
    "  plaintext BLOB NOT NULL CHECK(length(plaintext)>0),\n"
    "  error_code TEXT NOT NULL CHECK(length(error_code)>0),\n"
    "  FOREIGN KEY(envelope_id) REFERENCES inbound_envelopes(envelope_id)\n"
    ")");

// Records which one-time prekey an envelope used up and, once there is one, its successor. Ids run
// from 1 to 4294967295, the largest unsigned 32-bit value. A NULL successor makes its whole CHECK
// NULL, which passes, so the column may stay open; with prekey 7, successor 8 is accepted while 7
// and 0 are refused. The key is the envelope, not the prekey, and the row goes when the envelope
// is deleted.
constexpr SchemaObject localOneTimePrekeyConsumptions = table("local_one_time_prekey_consumptions",
    "CREATE TABLE local_one_time_prekey_consumptions(\n"
    "  envelope_id TEXT PRIMARY KEY NOT NULL,\n"
    "  prekey_id INTEGER NOT NULL CHECK(prekey_id > 0 AND prekey_id <= 4294967295),\n"
    "  successor_prekey_id INTEGER NULL CHECK(successor_prekey_id > 0 AND successor_prekey_id <= 4294967295"
    " AND successor_prekey_id != prekey_id),\n"
    "  FOREIGN KEY(envelope_id) REFERENCES inbound_envelopes(envelope_id) ON DELETE CASCADE\n"
    ")");

// The current cursor of each user and device pair. A new cursor has to update the row, as the
// primary key leaves no room for a second. The database does not compare cursors, so not moving
// backwards is up to the writer. source_envelope_id has no foreign key, so the cursor survives the
// deletion of its envelope; UNIQUE still admits many rows where it is NULL.
constexpr SchemaObject runtimeResumeCursors = table("runtime_resume_cursors",
    "CREATE TABLE runtime_resume_cursors(\n"
    "  recipient_user_id TEXT NOT NULL,\n"
    "  recipient_device_id TEXT NOT NULL,\n"
    "  cursor TEXT NOT NULL CHECK(length(cursor) > 0),\n"
    "  source_envelope_id TEXT UNIQUE,\n"
    "  generation INTEGER NOT NULL,\n"
    "  PRIMARY KEY(recipient_user_id, recipient_device_id)\n"
    ")");

// Events stored under the cursor they arrived with. The same cursor arriving again for the same
// user and device runs into the primary key, so a repeated delivery cannot add a second row. The
// payload is a BLOB, whose length counts bytes, and must hold at least one.
constexpr SchemaObject runtimeCriticalApplicationEvents = table("runtime_critical_application_events",
    "CREATE TABLE runtime_critical_application_events(\n"
    "  recipient_user_id TEXT NOT NULL CHECK(length(recipient_user_id) > 0),\n"
    "  recipient_device_id TEXT NOT NULL CHECK(length(recipient_device_id) > 0),\n"
    "  resume_cursor TEXT NOT NULL CHECK(length(resume_cursor) > 0),\n"
    "  event_type TEXT NOT NULL CHECK(length(event_type) > 0),\n"
    "  payload BLOB NOT NULL CHECK(length(payload) > 0),\n"
    "  generation INTEGER NOT NULL CHECK(generation > 0),\n"
    "  PRIMARY KEY(recipient_user_id, recipient_device_id, resume_cursor)\n"
    ")");

// The decision carried by one critical event, at most one for each since both tables share the
// same three-column key. The event must be stored first and takes the decision with it when
// deleted. SQLite skips a composite foreign key if any of its columns is NULL, so NOT NULL on all
// three is what keeps the link enforced. The next table differs in holding one row per
// conversation instead of one per event.
constexpr SchemaObject runtimeCriticalRelationDecisions = table("runtime_critical_relation_decisions",
    "CREATE TABLE runtime_critical_relation_decisions(\n"
    "  recipient_user_id TEXT NOT NULL CHECK(length(recipient_user_id) > 0),\n"
    "  recipient_device_id TEXT NOT NULL CHECK(length(recipient_device_id) > 0),\n"
    "  resume_cursor TEXT NOT NULL CHECK(length(resume_cursor) > 0),\n"
    "  conversation_id TEXT NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  decision_code INTEGER NOT NULL CHECK(decision_code BETWEEN 1 AND 5),\n"
    "  relation_revision INTEGER NOT NULL CHECK(relation_revision>0),\n"
    "  decision_version INTEGER NOT NULL CHECK(decision_version>0),\n"
    "  PRIMARY KEY(recipient_user_id,recipient_device_id,resume_cursor),\n"
    "  FOREIGN KEY(recipient_user_id,recipient_device_id,resume_cursor)"
    " REFERENCES runtime_critical_application_events(recipient_user_id,recipient_device_id,resume_cursor)"
    " ON DELETE CASCADE\n"
    ")");

// decision_code is the send decision the callers pass; the store gives meaning only to 1, the
// decision that allows sending.
constexpr SchemaObject runtimeDirectRelationDecisions = table("runtime_direct_relation_decisions",
    "CREATE TABLE runtime_direct_relation_decisions(\n"
    "  conversation_id TEXT PRIMARY KEY NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  recipient_user_id TEXT NOT NULL CHECK(length(recipient_user_id) > 0),\n"
    "  recipient_device_id TEXT NOT NULL CHECK(length(recipient_device_id) > 0),\n"
    "  decision_code INTEGER NOT NULL CHECK(decision_code BETWEEN 1 AND 5),\n"
    "  relation_revision INTEGER NOT NULL CHECK(relation_revision>0),\n"
    "  decision_version INTEGER NOT NULL CHECK(decision_version>0)\n"
    ")");

// At most 64 KiB of the payload is kept; payload_length is the full length.
constexpr SchemaObject runtimeQuarantinedReplayRecords = table("runtime_quarantined_replay_records",
    "CREATE TABLE runtime_quarantined_replay_records(\n"
    "  recipient_user_id TEXT NOT NULL CHECK(length(recipient_user_id) > 0),\n"
    "  recipient_device_id TEXT NOT NULL CHECK(length(recipient_device_id) > 0),\n"
    "  resume_cursor TEXT NOT NULL CHECK(length(resume_cursor) > 0),\n"
    "  event_type TEXT NOT NULL,\n"
    "  reason INTEGER NOT NULL CHECK(reason BETWEEN 1 AND 3),\n"
    "  payload BLOB NOT NULL CHECK(length(payload)<=65536),\n"
    "  payload_length INTEGER NOT NULL CHECK(payload_length>=length(payload)),\n"
    "  generation INTEGER NOT NULL CHECK(generation>0),\n"
    "  PRIMARY KEY(recipient_user_id,recipient_device_id,resume_cursor)\n"
    ")");

// ---- Timeline ------------------------------------------------------------------------------

// Exactly one source: an outgoing message from the outbox, an incoming one from an envelope, or
// a history message in either direction. Kind 1 is text with a body; kind 2 is an attachment
// whose body is NULL and whose transfer id names the transfer (no foreign key).
constexpr SchemaObject runtimeProjections = table("runtime_projections",
    "CREATE TABLE runtime_projections(\n"
    "  projection_id TEXT PRIMARY KEY NOT NULL,\n"
    "  message_id TEXT,\n"
    "  conversation_id TEXT NOT NULL,\n"
    "  client_message_id TEXT,\n"
    "  body BLOB,\n"
    "  created_at TEXT NOT NULL,\n"
    "  direction INTEGER NOT NULL,\n"
    "  state INTEGER NOT NULL,\n"
    "  source_outbox_id TEXT UNIQUE,\n"
    "  source_envelope_id TEXT UNIQUE,\n"
    "  generation INTEGER NOT NULL,\n"
    "  source_history_message_id TEXT UNIQUE,\n"
    "  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision>0),\n"
    "  edited_at TEXT,\n"
    "  reply_to_message_id TEXT CHECK(reply_to_message_id IS NULL OR length(reply_to_message_id)>0),\n"
    "  kind INTEGER NOT NULL DEFAULT 1 CHECK(kind IN (1,2)),\n"
    "  attachment_transfer_id TEXT UNIQUE,\n"
    "  CHECK((source_outbox_id IS NOT NULL AND source_envelope_id IS NULL"
    " AND source_history_message_id IS NULL AND direction=0)"
    " OR (source_envelope_id IS NOT NULL AND source_outbox_id IS NULL"
    " AND source_history_message_id IS NULL AND direction=1)"
    " OR (source_outbox_id IS NULL AND source_envelope_id IS NULL AND source_history_message_id IS NOT NULL)),\n"
    "  CHECK((kind=1 AND body IS NOT NULL AND length(body)>0 AND attachment_transfer_id IS NULL)"
    " OR (kind=2 AND body IS NULL AND attachment_transfer_id IS NOT NULL AND length(attachment_transfer_id)>0))\n"
    ")");

// An outgoing client message id is unique across all conversations.
constexpr SchemaObject runtimeProjectionsOutgoingClientMessageId = index(
    "runtime_projections_outgoing_client_message_id", "runtime_projections",
    "CREATE UNIQUE INDEX runtime_projections_outgoing_client_message_id ON runtime_projections(client_message_id)"
    " WHERE direction=0 AND client_message_id IS NOT NULL");

// Within a conversation, each direction may use a client message id once. An incoming id x may
// appear in conversations c1 and c2 but not twice in c1; for outgoing messages the index above
// already refuses the second conversation. No WHERE is needed for rows without a client id,
// because SQLite treats NULLs in a unique index as different from each other.
constexpr SchemaObject runtimeProjectionsScopedClientMessageId = index(
    "runtime_projections_scoped_client_message_id", "runtime_projections",
    "CREATE UNIQUE INDEX runtime_projections_scoped_client_message_id"
    " ON runtime_projections(conversation_id, direction, client_message_id)");

// Lets one conversation and generation be read in time order without a sort. projection_id comes
// last to settle equal times: two messages with the same created_at keep a fixed order, so a page
// can continue after the pair (created_at, projection_id) without skipping or repeating a row. The
// times compare as text, which matches time order only while they share one format.
constexpr SchemaObject runtimeProjectionsConversationChronology = index(
    "runtime_projections_conversation_chronology", "runtime_projections",
    "CREATE INDEX runtime_projections_conversation_chronology"
    " ON runtime_projections(conversation_id, generation, created_at, projection_id)");

// A message id appears once in the whole timeline, whatever its conversation, direction or source.
// Rows without an id are left out. A lookup by message_id=? can still use the index, since
// equality rules out NULL, but an upsert that names message_id as its conflict target must repeat
// the WHERE, or SQLite finds no matching unique index.
constexpr SchemaObject runtimeProjectionsMessageId = index("runtime_projections_message_id", "runtime_projections",
    "CREATE UNIQUE INDEX runtime_projections_message_id ON runtime_projections(message_id)"
    " WHERE message_id IS NOT NULL");

// Finds the replies to a message within its conversation and generation. It is not unique, as one
// message may have many replies. The reply column has no foreign key, so a reply can be stored
// even when its target is not in the timeline.
constexpr SchemaObject runtimeProjectionsReplyTarget = index("runtime_projections_reply_target",
    "runtime_projections",
    "CREATE INDEX runtime_projections_reply_target"
    " ON runtime_projections(conversation_id, generation, reply_to_message_id)");

// ---- Reads and removals --------------------------------------------------------------------

constexpr SchemaObject runtimeConversationReads = table("runtime_conversation_reads",
    detail::joinedText<kReadsHead, utcMicrosGlob, kReadsTail>);

// One removal point per conversation; a later one has to update the row. Its message id may be
// NULL, unlike that of a read point, so a point can consist of a time alone, and code that breaks
// ties by id must handle that case. Both point tables use the same time pattern, which lets their
// times be compared as text. No foreign key leads to the messages, so the point remains after they
// are deleted.
constexpr SchemaObject runtimeRemovedConversations = table("runtime_removed_conversations",
    detail::joinedText<kRemovalsHead, utcMicrosGlob, kRemovalsTail>);

// ---- Identity and enrolment ----------------------------------------------------------------

constexpr SchemaObject cryptoSessions = table("crypto_sessions",
    "CREATE TABLE crypto_sessions(\n"
    "  session_key BLOB PRIMARY KEY NOT NULL,\n"
    "  record BLOB NOT NULL CHECK(length(record) > 0)\n"
    ")");

// One identity key per remote user and device, with its trust state. A new key has to update the
// row, because the primary key allows no second. Session bindings store the revision they were
// authorized under: a binding that holds 3 while this row stands at 4 was made before the change.
// The schema does not force the revision to rise. The row cannot be deleted while a binding refers
// to it.
constexpr SchemaObject remoteIdentityTrust = table("remote_identity_trust",
    "CREATE TABLE remote_identity_trust(\n"
    "  remote_user_number TEXT NOT NULL,\n"
    "  remote_device_id TEXT NOT NULL,\n"
    "  identity_public_key TEXT NOT NULL CHECK(length(identity_public_key) > 0),\n"
    "  state INTEGER NOT NULL CHECK(state IN (0, 1, 2, 3)),\n"
    "  revision INTEGER NOT NULL CHECK(revision > 0),\n"
    "  PRIMARY KEY(remote_user_number, remote_device_id)\n"
    ")");

// No foreign key to crypto_sessions: a binding may outlive or precede its session record.
constexpr SchemaObject sessionIdentityBinding = table("session_identity_binding",
    "CREATE TABLE session_identity_binding(\n"
    "  session_key BLOB PRIMARY KEY NOT NULL,\n"
    "  remote_user_number TEXT NOT NULL,\n"
    "  remote_device_id TEXT NOT NULL,\n"
    "  authorized_identity_public_key TEXT NOT NULL CHECK(length(authorized_identity_public_key) > 0),\n"
    "  authorized_trust_revision INTEGER NOT NULL CHECK(authorized_trust_revision > 0),\n"
    "  state INTEGER NOT NULL CHECK(state IN (0, 1)),\n"
    "  block_reason INTEGER NOT NULL CHECK(block_reason BETWEEN 0 AND 5),\n"
    "  CHECK((state = 0 AND block_reason = 0) OR (state = 1 AND block_reason != 0)),\n"
    "  FOREIGN KEY(remote_user_number, remote_device_id)"
    " REFERENCES remote_identity_trust(remote_user_number, remote_device_id)\n"
    ")");

// Finds the sessions bound to a remote device, of which there may be several. SQLite does not
// index the referencing side of a foreign key by itself; without this index, deleting a trust row
// or changing its key would scan all bindings.
constexpr SchemaObject sessionIdentityBindingRemoteIdentityIdx = index(
    "session_identity_binding_remote_identity_idx", "session_identity_binding",
    "CREATE INDEX session_identity_binding_remote_identity_idx"
    " ON session_identity_binding(remote_user_number, remote_device_id)");

// One row per account. Each state admits only its own normalized error codes.
constexpr SchemaObject runtimeDeviceEnrollment = table("runtime_device_enrollment",
    "CREATE TABLE runtime_device_enrollment(\n"
    "  account_id TEXT PRIMARY KEY NOT NULL CHECK(length(account_id) > 0),\n"
    "  device_id TEXT NOT NULL CHECK(length(device_id) > 0),\n"
    "  request_body TEXT NOT NULL CHECK(length(request_body) > 0),\n"
    "  state INTEGER NOT NULL CHECK(state IN (1, 2, 3, 4)),\n"
    "  normalized_error_code INTEGER NOT NULL,\n"
    "  revision INTEGER NOT NULL CHECK(revision > 0),\n"
    "  CHECK((state = 1 AND normalized_error_code IN (0, 1, 2, 3, 4, 5, 13))"
    " OR (state = 2 AND normalized_error_code = 0)"
    " OR (state = 3 AND normalized_error_code IN (6, 7, 8, 9, 14))"
    " OR (state = 4 AND normalized_error_code IN (10, 11, 12, 15)))\n"
    ")");

// ---- Remote history ------------------------------------------------------------------------

constexpr SchemaObject runtimeHistoryArchiveContext = table("runtime_history_archive_context",
    "CREATE TABLE runtime_history_archive_context(\n"
    "  outbox_id TEXT PRIMARY KEY NOT NULL CHECK(length(outbox_id) > 0),\n"
    "  recipient_user_id TEXT NOT NULL CHECK(length(recipient_user_id) > 0),\n"
    "  recipient_device_id TEXT NOT NULL CHECK(length(recipient_device_id) > 0),\n"
    "  history_public_key BLOB NOT NULL CHECK(length(history_public_key) = 65),\n"
    "  history_key_revision INTEGER NOT NULL CHECK(history_key_revision > 0),\n"
    "  ephemeral_public_key BLOB NOT NULL CHECK(length(ephemeral_public_key) = 65),\n"
    "  nonce BLOB NOT NULL CHECK(length(nonce) = 12),\n"
    "  ciphertext_and_tag BLOB NOT NULL CHECK(length(ciphertext_and_tag) >= 16),\n"
    "  sender_signature_der BLOB NOT NULL CHECK(length(sender_signature_der) BETWEEN 8 AND 128),\n"
    "  created_at TEXT NOT NULL CHECK(length(created_at) > 0),\n"
    "  FOREIGN KEY(outbox_id) REFERENCES runtime_outbound_routes(outbox_id) ON DELETE CASCADE\n"
    ")");

// Has the same columns and rules as the table above but is kept apart, so one outbox id can have a
// row in each. The route must exist before either is stored. The size checks catch malformed
// values at the write: a signature of 8 or 128 bytes is accepted, one of 7 or 129 refused.
constexpr SchemaObject runtimeSenderHistoryArchiveContext = table("runtime_sender_history_archive_context",
    "CREATE TABLE runtime_sender_history_archive_context(\n"
    "  outbox_id TEXT PRIMARY KEY NOT NULL CHECK(length(outbox_id) > 0),\n"
    "  recipient_user_id TEXT NOT NULL CHECK(length(recipient_user_id) > 0),\n"
    "  recipient_device_id TEXT NOT NULL CHECK(length(recipient_device_id) > 0),\n"
    "  history_public_key BLOB NOT NULL CHECK(length(history_public_key) = 65),\n"
    "  history_key_revision INTEGER NOT NULL CHECK(history_key_revision > 0),\n"
    "  ephemeral_public_key BLOB NOT NULL CHECK(length(ephemeral_public_key) = 65),\n"
    "  nonce BLOB NOT NULL CHECK(length(nonce) = 12),\n"
    "  ciphertext_and_tag BLOB NOT NULL CHECK(length(ciphertext_and_tag) >= 16),\n"
    "  sender_signature_der BLOB NOT NULL CHECK(length(sender_signature_der) BETWEEN 8 AND 128),\n"
    "  created_at TEXT NOT NULL CHECK(length(created_at) > 0),\n"
    "  FOREIGN KEY(outbox_id) REFERENCES runtime_outbound_routes(outbox_id) ON DELETE CASCADE\n"
    ")");

// Keeps one key per device and revision, so older keys stay beside newer ones. With revisions 1, 2
// and 3 stored for a device, the primary key finds the newest as the last entry of that device's
// run. The archive contexts carry their own copy of key and revision and do not reference this
// table, so deleting a key here leaves them whole.
constexpr SchemaObject runtimeRemoteHistoryKeys = table("runtime_remote_history_keys",
    "CREATE TABLE runtime_remote_history_keys(\n"
    "  recipient_device_id TEXT NOT NULL CHECK(length(recipient_device_id) > 0),\n"
    "  history_key_revision INTEGER NOT NULL CHECK(history_key_revision > 0),\n"
    "  recipient_user_id TEXT NOT NULL CHECK(length(recipient_user_id) > 0),\n"
    "  history_public_key BLOB NOT NULL CHECK(length(history_public_key) = 65),\n"
    "  created_at TEXT NOT NULL CHECK(length(created_at) > 0),\n"
    "  PRIMARY KEY(recipient_device_id, history_key_revision)\n"
    ")");

// The encrypted form of a history message, matched one to one with its timeline row by the unique
// projection_id. The two rows name each other, but only this side is a foreign key: the timeline
// row goes in first, with the message id in source_history_message_id as plain text, then this
// one. On deletion the order is reversed, since the timeline row cannot go while this row refers
// to it.
constexpr SchemaObject runtimeHistoryMessages = table("runtime_history_messages",
    "CREATE TABLE runtime_history_messages(\n"
    "  message_id TEXT PRIMARY KEY NOT NULL CHECK(length(message_id)>0),\n"
    "  client_message_id TEXT NOT NULL CHECK(length(client_message_id)>0),\n"
    "  conversation_id TEXT NOT NULL CHECK(length(conversation_id)>0),\n"
    "  sender_user_id TEXT NOT NULL CHECK(length(sender_user_id)>0),\n"
    "  sender_user_number TEXT NOT NULL CHECK(length(sender_user_number)>0),\n"
    "  sender_device_id TEXT NOT NULL CHECK(length(sender_device_id)>0),\n"
    "  sender_identity_public_key BLOB NOT NULL CHECK(length(sender_identity_public_key)=65),\n"
    "  recipient_user_id TEXT NOT NULL CHECK(length(recipient_user_id)>0),\n"
    "  recipient_device_id TEXT NOT NULL CHECK(length(recipient_device_id)>0),\n"
    "  history_key_revision INTEGER NOT NULL CHECK(history_key_revision>0),\n"
    "  ephemeral_public_key BLOB NOT NULL CHECK(length(ephemeral_public_key)=65),\n"
    "  nonce BLOB NOT NULL CHECK(length(nonce)=12),\n"
    "  ciphertext_and_tag BLOB NOT NULL CHECK(length(ciphertext_and_tag)>=16),\n"
    "  sender_signature_der BLOB NOT NULL CHECK(length(sender_signature_der) BETWEEN 8 AND 128),\n"
    "  created_at TEXT NOT NULL CHECK(length(created_at)>0),\n"
    "  projection_id TEXT NOT NULL UNIQUE,\n"
    "  generation INTEGER NOT NULL CHECK(generation>0),\n"
    "  FOREIGN KEY(projection_id) REFERENCES runtime_projections(projection_id)\n"
    ")");

// A sender may use a client message id once per conversation, even under a new message_id, while
// two senders may use the same one. The columns are all NOT NULL, so no row escapes the rule
// through a NULL.
constexpr SchemaObject runtimeHistoryMessageClientScope = index("runtime_history_message_client_scope",
    "runtime_history_messages",
    "CREATE UNIQUE INDEX runtime_history_message_client_scope"
    " ON runtime_history_messages(conversation_id, sender_user_id, client_message_id)");

// How far the history of a conversation has been read: either more pages follow and next_cursor
// names the next, or the end was reached and it is NULL. Moving from (0, 'c2') to (1, NULL) must
// happen in one UPDATE, as changing either column alone breaks the CHECK. The IS NOT NULL test is
// needed: with exhausted=0 and a NULL cursor, the length test alone would give NULL and pass. A
// conversation not yet started has no row.
constexpr SchemaObject runtimeHistoryConversations = table("runtime_history_conversations",
    "CREATE TABLE runtime_history_conversations(\n"
    "  conversation_id TEXT PRIMARY KEY NOT NULL CHECK(length(conversation_id)>0),\n"
    "  next_cursor TEXT,\n"
    "  exhausted INTEGER NOT NULL CHECK(exhausted IN (0,1)),\n"
    "  generation INTEGER NOT NULL CHECK(generation>0),\n"
    "  CHECK((exhausted=1 AND next_cursor IS NULL)"
    " OR (exhausted=0 AND next_cursor IS NOT NULL AND length(next_cursor)>0))\n"
    ")");

// Remembers each history page under the cursor it was requested with, so storing the same page
// again meets the primary key. An empty page is valid, with item_count 0. The cursor cannot be
// NULL, so a request made without one needs a text value to stand for it. The schema does not
// compare item_count with the rows below.
constexpr SchemaObject runtimeHistoryPageCommits = table("runtime_history_page_commits",
    "CREATE TABLE runtime_history_page_commits(\n"
    "  conversation_id TEXT NOT NULL,\n"
    "  requested_cursor TEXT NOT NULL,\n"
    "  next_cursor TEXT,\n"
    "  item_count INTEGER NOT NULL CHECK(item_count>=0),\n"
    "  generation INTEGER NOT NULL CHECK(generation>0),\n"
    "  committed_at TEXT NOT NULL,\n"
    "  PRIMARY KEY(conversation_id, requested_cursor)\n"
    ")");

// The messages of a page in their order, with ordinals counted from 0: a page of three items uses
// 0, 1 and 2. The page commit and the message both have to be stored before the item. Deleting the
// page removes its items but leaves the messages; deleting a message is refused while an item
// names it. The same message may appear in more than one page.
constexpr SchemaObject runtimeHistoryPageItems = table("runtime_history_page_items",
    "CREATE TABLE runtime_history_page_items(\n"
    "  conversation_id TEXT NOT NULL,\n"
    "  requested_cursor TEXT NOT NULL,\n"
    "  ordinal INTEGER NOT NULL CHECK(ordinal>=0),\n"
    "  message_id TEXT NOT NULL,\n"
    "  PRIMARY KEY(conversation_id, requested_cursor, ordinal),\n"
    "  FOREIGN KEY(conversation_id, requested_cursor)"
    " REFERENCES runtime_history_page_commits(conversation_id, requested_cursor) ON DELETE CASCADE,\n"
    "  FOREIGN KEY(message_id) REFERENCES runtime_history_messages(message_id)\n"
    ")");

}  // namespace vesk::runtime::schema
