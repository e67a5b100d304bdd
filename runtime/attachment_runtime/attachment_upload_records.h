// The records of an upload as the client drives it: the chunk to send (handed out by the upload
// service and handed back unchanged with the result), the client's report, and the answer of a
// step. The chunk is named to the server by the transfer's attachment id (the id the descriptor
// carries) and its index. The numbers cross the C interface, so they never change.
#pragma once

#include "ports/attachment_transfer_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

struct AttachmentChunkUpload {
    std::string transferId;
    std::uint64_t generation = 0;
    std::uint64_t attemptSequence = 0;  // the store's number for this attempt, 1 for the first
    std::optional<AttachmentId> attachmentId;  // always present in a record the service hands out
    std::uint64_t byteLength = 0;              // plaintext size of the whole file
    std::uint32_t chunkCount = 0;
    std::uint32_t chunkIndex = 0;
    std::string ciphertextIdentity;
    std::vector<std::uint8_t> ciphertext;  // the chunk's ciphertext as stored
    std::string ciphertextStorageKey;
};

// The client's report of one chunk upload.
enum class AttachmentChunkUploadKind : std::uint32_t {
    kAccepted = 0,          // the server accepted the chunk; the receipt says what it took
    kAlreadyAccepted = 1,   // handled as kAccepted
    kPassingFailure = 2,
    kRefused = 3,           // 3, 4 and any other value: the server refused the chunk
    kRefusedOther = 4,
    kFailed = 5,            // the upload failed for good
};

struct AttachmentChunkUploadOutcome {
    std::uint32_t kind = 0;  // an AttachmentChunkUploadKind number; unknown values are refusals
    std::string receiptIdentity;
    std::uint64_t receiptByteLength = 0;
};

enum class AttachmentUploadStepStatus : std::uint32_t {
    kChunkDue = 0,          // `upload` holds the chunk and its attempt is open
    kAllUploaded = 1,       // the transfer is now Uploaded
    kNothingToUpload = 2,
    kNotAllowed = 3,        // the direction or state does not allow uploading
    kRetryPending = 4,
    kStaleGeneration = 5,
    kNotFound = 6,          // "attachment_transfer_not_found"
    kFailedRetryable = 7,   // recorded as retryable; `reason` is the error code
    kFailedTerminal = 8,    // recorded as terminal; `reason` is the error code
    kStoreFailed = 9,
};

struct AttachmentUploadStepResult {
    AttachmentUploadStepStatus status = AttachmentUploadStepStatus::kStoreFailed;
    std::optional<AttachmentChunkUpload> upload;
    std::optional<AttachmentTransfer> transfer;
    std::string reason;
};

}  // namespace vesk::runtime
