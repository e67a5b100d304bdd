// Measuring and trimming local attachment storage. A downloaded file is a cache that may be
// dropped and fetched again: a trim evicts every inbound copy (with a download hold, so nothing
// fetches it again until asked) and drops every media cache entry nothing needs, all in one
// transaction, so a trim that fails part-way changes nothing. The files themselves are deleted
// by the attachment services from the clean-up queue.
#include "core/enum_number.h"
#include "ports/attachment_transfer_record.h"
#include "schema/sqlite_statement.h"
#include "store/attachment_storage_rows.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

// The downloads in Completed (12) with an account descriptor and an artifact row.
#define HALVO_INBOUND_COPIES                                                                         \
    " FROM runtime_attachment_transfers AS t JOIN runtime_inbound_attachment_artifacts AS a"         \
    " ON a.transfer_id=t.transfer_id WHERE t.direction=1 AND t.state=12"                             \
    " AND EXISTS(SELECT 1 FROM account_inbound_attachment_descriptors AS d WHERE d.transfer_id=t.transfer_id)"

// True for a cache entry whose content identity is ENTRY that is still needed: an upload of it has
// not yet delivered its descriptor (not 7, 12, 14 or 15: a sent upload only awaits the removal of
// its own transfer folder), or a message shows such an upload and is neither removed (3) nor a
// sent outgoing message (state 1, direction 0) that has an inbound copy of its own.
#define HALVO_ENTRY_NEEDED(ENTRY)                                                                    \
    "EXISTS(SELECT 1 FROM runtime_attachment_transfers AS o WHERE o.direction=0"                     \
    " AND o.source_content_identity=" ENTRY " AND (o.state NOT IN (7,12,14,15)"                      \
    " OR EXISTS(SELECT 1 FROM runtime_projections AS p WHERE p.attachment_transfer_id=o.transfer_id" \
    " AND p.state<>3 AND NOT (p.state=1 AND p.direction=0 AND EXISTS(SELECT 1"                       \
    " FROM account_inbound_attachment_descriptors AS d WHERE d.message_id=p.message_id)))))"

#define HALVO_UNNEEDED_ENTRIES                                                                       \
    "SELECT e.content_identity FROM runtime_media_cache_entries AS e WHERE NOT "                    \
    HALVO_ENTRY_NEEDED("e.content_identity")

constexpr char kInboundCopyBytesSql[] = "SELECT coalesce(sum(a.byte_length),0)" HALVO_INBOUND_COPIES ";";
constexpr char kUnneededEntryBytesSql[] =
    "SELECT coalesce(sum(byte_length),0) FROM runtime_media_cache_entries WHERE content_identity IN ("
    HALVO_UNNEEDED_ENTRIES ");";
constexpr char kInboundCopiesSql[] = "SELECT t.transfer_id,t.generation" HALVO_INBOUND_COPIES " ORDER BY t.rowid;";

// A sent attachment message whose upload's cached source is no longer needed shows its own
// inbound copy (the account descriptor of the same message) instead.
constexpr char kRepointSentMessagesSql[] =
    "UPDATE runtime_projections SET attachment_transfer_id=(SELECT d.transfer_id"
    " FROM account_inbound_attachment_descriptors AS d WHERE d.message_id=runtime_projections.message_id"
    " ORDER BY d.transfer_id LIMIT 1)"
    " WHERE kind=2 AND state=1 AND direction=0"
    " AND EXISTS(SELECT 1 FROM account_inbound_attachment_descriptors AS d"
    " WHERE d.message_id=runtime_projections.message_id)"
    " AND EXISTS(SELECT 1 FROM runtime_attachment_transfers AS s"
    " WHERE s.transfer_id=runtime_projections.attachment_transfer_id AND s.direction=0"
    " AND NOT EXISTS(SELECT 1 FROM runtime_media_cache_entries AS c"
    " WHERE c.content_identity=s.source_content_identity AND " HALVO_ENTRY_NEEDED("c.content_identity") "));";

constexpr char kDeleteUnneededAliasesSql[] =
    "DELETE FROM runtime_media_source_aliases WHERE content_identity IN (" HALVO_UNNEEDED_ENTRIES ");";
constexpr char kDeleteUnneededEntriesSql[] =
    "DELETE FROM runtime_media_cache_entries WHERE content_identity IN (" HALVO_UNNEEDED_ENTRIES ");";

// One entry, by ?1, when nothing needs it any more (the alias first: it restricts the entry).
constexpr char kDropUnneededAliasesSql[] =
    "DELETE FROM runtime_media_source_aliases WHERE content_identity=?1 AND NOT " HALVO_ENTRY_NEEDED("?1") ";";
constexpr char kDropUnneededEntrySql[] =
    "DELETE FROM runtime_media_cache_entries WHERE content_identity=?1 AND NOT " HALVO_ENTRY_NEEDED("?1") ";";

#undef HALVO_UNNEEDED_ENTRIES
#undef HALVO_ENTRY_NEEDED
#undef HALVO_INBOUND_COPIES

constexpr char kQueueEvictionSql[] =
    "INSERT INTO runtime_attachment_artifact_cleanup(transfer_id,generation,terminal_state) VALUES(?1,?2,?3);";
constexpr char kDeleteArtifactSql[] = "DELETE FROM runtime_inbound_attachment_artifacts WHERE transfer_id=?1;";
constexpr char kResetChunksSql[] =
    "UPDATE runtime_attachment_chunks SET state=?2,ciphertext_identity=NULL,ciphertext_storage_key=NULL"
    " WHERE transfer_id=?1;";
constexpr char kReturnToDownloadSql[] =
    "UPDATE runtime_attachment_transfers SET state=?2 WHERE transfer_id=?1 AND direction=?3 AND state=?4;";
constexpr char kPlaceHoldSql[] = "INSERT INTO runtime_attachment_download_holds(transfer_id) VALUES(?1);";

std::optional<std::uint64_t> sumOf(sqlite3* connection, const char* sql) {
    sqlite::Statement row(connection, sql);
    if (row.step() != SQLITE_ROW) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> sum = row.integerColumnIn(0, 0, std::numeric_limits<std::int64_t>::max());
    if (!sum || row.step() != SQLITE_DONE) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*sum);
}

// Runs a statement whose only parameter ?1 is the transfer id; `exactlyOne` demands one changed row.
bool runTrimStatement(sqlite3* connection, const char* sql, std::string_view transferId, bool exactlyOne) {
    sqlite::Statement statement(connection, sql);
    return statement.bindText(1, transferId) && statement.step() == SQLITE_DONE &&
           (!exactlyOne || sqlite::changedExactlyOneRow(connection));
}

struct InboundCopy {
    std::string transferId;
    std::uint64_t generation = 0;
};

std::optional<std::vector<InboundCopy>> listInboundCopies(sqlite3* connection) {
    sqlite::Statement row(connection, kInboundCopiesSql);
    std::vector<InboundCopy> copies;
    for (;;) {
        const int step = row.step();
        if (step == SQLITE_DONE) {
            return copies;
        }
        const std::optional<std::int64_t> generation =
            row.integerColumnIn(1, 1, std::numeric_limits<std::int64_t>::max());
        if (step != SQLITE_ROW || row.columnType(0) != SQLITE_TEXT || !generation) {
            return std::nullopt;
        }
        copies.push_back(InboundCopy{row.columnText(0), static_cast<std::uint64_t>(*generation)});
    }
}

// Steps 2 to 6 of the trim inside its transaction; the measured size, or nothing on failure.
std::optional<AttachmentStorageResult> trimInTransaction(sqlite3* connection) {
    const std::optional<std::uint64_t> measured = reclaimableAttachmentBytes(connection);
    if (!measured || !sqlite::execute(connection, kRepointSentMessagesSql)) {
        return std::nullopt;
    }
    const std::optional<std::vector<InboundCopy>> copies = listInboundCopies(connection);
    if (!copies) {
        return std::nullopt;
    }
    for (const InboundCopy& copy : *copies) {
        if (!evictInboundAttachmentCopy(connection, copy.transferId, copy.generation, true)) {
            return std::nullopt;
        }
    }
    if (!sqlite::execute(connection, kDeleteUnneededAliasesSql) ||
        !sqlite::execute(connection, kDeleteUnneededEntriesSql)) {
        return std::nullopt;
    }
    const bool nothing = copies->empty() && *measured == 0;
    return AttachmentStorageResult{nothing ? AttachmentStorageStatus::kMeasured : AttachmentStorageStatus::kReclaimed,
                                   *measured};
}

}  // namespace

std::optional<std::uint64_t> reclaimableAttachmentBytes(sqlite3* connection) {
    const std::optional<std::uint64_t> copies = sumOf(connection, kInboundCopyBytesSql);
    const std::optional<std::uint64_t> entries = sumOf(connection, kUnneededEntryBytesSql);
    if (!copies || !entries) {
        return std::nullopt;
    }
    return *copies + *entries;
}

bool evictInboundAttachmentCopy(sqlite3* connection, std::string_view transferId, std::uint64_t generation,
                                bool placeHold) {
    if (generation == 0 || generation > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return false;
    }
    {
        sqlite::Statement queue(connection, kQueueEvictionSql);
        if (!queue.bindText(1, transferId) || !queue.bindInt64(2, static_cast<std::int64_t>(generation)) ||
            !queue.bindInt64(3, numberOf(AttachmentTransferState::AwaitingDownload)) || queue.step() != SQLITE_DONE) {
            return false;
        }
    }
    if (!runTrimStatement(connection, kDeleteArtifactSql, transferId, true)) {
        return false;
    }
    {
        sqlite::Statement reset(connection, kResetChunksSql);
        if (!reset.bindText(1, transferId) || !reset.bindInt64(2, numberOf(AttachmentChunkState::Pending)) ||
            reset.step() != SQLITE_DONE) {
            return false;
        }
    }
    {
        sqlite::Statement back(connection, kReturnToDownloadSql);
        if (!back.bindText(1, transferId) || !back.bindInt64(2, numberOf(AttachmentTransferState::AwaitingDownload)) ||
            !back.bindInt64(3, kAttachmentInbound) || !back.bindInt64(4, numberOf(AttachmentTransferState::Completed)) ||
            back.step() != SQLITE_DONE || !sqlite::changedExactlyOneRow(connection)) {
            return false;
        }
    }
    return !placeHold || runTrimStatement(connection, kPlaceHoldSql, transferId, false);
}

std::optional<int> dropUnneededMediaCacheEntry(sqlite3* connection, std::string_view contentIdentity) {
    int dropped = 0;
    for (const char* sql : {kDropUnneededAliasesSql, kDropUnneededEntrySql}) {
        sqlite::Statement drop(connection, sql);
        if (!drop.bindText(1, contentIdentity) || drop.step() != SQLITE_DONE) {
            return std::nullopt;
        }
        dropped += sqlite3_changes(connection);
    }
    return dropped;
}

AttachmentStorageResult SqliteRuntimeStore::attachmentStorageUsage() {
    std::optional<std::uint64_t> measured;
    if (!runReadOutsideTransaction(*state_, [&](sqlite3* connection) {
            measured = reclaimableAttachmentBytes(connection);
        }) ||
        !measured) {
        return AttachmentStorageResult{AttachmentStorageStatus::kFailed, 0};
    }
    return AttachmentStorageResult{AttachmentStorageStatus::kMeasured, *measured};
}

AttachmentStorageResult SqliteRuntimeStore::trimAttachmentStorage() {
    std::optional<AttachmentStorageResult> trimmed;
    const SelfContainedWrite end = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        trimmed = trimInTransaction(connection);
        return trimmed.has_value();
    });
    if (end != SelfContainedWrite::committed || !trimmed) {
        return AttachmentStorageResult{AttachmentStorageStatus::kFailed, 0};
    }
    return *trimmed;
}

}  // namespace vesk::runtime
