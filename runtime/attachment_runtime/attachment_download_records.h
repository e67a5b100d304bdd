// The records of a download as the client drives it: the chunk to fetch next, the answer of a
// download step, and the answer of a chunk report and of the assembly. The client fetches a chunk
// by the transfer's attachment id (the id the descriptor carries, from which the URL is built)
// and its index, and hands the same record back with the result. The numbers cross the C
// interface, so they never change.
#pragma once

#include "ports/attachment_transfer_record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

struct AttachmentChunkDownload {
    std::string transferId;
    std::uint64_t generation = 0;
    AttachmentId attachmentId{};
    std::uint32_t chunkIndex = 0;
};

enum class AttachmentDownloadStepStatus : std::uint32_t {
    kChunkDue = 0,           // `download` names the chunk to fetch
    kAllDownloaded = 1,      // the transfer is now Authenticating
    kNothingToDownload = 2,
    kNotAllowed = 3,         // the direction or state does not allow downloading
    kRetryPending = 4,
    kStaleGeneration = 5,
    kNotFound = 6,           // "attachment_transfer_not_found"
    kFailedTerminal = 7,     // failed for good; `reason` is the error code
    kStorageFailed = 8,
};

struct AttachmentDownloadStepResult {
    AttachmentDownloadStepStatus status = AttachmentDownloadStepStatus::kStorageFailed;
    std::optional<AttachmentChunkDownload> download;
    std::optional<AttachmentTransfer> transfer;
    std::string reason;
};

// The client's outcome of one fetch.
enum class AttachmentFetchOutcome : std::uint32_t {
    kReceived = 0,  // the body was received
    kPassing = 1,   // the fetch failed for a passing reason
    // any other value: the server refused the fetch
};

enum class AttachmentInboundStatus : std::int32_t {
    kChunkStored = 0,         // the downloaded chunk was stored and recorded Downloaded
    kChunkAuthenticated = 1,  // one chunk was decrypted and recorded Authenticated
    kAllAuthenticated = 3,    // the transfer is now Assembling
    kAssembled = 4,           // the file was assembled and recorded; the transfer is Completed
    kAlreadyStored = 5,       // the chunk had already been stored
    kNothingToAssemble = 6,
    kNotCurrent = 7,          // the report is not current, or the state does not take the change
    kRetryPending = 8,
    kStaleGeneration = 9,
    kNotFound = 10,
    kFailedRetryable = 11,    // recorded as retryable; `reason` is the error code
    kFailedTerminal = 12,     // recorded as terminal; `reason` is the error code
    kStorageFailed = 13,      // the store or the storage failed
};

struct AttachmentInboundResult {
    AttachmentInboundStatus status = AttachmentInboundStatus::kStorageFailed;
    std::optional<AttachmentTransfer> transfer;
    std::optional<std::uint32_t> chunkIndex;
    std::string reason;
};

}  // namespace vesk::runtime
