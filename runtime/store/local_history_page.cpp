// One page of a conversation's local item history: keyset paging on (created_at, order
// identity), newest first in the query, handed out oldest first. A read under the store lock that
// writes nothing: every statement of the page runs under one lock level and, unless the caller
// has a transaction open already, inside one deferred read transaction of its own, so the page
// agrees with itself and its many statements (one per item) take the database's read lock once
// rather than each on its own.
#include "store/local_history_page.h"

#include "attachment/attachment_transfer.h"
#include "core/enum_number.h"
#include "core/sensitive_bytes.h"
#include "core/text_values.h"
#include "crypto/attachment/attachment_material.h"
#include "ports/attachment_transfer_store_result.h"
#include "schema/constexpr_text.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

namespace vesk::runtime {
namespace {

// Within a page, the first two reasons go with the invalid status, since the request itself is at
// fault; the others go with failed. The corrupt reasons are for rows that were read but break a
// rule of the code below.
constexpr char kInvalidHistoryRequest[] = "invalid_local_item_history_request";
constexpr char kAnchorNotFound[] = "local_item_history_anchor_not_found";
constexpr char kAnchorReadFailed[] = "local_item_history_anchor_read_failed";
constexpr char kPageReadFailed[] = "local_item_history_page_read_failed";
constexpr char kCorruptIdentity[] = "corrupt_local_item_history_identity";
constexpr char kProjectionReadFailed[] = "local_item_history_projection_read_failed";
constexpr char kCorruptProjection[] = "corrupt_local_item_history_projection";
constexpr char kAttachmentReadFailed[] = "local_item_history_attachment_read_failed";
constexpr char kCorruptAttachment[] = "corrupt_local_item_history_attachment";
constexpr char kCorruptUploadAttempt[] = "corrupt_local_item_history_upload_attempt";
constexpr char kCorruptUploadProgress[] = "corrupt_local_item_history_upload_progress";

// The largest value a SQLite integer can hold, used where a stored number has no tighter bound of
// its own.
constexpr std::int64_t kMaxHistoryInteger = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMaxFileBytes = static_cast<std::int64_t>(crypto::kAttachmentMaxPlaintextSize);
constexpr std::int64_t kChunkBytes = crypto::kAttachmentChunkSize;
// The bytes encryption adds to one chunk. It is bound into the attachment query to count what was
// sent and used again in readOutboundPart for the total; the two must agree, or a finished upload
// would not add up to its total.
constexpr std::int64_t kChunkOverhead = static_cast<std::int64_t>(crypto::kAttachmentChunkOverhead);
constexpr std::int64_t kMaxEncryptedChunkBytes = static_cast<std::int64_t>(kAttachmentUploadMaxByteLength);

// Some of these states are compared by order and not only by equality: loading refuses a number
// above Cancelled, an unknown length is accepted from RetryPending upwards, and cancelling is
// allowed up to Uploaded. Renumbering AttachmentTransferState or adding a state in between changes
// those rules.
constexpr std::int32_t kTransferCompleted = numberOf(AttachmentTransferState::Completed);
constexpr std::int32_t kTransferRetryPending = numberOf(AttachmentTransferState::RetryPending);
constexpr std::int32_t kTransferCancelled = numberOf(AttachmentTransferState::Cancelled);
// An upload can be called off until it is announced.
constexpr std::int32_t kLastCancellableUploadState = numberOf(AttachmentTransferState::Uploaded);

// Both queries start from the same timeline. ?1 the conversation; ?2 1 to keep hidden items
// (deleted, or tombstoned for their own generation), as an anchor may be one. Legacy text items
// whose body is an attachment descriptor are never part of it (LIKE ignores ASCII case).
// The rule every query of the timeline applies to a projection row; ?2 as above.
constexpr std::string_view kHistoryTimelineItemRule =
    " AND (projection.kind=2 OR CAST(projection.body AS TEXT) NOT LIKE 'vesk-attachment-descriptor-v1:%')"
    " AND (?2=1 OR (projection.state<>3 AND (projection.message_id IS NULL OR NOT EXISTS("
    "SELECT 1 FROM runtime_message_tombstones AS tombstone"
    " WHERE tombstone.message_id=projection.message_id AND tombstone.generation=projection.generation))))";
// Ends inside an open WHERE clause on purpose, so that the item rule, which starts with AND, can
// follow directly; kHistoryTimelineClose then shuts the parenthesis.
constexpr std::string_view kHistoryTimelineHead =
    "WITH timeline(item_id,created_at,order_identity) AS ("
    "SELECT projection.projection_id,projection.created_at,'message:'||projection.projection_id"
    " FROM runtime_projections AS projection"
    " WHERE projection.conversation_id=?1";
constexpr std::string_view kHistoryTimelineClose = ")";
constexpr std::string_view kTimelineSql = detail::joinedText<kHistoryTimelineHead, kHistoryTimelineItemRule, kHistoryTimelineClose>;

// Looks the anchor up inside the timeline of the conversation, so an item id belonging to another
// conversation is not found.
constexpr std::string_view kAnchorTail = " SELECT created_at,order_identity FROM timeline WHERE item_id=?3;";
constexpr std::string_view kAnchorSql = detail::joinedText<kTimelineSql, kAnchorTail>;

// The conversation's generations, each found by one seek of the chronology index
// (conversation_id, generation, created_at, projection_id).
constexpr char kGenerationsSql[] =
    "WITH RECURSIVE generations(value) AS ("
    "SELECT (SELECT min(generation) FROM runtime_projections WHERE conversation_id=?1)"
    " UNION ALL SELECT (SELECT min(generation) FROM runtime_projections"
    " WHERE conversation_id=?1 AND generation>generations.value)"
    " FROM generations WHERE generations.value IS NOT NULL)"
    " SELECT value FROM generations WHERE value IS NOT NULL;";

// One generation's newest items, read backwards along the chronology index so a page touches
// only the rows it returns. The order identity is "message:" followed by the projection id, so
// ordering by projection_id is ordering by identity. ?2 as in the timeline (0 here), ?3 and ?4
// the anchor's created_at and projection id, ?5 limit + 1, ?6 the generation.
constexpr std::string_view kHistoryGenerationPageSelect =
    "SELECT projection.projection_id,projection.created_at,'message:'||projection.projection_id"
    " FROM runtime_projections AS projection"
    " WHERE projection.conversation_id=?1 AND projection.generation=?6";
// Also ends inside its WHERE clause; one of the two tails below completes it.
constexpr std::string_view kGenerationPageHead = detail::joinedText<kHistoryGenerationPageSelect, kHistoryTimelineItemRule>;
// A first page binds NULL for both anchor values, so these tests hold. Run with an anchor by
// mistake, the statement would return nothing rather than the wrong page.
constexpr std::string_view kNewestTail =
    " AND ?3 IS NULL AND ?4 IS NULL"
    " ORDER BY projection.created_at DESC,projection.projection_id DESC LIMIT ?5;";
// The pair is compared as a row value, date first and id second, and strictly. With the anchor
// ("T2","b"), the items ("T2","a") and ("T1","z") follow, while the anchor itself is left out and
// so does not appear on two pages.
constexpr std::string_view kOlderTail =
    " AND (projection.created_at,projection.projection_id)<(?3,?4)"
    " ORDER BY projection.created_at DESC,projection.projection_id DESC LIMIT ?5;";
constexpr std::string_view kNewestPageSql = detail::joinedText<kGenerationPageHead, kNewestTail>;
constexpr std::string_view kOlderPageSql = detail::joinedText<kGenerationPageHead, kOlderTail>;

// The shown item of a message id (the id is unique among projections), its conversation,
// direction and stored sender: the envelope's for a received message, the history row's for one
// imported. ?1 the message id, ?2 0 as in the timeline.
constexpr std::string_view kMessageLookupSelect =
    "SELECT projection.conversation_id,projection.direction,"
    "coalesce(envelope.sender_user_id,history.sender_user_id)"
    " FROM runtime_projections AS projection"
    " LEFT JOIN inbound_envelopes AS envelope ON envelope.envelope_id=projection.source_envelope_id"
    " LEFT JOIN runtime_history_messages AS history ON history.projection_id=projection.projection_id"
    " WHERE projection.message_id=?1";
constexpr std::string_view kMessageLookupTail = ";";
// Applies the same item rule as the timeline, so with ?2 at 0 a deleted or tombstoned message
// answers like an unknown one.
constexpr std::string_view kMessageLookupSql =
    detail::joinedText<kMessageLookupSelect, kHistoryTimelineItemRule, kMessageLookupTail>;

// readItem picks these columns by number, so their order here and the numbers there must change
// together. An item without an outbox row counts as not pending a retry. Asking for the
// conversation as well as the id keeps an item of another conversation from being returned.
constexpr char kHistoryProjectionSql[] =
    "SELECT projection.projection_id,projection.message_id,projection.conversation_id,"
    "projection.client_message_id,projection.body,projection.created_at,projection.direction,projection.state,"
    "projection.source_outbox_id,projection.source_envelope_id,projection.generation,"
    "coalesce(outbox.retry_pending,0),projection.revision,projection.edited_at,projection.reply_to_message_id,"
    "projection.kind,projection.attachment_transfer_id"
    " FROM runtime_projections AS projection"
    " LEFT JOIN runtime_outbox AS outbox ON outbox.outbox_id=projection.source_outbox_id"
    " WHERE projection.projection_id=?1 AND projection.conversation_id=?2;";

// ?2 the plaintext chunk size, ?3 the bytes an encrypted chunk adds. Chunks in state 2 count as
// sent: each is its plaintext share of the source plus the framing.
constexpr char kAttachmentSql[] =
    "SELECT transfer.direction,transfer.state,transfer.generation,transfer.retry_pending,"
    "transfer.source_byte_length,transfer.chunk_count,"
    "route.metadata,descriptor.application_metadata,descriptor.sender_user_id,descriptor.sender_device_id,"
    "artifact.storage_key,artifact.content_identity,artifact.byte_length,"
    "(SELECT coalesce(sum(min(?2,transfer.source_byte_length-chunk.chunk_index*?2)+?3),0)"
    " FROM runtime_attachment_chunks AS chunk WHERE chunk.transfer_id=transfer.transfer_id AND chunk.state=2),"
    "attempt.attempt_sequence,attempt.chunk_index,attempt.ciphertext_identity,attempt.byte_length,"
    "attempt.uploaded_byte_length,attempt.state,attempt.generation,"
    "route.transfer_id IS NOT NULL,descriptor.transfer_id IS NOT NULL,"
    "artifact.transfer_id IS NOT NULL,attempt.transfer_id IS NOT NULL,transfer.opaque_crypto_record"
    " FROM runtime_attachment_transfers AS transfer"
    " LEFT JOIN account_attachment_routes AS route ON route.transfer_id=transfer.transfer_id"
    " LEFT JOIN account_inbound_attachment_descriptors AS descriptor ON descriptor.transfer_id=transfer.transfer_id"
    " LEFT JOIN runtime_inbound_attachment_artifacts AS artifact ON artifact.transfer_id=transfer.transfer_id"
    " LEFT JOIN runtime_attachment_upload_attempts AS attempt ON attempt.transfer_id=transfer.transfer_id"
    " WHERE transfer.transfer_id=?1;";

// The positions of the columns in the select list of kAttachmentSql, counted from 0. The values
// are implicit, so a column added to or moved in that list must be added or moved at the same
// place here, otherwise every later name reads the wrong column.
enum AttachmentColumn : int {
    kDirection,
    kState,
    kGeneration,
    kRetryPending,
    kSourceByteLength,
    kChunkCount,
    kRouteMetadata,
    kDescriptorMetadata,
    kSenderUserId,
    kSenderDeviceId,
    kArtifactStorageKey,
    kArtifactContentIdentity,
    kArtifactByteLength,
    // Computed in the query from the chunks already sent. The last chunk may be shorter: if chunks
    // held 100 bytes and gained 10, a source of 250 bytes would count 110, 110 and 60.
    kSentChunkBytes,
    kAttemptSequence,
    kAttemptChunkIndex,
    kAttemptCiphertextIdentity,
    kAttemptByteLength,
    kAttemptUploadedByteLength,
    kAttemptState,
    kAttemptGeneration,
    // The tables are joined with LEFT JOIN, so a missing row and a row of NULL values look alike
    // in the data columns. These four flags test the joined row's key and tell the two apart.
    kHasRoute,
    kHasDescriptor,
    kHasArtifact,
    kHasAttempt,
    kCryptoRecord,
};

// Characters of a UTF-8 text, counted as SQLite's length() does.
std::size_t characterCount(std::string_view text) {
    // Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 are the first bytes of
    // characters. For "é", stored as C3 A9, the byte C3 is counted and A9 is not, giving 1.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
    }));
}

// An empty text is refused as well as one that is too long. The length is taken in characters, so
// a text with multi-byte characters may occupy more bytes than the maximum given.
bool lengthWithin(std::string_view text, std::size_t maximumCharacters) {
    const std::size_t characters = characterCount(text);
    return characters >= 1 && characters <= maximumCharacters;
}

// Goes through the raw bytes, because message bodies are stored as blobs and the length must come
// from the column and not from a terminating NUL.
std::string columnByteText(const sqlite::Statement& statement, int column) {
    const std::vector<std::uint8_t> bytes = statement.columnBytes(column);
    return std::string(bytes.begin(), bytes.end());
}

// Lets the loader set the reason and return the empty result in one expression. The reason is
// written only on failure, so on success the caller's string keeps what it held.
std::optional<LocalHistoryAttachment> fail(std::string& reason, const char* code) {
    reason = code;
    return std::nullopt;
}

// The sender and stored file of a download; the failure's reason, or nullptr.
const char* readInboundPart(const sqlite::Statement& statement, bool hasArtifact, LocalHistoryAttachment& attachment) {
    std::string senderUserId = statement.columnText(kSenderUserId);
    std::string senderDeviceId = statement.columnText(kSenderDeviceId);
    // A download must name both the user and the device that sent it; lacking either, the row is
    // corrupt.
    if (senderUserId.empty() || senderDeviceId.empty()) {
        return kCorruptAttachment;
    }
    attachment.senderUserId = std::move(senderUserId);
    attachment.senderDeviceId = std::move(senderDeviceId);
    // The material records the plaintext size from the start, so the person sees it before the
    // file is stored. A failed or cancelled download may hold no material: its size stays unknown.
    if (!statement.columnIsNull(kCryptoRecord)) {
        const SensitiveBytes record(statement.columnBytes(kCryptoRecord));
        std::uint64_t plaintextSize = 0;
        // The size is compared while still unsigned, before the cast below, so a huge value cannot
        // become negative and slip under the limit.
        if (!crypto::attachmentReferencePlaintextSize(crypto::CryptoByteSpan{record.data(), record.size()},
                                                      &plaintextSize) ||
            plaintextSize > static_cast<std::uint64_t>(kMaxFileBytes)) {
            return kCorruptAttachment;
        }
        attachment.sourceByteLength = static_cast<std::int64_t>(plaintextSize);
    }
    // Having no stored file is a normal answer for a download: the sender and perhaps the size are
    // known, and the local file stays absent.
    if (!hasArtifact) {
        return nullptr;
    }
    LocalHistoryLocalFile file;
    file.storageKey = statement.columnText(kArtifactStorageKey);
    file.contentIdentity = statement.columnText(kArtifactContentIdentity);
    const auto byteLength = statement.integerColumnIn(kArtifactByteLength, 1, kMaxFileBytes);
    // Only a completed download has its file.
    if (!lengthWithin(file.storageKey, kAttachmentStorageKeyMaxBytes) ||
        !lengthWithin(file.contentIdentity, kAttachmentIdentityMaxBytes) || !byteLength ||
        attachment.state != kTransferCompleted) {
        return kCorruptAttachment;
    }
    file.byteLength = *byteLength;
    // Set only after all the tests, because attachmentActions takes the mere presence of this
    // value as proof that the file is available.
    attachment.localFile = std::move(file);
    return nullptr;
}

// The size and progress of an upload; the failure's reason, or nullptr.
const char* readOutboundPart(const sqlite::Statement& statement, bool hasAttempt, LocalHistoryAttachment& attachment) {
    // Until the source is stored (and after a failure or cancellation) its length is unknown.
    const bool lengthMayBeUnknown = attachment.state == numberOf(AttachmentTransferState::AwaitingSource) ||
                                    attachment.state >= kTransferRetryPending;
    // The chunk count is needed first: both the total size and the range of a valid attempt's
    // chunk index are derived from it.
    const auto chunkCount = statement.integerColumnIn(kChunkCount, 1, crypto::kAttachmentMaxChunkCount);
    const auto sentChunkBytes = statement.integerColumnIn(kSentChunkBytes, 0, kMaxHistoryInteger);
    if (!chunkCount || !sentChunkBytes) {
        return kCorruptAttachment;
    }
    // A NULL length passes only in the states where it may be unknown. In any other state NULL
    // reaches the range test below, which accepts nothing but an integer, and the row is corrupt.
    // A length that is present is tested in every state.
    if (!(statement.columnIsNull(kSourceByteLength) && lengthMayBeUnknown)) {
        const auto sourceByteLength = statement.integerColumnIn(kSourceByteLength, 1, kMaxFileBytes);
        if (!sourceByteLength) {
            return kCorruptAttachment;
        }
        attachment.sourceByteLength = *sourceByteLength;
        // The total counts encrypted bytes, as the sent bytes do. With the example of 100-byte
        // chunks gaining 10 each, 250 bytes in 3 chunks give 250 + 10 * 3 = 280, which is also the
        // sum 110 + 110 + 60 that the query reaches once all chunks are sent.
        attachment.totalBytes = *sourceByteLength + kChunkOverhead * *chunkCount;
    }
    attachment.sentBytes = *sentChunkBytes;

    if (hasAttempt) {
        const auto sequence = statement.integerColumnIn(kAttemptSequence, 1, kMaxHistoryInteger);
        // Indexes start at 0, so an upload of 3 chunks accepts 0, 1 and 2.
        const auto chunkIndex = statement.integerColumnIn(kAttemptChunkIndex, 0, *chunkCount - 1);
        const std::string ciphertextIdentity = statement.columnText(kAttemptCiphertextIdentity);
        const auto byteLength = statement.integerColumnIn(kAttemptByteLength, 1, kMaxEncryptedChunkBytes);
        // An attempt cannot have uploaded more than its own length. If that length was itself
        // unreadable, the range becomes 0 to -1, which no number satisfies, and the test below
        // refuses the attempt.
        const auto uploaded =
            statement.integerColumnIn(kAttemptUploadedByteLength, 0, byteLength.value_or(-1));
        const auto attemptState =
            statement.integerColumnIn(kAttemptState, numberOf(AttachmentUploadAttemptState::open),
                                    numberOf(AttachmentUploadAttemptState::cancelled));
        // Low and high are the same value, so this is an equality test: the attempt must belong to
        // the generation of its transfer.
        const auto attemptGeneration =
            statement.integerColumnIn(kAttemptGeneration, attachment.generation, attachment.generation);
        if (!sequence || !chunkIndex || ciphertextIdentity.empty() || !byteLength || !uploaded || !attemptState ||
            !attemptGeneration) {
            return kCorruptUploadAttempt;
        }
        attachment.uploadAttempt =
            LocalHistoryUploadAttempt{*sequence, static_cast<AttachmentUploadAttemptState>(*attemptState)};
        // A completed attempt's chunk is already counted among the sent chunks.
        if (*attemptState != numberOf(AttachmentUploadAttemptState::completed)) {
            // Adds the part of the current chunk that has gone out. Continuing the example, two
            // chunks sent and 40 bytes of the third give 110 + 110 + 40 = 260 of 280.
            attachment.sentBytes += *uploaded;
        }
    }
    // Progress beyond the total means that the stored chunks, the attempt and the length
    // contradict each other, so the item is refused and not shown as more than complete.
    if (attachment.sentBytes > attachment.totalBytes) {
        return kCorruptUploadProgress;
    }
    return nullptr;
}

// What the person may do with the item. A failed message may only be hidden, whatever its
// transfer allows.
std::uint8_t attachmentActions(const LocalHistoryAttachment& attachment, std::int32_t projectionDirection,
                               std::int32_t projectionState, std::uint64_t generation) {
    // The flags are gathered from three independent tests, on the upload, the stored file and the
    // message's state; the order matters only for the failed case at the end.
    std::uint8_t actions = 0;
    const bool uploadInProgress = attachment.state <= kLastCancellableUploadState ||
                                  attachment.state == kTransferRetryPending;
    // Cancelling needs all four conditions: an outgoing transfer, of the generation the caller
    // asked with, whose message is still unsent, and whose upload is unannounced or waiting for a
    // retry. An unfinished upload left over from another generation is therefore displayed but
    // cannot be cancelled.
    if (attachment.direction == numberOf(ProjectionDirection::outgoing) &&
        static_cast<std::uint64_t>(attachment.generation) == generation &&
        projectionState == numberOf(ProjectionState::unsent) && uploadInProgress) {
        actions |= kLocalHistoryActionCancel;
    }
    // Only readInboundPart sets the local file, so this flag appears on downloads and not on
    // uploads.
    if (attachment.localFile.has_value()) {
        actions |= kLocalHistoryActionFileAvailable;
    }
    if (projectionState == numberOf(ProjectionState::shown)) {
        actions |= kLocalHistoryActionHide | kLocalHistoryActionReply;
        // Only one's own message can be revoked; hiding and replying are offered in both
        // directions.
        if (projectionDirection == numberOf(ProjectionDirection::outgoing)) {
            actions |= kLocalHistoryActionRevoke;
        }
    } else if (projectionState == numberOf(ProjectionState::failed)) {
        // An assignment, unlike the lines above, so that it also drops the file flag set before.
        // This branch must stay after the others or it would lose that effect.
        actions = kLocalHistoryActionHide;
    }
    return actions;
}

}  // namespace

// Reads the transfer with all its joined rows in one query, checks that those rows fit its
// direction, and lets readOutboundPart or readInboundPart fill in the rest. The result is either a
// complete attachment or nullopt with the reason set. It takes no lock and opens no transaction of
// its own; in a page, localItemHistoryPage provides both. The generation passed in only decides
// whether cancelling is offered and does not filter the transfer.
std::optional<LocalHistoryAttachment> loadLocalHistoryAttachment(sqlite3* connection, std::string_view transferId,
                                                                 std::int32_t projectionDirection,
                                                                 std::int32_t projectionState,
                                                                 std::uint64_t generation, std::string& reason) {
    sqlite::Statement statement(connection, kAttachmentSql);
    // A projection naming a transfer that does not exist ends here too, because no row is treated
    // like a failed read.
    if (!statement.bindText(1, transferId) || !statement.bindInt64(2, kChunkBytes) ||
        !statement.bindInt64(3, kChunkOverhead) || statement.step() != SQLITE_ROW) {
        return fail(reason, kAttachmentReadFailed);
    }
    const auto flag = [&](int column) { return statement.columnInt(column) != 0; };

    LocalHistoryAttachment attachment;
    attachment.transferId = std::string(transferId);
    // The transfer uses the same direction numbers as the projection. The range works because
    // outgoing is the lower and incoming the higher of the two.
    const auto direction = statement.integerColumnIn(kDirection, numberOf(ProjectionDirection::outgoing),
                                                   numberOf(ProjectionDirection::incoming));
    // Cancelled is the highest state accepted, so a number above it is refused before the ordered
    // comparisons later on can misread it.
    const auto state = statement.integerColumnIn(kState, 0, kTransferCancelled);
    const auto transferGeneration = statement.integerColumnIn(kGeneration, 1, kMaxHistoryInteger);
    const auto retryPending = statement.integerColumnIn(kRetryPending, 0, 1);
    if (!direction || !state || !transferGeneration || !retryPending) {
        return fail(reason, kCorruptAttachment);
    }
    attachment.direction = static_cast<std::int32_t>(*direction);
    attachment.state = static_cast<std::int32_t>(*state);
    attachment.generation = *transferGeneration;
    attachment.retryPending = *retryPending == 1;

    const bool outbound = attachment.direction == numberOf(ProjectionDirection::outgoing);
    const bool hasRoute = flag(kHasRoute);
    const bool hasDescriptor = flag(kHasDescriptor);
    const bool hasArtifact = flag(kHasArtifact);
    const bool hasAttempt = flag(kHasAttempt);
    // The joined rows must fit the direction. An upload needs its route and may have an attempt,
    // but no descriptor or artifact; a download needs its descriptor and may have an artifact, but
    // no route or attempt. An upload without an attempt and a download without an artifact are
    // both in order.
    if (outbound ? (!hasRoute || hasDescriptor || hasArtifact) : (!hasDescriptor || hasRoute || hasAttempt)) {
        return fail(reason, kCorruptAttachment);
    }
    // An upload keeps its metadata with the route, a download with the descriptor; the test above
    // has made sure that the row chosen here exists.
    attachment.metadata = statement.columnBytes(outbound ? kRouteMetadata : kDescriptorMetadata);
    if (attachment.metadata.size() > kAttachmentMetadataMaxBytes) {
        return fail(reason, kCorruptAttachment);
    }

    const char* failure = outbound ? readOutboundPart(statement, hasAttempt, attachment)
                                   : readInboundPart(statement, hasArtifact, attachment);
    if (failure != nullptr) {
        return fail(reason, failure);
    }
    // Done only now, since stepping on ends the row that the two part readers take their columns
    // from. A second row, as two attempts joined to one transfer would give, makes the item
    // corrupt.
    if (statement.step() != SQLITE_DONE) {
        return fail(reason, kCorruptAttachment);
    }
    // Computed last because it depends on the state, the generation and the local file filled in
    // above.
    attachment.actions = attachmentActions(attachment, projectionDirection, projectionState, generation);
    return attachment;
}

namespace {

// One line of the page before its item is loaded. The id and date decide the order and are tested
// again against the projection in readItem; the order key is passed on to the finished item.
struct TimelineRow {
    std::string itemId;
    std::string createdAt;
    std::string orderKey;
};

// Either a fixed reason or a null pointer. Null means that the attachment loader has already
// written its own reason into the separate string, which the page then uses.
struct PageFailure {
    LocalHistoryPageStatus status;
    const char* reason;
};

// The projection behind one timeline row, tested; its attachment for kind 2.
// `statement` is kHistoryProjectionSql, prepared once per page and reset here for each item.
std::optional<PageFailure> readItem(sqlite3* connection, sqlite::Statement& statement, std::string_view conversationId,
                                    std::uint64_t generation, TimelineRow&& row, LocalHistoryItem& item,
                                    std::string& attachmentReason) {
    // The statement still holds the previous item's state. SQLite refuses new bindings on a
    // statement that has been stepped and not reset, so the reset must come before the bindings.
    sqlite3_reset(statement.get());
    sqlite3_clear_bindings(statement.get());
    if (!statement.bindText(1, row.itemId) || !statement.bindText(2, conversationId) ||
        statement.step() != SQLITE_ROW) {
        return PageFailure{LocalHistoryPageStatus::failed, kProjectionReadFailed};
    }
    RuntimeProjectionRecord& projection = item.projection;
    projection.projection_id = statement.columnText(0);
    projection.message_id = statement.columnOptionalText(1);
    projection.conversation_id = statement.columnText(2);
    projection.client_message_id = statement.columnOptionalText(3);
    projection.body = columnByteText(statement, 4);
    projection.created_at = statement.columnText(5);
    projection.source_outbox_id = statement.columnOptionalText(8);
    projection.source_envelope_id = statement.columnOptionalText(9);
    projection.edited_at = statement.columnOptionalText(13);
    projection.reply_to_message_id = statement.columnOptionalText(14);
    const std::optional<std::string> transferId = statement.columnOptionalText(16);

    const auto direction = statement.integerColumnIn(6, numberOf(ProjectionDirection::outgoing),
                                                   numberOf(ProjectionDirection::incoming));
    const auto state =
        statement.integerColumnIn(7, numberOf(ProjectionState::unsent), numberOf(ProjectionState::failed));
    // Generation 0 is accepted for a message, while the transfer of an attachment must have at
    // least 1.
    const auto rowGeneration = statement.integerColumnIn(10, 0, kMaxHistoryInteger);
    // Only the type is tested here; further down any number other than 0 counts as pending.
    const bool retryPendingIsNumber = statement.columnIsInteger(11);
    const auto revision = statement.integerColumnIn(12, 1, kMessageRevisionMax);
    const auto kind = statement.integerColumnIn(15, static_cast<std::int64_t>(ProjectionKind::text),
                                static_cast<std::int64_t>(ProjectionKind::attachment));
    // A kind outside the known range leaves the optional empty, and an empty optional equals no
    // number, so both shapes are false and the item is refused. That is also why `kind` can be
    // dereferenced below without a test of its own.
    const bool textShape = kind == static_cast<std::int64_t>(ProjectionKind::text) && !projection.body.empty() &&
                           !transferId.has_value();
    // An attachment must name its transfer and have a message id. Its body is not looked at,
    // whereas a text item must have one.
    const bool attachmentShape = kind == static_cast<std::int64_t>(ProjectionKind::attachment) &&
                                 transferId.has_value() && !transferId->empty() && projection.message_id.has_value();
    // The row must be the one the page query listed, with the same date as well as the same id,
    // because the item's place on the page was computed from those two values.
    if (projection.projection_id != row.itemId || projection.conversation_id != conversationId ||
        projection.created_at != row.createdAt || !(textShape || attachmentShape) || !direction || !state ||
        !rowGeneration || !retryPendingIsNumber || !revision) {
        return PageFailure{LocalHistoryPageStatus::failed, kCorruptProjection};
    }
    projection.direction = static_cast<std::int32_t>(*direction);
    projection.state = static_cast<std::int32_t>(*state);
    projection.generation = *rowGeneration;
    projection.revision = static_cast<std::uint32_t>(*revision);
    projection.kind = static_cast<ProjectionKind>(*kind);
    item.retryPending = statement.columnInt(11) != 0;
    // The columns have all been copied by now, so the row may end. A second row means corrupt
    // data, any other unexpected result a failed read.
    const int end = statement.step();
    if (end == SQLITE_ROW) {
        return PageFailure{LocalHistoryPageStatus::failed, kCorruptProjection};
    }
    if (end != SQLITE_DONE) {
        return PageFailure{LocalHistoryPageStatus::failed, kProjectionReadFailed};
    }

    // Passes on the generation the caller asked with and not the item's own, since the loader
    // compares it with the transfer's generation to decide on cancelling.
    if (attachmentShape) {
        item.attachment = loadLocalHistoryAttachment(connection, *transferId, projection.direction, projection.state,
                                                     generation, attachmentReason);
        if (!item.attachment.has_value()) {
            return PageFailure{LocalHistoryPageStatus::failed, nullptr};  // the reason is in attachmentReason
        }
    }
    // The row's strings are moved only after everything else has succeeded; the comparison above
    // still needed its id.
    item.itemId = std::move(row.itemId);
    item.orderKey = std::move(row.orderKey);
    return std::nullopt;
}

// The page's own read transaction, when the connection has none open: begun at once, ended when
// the page is done (a read has nothing to commit, so a failed COMMIT is rolled back). Without one
// (BEGIN failed) each statement reads on its own, as in a caller's transaction.
class PageRead {
public:
    // Stays inactive when SQLite is out of autocommit mode, which means that a transaction is
    // already open, as when localChatSummaries reads its pages. The destructor then does nothing,
    // so a page does not end a transaction begun by its caller.
    explicit PageRead(sqlite3* connection) noexcept
        : connection_(connection != nullptr && sqlite3_get_autocommit(connection) != 0 &&
                      sqlite::executeFixed(connection, kPageReadBeginSql)
                          ? connection
                          : nullptr) {}
    // Runs on every way out of the page, the early failure returns included, so no read
    // transaction stays open on the shared connection.
    ~PageRead() {
        if (connection_ != nullptr && !sqlite::executeFixed(connection_, sqlite::kCommitSql)) {
            sqlite::executeFixed(connection_, sqlite::kRollbackSql);
        }
    }
    // A copy would end the same transaction a second time.
    PageRead(const PageRead&) = delete;
    PageRead& operator=(const PageRead&) = delete;

private:
    static constexpr char kPageReadBeginSql[] = "BEGIN DEFERRED;";
    // Null when there is nothing to end: no connection, a transaction of the caller's, or a BEGIN
    // that failed.
    sqlite3* connection_;
};

// Builds a result with a status and a reason but no items, so a failure does not hand out the
// items already read.
LocalItemHistoryPageResult pageFailure(LocalHistoryPageStatus status, std::string reason) {
    LocalItemHistoryPageResult result;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

// Finds the anchor if one is given, takes the newest rows of each generation below it, merges and
// cuts them, and only then loads the full items. The items of all generations appear, whatever
// generation is asked for. One unreadable or corrupt item fails the whole page, so a gap is not
// passed off as a complete history.
LocalItemHistoryPageResult SqliteRuntimeStore::localItemHistoryPage(std::uint64_t generation,
                                                                    std::string_view conversationId,
                                                                    const std::optional<std::string>& anchorItemId,
                                                                    std::uint32_t limit) {
    const bool anchorValid = !anchorItemId.has_value() ||
                             (!anchorItemId->empty() && anchorItemId->size() <= kLocalHistoryAnchorMaxBytes);
    // Tested before the lock is taken, so a malformed request costs no waiting. The generation
    // must fit a signed integer, as the stored ones do; 0 is allowed.
    if (generation > static_cast<std::uint64_t>(kMaxHistoryInteger) ||
        conversationId.empty() || limit < 1 || limit > kLocalHistoryPageMaxLimit || !anchorValid) {
        return pageFailure(LocalHistoryPageStatus::invalid, kInvalidHistoryRequest);
    }

    // localChatSummaries calls this method while already holding the same lock, so the lock has to
    // let its own thread in again.
    std::lock_guard lock(state_->storeLock);
    sqlite3* connection = state_->connection;
    // Declared after the lock and before every statement. Destruction runs the other way round:
    // the statements are finalized first, then the transaction ends, and only then is the lock
    // released.
    const PageRead read(connection);

    std::optional<std::string> anchorCreatedAt;
    std::optional<std::string> anchorIdentity;
    if (anchorItemId.has_value()) {
        sqlite::Statement statement(connection, kAnchorSql);
        // The 1 keeps hidden items in the search, so paging can go on from an item that was
        // deleted or revoked after the caller had been given it.
        if (!statement.bindText(1, conversationId) || !statement.bindInt32(2, 1) ||
            !statement.bindText(3, *anchorItemId)) {
            return pageFailure(LocalHistoryPageStatus::failed, kAnchorReadFailed);
        }
        const int step = statement.step();
        // An unknown anchor is a mistake in the request and answers invalid, unlike a read that
        // broke off.
        if (step == SQLITE_DONE) {
            return pageFailure(LocalHistoryPageStatus::invalid, kAnchorNotFound);
        }
        if (step != SQLITE_ROW) {
            return pageFailure(LocalHistoryPageStatus::failed, kAnchorReadFailed);
        }
        anchorCreatedAt = statement.columnText(0);
        anchorIdentity = statement.columnText(1);
        // Both values were copied before this step. An empty one would leave no position to
        // continue from, and a second row would make the position ambiguous.
        if (anchorCreatedAt->empty() || anchorIdentity->empty() || statement.step() != SQLITE_DONE) {
            return pageFailure(LocalHistoryPageStatus::failed, kAnchorReadFailed);
        }
    }

    // The anchor's identity is the prefix and its projection id; pages continue below it.
    std::optional<std::string> anchorProjectionId;
    if (anchorIdentity.has_value()) {
        if (!anchorIdentity->starts_with(kLocalHistoryOrderIdentityPrefix)) {
            return pageFailure(LocalHistoryPageStatus::failed, kCorruptIdentity);
        }
        // The page query compares bare projection ids, so "message:p7" becomes "p7". The prefix
        // constant has to match the text that the SQL puts in front of the id.
        anchorProjectionId = anchorIdentity->substr(kLocalHistoryOrderIdentityPrefix.size());
    }

    std::vector<std::int64_t> generations;
    {
        // The recursion ends in a NULL, which the statement itself filters out. A conversation
        // with items in generations 1 and 4 gives 1, then 4, then NULL, so the loop sees two
        // values. A conversation without items gives none, and the page comes out empty with
        // status ok.
        sqlite::Statement statement(connection, kGenerationsSql);
        if (!statement.bindText(1, conversationId)) return pageFailure(LocalHistoryPageStatus::failed, kPageReadFailed);
        for (int step = statement.step(); step != SQLITE_DONE; step = statement.step()) {
            if (step != SQLITE_ROW) return pageFailure(LocalHistoryPageStatus::failed, kPageReadFailed);
            generations.push_back(statement.columnInt(0));
        }
    }

    // Each generation gives at most limit + 1 rows in index order; the newest limit + 1 of their
    // union form the page, and the one row more than asked for tells whether older items exist.
    std::vector<TimelineRow> rows;
    // Both texts use the same six parameters, so the loop binds them in the same way whichever is
    // chosen.
    const std::string_view pageSql = anchorCreatedAt.has_value() ? kOlderPageSql : kNewestPageSql;
    for (const std::int64_t itemGeneration : generations) {
        sqlite::Statement statement(connection, pageSql);
        // Here hidden items are left out with 0, unlike in the anchor search. Without an anchor
        // the two optional values are bound as NULL, which is what the newest-page text tests for.
        if (!statement.bindText(1, conversationId) || !statement.bindInt32(2, 0) ||
            !statement.bindOptionalText(3, anchorCreatedAt) ||
            !statement.bindOptionalText(4, anchorProjectionId) ||
            !statement.bindInt64(5, static_cast<std::int64_t>(limit) + 1) ||
            !statement.bindInt64(6, itemGeneration)) {
            return pageFailure(LocalHistoryPageStatus::failed, kPageReadFailed);
        }
        for (;;) {
            const int step = statement.step();
            if (step == SQLITE_DONE) {
                break;
            }
            if (step != SQLITE_ROW) {
                return pageFailure(LocalHistoryPageStatus::failed, kPageReadFailed);
            }
            TimelineRow row{statement.columnText(0), statement.columnText(1), {}};
            const std::string orderIdentity = statement.columnText(2);
            // The key is the date, a NUL, the prefix and the id, for example "T5", NUL,
            // "message:p7". Building it here and comparing its tail with the identity from SQL
            // catches any disagreement between the two forms before a key is handed out.
            const std::optional<std::string> orderKey =
                joinNulSeparated(row.createdAt, kLocalHistoryOrderIdentityPrefix, row.itemId);
            // The key's part after created_at and its NUL is the identity the order rests on.
            if (row.itemId.empty() || !orderKey.has_value() ||
                std::string_view(*orderKey).substr(row.createdAt.size() + 1) != orderIdentity) {
                return pageFailure(LocalHistoryPageStatus::failed, kCorruptIdentity);
            }
            row.orderKey = *orderKey;
            rows.push_back(std::move(row));
        }
    }
    // Newest first by (created_at, identity); both are compared as the SQL text comparison does.
    std::sort(rows.begin(), rows.end(), [](const TimelineRow& a, const TimelineRow& b) {
        // Ids break ties between equal dates. Comparing the bare ids gives the same order as
        // comparing whole identities, because all of them share one prefix.
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.itemId > b.itemId;
    });
    // Cutting each generation before merging loses nothing: a row among the newest limit + 1
    // overall is also among the newest limit + 1 of its own generation. With limit 2 and two
    // generations of three rows each, six rows are cut to three here; the third only shows that
    // there is more, and two remain.
    if (rows.size() > static_cast<std::size_t>(limit) + 1) {
        rows.resize(static_cast<std::size_t>(limit) + 1);
    }

    LocalItemHistoryPageResult result;
    result.hasMore = rows.size() > limit;
    if (result.hasMore) {
        // The rows are sorted newest first, so the one dropped is the oldest. It comes back as the
        // first row of the next page, which continues strictly below the oldest item kept.
        rows.pop_back();
    }
    result.items.reserve(rows.size());
    // Prepared after the cut, and used for the remaining rows only, so no projection is loaded for
    // a row that will not be shown.
    sqlite::Statement projectionStatement(connection, kHistoryProjectionSql);
    for (TimelineRow& row : rows) {
        LocalHistoryItem item;
        std::string attachmentReason;
        // The row is moved from and must not be used after this call.
        if (const auto failure = readItem(connection, projectionStatement, conversationId, generation, std::move(row), item,
                                          attachmentReason)) {
            return pageFailure(failure->status, failure->reason != nullptr ? std::string(failure->reason)
                                                                           : std::move(attachmentReason));
        }
        result.items.push_back(std::move(item));
    }
    // After this the first item is the oldest, and its id is the anchor with which a caller asks
    // for the next older page.
    std::reverse(result.items.begin(), result.items.end());
    result.status = LocalHistoryPageStatus::ok;
    return result;
}

// Answers where a message belongs and who sent it. A message that does not exist and one that is
// hidden both give status ok without an origin, so callers must look at the origin as well as the
// status.
LocalMessageLookupResult SqliteRuntimeStore::localMessageLookup(std::string_view messageId) {
    LocalMessageLookupResult result;
    if (messageId.empty() || messageId.size() > kLocalHistoryAnchorMaxBytes) {
        result.status = LocalHistoryPageStatus::invalid;
        return result;
    }
    std::lock_guard lock(state_->storeLock);
    // A single statement already reads one consistent state of the database, so no transaction is
    // opened as it is for a page.
    sqlite::Statement statement(state_->connection, kMessageLookupSql);
    if (!statement.bindText(1, messageId) || !statement.bindInt32(2, 0)) return result;
    const int step = statement.step();
    if (step == SQLITE_DONE) {
        result.status = LocalHistoryPageStatus::ok;
        return result;
    }
    if (step != SQLITE_ROW) return result;
    const auto direction = statement.integerColumnIn(1, numberOf(ProjectionDirection::outgoing),
                                                   numberOf(ProjectionDirection::incoming));
    LocalMessageOrigin origin;
    origin.conversationId = statement.columnText(0);
    // May be absent: a message with neither an envelope nor a history row has no stored sender,
    // and that is not treated as corrupt.
    origin.senderUserId = statement.columnOptionalText(2);
    // The texts were copied before this step ends the row. A second row, an empty conversation id
    // or an unknown direction returns without an origin and without setting the ok status.
    if (!direction || origin.conversationId.empty() || statement.step() != SQLITE_DONE) return result;
    origin.direction = static_cast<ProjectionDirection>(*direction);
    result.origin = std::move(origin);
    result.status = LocalHistoryPageStatus::ok;
    return result;
}

}  // namespace vesk::runtime
