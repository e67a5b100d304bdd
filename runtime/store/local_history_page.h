// One page of a conversation's local item history, as the view draws it.
//
// An item is one runtime_projections row; its item id is the projection id and its order
// identity "message:" followed by that id. Its order key is created_at, one NUL byte and the
// order identity (joinNulSeparated). Items are ordered by created_at, then by order identity,
// both as byte strings, so pages never skip or repeat an item that shares its time with others.
//
// The timeline of a conversation leaves out text items whose body is an attachment descriptor
// in the old text form, and (except when looking up an anchor) deleted items and items whose
// message carries a tombstone of the projection's generation. Projections of every generation
// take part.
#pragma once

#include "ports/attachment_transfer_store_result.h"
#include "ports/message_limits.h"
#include "ports/runtime_read_model_records.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

inline constexpr std::string_view kLocalHistoryOrderIdentityPrefix = "message:";

// Bits of LocalHistoryAttachment::actions.
inline constexpr std::uint8_t kLocalHistoryActionFileAvailable = 1U << 0;
inline constexpr std::uint8_t kLocalHistoryActionCancel = 1U << 1;
inline constexpr std::uint8_t kLocalHistoryActionHide = 1U << 2;
inline constexpr std::uint8_t kLocalHistoryActionRevoke = 1U << 3;
inline constexpr std::uint8_t kLocalHistoryActionReply = 1U << 4;

struct LocalHistoryLocalFile {
    std::string storageKey;
    std::string contentIdentity;
    std::int64_t byteLength = 0;
};

struct LocalHistoryUploadAttempt {
    std::int64_t sequence = 0;
    AttachmentUploadAttemptState state = AttachmentUploadAttemptState::open;
};

// The transfer behind an attachment item and what the person may do with it.
struct LocalHistoryAttachment {
    std::string transferId;
    std::int32_t direction = 0;  // 0 outbound, 1 inbound
    std::int32_t state = 0;      // transfer state 0..15
    std::int64_t generation = 0;
    bool retryPending = false;
    std::vector<std::uint8_t> metadata;  // route metadata (outbound) or descriptor metadata (inbound)
    std::optional<std::string> senderUserId;    // inbound only
    std::optional<std::string> senderDeviceId;  // inbound only
    std::optional<LocalHistoryLocalFile> localFile;  // inbound in state 12 only
    std::int64_t sourceByteLength = 0;  // the file's plaintext size (inbound: its material's); 0 while unknown
    std::int64_t totalBytes = 0;        // outbound: source length + 29 per chunk; 0 while unknown
    std::int64_t sentBytes = 0;         // outbound
    std::optional<LocalHistoryUploadAttempt> uploadAttempt;  // outbound
    std::uint8_t actions = 0;  // kLocalHistoryAction* bits
};

struct LocalHistoryItem {
    RuntimeProjectionRecord projection;  // generation: the row's own
    std::string itemId;
    bool retryPending = false;  // the projection's outbox row's mark; false without one
    std::optional<LocalHistoryAttachment> attachment;  // kind 2 only
    std::string orderKey;
};

enum class LocalHistoryPageStatus : std::uint32_t {
    ok = 0,
    invalid = 1,          // invalid request or anchor not found
    staleGeneration = 2,  // set by the composition, never by the store
    failed = 3,           // the page could not be read
};

struct LocalItemHistoryPageResult {
    LocalHistoryPageStatus status = LocalHistoryPageStatus::failed;
    std::vector<LocalHistoryItem> items;  // oldest first; meaningful only when ok
    bool hasMore = false;                 // older items exist before the first one
    std::string reason;                   // empty when ok
};

// Where a shown item of the timeline came from, found by its message id.
struct LocalMessageOrigin {
    std::string conversationId;
    ProjectionDirection direction = ProjectionDirection::outgoing;
    std::optional<std::string> senderUserId;  // absent for a message this device sent
};

// ok with an origin: found; ok without one: no shown item has the id.
struct LocalMessageLookupResult {
    LocalHistoryPageStatus status = LocalHistoryPageStatus::failed;
    std::optional<LocalMessageOrigin> origin;
};

// The attachment of a kind-2 item: reads the transfer `transferId` with its route or descriptor,
// stored file, sent chunks and upload attempt, tests every part, and works out the actions from
// the projection's direction and state and the caller's current generation (cancelling is for
// the generation that owns the transfer only). On failure writes the reason and answers nothing.
// The caller holds the store lock.
std::optional<LocalHistoryAttachment> loadLocalHistoryAttachment(sqlite3* connection, std::string_view transferId,
                                                                 std::int32_t projectionDirection,
                                                                 std::int32_t projectionState,
                                                                 std::uint64_t generation, std::string& reason);

}  // namespace vesk::runtime
