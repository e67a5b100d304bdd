/*
 * Turns the runtime's raw history rows into LocalItem values, or refuses the page as a whole.
 * mapHistoryRows walks the rows in order and gives each a fresh HistorySpanReader over the shared
 * text buffer; readHistoryMessage maps the half both kinds have, and readHistoryAttachment
 * completes attachment items through readOutgoing or readIncoming. Errors travel two ways: a
 * broken rule on a row's words ends the mapping at once, while a bad span only sets the reader's
 * flag. That flag must be looked at after the row's last read, which mapHistoryRows does before it
 * keeps the item.
 */
#include "kit/runtime/history_rows.h"

#include "kit/limits.h"
#include "kit/runtime/conversation_limits.h"
#include "kit/runtime/runtime_text.h"

#include <QSet>

#include <limits>
#include <utility>

namespace vesk::kit {
namespace {

// 31 is the five lowest bits together, so a row with bit 32 or a higher one set exceeds it and is
// refused, not read with the extra bit ignored.
constexpr std::uint32_t kFlagsMax = 31;
constexpr std::uint64_t kActionBitsMax = 31;
// A "has" flag and its span must agree: the flag is handed to the reader as `present`, so a set
// flag with an empty span and a clear flag with a filled span are both errors.
constexpr std::uint32_t kHasMessageId = VESK_RUNTIME_HISTORY_HAS_MESSAGE_ID;
constexpr std::uint32_t kHasClientMessageId = VESK_RUNTIME_HISTORY_HAS_CLIENT_MESSAGE_ID;
constexpr std::uint32_t kRetryPending = VESK_RUNTIME_HISTORY_RETRY_PENDING;
constexpr std::uint32_t kHasReplyTarget = VESK_RUNTIME_HISTORY_HAS_REPLY_TARGET;
constexpr std::uint32_t kHasEditedAt = VESK_RUNTIME_HISTORY_HAS_EDITED_AT;

// The runtime's transfer states plus one, as far as this mapping tells them apart.
constexpr std::uint32_t kTransferStateFirst = 1;
// States 1 to 16 are accepted. Those without a name here, such as 5, are valid too and show as
// Sending on an outgoing attachment.
constexpr std::uint32_t kTransferStateLast = 16;
constexpr std::uint32_t kTransferAnnounced = 8;  // shown as sent
constexpr std::uint32_t kTransferCompleted = 13;
constexpr std::uint32_t kTransferRetryPending = 14;
constexpr std::uint32_t kTransferFailed = 15;
constexpr std::uint32_t kTransferCancelled = 16;
// An upload attempt's state plus one; 0 without an attempt.
constexpr std::uint32_t kAttemptStateLast = 4;
constexpr std::uint64_t kSignedMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// For unsigned words that stand for signed numbers: -1 arrives as 2^64 - 1, which is above the
// signed maximum and fails.
bool notNegative(std::uint64_t value) noexcept { return value <= kSignedMax; }

// Clamps instead of casting. A length of 2^63 would turn negative in a plain cast and slip under
// every "greater than" limit check; clamped, it stays huge and is refused.
std::int64_t spanBytes(const VeskRuntimeTextSpan& span) noexcept {
    return span.length > kSignedMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(span.length);
}

// Wants the exact number of digits in lowercase hex. Uppercase "A" to "F" is refused, so one
// identity has one spelling.
bool isContentIdentity(const QString& text) {
    if (text.size() != kContentIdentityDigits) return false;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool lowerHex = c >= QLatin1Char('a') && c <= QLatin1Char('f');
        if (!digit && !lowerHex) return false;
    }
    return true;
}

// The order decides which fact wins: a failed message first, then the retry mark, then the
// transfer's own state. A completed transfer (13) with transferRetryPending 1 is therefore shown
// as RetryPending.
LocalAttachmentState outgoingState(const VeskRuntimeHistoryItemV1& row, const LocalItem& item) {
    if (item.messageState == ItemState::Failed) return LocalAttachmentState::Failed;
    if (row.transferRetryPending == 1) return LocalAttachmentState::RetryPending;
    switch (row.transferState) {
    case kTransferAnnounced:
    case kTransferCompleted:
        return LocalAttachmentState::Sent;
    case kTransferRetryPending:
        return LocalAttachmentState::RetryPending;
    case kTransferFailed:
        return LocalAttachmentState::Failed;
    case kTransferCancelled:
        return LocalAttachmentState::Cancelled;
    // After the caller's range check this leaves states 1 to 7 and 9 to 12.
    default:
        return LocalAttachmentState::Sending;
    }
}

// The outgoing half's own rules; fills the progress.
bool readOutgoing(const VeskRuntimeHistoryItemV1& row, LocalAttachment& attachment) {
    // With a source size, the ciphertext total may not be smaller: 1000 source bytes with a total
    // of 1016 pass, with 999 they do not. Without a source size the total must be 0 as well, and
    // only states 1 and 14 to 16 are accepted.
    if (row.sourceByteLength != 0) {
        if (row.totalCiphertextBytes < row.sourceByteLength) return false;
    } else if (row.totalCiphertextBytes != 0 ||
               (row.transferState != kTransferStateFirst && row.transferState < kTransferRetryPending)) {
        return false;
    }
    // No more bytes can be transferred than the total. The attempt's state and sequence are both
    // zero or both set, so state 2 with sequence 0 is refused.
    if (row.totalCiphertextBytes < row.bytesTransferred || row.uploadAttemptState > kAttemptStateLast ||
        (row.uploadAttemptState == 0) != (row.uploadAttemptSequence == 0)) {
        return false;
    }
    const VeskRuntimeTextSpan absent{0, 0};
    const auto isAbsent = [&](const VeskRuntimeTextSpan& span) {
        return span.offset == absent.offset && span.length == absent.length;
    };
    // These fields belong to incoming rows. They are compared with (0, 0) directly, so a span of
    // length 0 at offset 12 is refused too.
    if (!isAbsent(row.storageKey) || !isAbsent(row.contentIdentity) || !isAbsent(row.senderUserId) ||
        !isAbsent(row.senderDeviceId)) {
        return false;
    }
    // Without a total the progress stays unset.
    if (row.totalCiphertextBytes != 0) {
        attachment.progress = AttachmentProgress{row.totalCiphertextBytes, row.bytesTransferred, row.uploadAttemptSequence};
    }
    return true;
}

// The incoming half's own rules; fills the artifact.
bool readIncoming(const VeskRuntimeHistoryItemV1& row, LocalAttachment& attachment, HistorySpanReader& reader) {
    // The upload words belong to outgoing rows, so a single non-zero one refuses the row.
    if (row.uploadAttemptState != 0 || row.uploadAttemptSequence != 0 || row.totalCiphertextBytes != 0 ||
        row.bytesTransferred != 0) {
        return false;
    }
    // The sender is validated, then dropped: the item's direction already says who sent it.
    reader.text(row.senderUserId, true);
    // The returned texts are thrown away, but the reads still count: a bad span sets the reader's
    // flag, and mapHistoryRows refuses the row for it.
    reader.text(row.senderDeviceId, true);
    if (spanBytes(row.senderUserId) > kMaxSenderTextBytes || spanBytes(row.senderDeviceId) > kMaxSenderTextBytes) {
        return false;
    }
    const QString storageKey = reader.optionalText(row.storageKey);
    // Without a storage key there is no artifact: the content identity must be absent as well, and
    // the row may not offer the file-ready action. A key whose span was bad also arrives here
    // empty, but by then the reader has its flag set.
    if (storageKey.isEmpty()) {
        reader.text(row.contentIdentity, false);
        return (row.actionFlags & kAttachmentActionFileReady) == 0;
    }
    const QString contentIdentity = reader.text(row.contentIdentity, true);
    // A stored file needs all three together: a bounded key, a well-formed identity and a size
    // above zero.
    if (row.sourceByteLength == 0 || spanBytes(row.storageKey) > kMaxStorageKeyBytes ||
        !isContentIdentity(contentIdentity)) {
        return false;
    }
    attachment.artifact = AttachmentArtifact{storageKey, contentIdentity, row.sourceByteLength};
    return true;
}

}  // namespace

// The offset is tested before the subtraction, which could otherwise wrap around. In a buffer of
// 100 bytes, offset 90 with length 10 passes and length 11 fails; offset 100 fails for every
// length.
const char* HistorySpanReader::inside(const VeskRuntimeTextSpan& span) {
    if (span.length == 0 || span.offset > size_ || span.length > size_ - span.offset) {
        failed_ = true;
        return nullptr;
    }
    return text_ + span.offset;
}

// A span such as (5, 0) counts as an error although no byte of it would be read. The callers in
// this class ignore the return value and rely on the flag.
bool HistorySpanReader::absent(const VeskRuntimeTextSpan& span) {
    if (span.offset == 0 && span.length == 0) return true;
    failed_ = true;
    return false;
}

// An empty return has two meanings, an absent text or an error, and only failed() tells them
// apart.
QString HistorySpanReader::text(const VeskRuntimeTextSpan& span, bool present) {
    if (!present) {
        absent(span);
        return QString();
    }
    const char* raw = inside(span);
    if (raw == nullptr) return QString();
    // Decoded straight from the caller's buffer: no intermediate copy of the bytes.
    std::optional<QString> decoded = decodeRuntimeText(raw, span.length);
    if (!decoded) {
        failed_ = true;
        return QString();
    }
    return std::move(*decoded);
}

QString HistorySpanReader::optionalText(const VeskRuntimeTextSpan& span) {
    return text(span, span.length != 0);
}

QByteArray HistorySpanReader::bytes(const VeskRuntimeTextSpan& span, bool present) {
    if (!present) {
        absent(span);
        return QByteArray();
    }
    const char* raw = inside(span);
    // This QByteArray constructor copies the bytes, so the value does not depend on the page
    // buffer afterwards.
    return raw == nullptr ? QByteArray() : QByteArray(raw, static_cast<qsizetype>(span.length));
}

QByteArray HistorySpanReader::optionalBytes(const VeskRuntimeTextSpan& span) {
    return bytes(span, span.length != 0);
}

std::optional<LocalItem> readHistoryMessage(const VeskRuntimeHistoryItemV1& row, bool bodyPresent,
                                            std::uint64_t generation, HistorySpanReader& reader) {
    const bool edited = (row.flags & kHasEditedAt) != 0;
    // Checks the plain words before any span is read. An edit mark and a revision above 1 must go
    // together: revision 1 with the mark and revision 3 without it are both refused, revision 3
    // with it passes.
    if (row.generation != generation || row.reserved1 != 0 || row.reserved2 != 0 || row.flags > kFlagsMax ||
        (row.direction != numberOf(ItemDirection::Outgoing) && row.direction != numberOf(ItemDirection::Incoming)) ||
        row.state < numberOf(ItemState::Pending) || row.state > numberOf(ItemState::Removed) || row.revision < 1 ||
        (row.revision == 1) == edited) {
        return std::nullopt;
    }
    LocalItem item;
    // A bad span does not stop the mapping here. The item is returned with that field empty, so
    // the caller must ask the reader before it uses the item.
    item.itemId = reader.text(row.projectionId, true);
    item.orderKey = reader.bytes(row.orderKey, true);
    item.conversationId = reader.text(row.conversationId, true);
    item.messageId = reader.text(row.messageId, (row.flags & kHasMessageId) != 0);
    item.clientMessageId = reader.text(row.clientMessageId, (row.flags & kHasClientMessageId) != 0);
    item.replyToMessageId = reader.text(row.replyTargetMessageId, (row.flags & kHasReplyTarget) != 0);
    item.editedAt = reader.text(row.editedAt, edited);
    item.createdAt = reader.text(row.createdAt, true);
    // A message row must have a non-empty body, and an attachment row must have none at all.
    item.body = reader.text(row.body, bodyPresent);
    // The range checks at the top make sure both casts give a named direction and a state between
    // Pending and Removed.
    item.direction = static_cast<ItemDirection>(row.direction);
    item.messageState = static_cast<ItemState>(row.state);
    item.revision = row.revision;
    item.retryPending = (row.flags & kRetryPending) != 0;
    return item;
}

bool readHistoryAttachment(const VeskRuntimeHistoryItemV1& row, LocalItem& item, HistorySpanReader& reader) {
    // Needs the item as readHistoryMessage filled it. An attachment must have a message id and
    // still be at revision 1, which also means it was not edited.
    if (item.messageId.isEmpty() || item.revision != 1) return false;
    // The transfer generation (the word the header names) must be set.
    if (row.transferGeneration == 0 || row.transferState < kTransferStateFirst || row.transferState > kTransferStateLast ||
        row.transferRetryPending > 1 || row.actionFlags > kActionBitsMax ||
        spanBytes(row.transferId) > kMaxTransferIdBytes || spanBytes(row.metadata) > kMaxAttachmentMetadataBytes ||
        !notNegative(row.sourceByteLength) || !notNegative(row.totalCiphertextBytes) ||
        !notNegative(row.bytesTransferred) || !notNegative(row.uploadAttemptSequence)) {
        return false;
    }
    LocalAttachment attachment;
    attachment.transferId = reader.text(row.transferId, true);
    // Only the content of the metadata is read forgivingly. Its span must still be (0, 0) or lie
    // inside the buffer, or the row is refused.
    const QByteArray metadata = reader.optionalBytes(row.metadata);
    switch (row.transferDirection) {
    case VESK_RUNTIME_HISTORY_DIRECTION_OUTGOING:
        if (!readOutgoing(row, attachment)) return false;
        attachment.state = outgoingState(row, item);
        break;
    case VESK_RUNTIME_HISTORY_DIRECTION_INCOMING:
        if (!readIncoming(row, attachment, reader)) return false;
        attachment.state = LocalAttachmentState::Incoming;
        // An incoming attachment has one state for its whole life, so a failed or cancelled
        // transfer shows only in this mark.
        attachment.terminal = row.transferState == kTransferFailed || row.transferState == kTransferCancelled;
        break;
    default:
        return false;
    }
    attachment.metadata = readAttachmentMetadata(metadata);
    // Both casts keep the value: notNegative has bounded the size, and the action flags are at
    // most 31.
    attachment.byteLength = static_cast<std::int64_t>(row.sourceByteLength);
    attachment.actions = static_cast<std::uint8_t>(row.actionFlags);
    // These came from the message half and were checked there. The finished attachment item
    // carries neither; a pending retry of an outgoing transfer shows in the attachment's state.
    item.clientMessageId.clear();
    item.retryPending = false;
    item.attachment = std::move(attachment);
    return true;
}

std::optional<LocalItemPage> mapHistoryRows(const VeskRuntimeHistoryItemV1* rows, std::size_t rowCount,
                                            const char* text, std::uint64_t textSize, const QString& conversationId,
                                            std::uint64_t generation, bool hasMore) {
    LocalItemPage page;
    page.hasMore = hasMore;
    page.items.reserve(rowCount);
    page.itemIds.reserve(static_cast<qsizetype>(rowCount));
    QSet<QString> seen;
    seen.reserve(static_cast<qsizetype>(rowCount));
    for (std::size_t index = 0; index < rowCount; ++index) {
        const VeskRuntimeHistoryItemV1& row = rows[index];
        // A new reader for each row, because its error flag cannot be cleared again.
        HistorySpanReader reader(text, textSize);
        QString itemId = reader.text(row.itemId, true);
        if (spanBytes(row.itemId) > kMaxHistoryItemIdBytes || row.reserved0 != 0) return std::nullopt;
        std::optional<LocalItem> item;
        switch (row.kind) {
        case VESK_RUNTIME_HISTORY_KIND_MESSAGE:
            // A message row may not carry transfer words, so a row whose kind and content disagree
            // is refused.
            if (row.transferId.length != 0 || row.transferDirection != 0) return std::nullopt;
            item = readHistoryMessage(row, true, generation, reader);
            break;
        case VESK_RUNTIME_HISTORY_KIND_ATTACHMENT:
            item = readHistoryMessage(row, false, generation, reader);
            if (item && !readHistoryAttachment(row, *item, reader)) return std::nullopt;
            break;
        default:
            return std::nullopt;
        }
        // `item` is tested first because the later conditions read through it. Order keys must
        // rise strictly: a row whose key equals the one before it refuses the page, as does a
        // repeated id. The id read from row.itemId must also match the projectionId stored in the
        // item.
        if (!item || reader.failed() || item->itemId != itemId || item->conversationId != conversationId ||
            seen.contains(itemId) ||
            (!page.items.empty() && compareOrderKeys(item->orderKey, page.items.back().orderKey) <= 0)) {
            return std::nullopt;
        }
        // The set takes its copy before the next line moves the id away.
        seen.insert(itemId);
        page.itemIds.push_back(std::move(itemId));
        page.items.push_back(std::move(*item));
    }
    return page;
}

}  // namespace vesk::kit
