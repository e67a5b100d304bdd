// The answers of the attachment transfer store, and the upload attempt records it keeps.
#pragma once

#include "ports/attachment_limits.h"
#include "ports/attachment_transfer_record.h"
#include "ports/record_load_status.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

// 0..8 are the transition statuses, number for number; the store adds 9 and 10.
enum class AttachmentTransferStoreStatus : std::int32_t {
    Applied = 0,
    AlreadyApplied = 1,
    ChunksNotReady = 2,
    Conflict = 3,
    InvalidCommand = 4,
    InvalidTransfer = 5,
    NotAllowed = 6,
    TransferMismatch = 7,
    GenerationMismatch = 8,
    NotFound = 9,        // the transfer does not exist
    StorageFailed = 10,  // a statement, the transaction or a stored row failed
};

// 0..8 unchanged; any other value is a storage failure.
constexpr AttachmentTransferStoreStatus toAttachmentTransferStoreStatus(AttachmentTransferTransitionStatus status) {
    const auto number = static_cast<std::uint32_t>(status);
    return number <= static_cast<std::uint32_t>(AttachmentTransferTransitionStatus::GenerationMismatch)
               ? static_cast<AttachmentTransferStoreStatus>(number)
               : AttachmentTransferStoreStatus::StorageFailed;
}

struct AttachmentTransferStoreResult {
    AttachmentTransferStoreStatus status = AttachmentTransferStoreStatus::StorageFailed;
    std::optional<AttachmentTransfer> transfer;
    std::string reason;  // empty unless stated
};

struct AttachmentTransferLoadResult {
    RecordLoadStatus status = RecordLoadStatus::failed;
    std::optional<AttachmentTransfer> transfer;
    std::string reason;
};

// Bytes uploaded so far in the current upload attempt of a transfer.
struct AttachmentUploadProgress {
    std::string transferId;
    std::uint64_t generation = 0;
    std::uint64_t attemptSequence = 0;
    std::uint32_t chunkIndex = 0;
    std::string ciphertextIdentity;
    std::uint64_t uploadedByteLength = 0;
};

// Begins the upload of one encrypted chunk. Valid with a non-empty id, a non-zero generation,
// a chunk index below 8192, an identity of 1..128 bytes and a byte length of 1..262173.
struct AttachmentUploadAttemptCommand {
    std::string transferId;
    std::uint64_t generation = 0;
    std::uint32_t chunkIndex = 0;
    std::string ciphertextIdentity;
    std::uint64_t byteLength = 0;

    bool isValid() const {
        return !transferId.empty() && generation != 0 && chunkIndex < kAttachmentMaxChunkCount &&
               !ciphertextIdentity.empty() && ciphertextIdentity.size() <= kAttachmentIdentityMaxBytes &&
               byteLength >= 1 && byteLength <= kAttachmentUploadMaxByteLength;
    }
};

// The five fields that name one attempt: a completion or failure is for the stored attempt only
// when all five agree.
struct AttachmentUploadAttemptIdentity {
    std::string transferId;
    std::uint64_t generation = 0;
    std::uint64_t attemptSequence = 0;
    std::uint32_t chunkIndex = 0;
    std::string ciphertextIdentity;
};

// The chunk of the attempt is uploaded and stored under `ciphertextStorageKey` (1..512 bytes).
struct AttachmentUploadCompletion {
    AttachmentUploadAttemptIdentity attempt;
    std::string ciphertextStorageKey;
};

// The attempt failed with `errorCode` (non-empty); a retryable failure lets the transfer retry.
struct AttachmentUploadFailure {
    AttachmentUploadAttemptIdentity attempt;
    std::string errorCode;
    bool retryable = false;
};

// Stored as its number.
enum class AttachmentUploadAttemptState : std::uint32_t {
    open = 0,
    failed = 1,
    completed = 2,
    cancelled = 3,
};

// The one upload attempt row a transfer may have. attemptSequence 0 means there is none.
struct AttachmentUploadAttempt {
    std::string transferId;
    std::uint64_t generation = 0;          // > 0
    std::uint64_t attemptSequence = 0;     // > 0 for a stored attempt
    std::uint32_t chunkIndex = 0;          // 0..8191
    std::string ciphertextIdentity;        // 1..128 bytes
    std::uint64_t byteLength = 0;          // 1..262173
    std::uint64_t uploadedByteLength = 0;  // 0..byteLength
    AttachmentUploadAttemptState state = AttachmentUploadAttemptState::open;

    // The progress names this attempt: transfer, generation, sequence, chunk and identity agree.
    bool matches(const AttachmentUploadProgress& progress) const;
    // The same for a completion or failure: this is the attempt it names.
    bool matches(const AttachmentUploadAttemptIdentity& identity) const;
};

struct AttachmentUploadAttemptResult {
    AttachmentTransferStoreStatus status = AttachmentTransferStoreStatus::StorageFailed;
    std::optional<AttachmentTransfer> transfer;
    std::optional<AttachmentUploadAttempt> attempt;
    std::string reason;
};

}  // namespace vesk::runtime
