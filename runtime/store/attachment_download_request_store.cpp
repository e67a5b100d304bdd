// The two requests a person's download makes of the store: releasing the hold that keeps a
// trimmed download from being fetched by itself, and giving up a stored copy that the host names
// so that the attachment is fetched again. An evicted download keeps no hold: the person asked
// for it. The files themselves are deleted by the attachment services from the clean-up queue.
// A transfer of a revoked message is refused both (nothing to do), and its files are queued for
// removal instead (revoked_message_erasure.h).
#include "core/enum_number.h"
#include "schema/sqlite_statement.h"
#include "store/attachment_storage_rows.h"
#include "store/decided_write.h"
#include "store/revoked_message_erasure.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <optional>

namespace vesk::runtime {
namespace {

using RequestStatus = AttachmentDownloadRequestStatus;

constexpr char kReleaseHoldSql[] = "DELETE FROM runtime_attachment_download_holds WHERE transfer_id=?1;";
// A completed download with an account descriptor whose stored file is the blob.
constexpr char kInboundCopySql[] =
    "SELECT t.generation FROM runtime_attachment_transfers AS t"
    " JOIN runtime_inbound_attachment_artifacts AS a ON a.transfer_id=t.transfer_id"
    " WHERE t.transfer_id=?1 AND t.direction=1 AND t.state=12"
    " AND EXISTS(SELECT 1 FROM account_inbound_attachment_descriptors AS d WHERE d.transfer_id=t.transfer_id)"
    " AND a.storage_key=?2 AND a.content_identity=?3 AND a.byte_length=?4;";
// The person's own sent attachment message showing the upload, whose cached source is the blob,
// and which the account also delivered back as an inbound copy: that copy's transfer id.
#define HALVO_OWN_SENT_COPY                                                                          \
    " FROM runtime_projections AS p JOIN runtime_attachment_transfers AS s"                          \
    " ON s.transfer_id=p.attachment_transfer_id"                                                      \
    " JOIN runtime_media_cache_entries AS e ON e.content_identity=s.source_content_identity"         \
    " JOIN account_inbound_attachment_descriptors AS d ON d.message_id=p.message_id"                 \
    " WHERE p.attachment_transfer_id=?1 AND p.kind=2 AND p.state=1 AND p.direction=0 AND s.direction=0" \
    " AND e.storage_key=?2 AND e.content_identity=?3 AND e.byte_length=?4"
constexpr char kOwnSentCopySql[] = "SELECT d.transfer_id" HALVO_OWN_SENT_COPY ";";
constexpr char kShowInboundCopySql[] =
    "UPDATE runtime_projections SET attachment_transfer_id=(SELECT d.transfer_id FROM account_inbound_attachment_descriptors"
    " AS d WHERE d.message_id=runtime_projections.message_id) WHERE projection_id IN (SELECT p.projection_id"
    HALVO_OWN_SENT_COPY ");";
#undef HALVO_OWN_SENT_COPY

bool bindBlob(sqlite::Statement& statement, std::string_view transferId, const AttachmentStoredBlob& blob) {
    return statement.bindText(1, transferId) && statement.bindText(2, blob.storageKey) &&
           statement.bindText(3, blob.contentIdentity) &&
           statement.bindInt64(4, static_cast<std::int64_t>(blob.byteLength));
}

enum class CopyLookup { none, found, failed };

// The generation of the completed inbound copy the blob names.
CopyLookup findInboundCopy(sqlite3* connection, std::string_view transferId, const AttachmentStoredBlob& blob,
                           std::uint64_t& generation) {
    sqlite::Statement row(connection, kInboundCopySql);
    bindBlob(row, transferId, blob);
    const int step = row.step();
    if (step == SQLITE_DONE) {
        return CopyLookup::none;
    }
    const std::optional<std::int64_t> stored = row.integerColumnIn(0, 1, std::numeric_limits<std::int64_t>::max());
    if (step != SQLITE_ROW || !stored || row.step() != SQLITE_DONE) {
        return CopyLookup::failed;
    }
    generation = static_cast<std::uint64_t>(*stored);
    return CopyLookup::found;
}

// The inbound copy of the person's own sent attachment that the blob names.
CopyLookup findOwnSentCopy(sqlite3* connection, std::string_view transferId, const AttachmentStoredBlob& blob,
                           std::string& inboundTransferId) {
    sqlite::Statement row(connection, kOwnSentCopySql);
    bindBlob(row, transferId, blob);
    const int step = row.step();
    if (step == SQLITE_DONE) {
        return CopyLookup::none;
    }
    if (step != SQLITE_ROW || row.columnType(0) != SQLITE_TEXT) {
        return CopyLookup::failed;
    }
    inboundTransferId = row.columnText(0);
    return row.step() == SQLITE_DONE && !inboundTransferId.empty() ? CopyLookup::found : CopyLookup::failed;
}

// Nothing to do for a transfer of a revoked message, whose files the refusal has queued; failed
// when the check failed; none otherwise.
std::optional<RequestStatus> refusedAsRevoked(sqlite3* connection, std::string_view transferId) {
    const std::optional<bool> revoked = refuseRevokedTransfer(connection, transferId);
    if (!revoked) return RequestStatus::kFailed;
    if (*revoked) return RequestStatus::kNothingToDo;
    return std::nullopt;
}

// Every decided answer but a failure commits: "nothing to do" keeps what a refusal queued.
bool commitsUnlessFailed(RequestStatus status) { return status != RequestStatus::kFailed; }

RequestStatus releaseInTransaction(sqlite3* connection, std::string_view transferId) {
    if (const std::optional<RequestStatus> refused = refusedAsRevoked(connection, transferId)) return *refused;
    sqlite::Statement release(connection, kReleaseHoldSql);
    if (!release.bindText(1, transferId) || release.step() != SQLITE_DONE) {
        return RequestStatus::kFailed;
    }
    return sqlite::changedExactlyOneRow(connection) ? RequestStatus::kDone : RequestStatus::kNothingToDo;
}

RequestStatus evictInTransaction(sqlite3* connection, std::string_view transferId, const AttachmentStoredBlob& blob) {
    if (const std::optional<RequestStatus> refused = refusedAsRevoked(connection, transferId)) return *refused;
    std::uint64_t generation = 0;
    switch (findInboundCopy(connection, transferId, blob, generation)) {
    case CopyLookup::found:
        return evictInboundAttachmentCopy(connection, transferId, generation, false) ? RequestStatus::kDone
                                                                                     : RequestStatus::kFailed;
    case CopyLookup::failed:
        return RequestStatus::kFailed;
    case CopyLookup::none:
        break;
    }
    std::string inboundTransferId;
    switch (findOwnSentCopy(connection, transferId, blob, inboundTransferId)) {
    case CopyLookup::none:
        return RequestStatus::kNothingToDo;
    case CopyLookup::failed:
        return RequestStatus::kFailed;
    case CopyLookup::found:
        break;
    }
    {
        sqlite::Statement update(connection, kShowInboundCopySql);
        bindBlob(update, transferId, blob);
        if (update.step() != SQLITE_DONE || !sqlite::changedExactlyOneRow(connection)) {
            return RequestStatus::kFailed;
        }
    }
    sqlite::Statement release(connection, kReleaseHoldSql);
    return release.bindText(1, inboundTransferId) && release.step() == SQLITE_DONE ? RequestStatus::kDone
                                                                                   : RequestStatus::kFailed;
}

}  // namespace

AttachmentDownloadRequestStatus SqliteRuntimeStore::releaseAttachmentDownloadHold(std::string_view transferId) {
    if (transferId.empty()) {
        return RequestStatus::kFailed;
    }
    return runDecidedWrite(
        *state_, RequestStatus::kFailed,
        [&](sqlite3* connection) { return releaseInTransaction(connection, transferId); }, commitsUnlessFailed);
}

AttachmentDownloadRequestStatus SqliteRuntimeStore::evictAttachmentContent(std::string_view transferId,
                                                                           const AttachmentStoredBlob& blob) {
    if (transferId.empty() || blob.storageKey.empty() || blob.contentIdentity.empty() || blob.byteLength == 0 ||
        blob.byteLength > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return RequestStatus::kFailed;
    }
    // "Nothing to do" commits: a transaction that wrote nothing, or the clean-up a refusal queued.
    return runDecidedWrite(
        *state_, RequestStatus::kFailed,
        [&](sqlite3* connection) { return evictInTransaction(connection, transferId, blob); },
        commitsUnlessFailed);
}

}  // namespace vesk::runtime
