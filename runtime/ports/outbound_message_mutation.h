// An outbound message mutation: a hide, revoke or edit of one of this account's messages that is
// recorded first and sent later (runtime_outbound_message_mutations), with the requests and
// answers of the operations that move it through its life.
//
// Life: a revoke or edit is created pending (0), waits for a session when it names only the
// recipient's user number, is bound to a session, prepared (1: authenticated for the recipient's
// device), and resolved by the service's answer: accepted (2, applied to the local message) or
// failed for good (3). A hide needs no transport and is created prepared.
#pragma once

#include "core/text_values.h"
#include "ports/message_mutation_command.h"
#include "ports/record_load_status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

enum class OutboundMessageMutationState : std::int32_t {
    kPending = 0,
    kPrepared = 1,
    kCompleted = 2,
    kFailed = 3,
};

// One stored mutation. The command's authorDirection is 0 and its mutatedAt equals usedAt.
// Forms: a hide has expected revision 0, no replacement and none of the four route fields; a
// revoke (expected revision 0, no replacement) or edit (expected revision 1..4294967294, a
// replacement of 1..5000 bytes) is bound (sender device, recipient device and session key all
// present and non-empty) or recipient-only (a non-empty recipient user number, no devices, no key).
struct OutboundMessageMutation {
    MessageMutationCommand command;
    std::optional<std::string> recipientUserNumber;
    std::optional<std::string> senderDeviceId;
    std::optional<std::string> recipientDeviceId;
    std::optional<std::vector<std::uint8_t>> sessionKey;
    std::string usedAt;      // 1..1024 bytes
    std::int32_t state = 0;  // an OutboundMessageMutationState; 1 for a hide, 0 otherwise on creation
    bool retryPending = false;
    std::optional<std::string> lastErrorCode;
    std::vector<std::uint8_t> authenticatedArtifact;  // empty before state 1

    // Both devices and the session key present and non-empty.
    bool isBound() const {
        return isPresentNonEmpty(senderDeviceId) && isPresentNonEmpty(recipientDeviceId) && sessionKey &&
               !sessionKey->empty();
    }
    // A non-empty recipient user number, and no device or key yet.
    bool isRecipientOnly() const {
        return isPresentNonEmpty(recipientUserNumber) && !senderDeviceId && !recipientDeviceId && !sessionKey;
    }
};

enum class OutboundMessageMutationStatus : std::int32_t {
    kCreated = 0,
    kDuplicate = 1,       // the same record exists; nothing written
    kConflict = 2,        // another record under the id, or the target is missing, conflicting or revoked
    kInvalid = 3,
    kStaleGeneration = 4,
    kStorageFailure = 5,
    kAppliedHere = 6,     // the composition's: a hide of a local message, applied at once
};

struct OutboundMessageMutationResult {
    OutboundMessageMutationStatus status = OutboundMessageMutationStatus::kStorageFailure;
    std::string reason;  // empty when created or a duplicate
};

// The recipient-only mutation a session is bound to.
struct OutboundMessageMutationRoute {
    std::string mutationId;
    std::string conversationId;
    std::string recipientUserNumber;
    std::uint64_t generation = 0;
};

enum class OutboundMessageMutationBindStatus : std::int32_t {
    kBound = 0,
    kAlreadyBound = 1,  // bound before to the same devices and key
    kNotFound = 2,
    kConflict = 3,
    kFailed = 4,        // invalid request, refused or a storage failure
};

// The oldest pending mutation that still waits for a session.
struct PendingMessageMutationRoute {
    std::string mutationId;
    std::string conversationId;
    std::string recipientUserNumber;
    std::uint64_t generation = 0;
};

struct PendingMessageMutationRouteResult {
    RecordLoadStatus status = RecordLoadStatus::failed;
    std::optional<PendingMessageMutationRoute> route;  // only when found
    std::string reason;
};

struct OutboundMessageMutationLoadResult {
    RecordLoadStatus status = RecordLoadStatus::failed;
    std::optional<OutboundMessageMutation> mutation;  // only when found
    std::string reason;
};

enum class OutboundMessageMutationOutcome : std::uint32_t {
    kAccepted = 0,
    kRefusedForNow = 1,
    kRefusedForGood = 2,
};

// The service's answer to a prepared mutation. An accepted edit carries the server's revision
// (the expected revision + 1) and edit time; anything else carries revision 0 and no time, and a
// refusal an error code of 1..1024 bytes.
struct OutboundMessageMutationResolution {
    std::string mutationId;
    std::string messageId;
    std::uint64_t generation = 0;
    std::uint32_t outcome = 0;  // an OutboundMessageMutationOutcome
    std::uint32_t serverRevision = 0;
    std::string serverEditedAt;
    std::string errorCode;
};

enum class OutboundMessageMutationResolveStatus : std::int32_t {
    kCompleted = 0,         // applied locally and stored as completed
    kRetryRecorded = 1,     // a passing refusal: still prepared, retry pending
    kFailureRecorded = 2,   // a final refusal: failed
    kAlreadyCompleted = 3,  // the same acceptance was recorded before
    kNotFound = 4,
    kConflict = 5,
    kInvalid = 6,
    kStaleGeneration = 7,
    kStorageFailure = 8,
};

struct OutboundMessageMutationResolveResult {
    OutboundMessageMutationResolveStatus status = OutboundMessageMutationResolveStatus::kStorageFailure;
    std::string reason;
};

}  // namespace vesk::runtime
