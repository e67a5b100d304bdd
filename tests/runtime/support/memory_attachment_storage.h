// An in-memory stand-in for the host's attachment storage, with the rules of the real one: files
// are named by a per-transfer folder (a digest of the transfer id and generation), never
// overwritten (the same bytes again answer verified, other bytes mismatch), and described by
// their SHA-256 in lower-case hexadecimal and their length. Host files for storeSource and
// cacheMedia are given by path in `hostFiles`.
//
// Switches: `failNext` makes the next call of an operation answer the given status (no blob, no
// bytes, nothing written); `calls` counts the calls of each operation; `inbound` is what
// supportsInboundAttachments answers.
#pragma once

#include "ports/attachment_local_storage_port.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing {

class MemoryAttachmentStorage final : public AttachmentLocalStoragePort {
public:
    enum class Operation {
        storeSource,
        cacheMedia,
        snapshotCachedSource,
        readCachedMedia,
        storeChunk,
        readChunk,
        chunkSource,
        readStoredChunk,
        storeAuthenticatedChunk,
        assembleAuthenticatedChunks,
    };

    struct File {
        std::vector<std::uint8_t> bytes;
        std::string digest;
    };

    AttachmentLocalStorageResult storeSource(const AttachmentTransferTarget& target, std::string_view sourcePath) override;
    AttachmentLocalStorageResult cacheMedia(std::string_view sourcePath) override;
    AttachmentLocalStorageResult snapshotCachedSource(const AttachmentTransferTarget& target,
                                                      const AttachmentStoredBlob& cached) override;
    AttachmentLocalStorageResult readCachedMedia(const AttachmentStoredBlob& cached) override;
    AttachmentLocalStorageResult storeChunk(const AttachmentTransferTarget& target, std::uint32_t chunkIndex,
                                            std::span<const std::uint8_t> ciphertext) override;
    AttachmentLocalStorageResult readChunk(const AttachmentTransferTarget& target, std::uint32_t chunkIndex) override;
    AttachmentLocalBytesResult chunkSource(const AttachmentStoredBlob& source, std::uint64_t offset,
                                           std::uint64_t length) override;
    AttachmentLocalBytesResult readStoredChunk(const AttachmentStoredBlob& chunk) override;
    AttachmentLocalStorageResult storeAuthenticatedChunk(const AttachmentTransferTarget& target,
                                                         std::uint32_t chunkIndex,
                                                         std::span<const std::uint8_t> plaintext) override;
    AttachmentLocalStorageResult assembleAuthenticatedChunks(const AttachmentTransferTarget& target,
                                                             std::uint32_t chunkCount) override;
    bool supportsInboundAttachments() const override { return inbound; }

    // SHA-256 of the bytes as 64 lower-case hexadecimal digits.
    static std::string digestOf(std::span<const std::uint8_t> bytes);

    // Storage keys of the transfer's files.
    static std::string sourceKey(const AttachmentTransferTarget& target);
    static std::string chunkKey(const AttachmentTransferTarget& target, std::uint32_t chunkIndex);
    static std::string authenticatedKey(const AttachmentTransferTarget& target, std::uint32_t chunkIndex);
    static std::string assembledKey(const AttachmentTransferTarget& target);

    // Puts other bytes under an existing key, as a file replaced behind the storage's back.
    void replaceFile(const std::string& key, std::vector<std::uint8_t> bytes);

    std::map<std::string, std::vector<std::uint8_t>> hostFiles;
    std::map<std::string, File> files;
    std::map<Operation, AttachmentLocalStorageStatus> failNext;
    std::map<Operation, int> calls;
    bool inbound = true;

private:
    // Counts the call; true with `status` set when a failure was switched on for it.
    bool injected(Operation operation, AttachmentLocalStorageStatus& status);
    AttachmentLocalStorageResult write(const std::string& key, std::vector<std::uint8_t> bytes);
    // The stored file the blob names when its digest and length still match; `status` says why not.
    const File* verifiedFile(const AttachmentStoredBlob& blob, AttachmentLocalStorageStatus& status) const;
};

}  // namespace vesk::runtime::testing
