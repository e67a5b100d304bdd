// The records of the store's attachment upkeep, which the composition calls once it has confirmed
// the caller's generation: the queue of stored files to delete, the service's reuse answers and
// the measuring and trimming of local attachment storage.
#pragma once

#include "ports/attachment_transfer_record.h"
#include "ports/record_load_status.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

// One queued clean-up: the files of the transfer are to be deleted. terminalState is the state
// that queued it: Sent (7), AwaitingDownload (8, an evicted download), TerminalFailed (14) or
// Cancelled (15).
struct AttachmentArtifactCleanup {
    std::string transferId;
    std::uint64_t generation = 0;
    std::int32_t terminalState = 0;
};

// A terminal state that queues a clean-up.
constexpr bool isCleanupTerminalState(std::int64_t state) {
    return state == static_cast<std::int64_t>(AttachmentTransferState::Sent) ||
           state == static_cast<std::int64_t>(AttachmentTransferState::AwaitingDownload) ||
           state == static_cast<std::int64_t>(AttachmentTransferState::TerminalFailed) ||
           state == static_cast<std::int64_t>(AttachmentTransferState::Cancelled);
}

// found: the oldest queued clean-up; none: the queue is empty; failed: see the reason.
struct AttachmentArtifactCleanupResult {
    RecordLoadStatus status = RecordLoadStatus::failed;
    std::optional<AttachmentArtifactCleanup> cleanup;
    std::string reason;
};

enum class AttachmentCleanupCompletion : std::uint32_t {
    kCompleted = 0,
    kNotQueued = 1,      // nothing is queued for the transfer
    kOtherQueued = 2,    // a clean-up of another generation or state is queued; left alone
    kFailed = 3,         // invalid input, refused or a storage failure
};

// An upload waiting in MaterialReady for the service's answer on whether it already holds the
// content, with the reuse material the question needs.
struct AttachmentReuseDecision {
    std::string transferId;
    std::uint64_t generation = 0;
    std::string accountReuseIdentity;
    AttachmentId attachmentId{};
    std::int64_t plaintextSize = 0;
    std::int64_t chunkCount = 0;
};

enum class AttachmentReuseCompletion : std::uint32_t {
    kApplied = 0,
    kNoDecision = 1,  // no decision for a transfer of that generation still waiting
    kFailed = 3,      // invalid input, refused or a storage failure
};

// The composition answers 2 for a stale generation; the store never does.
enum class AttachmentStorageStatus : std::int32_t {
    kReclaimed = 0,  // a trim reclaimed something
    kMeasured = 1,   // a measurement; for a trim, nothing to reclaim
    kStaleGeneration = 2,
    kFailed = 3,
};

struct AttachmentStorageResult {
    AttachmentStorageStatus status = AttachmentStorageStatus::kFailed;
    std::uint64_t byteCount = 0;
};

// The answer of the two requests a person's download makes: releasing a download hold, and
// evicting a stored copy so that the attachment is downloaded again. The composition answers
// kStaleGeneration for a stale caller; the store never does.
enum class AttachmentDownloadRequestStatus : std::int32_t {
    kDone = 0,
    kNothingToDo = 1,
    kStaleGeneration = 2,
    kFailed = 3,  // invalid input, refused or a storage failure
};

}  // namespace vesk::runtime
