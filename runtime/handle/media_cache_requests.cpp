/*
 * Translates between the C structs of the media cache entries and the runtime's own types, in both
 * directions. The readers check a request and copy it into an owned command, or answer empty when
 * a part breaks its rule; the entry then ends without calling the attachment operations. The
 * status mappings and the two writers turn the operations' answers into the entry's numbers and
 * fields. The writers fill in just what an answer provides, so they count on a result that the
 * entry frame has already zeroed.
 */
#include "handle/media_cache_requests.h"

#include "core/enum_number.h"
#include "core/text_values.h"
#include "handle/attachment_requests.h"
#include "handle/c_views.h"
#include "handle/stream_entry_support.h"

#include <algorithm>
#include <cstring>

namespace vesk::runtime {
namespace {

// The minimum of 1 makes an empty text a refusal. The text is copied into a string, so the command
// does not depend on the caller's memory.
std::optional<std::string> requiredView(const VeskRuntimeText& view, std::uint64_t maximum) {
    const std::optional<std::string_view> text = readTextView(view, 1, maximum);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

// One layout serves five operations, so the selector decides which fields are required. A field
// the operation does not use must be empty, so a request filled in for another operation is
// refused instead of being partly ignored.
std::optional<MediaCacheCommand> readMediaCacheRequest(MediaCacheSelector selector,
                                                       const VeskRuntimeMediaCacheRequestV1& request) {
    using Selector = MediaCacheSelector;
    const bool takesTransfer = selector == Selector::requestMessageDownload || selector == Selector::requestTransferDownload;
    const bool takesKey = selector == Selector::requestMessageDownload || selector == Selector::checkEntry;
    const bool takesContent = selector == Selector::requestMessageDownload;
    MediaCacheCommand command;
    command.generation = request.generation;
    // A message download needs a length above 0 and the other selectors need exactly 0: measure
    // with a byte length of 5 is refused, and so is a message download with 0.
    if (takesContent ? request.byteLength == 0 : request.byteLength != 0) return std::nullopt;
    command.blob.byteLength = request.byteLength;
    // The rows hold references into the request and the command, so the loop below writes accepted
    // texts straight into the command.
    const struct {
        bool taken;
        const VeskRuntimeText& view;
        std::uint64_t maximum;
        std::string& out;
    } fields[] = {
        {takesTransfer, request.transferId, kMediaCacheTransferIdMaxBytes, command.transferId},
        {takesKey, request.storageKey, kAttachmentStorageKeyMaxBytes, command.blob.storageKey},
        {takesContent, request.contentIdentity, kAttachmentIdentityMaxBytes, command.blob.contentIdentity},
    };
    for (const auto& field : fields) {
        if (!field.taken) {
            // An unused field is judged by its length; its pointer is not looked at.
            if (field.view.length != 0) return std::nullopt;
            continue;
        }
        std::optional<std::string> text = requiredView(field.view, field.maximum);
        if (!text) return std::nullopt;
        field.out = std::move(*text);
    }
    return command;
}

std::optional<std::string> readSourceIdentity(const VeskRuntimeText& view) {
    return requiredView(view, kMediaSourceIdentityMaxBytes);
}

std::optional<MediaPublishCommand> readPublishMediaCacheRequest(const VeskRuntimePublishMediaCacheRequestV1& request) {
    std::optional<std::string> sourceIdentity = readSourceIdentity(request.sourceIdentity);
    std::optional<std::string> filePath = requiredView(request.filePath, kMediaFilePathMaxBytes);
    const VeskRuntimeBytes& metadata = request.applicationMetadata;
    // Null data is accepted with length 0, as "no metadata". The upper bound is checked before the
    // copy, so it also limits how much is allocated.
    if (!sourceIdentity || !filePath || metadata.length > kAttachmentMetadataMaxBytes ||
        (metadata.length != 0 && metadata.data == nullptr)) {
        return std::nullopt;
    }
    MediaPublishCommand command{request.generation, std::move(*sourceIdentity), std::move(*filePath), {}};
    if (metadata.length != 0) command.applicationMetadata.assign(metadata.data, metadata.data + metadata.length);
    return command;
}

// A value outside the listed cases falls through to failed, as kFailed does. The switch has no
// default, which lets a compiler warn when a new status is not mapped.
MediaCacheEntryStatus mediaCacheStatusOf(AttachmentDownloadRequestStatus status) noexcept {
    switch (status) {
        case AttachmentDownloadRequestStatus::kDone: return MediaCacheEntryStatus::done;
        case AttachmentDownloadRequestStatus::kNothingToDo: return MediaCacheEntryStatus::nothing;
        case AttachmentDownloadRequestStatus::kStaleGeneration: return MediaCacheEntryStatus::staleGeneration;
        case AttachmentDownloadRequestStatus::kFailed: break;
    }
    return MediaCacheEntryStatus::failed;
}

MediaCacheEntryStatus mediaCacheStatusOf(AttachmentStorageStatus status) noexcept {
    switch (status) {
        case AttachmentStorageStatus::kReclaimed: return MediaCacheEntryStatus::done;
        // A finished measurement removes nothing, hence nothing and not done; sharedBody still
        // passes on its byte count.
        case AttachmentStorageStatus::kMeasured: return MediaCacheEntryStatus::nothing;
        case AttachmentStorageStatus::kStaleGeneration: return MediaCacheEntryStatus::staleGeneration;
        case AttachmentStorageStatus::kFailed: break;
    }
    return MediaCacheEntryStatus::failed;
}

void writeReadMediaCacheAnswer(const MediaCacheReadResult& answer, VeskRuntimeReadMediaCacheResultV1& result) {
    using Outcome = MediaCacheReadOutcome;
    using Status = ReadMediaCacheEntryStatus;
    switch (answer.outcome) {
        case Outcome::kFound: {
            // Failed is set first and replaced at the end: an answer of kFound without material
            // keeps it, and so does one whose texts are not both copied.
            result.status = numberOf(Status::failed);
            if (!answer.material) break;
            const MediaReuseMaterial& material = *answer.material;
            result.found = 1;
            result.byteLength = material.plaintextSize;
            result.chunkCount = material.chunkCount;
            const std::string materialId = lowerHexText(material.attachmentId);
            // The second copy is tried after the first has succeeded, and the status becomes found
            // when both have.
            if (copyFixedText(material.accountReuseIdentity, result.reuseIdentity, result.reuseIdentityLength) &&
                copyFixedText(materialId, result.materialId, result.materialIdLength)) {
                result.status = numberOf(Status::found);
            }
            break;
        }
        case Outcome::kMiss: result.status = numberOf(Status::miss); break;
        case Outcome::kStaleGeneration: result.status = numberOf(Status::staleGeneration); break;
        case Outcome::kServiceFailed: result.status = numberOf(Status::serviceFailed); break;
        case Outcome::kFailed: result.status = numberOf(Status::failed); break;
    }
    // Independent of the status: a reason is passed on with whichever outcome carries one, and an
    // empty reason leaves the field as it was.
    if (!answer.reason.empty()) writeReason(answer.reason, result.reason, result.reasonLength);
}

void writePublishMediaCacheAnswer(const MediaCacheResult& answer, VeskRuntimePublishMediaCacheResultV1& result) {
    using Status = PublishMediaCacheEntryStatus;
    switch (answer.status) {
        case MediaCacheStatus::kReady:
            // The size check protects the fixed array in the result. Metadata that is too long
            // answers failed and is not cut short; the check also keeps the size within the 32-bit
            // length field.
            if (answer.entry && answer.entry->applicationMetadata.size() <= sizeof result.metadata) {
                const std::vector<std::uint8_t>& metadata = answer.entry->applicationMetadata;
                std::copy(metadata.begin(), metadata.end(), result.metadata);
                result.metadataLength = static_cast<std::uint32_t>(metadata.size());
                result.byteLength = answer.entry->byteLength;
                result.status = numberOf(Status::published);
            } else {
                result.status = numberOf(Status::failed);
            }
            break;
        case MediaCacheStatus::kMissing: result.status = numberOf(Status::missing); break;
        case MediaCacheStatus::kInvalid: result.status = numberOf(Status::invalid); break;
        case MediaCacheStatus::kStorageFailed: result.status = numberOf(Status::storageUnavailable); break;
        // The entry's numbers are coarser than the cache's here: a conflict is reported as
        // invalid, so the reason text is what can tell the two apart.
        case MediaCacheStatus::kConflict: result.status = numberOf(Status::invalid); break;
        case MediaCacheStatus::kStoreFailed:
            // This status also covers a stale generation, which is recognised by comparing the
            // reason with kStaleGenerationReason. Changing that text on one side alone would turn
            // stale answers into failed ones.
            result.status = numberOf(answer.reason == kStaleGenerationReason ? Status::staleGeneration : Status::failed);
            break;
        // A status without a case of its own is reported as invalid, and because of this default a
        // newly added one gets no compiler warning.
        default: result.status = numberOf(Status::invalid); break;
    }
    if (!answer.reason.empty()) writeReason(answer.reason, result.reason, result.reasonLength);
}

}  // namespace vesk::runtime
