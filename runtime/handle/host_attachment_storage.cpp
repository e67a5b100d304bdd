/*
 * Adapts a table of host callbacks to the runtime's attachment storage port. Operations that yield
 * a blob hand the callback a fresh result struct and pass it through
 * validateAttachmentPlatformResult; the two byte readers check their arguments first and then fill
 * a buffer through readPlatformBytes. Both paths map status codes with attachmentCallbackStatus
 * and end in a port result whose reason explains a refusal. The methods call table entries without
 * testing them for null, so hasEveryAttachmentCallback has to hold before
 * makeHostAttachmentStorage is used.
 */
#include "handle/host_attachment_storage.h"

#include "attachment/media_cache_rules.h"
#include "core/enum_number.h"
#include "ports/attachment_limits.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

using LocalStorageStatus = AttachmentLocalStorageStatus;

// Callback status codes and their port statuses: 1..6 <-> 0..5.
constexpr std::uint32_t kFirstCallbackCode = VESK_RUNTIME_ATTACHMENT_CALLBACK_OK;
// Together with kFirstCallbackCode this bounds the codes that attachmentCallbackStatus may shift
// and cast; a code outside the two must not reach the cast.
constexpr std::uint32_t kLastCallbackCode = VESK_RUNTIME_ATTACHMENT_CALLBACK_CHANGED;

// The blob stays empty in a refusal, so a caller cannot pick up a storage key or digest from an
// answer that failed.
AttachmentLocalStorageResult refusal(LocalStorageStatus status, std::string_view reason) {
    return {status, std::nullopt, std::string(reason)};
}

AttachmentLocalBytesResult bytesRefusal(LocalStorageStatus status, std::string_view reason) {
    AttachmentLocalBytesResult result;
    result.status = status;
    result.reason = std::string(reason);
    return result;
}

bool storageTextHoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Applied in both directions: to blobs the host reports in a result and to blobs a caller wants
// read, so a malformed key or digest is neither accepted from a callback nor passed to
// chunk_source or read_stored_chunk.
bool wellFormedBlob(const AttachmentStoredBlob& blob) {
    return !blob.storageKey.empty() && blob.storageKey.size() <= kAttachmentStorageKeyMaxBytes &&
           !storageTextHoldsNul(blob.storageKey) &&
           isLowercaseHexText(blob.contentIdentity, kAttachmentContentDigestChars) && blob.byteLength != 0;
}

// Borrows the characters and adds no terminator, so the host must go by the length, and the text
// has to outlive the callback.
VeskRuntimeText viewOf(std::string_view text) {
    return VeskRuntimeText{text.data(), static_cast<std::uint64_t>(text.size())};
}

VeskRuntimeBytes bytesViewOf(std::span<const std::uint8_t> bytes) {
    return VeskRuntimeBytes{bytes.data(), static_cast<std::uint64_t>(bytes.size())};
}

// Zero-filled and stamped, as every result-writing callback receives it.
VeskRuntimeAttachmentPlatformResultV1 freshResult() {
    // The braces zero every member, so reserved words and lengths that a callback leaves untouched
    // pass the later checks. An untouched status is 0, which lies below the first callback code
    // and therefore maps to failed.
    VeskRuntimeAttachmentPlatformResultV1 result{};
    result.size = kAttachmentPlatformResultSize;
    result.version = kAttachmentPlatformResultVersion;
    return result;
}

// Keeps no state besides the table: each method builds its views and result on the stack, and the
// table's user_data goes back unchanged as the first argument of each callback.
class AttachmentStorage final : public AttachmentLocalStoragePort {
public:
    explicit AttachmentStorage(const VeskRuntimeInstallAttachmentStorageRequestV3& table) : table_(table) {}

    // The pattern of the result-writing methods: the views are named locals because the callback
    // receives their addresses, which must stay valid until it returns. The return value and the
    // struct are validated together, as either one can turn the answer into a refusal.
    AttachmentLocalStorageResult storeSource(const AttachmentTransferTarget& target,
                                             std::string_view sourcePath) override {
        const VeskRuntimeText id = viewOf(target.transferId);
        const VeskRuntimeText path = viewOf(sourcePath);
        VeskRuntimeAttachmentPlatformResultV1 out = freshResult();
        const std::uint32_t returned = table_.store_source(table_.user_data, &id, target.generation, &path, &out);
        return validateAttachmentPlatformResult(returned, out);
    }

    AttachmentLocalStorageResult cacheMedia(std::string_view sourcePath) override {
        const VeskRuntimeText path = viewOf(sourcePath);
        VeskRuntimeAttachmentPlatformResultV1 out = freshResult();
        const std::uint32_t returned = table_.cache_media(table_.user_data, &path, &out);
        return validateAttachmentPlatformResult(returned, out);
    }

    AttachmentLocalStorageResult snapshotCachedSource(const AttachmentTransferTarget& target,
                                                      const AttachmentStoredBlob& cached) override {
        const VeskRuntimeText id = viewOf(target.transferId);
        const VeskRuntimeText key = viewOf(cached.storageKey);
        const VeskRuntimeText digest = viewOf(cached.contentIdentity);
        VeskRuntimeAttachmentPlatformResultV1 out = freshResult();
        const std::uint32_t returned = table_.snapshot_cached_source(table_.user_data, &id, target.generation, &key,
                                                                     &digest, cached.byteLength, &out);
        return validateAttachmentPlatformResult(returned, out);
    }

    AttachmentLocalStorageResult readCachedMedia(const AttachmentStoredBlob& cached) override {
        const VeskRuntimeText key = viewOf(cached.storageKey);
        const VeskRuntimeText digest = viewOf(cached.contentIdentity);
        VeskRuntimeAttachmentPlatformResultV1 out = freshResult();
        const std::uint32_t returned =
            table_.read_cached_media(table_.user_data, &key, &digest, cached.byteLength, &out);
        return validateAttachmentPlatformResult(returned, out);
    }

    AttachmentLocalStorageResult storeChunk(const AttachmentTransferTarget& target, std::uint32_t chunkIndex,
                                            std::span<const std::uint8_t> ciphertext) override {
        return storeChunkWith(table_.store_chunk, target, chunkIndex, ciphertext);
    }

    // Yields the description of a stored chunk, not its content; the bytes come from
    // readStoredChunk, which takes such a blob.
    AttachmentLocalStorageResult readChunk(const AttachmentTransferTarget& target, std::uint32_t chunkIndex) override {
        const VeskRuntimeText id = viewOf(target.transferId);
        VeskRuntimeAttachmentPlatformResultV1 out = freshResult();
        const std::uint32_t returned = table_.read_chunk(table_.user_data, &id, target.generation, chunkIndex, &out);
        return validateAttachmentPlatformResult(returned, out);
    }

    AttachmentLocalBytesResult chunkSource(const AttachmentStoredBlob& source, std::uint64_t offset,
                                           std::uint64_t length) override {
        // Subtracting only once offset <= byteLength is known keeps the unsigned difference from
        // wrapping, and the sum offset + length, which could overflow, is never formed. In a blob
        // of 100 bytes, offset 90 with length 10 fits, since 100 - 90 >= 10; length 11 does not,
        // and offset 101 stops before the subtraction.
        const bool inRange = length >= 1 && length <= kAttachmentPlaintextChunkBytes && offset <= source.byteLength &&
                             source.byteLength - offset >= length;
        // Checked before the buffer is allocated, so `length` cannot ask for more memory than one
        // plaintext chunk.
        if (!wellFormedBlob(source) || !inRange) {
            return bytesRefusal(LocalStorageStatus::invalid, kAttachmentPlatformLoadInvalid);
        }
        // Capturing by reference works because readPlatformBytes runs the lambda before it returns
        // and does not keep it. The host receives the whole blob's size as well as the part
        // wanted.
        return readPlatformBytes(source, length, [&](const VeskRuntimeText& key, const VeskRuntimeText& digest,
                                                     VeskRuntimeAttachmentReadBuffer& buffer) {
            return table_.chunk_source(table_.user_data, &key, &digest, source.byteLength, offset, length, &buffer);
        });
    }

    AttachmentLocalBytesResult readStoredChunk(const AttachmentStoredBlob& chunk) override {
        // A stored chunk is read whole, so its own byteLength becomes the buffer size and has to
        // be capped here; wellFormedBlob has already ruled out zero.
        if (!wellFormedBlob(chunk) || chunk.byteLength > kAttachmentEncryptedChunkMaxBytes) {
            return bytesRefusal(LocalStorageStatus::invalid, kAttachmentPlatformLoadInvalid);
        }
        return readPlatformBytes(chunk, chunk.byteLength, [&](const VeskRuntimeText& key,
                                                              const VeskRuntimeText& digest,
                                                              VeskRuntimeAttachmentReadBuffer& buffer) {
            return table_.read_stored_chunk(table_.user_data, &key, &digest, chunk.byteLength, &buffer);
        });
    }

    // Takes plaintext where storeChunk takes ciphertext. The two share storeChunkWith and differ
    // only in the table entry they name, so swapping the entries would send decrypted bytes to the
    // callback for encrypted ones.
    AttachmentLocalStorageResult storeAuthenticatedChunk(const AttachmentTransferTarget& target,
                                                         std::uint32_t chunkIndex,
                                                         std::span<const std::uint8_t> plaintext) override {
        return storeChunkWith(table_.store_authenticated_chunk, target, chunkIndex, plaintext);
    }

    // No chunk data or blobs are passed: the host gets the transfer, its generation and the number
    // of chunks, and has to find the chunks by these.
    AttachmentLocalStorageResult assembleAuthenticatedChunks(const AttachmentTransferTarget& target,
                                                             std::uint32_t chunkCount) override {
        const VeskRuntimeText id = viewOf(target.transferId);
        VeskRuntimeAttachmentPlatformResultV1 out = freshResult();
        const std::uint32_t returned =
            table_.assemble_authenticated_chunks(table_.user_data, &id, target.generation, chunkCount, &out);
        return validateAttachmentPlatformResult(returned, out);
    }

    // A table that passed hasEveryAttachmentCallback answers true, as both pointers are among
    // those tested there.
    bool supportsInboundAttachments() const override {
        return table_.store_authenticated_chunk != nullptr && table_.assemble_authenticated_chunks != nullptr;
    }

private:
    AttachmentLocalStorageResult storeChunkWith(VeskRuntimeAttachmentStoreChunkCallback callback,
                                                const AttachmentTransferTarget& target, std::uint32_t chunkIndex,
                                                std::span<const std::uint8_t> bytes) {
        const VeskRuntimeText id = viewOf(target.transferId);
        const VeskRuntimeBytes view = bytesViewOf(bytes);
        VeskRuntimeAttachmentPlatformResultV1 out = freshResult();
        const std::uint32_t returned = callback(table_.user_data, &id, target.generation, chunkIndex, &view, &out);
        return validateAttachmentPlatformResult(returned, out);
    }

    // `wanted` bytes of the blob into a zero-filled buffer; a buffer that is not handed out is
    // released through SensitiveBytes, which wipes it.
    template <typename Read>
    AttachmentLocalBytesResult readPlatformBytes(const AttachmentStoredBlob& blob, std::uint64_t wanted, Read read) {
        // Both callers have excluded zero and capped `wanted` at a chunk size, so the cast loses
        // nothing and data() points at real storage.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(wanted), 0);
        // Starts at 0 while `wanted` is at least 1, so a callback that answers ok but reports no
        // length is refused below.
        std::uint64_t written = 0;
        VeskRuntimeAttachmentReadBuffer target{buffer.data(), wanted, &written};
        const VeskRuntimeText key = viewOf(blob.storageKey);
        const VeskRuntimeText digest = viewOf(blob.contentIdentity);
        const LocalStorageStatus mapped = attachmentCallbackStatus(read(key, digest, target));
        // A wrong count fails like a bad status: 4096 bytes wanted and 4095 reported with ok gives
        // failed, not a shortened result. Only ok passes; verified, a success for the
        // result-writing callbacks, is refused here under its own status.
        if (mapped != LocalStorageStatus::ok || written != wanted) {
            const SensitiveBytes discarded(std::move(buffer));
            return bytesRefusal(mapped == LocalStorageStatus::ok ? LocalStorageStatus::failed : mapped,
                                kAttachmentPlatformLoadFailed);
        }
        AttachmentLocalBytesResult result;
        result.status = LocalStorageStatus::ok;
        result.bytes = SensitiveBytes(std::move(buffer));
        return result;
    }

    const VeskRuntimeInstallAttachmentStorageRequestV3 table_;
};

}  // namespace

AttachmentLocalStorageStatus attachmentCallbackStatus(std::uint32_t code) noexcept {
    // The range test must come before the subtraction, since code 0 would wrap around. Code 1
    // becomes 0 and 6 becomes 5, while 7 gives failed. The cast relies on the port's statuses
    // standing in the same order as the callback codes, so neither set can be reordered alone.
    if (code < kFirstCallbackCode || code > kLastCallbackCode) return LocalStorageStatus::failed;
    return static_cast<LocalStorageStatus>(code - kFirstCallbackCode);
}

AttachmentLocalStorageResult validateAttachmentPlatformResult(std::uint32_t returned,
                                                              const VeskRuntimeAttachmentPlatformResultV1& result) {
    // The three lengths are checked before any text is built from them, as the constructions below
    // would otherwise read past the fixed arrays. A length equal to its array's size is accepted,
    // because the texts need no terminator. `size` is only a lower bound, whereas `version` must
    // match exactly.
    if (returned != 0 || result.size < kAttachmentPlatformResultSize ||
        result.version != kAttachmentPlatformResultVersion || result.reserved0 != 0 || result.reserved1 != 0 ||
        result.storageKeyLength > sizeof result.storageKey || result.contentDigestLength > sizeof result.contentDigest ||
        result.reasonLength > sizeof result.reason) {
        return refusal(LocalStorageStatus::failed, kAttachmentPlatformResultInvalid);
    }
    const LocalStorageStatus status = attachmentCallbackStatus(result.status);
    const std::string_view reason(result.reason, result.reasonLength);
    if (storageTextHoldsNul(reason)) return refusal(LocalStorageStatus::failed, kAttachmentPlatformResultInvalid);
    // A refusal leaves here with the host's own status and reason. Its key, digest and byte length
    // are not examined, so the host may leave them zero.
    if (status != LocalStorageStatus::ok && status != LocalStorageStatus::verified) return refusal(status, reason);

    AttachmentStoredBlob blob{std::string(result.storageKey, result.storageKeyLength),
                              std::string(result.contentDigest, result.contentDigestLength), result.byteLength};
    // A success without a usable blob becomes failed, for example when the digest has 63
    // characters or the byte length is 0; the fixed reason then replaces the host's.
    if (!wellFormedBlob(blob)) return refusal(LocalStorageStatus::failed, kAttachmentPlatformBlobInvalid);
    // Verified is passed on as such and not folded into ok, and a success may carry a reason too.
    return {status, std::move(blob), std::string(reason)};
}

// user_data is not part of the test: it is only handed back to the callbacks, so null is a valid
// value for it.
bool hasEveryAttachmentCallback(const VeskRuntimeInstallAttachmentStorageRequestV3& table) noexcept {
    return table.store_source != nullptr && table.store_chunk != nullptr && table.read_chunk != nullptr &&
           table.chunk_source != nullptr && table.read_stored_chunk != nullptr &&
           table.store_authenticated_chunk != nullptr && table.assemble_authenticated_chunks != nullptr &&
           table.cache_media != nullptr && table.snapshot_cached_source != nullptr &&
           table.read_cached_media != nullptr;
}

// The ranges come from the arrays themselves, so the check follows their declared lengths.
bool attachmentTableReservedZero(const VeskRuntimeInstallAttachmentStorageRequestV3& table) noexcept {
    const auto zero = [](std::uint32_t word) { return word == 0; };
    return std::all_of(std::begin(table.reserved2), std::end(table.reserved2), zero) &&
           std::all_of(std::begin(table.reserved3), std::end(table.reserved3), zero);
}

// The copy covers the pointers only: whatever user_data refers to must stay valid for as long as
// the storage is used.
std::unique_ptr<AttachmentLocalStoragePort> makeHostAttachmentStorage(
    const VeskRuntimeInstallAttachmentStorageRequestV3& table) {
    return std::make_unique<AttachmentStorage>(table);
}

}  // namespace vesk::runtime
