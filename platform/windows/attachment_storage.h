// The attachment files of one profile: the runtime's AttachmentLocalStoragePort on local files,
// in the folder "attachments" of the profile folder. It keeps per transfer the plaintext source
// ("source.bin"), the encrypted chunks ("chunks/"), the authenticated plaintext chunks of a
// download ("authenticated/") and the reassembled download ("assembled.bin"), and the
// content-addressed media cache ("media-cache/<sha256>.bin").
//
// Invariants:
//  - A file appears only complete: written to "<name>.new", flushed, made read-only (0400), moved
//    into place without replacing anything, its folder flushed. A stored file is never
//    overwritten or repaired: a second store of one key answers `verified` for the same bytes and
//    `mismatch` for others.
//  - Only keys of the fixed forms of attachment_storage_keys.h reach the disk. A transfer's folder
//    is named by a digest of its id and generation, never by the id; a key is re-validated on
//    every use and resolved component by component with openat(O_NOFOLLOW) from the held storage
//    folder, every folder on the way owned by us and owner-only.
//  - Every read checks that the file is a regular file of ours with one link and mode 0400, and
//    digests the whole file (or, for chunkSource, each touched chunk against the source's chunk
//    digests) before anything is answered as verified. A file that changed while it was read
//    answers `changed`; one whose content differs from its blob answers `mismatch`.
//  - Arguments are checked before the disk is touched (`invalid`). Failures carry the reason
//    "attachment_storage_failed"; byte reads carry none. Nothing is logged and nothing throws
//    for input/output or validation failures.
//
// Concurrency: none. The client layer calls one store from its session thread, one call at a
// time; the one piece of memory state (the chunk digests of the source last read by chunkSource)
// is read and replaced without a lock.
#pragma once

#include "ports/attachment_local_storage_port.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::windows_platform {

class AttachmentStorage final : public runtime::AttachmentLocalStoragePort {
public:
    // Receives a stored file in blocks of at most 65536 bytes; false stops the stream.
    using ByteSink = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;

    // The store of the profile folder (a normal absolute path to an existing folder of ours,
    // owner-only, reached without a link): creates "attachments" in it when missing and flushes
    // the profile folder. Nothing on any failure.
    static std::unique_ptr<AttachmentStorage> open(std::string_view profileFolder);

    ~AttachmentStorage() override;
    AttachmentStorage(const AttachmentStorage&) = delete;
    AttachmentStorage& operator=(const AttachmentStorage&) = delete;

    runtime::AttachmentLocalStorageResult storeSource(const runtime::AttachmentTransferTarget& target,
                                                      std::string_view sourcePath) override;
    runtime::AttachmentLocalStorageResult cacheMedia(std::string_view sourcePath) override;
    runtime::AttachmentLocalStorageResult snapshotCachedSource(const runtime::AttachmentTransferTarget& target,
                                                               const runtime::AttachmentStoredBlob& cached) override;
    runtime::AttachmentLocalStorageResult readCachedMedia(const runtime::AttachmentStoredBlob& cached) override;
    runtime::AttachmentLocalStorageResult storeChunk(const runtime::AttachmentTransferTarget& target,
                                                     std::uint32_t chunkIndex,
                                                     std::span<const std::uint8_t> ciphertext) override;
    runtime::AttachmentLocalStorageResult readChunk(const runtime::AttachmentTransferTarget& target,
                                                    std::uint32_t chunkIndex) override;
    runtime::AttachmentLocalBytesResult chunkSource(const runtime::AttachmentStoredBlob& source, std::uint64_t offset,
                                                    std::uint64_t length) override;
    runtime::AttachmentLocalBytesResult readStoredChunk(const runtime::AttachmentStoredBlob& chunk) override;
    runtime::AttachmentLocalStorageResult storeAuthenticatedChunk(const runtime::AttachmentTransferTarget& target,
                                                                  std::uint32_t chunkIndex,
                                                                  std::span<const std::uint8_t> plaintext) override;
    runtime::AttachmentLocalStorageResult assembleAuthenticatedChunks(const runtime::AttachmentTransferTarget& target,
                                                                      std::uint32_t chunkCount) override;
    bool supportsInboundAttachments() const override;

    // Stores photo bytes the client generated (1..245760) in the media cache and answers the
    // absolute path of the stored file; nothing on any failure.
    std::optional<std::string> publishGeneratedPhoto(std::span<const std::uint8_t> bytes);

    // The keys of the media cache entries on disk; temporary and stray files are left out. An
    // empty list when the cache folder does not exist or cannot be read.
    std::vector<std::string> listMediaCache();

    // Removes one media cache entry; false for a key outside "media-cache/" or a failure.
    bool removeMediaCacheEntry(std::string_view storageKey);

    // Removes the transfer's whole folder; a folder that never existed counts as removed.
    bool removeTransferFiles(const runtime::AttachmentTransferTarget& target);

    // Feeds a stored "source.bin", "assembled.bin" or media cache entry to the sink, then checks
    // it: `verified` only when digest and length matched the blob. The sink has received every
    // block when the answer comes, so a consumer keeps what it received only on `verified`.
    runtime::AttachmentLocalStorageStatus streamStoredBlob(const runtime::AttachmentStoredBlob& blob,
                                                           const ByteSink& sink);

    // The storage folder: the profile folder + "/attachments".
    const std::string& root() const noexcept { return root_; }

private:
    struct SourceDigestCache {
        std::string storageKey;
        std::string sha256;
        std::uint64_t byteLength = 0;
        std::vector<std::string> chunkDigests;  // one per 262144-byte chunk, the last one shorter
    };

    explicit AttachmentStorage(std::string root);

    std::string root_;
    std::optional<SourceDigestCache> sourceCache_;
};

}  // namespace vesk::windows_platform
