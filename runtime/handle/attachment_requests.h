// The attachment entries' reading of their requests and writing of their results, apart from the
// calls: every view and value of a request is checked against its field's bounds and turned into
// the runtime's command before anything is called, and every runtime answer is turned into the
// entry's status by one named mapping. Pure functions; no state.
#pragma once

#include <vesk/runtime.h>

#include "composition/attachment_operations.h"
#include "ports/account_attachment_route.h"
#include "ports/attachment_transfer_record.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::runtime {

// The struct versions of the family.
inline constexpr std::uint32_t kAttachmentEntryVersion1 = 1;
inline constexpr std::uint32_t kAttachmentEntryVersion2 = 2;
inline constexpr std::uint32_t kAccountAttachmentRouteVersion = 2;
inline constexpr std::uint32_t kAccountAttachmentBindOperation = 1;
inline constexpr std::uint32_t kPrepareStatusRecordVersion = 1;
// The only upload plan: one request per chunk. Handed out with every chunk, required back.
inline constexpr std::uint32_t kAttachmentUploadPlan = 1;
// The reuse decision record's protocol version.
inline constexpr std::uint32_t kReuseDecisionProtocolVersion = 1;
// Attempt ids and attachment ids cross as 32 lower-case hexadecimal characters.
inline constexpr std::size_t kAttachmentIdTextLength = 2 * kAttachmentIdBytes;

enum class PrepareMode : std::uint32_t {
    kFile = VESK_RUNTIME_PREPARE_FROM_FILE,
    kMediaCache = VESK_RUNTIME_PREPARE_FROM_MEDIA_CACHE,
    kReuseMaterial = VESK_RUNTIME_PREPARE_FROM_REUSE_MATERIAL,
};

enum class PrepareEntryStatus : std::uint32_t {
    prepared = VESK_RUNTIME_PREPARE_PREPARED,
    alreadyPrepared = VESK_RUNTIME_PREPARE_ALREADY_PREPARED,
    notReady = VESK_RUNTIME_PREPARE_NOT_READY,
    invalid = VESK_RUNTIME_PREPARE_INVALID,
    staleGeneration = VESK_RUNTIME_PREPARE_STALE_GENERATION,
    storageUnavailable = VESK_RUNTIME_PREPARE_STORAGE_UNAVAILABLE,
    conflict = VESK_RUNTIME_PREPARE_CONFLICT,
    offerAgain = VESK_RUNTIME_PREPARE_OFFER_AGAIN,
    mediaCacheMiss = VESK_RUNTIME_PREPARE_MEDIA_CACHE_MISS,
};

enum class ReuseDecisionEntryStatus : std::uint32_t { pending = 1, none = 2, staleGeneration = 3, failed = 4 };
enum class ApplyReuseEntryStatus : std::uint32_t { applied = 1, nothingPending = 2, staleGeneration = 3, invalid = 4 };
enum class RecoverPrepareEntryStatus : std::uint32_t {
    chunkDone = 1,
    phaseAdvanced = 2,
    nothingToDo = 3,  // or the transfer is gone
    waiting = 4,
    staleGeneration = 5,
    failed = 6,
    unformed = 7,  // the initial value; also a storage failure
    prepared = 8,  // a preparation step was done
};
enum class CancelEntryStatus : std::uint32_t {
    cancelled = 1,
    alreadyCancelled = 2,
    stateClosed = 3,
    notFound = 4,
    staleGeneration = 5,
    failed = 6,
    invalid = 7,
};
enum class FindVariantEntryStatus : std::uint32_t { found = 1, none = 2, staleGeneration = 3, invalid = 5 };
// The transition result of recording a download and of assembling: the download service's
// answer n as n + 1 for 0..9, 10 as 8, 11 as 9, 12 as 11, anything else unformed.
enum class TransitionEntryStatus : std::uint32_t {
    chunkStored = 1,
    assembled = 5,
    alreadyStored = 6,
    notCurrent = 8,
    staleGeneration = 10,
    failedTerminal = 11,
    unformed = 12,
};
enum class AdvanceDownloadEntryStatus : std::uint32_t {
    chunkDue = 1,
    allDownloaded = 2,
    nothingToDownload = 3,
    waiting = 4,
    staleGeneration = 5,
    notAllowed = 6,  // also: this device's identity could not be loaded
    storageFailed = 7,
    unformed = 8,
};
enum class NextCleanupEntryStatus : std::uint32_t { due = 1, none = 2, staleGeneration = 3, failed = 4 };
enum class CompleteCleanupEntryStatus : std::uint32_t {
    completed = 1,
    notQueued = 2,
    otherQueued = 3,
    staleGeneration = 4,
    invalid = 5,
};

struct AttachmentPrepareCommand {
    PrepareMode mode = PrepareMode::kFile;
    RuntimeGeneration generation = 0;
    AccountAttachmentRoute route;
    std::uint64_t byteLength = 0;
    std::optional<std::string> sourcePath;
    std::optional<std::string> sourceIdentity;
    std::string reuseIdentity;
    AttachmentId attachmentId{};
    ProductMediaReuseServerDecision decision = ProductMediaReuseServerDecision::kUpload;
};

// The nested route's header: 0 when it passes, else the return code (2, 3 or 4).
std::uint32_t checkPrepareRouteHeader(const VeskRuntimeAccountAttachmentRequestV2& route) noexcept;
// The request's fields after its frame passed: the command, or nothing (status 4).
std::optional<AttachmentPrepareCommand> readPrepareRequest(const VeskRuntimePrepareAccountAttachmentRequestV2& request);
// The composition's prepare answer as the entry's status; nothing for the pending answers (6, 8,
// 10), which depend on whether the transfer keeps its source.
std::optional<PrepareEntryStatus> prepareEntryStatusOf(AttachmentOutboundPrepareStatus status) noexcept;

struct AttachmentUploadRecord {
    AttachmentChunkUploadReport report;
    AttachmentChunkUploadOutcome outcome;
};
// Nothing (status 7) for a field out of its bounds, a token of 0, a plan other than the one handed
// out, an attempt id that is not 32 lower-case hexadecimal characters or an outcome outside 1..6.
std::optional<AttachmentUploadRecord> readRecordUploadRequest(const VeskRuntimeRecordChunkUploadRequestV2& request);

struct AttachmentDownloadRecord {
    AttachmentChunkDownload download;
    std::uint32_t outcome = 0;  // an AttachmentFetchOutcome number
    std::span<const std::uint8_t> ciphertext;
    std::string errorText;
};
// Nothing (status 12) for a field out of its bounds or an outcome outside 1..4. The ciphertext
// view points into the caller's bytes.
std::optional<AttachmentDownloadRecord> readRecordDownloadRequest(
    const VeskRuntimeRecordAttachmentDownloadRequestV1& request);

// The id's 16 bytes from exactly 32 lower-case hexadecimal characters.
std::optional<AttachmentId> parseAttachmentIdText(std::string_view text);

// Status mappings of the entries.
std::uint32_t nextUploadStatusOf(AttachmentUploadStepStatus status) noexcept;
std::uint32_t recordUploadStatusOf(AttachmentServiceStatus status) noexcept;
std::uint32_t recoverPrepareStatusOf(AttachmentServiceStatus status) noexcept;
std::uint32_t transitionStatusOf(AttachmentInboundStatus status) noexcept;
std::uint32_t advanceDownloadStatusOf(AttachmentDownloadStepStatus status) noexcept;

// Copies at most `capacity` bytes of the text into a fixed field and writes the length copied.
void copyTextField(std::string_view text, char* field, std::size_t capacity, std::uint32_t& length) noexcept;
// A reason cut to the 128 bytes of a result's reason field.
void writeReason(std::string_view reason, char (&field)[VESK_RUNTIME_ATTACHMENT_REASON_CAPACITY],
                 std::uint32_t& length) noexcept;

}  // namespace vesk::runtime
