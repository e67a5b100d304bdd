// One item of a conversation's local history as the conversation view draws it (LocalItem: a text
// message or an attachment), and one page of them (LocalItemPage), as Runtime::readHistoryPage
// maps the runtime's rows (history_rows.h).
//
// Invariants of every item the mapping gives: itemId and orderKey are not empty; conversationId is
// the conversation that was read; editedAt is non-empty exactly when revision is 2 or more; an
// attachment item has a message id, revision 1, an empty clientMessageId, retryPending false and
// an empty body; a text item has a body and no attachment. A page's items ascend strictly by
// orderKey and no item id repeats within it.
#pragma once

#include "kit/conversation/attachment_metadata.h"
#include "kit/numbers.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace vesk::kit {

// A position in the timeline: opaque bytes (never decoded as text) that sort bytewise, unsigned,
// a shorter prefix first.
using TimelineOrderKey = QByteArray;

// Bytewise order of two keys: negative, 0 or positive.
inline int compareOrderKeys(const TimelineOrderKey& a, const TimelineOrderKey& b) noexcept {
    const qsizetype common = a.size() < b.size() ? a.size() : b.size();
    const int bytes = common == 0 ? 0 : std::memcmp(a.constData(), b.constData(), static_cast<std::size_t>(common));
    if (bytes != 0) return bytes;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

enum class ItemDirection : std::uint32_t {
    Outgoing = 1,
    Incoming = 2,
};
static_assert(numberOf(ItemDirection::Outgoing) == 1);
static_assert(numberOf(ItemDirection::Incoming) == 2);

// The runtime's projection state plus one.
enum class ItemState : std::uint32_t {
    Pending = 1,
    Settled = 2,  // sent or received
    Failed = 3,
    Removed = 4,
};
static_assert(numberOf(ItemState::Pending) == 1);
static_assert(numberOf(ItemState::Settled) == 2);
static_assert(numberOf(ItemState::Failed) == 3);
static_assert(numberOf(ItemState::Removed) == 4);

enum class LocalAttachmentState : std::uint32_t {
    Sending = 0,
    Sent = 1,
    RetryPending = 2,
    Failed = 3,
    Cancelled = 4,
    Incoming = 5,
};
static_assert(numberOf(LocalAttachmentState::Sending) == 0);
static_assert(numberOf(LocalAttachmentState::Sent) == 1);
static_assert(numberOf(LocalAttachmentState::RetryPending) == 2);
static_assert(numberOf(LocalAttachmentState::Failed) == 3);
static_assert(numberOf(LocalAttachmentState::Cancelled) == 4);
static_assert(numberOf(LocalAttachmentState::Incoming) == 5);

// Action bits of LocalAttachment::actions, chosen by the runtime; bits 5 to 7 are always 0.
inline constexpr std::uint8_t kAttachmentActionFileReady = 1U << 0;
inline constexpr std::uint8_t kAttachmentActionCancel = 1U << 1;
inline constexpr std::uint8_t kAttachmentActionHide = 1U << 2;
inline constexpr std::uint8_t kAttachmentActionRevoke = 1U << 3;
inline constexpr std::uint8_t kAttachmentActionReply = 1U << 4;

// An outgoing upload's progress in encrypted bytes; present only when total is not 0.
struct AttachmentProgress {
    std::uint64_t total = 0;
    std::uint64_t done = 0;     // at most total
    std::uint64_t attempt = 0;  // the runtime's current upload attempt number, 0 when none

    bool operator==(const AttachmentProgress&) const = default;
};

// An incoming file stored locally, decrypted.
struct AttachmentArtifact {
    QString storageKey;       // the attachment store's key, 1..512 bytes
    QString contentIdentity;  // 64 lower-case hexadecimal digits
    std::uint64_t byteLength = 0;  // not 0

    bool operator==(const AttachmentArtifact&) const = default;
};

struct LocalAttachment {
    QString transferId;  // 1..256 bytes
    AttachmentMetadata metadata;
    std::int64_t byteLength = 0;  // the file's plaintext size, not negative; 0 while unknown (an incoming one has it from its material before it is stored)
    std::uint8_t actions = 0;     // kAttachmentAction* bits
    LocalAttachmentState state = LocalAttachmentState::Sending;
    bool terminal = false;  // incoming and ended without the file (failed or cancelled)
    std::optional<AttachmentProgress> progress;  // outgoing only
    std::optional<AttachmentArtifact> artifact;  // incoming only

    bool fileReady() const noexcept { return (actions & kAttachmentActionFileReady) != 0; }
    bool canCancelFile() const noexcept { return (actions & kAttachmentActionCancel) != 0; }
    bool canHide() const noexcept { return (actions & kAttachmentActionHide) != 0; }
    bool canRevoke() const noexcept { return (actions & kAttachmentActionRevoke) != 0; }
    bool canReply() const noexcept { return (actions & kAttachmentActionReply) != 0; }
    // A retry is pending, or an incoming transfer still running has no stored file yet.
    bool canRequestFile() const noexcept {
        return state == LocalAttachmentState::RetryPending ||
               (state == LocalAttachmentState::Incoming && !terminal && !artifact);
    }

    bool operator==(const LocalAttachment&) const = default;
};

struct LocalItem {
    QString itemId;              // the runtime's projection id
    TimelineOrderKey orderKey;   // never empty
    QString messageId;           // empty while the message has none
    QString conversationId;
    ItemDirection direction = ItemDirection::Outgoing;
    ItemState messageState = ItemState::Pending;
    QString createdAt;         // as the runtime stores it
    QString replyToMessageId;  // empty when none
    QString clientMessageId;   // empty when none; always empty for attachments
    std::uint32_t revision = 1;  // 1 unedited, 2 and more after edits
    QString editedAt;            // non-empty exactly when revision >= 2
    QString body;                // empty for an attachment
    bool retryPending = false;   // always false for attachments
    std::optional<LocalAttachment> attachment;  // present exactly for attachment items

    bool operator==(const LocalItem&) const = default;
};

struct LocalItemPage {
    std::vector<LocalItem> items;  // strictly ascending orderKey
    QList<QString> itemIds;        // the items' ids, same order
    bool hasMore = false;          // older items exist before the first item
};

// Where the shown item of a message id belongs (Runtime::lookUpMessage).
struct LocalMessageOrigin {
    QString conversationId;
    ItemDirection direction = ItemDirection::Outgoing;
    QString senderUserId;  // empty for a message this device sent

    bool operator==(const LocalMessageOrigin&) const = default;
};

}  // namespace vesk::kit
