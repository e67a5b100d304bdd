/*
 * Adapts a C++ attachment storage object to the C callback table that the runtime installs. Each
 * callback recovers the table object from the user pointer, turns the C text and byte views into
 * C++ values, calls the matching storage method and passes its outcome to one of two writers. One
 * writer fills a fixed-size result struct, the other copies bytes into a buffer supplied by the
 * caller. The install request ties the callbacks to one particular object, whose storage and call
 * counter they all share.
 */
#include "runtime/support/c_attachment_storage_table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace vesk::runtime::testing {
namespace {

// The cast relies on request() having stored a CAttachmentStorageTable pointer as user_data.
// Looking up the table is also what counts the callback, so a callback must do it exactly once or
// the total goes wrong.
CAttachmentStorageTable& tableOf(void* userData) {
    auto& table = *static_cast<CAttachmentStorageTable*>(userData);
    ++table.callbacks;
    return table;
}

// A null view and a view with null data both become an empty string, so the storage cannot tell
// them from empty text. The length decides where the text ends, so no terminator is needed, and
// the result is a copy independent of the caller's memory.
std::string callbackText(const VeskRuntimeText* view) {
    return view == nullptr || view->data == nullptr ? std::string() : std::string(view->data, view->length);
}

AttachmentTransferTarget targetOf(const VeskRuntimeText* id, std::uint64_t generation) {
    return {callbackText(id), generation};
}

AttachmentStoredBlob blobOf(const VeskRuntimeText* key, const VeskRuntimeText* digest, std::uint64_t length) {
    return {callbackText(key), callbackText(digest), length};
}

// Unlike callbackText this borrows the caller's memory: the span is valid only as long as the
// view's data is, so it must not be kept beyond the callback. A null view gives an empty span.
std::span<const std::uint8_t> callbackBytes(const VeskRuntimeBytes* view) {
    if (view == nullptr || view->data == nullptr) return {};
    return {view->data, static_cast<std::size_t>(view->length)};
}

// Cuts the text at the capacity and writes no terminator, so readers must go by the length. Five
// characters into a three-byte field copy three and set the length to 3.
void copyText(std::string_view text, char* out, std::size_t capacity, std::uint32_t& length) {
    const std::size_t taken = std::min(text.size(), capacity);
    std::memcpy(out, text.data(), taken);
    length = static_cast<std::uint32_t>(taken);
}

// The port's answer in the C result: status as the callback code (port status + 1).
std::uint32_t answer(const AttachmentLocalStorageResult& result, VeskRuntimeAttachmentPlatformResultV1* out) {
    // Shifts the port's status by one, so 2 goes out as 3. The order of the C++ enumerators is
    // therefore part of the protocol: inserting one in the middle would renumber the codes after
    // it.
    out->status = static_cast<std::uint32_t>(result.status) + 1;
    // Without a blob the key, digest and byte length are left exactly as the caller passed them
    // in; only the status and the reason are written in every case.
    if (result.blob) {
        copyText(result.blob->storageKey, out->storageKey, sizeof out->storageKey, out->storageKeyLength);
        copyText(result.blob->contentIdentity, out->contentDigest, sizeof out->contentDigest,
                 out->contentDigestLength);
        out->byteLength = result.blob->byteLength;
    }
    copyText(result.reason, out->reason, sizeof out->reason, out->reasonLength);
    return 0;
}

std::uint32_t copyRead(const AttachmentLocalBytesResult& read, VeskRuntimeAttachmentReadBuffer* buffer) {
    // Uses the same shift as answer(), but as the return value. It leaves before touching the
    // buffer, so on failure neither the data nor the written count is set.
    if (read.status != AttachmentLocalStorageStatus::ok) return static_cast<std::uint32_t>(read.status) + 1;
    // Limits the copy to the caller's capacity. With 100 bytes read and room for 64, it copies 64,
    // reports 64 as written and still returns the OK code.
    const std::size_t taken = std::min<std::size_t>(read.bytes.size(), buffer->capacity);
    std::memcpy(buffer->data, read.bytes.data(), taken);
    *buffer->written = taken;
    return VESK_RUNTIME_ATTACHMENT_CALLBACK_OK;
}

std::uint32_t storeSource(void* user, const VeskRuntimeText* id, std::uint64_t generation, const VeskRuntimeText* path,
                          VeskRuntimeAttachmentPlatformResultV1* out) {
    return answer(tableOf(user).storage.storeSource(targetOf(id, generation), callbackText(path)), out);
}

std::uint32_t storeChunk(void* user, const VeskRuntimeText* id, std::uint64_t generation, std::uint32_t index,
                         const VeskRuntimeBytes* bytes, VeskRuntimeAttachmentPlatformResultV1* out) {
    return answer(tableOf(user).storage.storeChunk(targetOf(id, generation), index, callbackBytes(bytes)), out);
}

std::uint32_t readChunk(void* user, const VeskRuntimeText* id, std::uint64_t generation, std::uint32_t index,
                        VeskRuntimeAttachmentPlatformResultV1* out) {
    return answer(tableOf(user).storage.readChunk(targetOf(id, generation), index), out);
}

// Two different sizes travel here: length describes the whole stored blob and becomes part of its
// identity, while offset and wanted select the part to read. Swapping them would still compile,
// since all are 64-bit integers.
std::uint32_t chunkSource(void* user, const VeskRuntimeText* key, const VeskRuntimeText* digest, std::uint64_t length,
                          std::uint64_t offset, std::uint64_t wanted, VeskRuntimeAttachmentReadBuffer* buffer) {
    return copyRead(tableOf(user).storage.chunkSource(blobOf(key, digest, length), offset, wanted), buffer);
}

std::uint32_t readStoredChunk(void* user, const VeskRuntimeText* key, const VeskRuntimeText* digest,
                              std::uint64_t length, VeskRuntimeAttachmentReadBuffer* buffer) {
    return copyRead(tableOf(user).storage.readStoredChunk(blobOf(key, digest, length)), buffer);
}

std::uint32_t storeAuthenticatedChunk(void* user, const VeskRuntimeText* id, std::uint64_t generation,
                                      std::uint32_t index, const VeskRuntimeBytes* bytes,
                                      VeskRuntimeAttachmentPlatformResultV1* out) {
    return answer(tableOf(user).storage.storeAuthenticatedChunk(targetOf(id, generation), index, callbackBytes(bytes)),
                  out);
}

// Passes only the number of chunks; the chunk bytes must already be in the storage from earlier
// callbacks for the same transfer and generation.
std::uint32_t assemble(void* user, const VeskRuntimeText* id, std::uint64_t generation, std::uint32_t count,
                       VeskRuntimeAttachmentPlatformResultV1* out) {
    return answer(tableOf(user).storage.assembleAuthenticatedChunks(targetOf(id, generation), count), out);
}

// Takes no transfer or generation, so the cached file is identified afterwards only by the key,
// digest and length in the result, which readCached takes back.
std::uint32_t cacheMedia(void* user, const VeskRuntimeText* path, VeskRuntimeAttachmentPlatformResultV1* out) {
    return answer(tableOf(user).storage.cacheMedia(callbackText(path)), out);
}

// Joins the two ways of naming things: the blob names the cached source, and the transfer with its
// generation names whom the snapshot is for.
std::uint32_t snapshot(void* user, const VeskRuntimeText* id, std::uint64_t generation, const VeskRuntimeText* key,
                       const VeskRuntimeText* digest, std::uint64_t length, VeskRuntimeAttachmentPlatformResultV1* out) {
    return answer(tableOf(user).storage.snapshotCachedSource(targetOf(id, generation), blobOf(key, digest, length)),
                  out);
}

std::uint32_t readCached(void* user, const VeskRuntimeText* key, const VeskRuntimeText* digest, std::uint64_t length,
                         VeskRuntimeAttachmentPlatformResultV1* out) {
    return answer(tableOf(user).storage.readCachedMedia(blobOf(key, digest, length)), out);
}

}  // namespace

// The request holds the address of this object, so a copy or a moved-to object would not receive
// the callbacks; a request has to be made from the object that is to serve them.
VeskRuntimeInstallAttachmentStorageRequestV3 CAttachmentStorageTable::request() {
    // Value initialisation zeroes the struct first, so a member not assigned below is null or zero
    // instead of indeterminate.
    VeskRuntimeInstallAttachmentStorageRequestV3 request{};
    request.size = sizeof request;
    request.version = 3;
    request.user_data = this;
    request.store_source = storeSource;
    request.store_chunk = storeChunk;
    request.read_chunk = readChunk;
    request.chunk_source = chunkSource;
    request.read_stored_chunk = readStoredChunk;
    request.store_authenticated_chunk = storeAuthenticatedChunk;
    request.assemble_authenticated_chunks = assemble;
    request.cache_media = cacheMedia;
    request.snapshot_cached_source = snapshot;
    request.read_cached_media = readCached;
    return request;
}

}  // namespace vesk::runtime::testing
