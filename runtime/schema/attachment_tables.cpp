#include "schema/attachment_tables.h"

namespace vesk::runtime::schema {
// Direction 0 is an upload, 1 a download. States the schema itself relies on: 0 created without
// a source, 1 source stored, 7 the outgoing end state that frees artifacts, 13 retryable failure
// (retry_state is where it returns to), 14 terminal failure, 15 cancelled. A CHECK that evaluates
// to NULL passes, so every test of a nullable column says IS NULL or IS NOT NULL.
//   1 states by direction; 2 failure columns by state; 3 retry states by direction;
//   4 source columns together and in range; 5 attachment id and crypto record together;
//   6 incoming: no source, an attachment id unless failed or cancelled;
//   7 outgoing: id needs a source, state 0 neither, 1 source only, 2..12 both;
//   8 outgoing in state 13: the same by retry state.
constexpr SchemaObject runtimeAttachmentTransfers = table("runtime_attachment_transfers",
    "CREATE TABLE runtime_attachment_transfers(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL CHECK(length(transfer_id) > 0),\n"
    "  direction INTEGER NOT NULL CHECK(direction IN (0, 1)),\n"
    "  state INTEGER NOT NULL CHECK(state BETWEEN 0 AND 15),\n"
    "  generation INTEGER NOT NULL CHECK(generation > 0),\n"
    "  chunk_count INTEGER NOT NULL CHECK(chunk_count BETWEEN 1 AND 8192),\n"
    "  retry_pending INTEGER NOT NULL CHECK(retry_pending IN (0, 1)),\n"
    "  retry_state INTEGER,\n"
    "  last_error_code TEXT,\n"
    "  source_storage_key TEXT,\n"
    "  source_content_identity TEXT,\n"
    "  source_byte_length INTEGER,\n"
    "  attachment_id BLOB,\n"
    "  opaque_crypto_record BLOB,\n"
    "  CHECK((direction = 0 AND (state BETWEEN 0 AND 7 OR state BETWEEN 12 AND 15))"
    " OR (direction = 1 AND state BETWEEN 8 AND 15)),\n"
    "  CHECK((state = 13 AND retry_pending = 1 AND retry_state IS NOT NULL"
    " AND last_error_code IS NOT NULL AND length(last_error_code) > 0)"
    " OR (state = 14 AND retry_pending = 0 AND retry_state IS NULL"
    " AND last_error_code IS NOT NULL AND length(last_error_code) > 0)"
    " OR (state NOT IN (13, 14) AND retry_pending = 0 AND retry_state IS NULL AND last_error_code IS NULL)),\n"
    "  CHECK(retry_state IS NULL OR (direction = 0 AND retry_state BETWEEN 0 AND 7)"
    " OR (direction = 1 AND retry_state BETWEEN 8 AND 11)),\n"
    "  CHECK((source_storage_key IS NULL AND source_content_identity IS NULL AND source_byte_length IS NULL)"
    " OR (source_storage_key IS NOT NULL AND length(source_storage_key) BETWEEN 1 AND 512"
    " AND source_content_identity IS NOT NULL AND length(source_content_identity) BETWEEN 1 AND 128"
    " AND source_byte_length IS NOT NULL AND source_byte_length BETWEEN 1 AND 2147483648)),\n"
    "  CHECK((attachment_id IS NULL AND opaque_crypto_record IS NULL)"
    " OR (attachment_id IS NOT NULL AND length(attachment_id) = 16"
    " AND opaque_crypto_record IS NOT NULL AND length(opaque_crypto_record) BETWEEN 1 AND 16457)),\n"
    "  CHECK(direction = 0 OR (source_storage_key IS NULL"
    " AND (state IN (14, 15) OR attachment_id IS NOT NULL))),\n"
    "  CHECK(direction = 1 OR ((attachment_id IS NULL OR source_storage_key IS NOT NULL)"
    " AND (state <> 0 OR (source_storage_key IS NULL AND attachment_id IS NULL))"
    " AND (state <> 1 OR (source_storage_key IS NOT NULL AND attachment_id IS NULL))"
    " AND (state NOT BETWEEN 2 AND 12 OR (source_storage_key IS NOT NULL AND attachment_id IS NOT NULL)))),\n"
    "  CHECK(direction = 1 OR state <> 13"
    " OR (retry_state = 0 AND source_storage_key IS NULL)"
    " OR (retry_state = 1 AND source_storage_key IS NOT NULL AND attachment_id IS NULL)"
    " OR (retry_state BETWEEN 2 AND 7 AND source_storage_key IS NOT NULL AND attachment_id IS NOT NULL))\n"
    ")");

constexpr SchemaObject idxRuntimeAttachmentTransfersRecovery = index("idx_runtime_attachment_transfers_recovery",
    "runtime_attachment_transfers",
    "CREATE INDEX idx_runtime_attachment_transfers_recovery ON runtime_attachment_transfers(state, transfer_id)");

// States 0 and 6 carry no ciphertext; states 1..5 carry both its identity and its storage key.
constexpr SchemaObject runtimeAttachmentChunks = table("runtime_attachment_chunks",
    "CREATE TABLE runtime_attachment_chunks(\n"
    "  transfer_id TEXT NOT NULL,\n"
    "  chunk_index INTEGER NOT NULL CHECK(chunk_index BETWEEN 0 AND 8191),\n"
    "  state INTEGER NOT NULL CHECK(state BETWEEN 0 AND 6),\n"
    "  ciphertext_identity TEXT,\n"
    "  ciphertext_storage_key TEXT,\n"
    "  PRIMARY KEY(transfer_id, chunk_index),\n"
    "  CHECK((state IN (0, 6) AND ciphertext_identity IS NULL AND ciphertext_storage_key IS NULL)"
    " OR (state BETWEEN 1 AND 5"
    " AND ciphertext_identity IS NOT NULL AND length(ciphertext_identity) BETWEEN 1 AND 128"
    " AND ciphertext_storage_key IS NOT NULL AND length(ciphertext_storage_key) BETWEEN 1 AND 512)),\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE\n"
    ")");

// The one chunk upload in flight per transfer. An encrypted chunk is at most 262144 bytes of
// plaintext plus 29 bytes of framing.
constexpr SchemaObject runtimeAttachmentUploadAttempts = table("runtime_attachment_upload_attempts",
    "CREATE TABLE runtime_attachment_upload_attempts(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL,\n"
    "  generation INTEGER NOT NULL CHECK(generation>0),\n"
    "  attempt_sequence INTEGER NOT NULL CHECK(attempt_sequence>0),\n"
    "  chunk_index INTEGER NOT NULL CHECK(chunk_index BETWEEN 0 AND 8191),\n"
    "  ciphertext_identity TEXT NOT NULL CHECK(length(ciphertext_identity) BETWEEN 1 AND 128),\n"
    "  byte_length INTEGER NOT NULL CHECK(byte_length BETWEEN 1 AND 262173),\n"
    "  uploaded_byte_length INTEGER NOT NULL DEFAULT 0"
    " CHECK(uploaded_byte_length>=0 AND uploaded_byte_length<=byte_length),\n"
    "  state INTEGER NOT NULL CHECK(state BETWEEN 0 AND 3),\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE\n"
    ")");

constexpr SchemaObject runtimeAttachmentPrepareIntents = table("runtime_attachment_prepare_intents",
    "CREATE TABLE runtime_attachment_prepare_intents(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL,\n"
    "  application_metadata BLOB NOT NULL CHECK(length(application_metadata) <= 16384),\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE\n"
    ")");

// Where an outgoing attachment's descriptor goes on the device road.
constexpr SchemaObject runtimeAttachmentDescriptorRoutes = table("runtime_attachment_descriptor_routes",
    "CREATE TABLE runtime_attachment_descriptor_routes(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL,\n"
    "  conversation_id TEXT NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  owner_user_number TEXT NOT NULL CHECK(length(owner_user_number) > 0),\n"
    "  owner_device_id TEXT NOT NULL CHECK(length(owner_device_id) > 0),\n"
    "  recipient_user_number TEXT NOT NULL CHECK(length(recipient_user_number) > 0),\n"
    "  recipient_device_id TEXT NOT NULL CHECK(length(recipient_device_id) > 0),\n"
    "  created_at TEXT NOT NULL CHECK(length(created_at) > 0),\n"
    "  application_metadata BLOB,\n"
    "  CHECK(owner_user_number <> recipient_user_number),\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE\n"
    ")");

constexpr SchemaObject runtimeAttachmentDescriptorOutbox = table("runtime_attachment_descriptor_outbox",
    "CREATE TABLE runtime_attachment_descriptor_outbox(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL,\n"
    "  outbox_id TEXT NOT NULL UNIQUE,\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE,\n"
    "  FOREIGN KEY(outbox_id) REFERENCES runtime_outbox(outbox_id) ON DELETE CASCADE\n"
    ")");

// No delete action on the envelope: an envelope whose descriptor is kept cannot be deleted.
constexpr SchemaObject runtimeInboundAttachmentDescriptors = table("runtime_inbound_attachment_descriptors",
    "CREATE TABLE runtime_inbound_attachment_descriptors(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL,\n"
    "  envelope_id TEXT NOT NULL UNIQUE,\n"
    "  conversation_id TEXT NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  client_message_id TEXT NOT NULL CHECK(length(client_message_id) > 0),\n"
    "  sender_user_id TEXT NOT NULL CHECK(length(sender_user_id) > 0),\n"
    "  sender_device_id TEXT NOT NULL CHECK(length(sender_device_id) > 0),\n"
    "  application_metadata BLOB NOT NULL CHECK(length(application_metadata) <= 16384),\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE,\n"
    "  FOREIGN KEY(envelope_id) REFERENCES inbound_envelopes(envelope_id)\n"
    ")");

constexpr SchemaObject runtimeInboundAttachmentArtifacts = table("runtime_inbound_attachment_artifacts",
    "CREATE TABLE runtime_inbound_attachment_artifacts(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL,\n"
    "  storage_key TEXT NOT NULL UNIQUE CHECK(length(storage_key) BETWEEN 1 AND 512),\n"
    "  content_identity TEXT NOT NULL CHECK(length(content_identity) BETWEEN 1 AND 128),\n"
    "  byte_length INTEGER NOT NULL CHECK(byte_length > 0 AND byte_length <= 2147483648),\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE\n"
    ")");

// The queue, in rowid order, of transfers whose stored files are to be removed. The triggers
// queue 7, 14 and 15; the store queues 8 itself. The CHECK is written without spaces after the
// commas: the stored text is searched for it exactly.
constexpr SchemaObject runtimeAttachmentArtifactCleanup = table("runtime_attachment_artifact_cleanup",
    "CREATE TABLE runtime_attachment_artifact_cleanup(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL,\n"
    "  generation INTEGER NOT NULL CHECK(generation > 0),\n"
    "  terminal_state INTEGER NOT NULL CHECK(terminal_state IN (7,8,14,15)),\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE\n"
    ")");

// Downloads that wait until requested; the recovery scan passes over them.
constexpr SchemaObject runtimeAttachmentDownloadHolds = table("runtime_attachment_download_holds",
    "CREATE TABLE runtime_attachment_download_holds(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL,\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE\n"
    ")");

// Uploads waiting for the service's answer on whether their content is already there.
constexpr SchemaObject runtimeAttachmentReuseDecisions = table("runtime_attachment_reuse_decisions",
    "CREATE TABLE runtime_attachment_reuse_decisions(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL,\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE\n"
    ")");

// Ties a transfer to its message. One message id may be correlated once inbound and once
// outbound (the two partial unique indexes below).
constexpr SchemaObject runtimeAttachmentMessageCorrelations = table("runtime_attachment_message_correlations",
    "CREATE TABLE runtime_attachment_message_correlations(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL,\n"
    "  item_id TEXT NOT NULL UNIQUE CHECK(length(item_id)>0),\n"
    "  outbox_id TEXT UNIQUE,\n"
    "  client_message_id TEXT,\n"
    "  message_id TEXT,\n"
    "  CHECK(outbox_id IS NULL OR length(outbox_id)>0),\n"
    "  CHECK(client_message_id IS NULL OR length(client_message_id)>0),\n"
    "  CHECK(message_id IS NULL OR length(message_id)>0),\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE\n"
    ")");

// Compared byte for byte with the stored text: three lines, no other spaces.
constexpr SchemaObject runtimeAttachmentMessageCorrelationsInboundMessage = index(
    "runtime_attachment_message_correlations_inbound_message", "runtime_attachment_message_correlations",
    "CREATE UNIQUE INDEX runtime_attachment_message_correlations_inbound_message\n"
    "ON runtime_attachment_message_correlations(message_id)\n"
    "WHERE message_id IS NOT NULL AND outbox_id IS NULL");

constexpr SchemaObject runtimeAttachmentMessageCorrelationsOutboundMessage = index(
    "runtime_attachment_message_correlations_outbound_message", "runtime_attachment_message_correlations",
    "CREATE UNIQUE INDEX runtime_attachment_message_correlations_outbound_message\n"
    "ON runtime_attachment_message_correlations(message_id)\n"
    "WHERE message_id IS NOT NULL AND outbox_id IS NOT NULL");

// ---- Triggers ------------------------------------------------------------------------------

constexpr SchemaObject runtimeAttachmentCleanupAfterInsert = trigger("runtime_attachment_cleanup_after_insert",
    "runtime_attachment_transfers",
    "CREATE TRIGGER runtime_attachment_cleanup_after_insert AFTER INSERT ON runtime_attachment_transfers"
    " WHEN NEW.state IN (7,14,15) BEGIN"
    " INSERT OR IGNORE INTO runtime_attachment_artifact_cleanup(transfer_id, generation, terminal_state)"
    " VALUES(NEW.transfer_id, NEW.generation, NEW.state); END");

constexpr SchemaObject runtimeAttachmentCleanupAfterState = trigger("runtime_attachment_cleanup_after_state",
    "runtime_attachment_transfers",
    "CREATE TRIGGER runtime_attachment_cleanup_after_state AFTER UPDATE OF state ON runtime_attachment_transfers"
    " WHEN NEW.state IN (7,14,15) AND OLD.state <> NEW.state BEGIN"
    " INSERT OR IGNORE INTO runtime_attachment_artifact_cleanup(transfer_id, generation, terminal_state)"
    " VALUES(NEW.transfer_id, NEW.generation, NEW.state); END");

// A send that ends before it was ever queued ends its message too, whichever path ended the
// transfer: a cancelled send was called off and is no message (deleted, 3); a terminally failed
// one can never be sent (failed, 2), the exit a refused send has. Only an unsent message moves.
constexpr SchemaObject runtimeAttachmentSendEnded = trigger("runtime_attachment_send_ended",
    "runtime_attachment_transfers",
    "CREATE TRIGGER runtime_attachment_send_ended AFTER UPDATE OF state ON runtime_attachment_transfers"
    " WHEN NEW.direction=0 AND NEW.state IN (14,15) AND OLD.state<>NEW.state BEGIN"
    " UPDATE runtime_projections SET state=CASE NEW.state WHEN 15 THEN 3 ELSE 2 END"
    " WHERE attachment_transfer_id=NEW.transfer_id AND kind=2 AND state=0; END");

constexpr SchemaObject accountAttachmentExclusive = trigger("account_attachment_exclusive",
    "account_attachment_routes",
    "CREATE TRIGGER account_attachment_exclusive BEFORE INSERT ON account_attachment_routes"
    " WHEN EXISTS(SELECT 1 FROM runtime_attachment_descriptor_routes WHERE transfer_id=NEW.transfer_id)"
    " BEGIN SELECT RAISE(ABORT,'attachment route conflict'); END");

constexpr SchemaObject deviceAttachmentExclusive = trigger("device_attachment_exclusive",
    "runtime_attachment_descriptor_routes",
    "CREATE TRIGGER device_attachment_exclusive BEFORE INSERT ON runtime_attachment_descriptor_routes"
    " WHEN EXISTS(SELECT 1 FROM account_attachment_routes WHERE transfer_id=NEW.transfer_id)"
    " BEGIN SELECT RAISE(ABORT,'attachment route conflict'); END");

}  // namespace vesk::runtime::schema
