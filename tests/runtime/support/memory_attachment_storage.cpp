/*
 * Keeps attachment files in a map from storage key to bytes and digest, so tests can run transfers
 * without a disk. Each storage operation first asks injected whether to fail, then checks its
 * arguments, and only then touches the map. Storing goes through write, which decides between new,
 * repeated and conflicting content. Reads that start from a blob go through verifiedFile, which
 * compares the blob with what is held now. Received chunks are kept under their own keys,
 * encrypted and authenticated apart, and assembling joins the authenticated ones into one file.
 */
#include "runtime/support/memory_attachment_storage.h"

#include <openssl/evp.h>

#include <cstdio>
#include <utility>

namespace vesk::runtime::testing {
namespace {

using LocalStorageStatus = AttachmentLocalStorageStatus;

constexpr char kFailed[] = "attachment_storage_failed";
constexpr char kLoadInvalid[] = "attachment_platform_load_invalid";

AttachmentLocalStorageResult storageFailure(LocalStorageStatus status) { return {status, std::nullopt, kFailed}; }

// Refused arguments get a code of their own here, while storageFailure gives the same code for any
// status.
AttachmentLocalBytesResult bytesFailure(LocalStorageStatus status) {
    return {status, {}, status == LocalStorageStatus::invalid ? kLoadInvalid : kFailed};
}

// The id must have 1 to 128 bytes, and generation 0 is refused.
bool validTarget(const AttachmentTransferTarget& target) {
    return !target.transferId.empty() && target.transferId.size() <= 128 && target.generation != 0;
}

// The generation follows the id as eight bytes, highest first: 258 adds six zero bytes, then 1 and
// 2. Its fixed width keeps different pairs of id and generation from giving the same input, so a
// new generation of a transfer gets a new folder.
std::string folderOf(const AttachmentTransferTarget& target) {
    std::vector<std::uint8_t> named(target.transferId.begin(), target.transferId.end());
    for (int shift = 56; shift >= 0; shift -= 8) {
        named.push_back(static_cast<std::uint8_t>(target.generation >> shift));
    }
    return MemoryAttachmentStorage::digestOf(named);
}

// Eight padded hexadecimal digits: chunk 26 becomes "0000001a.bin", which with its terminator
// takes 13 of the 16 characters.
std::string chunkName(std::uint32_t chunkIndex) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x.bin", static_cast<unsigned>(chunkIndex));
    return name;
}

}  // namespace

// Each byte gives its high half first, so 0x3f becomes "3f". If OpenSSL fails, the answer is an
// empty string.
std::string MemoryAttachmentStorage::digestOf(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0x0F]);
    }
    return text;
}

std::string MemoryAttachmentStorage::sourceKey(const AttachmentTransferTarget& target) {
    return folderOf(target) + "/source.bin";
}

std::string MemoryAttachmentStorage::chunkKey(const AttachmentTransferTarget& target, std::uint32_t chunkIndex) {
    return folderOf(target) + "/chunks/" + chunkName(chunkIndex);
}

std::string MemoryAttachmentStorage::authenticatedKey(const AttachmentTransferTarget& target,
                                                      std::uint32_t chunkIndex) {
    return folderOf(target) + "/authenticated/" + chunkName(chunkIndex);
}

std::string MemoryAttachmentStorage::assembledKey(const AttachmentTransferTarget& target) {
    return folderOf(target) + "/assembled.bin";
}

// The digest is refreshed with the bytes, so a blob handed out earlier no longer matches and
// verifiedFile answers mismatch, while readChunk, which looks up by key, reports the new content
// as verified. A key not yet present is created.
void MemoryAttachmentStorage::replaceFile(const std::string& key, std::vector<std::uint8_t> bytes) {
    File& file = files[key];
    file.digest = digestOf(bytes);
    file.bytes = std::move(bytes);
}

// The call is counted even when it is made to fail. The entry is erased once used, so a repeat of
// the same operation runs normally. Callers ask here before checking arguments, so a switched-on
// status wins over invalid. When nothing is switched on, status keeps the caller's value.
bool MemoryAttachmentStorage::injected(Operation operation, LocalStorageStatus& status) {
    ++calls[operation];
    const auto found = failNext.find(operation);
    if (found == failNext.end()) {
        return false;
    }
    status = found->second;
    failNext.erase(found);
    return true;
}

// A new key answers ok. For a key already held, equal digest and length answer verified, and
// anything else answers mismatch and leaves the first content in place. A test can thus tell a
// first store from a retry.
AttachmentLocalStorageResult MemoryAttachmentStorage::write(const std::string& key, std::vector<std::uint8_t> bytes) {
    const std::string digest = digestOf(bytes);
    // The digest and length are taken here because the bytes are moved into the map below.
    const AttachmentStoredBlob blob{key, digest, bytes.size()};
    const auto existing = files.find(key);
    if (existing != files.end()) {
        return existing->second.digest == digest && existing->second.bytes.size() == bytes.size()
                   ? AttachmentLocalStorageResult{LocalStorageStatus::verified, blob, {}}
                   : storageFailure(LocalStorageStatus::mismatch);
    }
    files.emplace(key, File{std::move(bytes), digest});
    return {LocalStorageStatus::ok, blob, {}};
}

// On success status is left alone and the pointer refers into the map, so it holds only while that
// entry stays there.
const MemoryAttachmentStorage::File* MemoryAttachmentStorage::verifiedFile(const AttachmentStoredBlob& blob,
                                                                         LocalStorageStatus& status) const {
    const auto found = files.find(blob.storageKey);
    if (found == files.end()) {
        status = LocalStorageStatus::missing;
        return nullptr;
    }
    if (found->second.digest != blob.contentIdentity || found->second.bytes.size() != blob.byteLength) {
        status = LocalStorageStatus::mismatch;
        return nullptr;
    }
    return &found->second;
}

// An empty host file answers mismatch, not invalid; a path absent from hostFiles answers missing.
AttachmentLocalStorageResult MemoryAttachmentStorage::storeSource(const AttachmentTransferTarget& target,
                                                                  std::string_view sourcePath) {
    LocalStorageStatus status = LocalStorageStatus::ok;
    if (injected(Operation::storeSource, status)) return storageFailure(status);
    if (!validTarget(target)) return storageFailure(LocalStorageStatus::invalid);
    const auto host = hostFiles.find(std::string(sourcePath));
    if (host == hostFiles.end()) return storageFailure(LocalStorageStatus::missing);
    if (host->second.empty()) return storageFailure(LocalStorageStatus::mismatch);
    return write(sourceKey(target), host->second);
}

// The key comes from the content, not the path: two host files with equal bytes share one entry,
// and caching the second answers verified.
AttachmentLocalStorageResult MemoryAttachmentStorage::cacheMedia(std::string_view sourcePath) {
    LocalStorageStatus status = LocalStorageStatus::ok;
    if (injected(Operation::cacheMedia, status)) return storageFailure(status);
    const auto host = hostFiles.find(std::string(sourcePath));
    if (host == hostFiles.end()) return storageFailure(LocalStorageStatus::missing);
    if (host->second.empty()) return storageFailure(LocalStorageStatus::mismatch);
    return write("media-cache/" + digestOf(host->second) + ".bin", host->second);
}

// Copies cached media into the transfer's own source file, which then no longer depends on the
// cache entry. A bad target answers failed here, where storeSource answers invalid.
AttachmentLocalStorageResult MemoryAttachmentStorage::snapshotCachedSource(const AttachmentTransferTarget& target,
                                                                           const AttachmentStoredBlob& cached) {
    LocalStorageStatus status = LocalStorageStatus::ok;
    if (injected(Operation::snapshotCachedSource, status)) return storageFailure(status);
    if (!validTarget(target)) return storageFailure(LocalStorageStatus::failed);
    const File* file = verifiedFile(cached, status);
    if (file == nullptr) return storageFailure(status);
    return write(sourceKey(target), file->bytes);
}

AttachmentLocalStorageResult MemoryAttachmentStorage::readCachedMedia(const AttachmentStoredBlob& cached) {
    LocalStorageStatus status = LocalStorageStatus::ok;
    if (injected(Operation::readCachedMedia, status)) return storageFailure(status);
    if (verifiedFile(cached, status) == nullptr) return storageFailure(status);
    return {LocalStorageStatus::verified, cached, {}};
}

AttachmentLocalStorageResult MemoryAttachmentStorage::storeChunk(const AttachmentTransferTarget& target,
                                                                 std::uint32_t chunkIndex,
                                                                 std::span<const std::uint8_t> ciphertext) {
    LocalStorageStatus status = LocalStorageStatus::ok;
    if (injected(Operation::storeChunk, status)) return storageFailure(status);
    if (!validTarget(target) || chunkIndex >= kAttachmentMaxChunkCount || ciphertext.empty() ||
        ciphertext.size() > kAttachmentEncryptedChunkMaxBytes) {
        return storageFailure(LocalStorageStatus::invalid);
    }
    return write(chunkKey(target, chunkIndex), std::vector<std::uint8_t>(ciphertext.begin(), ciphertext.end()));
}

// The caller has no digest to compare, so the blob is built from whatever the key holds now.
AttachmentLocalStorageResult MemoryAttachmentStorage::readChunk(const AttachmentTransferTarget& target,
                                                                std::uint32_t chunkIndex) {
    LocalStorageStatus status = LocalStorageStatus::ok;
    if (injected(Operation::readChunk, status)) return storageFailure(status);
    if (!validTarget(target) || chunkIndex >= kAttachmentMaxChunkCount)
        return storageFailure(LocalStorageStatus::invalid);
    const std::string key = chunkKey(target, chunkIndex);
    const auto found = files.find(key);
    if (found == files.end()) return storageFailure(LocalStorageStatus::missing);
    return {LocalStorageStatus::verified, AttachmentStoredBlob{key, found->second.digest, found->second.bytes.size()},
            {}};
}

AttachmentLocalBytesResult MemoryAttachmentStorage::chunkSource(const AttachmentStoredBlob& source,
                                                                std::uint64_t offset, std::uint64_t length) {
    LocalStorageStatus status = LocalStorageStatus::ok;
    if (injected(Operation::chunkSource, status)) return bytesFailure(status);
    // The offset is compared first so that the unsigned subtraction cannot wrap. With 10 bytes and
    // offset 8, length 2 passes and gives bytes 8 and 9, while length 3 is refused because only 2
    // remain.
    if (source.byteLength == 0 || length < 1 || length > kAttachmentPlaintextChunkBytes ||
        offset > source.byteLength || source.byteLength - offset < length) {
        return bytesFailure(LocalStorageStatus::invalid);
    }
    // The range was checked against the blob's length; this confirms the file has that same
    // length, so the iterators below stay inside it.
    const File* file = verifiedFile(source, status);
    if (file == nullptr) return bytesFailure(status);
    const auto begin = file->bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    return {LocalStorageStatus::ok,
            SensitiveBytes(std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(length))),
            {}};
}

AttachmentLocalBytesResult MemoryAttachmentStorage::readStoredChunk(const AttachmentStoredBlob& chunk) {
    LocalStorageStatus status = LocalStorageStatus::ok;
    if (injected(Operation::readStoredChunk, status)) return bytesFailure(status);
    if (chunk.byteLength == 0 || chunk.byteLength > kAttachmentEncryptedChunkMaxBytes) {
        return bytesFailure(LocalStorageStatus::invalid);
    }
    const File* file = verifiedFile(chunk, status);
    if (file == nullptr) return bytesFailure(status);
    return {LocalStorageStatus::ok, SensitiveBytes(std::vector<std::uint8_t>(file->bytes)), {}};
}

// Takes at most one plaintext chunk's size, where storeChunk allows the encrypted size. The
// separate folder lets both forms of one index exist together.
AttachmentLocalStorageResult MemoryAttachmentStorage::storeAuthenticatedChunk(const AttachmentTransferTarget& target,
                                                                              std::uint32_t chunkIndex,
                                                                              std::span<const std::uint8_t> plaintext) {
    LocalStorageStatus status = LocalStorageStatus::ok;
    if (injected(Operation::storeAuthenticatedChunk, status)) return storageFailure(status);
    if (!validTarget(target) || chunkIndex >= kAttachmentMaxChunkCount || plaintext.empty() ||
        plaintext.size() > kAttachmentPlaintextChunkBytes) {
        return storageFailure(LocalStorageStatus::invalid);
    }
    return write(authenticatedKey(target, chunkIndex), std::vector<std::uint8_t>(plaintext.begin(), plaintext.end()));
}

AttachmentLocalStorageResult MemoryAttachmentStorage::assembleAuthenticatedChunks(
    const AttachmentTransferTarget& target, std::uint32_t chunkCount) {
    LocalStorageStatus status = LocalStorageStatus::ok;
    if (injected(Operation::assembleAuthenticatedChunks, status)) return storageFailure(status);
    if (!validTarget(target) || chunkCount < 1 || chunkCount > kAttachmentMaxChunkCount) {
        return storageFailure(LocalStorageStatus::invalid);
    }
    std::vector<std::uint8_t> joined;
    // Room for full chunks, an upper bound since a chunk may be shorter; widening to size_t first
    // keeps the product out of 32-bit arithmetic on 64-bit builds.
    joined.reserve(std::size_t{chunkCount} * kAttachmentPlaintextChunkBytes);
    // Joins indexes 0 to chunkCount - 1 in order, whatever order they were stored in. A gap
    // answers missing before anything is written, so the call can be repeated once the chunk
    // arrives. The chunks stay in the map afterwards, and assembling the same ones again answers
    // verified.
    for (std::uint32_t index = 0; index < chunkCount; ++index) {
        const auto found = files.find(authenticatedKey(target, index));
        if (found == files.end()) return storageFailure(LocalStorageStatus::missing);
        joined.insert(joined.end(), found->second.bytes.begin(), found->second.bytes.end());
    }
    return write(assembledKey(target), std::move(joined));
}

}  // namespace vesk::runtime::testing
