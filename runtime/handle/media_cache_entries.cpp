// The media cache entries. Each runs the common frame (call slot, both structs' checks, the
// result header with the rest of its minimum zeroed and the default status, no exception out),
// reads its request before anything else, and holds the handle's attachment mutex only around its
// call into the composition. Five entries share one body over one request and one result, told
// apart by their selector; reading and publishing have layouts of their own. A handle without a
// composition (not open) answers the entry's default status.
#include <vesk/runtime.h>

#include "core/enum_number.h"
#include "handle/entry_frame.h"
#include "handle/media_cache_requests.h"
#include "handle/runtime_handle.h"

#include <mutex>

namespace vesk::runtime {
namespace {

// The body returns nothing: once the frame has accepted both structs the entry answers "ran", and
// the outcome travels in the result's status. A body that returns without writing a status
// therefore reports failureStatus.
template <typename Request, typename Result, typename Body>
std::uint32_t runMediaCacheEntry(VeskRuntimeHandle* handle, const Request* request, Result* result,
                                 std::uint32_t failureStatus, Body body) noexcept {
    const RequestFrame<Request> requestFrame{kMediaCacheEntryVersion};
    const ResultFrame<Result> resultFrame{kMediaCacheEntryVersion, &Result::status, failureStatus};
    return runHandleEntry(handle, request, requestFrame, result, resultFrame, [&](Result& out) {
        body(*handle, *request, out);
        return EntryReturn::ran;
    });
}

// The attachment operations of an open handle; null before open.
AttachmentOperations* operationsOf(VeskRuntimeHandle& handle) {
    return handle.composition ? &handle.composition->attachments() : nullptr;
}

// Body of the five entries that share a layout. The request is read before the composition is
// looked up, so a malformed request answers invalid even on a handle that is not open.
void sharedBody(MediaCacheSelector selector, VeskRuntimeHandle& handle, const VeskRuntimeMediaCacheRequestV1& request,
                VeskRuntimeMediaCacheResultV1& result) {
    using Selector = MediaCacheSelector;
    const std::optional<MediaCacheCommand> command = readMediaCacheRequest(selector, request);
    if (!command) {
        result.status = numberOf(MediaCacheEntryStatus::invalid);
        return;
    }
    AttachmentOperations* operations = operationsOf(handle);
    // The status is left alone here, so the caller sees the failed status that runSharedEntry
    // passed to the frame.
    if (operations == nullptr) return;
    // Held until the function returns, since each case returns from inside the switch. The request
    // has already been copied into the command, so no time under the lock goes into checking it.
    const std::lock_guard lock(handle.attachmentMutex);
    switch (selector) {
        case Selector::requestMessageDownload:
            // The blob carries the storage key, content identity and byte length; for this
            // selector the reader has made sure that none of them is empty or zero.
            result.status = numberOf(mediaCacheStatusOf(
                operations->requestMessageDownload(command->generation, command->transferId, command->blob)));
            return;
        case Selector::requestTransferDownload:
            // A transfer download is named by its transfer id alone; the reader refuses a request
            // that also fills in the blob's fields.
            result.status = numberOf(
                mediaCacheStatusOf(operations->requestTransferDownload(command->generation, command->transferId)));
            return;
        case Selector::measure:
        case Selector::clear: {
            // Both operations answer with the same type, so one status mapping and one rule for
            // the byte count serve them.
            const AttachmentStorageResult usage = selector == Selector::measure
                                                      ? operations->measureMediaCache(command->generation)
                                                      : operations->clearMediaCache(command->generation);
            result.status = numberOf(mediaCacheStatusOf(usage.status));
            // With a stale generation or a failure the byte count is not passed on, and value
            // keeps the zero the frame wrote. A usage of kMeasured with 4096 bytes gives status
            // nothing and value 4096; kReclaimed with 4096 gives done and 4096.
            if (usage.status != AttachmentStorageStatus::kStaleGeneration &&
                usage.status != AttachmentStorageStatus::kFailed) {
                result.value = usage.byteCount;
            }
            return;
        }
        case Selector::checkEntry: {
            const MediaCacheEntryCheck check =
                operations->mediaCacheEntryExists(command->generation, command->blob.storageKey);
            // A check that did not succeed writes nothing and so stays failed, which keeps "could
            // not tell" apart from "not there": a present entry answers done, an absent one
            // nothing.
            if (check.ok) {
                result.status = numberOf(check.exists ? MediaCacheEntryStatus::done : MediaCacheEntryStatus::nothing);
            }
            return;
        }
    }
}

// The selector is a template argument, so the lambda can use it without capturing it, and each C
// entry fixes its operation at compile time.
template <MediaCacheSelector selector>
std::uint32_t runSharedEntry(VeskRuntimeHandle* handle, const VeskRuntimeMediaCacheRequestV1* request,
                             VeskRuntimeMediaCacheResultV1* result) noexcept {
    return runMediaCacheEntry(handle, request, result, numberOf(MediaCacheEntryStatus::failed),
                              [](VeskRuntimeHandle& h, const VeskRuntimeMediaCacheRequestV1& in,
                                 VeskRuntimeMediaCacheResultV1& out) { sharedBody(selector, h, in, out); });
}

// A refused source identity has no status of its own here: like a handle that is not open, it
// leaves the entry's failed status in place. The publish entry, by contrast, answers invalid for a
// malformed request.
void readBody(VeskRuntimeHandle& handle, const VeskRuntimeReadMediaCacheRequestV1& request,
              VeskRuntimeReadMediaCacheResultV1& result) {
    const std::optional<std::string> sourceIdentity = readSourceIdentity(request.sourceIdentity);
    AttachmentOperations* operations = operationsOf(handle);
    if (!sourceIdentity || operations == nullptr) return;
    // Declared outside the block so that it outlives the lock: the mutex is released before the
    // answer is converted and copied into the caller's struct.
    MediaCacheReadResult answer;
    {
        const std::lock_guard lock(handle.attachmentMutex);
        answer = operations->readMediaCache(request.generation, *sourceIdentity);
    }
    writeReadMediaCacheAnswer(answer, result);
}

// Checks the request first and the composition second, as sharedBody does, so a malformed request
// answers invalid whether or not the handle is open.
void publishBody(VeskRuntimeHandle& handle, const VeskRuntimePublishMediaCacheRequestV1& request,
                 VeskRuntimePublishMediaCacheResultV1& result) {
    const std::optional<MediaPublishCommand> command = readPublishMediaCacheRequest(request);
    if (!command) {
        result.status = numberOf(PublishMediaCacheEntryStatus::invalid);
        return;
    }
    AttachmentOperations* operations = operationsOf(handle);
    if (operations == nullptr) return;
    MediaCacheResult answer;
    {
        // The lock covers the publishing call alone; reading the request and writing the answer
        // work on data of this call and need no guard.
        const std::lock_guard lock(handle.attachmentMutex);
        answer = operations->publishMediaCache(command->generation, command->sourceIdentity, command->filePath,
                                               command->applicationMetadata);
    }
    writePublishMediaCacheAnswer(answer, result);
}

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

// Needs a transfer id, a storage key, a content identity and a byte length above 0. The pointers
// are handed on without a cast, so this entry's struct types must stay convertible to the shared
// ones.
extern "C" std::uint32_t vesk_runtime_handle_request_message_download_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeRequestMessageDownloadRequestV1* request,
    VeskRuntimeRequestMessageDownloadResultV1* result) {
    return runSharedEntry<MediaCacheSelector::requestMessageDownload>(handle, request, result);
}

extern "C" std::uint32_t vesk_runtime_handle_request_transfer_download_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeRequestTransferDownloadRequestV1* request,
    VeskRuntimeRequestTransferDownloadResultV1* result) {
    return runSharedEntry<MediaCacheSelector::requestTransferDownload>(handle, request, result);
}

// Takes the generation alone: a text with a length or a byte length other than 0 makes the request
// invalid. A completed measurement is reported as status nothing with the size in value.
extern "C" std::uint32_t vesk_runtime_handle_measure_media_cache_v1(VeskRuntimeHandle* handle,
                                                                   const VeskRuntimeMeasureMediaCacheRequestV1* request,
                                                                   VeskRuntimeMeasureMediaCacheResultV1* result) {
    return runSharedEntry<MediaCacheSelector::measure>(handle, request, result);
}

extern "C" std::uint32_t vesk_runtime_handle_clear_media_cache_v1(VeskRuntimeHandle* handle,
                                                                 const VeskRuntimeClearMediaCacheRequestV1* request,
                                                                 VeskRuntimeClearMediaCacheResultV1* result) {
    return runSharedEntry<MediaCacheSelector::clear>(handle, request, result);
}

// Takes the generation and the storage key; the other texts must be empty and the byte length 0.
extern "C" std::uint32_t vesk_runtime_handle_check_media_cache_entry_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeCheckMediaCacheEntryRequestV1* request,
    VeskRuntimeCheckMediaCacheEntryResultV1* result) {
    return runSharedEntry<MediaCacheSelector::checkEntry>(handle, request, result);
}

extern "C" std::uint32_t vesk_runtime_handle_read_media_cache_v1(VeskRuntimeHandle* handle,
                                                                const VeskRuntimeReadMediaCacheRequestV1* request,
                                                                VeskRuntimeReadMediaCacheResultV1* result) {
    return runMediaCacheEntry(handle, request, result, numberOf(ReadMediaCacheEntryStatus::failed), readBody);
}

extern "C" std::uint32_t vesk_runtime_handle_publish_media_cache_v1(VeskRuntimeHandle* handle,
                                                                   const VeskRuntimePublishMediaCacheRequestV1* request,
                                                                   VeskRuntimePublishMediaCacheResultV1* result) {
    return runMediaCacheEntry(handle, request, result, numberOf(PublishMediaCacheEntryStatus::failed), publishBody);
}
