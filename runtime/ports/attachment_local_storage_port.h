// The host's attachment storage: the files of attachment transfers (an upload's plaintext source,
// encrypted chunks, a download's authenticated plaintext chunks and assembled file) and the media
// cache. The runtime never touches these files itself; every file reaches it only together with
// its storage key, content digest and length.
//
// Contract of every operation:
//  - A store never overwrites: storing under a name that already holds the same bytes answers
//    `verified` with the blob, other bytes `mismatch`.
//  - A blob accompanies `ok` and `verified` only; every other status carries none. A success
//    without a blob is a broken answer, and callers treat it as one.
//  - `failed` is the one passing failure (input/output); `changed` (the file changed while it was
//    read) and the other statuses are not retried by the caller as they are.
//  - Byte answers (`chunkSource`, `readStoredChunk`) carry bytes only with `ok`, in a wiping
//    buffer: they are plaintexts and ciphertexts.
// The operations are declared in their fixed slot order, the destructor first.
#pragma once

#include "ports/attachment_limits.h"
#include "ports/attachment_transfer_record.h"

#include "core/sensitive_bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::runtime {

// The numbers cross the host interface (as the callback code minus one), so they never change.
enum class AttachmentLocalStorageStatus : std::uint32_t {
    ok = 0,        // written, or the bytes were read
    verified = 1,  // an existing file was found and checked, or the same bytes were already stored
    mismatch = 2,  // content, digest or length differ from what was expected
    missing = 3,   // the file or one of its folders does not exist
    invalid = 4,   // an argument breaks the rules
    changed = 5,   // the file changed while it was being read
    failed = 6,    // any other failure: input/output, access, a host answer that does not fit
};

struct AttachmentLocalStorageResult {
    AttachmentLocalStorageStatus status = AttachmentLocalStorageStatus::failed;
    std::optional<AttachmentStoredBlob> blob;  // with ok and verified only
    std::string reason;

    // ok or verified.
    bool succeeded() const {
        return status == AttachmentLocalStorageStatus::ok || status == AttachmentLocalStorageStatus::verified;
    }
    // ok or verified, with the blob that describes the file.
    bool succeededWithBlob() const { return succeeded() && blob.has_value(); }
};

struct AttachmentLocalBytesResult {
    AttachmentLocalStorageStatus status = AttachmentLocalStorageStatus::failed;
    SensitiveBytes bytes;  // exactly the bytes asked for with ok; empty otherwise
    std::string reason;
};

class AttachmentLocalStoragePort {
public:
    virtual ~AttachmentLocalStoragePort() = default;

    // Copies the local file the host names into the transfer's folder as its source.
    virtual AttachmentLocalStorageResult storeSource(const AttachmentTransferTarget& target,
                                                     std::string_view sourcePath) = 0;

    // Copies the local file into the media cache, named by its SHA-256 (64 lower-case digits).
    virtual AttachmentLocalStorageResult cacheMedia(std::string_view sourcePath) = 0;

    // Copies a verified media cache entry into the transfer's folder as its source.
    virtual AttachmentLocalStorageResult snapshotCachedSource(const AttachmentTransferTarget& target,
                                                              const AttachmentStoredBlob& cached) = 0;

    // Checks that the cache entry still holds the blob's digest and length: verified with it,
    // mismatch when it differs, missing when it is gone.
    virtual AttachmentLocalStorageResult readCachedMedia(const AttachmentStoredBlob& cached) = 0;

    // Keeps one encrypted chunk (index below 8192, 1..262173 bytes) of the transfer.
    virtual AttachmentLocalStorageResult storeChunk(const AttachmentTransferTarget& target, std::uint32_t chunkIndex,
                                                    std::span<const std::uint8_t> ciphertext) = 0;

    // Describes the stored encrypted chunk (key, digest and length, computed by reading it)
    // without handing its bytes out; missing when there is none.
    virtual AttachmentLocalStorageResult readChunk(const AttachmentTransferTarget& target,
                                                   std::uint32_t chunkIndex) = 0;

    // `length` (1..262144) bytes of a stored source from `offset`, checked against the source.
    virtual AttachmentLocalBytesResult chunkSource(const AttachmentStoredBlob& source, std::uint64_t offset,
                                                   std::uint64_t length) = 0;

    // The whole stored encrypted chunk (at most 262173 bytes) after checking its digest and length.
    virtual AttachmentLocalBytesResult readStoredChunk(const AttachmentStoredBlob& chunk) = 0;

    // Keeps one authenticated plaintext chunk (1..262144 bytes) of a download.
    virtual AttachmentLocalStorageResult storeAuthenticatedChunk(const AttachmentTransferTarget& target,
                                                                 std::uint32_t chunkIndex,
                                                                 std::span<const std::uint8_t> plaintext) = 0;

    // Joins authenticated chunks 0..chunkCount-1 into the transfer's assembled file and describes
    // it; missing when a chunk file is missing.
    virtual AttachmentLocalStorageResult assembleAuthenticatedChunks(const AttachmentTransferTarget& target,
                                                                     std::uint32_t chunkCount) = 0;

    // True when the host keeps authenticated chunks and assembles them: downloads are possible.
    virtual bool supportsInboundAttachments() const = 0;

protected:
    AttachmentLocalStoragePort() = default;
    AttachmentLocalStoragePort(const AttachmentLocalStoragePort&) = default;
    AttachmentLocalStoragePort& operator=(const AttachmentLocalStoragePort&) = default;
};

}  // namespace vesk::runtime
