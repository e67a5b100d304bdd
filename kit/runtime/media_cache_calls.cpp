// The media cache and download requests of the facade: find a stored variant, ask for a message's
// or a transfer's download, cancel a transfer, measure and clear the cache, read a source's cached
// material and publish into the cache. Every entry but cancel answers status 3 for a stale
// generation (StaleGeneration); cancel passes its status 1..7 through.
#include "kit/attachment/attachment_records.h"
#include "kit/limits.h"
#include "kit/runtime/attachment_answer_text.h"
#include "kit/runtime/attachment_files.h"
#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"

#include "windows/attachment_storage.h"

#include <limits>
#include <span>

namespace vesk::kit {
namespace {

// Turns calls on the runtime's entries into RuntimeResult values. A typical method refuses bad
// input and an outdated generation first, fills a framed request, calls the entry through handle_,
// and leaves the answer to a reader that checks the return code before looking at the result.
// Ordinary absence is a success (false or an empty optional), so callers must test both
// succeeded() and the value. Clearing goes further than one call: it runs attachment cleanup
// passes and then sweeps the files in attachmentStorage_ against the runtime's answers. Publishing
// a photo stores its bytes first and then publishes the resulting path.
constexpr std::uint32_t kMediaCacheStructV1 = 1;
constexpr std::uint32_t kFindSourceVariant = 1;
// For the variant reader, whose statuses are compared as plain numbers; the other readers use the
// named stale-generation constants.
constexpr std::uint32_t kStale = 3;
// 9223372036854775807, the largest byte count that survives the cast from the runtime's unsigned
// 64-bit field to the signed values handed to callers.
constexpr std::uint64_t kLargestCount = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The bounds count UTF-8 bytes, not QChars: 100 letters "é" are 100 QChars but 200 bytes, so they
// fail a maximum of 128. Both bounds are inclusive, and a minimum of 1 refuses the empty string.
bool isTextWithin(const QString& text, qsizetype minimum, qsizetype maximum) {
    // Must come before toUtf8, which substitutes unpaired surrogates: two different malformed ids
    // could otherwise reach the runtime as the same bytes.
    if (!isValidUtf16(text)) return false;
    const qsizetype bytes = text.toUtf8().size();
    return bytes >= minimum && bytes <= maximum && !text.contains(QChar(u'\0'));
}

// A download request's answer: 1 requested (true), 2 nothing to request (false).
RuntimeResult<bool> requestedDownload(std::uint32_t returned, const VeskRuntimeMediaCacheResultV1& result) {
    using Result = RuntimeResult<bool>;
    // The return code says whether the entry ran at all; until it is known to have run, the status
    // says nothing about the request.
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    if (result.status == VESK_RUNTIME_MEDIA_CACHE_DONE) return Result::success(true);
    if (result.status == VESK_RUNTIME_MEDIA_CACHE_NOTHING) return Result::success(false);
    if (result.status == VESK_RUNTIME_MEDIA_CACHE_STALE_GENERATION) return Result::failed(runtime_call::staleGeneration());
    return Result::failed(runtime_call::unexpectedStatus(result.status));
}

// A measure or clear answer: status 1 or 2 with a count that fits a signed 64-bit number.
RuntimeResult<std::int64_t> measuredBytes(std::uint32_t returned, const VeskRuntimeMediaCacheResultV1& result) {
    using Result = RuntimeResult<std::int64_t>;
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    const bool answered =
        result.status == VESK_RUNTIME_MEDIA_CACHE_DONE || result.status == VESK_RUNTIME_MEDIA_CACHE_NOTHING;
    // The range test comes before the cast, since a count of 2^63 would turn negative. Such a
    // count is not returned: it falls through the stale test and ends as a failure carrying its
    // status. Status 2 is as good as 1 here, so an answer of nothing still yields its count.
    if (answered && result.value <= kLargestCount) return Result::success(static_cast<std::int64_t>(result.value));
    if (result.status == VESK_RUNTIME_MEDIA_CACHE_STALE_GENERATION) return Result::failed(runtime_call::staleGeneration());
    return Result::failed(runtime_call::unexpectedStatus(result.status));
}

}  // namespace

// Split from the call so that the answer's checks depend on nothing but the return code and the
// filled struct. A success with an empty optional means that no variant is stored; a failure means
// that the question was not answered.
RuntimeResult<std::optional<StoredBlob>> readMediaVariantResult(std::uint32_t returned,
                                                                const VeskRuntimeFindMediaVariantResultV1& result) {
    using Result = RuntimeResult<std::optional<StoredBlob>>;
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    switch (result.status) {
    case 1: {
        const std::optional<QString> key =
            statedAnswerText(result.storageKey, result.storageKeyLength, kAttachmentStorageKeyMaxBytes);
        const std::optional<QString> digest = statedAnswerText(result.contentDigest, result.contentDigestLength);
        // One bad field rejects the whole answer, so a StoredBlob from here has a non-empty key, a
        // lower-case hexadecimal digest of the full length and a size from 1 to kLargestCount.
        // That also lets it pass the size check of requestMessageDownload.
        if (!key || key->isEmpty() || !digest || !isLowerHexText(*digest, kAttachmentDigestChars) ||
            result.byteLength == 0 || result.byteLength > kLargestCount) {
            return Result::failed(runtime_call::malformedAnswer(result.status));
        }
        return Result::success(StoredBlob{*key, *digest, static_cast<std::int64_t>(result.byteLength)});
    }
    case 2: return Result::success(std::nullopt);
    case kStale: return Result::failed(runtime_call::staleGeneration());
    default: return Result::failed(runtime_call::unexpectedStatus(result.status));
    }
}

// Keeps three outcomes apart: usable material, a miss (success with an empty optional) and a
// failure. Material that does not pass the checks is a failure, not a miss.
RuntimeResult<std::optional<AttachmentReuseRequest>> readMediaCacheResult(
    std::uint32_t returned, const VeskRuntimeReadMediaCacheResultV1& result) {
    using Result = RuntimeResult<std::optional<AttachmentReuseRequest>>;
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    switch (result.status) {
    case VESK_RUNTIME_READ_MEDIA_CACHE_FOUND: {
        const std::optional<QString> reuseIdentity = statedAnswerText(result.reuseIdentity, result.reuseIdentityLength);
        const std::optional<QString> attachmentId = statedAnswerText(result.materialId, result.materialIdLength);
        if (!reuseIdentity || !attachmentId) return Result::failed(runtime_call::malformedAnswer(result.status));
        // The protocol version is this client's own constant, not something the runtime stated;
        // the two texts and the two numbers are the answer's.
        AttachmentReuseRequest material{*reuseIdentity, *attachmentId, kAttachmentProtocolVersion, result.chunkCount,
                                        result.byteLength};
        // The found flag has to agree with the status: FOUND with a flag of 0 is a malformed
        // answer, even if the texts read well.
        if (result.found != 1 || !isValidReuseRequest(material)) {
            return Result::failed(runtime_call::malformedAnswer(result.status));
        }
        return Result::success(std::move(material));
    }
    case VESK_RUNTIME_READ_MEDIA_CACHE_MISS: return Result::success(std::nullopt);
    case VESK_RUNTIME_READ_MEDIA_CACHE_STALE_GENERATION: return Result::failed(runtime_call::staleGeneration());
    case VESK_RUNTIME_READ_MEDIA_CACHE_SERVICE_FAILED:
    // These two are known statuses that report a failure, so they are kept distinct from a number
    // outside the known set, which the default calls malformed.
    case VESK_RUNTIME_READ_MEDIA_CACHE_FAILED: return Result::failed(runtime_call::unexpectedStatus(result.status));
    default: return Result::failed(runtime_call::malformedAnswer(result.status));
    }
}

// The media id travels in the request's transferId field, hence the transfer id limit. The checks
// run from the handle over the input to the generation, so a bad id is reported as invalid input
// even when the generation is outdated too.
RuntimeResult<std::optional<StoredBlob>> Runtime::mediaVariant(const QString& mediaId, RuntimeGeneration generation) {
    using Result = RuntimeResult<std::optional<StoredBlob>>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isTextWithin(mediaId, 1, kAttachmentTransferIdMaxBytes)) return Result::failed(runtime_call::invalidInput());
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeFindMediaVariantRequestV1>(kMediaCacheStructV1);
    request.generation = generation.value;
    request.transferId = texts.text(mediaId);
    request.variantKind = kFindSourceVariant;
    auto result = runtime_call::framed<VeskRuntimeFindMediaVariantResultV1>(kMediaCacheStructV1);
    // The reader takes the result by reference, so it sees what the entry wrote whatever order the
    // two arguments are evaluated in. Passing it by value would break that.
    return readMediaVariantResult(entries_.findMediaVariantV1(handle_, &request, &result), result);
}

// Sends the stored blob along with the message reference, which fills the transferId field. True
// means that a download was requested, not that it has finished.
RuntimeResult<bool> Runtime::requestMessageDownload(const QString& messageReference, const StoredBlob& blob,
                                                    RuntimeGeneration generation) {
    using Result = RuntimeResult<bool>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isTextWithin(messageReference, 1, kAttachmentTransferIdMaxBytes) ||
        !isTextWithin(blob.key, 1, kAttachmentStorageKeyMaxBytes) || !isTextWithin(blob.digest, 1, 128) ||
        blob.size <= 0) {
        return Result::failed(runtime_call::invalidInput());
    }
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeRequestMessageDownloadRequestV1>(kMediaCacheStructV1);
    request.generation = generation.value;
    request.byteLength = static_cast<std::uint64_t>(blob.size);
    request.transferId = texts.text(messageReference);
    request.storageKey = texts.text(blob.key);
    request.contentIdentity = texts.text(blob.digest);
    auto result = runtime_call::framed<VeskRuntimeRequestMessageDownloadResultV1>(kMediaCacheStructV1);
    return requestedDownload(entries_.requestMessageDownloadV1(handle_, &request, &result), result);
}

// Differs from requestMessageDownload in that the transfer id alone names what to fetch; both
// share requestedDownload for the answer.
RuntimeResult<bool> Runtime::requestAttachmentDownload(const QString& transferId, RuntimeGeneration generation) {
    using Result = RuntimeResult<bool>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isTextWithin(transferId, 1, kAttachmentTransferIdMaxBytes)) return Result::failed(runtime_call::invalidInput());
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeRequestTransferDownloadRequestV1>(kMediaCacheStructV1);
    request.generation = generation.value;
    request.transferId = texts.text(transferId);
    auto result = runtime_call::framed<VeskRuntimeRequestTransferDownloadResultV1>(kMediaCacheStructV1);
    return requestedDownload(entries_.requestTransferDownloadV1(handle_, &request, &result), result);
}

// A succeeded result means that the entry gave a status from 1 to 7, not that the transfer was
// cancelled: the caller has to read the value. An outdated generation caught by checkGeneration is
// still a failure, because the entry is then not called.
RuntimeResult<std::uint32_t> Runtime::cancelAttachmentTransfer(const QString& transferId,
                                                               RuntimeGeneration generation) {
    using Result = RuntimeResult<std::uint32_t>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isTextWithin(transferId, 1, kAttachmentTransferIdMaxBytes)) return Result::failed(runtime_call::invalidInput());
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeCancelAttachmentTransferRequestV1>(kMediaCacheStructV1);
    request.generation = generation.value;
    request.transferId = texts.text(transferId);
    auto result = runtime_call::framed<VeskRuntimeCancelAttachmentTransferResultV1>(kMediaCacheStructV1);
    const std::uint32_t returned = entries_.cancelAttachmentTransferV1(handle_, &request, &result);
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    // Both ends are accepted, so 1 and 7 go to the caller while 0 and 8 become malformed answers.
    if (!runtime_call::statusWithin(result.status, 1, 7)) return Result::failed(runtime_call::malformedAnswer(result.status));
    return Result::success(result.status);
}

// Measures the cache and changes nothing; measuredBytes bounds the count.
RuntimeResult<std::int64_t> Runtime::mediaCacheCommand(RuntimeGeneration generation) {
    using Result = RuntimeResult<std::int64_t>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    auto request = runtime_call::framed<VeskRuntimeMeasureMediaCacheRequestV1>(kMediaCacheStructV1);
    request.generation = generation.value;
    auto result = runtime_call::framed<VeskRuntimeMeasureMediaCacheResultV1>(kMediaCacheStructV1);
    return measuredBytes(entries_.measureMediaCacheV1(handle_, &request, &result), result);
}

// The byte count returned is the one the clear entry stated; files removed by the later sweep are
// not added to it. An answer of nothing to clear also counts as success, so cleanup and sweep
// still run then.
RuntimeResult<std::int64_t> Runtime::clearMediaCache(RuntimeGeneration generation) {
    using Result = RuntimeResult<std::int64_t>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    auto request = runtime_call::framed<VeskRuntimeClearMediaCacheRequestV1>(kMediaCacheStructV1);
    request.generation = generation.value;
    auto result = runtime_call::framed<VeskRuntimeClearMediaCacheResultV1>(kMediaCacheStructV1);
    const Result cleared = measuredBytes(entries_.clearMediaCacheV1(handle_, &request, &result), result);
    if (!cleared.succeeded()) return cleared;

    // Repeats cleanup while it answers Proceed, with a fixed cap so that a long backlog cannot
    // hold the caller here indefinitely. A failed pass ends the loop but does not fail the clear.
    for (int pass = 0; pass < kMediaCacheCleanupPasses; ++pass) {
        const RuntimeResult<AttachmentStep> cleanup = cleanupAttachments(generation);
        if (!cleanup.succeeded() || *cleanup.value != AttachmentStep::Proceed) break;
    }
    // Runs after the clear entry, so the runtime is asked about each file in its state after
    // clearing. A failed sweep replaces the count with its failure, although the clear itself has
    // already taken place.
    const RuntimeResult<bool> swept = removeUnlistedMediaCacheFiles(generation);
    if (!swept.succeeded()) return Result::failed(swept.failure);
    return cleared;
}

// Compares the files on disk with the runtime's records, one key at a time. True means that the
// sweep reached the end of the list, whether or not it removed a file; false means that there is
// no attachment storage to sweep, which clearMediaCache accepts.
RuntimeResult<bool> Runtime::removeUnlistedMediaCacheFiles(RuntimeGeneration generation) {
    using Result = RuntimeResult<bool>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    if (attachmentStorage_ == nullptr) return Result::success(false);
    for (const std::string& key : attachmentStorage_->listMediaCache()) {
        auto check = runtime_call::framed<VeskRuntimeCheckMediaCacheEntryRequestV1>(kMediaCacheStructV1);
        check.generation = generation.value;
        // Points into the listed key without copying it, so the key must stay unchanged until the
        // entry returns.
        check.storageKey = VeskRuntimeText{key.data(), key.size()};
        auto checked = runtime_call::framed<VeskRuntimeCheckMediaCacheEntryResultV1>(kMediaCacheStructV1);
        // An entry that did not run gives no verdict on the file, so the file stays and the sweep
        // moves on to the next key.
        if (entries_.checkMediaCacheEntryV1(handle_, &check, &checked) != VESK_RUNTIME_RETURN_RAN) continue;
        if (checked.status == VESK_RUNTIME_MEDIA_CACHE_STALE_GENERATION) {
            // Stops at once, since no further answer can be had for this generation; files removed
            // earlier in the loop stay removed.
            return Result::failed(runtime_call::staleGeneration());
        }
        // Deletion needs an explicit answer of nothing. With answers 2, 1 and 3 for three keys,
        // the first file is removed, the second is kept and the third ends the sweep as stale.
        if (checked.status == VESK_RUNTIME_MEDIA_CACHE_NOTHING) attachmentStorage_->removeMediaCacheEntry(key);
    }
    return Result::success(true);
}

// Looks material up by the same source identity, under the same length limit, that
// publishMediaCache sends when it publishes.
RuntimeResult<std::optional<AttachmentReuseRequest>> Runtime::readMediaCache(const QString& sourceIdentity,
                                                                             RuntimeGeneration generation) {
    using Result = RuntimeResult<std::optional<AttachmentReuseRequest>>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isTextWithin(sourceIdentity, 1, VESK_RUNTIME_MEDIA_SOURCE_IDENTITY_CAPACITY)) {
        return Result::failed(runtime_call::invalidInput());
    }
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeReadMediaCacheRequestV1>(kMediaCacheStructV1);
    request.generation = generation.value;
    request.sourceIdentity = texts.text(sourceIdentity);
    auto result = runtime_call::framed<VeskRuntimeReadMediaCacheResultV1>(kMediaCacheStructV1);
    return readMediaCacheResult(entries_.readMediaCacheV1(handle_, &request, &result), result);
}

RuntimeResult<bool> Runtime::publishPhoto(const QString& sourceIdentity, const QByteArray& photo,
                                          const QByteArray& metadata, RuntimeGeneration generation) {
    using Result = RuntimeResult<bool>;
    // Checked before the photo is stored, so an outdated generation leaves no new file behind;
    // publishMediaCache checks again before its own call.
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    // An empty or oversized photo, or no storage, gives false rather than a failure: nothing was
    // published, but the runtime did not fail. A photo of exactly kMaxGeneratedPhotoBytes is
    // accepted.
    if (photo.isEmpty() || photo.size() > kMaxGeneratedPhotoBytes || attachmentStorage_ == nullptr) {
        return Result::success(false);
    }
    const std::optional<std::string> path = attachmentStorage_->publishGeneratedPhoto(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(photo.constData()),
                                      static_cast<std::size_t>(photo.size())));
    if (!path) return Result::success(false);
    return publishMediaCache(sourceIdentity, QString::fromStdString(*path), metadata, generation);
}

// The cache key is sent as the request's file path and has that field's limit. Metadata has an
// upper limit but may be empty, unlike the two texts.
RuntimeResult<bool> Runtime::publishMediaCache(const QString& sourceIdentity, const QString& cacheKey,
                                               const QByteArray& metadata, RuntimeGeneration generation) {
    using Result = RuntimeResult<bool>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isTextWithin(sourceIdentity, 1, VESK_RUNTIME_MEDIA_SOURCE_IDENTITY_CAPACITY) ||
        !isTextWithin(cacheKey, 1, VESK_RUNTIME_MEDIA_FILE_PATH_CAPACITY) ||
        metadata.size() > VESK_RUNTIME_MEDIA_METADATA_CAPACITY) {
        return Result::failed(runtime_call::invalidInput());
    }
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimePublishMediaCacheRequestV1>(kMediaCacheStructV1);
    request.generation = generation.value;
    request.sourceIdentity = texts.text(sourceIdentity);
    request.filePath = texts.text(cacheKey);
    request.applicationMetadata = texts.bytes(metadata);
    // The result holds the published metadata (16 KiB): on the heap for the call.
    auto result = runtime_call::framedOnHeap<VeskRuntimePublishMediaCacheResultV1>(kMediaCacheStructV1);
    const std::uint32_t returned = entries_.publishMediaCacheV1(handle_, &request, result.get());
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    switch (result->status) {
    case VESK_RUNTIME_PUBLISH_MEDIA_PUBLISHED: return Result::success(true);
    case VESK_RUNTIME_PUBLISH_MEDIA_MISSING:
    case VESK_RUNTIME_PUBLISH_MEDIA_STORAGE_UNAVAILABLE:
    case VESK_RUNTIME_PUBLISH_MEDIA_INVALID:
    // The four refusals collapse into false, so a caller learns that nothing was published but not
    // why. A stale generation stays a failure, as does a status outside the known set.
    case VESK_RUNTIME_PUBLISH_MEDIA_FAILED: return Result::success(false);
    case VESK_RUNTIME_PUBLISH_MEDIA_STALE_GENERATION: return Result::failed(runtime_call::staleGeneration());
    default: return Result::failed(runtime_call::malformedAnswer(result->status));
    }
}

}  // namespace vesk::kit
