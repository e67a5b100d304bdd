// The composition's attachment operations: the services of the attachment pipeline, built once
// the host has installed its attachment storage, and the operations the attachment entries call.
//
// Contract of every operation that takes a RuntimeGeneration: it first takes an operation lease
// on that generation and holds it until it returns, so nothing of a stopped generation touches
// the store or the storage; a refused lease gets the operation's stale answer and publishes no
// event. Then it checks that the service it needs exists (installation built it), delegates, and
// publishes a kind-4 runtime event when a transfer's visible state changed: "state" after a
// recorded upload (answers 0, 5, 8 and 9) and after an assembly, "cancelled" after a cancel.
//
// Lifecycle: every member is empty until installAttachmentStorage succeeds once; from then on
// they are never replaced. The download side (the chunk decryptor and the download service) is
// built only when the storage supports inbound attachments. The members are released in reverse
// order of construction, the storage last.
//
// Locks: none of its own. The entries call it under the handle's attachment mutex, so two
// attachment operations of one handle never overlap; the lease comes next, then the store's own
// lock inside each store call.
#pragma once

#include "attachment_runtime/attachment_chunk_recovery.h"
#include "attachment_runtime/attachment_crypto_adapters.h"
#include "attachment_runtime/attachment_download_service.h"
#include "attachment_runtime/attachment_prepare_service.h"
#include "attachment_runtime/attachment_transfer_preflight.h"
#include "attachment_runtime/attachment_upload_service.h"
#include "attachment_runtime/media_cache_service.h"
#include "attachment_runtime/media_reuse_service.h"
#include "ports/account_attachment_route.h"
#include "ports/account_security_status.h"
#include "ports/attachment_local_storage_port.h"
#include "ports/attachment_maintenance_records.h"
#include "ports/outbox_id_generator_port.h"
#include "ports/runtime_event_sink.h"
#include "ports/runtime_lifecycle_port.h"
#include "ports/secure_key_storage_port.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::runtime {

class CryptoCoreHandle;
class SqliteRuntimeStore;

inline constexpr std::string_view kAttachmentStorageUnavailable = "attachment_storage_unavailable";
inline constexpr std::string_view kAttachmentInboundStorageUnavailable = "attachment_inbound_storage_unavailable";
inline constexpr std::string_view kInvalidAccountAttachment = "invalid_account_attachment";
inline constexpr std::string_view kAccountAttachmentConflict = "account_attachment_conflict";
inline constexpr std::string_view kAccountAttachmentAdmissionPending = "account_attachment_admission_pending";
inline constexpr std::string_view kAccountAttachmentReadFailed = "account_attachment_read_failed";
inline constexpr std::string_view kMediaCacheMiss = "media_cache_miss";
inline constexpr std::string_view kMediaCacheSourceSizeMismatch = "media_cache_source_size_mismatch";

// The server's answer on whether it already holds the content of a reused attachment.
enum class ProductMediaReuseServerDecision : std::uint32_t {
    kUpload = 0,    // it does not: the chunks are encrypted and uploaded
    kReuse = 1,     // it does: every chunk counts as reused and the transfer is uploaded
    kNotAsked = 2,  // not asked yet: the transfer waits with a pending reuse decision
};

// An AccountSecurityStatus as a prepare answer: invalid -> kInvalid "invalid_account_attachment",
// conflict -> kConflict "account_attachment_conflict", staleGeneration -> kStaleGeneration
// "stale_generation", any other -> kStoreFailed "account_attachment_admission_pending".
AttachmentOutboundPrepareResult accountStatusToPrepareResult(AccountSecurityStatus status);

enum class AttachmentCancelStatus : std::uint32_t {
    kCancelled = 0,
    kAlreadyCancelled = 1,
    kStateClosed = 2,  // the transfer's state no longer allows cancelling
    kNotFound = 3,
    kStaleGeneration = 4,  // the caller's, or the transfer's generation differs
    kFailed = 5,
};

struct AttachmentCancelResult {
    AttachmentCancelStatus status = AttachmentCancelStatus::kFailed;
    std::string reason;
};

enum class AttachmentReuseAnswer : std::uint32_t {
    kApplied = 0,
    kNothingPending = 1,
    kStaleGeneration = 2,
    kFailed = 3,
};

enum class AttachmentReuseDecisionRead : std::uint32_t {
    kPending = 0,  // the out record holds the oldest pending decision
    kNone = 1,
    kStaleGeneration = 2,
    kFailed = 3,
};

enum class AttachmentCleanupAnswer : std::uint32_t {
    kCompleted = 0,
    kNotQueued = 1,
    kOtherQueued = 2,  // the row's generation or terminal state differs
    kStaleGeneration = 3,
    kFailed = 4,
};

// What the media cache holds for a source identity: the reusable material of its content.
enum class MediaCacheReadOutcome : std::uint32_t {
    kFound = 0,            // `material` holds it
    kMiss = 1,             // "media_cache_miss"
    kStaleGeneration = 2,  // "stale_generation"
    kServiceFailed = 3,    // the cache's distinct failure, or a reuse conflict; the service's reason
    kFailed = 4,           // no storage installed, or any other failure; with a reason
};

struct MediaCacheReadResult {
    MediaCacheReadOutcome outcome = MediaCacheReadOutcome::kFailed;
    std::optional<MediaReuseMaterial> material;
    std::string reason;
};

struct MediaCacheEntryCheck {
    bool exists = false;
    bool ok = false;  // false for a stale generation or a store failure
};

// The upload report the client hands back: what the next-chunk answer carried, with the size of
// the ciphertext it sent instead of the bytes.
struct AttachmentChunkUploadReport {
    std::string transferId;
    std::uint64_t transferGeneration = 0;
    std::uint64_t uploadToken = 0;  // the attempt's sequence
    AttachmentId attemptId{};       // the transfer's attachment id
    std::uint64_t byteLength = 0;
    std::uint32_t chunkCount = 0;
    std::uint32_t chunkIndex = 0;
    std::string ciphertextIdentity;
    std::uint64_t ciphertextSize = 0;
    std::string storageKey;
};

class AttachmentOperations {
public:
    // Every reference must outlive the operations.
    AttachmentOperations(SqliteRuntimeStore& store, RuntimeLifecyclePort& lifecycle, const CryptoCoreHandle& crypto,
                         SecureKeyStoragePort& secrets, OutboxIdGeneratorPort& outboxIds, RuntimeEventSink& events,
                         std::string profile);
    ~AttachmentOperations();
    AttachmentOperations(const AttachmentOperations&) = delete;
    AttachmentOperations& operator=(const AttachmentOperations&) = delete;

    // Takes the storage and builds the services. False, with the given storage destroyed and
    // nothing changed, when it is null, one is already installed or a construction throws.
    bool installAttachmentStorage(std::unique_ptr<AttachmentLocalStoragePort> storage);
    bool hasAttachmentStorage() const noexcept { return storage_ != nullptr; }

    // A host file becomes the route's upload.
    AttachmentOutboundPrepareResult prepareAccountAttachment(RuntimeGeneration generation,
                                                             const AccountAttachmentRoute& route,
                                                             std::uint64_t byteLength, std::string_view sourcePath,
                                                             std::span<const std::uint8_t> metadata);
    // A media cache entry, found by its source identity (or first made from `sourcePath`), becomes
    // the route's upload.
    AttachmentOutboundPrepareResult prepareCachedAccountAttachment(RuntimeGeneration generation,
                                                                   std::string_view transferId,
                                                                   std::string_view sourceIdentity,
                                                                   std::optional<std::string_view> sourcePath,
                                                                   std::uint64_t byteLength,
                                                                   const AccountAttachmentRoute& route);
    // The reuse material cached under the source identity becomes the route's upload, settled by
    // the server's decision; the given reuse identity and attachment id must be the material's.
    AttachmentOutboundPrepareResult prepareReusedAccountAttachment(RuntimeGeneration generation,
                                                                   std::string_view transferId,
                                                                   std::string_view sourceIdentity,
                                                                   std::string_view reuseIdentity,
                                                                   const AttachmentId& attachmentId,
                                                                   ProductMediaReuseServerDecision decision,
                                                                   const AccountAttachmentRoute& route);
    // The transfer stored for the route: found only when the stored route equals it.
    AttachmentTransferLoadResult inspectAccountAttachment(const AccountAttachmentRoute& route,
                                                          RuntimeGeneration generation);

    AttachmentUploadStepResult nextUploadChunk(RuntimeGeneration generation);
    AttachmentServiceResult recordChunkUpload(RuntimeGeneration generation, const AttachmentChunkUploadReport& report,
                                              const AttachmentChunkUploadOutcome& outcome);
    AttachmentServiceResult recoverAttachmentPrepare(RuntimeGeneration generation);
    AttachmentCancelResult cancelAttachmentTransfer(RuntimeGeneration generation, std::string_view transferId);
    AttachmentReuseAnswer applyAttachmentReuseDecision(RuntimeGeneration generation,
                                                       const AttachmentTransferTarget& target, bool reuse);
    AttachmentReuseDecisionRead nextReuseDecision(RuntimeGeneration generation,
                                                  std::optional<AttachmentReuseDecision>& out);
    MediaVariantResult findMediaVariant(RuntimeGeneration generation, std::string_view transferId,
                                        std::int32_t variantKind);

    AttachmentDownloadStepResult advanceAttachmentDownload(RuntimeGeneration generation);
    AttachmentInboundResult recordAttachmentDownload(RuntimeGeneration generation,
                                                     const AttachmentChunkDownload& download, std::uint32_t outcome,
                                                     std::span<const std::uint8_t> ciphertext,
                                                     std::string_view errorText);
    AttachmentInboundResult assembleAttachment(RuntimeGeneration generation);
    AttachmentArtifactCleanupResult nextAttachmentCleanup(RuntimeGeneration generation);
    AttachmentCleanupAnswer completeAttachmentCleanup(RuntimeGeneration generation,
                                                      const AttachmentArtifactCleanup& cleanup);

    // ---- Media cache (media_cache_operations.cpp) ----
    // The five maintenance operations hold their lease for their store call, like every other
    // operation, so a generation stop waits for it; they need no installed storage.
    // The assembled copy or cached source `blob` names is given up so the attachment is fetched
    // again.
    AttachmentDownloadRequestStatus requestMessageDownload(RuntimeGeneration generation, std::string_view transferId,
                                                           const AttachmentStoredBlob& blob);
    AttachmentDownloadRequestStatus requestTransferDownload(RuntimeGeneration generation,
                                                            std::string_view transferId);
    AttachmentStorageResult measureMediaCache(RuntimeGeneration generation);
    AttachmentStorageResult clearMediaCache(RuntimeGeneration generation);
    MediaCacheEntryCheck mediaCacheEntryExists(RuntimeGeneration generation, std::string_view storageKey);
    // Read and publish hold their lease for the whole call and need the installed storage.
    MediaCacheReadResult readMediaCache(RuntimeGeneration generation, std::string_view sourceIdentity);
    // The media cache service's answer; a stale generation answers kStoreFailed with
    // "stale_generation", a missing storage kStorageFailed with "attachment_storage_unavailable".
    MediaCacheResult publishMediaCache(RuntimeGeneration generation, std::string_view sourceIdentity,
                                       std::string_view filePath, std::span<const std::uint8_t> applicationMetadata);

private:
    // The route admitted for a transfer of `chunkCount` chunks (the stored transfer's count when
    // one exists); a stored source of another length than `byteLength` is a conflict.
    AccountSecurityStatus admitPreparedAccountAttachment(const AccountAttachmentRoute& route, std::uint32_t chunkCount,
                                                         RuntimeGeneration generation,
                                                         std::optional<std::uint64_t> byteLength);
    AttachmentOutboundPrepareResult completeAccountMediaReuse(RuntimeGeneration generation,
                                                              std::string_view sourceIdentity,
                                                              std::string_view reuseIdentity,
                                                              const AttachmentId& attachmentId,
                                                              ProductMediaReuseServerDecision decision,
                                                              const AccountAttachmentRoute& route);
    // The MaterialReady (or, reused, Uploaded) transfer made from the cached entry and material.
    AttachmentOutboundPrepareResult reusedTransfer(const AccountAttachmentRoute& route, const MediaCacheEntry& entry,
                                                   const MediaReuseMaterial& material,
                                                   ProductMediaReuseServerDecision decision,
                                                   std::optional<AttachmentTransfer>& out);
    void publishAttachmentEvent(RuntimeGeneration generation, std::string_view label, std::string_view transferId);

    SqliteRuntimeStore& store_;
    RuntimeLifecyclePort& lifecycle_;
    const CryptoCoreHandle& crypto_;
    SecureKeyStoragePort& secrets_;
    OutboxIdGeneratorPort& outboxIds_;
    RuntimeEventSink& events_;
    const std::string profile_;

    // In construction order.
    std::unique_ptr<AttachmentLocalStoragePort> storage_;
    std::unique_ptr<MediaCacheService> mediaCache_;
    std::unique_ptr<AttachmentTransferPreflight> preflight_;
    std::unique_ptr<AttachmentCryptoMaterialCreator> materialCreator_;
    std::unique_ptr<MediaReuseService> mediaReuse_;
    std::unique_ptr<AttachmentPrepareService> prepare_;
    std::unique_ptr<AttachmentCryptoChunkEncryptor> encryptor_;
    std::unique_ptr<AttachmentChunkRecovery> recovery_;
    std::unique_ptr<AttachmentUploadService> uploads_;
    std::unique_ptr<AttachmentCryptoDescriptorExporter> exporter_;
    std::unique_ptr<AttachmentCryptoChunkDecryptor> decryptor_;
    std::unique_ptr<AttachmentDownloadService> downloads_;
};

}  // namespace vesk::runtime
