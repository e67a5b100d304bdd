#include "store/revoked_message_erasure.h"

#include "account/account_inbound_envelope.h"
#include "account/account_outbound_rules.h"
#include "account/account_outbox_record_codec.h"
#include "account/account_submission_json.h"
#include "account/erased_sealed_copy.h"
#include "attachment/attachment_transfer.h"
#include "attachment/erased_attachment_material.h"
#include "core/enum_number.h"
#include "core/sensitive_bytes.h"
#include "message/message_mutation_decision.h"
#include "ports/account_inbound_record.h"
#include "ports/account_outbound_record.h"
#include "ports/message_mutation_command.h"
#include "ports/outbound_message_mutation.h"
#include "ports/runtime_read_model_records.h"
#include "schema/sqlite_statement.h"
#include "store/attachment_storage_rows.h"
#include "store/attachment_transfer_rows.h"
#include "store/sqlite_wal_truncation.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

std::span<const std::uint8_t> revokedMarkerBytes() noexcept {
    return {reinterpret_cast<const std::uint8_t*>(kRevokedMessageMarker.data()), kRevokedMessageMarker.size()};
}

// ?1 message, ?2 conversation, ?3 generation, ?4 the marker. Rows already erased are left alone,
// so a second run writes nothing.
constexpr char kEraseProjectionSql[] =
    "UPDATE runtime_projections SET body=?4"
    " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3 AND kind=?5 AND body IS NOT ?4;";
constexpr char kEraseRevisionsSql[] =
    "UPDATE runtime_message_projection_revisions SET body=?4"
    " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3 AND body IS NOT ?4;";
// ?6: the only author whose edits lose their words, or NULL for every author.
constexpr char kEraseMutationsSql[] =
    "UPDATE runtime_message_mutations SET replacement_plaintext=?4"
    " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3 AND kind=?5"
    " AND (?6 IS NULL OR author_direction=?6) AND replacement_plaintext IS NOT ?4;";
// The text the edits this device sent were sealed from goes in every state: only the artifact
// is ever sent.
// With ?8 bound, only that mutation (one that has just been resolved); unbound, every one.
constexpr char kEraseOutboundMutationsSql[] =
    "UPDATE runtime_outbound_message_mutations SET replacement_plaintext=?4"
    " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3 AND kind=?5"
    " AND (?8 IS NULL OR mutation_id=?8) AND replacement_plaintext IS NOT ?4;";
// The artifacts of the edits this device sent that will never be sent again: a failed one
// (?6) loses its artifact, a completed one (?7) keeps 16 zero bytes where the table wants an
// artifact. A row awaiting a retry, or still prepared, is left alone: it is sent again as it is.
// ?8 as in kEraseOutboundMutationsSql.
constexpr char kEraseOutboundArtifactsSql[] =
    "UPDATE runtime_outbound_message_mutations"
    " SET authenticated_artifact=CASE WHEN state=?6 THEN NULL ELSE zeroblob(16) END"
    " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3 AND kind=?5"
    " AND (?8 IS NULL OR mutation_id=?8) AND retry_pending=0"
    " AND state IN (?6,?7) AND authenticated_artifact IS NOT NULL"
    " AND NOT (state=?7 AND authenticated_artifact=zeroblob(16));";
// The final account outbox records of the message and of the edits and revokes recorded for it
// (an account mutation's id is its record's client id); a given-up edit with no recorded
// mutation is found by kGivenUpOutboxRecordsSql. Live records (states 1..3) still travel.
constexpr char kFinalOutboxRecordsSql[] =
    "SELECT profile,outbox_id,record FROM account_security_outbox WHERE state IN (?4,?5)"
    " AND (message_id=?1 OR client_id IN (SELECT mutation_id FROM runtime_message_mutations"
    " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3 AND kind IN (?6,?7)))"
    " ORDER BY profile,outbox_id;";
// The given-up records (state ?1): an edit given up before the revoke (refused for good, or at the
// limit of its failures) has no recorded mutation, and only its record names its message. The
// literal "state!=5" lets the partial index account_security_outbox_pending (WHERE state!=5) list
// them without a read of the accepted rows, which are nearly all of the table.
constexpr char kGivenUpOutboxRecordsSql[] =
    "SELECT profile,outbox_id,record FROM account_security_outbox WHERE state!=5 AND state=?1"
    " ORDER BY profile,outbox_id;";
constexpr char kReplaceOutboxRecordSql[] =
    "UPDATE account_security_outbox SET record=?3 WHERE profile=?1 AND outbox_id=?2;";
constexpr char kOutboxRecordSql[] =
    "SELECT profile,outbox_id,record FROM account_security_outbox"
    " WHERE profile=?1 AND outbox_id=?2 AND state IN (?3,?4);";
constexpr char kRevokeTombstoneSql[] = "SELECT 1 FROM runtime_message_tombstones WHERE message_id=?1 AND visibility=?2;";
constexpr char kRevokeScopeSql[] =
    "SELECT conversation_id,generation FROM runtime_message_tombstones WHERE message_id=?1 AND visibility=?2;";
// Whether the message is stored, and the author of its revoke.
constexpr char kErasureScopeSql[] =
    "SELECT EXISTS(SELECT 1 FROM runtime_projections WHERE message_id=?1 AND conversation_id=?2 AND generation=?3),"
    " (SELECT m.author_direction FROM runtime_message_tombstones t JOIN runtime_message_mutations m"
    " ON m.mutation_id=t.mutation_id WHERE t.message_id=?1 AND t.visibility=?4);";
// Every processed copy of the message (and of its edits and revoke, which carry its id): those
// still waiting (states 1 and 2) are erased once they settle, never before they are opened.
constexpr char kSettledCopiesSql[] =
    "SELECT profile,envelope_id,immutable FROM account_security_inbox"
    " WHERE message_id=?1 AND state BETWEEN ?2 AND ?3 ORDER BY profile,envelope_id;";
constexpr char kReplaceCopySql[] =
    "UPDATE account_security_inbox SET immutable=?3 WHERE profile=?1 AND envelope_id=?2;";
// Every transfer of the message: the one its projection shows, those correlated with its message
// id, and the account downloads of it.
constexpr char kMessageTransfersSql[] =
    "SELECT attachment_transfer_id FROM runtime_projections"
    " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3 AND attachment_transfer_id IS NOT NULL"
    " UNION SELECT transfer_id FROM runtime_attachment_message_correlations WHERE message_id=?1"
    " UNION SELECT transfer_id FROM account_inbound_attachment_descriptors WHERE message_id=?1 AND conversation_id=?2"
    " ORDER BY 1;";
constexpr char kArtifactQueuedSql[] =
    "SELECT EXISTS(SELECT 1 FROM runtime_inbound_attachment_artifacts WHERE transfer_id=?1),"
    " EXISTS(SELECT 1 FROM runtime_attachment_artifact_cleanup WHERE transfer_id=?1);";
constexpr char kHoldDownloadSql[] = "INSERT OR IGNORE INTO runtime_attachment_download_holds(transfer_id) VALUES(?1);";
// True when a message the transfer TRANSFER belongs to (by its projection, its correlation or its
// account descriptor) has a revoke tombstone (REVOKED).
#define HALVO_TRANSFER_REVOKED(TRANSFER, REVOKED)                                                     \
    "EXISTS(SELECT 1 FROM runtime_message_tombstones WHERE visibility=" REVOKED " AND message_id IN ("  \
    "SELECT message_id FROM runtime_projections WHERE attachment_transfer_id=" TRANSFER                \
    " AND message_id IS NOT NULL UNION SELECT message_id FROM runtime_attachment_message_correlations"  \
    " WHERE transfer_id=" TRANSFER " AND message_id IS NOT NULL"                                        \
    " UNION SELECT message_id FROM account_inbound_attachment_descriptors WHERE transfer_id=" TRANSFER "))"
constexpr char kTransferRevokedSql[] = "SELECT " HALVO_TRANSFER_REVOKED("?1", "?2") ";";

// The attachment records that carry the file name and the thumbnail, each rewritten in the form its
// reader accepts. ?1 transfer, ?2 the erased metadata or the erased reference.
constexpr char kTransferRecordSql[] = "SELECT opaque_crypto_record FROM runtime_attachment_transfers WHERE transfer_id=?1;";
constexpr char kReplaceTransferRecordSql[] =
    "UPDATE runtime_attachment_transfers SET opaque_crypto_record=?2 WHERE transfer_id=?1;";
constexpr char kEraseRouteMetadataSql[] =
    "UPDATE account_attachment_routes SET metadata=?2 WHERE transfer_id=?1 AND metadata IS NOT ?2;";
constexpr char kEraseDescriptorMetadataSql[] =
    "UPDATE account_inbound_attachment_descriptors SET application_metadata=?2"
    " WHERE transfer_id=?1 AND application_metadata IS NOT ?2;";
// The reuse material of a content goes once no upload of another message that is not revoked (?3)
// has that content: a material rewritten without its metadata would conflict with the next send
// of the same photo, and a deleted one is made again for it.
constexpr char kDeleteUnservingReuseMaterialSql[] =
    "DELETE FROM runtime_media_reuse_materials WHERE content_identity=?1 AND NOT EXISTS("
    "SELECT 1 FROM runtime_attachment_transfers AS o WHERE o.direction=0 AND o.source_content_identity=?1"
    " AND o.transfer_id<>?2 AND NOT " HALVO_TRANSFER_REVOKED("o.transfer_id", "?3") ");";
#undef HALVO_TRANSFER_REVOKED

// Whose words the erasure may take. Once the message is stored, its revoke applied only after its
// author was found to be the message's, and every author's words go; before, the message may yet
// show the revoke invalid, so only the edits and copies of the revoke's own author go.
struct ErasureScope {
    std::optional<std::int32_t> onlyAuthor;

    bool covers(std::int32_t author) const { return !onlyAuthor || *onlyAuthor == author; }
    bool coversThisDevice() const { return covers(numberOf(ProjectionDirection::outgoing)); }
};

// Where the message's revoke tombstone lies, when it has one.
struct RevokeTombstone {
    std::string conversationId;
    std::int64_t generation = 0;
};
enum class RevokeLookup { notRevoked, revoked, failed };

// One lookup on the tombstones' primary key.
RevokeLookup lookUpRevoke(sqlite3* connection, std::string_view messageId, RevokeTombstone& out) {
    sqlite::Statement select(connection, kRevokeScopeSql);
    if (!select.bindText(1, messageId) || !select.bindInt32(2, numberOf(MessageVisibility::revoked))) {
        return RevokeLookup::failed;
    }
    const int step = select.step();
    if (step == SQLITE_DONE) return RevokeLookup::notRevoked;
    if (step != SQLITE_ROW || select.columnType(0) != SQLITE_TEXT || !select.columnIsInteger(1)) {
        return RevokeLookup::failed;
    }
    out.conversationId = select.columnText(0);
    out.generation = select.columnInt(1);
    return RevokeLookup::revoked;
}

std::optional<ErasureScope> erasureScopeOf(sqlite3* connection, std::string_view conversationId,
                                           std::string_view messageId, std::int64_t generation) {
    sqlite::Statement select(connection, kErasureScopeSql);
    if (!select.bindText(1, messageId) || !select.bindText(2, conversationId) || !select.bindInt64(3, generation) ||
        !select.bindInt32(4, numberOf(MessageVisibility::revoked)) || select.step() != SQLITE_ROW) {
        return std::nullopt;
    }
    if (select.columnInt(0) == 1) return ErasureScope{};
    const std::optional<std::int64_t> author = select.integerColumnIn(
        1, numberOf(ProjectionDirection::outgoing), numberOf(ProjectionDirection::incoming));
    if (!author) return std::nullopt;
    return ErasureScope{static_cast<std::int32_t>(*author)};
}

// The author of a received copy: this account when it sent the copy to itself.
std::int32_t copyAuthor(const AccountInboundEnvelopeV2& copy) {
    return numberOf(copy.senderUserId == copy.copyOwnerUserId ? ProjectionDirection::outgoing
                                                              : ProjectionDirection::incoming);
}

bool bindErasure(sqlite::Statement& statement, std::string_view conversationId, std::string_view messageId,
                 std::int64_t generation) {
    return statement.bindText(1, messageId) && statement.bindText(2, conversationId) &&
           statement.bindInt64(3, generation) && statement.bindBytes(4, revokedMarkerBytes());
}

// Runs one erasing update with ?5 = `kind` (when not negative), ?6, ?7 = `more` and ?8 = `row`
// (when given); adds the rows it changed to `changed`.
bool eraseRows(sqlite3* connection, const char* sql, std::string_view conversationId, std::string_view messageId,
               std::int64_t generation, std::int32_t kind, int& changed,
               std::initializer_list<std::optional<std::int32_t>> more = {},
               std::optional<std::string_view> row = std::nullopt) {
    sqlite::Statement update(connection, sql);
    if (!bindErasure(update, conversationId, messageId, generation) || (kind >= 0 && !update.bindInt32(5, kind))) {
        return false;
    }
    int index = 6;
    for (const std::optional<std::int32_t>& value : more) {
        if (!(value ? update.bindInt32(index, *value) : update.bindNull(index))) return false;
        ++index;
    }
    if (row && !update.bindText(8, *row)) return false;
    if (update.step() != SQLITE_DONE) return false;
    changed += sqlite3_changes(connection);
    return true;
}

// A row of (profile, id, blob) as the outbox and inbox reads here select it: an outbox id and its
// record, or an envelope id and its copy.
struct ProfileBlobRow {
    std::string profile;
    std::string id;
    std::vector<std::uint8_t> blob;
};

// Steps `select` to its end; false on a failed step or a third column that is not a blob.
bool readProfileBlobRows(sqlite::Statement& select, std::vector<ProfileBlobRow>& rows) {
    for (;;) {
        const int step = select.step();
        if (step == SQLITE_DONE) return true;
        if (step != SQLITE_ROW || select.columnType(2) != SQLITE_BLOB) return false;
        rows.push_back({select.columnText(0), select.columnText(1), select.columnBytes(2)});
    }
}

// Takes the words and the sealed copies out of a final record, in a form its validator still
// accepts: the body becomes the marker, both artifacts keep their generation and header with the
// erased ciphertext and nonce, the notification box (the recipient copy sealed once more) goes,
// an attachment message's descriptor loses its file name, its thumbnail and its file key, and the
// submission text is written again from what is left. Whether anything changed; empty when the
// descriptor does not decode.
std::optional<bool> eraseOutboxRecordWords(AccountOutboundRecord& record) {
    bool changed = false;
    if (!record.intent.body.empty() && !isRevokedMessageMarker(record.intent.body.bytes())) {
        record.intent.body = SensitiveBytes(std::vector<std::uint8_t>(revokedMarkerBytes().begin(), revokedMarkerBytes().end()));
        changed = true;
    }
    if (!record.intent.attachmentDescriptor.empty()) {
        std::optional<SensitiveBytes> erased = erasedAttachmentDescriptor(record.intent.attachmentDescriptor.bytes());
        if (!erased) return std::nullopt;
        if (!std::ranges::equal(erased->bytes(), record.intent.attachmentDescriptor.bytes())) {
            record.intent.attachmentDescriptor = std::move(*erased);
            changed = true;
        }
    }
    if (record.prepared) {
        AccountOutboundPrepared& prepared = *record.prepared;
        for (AccountArtifact* artifact : {&prepared.senderCopy, &prepared.recipientCopy}) {
            changed = eraseSealedMaterial(artifact->ciphertext, artifact->nonce) || changed;
        }
        if (!prepared.notificationEnvelope.empty()) {
            wipeText(prepared.notificationEnvelope);
            prepared.notificationEnvelope.clear();
            changed = true;
        }
        if (changed) prepared.submissionJson = writeOutboundSubmissionJson(record);
    }
    return changed;
}

// Rewrites the row's record, decoded as `record`, without its words.
bool rewriteOutboxRecord(sqlite3* connection, const ProfileBlobRow& row, AccountOutboundRecord& record, int& changed) {
    const std::optional<bool> erased = eraseOutboxRecordWords(record);
    if (!erased) return false;
    if (!*erased) return true;
    const SensitiveBytes encoded = encodeOutboxRecord(record);
    if (encoded.empty()) return false;
    sqlite::Statement update(connection, kReplaceOutboxRecordSql);
    if (!update.bindText(1, row.profile) || !update.bindText(2, row.id) || !update.bindBytes(3, encoded.bytes()) ||
        update.step() != SQLITE_DONE || !sqlite::changedExactlyOneRow(connection)) {
        return false;
    }
    ++changed;
    return true;
}

// Rewrites the row's record without its words; the row's bytes are wiped once read.
bool eraseOutboxRow(sqlite3* connection, ProfileBlobRow& row, int& changed) {
    AccountOutboundRecord record;
    const bool decoded = decodeOutboxRecord(row.blob, record);
    std::fill(row.blob.begin(), row.blob.end(), std::uint8_t{0});
    return decoded && rewriteOutboxRecord(connection, row, record, changed);
}

// Erases every given-up account edit of the message in its conversation, found by its decoded
// record. Each row is decoded where SQLite holds it, and only the edits of the message are kept
// until the select ends, so the memory does not grow with the given-up rows. A given-up row that
// does not decode is left as it is: no read of the outbox accepts it, and the revoke of this
// message must not fail on it. A row the id-based pass erased already is left unchanged.
bool eraseGivenUpEdits(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                       int& changed) {
    struct Edit {
        ProfileBlobRow row;  // the blob stays empty: the record is decoded
        AccountOutboundRecord record;
    };
    std::vector<Edit> edits;
    {
        sqlite::Statement select(connection, kGivenUpOutboxRecordsSql);
        if (!select.bindInt32(1, numberOf(AccountOutboxState::failed))) return false;
        for (;;) {
            const int step = select.step();
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW || select.columnType(2) != SQLITE_BLOB) return false;
            const sqlite::ColumnBytes stored = select.columnView(2);
            AccountOutboundRecord record;
            if (!decodeOutboxRecord(std::span<const std::uint8_t>(stored.data, stored.size), record)) continue;
            const AccountOutboundIntent& intent = record.intent;
            if (intent.kind == kOutboundKindEdit && intent.chatId == conversationId &&
                intent.targetMessageId == messageId) {
                edits.push_back({{select.columnText(0), select.columnText(1), {}}, std::move(record)});
            }
        }
    }
    for (Edit& edit : edits) {
        if (!rewriteOutboxRecord(connection, edit.row, edit.record, changed)) return false;
    }
    return true;
}

bool eraseFinalOutboxRecords(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                             std::int64_t generation, int& changed) {
    std::vector<ProfileBlobRow> rows;
    {
        sqlite::Statement select(connection, kFinalOutboxRecordsSql);
        if (!select.bindText(1, messageId) || !select.bindText(2, conversationId) ||
            !select.bindInt64(3, generation) ||
            !select.bindInt64(4, numberOf(AccountOutboxState::failed)) ||
            !select.bindInt64(5, numberOf(AccountOutboxState::accepted)) ||
            !select.bindInt32(6, numberOf(MessageMutationKind::edit)) ||
            !select.bindInt32(7, numberOf(MessageMutationKind::revoke)) || !readProfileBlobRows(select, rows)) {
            return false;
        }
    }
    for (ProfileBlobRow& row : rows) {
        if (!eraseOutboxRow(connection, row, changed)) return false;
    }
    return eraseGivenUpEdits(connection, conversationId, messageId, changed);
}

// Overwrites the sealed material of the processed copy `copy`, as stored in the entry `envelopeId`
// of `profile`, when it is of the conversation and its author is one the scope covers.
bool eraseCopy(sqlite3* connection, std::string_view profile, std::string_view envelopeId,
               AccountInboundEnvelopeV2 copy, std::string_view conversationId, const ErasureScope& scope,
               int& changed) {
    if (copy.chatId != conversationId || !scope.covers(copyAuthor(copy)) ||
        !eraseSealedMaterial(copy.ciphertext, copy.nonce)) {
        return true;
    }
    const std::vector<std::uint8_t> encoded = encodeAccountInboundEnvelope(copy);
    if (encoded.empty()) return false;
    sqlite::Statement update(connection, kReplaceCopySql);
    if (!update.bindText(1, profile) || !update.bindText(2, envelopeId) || !update.bindBytes(3, encoded) ||
        update.step() != SQLITE_DONE || !sqlite::changedExactlyOneRow(connection)) {
        return false;
    }
    ++changed;
    return true;
}

// Overwrites the sealed material of every processed copy of the message in its conversation whose
// author the scope covers. Header and every other member stay, so each row still decodes and
// passes its checks; the copies no longer open.
bool eraseSettledCopies(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                        const ErasureScope& scope, int& changed) {
    std::vector<ProfileBlobRow> rows;
    {
        sqlite::Statement select(connection, kSettledCopiesSql);
        if (!select.bindText(1, messageId) || !select.bindInt32(2, numberOf(AccountInboxState::applied)) ||
            !select.bindInt32(3, numberOf(AccountInboxState::rejectConfirmed)) || !readProfileBlobRows(select, rows)) {
            return false;
        }
    }
    for (const ProfileBlobRow& row : rows) {
        // A row that does not decode is left as it is: no read of the inbox accepts it, so it
        // never opens, and the revoke must not fail on it.
        AccountInboundEnvelopeV2 copy;
        if (decodeAccountInboundEnvelope(row.blob, copy) &&
            !eraseCopy(connection, row.profile, row.id, std::move(copy), conversationId, scope, changed)) {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<std::string>> messageTransfers(sqlite3* connection, std::string_view conversationId,
                                                        std::string_view messageId, std::int64_t generation) {
    sqlite::Statement select(connection, kMessageTransfersSql);
    if (!select.bindText(1, messageId) || !select.bindText(2, conversationId) || !select.bindInt64(3, generation)) {
        return std::nullopt;
    }
    std::vector<std::string> transfers;
    for (;;) {
        const int step = select.step();
        if (step == SQLITE_DONE) return transfers;
        if (step != SQLITE_ROW || select.columnType(0) != SQLITE_TEXT) return std::nullopt;
        transfers.push_back(select.columnText(0));
    }
}

// A completed download is evicted behind a hold (its files queued, unless a clean-up is queued
// already); one not yet started is held; one under way is cancelled, which queues its files.
bool eraseDownload(sqlite3* connection, const AttachmentTransfer& transfer, int& changed) {
    using State = AttachmentTransferState;
    if (transfer.state == numberOf(State::Completed)) {
        sqlite::Statement queued(connection, kArtifactQueuedSql);
        if (!queued.bindText(1, transfer.transferId) || queued.step() != SQLITE_ROW) return false;
        if (queued.columnInt(0) != 1 || queued.columnInt(1) != 0) return true;
        ++changed;
        return evictInboundAttachmentCopy(connection, transfer.transferId, transfer.generation, true);
    }
    if (transfer.state == numberOf(State::AwaitingDownload)) {
        sqlite::Statement hold(connection, kHoldDownloadSql);
        if (!hold.bindText(1, transfer.transferId) || hold.step() != SQLITE_DONE) return false;
        changed += sqlite3_changes(connection);
        return true;
    }
    AttachmentTransfer cancelled = transfer;
    if (cancelTransfer(cancelled, {transfer.transferId, transfer.generation}) != AttachmentTransferTransitionStatus::Applied) {
        return true;  // already ended: its files are queued or gone
    }
    ++changed;
    return updateAttachmentTransferRow(connection, transfer, cancelled);
}

// An upload not yet announced is cancelled, which queues its files (an announced one is queued
// when it is sent); the media cache entry of its content goes when nothing else needs it, and its
// reuse material once it serves no other message.
bool eraseUpload(sqlite3* connection, const AttachmentTransfer& transfer, int& changed) {
    AttachmentTransfer cancelled = transfer;
    if (cancelTransfer(cancelled, {transfer.transferId, transfer.generation}) == AttachmentTransferTransitionStatus::Applied) {
        ++changed;
        if (!updateAttachmentTransferRow(connection, transfer, cancelled)) return false;
    }
    if (!transfer.source) return true;
    const std::optional<int> dropped = dropUnneededMediaCacheEntry(connection, transfer.source->contentIdentity);
    if (!dropped) return false;
    changed += *dropped;
    sqlite::Statement material(connection, kDeleteUnservingReuseMaterialSql);
    if (!material.bindText(1, transfer.source->contentIdentity) || !material.bindText(2, transfer.transferId) ||
        !material.bindInt32(3, numberOf(MessageVisibility::revoked)) || material.step() != SQLITE_DONE) {
        return false;
    }
    changed += sqlite3_changes(connection);
    return true;
}

// Rewrites the transfer's crypto record without the file name and the thumbnail (an empty one
// stays empty), and its route's and descriptor's metadata to the erased metadata.
bool eraseTransferMetadata(sqlite3* connection, const std::string& transferId, int& changed) {
    std::optional<SensitiveBytes> erased;
    bool differs = false;
    {
        sqlite::Statement select(connection, kTransferRecordSql);
        if (!select.bindText(1, transferId) || select.step() != SQLITE_ROW) return false;
        if (select.columnType(0) == SQLITE_BLOB) {
            const sqlite::ColumnBytes stored = select.columnView(0);
            const std::span<const std::uint8_t> record(stored.data, stored.size);
            erased = erasedAttachmentReference(record);
            if (!erased) return false;
            differs = !std::ranges::equal(erased->bytes(), record);
        }
    }
    if (differs) {
        sqlite::Statement update(connection, kReplaceTransferRecordSql);
        if (!update.bindText(1, transferId) || !update.bindBytes(2, erased->bytes()) || update.step() != SQLITE_DONE ||
            !sqlite::changedExactlyOneRow(connection)) {
            return false;
        }
        ++changed;
    }
    for (const char* sql : {kEraseRouteMetadataSql, kEraseDescriptorMetadataSql}) {
        sqlite::Statement update(connection, sql);
        if (!update.bindText(1, transferId) || !update.bindBytes(2, erasedAttachmentMetadataBytes()) ||
            update.step() != SQLITE_DONE) {
            return false;
        }
        changed += sqlite3_changes(connection);
    }
    return true;
}

// Erases the files of one transfer of a revoked message and the file name and thumbnail its
// records carry; a transfer no longer stored is done.
bool eraseTransferFiles(sqlite3* connection, const std::string& transferId, int& changed) {
    const AttachmentTransferRead stored = readAttachmentTransfer(connection, transferId);
    if (stored.code == RecordLoadStatus::none) return true;
    if (stored.code != RecordLoadStatus::found) return false;
    const bool erased = stored.transfer->direction == kAttachmentInbound
                            ? eraseDownload(connection, *stored.transfer, changed)
                            : eraseUpload(connection, *stored.transfer, changed);
    return erased && eraseTransferMetadata(connection, transferId, changed);
}

bool eraseAttachmentFiles(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                          std::int64_t generation, int& changed) {
    const std::optional<std::vector<std::string>> transfers =
        messageTransfers(connection, conversationId, messageId, generation);
    if (!transfers) return false;
    for (const std::string& transferId : *transfers) {
        if (!eraseTransferFiles(connection, transferId, changed)) return false;
    }
    return true;
}

}  // namespace

bool isRevokedMessageMarker(std::span<const std::uint8_t> bytes) noexcept {
    return std::ranges::equal(bytes, revokedMarkerBytes());
}

std::optional<bool> isMessageRevoked(sqlite3* connection, std::string_view messageId) {
    sqlite::Statement select(connection, kRevokeTombstoneSql);
    if (!select.bindText(1, messageId) || !select.bindInt32(2, numberOf(MessageVisibility::revoked))) {
        return std::nullopt;
    }
    const int step = select.step();
    if (step != SQLITE_ROW && step != SQLITE_DONE) return std::nullopt;
    return step == SQLITE_ROW;
}

std::optional<bool> refuseRevokedTransfer(sqlite3* connection, std::string_view transferId) {
    {
        sqlite::Statement select(connection, kTransferRevokedSql);
        if (!select.bindText(1, transferId) || !select.bindInt32(2, numberOf(MessageVisibility::revoked)) ||
            select.step() != SQLITE_ROW || !select.columnIsInteger(0)) {
            return std::nullopt;
        }
        if (select.columnInt(0) == 0) return false;
    }
    int changed = 0;
    if (!eraseTransferFiles(connection, std::string(transferId), changed)) return std::nullopt;
    if (changed > 0) truncateWalAfterCommit(connection);
    return true;
}

bool eraseRevokedMessage(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                         std::int64_t generation) {
    const std::optional<ErasureScope> scope = erasureScopeOf(connection, conversationId, messageId, generation);
    if (!scope) return false;
    const std::int32_t text = numberOf(ProjectionKind::text);
    const std::int32_t edit = numberOf(MessageMutationKind::edit);
    const std::int32_t failed = numberOf(OutboundMessageMutationState::kFailed);
    const std::int32_t completed = numberOf(OutboundMessageMutationState::kCompleted);
    int changed = 0;
    // What this device sent is this account's own (author 0).
    const bool ownSends = scope->coversThisDevice();
    const bool erased =
        eraseRows(connection, kEraseProjectionSql, conversationId, messageId, generation, text, changed) &&
        eraseRows(connection, kEraseRevisionsSql, conversationId, messageId, generation, -1, changed) &&
        eraseRows(connection, kEraseMutationsSql, conversationId, messageId, generation, edit, changed,
                  {scope->onlyAuthor}) &&
        (!ownSends ||
         (eraseRows(connection, kEraseOutboundMutationsSql, conversationId, messageId, generation, edit, changed) &&
          eraseRows(connection, kEraseOutboundArtifactsSql, conversationId, messageId, generation, edit, changed,
                    {failed, completed}) &&
          eraseFinalOutboxRecords(connection, conversationId, messageId, generation, changed))) &&
        eraseSettledCopies(connection, conversationId, messageId, *scope, changed) &&
        eraseAttachmentFiles(connection, conversationId, messageId, generation, changed);
    if (erased && changed > 0) {
        truncateWalAfterCommit(connection);
    }
    return erased;
}

bool eraseIfMessageRevoked(sqlite3* connection, std::string_view messageId) {
    RevokeTombstone revoke;
    switch (lookUpRevoke(connection, messageId, revoke)) {
        case RevokeLookup::notRevoked: return true;
        case RevokeLookup::failed: return false;
        case RevokeLookup::revoked: break;
    }
    return eraseRevokedMessage(connection, revoke.conversationId, messageId, revoke.generation);
}

bool eraseSettledCopyIfRevoked(sqlite3* connection, std::string_view profile, const AccountInboundEnvelopeV2& settled) {
    RevokeTombstone revoke;
    switch (lookUpRevoke(connection, settled.messageId, revoke)) {
        case RevokeLookup::notRevoked: return true;
        case RevokeLookup::failed: return false;
        case RevokeLookup::revoked: break;
    }
    if (revoke.conversationId != settled.chatId) return true;
    const std::optional<ErasureScope> scope =
        erasureScopeOf(connection, revoke.conversationId, settled.messageId, revoke.generation);
    if (!scope) return false;
    int changed = 0;
    if (!eraseCopy(connection, profile, settled.accountEnvelopeId, settled, revoke.conversationId, *scope, changed)) {
        return false;
    }
    if (changed > 0) truncateWalAfterCommit(connection);
    return true;
}

bool eraseResolvedMutationIfRevoked(sqlite3* connection, const MessageMutationCommand& mutation) {
    // Only an edit's words and artifact are ever erased; a revoke's stay as they are.
    if (mutation.kind != numberOf(MessageMutationKind::edit)) return true;
    RevokeTombstone revoke;
    switch (lookUpRevoke(connection, mutation.messageId, revoke)) {
        case RevokeLookup::notRevoked: return true;
        case RevokeLookup::failed: return false;
        case RevokeLookup::revoked: break;
    }
    const std::optional<ErasureScope> scope =
        erasureScopeOf(connection, revoke.conversationId, mutation.messageId, revoke.generation);
    if (!scope) return false;
    if (!scope->coversThisDevice()) return true;
    const std::int32_t edit = numberOf(MessageMutationKind::edit);
    int changed = 0;
    const bool erased =
        eraseRows(connection, kEraseOutboundMutationsSql, revoke.conversationId, mutation.messageId, revoke.generation,
                  edit, changed, {}, mutation.mutationId) &&
        eraseRows(connection, kEraseOutboundArtifactsSql, revoke.conversationId, mutation.messageId, revoke.generation,
                  edit, changed,
                  {numberOf(OutboundMessageMutationState::kFailed), numberOf(OutboundMessageMutationState::kCompleted)},
                  mutation.mutationId);
    if (erased && changed > 0) truncateWalAfterCommit(connection);
    return erased;
}

bool eraseFinalOutboxRecordIfRevoked(sqlite3* connection, std::string_view profile,
                                     const AccountOutboundRecord& record) {
    // The revoke is looked up first, from the record in hand: a send that ends on a message still
    // shown (nearly every one) reads and decodes nothing more.
    const std::string& target = isOutboundMutationKind(record.intent.kind) ? record.intent.targetMessageId
                                                                           : record.messageId;
    const std::string& conversationId = record.intent.chatId;
    RevokeTombstone revoke;
    switch (lookUpRevoke(connection, target, revoke)) {
        case RevokeLookup::notRevoked: return true;
        case RevokeLookup::failed: return false;
        case RevokeLookup::revoked: break;
    }
    if (revoke.conversationId != conversationId) return true;
    const std::int64_t generation = revoke.generation;
    const std::optional<ErasureScope> scope = erasureScopeOf(connection, conversationId, target, generation);
    if (!scope) return false;
    if (!scope->coversThisDevice()) return true;
    std::vector<ProfileBlobRow> rows;
    {
        sqlite::Statement select(connection, kOutboxRecordSql);
        if (!select.bindText(1, profile) || !select.bindText(2, record.outboxId) ||
            !select.bindInt32(3, numberOf(AccountOutboxState::failed)) ||
            !select.bindInt32(4, numberOf(AccountOutboxState::accepted)) || !readProfileBlobRows(select, rows)) {
            return false;
        }
    }
    if (rows.empty()) return true;
    int changed = 0;
    if (!eraseOutboxRow(connection, rows.front(), changed)) return false;
    if (changed > 0) truncateWalAfterCommit(connection);
    return true;
}

}  // namespace vesk::runtime
