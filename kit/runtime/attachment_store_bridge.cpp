/*
 * Lets the C runtime drive the typed storage port through plain function pointers. Two templates,
 * answerBlob and answerBytes, frame the callbacks: each checks the caller's output memory, runs a
 * small lambda on the port behind the context pointer and turns exceptions into numbers. Inside
 * the lambda the argument helpers check and copy the C views and throw when one is unfit, so the
 * storage operation does not start on a bad argument. The context pointer set at install time is
 * the sole link to the storage and has to be valid whenever a callback runs.
 */
#include "kit/runtime/attachment_store_bridge.h"

#include "kit/numbers.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"
#include "kit/wipe_bytes.h"

#include "windows/attachment_storage.h"

#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace vesk::kit {
namespace {

using runtime::AttachmentLocalBytesResult;
using runtime::AttachmentLocalStoragePort;
using runtime::AttachmentLocalStorageResult;
using runtime::AttachmentLocalStorageStatus;
using runtime::AttachmentStoredBlob;
using runtime::AttachmentTransferTarget;
using BlobResult = VeskRuntimeAttachmentPlatformResultV1;

constexpr std::uint32_t kInstallVersion = 3;
// Separate from the install version because it describes the memory a blob callback writes, not
// the callback table.
constexpr std::uint32_t kBlobResultVersion = 1;
// A blob callback's return when its result struct cannot be used; nothing is written then.
constexpr std::uint32_t kResultUnusable = 8;
// The status of an argument the bridge refused, and of anything else that went wrong.
constexpr std::uint32_t kRefusedStatus = VESK_RUNTIME_ATTACHMENT_CALLBACK_INVALID;
constexpr std::uint32_t kBrokenStatus = 7;

// Argument bounds, in bytes.
constexpr std::uint64_t kMaxTargetBytes = 128;
constexpr std::uint64_t kMaxKeyBytes = VESK_RUNTIME_ATTACHMENT_STORAGE_KEY_CAPACITY;
constexpr std::uint64_t kMaxDigestBytes = VESK_RUNTIME_ATTACHMENT_DIGEST_CAPACITY;
constexpr std::uint64_t kMaxPathBytes = 32768;
// Besides storeChunk's input this also caps the length that answerBytes agrees to deliver.
constexpr std::uint64_t kMaxChunkBytes = 262173;
constexpr std::uint64_t kMaxAuthenticatedChunkBytes = 262144;
// A digest in a blob answer has exactly this many characters.
constexpr std::size_t kDigestCharacters = VESK_RUNTIME_ATTACHMENT_DIGEST_CAPACITY;

// An argument the bridge refuses: status 5 (blob callbacks) or code 5 (byte callbacks).
class RefusedArgument {
public:
    explicit RefusedArgument(const char* why) noexcept : why_(why) {}
    const char* why() const noexcept { return why_; }

private:
    // Held without copying, so it must point at text that outlives the exception; the throws here
    // pass string literals.
    const char* why_;
};

// A storage answer the result cannot carry ("attachment result"): status 7.
class UnfitAnswer {};

// Turns a counted C view into an owned string, so the storage does not depend on the runtime's
// memory. Null, empty and overlong views throw before the bytes are looked at.
std::string textArgument(const VeskRuntimeText* view, std::uint64_t max) {
    if (view == nullptr || view->data == nullptr || view->length == 0 || view->length > max) {
        throw RefusedArgument("attachment view");
    }
    // Decoding serves only as the check for UTF-8 and NUL; the string returned below is built from
    // the original bytes, so the storage sees exactly what the runtime passed.
    if (!decodeRuntimeText(view->data, view->length)) throw RefusedArgument("attachment text");
    return std::string(view->data, static_cast<std::size_t>(view->length));
}

// Both failures throw the same type, so a bad transfer id and a generation of 0 reach the runtime
// as the same refusal.
AttachmentTransferTarget targetArgument(const VeskRuntimeText* transferId, std::uint64_t generation) {
    AttachmentTransferTarget target{textArgument(transferId, kMaxTargetBytes), generation};
    if (generation == 0) throw RefusedArgument("attachment generation");
    return target;
}

// Only the two texts are bounded here; the size is passed on as given. For readStoredChunk the
// frame has already limited that size to 1..262173.
AttachmentStoredBlob blobArgument(const VeskRuntimeText* key, const VeskRuntimeText* digest, std::uint64_t size) {
    return AttachmentStoredBlob{textArgument(key, kMaxKeyBytes), textArgument(digest, kMaxDigestBytes), size};
}

// Chunk bytes, copied before the storage sees them and overwritten when the call ends: they may
// be an attachment's plaintext.
struct ChunkBytes {
    std::vector<std::uint8_t> bytes;
    // Being a destructor, the wipe also runs when the storage throws, not just on a normal return.
    ~ChunkBytes() { wipeBytes(bytes); }
    std::span<const std::uint8_t> view() const noexcept { return bytes; }
};

// Fills the caller's object instead of returning a vector, so the one copy made here belongs to an
// owner that wipes it.
void copyChunk(const VeskRuntimeBytes* view, std::uint64_t max, ChunkBytes& into) {
    if (view == nullptr || view->data == nullptr || view->length == 0 || view->length > max) {
        throw RefusedArgument("attachment bytes");
    }
    into.bytes.assign(view->data, view->data + view->length);
}

// The storage's status s (0..5) as s + 1, any other as 7.
std::uint32_t codeOf(AttachmentLocalStorageStatus status) noexcept {
    // The shift keeps 0 free: status 0 becomes 1, status 5 becomes 6, and a number above the last
    // known status becomes 7 instead of leaking out as an undefined code.
    const std::uint32_t number = kit::numberOf(status);
    return number <= kit::numberOf(AttachmentLocalStorageStatus::changed) ? number + 1 : kBrokenStatus;
}

// Decides whether answerBytes may hand out the bytes it received; a status outside these two is
// returned as a code alone.
bool isSuccess(AttachmentLocalStorageStatus status) noexcept {
    return status == AttachmentLocalStorageStatus::ok || status == AttachmentLocalStorageStatus::verified;
}

// Copies a storage answer into the C result. A blob is copied whatever the status is, and without
// one the lengths stay as the cleared result has them.
void writeAnswer(const AttachmentLocalStorageResult& answer, BlobResult& out) {
    if (answer.blob) {
        const AttachmentStoredBlob& blob = *answer.blob;
        // Both sizes are checked before the first write, which also keeps the copies below inside
        // their arrays. A key may be shorter than its field, since its length is stated; a digest
        // may not.
        if (blob.storageKey.size() > kMaxKeyBytes || blob.contentIdentity.size() != kDigestCharacters) {
            throw UnfitAnswer();
        }
        out.storageKeyLength = static_cast<std::uint32_t>(blob.storageKey.size());
        out.contentDigestLength = static_cast<std::uint32_t>(blob.contentIdentity.size());
        out.byteLength = blob.byteLength;
        std::memcpy(out.storageKey, blob.storageKey.data(), blob.storageKey.size());
        std::memcpy(out.contentDigest, blob.contentIdentity.data(), blob.contentIdentity.size());
    }
    out.status = codeOf(answer.status);
}

// The frame of a blob-answering callback around one storage operation.
template <typename Operation>
std::uint32_t answerBlob(void* context, BlobResult* out, Operation operation) noexcept {
    // The size and version are read before anything is written, because clearing a struct of
    // another size could overrun the caller's memory.
    if (context == nullptr || out == nullptr || out->size != sizeof(BlobResult) || out->version != kBlobResultVersion) {
        return kResultUnusable;
    }
    // Clearing before the operation keeps old contents of the caller's struct from passing as part
    // of the answer.
    runtime_call::fillHeader(*out, kBlobResultVersion);
    std::uint32_t failed = kBrokenStatus;
    try {
        // The cast from void pointer makes no adjustment, so the context must have been stored as
        // a pointer to the port type itself, as fillAttachmentStorageCallbacks does.
        writeAnswer(operation(*static_cast<AttachmentLocalStoragePort*>(context)), *out);
        return 0;
    } catch (const RefusedArgument&) {
        failed = kRefusedStatus;
    } catch (...) {
        failed = kBrokenStatus;
    }
    // Cleared once more so that a failure carries its status alone, whatever was written before
    // the throw.
    runtime_call::fillHeader(*out, kBlobResultVersion);
    out->status = failed;
    return 0;
}

// The frame of a byte callback: exactly `wanted` bytes into the buffer, or a code.
template <typename Operation>
std::uint32_t answerBytes(void* context, VeskRuntimeAttachmentReadBuffer* buffer, std::uint64_t wanted,
                          Operation operation) noexcept {
    try {
        // Done before any check can refuse, so a caller that ignores the code still reads a count
        // of 0.
        if (buffer != nullptr && buffer->written != nullptr) *buffer->written = 0;
        // The order matters: the buffer is tested for null before its members are read. With 100
        // bytes wanted and a capacity of 99 the call is refused and the storage is not asked.
        if (context == nullptr || buffer == nullptr || buffer->data == nullptr || buffer->written == nullptr ||
            wanted == 0 || wanted > kMaxChunkBytes || buffer->capacity < wanted) {
            return kRefusedStatus;
        }
        const AttachmentLocalBytesResult read = operation(*static_cast<AttachmentLocalStoragePort*>(context));
        // A failing status leaves here before the byte count is compared, so the runtime learns
        // the storage's own reason rather than 7.
        if (!isSuccess(read.status)) return codeOf(read.status);
        // Neither a short nor a long answer is cut to fit: if 4096 bytes were wanted and 4095
        // came, nothing is copied and the count stays 0.
        if (read.bytes.size() != wanted) return kBrokenStatus;
        std::memcpy(buffer->data, read.bytes.data(), static_cast<std::size_t>(wanted));
        *buffer->written = wanted;
        // Recomputed from the status so that the runtime can still tell the two kinds of success
        // apart.
        return codeOf(read.status);
    } catch (const RefusedArgument&) {
        return kRefusedStatus;
    } catch (...) {
        return kBrokenStatus;
    }
}

// The target is built before the path is read, so a bad transfer id is refused first; either way
// the storage is not called.
std::uint32_t storeSource(void* context, const VeskRuntimeText* transferId, std::uint64_t generation,
                          const VeskRuntimeText* sourcePath, BlobResult* out) {
    return answerBlob(context, out, [&](AttachmentLocalStoragePort& storage) {
        const AttachmentTransferTarget target = targetArgument(transferId, generation);
        return storage.storeSource(target, textArgument(sourcePath, kMaxPathBytes));
    });
}

// storeChunk and storeAuthenticatedChunk: the same checks with their own bound.
using StoreBytes = AttachmentLocalStorageResult (AttachmentLocalStoragePort::*)(const AttachmentTransferTarget&,
                                                                                std::uint32_t,
                                                                                std::span<const std::uint8_t>);

// The member pointer selects the port operation, so the encrypted and the authenticated path
// differ just in that pointer and in the bound.
std::uint32_t storeBytes(void* context, const VeskRuntimeText* transferId, std::uint64_t generation,
                         std::uint32_t index, const VeskRuntimeBytes* bytes, BlobResult* out, std::uint64_t max,
                         StoreBytes operation) {
    return answerBlob(context, out, [&](AttachmentLocalStoragePort& storage) {
        const AttachmentTransferTarget target = targetArgument(transferId, generation);
        ChunkBytes chunk;
        copyChunk(bytes, max, chunk);
        // The span points into the local copy, which is wiped and freed when this lambda ends, so
        // an operation must not keep it past its return.
        return (storage.*operation)(target, index, chunk.view());
    });
}

std::uint32_t storeChunk(void* context, const VeskRuntimeText* transferId, std::uint64_t generation,
                         std::uint32_t index, const VeskRuntimeBytes* bytes, BlobResult* out) {
    return storeBytes(context, transferId, generation, index, bytes, out, kMaxChunkBytes,
                      &AttachmentLocalStoragePort::storeChunk);
}

// Answers with the chunk's blob record of key, digest and size; the result struct has no room for
// the chunk's bytes.
std::uint32_t readChunk(void* context, const VeskRuntimeText* transferId, std::uint64_t generation,
                        std::uint32_t index, BlobResult* out) {
    return answerBlob(context, out, [&](AttachmentLocalStoragePort& storage) {
        return storage.readChunk(targetArgument(transferId, generation), index);
    });
}

// The wanted count is the requested length, not the blob's size, so the buffer needs room for that
// piece only. The offset goes to the storage as given.
std::uint32_t chunkSource(void* context, const VeskRuntimeText* key, const VeskRuntimeText* digest,
                          std::uint64_t size, std::uint64_t offset, std::uint64_t length,
                          VeskRuntimeAttachmentReadBuffer* buffer) {
    return answerBytes(context, buffer, length, [&](AttachmentLocalStoragePort& storage) {
        return storage.chunkSource(blobArgument(key, digest, size), offset, length);
    });
}

// The size plays two parts, as part of the blob's identity and as the wanted count, so the chunk
// is delivered whole or not at all.
std::uint32_t readStoredChunk(void* context, const VeskRuntimeText* key, const VeskRuntimeText* digest,
                              std::uint64_t size, VeskRuntimeAttachmentReadBuffer* buffer) {
    return answerBytes(context, buffer, size, [&](AttachmentLocalStoragePort& storage) {
        return storage.readStoredChunk(blobArgument(key, digest, size));
    });
}

std::uint32_t storeAuthenticatedChunk(void* context, const VeskRuntimeText* transferId, std::uint64_t generation,
                                      std::uint32_t index, const VeskRuntimeBytes* bytes, BlobResult* out) {
    return storeBytes(context, transferId, generation, index, bytes, out, kMaxAuthenticatedChunkBytes,
                      &AttachmentLocalStoragePort::storeAuthenticatedChunk);
}

std::uint32_t assembleAuthenticatedChunks(void* context, const VeskRuntimeText* transferId,
                                          std::uint64_t generation, std::uint32_t count, BlobResult* out) {
    return answerBlob(context, out, [&](AttachmentLocalStoragePort& storage) {
        return storage.assembleAuthenticatedChunks(targetArgument(transferId, generation), count);
    });
}

// Takes no transfer target: the cached blob is described by the answer alone and is not tied to a
// transfer id or generation here.
std::uint32_t cacheMedia(void* context, const VeskRuntimeText* sourcePath, BlobResult* out) {
    return answerBlob(context, out, [&](AttachmentLocalStoragePort& storage) {
        return storage.cacheMedia(textArgument(sourcePath, kMaxPathBytes));
    });
}

// Joins both argument kinds: the blob names the cached source, the target names the transfer that
// receives the snapshot.
std::uint32_t snapshotCachedSource(void* context, const VeskRuntimeText* transferId, std::uint64_t generation,
                                   const VeskRuntimeText* key, const VeskRuntimeText* digest, std::uint64_t size,
                                   BlobResult* out) {
    return answerBlob(context, out, [&](AttachmentLocalStoragePort& storage) {
        const AttachmentTransferTarget target = targetArgument(transferId, generation);
        return storage.snapshotCachedSource(target, blobArgument(key, digest, size));
    });
}

std::uint32_t readCachedMedia(void* context, const VeskRuntimeText* key, const VeskRuntimeText* digest,
                              std::uint64_t size, BlobResult* out) {
    return answerBlob(context, out, [&](AttachmentLocalStoragePort& storage) {
        return storage.readCachedMedia(blobArgument(key, digest, size));
    });
}

}  // namespace

// Only builds the table and installs nothing. The storage pointer is borrowed, neither checked nor
// owned here.
VeskRuntimeInstallAttachmentStorageRequestV3 fillAttachmentStorageCallbacks(
    runtime::AttachmentLocalStoragePort* storage) noexcept {
    auto request = runtime_call::framed<VeskRuntimeInstallAttachmentStorageRequestV3>(kInstallVersion);
    request.user_data = storage;
    request.store_source = &storeSource;
    request.store_chunk = &storeChunk;
    request.read_chunk = &readChunk;
    request.chunk_source = &chunkSource;
    request.read_stored_chunk = &readStoredChunk;
    request.store_authenticated_chunk = &storeAuthenticatedChunk;
    request.assemble_authenticated_chunks = &assembleAuthenticatedChunks;
    request.cache_media = &cacheMedia;
    request.snapshot_cached_source = &snapshotCachedSource;
    request.read_cached_media = &readCachedMedia;
    return request;
}

}  // namespace vesk::kit
