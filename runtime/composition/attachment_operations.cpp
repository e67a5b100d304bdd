/*
 * Gives the account's attachment work one entry point per step and joins the services, the store
 * and the runtime lifecycle behind it. A call first asks the lifecycle for a lease on the caller's
 * generation and keeps it in a local until it returns, then checks that the service it needs is
 * installed, then delegates and translates the answer. The services exist only after a storage has
 * been installed, which succeeds once. The three prepare paths (a given file, a cached file, a
 * reused material) all pass through account admission, and a cancel, an upload report or an
 * assembly that changes a transfer also publishes an event.
 */
#include "composition/attachment_operations.h"

#include "account_runtime/account_outbound_runtime.h"
#include "attachment/attachment_transfer.h"
#include "attachment/media_cache_rules.h"
#include "attachment_runtime/transfer_steps.h"
#include "core/enum_number.h"
#include "crypto_engine/crypto_core_handle.h"
#include "ports/account_security_transaction.h"
#include "store/sqlite_runtime_store.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

using Prepare = AttachmentOutboundPrepareStatus;
using Service = AttachmentServiceStatus;
using TransferState = AttachmentTransferState;

// Reasons for answers this code words itself, when the layer below gave none or gave a status that
// does not fit the call.
constexpr std::string_view kCancelResultInvalid = "attachment_cancel_result_invalid";
constexpr std::string_view kCancelStateInvalid = "attachment_cancel_state_invalid";
constexpr std::string_view kPrepareRecoveryInvalid = "attachment_prepare_recovery_invalid";
constexpr std::string_view kUploadNotCurrent = "attachment_upload_attempt_not_current";
constexpr std::string_view kReusedSourceFailed = "attachment_reused_source_failed";

// The reason comes in as a view and is copied into the answer, so callers may pass the text of a
// local result that ends with their return.
AttachmentOutboundPrepareResult prepared(Prepare status, std::string_view reason,
                                         std::optional<AttachmentTransfer> transfer = std::nullopt) {
    return {status, std::move(transfer), std::string(reason)};
}

// A route that already carries an outbox id is refused at the start of admission, reuse and cached
// preparation; the id must still be open when the operation begins.
bool operationRouteIsUnbound(const AccountAttachmentRoute& route) { return route.isValid() && route.outboxId.empty(); }

// The cast narrows the count to 32 bits, so the length must have passed isMediaByteLength first;
// both callers check it before they come here.
std::uint32_t chunkCountFor(std::uint64_t byteLength) {
    return static_cast<std::uint32_t>(mediaChunkCountFor(byteLength));
}

// A media cache lookup that found nothing usable, as a prepare answer.
AttachmentOutboundPrepareResult cacheFailure(MediaCacheResult looked) {
    switch (looked.status) {
    case MediaCacheStatus::kMissing:
        return prepared(Prepare::kCacheMiss, kMediaCacheMiss);
    case MediaCacheStatus::kInvalid:
        return prepared(Prepare::kInvalid, looked.reason);
    case MediaCacheStatus::kConflict:
        return prepared(Prepare::kConflict, looked.reason);
    // Takes storage and store failures, and also a kReady answer that came without an entry, which
    // callers send here because they test both.
    default:
        return prepared(Prepare::kStoreSourceFailed, looked.reason);
    }
}

// Takes the stored number, not the enum. These are the states in which a refused cancel is an
// expected answer; a refusal in another state is reported as a failure.
bool cancelClosedState(std::uint32_t state) {
    return state == numberOf(TransferState::DescriptorQueued) || state == numberOf(TransferState::Sent) ||
           state == numberOf(TransferState::AwaitingDownload) || state == numberOf(TransferState::Completed) ||
           state == numberOf(TransferState::TerminalFailed);
}

}  // namespace

// Callers must test for `ok` before they come here, since `ok` would fall into the default branch
// and read as a store failure. That branch also takes `unavailable` and other statuses without a
// case.
AttachmentOutboundPrepareResult accountStatusToPrepareResult(AccountSecurityStatus status) {
    switch (status) {
    case AccountSecurityStatus::invalid:
        return prepared(Prepare::kInvalid, kInvalidAccountAttachment);
    case AccountSecurityStatus::conflict:
        return prepared(Prepare::kConflict, kAccountAttachmentConflict);
    case AccountSecurityStatus::staleGeneration:
        return prepared(Prepare::kStaleGeneration, kStaleGenerationReason);
    default:
        return prepared(Prepare::kStoreFailed, kAccountAttachmentAdmissionPending);
    }
}

// Keeps references only, so the objects passed in must outlive this one. The service pointers stay
// null until a storage is installed, and calls that need one answer that the storage is
// unavailable until then.
AttachmentOperations::AttachmentOperations(SqliteRuntimeStore& store, RuntimeLifecyclePort& lifecycle,
                                           const CryptoCoreHandle& crypto, SecureKeyStoragePort& secrets,
                                           OutboxIdGeneratorPort& outboxIds, RuntimeEventSink& events,
                                           std::string profile)
    : store_(store),
      lifecycle_(lifecycle),
      crypto_(crypto),
      secrets_(secrets),
      outboxIds_(outboxIds),
      events_(events),
      profile_(std::move(profile)) {}

// Exactly the reverse of the order in which the services are built, because later ones hold
// references to earlier ones: downloads use the decryptor, recovery uses the encryptor and the
// preflight, and the storage serves several of them, so it goes last. A new service needs its
// place in both lists.
AttachmentOperations::~AttachmentOperations() {
    downloads_.reset();
    decryptor_.reset();
    exporter_.reset();
    uploads_.reset();
    recovery_.reset();
    encryptor_.reset();
    prepare_.reset();
    mediaReuse_.reset();
    materialCreator_.reset();
    preflight_.reset();
    mediaCache_.reset();
    storage_.reset();
}

// Takes ownership in every case: a refused storage is destroyed with the parameter. A second
// installation is refused because the running services refer to the first storage. False therefore
// means a null storage, a storage already installed, or a service that could not be built.
bool AttachmentOperations::installAttachmentStorage(std::unique_ptr<AttachmentLocalStoragePort> storage) {
    if (storage == nullptr || storage_ != nullptr) return false;
    try {
        // Built aside in member order and moved in at the end, so a throw leaves nothing behind
        // (the locals go in reverse order, the storage last).
        std::unique_ptr<AttachmentLocalStoragePort> ownedStorage = std::move(storage);
        // The services refer to the storage object itself, not to the pointer that owns it. Moving
        // the pointer into the member later leaves the object at its address, so these references
        // stay valid; the same holds for the other services passed by reference below.
        auto mediaCache = std::make_unique<MediaCacheService>(store_, *ownedStorage);
        auto preflight = std::make_unique<AttachmentTransferPreflight>(store_, *ownedStorage);
        auto materialCreator = std::make_unique<AttachmentCryptoMaterialCreator>(&crypto_);
        auto mediaReuse = std::make_unique<MediaReuseService>(store_, secrets_, crypto_, *materialCreator);
        auto prepare = std::make_unique<AttachmentPrepareService>(store_, *preflight, *materialCreator);
        auto encryptor = std::make_unique<AttachmentCryptoChunkEncryptor>(&crypto_);
        auto recovery = std::make_unique<AttachmentChunkRecovery>(store_, *ownedStorage, *preflight, *encryptor);
        auto uploads = std::make_unique<AttachmentUploadService>(store_, *ownedStorage);
        auto exporter = std::make_unique<AttachmentCryptoDescriptorExporter>();
        std::unique_ptr<AttachmentCryptoChunkDecryptor> decryptor;
        std::unique_ptr<AttachmentDownloadService> downloads;
        // Without inbound support both pointers stay null. Uploads then work as usual, while the
        // download calls answer that inbound storage is unavailable.
        if (ownedStorage->supportsInboundAttachments()) {
            decryptor = std::make_unique<AttachmentCryptoChunkDecryptor>(&crypto_);
            // The store fills two parameters of the download service, so it is passed twice.
            downloads = std::make_unique<AttachmentDownloadService>(store_, store_, *ownedStorage, *decryptor);
        }
        // From here on there are only pointer moves, which cannot throw, so the members are set
        // all together or not at all.
        storage_ = std::move(ownedStorage);
        mediaCache_ = std::move(mediaCache);
        preflight_ = std::move(preflight);
        materialCreator_ = std::move(materialCreator);
        mediaReuse_ = std::move(mediaReuse);
        prepare_ = std::move(prepare);
        encryptor_ = std::move(encryptor);
        recovery_ = std::move(recovery);
        uploads_ = std::move(uploads);
        exporter_ = std::move(exporter);
        decryptor_ = std::move(decryptor);
        downloads_ = std::move(downloads);
        return true;
    } catch (...) {
        // The exception ends here and the caller sees only false. The members are still null, so a
        // later installation with another storage can succeed.
        return false;
    }
}

// Admits the route with the chunk count of the transfer already stored under its id, or with the
// caller's count when there is none. Repeating a prepare thus admits the same chunk plan as the
// first time. It takes no lease itself; the prepare calls that use it hold one.
AccountSecurityStatus AttachmentOperations::admitPreparedAccountAttachment(const AccountAttachmentRoute& route,
                                                                           std::uint32_t chunkCount,
                                                                           RuntimeGeneration generation,
                                                                           std::optional<std::uint64_t> byteLength) {
    if (!operationRouteIsUnbound(route)) return AccountSecurityStatus::invalid;
    AttachmentTransferLoadResult loaded = store_.loadAttachmentTransfer(route.transferId);
    // A failed load must not pass for "no transfer yet", or the caller's chunk count would be
    // admitted over a stored one that could not be read.
    if (loaded.status == RecordLoadStatus::failed) return AccountSecurityStatus::unavailable;
    if (loaded.status == RecordLoadStatus::found && loaded.transfer) {
        const AttachmentTransfer& stored = *loaded.transfer;
        // Compared only when both lengths are known. With 1000 given and 1200 stored the answer is
        // a conflict; without a given length, or before the transfer has a source, the check is
        // skipped.
        if (byteLength && stored.source && stored.source->byteLength != *byteLength) {
            return AccountSecurityStatus::conflict;
        }
        chunkCount = stored.chunkCount;
    }
    // Built anew for each call from the references held here, so no outbound runtime is kept
    // between admissions.
    AccountOutboundRuntime outbound(store_, secrets_, lifecycle_, outboxIds_, profile_);
    return outbound.admitAttachment(route, chunkCount, generation);
}

// Prepares a file straight from its path, without the media cache. Two generations are in play:
// `generation` is the runtime's and serves the lease and the admission, while `route.generation`
// names the transfer in the prepare service.
AttachmentOutboundPrepareResult AttachmentOperations::prepareAccountAttachment(
    RuntimeGeneration generation, const AccountAttachmentRoute& route, std::uint64_t byteLength,
    std::string_view sourcePath, std::span<const std::uint8_t> metadata) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return prepared(Prepare::kStaleGeneration, kStaleGenerationReason);
    if (prepare_ == nullptr) return prepared(Prepare::kStorageUnavailable, kAttachmentStorageUnavailable);
    // The metadata arrives twice, in the route that is admitted and as the span that is prepared.
    // Both must hold the same bytes, or the account record and the transfer would describe
    // different things.
    if (sourcePath.empty() || !isMediaByteLength(byteLength) ||
        !std::ranges::equal(route.metadata, metadata)) {
        return prepared(Prepare::kInvalid, kInvalidAccountAttachment);
    }
    const AccountSecurityStatus admitted =
        admitPreparedAccountAttachment(route, chunkCountFor(byteLength), generation, byteLength);
    // Admission comes before the prepare service sees the path, so a refused route leaves the
    // source file unread by it.
    if (admitted != AccountSecurityStatus::ok) return accountStatusToPrepareResult(admitted);
    return prepare_->prepare({route.transferId, static_cast<std::uint64_t>(route.generation)}, byteLength, sourcePath,
                             metadata);
}

// Resumes or starts a transfer from the media cache. A transfer past its source step is answered
// as it stands, one with a stored source goes on from that source, and otherwise the entry comes
// from the cache: published from `sourcePath` when there is one, looked up by source identity when
// not.
AttachmentOutboundPrepareResult AttachmentOperations::prepareCachedAccountAttachment(
    RuntimeGeneration generation, std::string_view transferId, std::string_view sourceIdentity,
    std::optional<std::string_view> sourcePath, std::uint64_t byteLength, const AccountAttachmentRoute& route) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return prepared(Prepare::kStaleGeneration, kStaleGenerationReason);
    if (mediaCache_ == nullptr || prepare_ == nullptr) {
        return prepared(Prepare::kStorageUnavailable, kAttachmentStorageUnavailable);
    }
    // A missing path means "use what the cache holds", but a path that is given must not be empty.
    // The byte length is checked only together with a path.
    if (!operationRouteIsUnbound(route) || route.transferId != transferId ||
        (sourcePath && (sourcePath->empty() || !isMediaByteLength(byteLength)))) {
        return prepared(Prepare::kInvalid, kInvalidAccountAttachment);
    }
    // Without a path the byte length argument is dropped here, so no later check compares against
    // a number the caller did not vouch for.
    const std::optional<std::uint64_t> givenLength = sourcePath ? std::optional(byteLength) : std::nullopt;

    AttachmentTransferLoadResult loaded = store_.loadAttachmentTransfer(transferId);
    if (loaded.status == RecordLoadStatus::failed) return prepared(Prepare::kStoreFailed, loaded.reason);
    if (loaded.status == RecordLoadStatus::found && loaded.transfer) {
        AttachmentTransfer& stored = *loaded.transfer;
        // An existing transfer is admitted again before anything of it is returned, so a route
        // that does not fit is refused instead of being shown the stored transfer.
        const AccountSecurityStatus admitted =
            admitPreparedAccountAttachment(route, stored.chunkCount, generation, givenLength);
        if (admitted != AccountSecurityStatus::ok) return accountStatusToPrepareResult(admitted);
        // A range over the state numbers, both ends included. It relies on the order of the enum
        // values: a state numbered between these two counts as already prepared.
        if (stored.state >= numberOf(TransferState::MaterialReady) &&
            stored.state <= numberOf(TransferState::Completed)) {
            // `stored` refers into `loaded`, so the move must come after its last use.
            return prepared(Prepare::kNothingLeft, {}, std::move(loaded.transfer));
        }
        // The source is already held for this transfer and only the material is left to make. The
        // entry is rebuilt from the transfer and the cache is not asked, so an alias dropped in
        // the meantime does not stop the resumption.
        if (isInState(stored, TransferState::SourceStored) && stored.source && stored.applicationMetadata) {
            const MediaCacheEntry recorded{std::string(sourceIdentity), stored.source->storageKey,
                                           stored.source->contentIdentity, stored.source->byteLength,
                                           *stored.applicationMetadata};
            return prepare_->prepareCached({stored.transferId, stored.generation}, recorded);
        }
    }

    // Reached without a stored transfer, and also with one in a state that neither branch above
    // takes.
    MediaCacheResult looked = sourcePath ? mediaCache_->publish(sourceIdentity, *sourcePath, route.metadata)
                                         : mediaCache_->findVerified(sourceIdentity);
    if (looked.status != MediaCacheStatus::kReady || !looked.entry) return cacheFailure(std::move(looked));
    const MediaCacheEntry& entry = *looked.entry;
    // The entry's length is known only after the cache has answered, so the caller's figure is
    // compared here. With 1000 given and 1200 in the entry, the source is refused before any
    // admission.
    if (givenLength && entry.byteLength != *givenLength) {
        return prepared(Prepare::kSourceRefused, kMediaCacheSourceSizeMismatch);
    }
    // The cache may hold this content under metadata from an earlier publication. It must equal
    // the route's, since the route is admitted with its own. The length check also guards the
    // chunk count computed next.
    if (entry.applicationMetadata != route.metadata || !isMediaByteLength(entry.byteLength)) {
        return prepared(Prepare::kConflict, kAccountAttachmentConflict);
    }
    // The count comes from the entry's length, as a lookup without a path has no length from the
    // caller.
    const AccountSecurityStatus admitted =
        admitPreparedAccountAttachment(route, chunkCountFor(entry.byteLength), generation, givenLength);
    if (admitted != AccountSecurityStatus::ok) return accountStatusToPrepareResult(admitted);
    return prepare_->prepareCached({route.transferId, static_cast<std::uint64_t>(route.generation)}, entry);
}

// Checks the lease, the services and the transfer id, then leaves the work to
// completeAccountMediaReuse while the lease is still held. That function and reusedTransfer test
// no service pointers themselves, so these checks must stay in front of them; `storage_` is
// covered because it is installed together with the rest.
AttachmentOutboundPrepareResult AttachmentOperations::prepareReusedAccountAttachment(
    RuntimeGeneration generation, std::string_view transferId, std::string_view sourceIdentity,
    std::string_view reuseIdentity, const AttachmentId& attachmentId, ProductMediaReuseServerDecision decision,
    const AccountAttachmentRoute& route) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return prepared(Prepare::kStaleGeneration, kStaleGenerationReason);
    if (mediaCache_ == nullptr || mediaReuse_ == nullptr || prepare_ == nullptr) {
        return prepared(Prepare::kStorageUnavailable, kAttachmentStorageUnavailable);
    }
    if (route.transferId != transferId) return prepared(Prepare::kInvalid, kInvalidAccountAttachment);
    return completeAccountMediaReuse(generation, sourceIdentity, reuseIdentity, attachmentId, decision, route);
}

// Sets up a transfer from material that already exists. It first answers a repeated call from the
// stored route, then checks cache entry and material against what the caller named, builds the
// transfer in memory and admits it in one go. The transfer is admitted whole, so a refusal before
// that point leaves no transfer record from this call.
AttachmentOutboundPrepareResult AttachmentOperations::completeAccountMediaReuse(
    RuntimeGeneration generation, std::string_view sourceIdentity, std::string_view reuseIdentity,
    const AttachmentId& attachmentId, ProductMediaReuseServerDecision decision, const AccountAttachmentRoute& route) {
    // The limit counts bytes and is inclusive: 1024 pass, 1025 are refused.
    constexpr std::size_t kReuseIdentityMaxBytes = 1024;
    const auto holdsNul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
    // The last test relies on kNotAsked having the highest number in its enum; it refuses a number
    // cast into the enum from outside.
    if (!operationRouteIsUnbound(route) || !isMediaSourceIdentity(sourceIdentity) || reuseIdentity.empty() ||
        reuseIdentity.size() > kReuseIdentityMaxBytes || holdsNul(reuseIdentity) ||
        numberOf(decision) > numberOf(ProductMediaReuseServerDecision::kNotAsked)) {
        return prepared(Prepare::kInvalid, kInvalidAccountAttachment);
    }

    // The route and transfer already stored for the transfer id, read in one account transaction.
    AccountAttachmentRoute storedRoute;
    AttachmentTransfer storedTransfer;
    // Starts as `unavailable`, so a transaction that ends without running the callback does not
    // leave a status that looks like an answer.
    AccountSecurityStatus correlation = AccountSecurityStatus::unavailable;
    const AccountSecurityStatus transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        correlation = tx.hasAttachmentCorrelation(route.transferId, storedRoute, storedTransfer);
        // "Not found" is a valid reading, so it lets the transaction finish as `ok` does. Any
        // other status returns false and so ends the transaction.
        return correlation == AccountSecurityStatus::ok || correlation == AccountSecurityStatus::notFound;
    });
    if (transaction != AccountSecurityStatus::ok) {
        // `rolledBack` says only that the callback returned false; the cause is in `correlation`.
        // Any other transaction status is itself the cause.
        return accountStatusToPrepareResult(transaction == AccountSecurityStatus::rolledBack ? correlation
                                                                                              : transaction);
    }
    if (correlation == AccountSecurityStatus::ok) {
        // The same route and attachment id mean the call is a repeat, answered with the stored
        // transfer and nothing to do. If either differs, the transfer id is already taken for
        // something else.
        if (!(storedRoute == route) || storedTransfer.attachmentId != attachmentId) {
            return prepared(Prepare::kConflict, kAccountAttachmentConflict);
        }
        return prepared(Prepare::kNothingLeft, {}, std::move(storedTransfer));
    }

    AttachmentTransferLoadResult loaded = store_.loadAttachmentTransfer(route.transferId);
    if (loaded.status == RecordLoadStatus::failed) return prepared(Prepare::kStoreFailed, loaded.reason);
    // A transfer under this id without a matching account record was not set up by this path, so
    // it is not taken over.
    if (loaded.status == RecordLoadStatus::found) return prepared(Prepare::kConflict, kAccountAttachmentConflict);

    // The material is looked up by the source identity the person picked; the reuse identity and
    // the attachment id given must be that material's, never compared with the content digest.
    MediaCacheResult looked = mediaCache_->findVerified(sourceIdentity);
    if (looked.status != MediaCacheStatus::kReady || !looked.entry) return cacheFailure(std::move(looked));
    const MediaCacheEntry& entry = *looked.entry;
    if (entry.applicationMetadata != route.metadata) return prepared(Prepare::kConflict, kAccountAttachmentConflict);
    MediaReuseResult resolved = mediaReuse_->resolveMaterial(entry);
    // A material conflict keeps its own status; other failures, from a missing key to a failed
    // store, are reported together as a source failure with their reason.
    if (resolved.status == MediaReuseStatus::kConflict) return prepared(Prepare::kConflict, resolved.reason);
    if (resolved.status != MediaReuseStatus::kReady || !resolved.material) {
        return prepared(Prepare::kStoreSourceFailed, resolved.reason);
    }
    const MediaReuseMaterial& material = *resolved.material;
    // Both values must belong to the same material. A right attachment id with another reuse
    // identity is refused, and so is the reverse.
    if (material.accountReuseIdentity != reuseIdentity || material.attachmentId != attachmentId) {
        return prepared(Prepare::kConflict, kAccountAttachmentConflict);
    }

    std::optional<AttachmentTransfer> transfer;
    AttachmentOutboundPrepareResult built = reusedTransfer(route, entry, material, decision, transfer);
    // An empty `transfer` is the sign of refusal, and only then is `built` the answer; on success
    // it is discarded and the stored transfer is returned below.
    if (!transfer) return built;
    AccountOutboundRuntime outbound(store_, secrets_, lifecycle_, outboxIds_, profile_);
    // The last argument tells the admission that the server was not asked. A kReuse decision needs
    // no flag, as the AdoptReuse step is already applied to the transfer.
    const AccountSecurityStatus admitted = outbound.admitAttachmentMaterial(
        route, *transfer, generation, decision == ProductMediaReuseServerDecision::kNotAsked);
    if (admitted != AccountSecurityStatus::ok) return accountStatusToPrepareResult(admitted);
    // Read back so that the answer shows the transfer as the store keeps it, not the copy built
    // here.
    AttachmentTransferLoadResult stored = store_.loadAttachmentTransfer(route.transferId);
    if (stored.status != RecordLoadStatus::found) return prepared(Prepare::kStoreFailed, stored.reason);
    return prepared(Prepare::kApplied, {}, std::move(stored.transfer));
}

// Builds the transfer by running the ordinary steps on a copy in memory, so the transition rules
// judge a reused material as they do a new one. The transfer store is not touched. `out` is set
// only on success, and the returned result carries the reason otherwise.
AttachmentOutboundPrepareResult AttachmentOperations::reusedTransfer(const AccountAttachmentRoute& route,
                                                                     const MediaCacheEntry& entry,
                                                                     const MediaReuseMaterial& material,
                                                                     ProductMediaReuseServerDecision decision,
                                                                     std::optional<AttachmentTransfer>& out) {
    const AttachmentTransferTarget target{route.transferId, static_cast<std::uint64_t>(route.generation)};
    const AttachmentStoredBlob cached{entry.storageKey, entry.contentIdentity, entry.byteLength};
    // The transfer gets the blob answered for this target as its source, not the cache entry's own
    // key.
    const AttachmentLocalStorageResult snapshot = storage_->snapshotCachedSource(target, cached);
    if (!snapshot.succeededWithBlob()) {
        return prepared(Prepare::kStoreSourceFailed, snapshot.reason.empty() ? kReusedSourceFailed : snapshot.reason);
    }
    // Content and length must equal the entry's, since the material was resolved for exactly that
    // content. The storage key is not compared, as the snapshot may have its own.
    if (snapshot.blob->contentIdentity != entry.contentIdentity || snapshot.blob->byteLength != entry.byteLength) {
        return prepared(Prepare::kSourceRefused, kReusedSourceFailed);
    }
    // The chunk count is the material's, not one computed from the length, because it belongs to
    // the crypto record that is reused with it.
    std::optional<AttachmentTransfer> transfer =
        createOutboundTransfer(route.transferId, target.generation, material.chunkCount, route.metadata);
    if (!transfer) return prepared(Prepare::kInvalid, kInvalidAccountAttachment);
    AttachmentTransferAdvanceCommand source = advanceCommand(target, AttachmentTransferStep::StoreSource);
    source.source = *snapshot.blob;
    AttachmentTransferAdvanceCommand created = advanceCommand(target, AttachmentTransferStep::CreateMaterial);
    created.attachmentId = material.attachmentId;
    created.opaqueCryptoRecord = material.opaqueCryptoRecord;
    // The order matters: the source is stored before the material is created. `||` stops at the
    // first refusal, so the second step is not tried on a transfer that lacks its source.
    if (advanceTransfer(*transfer, source) != AttachmentTransferTransitionStatus::Applied ||
        advanceTransfer(*transfer, created) != AttachmentTransferTransitionStatus::Applied) {
        return prepared(Prepare::kMaterialRejected, kInvalidAccountAttachment);
    }
    // Applied last, once the transfer has its material, and only when the server's decision was to
    // reuse. For other decisions the transfer stays at the state CreateMaterial left it in.
    if (decision == ProductMediaReuseServerDecision::kReuse &&
        advanceTransfer(*transfer, advanceCommand(target, AttachmentTransferStep::AdoptReuse)) !=
            AttachmentTransferTransitionStatus::Applied) {
        return prepared(Prepare::kMaterialRejected, kInvalidAccountAttachment);
    }
    out = std::move(transfer);
    return prepared(Prepare::kApplied, {});
}

// Reads route and transfer in one account transaction, so the two belong to the same moment. The
// answer is `none` when nothing is stored under the id, `found` when the stored route equals the
// given one, and `failed` for everything else, a differing route included.
AttachmentTransferLoadResult AttachmentOperations::inspectAccountAttachment(const AccountAttachmentRoute& route,
                                                                            RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return {RecordLoadStatus::failed, std::nullopt, std::string(kStaleGenerationReason)};
    AccountAttachmentRoute stored;
    AttachmentTransfer transfer;
    AccountSecurityStatus correlation = AccountSecurityStatus::unavailable;
    const AccountSecurityStatus transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        correlation = tx.hasAttachmentCorrelation(route.transferId, stored, transfer);
        // Returning true lets the transaction end as `ok`, which is how an absent record is told
        // apart from a failed read below.
        if (correlation == AccountSecurityStatus::notFound) return true;
        return correlation == AccountSecurityStatus::ok && stored == route;
    });
    if (transaction == AccountSecurityStatus::ok && correlation == AccountSecurityStatus::notFound) {
        return {RecordLoadStatus::none, std::nullopt, {}};
    }
    if (transaction == AccountSecurityStatus::ok && correlation == AccountSecurityStatus::ok) {
        return {RecordLoadStatus::found, std::move(transfer), {}};
    }
    return {RecordLoadStatus::failed, std::nullopt, std::string(kAccountAttachmentReadFailed)};
}

// Without an installed storage the status is kStoreFailed, and the reason text is what names the
// storage as the cause.
AttachmentUploadStepResult AttachmentOperations::nextUploadChunk(RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return {AttachmentUploadStepStatus::kStaleGeneration, std::nullopt, std::nullopt,
                std::string(kStaleGenerationReason)};
    }
    if (uploads_ == nullptr) {
        return {AttachmentUploadStepStatus::kStoreFailed, std::nullopt, std::nullopt,
                std::string(kAttachmentStorageUnavailable)};
    }
    return uploads_->nextChunkToUpload();
}

AttachmentServiceResult AttachmentOperations::recordChunkUpload(RuntimeGeneration generation,
                                                                const AttachmentChunkUploadReport& report,
                                                                const AttachmentChunkUploadOutcome& outcome) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return {Service::kStaleGeneration, std::nullopt, report.chunkIndex, std::string(kStaleGenerationReason)};
    }
    if (uploads_ == nullptr) {
        return {Service::kStorageFailed, std::nullopt, report.chunkIndex, std::string(kAttachmentStorageUnavailable)};
    }
    // This bound comes before the buffer below is allocated, because the reported size decides how
    // many bytes that takes. A chunk of exactly the maximum passes; zero does not.
    if (report.ciphertextSize == 0 || report.ciphertextSize > kAttachmentEncryptedChunkMaxBytes) {
        return {Service::kNotAllowed, std::nullopt, report.chunkIndex, std::string(kUploadNotCurrent)};
    }
    // The service checks the report against the stored chunk by size, never by content, so the
    // ciphertext it is handed stands for the one sent by its size alone.
    const AttachmentChunkUpload upload{report.transferId,
                                       report.transferGeneration,
                                       report.uploadToken,
                                       report.attemptId,
                                       report.byteLength,
                                       report.chunkCount,
                                       report.chunkIndex,
                                       report.ciphertextIdentity,
                                       std::vector<std::uint8_t>(static_cast<std::size_t>(report.ciphertextSize)),
                                       report.storageKey};
    AttachmentServiceResult answer = uploads_->applyChunkUploadResult(upload, outcome);
    // These four answers publish a state event so that listeners reread the transfer. Other
    // answers, such as a report that is not allowed, are only returned to the caller.
    if (answer.status == Service::kDone || answer.status == Service::kRetryPending ||
        answer.status == Service::kFailedRetryable || answer.status == Service::kFailedTerminal) {
        publishAttachmentEvent(generation, kAttachmentEventState, report.transferId);
    }
    return answer;
}

// Does one piece of recovery per call, so the caller repeats it. Unfinished preparation goes
// first; chunk recovery gets its turn only when the prepare service has nothing left to recover.
AttachmentServiceResult AttachmentOperations::recoverAttachmentPrepare(RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return {Service::kStaleGeneration, std::nullopt, std::nullopt, std::string(kStaleGenerationReason)};
    if (prepare_ == nullptr || recovery_ == nullptr) {
        return {Service::kStorageFailed, std::nullopt, std::nullopt, std::string(kAttachmentStorageUnavailable)};
    }
    AttachmentOutboundPrepareResult recovered = prepare_->recoverNext();
    // Moves the transfer and the reason out of `recovered`, so it may be called only once; each
    // branch returns straight after it.
    const auto carried = [&recovered](Service status) {
        return AttachmentServiceResult{status, std::move(recovered.transfer), std::nullopt, std::move(recovered.reason)};
    };
    switch (recovered.status) {
    case Prepare::kApplied:
    case Prepare::kNothingLeft:
        return carried(Service::kDone);
    // The cause may pass, so these are reported as retryable, in contrast to the refused source
    // and the rejected material below.
    case Prepare::kStoreSourceFailed:
    case Prepare::kMaterialRetryable:
    case Prepare::kStoreFailed:
        return carried(Service::kFailedRetryable);
    case Prepare::kSourceRefused:
    case Prepare::kMaterialRejected:
        return carried(Service::kFailedTerminal);
    case Prepare::kConflict:
    case Prepare::kMissingTransfer:
        return carried(Service::kStorageFailed);
    case Prepare::kNothingToRecover:
        return recovery_->recoverNext();
    default:
        // Takes statuses that do not belong to a recovery, such as a cache miss. The fixed reason
        // replaces the one received, while the transfer is still passed on.
        return {Service::kStorageFailed, std::move(recovered.transfer), std::nullopt,
                std::string(kPrepareRecoveryInvalid)};
    }
}

// The cancel command carries the runtime generation as the transfer's generation; a transfer of
// another generation comes back as stale.
AttachmentCancelResult AttachmentOperations::cancelAttachmentTransfer(RuntimeGeneration generation,
                                                                      std::string_view transferId) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return {AttachmentCancelStatus::kStaleGeneration, std::string(kStaleGenerationReason)};
    AttachmentTransferStoreResult cancelled = store_.cancelAttachmentTransfer({std::string(transferId), generation});
    switch (cancelled.status) {
    case AttachmentTransferStoreStatus::Applied:
        // Published for the first cancel only. A repeated one is answered as already cancelled and
        // sends no second event.
        publishAttachmentEvent(generation, kAttachmentEventCancelled, transferId);
        return {AttachmentCancelStatus::kCancelled, {}};
    case AttachmentTransferStoreStatus::AlreadyApplied:
        // The status alone does not say which step was applied before, so the returned transfer
        // must really be in the cancelled state; without a transfer the answer is a failure.
        if (cancelled.transfer && isInState(*cancelled.transfer, TransferState::Cancelled)) {
            return {AttachmentCancelStatus::kAlreadyCancelled, {}};
        }
        return {AttachmentCancelStatus::kFailed, std::string(kCancelResultInvalid)};
    case AttachmentTransferStoreStatus::NotAllowed:
        // A refusal for a transfer in state Sent becomes kStateClosed, meaning it is too late to
        // cancel. A refusal without a transfer, or in a state outside that list, is a failure.
        if (cancelled.transfer && cancelClosedState(cancelled.transfer->state)) {
            return {AttachmentCancelStatus::kStateClosed, {}};
        }
        return {AttachmentCancelStatus::kFailed, std::string(kCancelStateInvalid)};
    case AttachmentTransferStoreStatus::GenerationMismatch:
        return {AttachmentCancelStatus::kStaleGeneration, std::move(cancelled.reason)};
    case AttachmentTransferStoreStatus::NotFound:
        return {AttachmentCancelStatus::kNotFound, std::move(cancelled.reason)};
    default:
        return {AttachmentCancelStatus::kFailed, std::move(cancelled.reason)};
    }
}

AttachmentReuseAnswer AttachmentOperations::applyAttachmentReuseDecision(RuntimeGeneration generation,
                                                                         const AttachmentTransferTarget& target,
                                                                         bool reuse) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return AttachmentReuseAnswer::kStaleGeneration;
    switch (store_.completeAttachmentReuse(target, reuse)) {
    case AttachmentReuseCompletion::kApplied:
        return AttachmentReuseAnswer::kApplied;
    // A target with no decision waiting is told apart from a failed store, so a caller that
    // repeats its answer need not treat this as an error.
    case AttachmentReuseCompletion::kNoDecision:
        return AttachmentReuseAnswer::kNothingPending;
    default:
        return AttachmentReuseAnswer::kFailed;
    }
}

AttachmentReuseDecisionRead AttachmentOperations::nextReuseDecision(RuntimeGeneration generation,
                                                                    std::optional<AttachmentReuseDecision>& out) {
    // Cleared before the lease is checked, so `out` holds a decision only when the answer is
    // kPending and never one from an earlier call.
    out.reset();
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return AttachmentReuseDecisionRead::kStaleGeneration;
    bool succeeded = false;
    std::optional<AttachmentReuseDecision> decision = store_.nextAttachmentReuseDecision(succeeded);
    // An empty decision has two meanings: with `succeeded` set nothing is waiting, without it the
    // store could not be read. The flag must therefore be tested first.
    if (!succeeded) return AttachmentReuseDecisionRead::kFailed;
    if (!decision) return AttachmentReuseDecisionRead::kNone;
    out = std::move(decision);
    return AttachmentReuseDecisionRead::kPending;
}

MediaVariantResult AttachmentOperations::findMediaVariant(RuntimeGeneration generation, std::string_view transferId,
                                                          std::int32_t variantKind) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return {RecordLoadStatus::failed, std::nullopt, std::string(kStaleGenerationReason)};
    // The store takes the generation as a signed number, hence the cast.
    return store_.findMediaVariant(transferId, static_cast<std::int64_t>(generation), variantKind);
}

AttachmentDownloadStepResult AttachmentOperations::advanceAttachmentDownload(RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return {AttachmentDownloadStepStatus::kStaleGeneration, std::nullopt, std::nullopt,
                std::string(kStaleGenerationReason)};
    }
    // The pointer is also null when a storage is installed that does not support inbound
    // attachments, so the reason names the inbound storage.
    if (downloads_ == nullptr) {
        return {AttachmentDownloadStepStatus::kStorageFailed, std::nullopt, std::nullopt,
                std::string(kAttachmentInboundStorageUnavailable)};
    }
    return downloads_->resumeNext();
}

AttachmentInboundResult AttachmentOperations::recordAttachmentDownload(RuntimeGeneration generation,
                                                                       const AttachmentChunkDownload& download,
                                                                       std::uint32_t outcome,
                                                                       std::span<const std::uint8_t> ciphertext,
                                                                       std::string_view errorText) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        // The chunk index goes into the refusals too, so the caller can tell which download the
        // answer belongs to.
        return {AttachmentInboundStatus::kStaleGeneration, std::nullopt, download.chunkIndex,
                std::string(kStaleGenerationReason)};
    }
    if (downloads_ == nullptr) {
        return {AttachmentInboundStatus::kStorageFailed, std::nullopt, download.chunkIndex,
                std::string(kAttachmentInboundStorageUnavailable)};
    }
    return downloads_->storeDownloadedChunk(download, outcome, ciphertext, errorText);
}

AttachmentInboundResult AttachmentOperations::assembleAttachment(RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return {AttachmentInboundStatus::kStaleGeneration, std::nullopt, std::nullopt,
                std::string(kStaleGenerationReason)};
    }
    if (downloads_ == nullptr) {
        return {AttachmentInboundStatus::kStorageFailed, std::nullopt, std::nullopt,
                std::string(kAttachmentInboundStorageUnavailable)};
    }
    AttachmentInboundResult answer = downloads_->assembleNext();
    // The event needs the transfer's id, which only the answer carries, so both the status and the
    // transfer are tested. Other answers publish nothing.
    if (answer.status == AttachmentInboundStatus::kAssembled && answer.transfer) {
        publishAttachmentEvent(generation, kAttachmentEventState, answer.transfer->transferId);
    }
    return answer;
}

// Asks the store alone, so pending cleanups can be read even when no storage is installed. This
// only reads; completeAttachmentCleanup reports the item done.
AttachmentArtifactCleanupResult AttachmentOperations::nextAttachmentCleanup(RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return {RecordLoadStatus::failed, std::nullopt, std::string(kStaleGenerationReason)};
    return store_.nextAttachmentArtifactCleanup();
}

AttachmentCleanupAnswer AttachmentOperations::completeAttachmentCleanup(RuntimeGeneration generation,
                                                                        const AttachmentArtifactCleanup& cleanup) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return AttachmentCleanupAnswer::kStaleGeneration;
    // The whole cleanup record is handed back, not just an id. kNotQueued and kOtherQueued stay
    // separate answers, so the caller can tell an absent item from a different one in its place.
    switch (store_.completeAttachmentArtifactCleanup(cleanup)) {
    case AttachmentCleanupCompletion::kCompleted:
        return AttachmentCleanupAnswer::kCompleted;
    case AttachmentCleanupCompletion::kNotQueued:
        return AttachmentCleanupAnswer::kNotQueued;
    case AttachmentCleanupCompletion::kOtherQueued:
        return AttachmentCleanupAnswer::kOtherQueued;
    default:
        return AttachmentCleanupAnswer::kFailed;
    }
}

// Copies the label and the id into the event, so the record does not depend on the views the
// caller passed. The callers still hold their lease while the sink runs.
void AttachmentOperations::publishAttachmentEvent(RuntimeGeneration generation, std::string_view label,
                                                  std::string_view transferId) {
    RuntimeEventRecord event;
    event.kind = RuntimeEventKind::attachment;
    event.generation = generation;
    event.label = std::string(label);
    event.firstId = std::string(transferId);
    events_.publish(event);
}

}  // namespace vesk::runtime
