#include "schema/schema_layouts.h"

#include <array>

namespace vesk::runtime::layouts {
namespace {

// The declared type is compared as text, not by affinity. A column declared INT behaves like
// INTEGER in most tables, yet it would not match kInteger.
constexpr std::string_view kText = "TEXT";
constexpr std::string_view kInteger = "INTEGER";
constexpr std::string_view kBlob = "BLOB";

// A column without DEFAULT.
constexpr ExpectedColumn col(std::string_view name, std::string_view type, bool notNull, int primaryKey = 0) {
    // std::nullopt demands that the column has no DEFAULT at all; it does not mean "ignore the
    // default". primaryKey follows table_info: 0 for a column outside the key, otherwise its place
    // counted from 1. The key columns below also pass notNull as true, because in an ordinary
    // rowid table SQLite reports notnull 0 for a TEXT or BLOB key unless NOT NULL is declared.
    return ExpectedColumn{name, type, notNull, std::nullopt, primaryKey};
}

// A NOT NULL column with a DEFAULT.
constexpr ExpectedColumn colDefault(std::string_view name, std::string_view type, std::string_view value) {
    // The value is the DEFAULT expression as SQLite reports it, not the stored value. "1" matches
    // DEFAULT 1, while DEFAULT '1' would be reported with its quotes and fail. NOT NULL and key
    // place 0 are fixed here, so a nullable column with a default needs its own ExpectedColumn.
    return ExpectedColumn{name, type, true, value, 0};
}

// Views the leading `count` entries without copying them, so several forms of a table can share
// one array. It fits only when the older form equals the newer one with columns cut from the end;
// a column added in the middle or changed in place needs a separate array.
template <std::size_t N>
constexpr std::span<const ExpectedColumn> first(const std::array<ExpectedColumn, N>& columns, std::size_t count) {
    // `count` must not exceed N, or the span would describe entries the array does not have. The
    // array must also have static storage, as those below do, because the span only points into
    // it.
    return std::span<const ExpectedColumn>(columns.data(), count);
}

// The key is a BLOB, so session keys are compared as raw bytes. Tables below that carry a
// session_key declare it BLOB as well, which matters because SQLite never treats a TEXT value and
// a BLOB value as equal.
constexpr std::array kCryptoSessions{
    col("session_key", kBlob, true, 1),
    col("record", kBlob, true),
};

// session_key may be NULL, so a row can exist before or without a session, while ciphertext must
// always be present. last_error_code is nullable too, which lets a row carry no error.
constexpr std::array kRuntimeOutbox{
    col("outbox_id", kText, true, 1),
    col("conversation_id", kText, true),
    col("client_message_id", kText, true),
    col("session_key", kBlob, false),
    col("ciphertext", kBlob, true),
    col("state", kInteger, true),
    col("generation", kInteger, true),
    col("retry_pending", kInteger, true),
    col("last_error_code", kText, false),
};

// Being keyed by outbox_id alone, the table holds at most one relation_revision for an outbox
// entry.
constexpr std::array kRuntimeOutboxRelationBindings{
    col("outbox_id", kText, true, 1),
    col("relation_revision", kInteger, true),
};

// The key is client_message_id, not outbox_id as in the neighbouring outbox tables. The layout
// says nothing about whether outbox_id is unique here, since table_info does not report UNIQUE
// constraints or indexes; the index checks exist for that.
constexpr std::array kRuntimeOutboxCompletions{
    col("client_message_id", kText, true, 1),
    col("outbox_id", kText, true),
    col("conversation_id", kText, true),
    col("server_message_id", kText, true),
    col("server_envelope_id", kText, true),
    col("generation", kInteger, true),
};

// Unlike in runtime_outbox, session_key is NOT NULL here, so the presence of a row always means
// that a key is recorded for the entry.
constexpr std::array kRuntimeEstablishedOutboxSessions{
    col("outbox_id", kText, true, 1),
    col("session_key", kBlob, true),
};

// All four columns are required, so a stored route always names a recipient device. A route whose
// device is not known has to go into the pending table below.
constexpr std::array kRuntimeOutboundRoutes{
    col("outbox_id", kText, true, 1),
    col("owner_user_number", kText, true),
    col("recipient_user_number", kText, true),
    col("recipient_device_id", kText, true),
};

// The same columns as runtime_outbound_routes without recipient_device_id. They are kept as a
// separate array although they form a prefix of it, because they describe a different table and
// may change on their own.
constexpr std::array kRuntimePendingDirectOutboundRoutes{
    col("outbox_id", kText, true, 1),
    col("owner_user_number", kText, true),
    col("recipient_user_number", kText, true),
};

// Versions 1 (14 columns), 3 (15) and 4 onward (16) are prefixes of one list.
constexpr std::array kInboundEnvelopes{
    col("envelope_id", kText, true, 1),
    col("conversation_id", kText, true),
    col("sender_user_id", kText, true),
    col("sender_device_id", kText, true),
    col("recipient_user_id", kText, true),
    col("recipient_device_id", kText, true),
    col("ciphertext", kBlob, true),
    col("ciphertext_format", kText, true),
    col("received_at", kText, true),
    col("state", kInteger, true),
    col("session_key", kBlob, false),
    col("message_id", kText, false),
    col("last_error_code", kText, false),
    col("generation", kInteger, true),
    col("delivery_ack_pending", kInteger, true),
    col("resume_cursor", kText, false),
};

// Shares its key, envelope_id, with inbound_envelopes, so an envelope has at most one plaintext
// row.
constexpr std::array kInboundProjections{
    col("envelope_id", kText, true, 1),
    col("plaintext", kBlob, true),
};

// The key is the pair of user (place 1) and device (place 2), which gives one cursor per recipient
// device. source_envelope_id may be NULL, so a cursor need not come from an envelope.
constexpr std::array kRuntimeResumeCursors{
    col("recipient_user_id", kText, true, 1),
    col("recipient_device_id", kText, true, 2),
    col("cursor", kText, true),
    col("source_envelope_id", kText, false),
    col("generation", kInteger, true),
};

// resume_cursor is the third part of the key, so a device can have many events but only one at a
// given cursor. The places 1, 2 and 3 are checked as well as the columns: a key declared in
// another order would fail.
constexpr std::array kRuntimeCriticalApplicationEvents{
    col("recipient_user_id", kText, true, 1),
    col("recipient_device_id", kText, true, 2),
    col("resume_cursor", kText, true, 3),
    col("event_type", kText, true),
    col("payload", kBlob, true),
    col("generation", kInteger, true),
};

// Uses the same three-part key as the critical application events, so the two tables can be
// matched row by row on user, device and cursor. It has no generation column, unlike its
// neighbour.
constexpr std::array kRuntimeCriticalRelationDecisions{
    col("recipient_user_id", kText, true, 1),
    col("recipient_device_id", kText, true, 2),
    col("resume_cursor", kText, true, 3),
    col("conversation_id", kText, true),
    col("decision_code", kInteger, true),
    col("relation_revision", kInteger, true),
    col("decision_version", kInteger, true),
};

// Here conversation_id alone is the key and there is no resume_cursor, so the table keeps one
// decision per conversation, while runtime_critical_relation_decisions keeps one per cursor.
constexpr std::array kRuntimeDirectRelationDecisions{
    col("conversation_id", kText, true, 1),
    col("recipient_user_id", kText, true),
    col("recipient_device_id", kText, true),
    col("decision_code", kInteger, true),
    col("relation_revision", kInteger, true),
    col("decision_version", kInteger, true),
};

// Keyed like the critical events, by user, device and cursor. payload_length is stored beside the
// payload as its own column; the layout only proves that both exist, not that they agree.
constexpr std::array kRuntimeQuarantinedReplayRecords{
    col("recipient_user_id", kText, true, 1),
    col("recipient_device_id", kText, true, 2),
    col("resume_cursor", kText, true, 3),
    col("event_type", kText, true),
    col("reason", kInteger, true),
    col("payload", kBlob, true),
    col("payload_length", kInteger, true),
    col("generation", kInteger, true),
};

// removed_up_to_message_id is nullable, so a removal can be bounded by time alone. The matching
// column in runtime_conversation_reads is NOT NULL, so the two tables cannot share code that
// stores NULL there.
constexpr std::array kRuntimeRemovedConversations{
    col("conversation_id", kText, true, 1),
    col("removed_up_to_at", kText, true),
    col("removed_up_to_message_id", kText, false),
    col("confirmed", kInteger, true),
    col("generation", kInteger, true),
};

// Both parts of the read position are required. The flag `reported` comes after generation,
// whereas `confirmed` comes before it in runtime_removed_conversations; swapping the two entries
// would make the comparison fail even though the column set is the same.
constexpr std::array kRuntimeConversationReads{
    col("conversation_id", kText, true, 1),
    col("read_up_to_at", kText, true),
    col("read_up_to_message_id", kText, true),
    col("generation", kInteger, true),
    col("reported", kInteger, true),
};

// Versions before 68 keep body NOT NULL; their 11-, 12-, 14- and 15-column forms are prefixes.
constexpr std::array kRuntimeProjectionsBefore68{
    col("projection_id", kText, true, 1),
    col("message_id", kText, false),
    col("conversation_id", kText, true),
    col("client_message_id", kText, false),
    col("body", kBlob, true),
    col("created_at", kText, true),
    col("direction", kInteger, true),
    col("state", kInteger, true),
    col("source_outbox_id", kText, false),
    col("source_envelope_id", kText, false),
    col("generation", kInteger, true),
    col("source_history_message_id", kText, false),
    colDefault("revision", kInteger, "1"),
    col("edited_at", kText, false),
    col("reply_to_message_id", kText, false),
};

// Differs from the list above in two ways: body is nullable, and kind and attachment_transfer_id
// follow at the end. The change to body sits at the fifth entry, so no older form longer than four
// columns can be taken as a prefix of this array. That is why both lists exist.
constexpr std::array kRuntimeProjections{
    col("projection_id", kText, true, 1),
    col("message_id", kText, false),
    col("conversation_id", kText, true),
    col("client_message_id", kText, false),
    col("body", kBlob, false),
    col("created_at", kText, true),
    col("direction", kInteger, true),
    col("state", kInteger, true),
    col("source_outbox_id", kText, false),
    col("source_envelope_id", kText, false),
    col("generation", kInteger, true),
    col("source_history_message_id", kText, false),
    colDefault("revision", kInteger, "1"),
    col("edited_at", kText, false),
    col("reply_to_message_id", kText, false),
    colDefault("kind", kInteger, "1"),
    col("attachment_transfer_id", kText, false),
};

// error_code is NOT NULL, so a row here always states why the content was set aside, and the
// plaintext itself is kept with it.
constexpr std::array kRuntimeUnsupportedMessageContents{
    col("envelope_id", kText, true, 1),
    col("plaintext", kBlob, true),
    col("error_code", kText, true),
};

// replacement_plaintext is nullable because not every mutation need carry a new body. The layout
// cannot tie it to `kind`; table_info reports no CHECK constraints.
constexpr std::array kRuntimeMessageMutations{
    col("mutation_id", kText, true, 1),
    col("conversation_id", kText, true),
    col("message_id", kText, true),
    col("kind", kInteger, true),
    col("author_direction", kInteger, true),
    col("expected_revision", kInteger, true),
    col("replacement_plaintext", kBlob, false),
    col("mutated_at", kText, true),
    col("generation", kInteger, true),
    col("disposition", kInteger, true),
};

// Keyed by message_id, so a message has at most one tombstone, which names the mutation behind it
// through the required mutation_id.
constexpr std::array kRuntimeMessageTombstones{
    col("message_id", kText, true, 1),
    col("conversation_id", kText, true),
    col("visibility", kInteger, true),
    col("mutation_id", kText, true),
    col("generation", kInteger, true),
};

// The key is message_id plus revision, so each revision of a message has its own row. For example,
// revisions 1 and 2 of one message are two rows, and a second row for revision 2 would break the
// key. body stays NOT NULL here, although runtime_projections allows NULL.
constexpr std::array kRuntimeMessageProjectionRevisions{
    col("message_id", kText, true, 1),
    col("revision", kInteger, true, 2),
    col("conversation_id", kText, true),
    col("body", kBlob, true),
    col("applied_at", kText, true),
    col("generation", kInteger, true),
};

// The 17-column form, without recipient_user_number. It needs its own array because the newer list
// has that column in the middle: after replacement_plaintext the two lists are shifted by one
// entry.
constexpr std::array kRuntimeOutboundMessageMutations17{
    col("mutation_id", kText, true, 1),
    col("conversation_id", kText, true),
    col("message_id", kText, true),
    col("kind", kInteger, true),
    col("expected_revision", kInteger, true),
    col("replacement_plaintext", kBlob, false),
    col("sender_device_id", kText, false),
    col("recipient_device_id", kText, false),
    col("session_key", kBlob, false),
    col("used_at", kText, true),
    col("generation", kInteger, true),
    col("state", kInteger, true),
    col("retry_pending", kInteger, true),
    col("last_error_code", kText, false),
    col("authenticated_artifact", kBlob, false),
    col("server_revision", kInteger, false),
    col("server_edited_at", kText, false),
};

// recipient_user_number is the seventh entry, before sender_device_id. SQLite's ADD COLUMN only
// appends, so a table altered that way would have the right columns in the wrong order and would
// not match. New columns must be listed where the CREATE TABLE text puts them.
constexpr std::array kRuntimeOutboundMessageMutations{
    col("mutation_id", kText, true, 1),
    col("conversation_id", kText, true),
    col("message_id", kText, true),
    col("kind", kInteger, true),
    col("expected_revision", kInteger, true),
    col("replacement_plaintext", kBlob, false),
    col("recipient_user_number", kText, false),
    col("sender_device_id", kText, false),
    col("recipient_device_id", kText, false),
    col("session_key", kBlob, false),
    col("used_at", kText, true),
    col("generation", kInteger, true),
    col("state", kInteger, true),
    col("retry_pending", kInteger, true),
    col("last_error_code", kText, false),
    col("authenticated_artifact", kBlob, false),
    col("server_revision", kInteger, false),
    col("server_edited_at", kText, false),
};

// The two-column key is the target of the foreign key from session_identity_binding, so changing
// these names or their key places also affects sessionBindingReferencesTrust.
constexpr std::array kRemoteIdentityTrust{
    col("remote_user_number", kText, true, 1),
    col("remote_device_id", kText, true, 2),
    col("identity_public_key", kText, true),
    col("state", kInteger, true),
    col("revision", kInteger, true),
};

// remote_user_number and remote_device_id refer to the key of remote_identity_trust. table_info
// does not report foreign keys, so a match with this layout does not prove the reference;
// sessionBindingReferencesTrust checks it separately.
constexpr std::array kSessionIdentityBinding{
    col("session_key", kBlob, true, 1),
    col("remote_user_number", kText, true),
    col("remote_device_id", kText, true),
    col("authorized_identity_public_key", kText, true),
    col("authorized_trust_revision", kInteger, true),
    col("state", kInteger, true),
    col("block_reason", kInteger, true),
};

// The older form is the first two entries. successor_prekey_id is nullable, so a consumption can
// be recorded with no successor.
constexpr std::array kLocalOneTimePrekeyConsumptions{
    col("envelope_id", kText, true, 1),
    col("prekey_id", kInteger, true),
    col("successor_prekey_id", kInteger, false),
};

// The 6-column form has no user numbers. It is not a prefix of the next list, where
// sender_user_number stands third, directly after route.
constexpr std::array kRuntimeInboundCryptoContext6{
    col("envelope_id", kText, true, 1),
    col("route", kInteger, true),
    col("sender_identity_public_key", kText, false),
    col("sender_signed_prekey_public", kText, false),
    col("sender_signed_prekey_signature", kText, false),
    col("sender_crypto_version", kInteger, false),
};

// The 7-column form stops before owner_user_number, so it is a prefix of this list. Apart from
// envelope_id and route the columns are nullable, so a row can record a route with no sender keys.
constexpr std::array kRuntimeInboundCryptoContext{
    col("envelope_id", kText, true, 1),
    col("route", kInteger, true),
    col("sender_user_number", kText, false),
    col("sender_identity_public_key", kText, false),
    col("sender_signed_prekey_public", kText, false),
    col("sender_signed_prekey_signature", kText, false),
    col("sender_crypto_version", kInteger, false),
    col("owner_user_number", kText, false),
};

// Versions 6 (5 columns) and 7 (6, "6r") are prefixes of one list.
constexpr std::array kRuntimeDeviceEnrollmentBefore8{
    col("account_id", kText, true, 1),
    col("device_id", kText, true),
    col("request_body", kText, true),
    col("state", kInteger, true),
    col("last_error_code", kText, false),
    col("revision", kInteger, true),
};

// Has six columns like the "6r" form, but the fifth is normalized_error_code, INTEGER NOT NULL, in
// place of last_error_code, TEXT and nullable. A count of columns cannot tell the two apart; the
// comparison of the fifth row does.
constexpr std::array kRuntimeDeviceEnrollment{
    col("account_id", kText, true, 1),
    col("device_id", kText, true),
    col("request_body", kText, true),
    col("state", kInteger, true),
    col("normalized_error_code", kInteger, true),
    col("revision", kInteger, true),
};

// The 8-column form of version 21 is a prefix of the final list.
constexpr std::array kRuntimeAttachmentTransfers{
    col("transfer_id", kText, true, 1),
    col("direction", kInteger, true),
    col("state", kInteger, true),
    col("generation", kInteger, true),
    col("chunk_count", kInteger, true),
    col("retry_pending", kInteger, true),
    col("retry_state", kInteger, false),
    col("last_error_code", kText, false),
    col("source_storage_key", kText, false),
    col("source_content_identity", kText, false),
    col("source_byte_length", kInteger, false),
    col("attachment_id", kBlob, false),
    col("opaque_crypto_record", kBlob, false),
};

// Equals the 13-column list without attachment_id. first(kRuntimeAttachmentTransfers, 12) would be
// wrong here: its twelfth entry is attachment_id and it would drop opaque_crypto_record.
constexpr std::array kRuntimeAttachmentTransfers12{
    col("transfer_id", kText, true, 1),
    col("direction", kInteger, true),
    col("state", kInteger, true),
    col("generation", kInteger, true),
    col("chunk_count", kInteger, true),
    col("retry_pending", kInteger, true),
    col("retry_state", kInteger, false),
    col("last_error_code", kText, false),
    col("source_storage_key", kText, false),
    col("source_content_identity", kText, false),
    col("source_byte_length", kInteger, false),
    col("opaque_crypto_record", kBlob, false),
};

// One row per chunk, keyed by transfer and index. The older form is the first four entries, before
// ciphertext_storage_key. Identity and storage key are nullable, so a chunk row can exist before
// its ciphertext does.
constexpr std::array kRuntimeAttachmentChunks{
    col("transfer_id", kText, true, 1),
    col("chunk_index", kInteger, true, 2),
    col("state", kInteger, true),
    col("ciphertext_identity", kText, false),
    col("ciphertext_storage_key", kText, false),
};

// transfer_id is the whole key, so a transfer has one attempt row at a time, and chunk_index and
// attempt_sequence are plain values in it. uploaded_byte_length must have DEFAULT 0 in the table,
// not merely be NOT NULL.
constexpr std::array kRuntimeAttachmentUploadAttempts{
    col("transfer_id", kText, true, 1),
    col("generation", kInteger, true),
    col("attempt_sequence", kInteger, true),
    col("chunk_index", kInteger, true),
    col("ciphertext_identity", kText, true),
    col("byte_length", kInteger, true),
    colDefault("uploaded_byte_length", kInteger, "0"),
    col("state", kInteger, true),
};

// application_metadata is required here but nullable in runtime_attachment_descriptor_routes, so a
// value copied from there may need a NULL check first.
constexpr std::array kRuntimeAttachmentPrepareIntents{
    col("transfer_id", kText, true, 1),
    col("application_metadata", kBlob, true),
};

// The older form is the first seven entries. The added application_metadata is nullable, so a
// route without metadata is a valid row.
constexpr std::array kRuntimeAttachmentDescriptorRoutes{
    col("transfer_id", kText, true, 1),
    col("conversation_id", kText, true),
    col("owner_user_number", kText, true),
    col("owner_device_id", kText, true),
    col("recipient_user_number", kText, true),
    col("recipient_device_id", kText, true),
    col("created_at", kText, true),
    col("application_metadata", kBlob, false),
};

// Maps a transfer to one outbox entry. The key covers only this direction; whether an outbox_id
// may appear twice is not visible in the layout.
constexpr std::array kRuntimeAttachmentDescriptorOutbox{
    col("transfer_id", kText, true, 1),
    col("outbox_id", kText, true),
};

// Every column is NOT NULL, so a descriptor can be stored only once its envelope, conversation,
// sender and metadata are all known.
constexpr std::array kRuntimeInboundAttachmentDescriptors{
    col("transfer_id", kText, true, 1),
    col("envelope_id", kText, true),
    col("conversation_id", kText, true),
    col("client_message_id", kText, true),
    col("sender_user_id", kText, true),
    col("sender_device_id", kText, true),
    col("application_metadata", kBlob, true),
};

// Keyed by transfer_id like the descriptors, so a transfer has at most one stored artifact, with
// its location, identity and size all required.
constexpr std::array kRuntimeInboundAttachmentArtifacts{
    col("transfer_id", kText, true, 1),
    col("storage_key", kText, true),
    col("content_identity", kText, true),
    col("byte_length", kInteger, true),
};

// generation and terminal_state are required, so a cleanup row always records which generation of
// the transfer it belongs to and the state it ended in.
constexpr std::array kRuntimeAttachmentArtifactCleanup{
    col("transfer_id", kText, true, 1),
    col("generation", kInteger, true),
    col("terminal_state", kInteger, true),
};

// The holds and the reuse decisions have the same single column.
constexpr std::array kTransferIdOnly{
    col("transfer_id", kText, true, 1),
};

// Only the transfer and item_id are required. The outbox, client message and message ids may be
// NULL, which lets the row exist before those ids are known.
constexpr std::array kRuntimeAttachmentMessageCorrelations{
    col("transfer_id", kText, true, 1),
    col("item_id", kText, true),
    col("outbox_id", kText, false),
    col("client_message_id", kText, false),
    col("message_id", kText, false),
};

// Keyed by content_identity, so the same content has one cache entry however many sources lead to
// it; the aliases below hold the sources.
constexpr std::array kRuntimeMediaCacheEntries{
    col("content_identity", kText, true, 1),
    col("storage_key", kText, true),
    col("byte_length", kInteger, true),
};

// The key is source_identity, and content_identity is an ordinary column, so the key lets several
// sources point to the same content.
constexpr std::array kRuntimeMediaSourceAliases{
    col("source_identity", kText, true, 1),
    col("content_identity", kText, true),
    col("application_metadata", kBlob, true),
};

// Shares the content_identity key with the cache entries. All columns are NOT NULL, so reuse
// material is either complete or has no row.
constexpr std::array kRuntimeMediaReuseMaterials{
    col("content_identity", kText, true, 1),
    col("account_reuse_identity", kText, true),
    col("attachment_id", kBlob, true),
    col("plaintext_size", kInteger, true),
    col("chunk_count", kInteger, true),
    col("application_metadata", kBlob, true),
    col("opaque_crypto_record", kBlob, true),
};

// Both archive context tables have these columns.
constexpr std::array kHistoryArchiveContext{
    col("outbox_id", kText, true, 1),
    col("recipient_user_id", kText, true),
    col("recipient_device_id", kText, true),
    col("history_public_key", kBlob, true),
    col("history_key_revision", kInteger, true),
    col("ephemeral_public_key", kBlob, true),
    col("nonce", kBlob, true),
    col("ciphertext_and_tag", kBlob, true),
    col("sender_signature_der", kBlob, true),
    col("created_at", kText, true),
};

// The key is device first, then history_key_revision, so a device can have several keys over time.
// recipient_user_id comes third and is outside the key.
constexpr std::array kRuntimeRemoteHistoryKeys{
    col("recipient_device_id", kText, true, 1),
    col("history_key_revision", kInteger, true, 2),
    col("recipient_user_id", kText, true),
    col("history_public_key", kBlob, true),
    col("created_at", kText, true),
};

// sender_identity_public_key is a BLOB here but TEXT in runtime_inbound_crypto_context. The same
// name therefore stands for two storage types, and a value cannot be compared across the tables
// without conversion.
constexpr std::array kRuntimeHistoryMessages{
    col("message_id", kText, true, 1),
    col("client_message_id", kText, true),
    col("conversation_id", kText, true),
    col("sender_user_id", kText, true),
    col("sender_user_number", kText, true),
    col("sender_device_id", kText, true),
    col("sender_identity_public_key", kBlob, true),
    col("recipient_user_id", kText, true),
    col("recipient_device_id", kText, true),
    col("history_key_revision", kInteger, true),
    col("ephemeral_public_key", kBlob, true),
    col("nonce", kBlob, true),
    col("ciphertext_and_tag", kBlob, true),
    col("sender_signature_der", kBlob, true),
    col("created_at", kText, true),
    col("projection_id", kText, true),
    col("generation", kInteger, true),
};

// One row per conversation. next_cursor may be NULL, and `exhausted` is a separate required
// column, so the layout lets "no cursor" and "nothing left" be told apart.
constexpr std::array kRuntimeHistoryConversations{
    col("conversation_id", kText, true, 1),
    col("next_cursor", kText, false),
    col("exhausted", kInteger, true),
    col("generation", kInteger, true),
};

// requested_cursor is part of the key and NOT NULL, while next_cursor may be NULL. A page
// requested without a cursor thus needs some non-NULL text to be stored.
constexpr std::array kRuntimeHistoryPageCommits{
    col("conversation_id", kText, true, 1),
    col("requested_cursor", kText, true, 2),
    col("next_cursor", kText, false),
    col("item_count", kInteger, true),
    col("generation", kInteger, true),
    col("committed_at", kText, true),
};

// Extends the key of the page commits with ordinal, so an item is found by page and position. The
// key does not stop one message_id from appearing at two positions.
constexpr std::array kRuntimeHistoryPageItems{
    col("conversation_id", kText, true, 1),
    col("requested_cursor", kText, true, 2),
    col("ordinal", kInteger, true, 3),
    col("message_id", kText, true),
};

}  // namespace

constexpr TableLayout cryptoSessions2{"crypto_sessions", "PRAGMA table_info(crypto_sessions);", kCryptoSessions};
constexpr TableLayout runtimeOutbox9{"runtime_outbox", "PRAGMA table_info(runtime_outbox);", kRuntimeOutbox};
constexpr TableLayout runtimeOutboxRelationBindings2{"runtime_outbox_relation_bindings",
    "PRAGMA table_info(runtime_outbox_relation_bindings);", kRuntimeOutboxRelationBindings};
constexpr TableLayout runtimeOutboxCompletions6{"runtime_outbox_completions",
    "PRAGMA table_info(runtime_outbox_completions);", kRuntimeOutboxCompletions};
constexpr TableLayout runtimeEstablishedOutboxSessions2{"runtime_established_outbox_sessions",
    "PRAGMA table_info(runtime_established_outbox_sessions);", kRuntimeEstablishedOutboxSessions};
constexpr TableLayout runtimeOutboundRoutes4{"runtime_outbound_routes", "PRAGMA table_info(runtime_outbound_routes);",
    kRuntimeOutboundRoutes};
constexpr TableLayout runtimePendingDirectOutboundRoutes3{"runtime_pending_direct_outbound_routes",
    "PRAGMA table_info(runtime_pending_direct_outbound_routes);", kRuntimePendingDirectOutboundRoutes};
// The 14-, 15- and 16-column layouts query the same table and differ only in length. Since the row
// count must match exactly, at most one of them can hold: a table with 15 columns fails the
// 14-column layout even though its first 14 rows agree.
constexpr TableLayout inboundEnvelopes14{"inbound_envelopes", "PRAGMA table_info(inbound_envelopes);",
    first(kInboundEnvelopes, 14)};
constexpr TableLayout inboundEnvelopes15{"inbound_envelopes", "PRAGMA table_info(inbound_envelopes);",
    first(kInboundEnvelopes, 15)};
constexpr TableLayout inboundEnvelopes16{"inbound_envelopes", "PRAGMA table_info(inbound_envelopes);",
    kInboundEnvelopes};
// This layout is defined but is not listed in kFinalLayouts, so code that walks finalLayouts()
// does not check inbound_projections.
constexpr TableLayout inboundProjections2{"inbound_projections", "PRAGMA table_info(inbound_projections);",
    kInboundProjections};
constexpr TableLayout runtimeResumeCursors5{"runtime_resume_cursors", "PRAGMA table_info(runtime_resume_cursors);",
    kRuntimeResumeCursors};
constexpr TableLayout runtimeCriticalApplicationEvents6{"runtime_critical_application_events",
    "PRAGMA table_info(runtime_critical_application_events);", kRuntimeCriticalApplicationEvents};
constexpr TableLayout runtimeCriticalRelationDecisions7{"runtime_critical_relation_decisions",
    "PRAGMA table_info(runtime_critical_relation_decisions);", kRuntimeCriticalRelationDecisions};
constexpr TableLayout runtimeDirectRelationDecisions6{"runtime_direct_relation_decisions",
    "PRAGMA table_info(runtime_direct_relation_decisions);", kRuntimeDirectRelationDecisions};
constexpr TableLayout runtimeQuarantinedReplayRecords8{"runtime_quarantined_replay_records",
    "PRAGMA table_info(runtime_quarantined_replay_records);", kRuntimeQuarantinedReplayRecords};
constexpr TableLayout runtimeRemovedConversations5{"runtime_removed_conversations",
    "PRAGMA table_info(runtime_removed_conversations);", kRuntimeRemovedConversations};
constexpr TableLayout runtimeConversationReads5{"runtime_conversation_reads",
    "PRAGMA table_info(runtime_conversation_reads);", kRuntimeConversationReads};
// The cuts fall where columns were added: 12 brings in source_history_message_id, 14 brings in
// revision and edited_at together, and 15 adds reply_to_message_id. There is no 13-column layout,
// so a table with revision but without edited_at matches none of these.
constexpr TableLayout runtimeProjections11{"runtime_projections", "PRAGMA table_info(runtime_projections);",
    first(kRuntimeProjectionsBefore68, 11)};
constexpr TableLayout runtimeProjections12{"runtime_projections", "PRAGMA table_info(runtime_projections);",
    first(kRuntimeProjectionsBefore68, 12)};
constexpr TableLayout runtimeProjections14{"runtime_projections", "PRAGMA table_info(runtime_projections);",
    first(kRuntimeProjectionsBefore68, 14)};
constexpr TableLayout runtimeProjections15{"runtime_projections", "PRAGMA table_info(runtime_projections);",
    kRuntimeProjectionsBefore68};
// Uses the list with the nullable body. A 15-column table that only gains the last two columns
// would still fail here, because its body remains NOT NULL.
constexpr TableLayout runtimeProjections17{"runtime_projections", "PRAGMA table_info(runtime_projections);",
    kRuntimeProjections};
constexpr TableLayout runtimeUnsupportedMessageContents3{"runtime_unsupported_message_contents",
    "PRAGMA table_info(runtime_unsupported_message_contents);", kRuntimeUnsupportedMessageContents};
constexpr TableLayout runtimeMessageMutations10{"runtime_message_mutations",
    "PRAGMA table_info(runtime_message_mutations);", kRuntimeMessageMutations};
constexpr TableLayout runtimeMessageTombstones5{"runtime_message_tombstones",
    "PRAGMA table_info(runtime_message_tombstones);", kRuntimeMessageTombstones};
constexpr TableLayout runtimeMessageProjectionRevisions6{"runtime_message_projection_revisions",
    "PRAGMA table_info(runtime_message_projection_revisions);", kRuntimeMessageProjectionRevisions};
// Must use the separate 17-column array; the first 17 entries of the newer list would include
// recipient_user_number and leave out server_edited_at.
constexpr TableLayout runtimeOutboundMessageMutations17{"runtime_outbound_message_mutations",
    "PRAGMA table_info(runtime_outbound_message_mutations);", kRuntimeOutboundMessageMutations17};
constexpr TableLayout runtimeOutboundMessageMutations18{"runtime_outbound_message_mutations",
    "PRAGMA table_info(runtime_outbound_message_mutations);", kRuntimeOutboundMessageMutations};
constexpr TableLayout remoteIdentityTrust5{"remote_identity_trust", "PRAGMA table_info(remote_identity_trust);",
    kRemoteIdentityTrust};
constexpr TableLayout sessionIdentityBinding7{"session_identity_binding",
    "PRAGMA table_info(session_identity_binding);", kSessionIdentityBinding};
// Cuts off successor_prekey_id, the only difference from the 3-column layout.
constexpr TableLayout localOneTimePrekeyConsumptions2{"local_one_time_prekey_consumptions",
    "PRAGMA table_info(local_one_time_prekey_consumptions);", first(kLocalOneTimePrekeyConsumptions, 2)};
constexpr TableLayout localOneTimePrekeyConsumptions3{"local_one_time_prekey_consumptions",
    "PRAGMA table_info(local_one_time_prekey_consumptions);", kLocalOneTimePrekeyConsumptions};
// The 6-column layout has its own array, while the 7-column one is cut from the 8-column list.
// Both middle-form choices follow from where sender_user_number and owner_user_number stand.
constexpr TableLayout runtimeInboundCryptoContext6{"runtime_inbound_crypto_context",
    "PRAGMA table_info(runtime_inbound_crypto_context);", kRuntimeInboundCryptoContext6};
constexpr TableLayout runtimeInboundCryptoContext7{"runtime_inbound_crypto_context",
    "PRAGMA table_info(runtime_inbound_crypto_context);", first(kRuntimeInboundCryptoContext, 7)};
constexpr TableLayout runtimeInboundCryptoContext8{"runtime_inbound_crypto_context",
    "PRAGMA table_info(runtime_inbound_crypto_context);", kRuntimeInboundCryptoContext};
constexpr TableLayout runtimeDeviceEnrollment5{"runtime_device_enrollment",
    "PRAGMA table_info(runtime_device_enrollment);", first(kRuntimeDeviceEnrollmentBefore8, 5)};
// The suffix "6r" keeps this form apart from runtimeDeviceEnrollment6, which also has six columns
// but another fifth one. Mixing up the two names compiles without complaint and checks for the
// wrong form.
constexpr TableLayout runtimeDeviceEnrollment6r{"runtime_device_enrollment",
    "PRAGMA table_info(runtime_device_enrollment);", kRuntimeDeviceEnrollmentBefore8};
constexpr TableLayout runtimeDeviceEnrollment6{"runtime_device_enrollment",
    "PRAGMA table_info(runtime_device_enrollment);", kRuntimeDeviceEnrollment};
// Three layouts, two arrays: 8 and 13 share the final list, while 12 has its own because
// attachment_id stands before the last column.
constexpr TableLayout runtimeAttachmentTransfers8{"runtime_attachment_transfers",
    "PRAGMA table_info(runtime_attachment_transfers);", first(kRuntimeAttachmentTransfers, 8)};
constexpr TableLayout runtimeAttachmentTransfers12{"runtime_attachment_transfers",
    "PRAGMA table_info(runtime_attachment_transfers);", kRuntimeAttachmentTransfers12};
constexpr TableLayout runtimeAttachmentTransfers13{"runtime_attachment_transfers",
    "PRAGMA table_info(runtime_attachment_transfers);", kRuntimeAttachmentTransfers};
constexpr TableLayout runtimeAttachmentChunks4{"runtime_attachment_chunks",
    "PRAGMA table_info(runtime_attachment_chunks);", first(kRuntimeAttachmentChunks, 4)};
constexpr TableLayout runtimeAttachmentChunks5{"runtime_attachment_chunks",
    "PRAGMA table_info(runtime_attachment_chunks);", kRuntimeAttachmentChunks};
constexpr TableLayout runtimeAttachmentUploadAttempts8{"runtime_attachment_upload_attempts",
    "PRAGMA table_info(runtime_attachment_upload_attempts);", kRuntimeAttachmentUploadAttempts};
constexpr TableLayout runtimeAttachmentPrepareIntents2{"runtime_attachment_prepare_intents",
    "PRAGMA table_info(runtime_attachment_prepare_intents);", kRuntimeAttachmentPrepareIntents};
constexpr TableLayout runtimeAttachmentDescriptorRoutes7{"runtime_attachment_descriptor_routes",
    "PRAGMA table_info(runtime_attachment_descriptor_routes);", first(kRuntimeAttachmentDescriptorRoutes, 7)};
constexpr TableLayout runtimeAttachmentDescriptorRoutes8{"runtime_attachment_descriptor_routes",
    "PRAGMA table_info(runtime_attachment_descriptor_routes);", kRuntimeAttachmentDescriptorRoutes};
constexpr TableLayout runtimeAttachmentDescriptorOutbox2{"runtime_attachment_descriptor_outbox",
    "PRAGMA table_info(runtime_attachment_descriptor_outbox);", kRuntimeAttachmentDescriptorOutbox};
constexpr TableLayout runtimeInboundAttachmentDescriptors7{"runtime_inbound_attachment_descriptors",
    "PRAGMA table_info(runtime_inbound_attachment_descriptors);", kRuntimeInboundAttachmentDescriptors};
constexpr TableLayout runtimeInboundAttachmentArtifacts4{"runtime_inbound_attachment_artifacts",
    "PRAGMA table_info(runtime_inbound_attachment_artifacts);", kRuntimeInboundAttachmentArtifacts};
constexpr TableLayout runtimeAttachmentArtifactCleanup3{"runtime_attachment_artifact_cleanup",
    "PRAGMA table_info(runtime_attachment_artifact_cleanup);", kRuntimeAttachmentArtifactCleanup};
// This layout and the reuse decisions share one array, so adding a column to it changes the
// expected shape of both tables. If only one of them grows, it needs its own array first.
constexpr TableLayout runtimeAttachmentDownloadHolds1{"runtime_attachment_download_holds",
    "PRAGMA table_info(runtime_attachment_download_holds);", kTransferIdOnly};
constexpr TableLayout runtimeAttachmentReuseDecisions1{"runtime_attachment_reuse_decisions",
    "PRAGMA table_info(runtime_attachment_reuse_decisions);", kTransferIdOnly};
constexpr TableLayout runtimeAttachmentMessageCorrelations5{"runtime_attachment_message_correlations",
    "PRAGMA table_info(runtime_attachment_message_correlations);", kRuntimeAttachmentMessageCorrelations};
constexpr TableLayout runtimeMediaCacheEntries3{"runtime_media_cache_entries",
    "PRAGMA table_info(runtime_media_cache_entries);", kRuntimeMediaCacheEntries};
constexpr TableLayout runtimeMediaSourceAliases3{"runtime_media_source_aliases",
    "PRAGMA table_info(runtime_media_source_aliases);", kRuntimeMediaSourceAliases};
constexpr TableLayout runtimeMediaReuseMaterials7{"runtime_media_reuse_materials",
    "PRAGMA table_info(runtime_media_reuse_materials);", kRuntimeMediaReuseMaterials};
// Both archive context tables share kHistoryArchiveContext, so an edit to that array applies to
// the two layouts at once.
constexpr TableLayout runtimeHistoryArchiveContext10{"runtime_history_archive_context",
    "PRAGMA table_info(runtime_history_archive_context);", kHistoryArchiveContext};
constexpr TableLayout runtimeSenderHistoryArchiveContext10{"runtime_sender_history_archive_context",
    "PRAGMA table_info(runtime_sender_history_archive_context);", kHistoryArchiveContext};
constexpr TableLayout runtimeRemoteHistoryKeys5{"runtime_remote_history_keys",
    "PRAGMA table_info(runtime_remote_history_keys);", kRuntimeRemoteHistoryKeys};
constexpr TableLayout runtimeHistoryMessages17{"runtime_history_messages",
    "PRAGMA table_info(runtime_history_messages);", kRuntimeHistoryMessages};
constexpr TableLayout runtimeHistoryConversations4{"runtime_history_conversations",
    "PRAGMA table_info(runtime_history_conversations);", kRuntimeHistoryConversations};
constexpr TableLayout runtimeHistoryPageCommits6{"runtime_history_page_commits",
    "PRAGMA table_info(runtime_history_page_commits);", kRuntimeHistoryPageCommits};
constexpr TableLayout runtimeHistoryPageItems4{"runtime_history_page_items",
    "PRAGMA table_info(runtime_history_page_items);", kRuntimeHistoryPageItems};

namespace {

// Lists one layout per table, and for tables with several forms the latest, such as
// inboundEnvelopes16 and runtimeProjections17. When a table gets a new form, its entry must be
// replaced, not added beside the old one: two forms of one table cannot both match, so a check of
// the whole list would always fail. Pointers avoid copying the layouts, and their addresses are
// constant expressions because the layouts have static storage.
constexpr std::array kFinalLayouts{
    &cryptoSessions2,
    &runtimeOutbox9,
    &runtimeOutboxRelationBindings2,
    &runtimeOutboxCompletions6,
    &runtimeEstablishedOutboxSessions2,
    &runtimeOutboundRoutes4,
    &runtimePendingDirectOutboundRoutes3,
    &inboundEnvelopes16,
    &runtimeInboundCryptoContext8,
    &runtimeUnsupportedMessageContents3,
    &localOneTimePrekeyConsumptions3,
    &runtimeResumeCursors5,
    &runtimeCriticalApplicationEvents6,
    &runtimeCriticalRelationDecisions7,
    &runtimeDirectRelationDecisions6,
    &runtimeQuarantinedReplayRecords8,
    &runtimeProjections17,
    &runtimeConversationReads5,
    &runtimeRemovedConversations5,
    &remoteIdentityTrust5,
    &sessionIdentityBinding7,
    &runtimeDeviceEnrollment6,
    &runtimeHistoryArchiveContext10,
    &runtimeSenderHistoryArchiveContext10,
    &runtimeRemoteHistoryKeys5,
    &runtimeHistoryMessages17,
    &runtimeHistoryConversations4,
    &runtimeHistoryPageCommits6,
    &runtimeHistoryPageItems4,
    &runtimeAttachmentTransfers13,
    &runtimeAttachmentChunks5,
    &runtimeAttachmentUploadAttempts8,
    &runtimeAttachmentPrepareIntents2,
    &runtimeAttachmentDescriptorRoutes8,
    &runtimeAttachmentDescriptorOutbox2,
    &runtimeInboundAttachmentDescriptors7,
    &runtimeInboundAttachmentArtifacts4,
    &runtimeAttachmentArtifactCleanup3,
    &runtimeAttachmentDownloadHolds1,
    &runtimeAttachmentReuseDecisions1,
    &runtimeAttachmentMessageCorrelations5,
    &runtimeMediaCacheEntries3,
    &runtimeMediaSourceAliases3,
    &runtimeMediaReuseMaterials7,
    &runtimeMessageMutations10,
    &runtimeMessageTombstones5,
    &runtimeMessageProjectionRevisions6,
    &runtimeOutboundMessageMutations18,
};

}  // namespace

// The layouts come in list order and as pointers that are never null. The caller owns nothing and
// may keep the span, since the array behind it lasts as long as the program.
std::span<const TableLayout* const> finalLayouts() {
    // std::array converts to the span implicitly, taking its length from the array type, so adding
    // an entry above needs no count to be updated here.
    return kFinalLayouts;
}

}  // namespace vesk::runtime::layouts
