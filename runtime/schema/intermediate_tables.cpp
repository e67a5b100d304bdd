/*
 * Holds complete CREATE statements for versioned shapes of tables and indexes, and four columns
 * that are added to such shapes by ALTER TABLE. Nothing runs here; the constants are data for
 * other code, and keptForms turns the four AddedColumn entries into the texts it expects in
 * sqlite_master, so spacing and line breaks in their base statements matter. Constants that share
 * an SQL name are alternative shapes of one object and cannot exist side by side in a database.
 * Many tables hang off inbound_envelopes or runtime_attachment_transfers by cascading foreign
 * keys, so a parent row must be written before its children and takes them with it when deleted.
 */
#include "schema/intermediate_tables.h"

namespace vesk::runtime::schema {
// The key is the pair of user number and device, so each pair has one row and a changed identity
// key has to update that row; a second insert is refused. NOT NULL stands beside the length CHECK
// because length(NULL) > 0 is NULL, and SQLite lets a CHECK that yields NULL pass.
constexpr SchemaObject remoteIdentityTrustV2 = table("remote_identity_trust",
    "CREATE TABLE remote_identity_trust(\n"
    "  remote_user_number TEXT NOT NULL,\n"
    "  remote_device_id TEXT NOT NULL,\n"
    "  identity_public_key TEXT NOT NULL CHECK(length(identity_public_key) > 0),\n"
    "  state INTEGER NOT NULL CHECK(state IN (0, 1, 2)),\n"
    "  revision INTEGER NOT NULL CHECK(revision > 0),\n"
    "  PRIMARY KEY(remote_user_number, remote_device_id)\n"
    ")");

// delivery_ack_pending is NOT NULL without a default, so an insert that leaves it out is refused;
// EnvelopeProbeForm::withAckPending exists for this shape. There is no resume_cursor here because
// inboundEnvelopesResumeCursor appends it to exactly this statement. An empty ciphertext is
// refused, while session_key, message_id and last_error_code may be NULL.
constexpr SchemaObject inboundEnvelopesV3 = table("inbound_envelopes",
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
    "  delivery_ack_pending INTEGER NOT NULL CHECK(delivery_ack_pending IN (0, 1))\n"
    ")");

// account_id alone is the key, so an account has at most one enrollment, and a row for a second
// device of the same account is refused as a duplicate. last_error_code is not tied to state by
// any CHECK.
constexpr SchemaObject runtimeDeviceEnrollmentV6 = table("runtime_device_enrollment",
    "CREATE TABLE runtime_device_enrollment(\n"
    "  account_id TEXT PRIMARY KEY NOT NULL CHECK(length(account_id) > 0),\n"
    "  device_id TEXT NOT NULL CHECK(length(device_id) > 0),\n"
    "  request_body TEXT NOT NULL CHECK(length(request_body) > 0),\n"
    "  state INTEGER NOT NULL CHECK(state IN (1, 2, 3, 4)),\n"
    "  last_error_code TEXT\n"
    ")");

// Adds revision to the V6 columns. It has no default and must be above 0, so rows carried over
// from V6 need a value such as 1 supplied during the copy; copying the old columns alone is
// refused.
constexpr SchemaObject runtimeDeviceEnrollmentV7 = table("runtime_device_enrollment",
    "CREATE TABLE runtime_device_enrollment(\n"
    "  account_id TEXT PRIMARY KEY NOT NULL CHECK(length(account_id) > 0),\n"
    "  device_id TEXT NOT NULL CHECK(length(device_id) > 0),\n"
    "  request_body TEXT NOT NULL CHECK(length(request_body) > 0),\n"
    "  state INTEGER NOT NULL CHECK(state IN (1, 2, 3, 4)),\n"
    "  last_error_code TEXT,\n"
    "  revision INTEGER NOT NULL CHECK(revision > 0)\n"
    ")");

// Route 0 carries no sender columns; route 1 carries all four or none.
constexpr SchemaObject runtimeInboundCryptoContextV13 = table("runtime_inbound_crypto_context",
    "CREATE TABLE runtime_inbound_crypto_context(\n"
    "  envelope_id TEXT PRIMARY KEY NOT NULL,\n"
    "  route INTEGER NOT NULL CHECK(route IN (0, 1)),\n"
    "  sender_identity_public_key TEXT,\n"
    "  sender_signed_prekey_public TEXT,\n"
    "  sender_signed_prekey_signature TEXT,\n"
    "  sender_crypto_version INTEGER,\n"
    "  CHECK((sender_identity_public_key IS NULL"
    " AND sender_signed_prekey_public IS NULL AND sender_signed_prekey_signature IS NULL"
    " AND sender_crypto_version IS NULL)"
    " OR (route = 1"
    " AND sender_identity_public_key IS NOT NULL AND length(sender_identity_public_key) > 0"
    " AND sender_signed_prekey_public IS NOT NULL AND length(sender_signed_prekey_public) > 0"
    " AND sender_signed_prekey_signature IS NOT NULL AND length(sender_signed_prekey_signature) > 0"
    " AND sender_crypto_version IS NOT NULL AND sender_crypto_version > 0)),\n"
    "  FOREIGN KEY(envelope_id) REFERENCES inbound_envelopes(envelope_id) ON DELETE CASCADE\n"
    ")");

// The all-or-none group grows from four sender columns to five. A V13 row with its four values set
// but no sender_user_number now fits neither branch and is refused, while a row with none of them
// still passes with either route. The IS NOT NULL tests are needed: with a NULL column,
// length(...) > 0 is NULL, false OR NULL is NULL, and the CHECK would let the half-filled row
// through.
constexpr SchemaObject runtimeInboundCryptoContextV15 = table("runtime_inbound_crypto_context",
    "CREATE TABLE runtime_inbound_crypto_context(\n"
    "  envelope_id TEXT PRIMARY KEY NOT NULL,\n"
    "  route INTEGER NOT NULL CHECK(route IN (0, 1)),\n"
    "  sender_user_number TEXT,\n"
    "  sender_identity_public_key TEXT,\n"
    "  sender_signed_prekey_public TEXT,\n"
    "  sender_signed_prekey_signature TEXT,\n"
    "  sender_crypto_version INTEGER,\n"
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

// The upper bound 4294967295 is 2^32 - 1, the largest unsigned 32-bit value, so prekey_id must be
// bound and read as a 64-bit integer or an unsigned 32-bit one. The key is the envelope: one
// envelope records one prekey, but nothing here stops two envelopes from recording the same
// prekey_id. Deleting the envelope deletes the record.
constexpr SchemaObject localOneTimePrekeyConsumptionsV16 = table("local_one_time_prekey_consumptions",
    "CREATE TABLE local_one_time_prekey_consumptions(\n"
    "  envelope_id TEXT PRIMARY KEY NOT NULL,\n"
    "  prekey_id INTEGER NOT NULL CHECK(prekey_id > 0 AND prekey_id <= 4294967295),\n"
    "  FOREIGN KEY(envelope_id) REFERENCES inbound_envelopes(envelope_id) ON DELETE CASCADE\n"
    ")");

// An outgoing projection comes from the outbox, an incoming one from an envelope, never both.
constexpr SchemaObject runtimeProjectionsV19 = table("runtime_projections",
    "CREATE TABLE runtime_projections(\n"
    "  projection_id TEXT PRIMARY KEY NOT NULL,\n"
    "  message_id TEXT,\n"
    "  conversation_id TEXT NOT NULL,\n"
    "  client_message_id TEXT,\n"
    "  body BLOB NOT NULL CHECK(length(body) > 0),\n"
    "  created_at TEXT NOT NULL,\n"
    "  direction INTEGER NOT NULL,\n"
    "  state INTEGER NOT NULL,\n"
    "  source_outbox_id TEXT UNIQUE,\n"
    "  source_envelope_id TEXT UNIQUE,\n"
    "  generation INTEGER NOT NULL,\n"
    "  CHECK((direction=0 AND source_outbox_id IS NOT NULL AND source_envelope_id IS NULL)"
    " OR (direction=1 AND source_envelope_id IS NOT NULL AND source_outbox_id IS NULL))\n"
    ")");

// Adds a third source to the V19 rule, so exactly one of the three source columns is set. An
// outbox source still forces direction 0 and an envelope source direction 1, but a history source
// leaves direction open: the same source_history_message_id is accepted with 0 or with 1. UNIQUE
// on the nullable sources allows any number of NULLs and refuses only a repeated id, so one source
// cannot yield two projections.
constexpr SchemaObject runtimeProjectionsV34 = table("runtime_projections",
    "CREATE TABLE runtime_projections(\n"
    "  projection_id TEXT PRIMARY KEY NOT NULL,\n"
    "  message_id TEXT,\n"
    "  conversation_id TEXT NOT NULL,\n"
    "  client_message_id TEXT,\n"
    "  body BLOB NOT NULL CHECK(length(body) > 0),\n"
    "  created_at TEXT NOT NULL,\n"
    "  direction INTEGER NOT NULL,\n"
    "  state INTEGER NOT NULL,\n"
    "  source_outbox_id TEXT UNIQUE,\n"
    "  source_envelope_id TEXT UNIQUE,\n"
    "  generation INTEGER NOT NULL,\n"
    "  source_history_message_id TEXT UNIQUE,\n"
    "  CHECK((source_outbox_id IS NOT NULL AND source_envelope_id IS NULL"
    " AND source_history_message_id IS NULL AND direction=0)"
    " OR (source_envelope_id IS NOT NULL AND source_outbox_id IS NULL"
    " AND source_history_message_id IS NULL AND direction=1)"
    " OR (source_outbox_id IS NULL AND source_envelope_id IS NULL AND source_history_message_id IS NOT NULL))\n"
    ")");

// Table CHECKs 1 to 3 of the final form: states by direction, failure columns by state, retry
// states by direction.
constexpr SchemaObject runtimeAttachmentTransfersV21 = table("runtime_attachment_transfers",
    "CREATE TABLE runtime_attachment_transfers(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL CHECK(length(transfer_id) > 0),\n"
    "  direction INTEGER NOT NULL CHECK(direction IN (0, 1)),\n"
    "  state INTEGER NOT NULL CHECK(state BETWEEN 0 AND 15),\n"
    "  generation INTEGER NOT NULL CHECK(generation > 0),\n"
    "  chunk_count INTEGER NOT NULL CHECK(chunk_count BETWEEN 1 AND 8192),\n"
    "  retry_pending INTEGER NOT NULL CHECK(retry_pending IN (0, 1)),\n"
    "  retry_state INTEGER,\n"
    "  last_error_code TEXT,\n"
    "  CHECK((direction = 0 AND (state BETWEEN 0 AND 7 OR state BETWEEN 12 AND 15))"
    " OR (direction = 1 AND state BETWEEN 8 AND 15)),\n"
    "  CHECK((state = 13 AND retry_pending = 1 AND retry_state IS NOT NULL"
    " AND last_error_code IS NOT NULL AND length(last_error_code) > 0)"
    " OR (state = 14 AND retry_pending = 0 AND retry_state IS NULL"
    " AND last_error_code IS NOT NULL AND length(last_error_code) > 0)"
    " OR (state NOT IN (13, 14) AND retry_pending = 0 AND retry_state IS NULL AND last_error_code IS NULL)),\n"
    "  CHECK(retry_state IS NULL OR (direction = 0 AND retry_state BETWEEN 0 AND 7)"
    " OR (direction = 1 AND retry_state BETWEEN 8 AND 11))\n"
    ")");

// chunk_index runs from 0 to 8191, which fits the parent's largest chunk_count of 8192. The CHECK
// cannot see the parent row, so keeping the index below that transfer's own count is up to the
// writer: with chunk_count 2, index 5 is still accepted here. ciphertext_identity is NULL exactly
// in state 0, so the UPDATE that leaves state 0 must set it in the same statement.
constexpr SchemaObject runtimeAttachmentChunksV21 = table("runtime_attachment_chunks",
    "CREATE TABLE runtime_attachment_chunks(\n"
    "  transfer_id TEXT NOT NULL,\n"
    "  chunk_index INTEGER NOT NULL CHECK(chunk_index BETWEEN 0 AND 8191),\n"
    "  state INTEGER NOT NULL CHECK(state BETWEEN 0 AND 5),\n"
    "  ciphertext_identity TEXT,\n"
    "  PRIMARY KEY(transfer_id, chunk_index),\n"
    "  CHECK((state = 0 AND ciphertext_identity IS NULL)"
    " OR (state BETWEEN 1 AND 5 AND ciphertext_identity IS NOT NULL AND length(ciphertext_identity) > 0)),\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE\n"
    ")");

// The final CHECKs with opaque_crypto_record where the final form names attachment_id, and
// nothing pairing the record with an id (there is no id yet).
constexpr SchemaObject runtimeAttachmentTransfersV22 = table("runtime_attachment_transfers",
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
    "  CHECK(opaque_crypto_record IS NULL OR length(opaque_crypto_record) BETWEEN 1 AND 16457),\n"
    "  CHECK(direction = 0 OR (source_storage_key IS NULL"
    " AND (state IN (14, 15) OR opaque_crypto_record IS NOT NULL))),\n"
    "  CHECK(direction = 1 OR ((opaque_crypto_record IS NULL OR source_storage_key IS NOT NULL)"
    " AND (state <> 0 OR (source_storage_key IS NULL AND opaque_crypto_record IS NULL))"
    " AND (state <> 1 OR (source_storage_key IS NOT NULL AND opaque_crypto_record IS NULL))"
    " AND (state NOT BETWEEN 2 AND 12 OR (source_storage_key IS NOT NULL AND opaque_crypto_record IS NOT NULL)))),\n"
    "  CHECK(direction = 1 OR state <> 13"
    " OR (retry_state = 0 AND source_storage_key IS NULL)"
    " OR (retry_state = 1 AND source_storage_key IS NOT NULL AND opaque_crypto_record IS NULL)"
    " OR (retry_state BETWEEN 2 AND 7 AND source_storage_key IS NOT NULL AND opaque_crypto_record IS NOT NULL))\n"
    ")");

// The storage key now moves together with the identity: both are NULL in state 0 and both are set
// in states 1 to 5. A V21 row in state 1 to 5 has no storage key, so it cannot be copied here
// unchanged. The identity also gains an upper limit of 128 that V21 did not have.
constexpr SchemaObject runtimeAttachmentChunksV22 = table("runtime_attachment_chunks",
    "CREATE TABLE runtime_attachment_chunks(\n"
    "  transfer_id TEXT NOT NULL,\n"
    "  chunk_index INTEGER NOT NULL CHECK(chunk_index BETWEEN 0 AND 8191),\n"
    "  state INTEGER NOT NULL CHECK(state BETWEEN 0 AND 5),\n"
    "  ciphertext_identity TEXT,\n"
    "  ciphertext_storage_key TEXT,\n"
    "  PRIMARY KEY(transfer_id, chunk_index),\n"
    "  CHECK((state = 0 AND ciphertext_identity IS NULL AND ciphertext_storage_key IS NULL)"
    " OR (state BETWEEN 1 AND 5"
    " AND ciphertext_identity IS NOT NULL AND length(ciphertext_identity) BETWEEN 1 AND 128"
    " AND ciphertext_storage_key IS NOT NULL AND length(ciphertext_storage_key) BETWEEN 1 AND 512)),\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE\n"
    ")");

// One route per transfer, since transfer_id is the whole key. The CHECK compares user numbers
// only, so a route between two devices of the same user is refused even though the device ids
// differ. Metadata is absent here; runtimeAttachmentDescriptorRoutesMetadata appends it to this
// statement.
constexpr SchemaObject runtimeAttachmentDescriptorRoutesV25 = table("runtime_attachment_descriptor_routes",
    "CREATE TABLE runtime_attachment_descriptor_routes(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL,\n"
    "  conversation_id TEXT NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  owner_user_number TEXT NOT NULL CHECK(length(owner_user_number) > 0),\n"
    "  owner_device_id TEXT NOT NULL CHECK(length(owner_device_id) > 0),\n"
    "  recipient_user_number TEXT NOT NULL CHECK(length(recipient_user_number) > 0),\n"
    "  recipient_device_id TEXT NOT NULL CHECK(length(recipient_device_id) > 0),\n"
    "  created_at TEXT NOT NULL CHECK(length(created_at) > 0),\n"
    "  CHECK(owner_user_number <> recipient_user_number),\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE\n"
    ")");

// Needs the attachment_id column, which the V22 transfers table does not have, so the table must
// gain it before this index can be created. Transfers without an id stay out of the index and may
// be any number; two transfers with the same id are refused whatever their directions. An upsert
// that names attachment_id as its conflict target has to repeat the WHERE condition.
constexpr SchemaObject idxRuntimeAttachmentTransfersAttachmentIdV26 = index(
    "idx_runtime_attachment_transfers_attachment_id", "runtime_attachment_transfers",
    "CREATE UNIQUE INDEX idx_runtime_attachment_transfers_attachment_id"
    " ON runtime_attachment_transfers(attachment_id) WHERE attachment_id IS NOT NULL");

// Shares its name with the V26 index, so that one must be dropped first. Uniqueness now covers
// direction 1 only: two direction 0 transfers may carry the same attachment_id, as may one of each
// direction, but a second direction 1 transfer with that id is refused. Code that looks up a
// transfer by attachment_id alone can therefore meet several rows.
constexpr SchemaObject idxRuntimeAttachmentTransfersAttachmentIdV42 = index(
    "idx_runtime_attachment_transfers_attachment_id", "runtime_attachment_transfers",
    "CREATE UNIQUE INDEX idx_runtime_attachment_transfers_attachment_id"
    " ON runtime_attachment_transfers(attachment_id) WHERE attachment_id IS NOT NULL AND direction=1");

// The allowed states 7, 14 and 15 belong to the transfer's own state range, where 7 is open to
// direction 0 only. This table does not check that the parent really is in that state, so the
// writer has to keep the two in step. The cascade removes the row along with the transfer, so
// whatever it is needed for must be done before that delete.
constexpr SchemaObject runtimeAttachmentArtifactCleanupV28 = table("runtime_attachment_artifact_cleanup",
    "CREATE TABLE runtime_attachment_artifact_cleanup(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL,\n"
    "  generation INTEGER NOT NULL CHECK(generation > 0),\n"
    "  terminal_state INTEGER NOT NULL CHECK(terminal_state IN (7,14,15)),\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE\n"
    ")");

// The parent is the inbound descriptor, not the transfer, so the descriptor row must exist first
// and deleting it drops this record. storage_key is UNIQUE, so two transfers cannot point at one
// stored object. The largest byte_length, 2147483648, is 2^31, one more than a signed 32-bit
// integer holds, so it has to be read as 64 bits.
constexpr SchemaObject runtimeInboundAttachmentArtifactsV29 = table("runtime_inbound_attachment_artifacts",
    "CREATE TABLE runtime_inbound_attachment_artifacts(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL,\n"
    "  storage_key TEXT NOT NULL UNIQUE CHECK(length(storage_key) BETWEEN 1 AND 512),\n"
    "  content_identity TEXT NOT NULL CHECK(length(content_identity) BETWEEN 1 AND 128),\n"
    "  byte_length INTEGER NOT NULL CHECK(byte_length > 0 AND byte_length <= 2147483648),\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_inbound_attachment_descriptors(transfer_id) ON DELETE CASCADE\n"
    ")");

// The CHECKs tie the columns to kind and state, so a transition must write them in one UPDATE.
// Kind 0 carries no devices, session or artifact and cannot be in state 0. Kinds 1 and 2 need
// devices and a session; their artifact is NULL in state 0, required in states 1 and 2, and
// optional in state 3. Only kind 2 has replacement text and a positive expected_revision. When it
// reaches state 2 with expected_revision 4, server_revision must be 5 and server_edited_at set;
// elsewhere both are NULL. A pending retry needs state 0 or 1 and an error code.
constexpr SchemaObject runtimeOutboundMessageMutationsV37 = table("runtime_outbound_message_mutations",
    "CREATE TABLE runtime_outbound_message_mutations(\n"
    "  mutation_id TEXT PRIMARY KEY NOT NULL CHECK(length(mutation_id) > 0),\n"
    "  conversation_id TEXT NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  message_id TEXT NOT NULL CHECK(length(message_id) > 0),\n"
    "  kind INTEGER NOT NULL CHECK(kind BETWEEN 0 AND 2),\n"
    "  expected_revision INTEGER NOT NULL CHECK(expected_revision>=0),\n"
    "  replacement_plaintext BLOB,\n"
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
    " AND sender_device_id IS NULL AND recipient_device_id IS NULL"
    " AND session_key IS NULL AND authenticated_artifact IS NULL AND state<>0)"
    " OR (kind IN (1,2)"
    " AND sender_device_id IS NOT NULL AND recipient_device_id IS NOT NULL AND session_key IS NOT NULL"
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
    ")");

// A row can start with just transfer_id and item_id, and the other ids can be filled in later.
// UNIQUE lets many rows hold a NULL outbox_id or message_id at once, but once set, each value
// belongs to one transfer. client_message_id has no such rule and may repeat. An id that is not
// yet known must be NULL, since an empty string fails the length CHECKs.
constexpr SchemaObject runtimeAttachmentMessageCorrelationsV40 = table("runtime_attachment_message_correlations",
    "CREATE TABLE runtime_attachment_message_correlations(\n"
    "  transfer_id TEXT PRIMARY KEY NOT NULL,\n"
    "  item_id TEXT NOT NULL UNIQUE CHECK(length(item_id)>0),\n"
    "  outbox_id TEXT UNIQUE,\n"
    "  client_message_id TEXT,\n"
    "  message_id TEXT UNIQUE,\n"
    "  CHECK(outbox_id IS NULL OR length(outbox_id)>0),\n"
    "  CHECK(client_message_id IS NULL OR length(client_message_id)>0),\n"
    "  CHECK(message_id IS NULL OR length(message_id)>0),\n"
    "  FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id) ON DELETE CASCADE\n"
    ")");

// NOT GLOB '*[^0-9a-f]*' refuses text holding any character outside the set, and GLOB is
// case-sensitive, so both identities must be exactly 64 lower-case hex digits: one 'A' in place of
// 'a' is refused. application_metadata may be empty but not NULL, whereas opaque_crypto_record
// needs at least one byte. The cache entry must be inserted first, and removing it also removes
// the material needed for reuse.
constexpr SchemaObject runtimeMediaReuseMaterialsV42 = table("runtime_media_reuse_materials",
    "CREATE TABLE runtime_media_reuse_materials(\n"
    "  content_identity TEXT PRIMARY KEY NOT NULL"
    " CHECK(length(content_identity)=64 AND content_identity NOT GLOB '*[^0-9a-f]*'),\n"
    "  account_reuse_identity TEXT NOT NULL UNIQUE"
    " CHECK(length(account_reuse_identity)=64 AND account_reuse_identity NOT GLOB '*[^0-9a-f]*'),\n"
    "  attachment_id BLOB NOT NULL UNIQUE CHECK(length(attachment_id)=16),\n"
    "  plaintext_size INTEGER NOT NULL CHECK(plaintext_size BETWEEN 1 AND 2147483648),\n"
    "  chunk_count INTEGER NOT NULL CHECK(chunk_count BETWEEN 1 AND 8192),\n"
    "  application_metadata BLOB NOT NULL CHECK(length(application_metadata)<=16384),\n"
    "  opaque_crypto_record BLOB NOT NULL CHECK(length(opaque_crypto_record) BETWEEN 1 AND 16457),\n"
    "  FOREIGN KEY(content_identity) REFERENCES runtime_media_cache_entries(content_identity) ON DELETE CASCADE\n"
    ")");

// conversation_id is the whole key, so a conversation holds one decision, and one for another
// recipient device has to replace it instead of being added beside it. There is no foreign key, so
// no other table's delete clears these rows through a cascade.
constexpr SchemaObject runtimeDirectRelationDecisionsV43 = table("runtime_direct_relation_decisions",
    "CREATE TABLE runtime_direct_relation_decisions(\n"
    "  conversation_id TEXT PRIMARY KEY NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  recipient_user_id TEXT NOT NULL CHECK(length(recipient_user_id) > 0),\n"
    "  recipient_device_id TEXT NOT NULL CHECK(length(recipient_device_id) > 0),\n"
    "  decision_code INTEGER NOT NULL CHECK(decision_code BETWEEN 1 AND 4),\n"
    "  relation_revision INTEGER NOT NULL CHECK(relation_revision>0),\n"
    "  decision_version INTEGER NOT NULL CHECK(decision_version>0)\n"
    ")");

// The key is the same three columns as the foreign key, so an event has at most one decision, and
// the event must be stored before it. SQLite also needs those three columns to be the primary key
// or a unique index of the parent; otherwise writes here fail with a foreign key mismatch. Unlike
// the direct table, conversation_id is plain data here, so one conversation may have many rows.
constexpr SchemaObject runtimeCriticalRelationDecisionsV43 = table("runtime_critical_relation_decisions",
    "CREATE TABLE runtime_critical_relation_decisions(\n"
    "  recipient_user_id TEXT NOT NULL CHECK(length(recipient_user_id) > 0),\n"
    "  recipient_device_id TEXT NOT NULL CHECK(length(recipient_device_id) > 0),\n"
    "  resume_cursor TEXT NOT NULL CHECK(length(resume_cursor) > 0),\n"
    "  conversation_id TEXT NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  decision_code INTEGER NOT NULL CHECK(decision_code BETWEEN 1 AND 4),\n"
    "  relation_revision INTEGER NOT NULL CHECK(relation_revision>0),\n"
    "  decision_version INTEGER NOT NULL CHECK(decision_version>0),\n"
    "  PRIMARY KEY(recipient_user_id,recipient_device_id,resume_cursor),\n"
    "  FOREIGN KEY(recipient_user_id,recipient_device_id,resume_cursor)"
    " REFERENCES runtime_critical_application_events(recipient_user_id,recipient_device_id,resume_cursor)"
    " ON DELETE CASCADE\n"
    ")");

// removed_up_to_at only has to be non-empty, so text such as 'yesterday' is accepted here but
// refused by the V65 shape. Rows carried over to V65 need a readable time as well as a value for
// confirmed, which has no default there.
constexpr SchemaObject runtimeRemovedConversationsV64 = table("runtime_removed_conversations",
    "CREATE TABLE runtime_removed_conversations(\n"
    "  conversation_id TEXT PRIMARY KEY NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  removed_up_to_at TEXT NOT NULL CHECK(length(removed_up_to_at) > 0),\n"
    "  removed_up_to_message_id TEXT,\n"
    "  generation INTEGER NOT NULL CHECK(generation>0)\n"
    ")");

// A point strftime cannot read compares as NULL with everything, so it is refused.
constexpr SchemaObject runtimeRemovedConversationsV65 = table("runtime_removed_conversations",
    "CREATE TABLE runtime_removed_conversations(\n"
    "  conversation_id TEXT PRIMARY KEY NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  removed_up_to_at TEXT NOT NULL CHECK(strftime('%Y-%m-%dT%H:%M:%fZ', removed_up_to_at) IS NOT NULL),\n"
    "  removed_up_to_message_id TEXT,\n"
    "  confirmed INTEGER NOT NULL CHECK(confirmed IN (0,1)),\n"
    "  generation INTEGER NOT NULL CHECK(generation>0)\n"
    ")");

// Here the message id is required and non-empty, while the removal tables let theirs be NULL. The
// strftime CHECK proves that the time can be read, not that it is written in that format: a date
// without a time also passes, being read as midnight, and is stored as given. Readers that compare
// such points as plain text cannot count on one format.
constexpr SchemaObject runtimeConversationReadsV66 = table("runtime_conversation_reads",
    "CREATE TABLE runtime_conversation_reads(\n"
    "  conversation_id TEXT PRIMARY KEY NOT NULL CHECK(length(conversation_id) > 0),\n"
    "  read_up_to_at TEXT NOT NULL CHECK(strftime('%Y-%m-%dT%H:%M:%fZ', read_up_to_at) IS NOT NULL),\n"
    "  read_up_to_message_id TEXT NOT NULL CHECK(length(read_up_to_message_id)>0),\n"
    "  generation INTEGER NOT NULL CHECK(generation>0),\n"
    "  reported INTEGER NOT NULL CHECK(reported IN (0,1))\n"
    ")");

// The column is nullable and has no default, so envelopes stored before the step read NULL.
constexpr AddedColumn inboundEnvelopesResumeCursor{&inboundEnvelopesV3, "resume_cursor TEXT"};
// For rows without a successor every comparison is NULL, so the CHECK passes and existing rows
// need no value. With prekey_id 7, a successor of 8 is accepted and 7 is refused. The explicit
// word NULL is part of the definition that goes into the kept text, so dropping it as redundant
// would break the match.
constexpr AddedColumn localOneTimePrekeyConsumptionsSuccessor{
    &localOneTimePrekeyConsumptionsV16,
    "successor_prekey_id INTEGER NULL CHECK(successor_prekey_id > 0 AND successor_prekey_id <= 4294967295"
    " AND successor_prekey_id != prekey_id)"};
// Builds on the V15 shape, not V13. The new column stands outside the all-or-none CHECK, so it may
// be set or NULL with either route and whether or not the sender columns are filled.
constexpr AddedColumn runtimeInboundCryptoContextOwner{&runtimeInboundCryptoContextV15, "owner_user_number TEXT"};
// The column has no CHECK, so NULL and an empty blob are both accepted, and readers must handle
// each. The reuse table, by contrast, refuses NULL metadata and caps its length at 16384.
constexpr AddedColumn runtimeAttachmentDescriptorRoutesMetadata{&runtimeAttachmentDescriptorRoutesV25,
                                                                "application_metadata BLOB"};

}  // namespace vesk::runtime::schema
