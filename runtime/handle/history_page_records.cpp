/*
 * Turns local history items into fixed-size C records plus one shared text string, which the
 * records refer to by offset and length. Each item must pass the order, message and attachment
 * checks before its record is built, and the first one that fails ends the run. historyPageRecords
 * starts from an empty page and drops it on failure, while appendHistoryPageRecords adds to the
 * caller's page and leaves there whatever was appended before the failing item. Offsets count from
 * the start of the page's text, so text already in the page must stay in place.
 */
#include "handle/history_page_records.h"

#include "core/enum_number.h"
#include "core/text_values.h"
#include "ports/message_limits.h"

namespace vesk::runtime {
namespace {

constexpr std::size_t kItemIdMaxBytes = 1024;
constexpr std::size_t kCreatedAtMaxBytes = 128;
constexpr std::size_t kEditedAtMaxBytes = 128;
constexpr std::size_t kTransferIdMaxBytes = 256;
constexpr std::size_t kMetadataMaxBytes = 16384;
constexpr std::size_t kStorageKeyMaxBytes = 512;
constexpr std::size_t kContentIdentityBytes = 64;
// Accepts 0 to 31, so a set bit above the lowest five makes the attachment fail its check.
constexpr std::uint8_t kActionFlagsMax = 31;
// Outbound transfer states in which the source length may still be unknown.
constexpr std::int32_t kOutboundUnsizedStateFirst = 13;
constexpr std::int32_t kOutboundUnsizedStateLast = 15;
constexpr std::int32_t kOutboundDirection = 0;
constexpr std::uint32_t kHasMessageId = VESK_RUNTIME_HISTORY_HAS_MESSAGE_ID;
constexpr std::uint32_t kHasClientMessageId = VESK_RUNTIME_HISTORY_HAS_CLIENT_MESSAGE_ID;
constexpr std::uint32_t kRetryPendingFlag = VESK_RUNTIME_HISTORY_RETRY_PENDING;
constexpr std::uint32_t kHasReplyTarget = VESK_RUNTIME_HISTORY_HAS_REPLY_TARGET;
constexpr std::uint32_t kHasEditedAt = VESK_RUNTIME_HISTORY_HAS_EDITED_AT;

// The item id must repeat the projection id, the conversation must be the requested one, and
// attachment data must be present exactly when the kind is attachment.
bool messageChecks(const LocalHistoryItem& item, std::string_view conversationId) {
    const RuntimeProjectionRecord& projection = item.projection;
    const bool attachment = projection.kind == ProjectionKind::attachment;
    if (item.itemId.empty() || item.itemId.size() > kItemIdMaxBytes || item.itemId != projection.projection_id ||
        projection.conversation_id != conversationId || attachment != item.attachment.has_value()) {
        return false;
    }
    // A text needs a non-empty body within the limit. Anything else must be an attachment with an
    // empty body and a message id, so a third kind is refused.
    if (projection.kind == ProjectionKind::text) {
        if (projection.body.empty() || projection.body.size() > kMessageBodyMaxBytes) return false;
    } else if (!attachment || !projection.body.empty() || !projection.message_id) {
        return false;
    }
    const std::optional<std::string>& editedAt = projection.edited_at;
    // Revision and edit time must agree: revision 0 is refused, revision 1 must have no edit time,
    // and from 2 on a non-empty one is required. Revision 3 without an edit time therefore fails.
    return !projection.created_at.empty() && projection.created_at.size() <= kCreatedAtMaxBytes &&
           (!projection.message_id || projection.message_id->size() <= kItemIdMaxBytes) &&
           (!projection.client_message_id || projection.client_message_id->size() <= kItemIdMaxBytes) &&
           (!editedAt || editedAt->size() <= kEditedAtMaxBytes) &&
           (!projection.reply_to_message_id || isLowercaseUuidText(*projection.reply_to_message_id)) &&
           projection.revision != 0 && (projection.revision != 1 || !editedAt) &&
           (projection.revision < 2 || (editedAt && !editedAt->empty()));
}

bool attachmentChecks(const LocalHistoryAttachment& attachment) {
    if (attachment.transferId.empty() || attachment.transferId.size() > kTransferIdMaxBytes ||
        attachment.generation == 0 || attachment.metadata.size() > kMetadataMaxBytes ||
        attachment.actions > kActionFlagsMax) {
        return false;
    }
    if (attachment.direction == kOutboundDirection) {
        const bool unsized = attachment.sourceByteLength == 0;
        // With a source length of 0, states 0, 13, 14 and 15 pass and 1 to 12 do not.
        const bool unsizedStateAllowed =
            attachment.state == 0 ||
            (attachment.state >= kOutboundUnsizedStateFirst && attachment.state <= kOutboundUnsizedStateLast);
        // An outbound transfer carries no local file and no sender. With a known length, source
        // 1000, total 1016 and sent 500 pass; with source 0, a total of 1016 fails, because the
        // total must then be 0 as well.
        if (attachment.localFile || attachment.senderUserId || attachment.senderDeviceId ||
            (!unsized && attachment.sourceByteLength > attachment.totalBytes) ||
            (unsized && (attachment.totalBytes != 0 || !unsizedStateAllowed)) ||
            attachment.sentBytes > attachment.totalBytes) {
            return false;
        }
    } else if (!attachment.senderUserId || !attachment.senderDeviceId || attachment.uploadAttempt) {
        // Any direction other than 0 is treated as incoming, which needs both sender ids and must
        // not carry an upload attempt.
        return false;
    }
    if (attachment.localFile) {
        const LocalHistoryLocalFile& file = *attachment.localFile;
        // Only incoming attachments get here with a file, since the outbound branch refuses one.
        // The non-zero length is what addAttachment relies on when it reports the copy's length.
        if (file.storageKey.empty() || file.storageKey.size() > kStorageKeyMaxBytes ||
            file.contentIdentity.size() != kContentIdentityBytes || file.byteLength == 0) {
            return false;
        }
    }
    return true;
}

// Appends values to a string it does not own, which must outlive it. Spans hold offsets, not
// pointers, so they stay valid when the string reallocates while growing.
class TextBlock {
public:
    explicit TextBlock(std::string& text) : text_(text) {}
    VeskRuntimeTextSpan add(std::string_view value) {
        // An empty value gives {0, 0} whatever the current size, the same span as an absent one.
        if (value.empty()) return {0, 0};
        // The span must be taken before the append, while size() is still the start offset. With
        // 10 bytes present, adding 5 gives {10, 5} and the next value starts at 15; no terminator
        // or separator is written.
        const VeskRuntimeTextSpan span{text_.size(), value.size()};
        text_.append(value);
        return span;
    }
    VeskRuntimeTextSpan addOptional(const std::optional<std::string>& value) {
        return value ? add(std::string_view(*value)) : VeskRuntimeTextSpan{0, 0};
    }

private:
    std::string& text_;
};

void addAttachment(const LocalHistoryAttachment& attachment, TextBlock& text, VeskRuntimeHistoryItemV1& record) {
    record.transferId = text.add(attachment.transferId);
    // Metadata is bytes, not text; the explicit length keeps zero bytes inside it.
    record.metadata = text.add(std::string_view(reinterpret_cast<const char*>(attachment.metadata.data()),
                                                attachment.metadata.size()));
    if (attachment.localFile) {
        record.storageKey = text.add(attachment.localFile->storageKey);
        record.contentIdentity = text.add(attachment.localFile->contentIdentity);
    }
    record.senderUserId = text.addOptional(attachment.senderUserId);
    record.senderDeviceId = text.addOptional(attachment.senderDeviceId);
    // An incoming file's length: its material's plaintext size until its local copy exists, then
    // the copy's length, so it is never 0 beside a storage key.
    record.sourceByteLength = static_cast<std::uint64_t>(attachment.localFile ? attachment.localFile->byteLength
                                                                              : attachment.sourceByteLength);
    record.transferGeneration = static_cast<std::uint64_t>(attachment.generation);
    record.transferDirection = attachment.direction == kOutboundDirection ? VESK_RUNTIME_HISTORY_DIRECTION_OUTGOING
                                                                          : VESK_RUNTIME_HISTORY_DIRECTION_INCOMING;
    // Shifted by one so that 0 is left for a record without an attachment: state 0 is written as
    // 1, state 13 as 14.
    record.transferState = static_cast<std::uint32_t>(attachment.state) + 1;
    record.transferRetryPending = attachment.retryPending ? 1 : 0;
    if (attachment.uploadAttempt) {
        // The same shift: an attempt in state 0 is written as 1, and a record without an attempt
        // keeps 0.
        record.uploadAttemptState = numberOf(attachment.uploadAttempt->state) + 1;
        record.uploadAttemptSequence = static_cast<std::uint64_t>(attachment.uploadAttempt->sequence);
    }
    record.totalCiphertextBytes = static_cast<std::uint64_t>(attachment.totalBytes);
    record.bytesTransferred = static_cast<std::uint64_t>(attachment.sentBytes);
    record.actionFlags = attachment.actions;
}

VeskRuntimeHistoryItemV1 recordOf(const LocalHistoryItem& item, std::uint64_t generation, TextBlock& text) {
    const RuntimeProjectionRecord& projection = item.projection;
    // Zeroed first, because the attachment fields are filled only when the item has an attachment,
    // and some of those only when their source is present.
    VeskRuntimeHistoryItemV1 record{};
    record.kind = static_cast<std::uint32_t>(numberOf(projection.kind));
    record.itemId = text.add(item.itemId);
    record.messageId = text.addOptional(projection.message_id);
    record.conversationId = text.add(projection.conversation_id);
    record.clientMessageId = text.addOptional(projection.client_message_id);
    record.body = text.add(projection.body);
    record.createdAt = text.add(projection.created_at);
    record.projectionId = text.add(projection.projection_id);
    record.orderKey = text.add(item.orderKey);
    record.replyTargetMessageId = text.addOptional(projection.reply_to_message_id);
    record.editedAt = text.addOptional(projection.edited_at);
    record.generation = generation;
    record.direction = projection.direction == 0 ? VESK_RUNTIME_HISTORY_DIRECTION_OUTGOING
                                                 : VESK_RUNTIME_HISTORY_DIRECTION_INCOMING;
    record.state = static_cast<std::uint32_t>(projection.state) + 1;
    // The flags tell an absent message id or client message id from a present but empty one, as
    // both give the span {0, 0}.
    record.flags = (projection.message_id ? kHasMessageId : 0U) |
                   (projection.client_message_id ? kHasClientMessageId : 0U) |
                   (item.retryPending ? kRetryPendingFlag : 0U) |
                   (projection.reply_to_message_id ? kHasReplyTarget : 0U) |
                   (projection.edited_at ? kHasEditedAt : 0U);
    record.revision = projection.revision;
    if (item.attachment) {
        addAttachment(*item.attachment, text, record);
    }
    return record;
}

}  // namespace

bool appendHistoryPageRecords(const std::vector<LocalHistoryItem>& items, std::string_view conversationId,
                              std::uint64_t generation, HistoryPageRecords& page) {
    page.items.reserve(page.items.size() + items.size());
    TextBlock text(page.text);
    const std::string* previousKey = nullptr;
    for (const LocalHistoryItem& item : items) {
        // Keys must rise strictly, so a duplicate fails. They compare as text: "10" before "2"
        // passes, "2" before "10" does not. Only keys within this call are compared, not those of
        // items already in the page.
        if (item.orderKey.empty() || (previousKey != nullptr && item.orderKey <= *previousKey) ||
            !messageChecks(item, conversationId) || (item.attachment && !attachmentChecks(*item.attachment))) {
            return false;
        }
        previousKey = &item.orderKey;
        page.items.push_back(recordOf(item, generation, text));
    }
    return true;
}

std::optional<HistoryPageRecords> historyPageRecords(const std::vector<LocalHistoryItem>& items,
                                                     std::string_view conversationId, std::uint64_t generation) {
    HistoryPageRecords page;
    // No items is a success and gives an empty page; nullopt means that an item failed a check.
    if (!appendHistoryPageRecords(items, conversationId, generation, page)) return std::nullopt;
    return page;
}

}  // namespace vesk::runtime
