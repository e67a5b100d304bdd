// The records of the facade's attachment transfer steps (Runtime's methods in
// attachment_transfer_steps.cpp): the outgoing attachment's route, what an admission answers and
// what the next-chunk steps hand out. The chunk and reuse records themselves, and the service's
// results recorded back, are kit/attachment/attachment_records.h.
//
// Every record a step hands out was checked with the rules of attachment_records.h; a runtime
// answer that breaks them is MalformedAnswer and nothing of it is returned.
#pragma once

#include "kit/attachment/attachment_records.h"
#include "kit/numbers.h"
#include "kit/runtime/attachment_files.h"
#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// What one attachment step of the facade answers (the transfer steps of Runtime): Proceed (a
// chunk or a step was handed out or recorded, or all is done), Idle (nothing to do now or not
// allowed), RetryLater (waiting, or a failure to try again on a later pass), Stale (the
// generation is not current), Failed (the transfer failed or the runtime could not store).
enum class AttachmentStep : std::uint32_t {
    Proceed = 0,
    Idle = 1,
    RetryLater = 2,
    Stale = 3,
    Failed = 4,
};

// What Runtime::accountAttachment answers: nothing was pending from an empty cursor; routes were
// examined (or the cursor ran out and was cleared); the generation is stale; one uploaded
// attachment was queued as an account message.
enum class AccountAttachmentPass : std::uint32_t {
    NothingPending = 1,
    Examined = 2,
    Stale = 3,
    Queued = 5,
};

// The runtime's answer to an attachment admission (AttachmentAdmission::status); ready with 1..3
// is accepted.
enum class AttachmentAdmissionStatus : std::uint32_t {
    Prepared = 1,
    AlreadyPrepared = 2,
    NotReadyYet = 3,
    Invalid = 4,
    Stale = 5,
    StorageUnavailable = 6,
    Conflict = 7,
    OfferAgain = 8,
    MediaCacheMiss = 9,
};
// AttachmentAdmission::status is the prepare status unchanged.
static_assert(numberOf(AttachmentAdmissionStatus::Prepared) == VESK_RUNTIME_PREPARE_PREPARED &&
              numberOf(AttachmentAdmissionStatus::AlreadyPrepared) == VESK_RUNTIME_PREPARE_ALREADY_PREPARED &&
              numberOf(AttachmentAdmissionStatus::NotReadyYet) == VESK_RUNTIME_PREPARE_NOT_READY &&
              numberOf(AttachmentAdmissionStatus::Invalid) == VESK_RUNTIME_PREPARE_INVALID &&
              numberOf(AttachmentAdmissionStatus::Stale) == VESK_RUNTIME_PREPARE_STALE_GENERATION &&
              numberOf(AttachmentAdmissionStatus::StorageUnavailable) == VESK_RUNTIME_PREPARE_STORAGE_UNAVAILABLE &&
              numberOf(AttachmentAdmissionStatus::Conflict) == VESK_RUNTIME_PREPARE_CONFLICT &&
              numberOf(AttachmentAdmissionStatus::OfferAgain) == VESK_RUNTIME_PREPARE_OFFER_AGAIN &&
              numberOf(AttachmentAdmissionStatus::MediaCacheMiss) == VESK_RUNTIME_PREPARE_MEDIA_CACHE_MISS);

// The runtime's answer to cancelling an attachment transfer (Runtime::cancelAttachmentTransfer).
enum class AttachmentCancelStatus : std::uint32_t {
    Cancelled = 1,
    AlreadyCancelled = 2,
    NotCancellable = 3,  // the transfer's state no longer allows it
    UnknownTransfer = 4,
    StaleGeneration = 5,
    Failure = 6,
    InvalidRequest = 7,
};

// What the conversation service fills for an outgoing attachment. The bounds are the runtime's.
struct OutboundAttachmentRoute {
    QString transferId;       // the attachment message's client id (a UUID); also the submission id
    QString chatId;           // up to 36 bytes
    QString senderId;         // the signed-in person's user id, up to 36 bytes
    QString senderNumber;     // up to 19 bytes
    QString senderDevice;     // this device's id, up to 36 bytes
    QString recipientNumber;  // up to 19 bytes
    QString createdAt;        // UTC time with milliseconds, up to 64 bytes
    QString replyId;          // empty, or up to 36 bytes
    QByteArray metadata;      // the application metadata JSON, up to 16384 bytes
};

// What admitAccountAttachment answers: the runtime's prepare status (1 prepared, 2 already
// prepared, 3 not ready yet, 4 invalid, 5 stale generation, 6 storage unavailable, 7 conflict,
// 8 offer again, 9 media cache miss) and whether the transfer's source is kept in storage. The
// caller treats ready with status 1..3 as accepted.
struct AttachmentAdmission {
    std::uint32_t status = 0;
    bool ready = false;
};

// The next chunk to download: a record with Proceed when one is due; Proceed without one when all
// are downloaded.
struct DownloadStep {
    AttachmentStep kind = AttachmentStep::Idle;
    std::optional<AttachmentDownloadChunk> chunk;
};

// The next chunk to upload: a record with Proceed when one is due; Proceed without one when all
// are uploaded.
struct UploadStep {
    AttachmentStep kind = AttachmentStep::Idle;
    std::optional<AttachmentUploadChunk> chunk;
};

// Readers of the runtime's answers (after the entry returned `returned`), shared by the facade's
// steps and their fuzz target. A record is returned only when it passes its rules.
RuntimeResult<DownloadStep> readAdvanceDownloadResult(std::uint32_t returned,
                                                      const VeskRuntimeAdvanceAttachmentDownloadResultV1& result);
// `buffer` is the caller's chunk buffer and `written` the length the entry reported into it.
RuntimeResult<UploadStep> readNextUploadResult(std::uint32_t returned, const VeskRuntimeNextUploadChunkResultV2& result,
                                               QByteArray buffer, std::uint64_t written);
RuntimeResult<std::optional<AttachmentReuseDecision>> readReuseDecisionResult(
    std::uint32_t returned, const VeskRuntimeNextReuseDecisionResultV1& result);
RuntimeResult<std::optional<StoredBlob>> readMediaVariantResult(std::uint32_t returned,
                                                                const VeskRuntimeFindMediaVariantResultV1& result);
RuntimeResult<std::optional<AttachmentReuseRequest>> readMediaCacheResult(
    std::uint32_t returned, const VeskRuntimeReadMediaCacheResultV1& result);

}  // namespace vesk::kit
