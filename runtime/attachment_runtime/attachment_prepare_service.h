// Turns a file the person sends into an outbound transfer that is ready to be encrypted: creates
// the upload (or finds the one an earlier call created), has the storage keep its own copy of the
// source, and attaches the crypto material (attachment id and crypto record), stopping in
// MaterialReady. Three ways in: a host file (`prepare`), a media cache entry (`prepareCached`),
// and a cache entry with its reuse material (`prepareReused`); `recoverNext` finishes one upload
// that stopped after its source was stored.
//
// Every operation is keyed by the transfer id and safe to repeat: a repeat continues from the
// state the transfer reached (one store transaction per step: create, StoreSource,
// CreateMaterial), and a transfer that already has its material answers kNothingLeft unchanged. A
// transfer found under an earlier generation is continued under its own. The service never
// records a failure on the transfer; passing failures are kStoreSourceFailed, kMaterialRetryable
// and kStoreFailed. The material's crypto record lives in a wiping buffer.
//
// No state and no locks: the references are not owned and must outlive the service. The numbers
// cross the C interface.
#pragma once

#include "attachment_runtime/attachment_transfer_preflight.h"
#include "ports/attachment_crypto_ports.h"
#include "ports/attachment_transfer_store_port.h"
#include "ports/media_cache_records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::runtime {

enum class AttachmentOutboundPrepareStatus : std::uint32_t {
    kApplied = 0,             // the last step was applied now (source stored or material attached)
    kNothingLeft = 1,         // the transfer already has its material, or the store had applied it
    kInvalid = 2,             // the request or the command is invalid
    kStaleGeneration = 3,     // the transfer belongs to another generation
    kStorageUnavailable = 4,  // answered by the composition: no attachment storage
    kCacheMiss = 5,           // answered by the composition: a media cache miss
    kStoreSourceFailed = 6,   // storing the source failed (passing)
    kSourceRefused = 7,       // the source was not taken, or it has another length
    kMaterialRetryable = 8,   // material creation failed for a passing reason
    kMaterialRejected = 9,    // material creation refused, or the material does not fit
    kStoreFailed = 10,
    kConflict = 11,           // another transfer, metadata or material, or a state past this work
    kNothingToRecover = 12,   // recoverNext only
    kMissingTransfer = 13,    // the store answered success without a transfer
};

struct AttachmentOutboundPrepareResult {
    AttachmentOutboundPrepareStatus status = AttachmentOutboundPrepareStatus::kStoreFailed;
    std::optional<AttachmentTransfer> transfer;  // as the last step left it
    std::string reason;
};

class AttachmentPrepareService {
public:
    AttachmentPrepareService(AttachmentTransferStorePort& store, AttachmentTransferPreflight& preflight,
                             AttachmentMaterialCreatorPort& materialCreator)
        : store_(store), preflight_(preflight), materialCreator_(materialCreator) {}

    // `source` is the host's reference to the file, handed unchanged to the storage.
    AttachmentOutboundPrepareResult prepare(const AttachmentTransferTarget& target, std::uint64_t byteLength,
                                            std::string_view source,
                                            std::span<const std::uint8_t> applicationMetadata);
    AttachmentOutboundPrepareResult prepareCached(const AttachmentTransferTarget& target,
                                                  const MediaCacheEntry& entry);
    // The material must be the entry's: same content, length and metadata.
    AttachmentOutboundPrepareResult prepareReused(const AttachmentTransferTarget& target, const MediaCacheEntry& entry,
                                                  const MediaReuseMaterial& material);
    AttachmentOutboundPrepareResult recoverNext();

private:
    struct Request {
        std::uint64_t byteLength = 0;
        std::span<const std::uint8_t> applicationMetadata;
        std::optional<std::string_view> source;
        std::optional<AttachmentStoredBlob> cached;
        const MediaReuseMaterial* reuse = nullptr;
    };

    AttachmentOutboundPrepareResult prepareTransfer(AttachmentTransferTarget target, const Request& request);
    AttachmentOutboundPrepareResult prepareMaterial(const AttachmentTransferTarget& target,
                                                    AttachmentTransfer transfer, const MediaReuseMaterial* reuse);

    AttachmentTransferStorePort& store_;
    AttachmentTransferPreflight& preflight_;
    AttachmentMaterialCreatorPort& materialCreator_;
};

}  // namespace vesk::runtime
