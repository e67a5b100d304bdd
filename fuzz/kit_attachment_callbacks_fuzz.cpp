// The attachment store callbacks as the runtime calls them, over arbitrary C arguments and
// arbitrary answers of the storage behind them (a fake port that answers from the input). The
// first byte picks the callback.
// Properties: no crash, report or exception; the storage is reached only with arguments inside
// the bridge's rules (texts 1..bound bytes without NUL, a non-zero generation, chunk bytes
// 1..bound); a blob callback returns 8 and leaves the struct untouched, or 0 with a cleared and
// well-formed result (status 1..7, a key of at most 512 bytes and a 64-byte digest only with a
// blob, no reason); a byte callback returns 1..7 and reports exactly the wanted count with 1 or 2,
// else 0.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kit/runtime/attachment_store_bridge.h"

#include "ports/attachment_local_storage_port.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace vesk::runtime;

namespace {

// What a blob callback returns when it cannot use the call. It is a return value only; a status
// inside the struct stays within 1..7.
constexpr std::uint32_t kUnusable = 8;

// The bound is inclusive: with a max of 128, a text of 128 bytes fits and one of 129 does not.
// Empty text never fits.
bool fits(std::string_view text, std::size_t max) {
    return !text.empty() && text.size() <= max && text.find('\0') == std::string_view::npos;
}

void checkTarget(const AttachmentTransferTarget& target) {
    FUZZ_CHECK(fits(target.transferId, 128) && target.generation != 0);
}

// For the identity 64 is an upper bound here, not an exact length, and the blob's byte count is
// left unchecked.
void checkBlob(const AttachmentStoredBlob& blob) {
    FUZZ_CHECK(fits(blob.storageKey, 512) && fits(blob.contentIdentity, 64));
}

// Answers from the input; checks what reaches it.
class InputStorage final : public AttachmentLocalStoragePort {
public:
    // The storage draws from the same input as the harness and keeps only a reference, so the
    // input has to outlive it. The callback's arguments are drawn before the call, and the answers
    // come from the bytes after them.
    explicit InputStorage(FuzzInput& in) : in_(in) {}

    AttachmentLocalStorageResult storeSource(const AttachmentTransferTarget& target, std::string_view path) override {
        checkTarget(target);
        FUZZ_CHECK(fits(path, 32768));
        return answer();
    }
    AttachmentLocalStorageResult cacheMedia(std::string_view path) override {
        FUZZ_CHECK(fits(path, 32768));
        return answer();
    }
    AttachmentLocalStorageResult snapshotCachedSource(const AttachmentTransferTarget& target,
                                                      const AttachmentStoredBlob& cached) override {
        checkTarget(target);
        checkBlob(cached);
        return answer();
    }
    AttachmentLocalStorageResult readCachedMedia(const AttachmentStoredBlob& cached) override {
        checkBlob(cached);
        return answer();
    }
    // The chunk index has no name because no rule applies to it: whatever 32-bit value arrives is
    // accepted.
    AttachmentLocalStorageResult storeChunk(const AttachmentTransferTarget& target, std::uint32_t,
                                            std::span<const std::uint8_t> bytes) override {
        checkTarget(target);
        FUZZ_CHECK(!bytes.empty() && bytes.size() <= 262173);
        return answer();
    }
    AttachmentLocalStorageResult readChunk(const AttachmentTransferTarget& target, std::uint32_t) override {
        checkTarget(target);
        return answer();
    }
    // The offset is ignored, while the length goes to bytesAnswer, which checks its range before
    // making up a reply.
    AttachmentLocalBytesResult chunkSource(const AttachmentStoredBlob& source, std::uint64_t,
                                           std::uint64_t length) override {
        checkBlob(source);
        return bytesAnswer(length);
    }
    // The number of bytes wanted travels in the blob itself, so byteLength has to be within
    // 1..262173 by the time it gets here.
    AttachmentLocalBytesResult readStoredChunk(const AttachmentStoredBlob& chunk) override {
        checkBlob(chunk);
        return bytesAnswer(chunk.byteLength);
    }
    AttachmentLocalStorageResult storeAuthenticatedChunk(const AttachmentTransferTarget& target, std::uint32_t,
                                                         std::span<const std::uint8_t> bytes) override {
        checkTarget(target);
        // This bound is 29 bytes below the one in storeChunk, so a chunk of 262173 bytes may reach
        // that method but never this one.
        FUZZ_CHECK(!bytes.empty() && bytes.size() <= 262144);
        return answer();
    }
    AttachmentLocalStorageResult assembleAuthenticatedChunks(const AttachmentTransferTarget& target,
                                                             std::uint32_t) override {
        checkTarget(target);
        return answer();
    }
    bool supportsInboundAttachments() const override { return true; }

private:
    // The cast takes 0..8 without asking whether the enum names the value. Whatever comes out, the
    // callback still has to report a status of 1..7.
    AttachmentLocalStorageStatus status() { return static_cast<AttachmentLocalStorageStatus>(in_.u8() % 9); }

    // The answer may break the rules on purpose: the key asks for 600 bytes and the digest for 80,
    // past the 512 and 64 that checkBlobCall allows, and the size may be 0. A reason is set as
    // well, though none may show up in the caller's struct.
    AttachmentLocalStorageResult answer() {
        AttachmentLocalStorageResult result;
        result.status = status();
        if (in_.u8() % 2 == 0) {
            std::string key = in_.bytes(600);
            std::string digest = in_.u8() % 2 == 0 ? std::string(64, 'a') : in_.bytes(80);
            result.blob = AttachmentStoredBlob{key, digest, in_.i64() > 0 ? 10u : 0u};
        }
        result.reason = in_.bytes(200);
        return result;
    }
    AttachmentLocalBytesResult bytesAnswer(std::uint64_t wanted) {
        // This check has to come first, since a wanted count of 0 would wrap around in the
        // subtraction below.
        FUZZ_CHECK(wanted >= 1 && wanted <= 262173);
        AttachmentLocalBytesResult result;
        result.status = status();
        const std::uint8_t shape = in_.u8() % 4;
        // For a wanted count of 4096 the shapes 0 to 3 give 0, 4095, 4096 and 4096 bytes, so a
        // storage that delivers too little is covered too.
        const std::size_t count = shape == 0 ? 0 : shape == 1 ? static_cast<std::size_t>(wanted) - 1
                                                 : static_cast<std::size_t>(wanted);
        result.bytes.replace(std::vector<std::uint8_t>(count, 0x33));
        return result;
    }

    FuzzInput& in_;
};

// A text argument the case keeps alive: null, empty, or bytes from the input with their length.
struct TextArgument {
    // The view points into this string and the pointer at the view, so a copied TextArgument would
    // still refer to the original. Use it where it was built.
    std::string bytes;
    VeskRuntimeText view{};
    const VeskRuntimeText* pointer = nullptr;

    // Mode 0 leaves the pointer null, 1 is one byte over the bound, 2 exactly at it, and 3 is null
    // data with a non-zero length. The others take input bytes, with room to pass the bound by 8.
    TextArgument(FuzzInput& in, std::size_t bound) {
        const std::uint8_t mode = in.u8() % 8;
        if (mode == 0) return;  // no view at all
        bytes = mode == 1 ? std::string(bound + 1, 'x') : mode == 2 ? std::string(bound, 'x') : in.bytes(bound + 8);
        // The view has to be set after the string, because assigning the string can move its data.
        // The added 1 in mode 3 keeps the length above zero even when the string is empty.
        view = VeskRuntimeText{mode == 3 ? nullptr : bytes.data(), mode == 3 ? bytes.size() + 1 : bytes.size()};
        pointer = &view;
    }
};

// The 0xA5 fill makes a field the callback forgot to clear stand out from a zeroed one. About one
// draw in eight replaces the size, and likewise the version, with an arbitrary number.
VeskRuntimeAttachmentPlatformResultV1 resultFrom(FuzzInput& in) {
    VeskRuntimeAttachmentPlatformResultV1 result;
    std::memset(&result, 0xA5, sizeof result);
    result.size = in.u8() % 8 == 0 ? in.u32() : static_cast<std::uint32_t>(sizeof result);
    result.version = in.u8() % 8 == 0 ? in.u32() : 1;
    return result;
}

void checkBlobCall(std::uint32_t returned, const VeskRuntimeAttachmentPlatformResultV1& before,
                   const VeskRuntimeAttachmentPlatformResultV1& after) {
    if (returned == kUnusable) {
        // The whole struct is compared, so changing even one byte before returning 8 fails.
        FUZZ_CHECK(std::memcmp(&before, &after, sizeof after) == 0);
        return;
    }
    FUZZ_CHECK(returned == 0);
    FUZZ_CHECK(after.size == sizeof after && after.version == 1 && after.reserved0 == 0 && after.reserved1 == 0);
    FUZZ_CHECK(after.status >= 1 && after.status <= 7);
    FUZZ_CHECK(after.reasonLength == 0 && after.reason[0] == 0);
    FUZZ_CHECK(after.storageKeyLength <= 512);
    FUZZ_CHECK(after.contentDigestLength == 0 || after.contentDigestLength == 64);
    // A digest length of 0 means that no blob came back, so neither a key nor a size may be left
    // behind.
    if (after.contentDigestLength == 0) FUZZ_CHECK(after.storageKeyLength == 0 && after.byteLength == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    InputStorage storage(in);
    const std::uint8_t pick = in.u8();
    // One value in sixteen passes a null context, which the blob callbacks must answer with 8 and
    // the byte readers with a code of 1..7 and a count of 0 or the full amount.
    const bool noContext = in.u8() % 16 == 0;
    const VeskRuntimeInstallAttachmentStorageRequestV3 table = vesk::kit::fillAttachmentStorageCallbacks(&storage);
    void* context = noContext ? nullptr : table.user_data;

    // These two are handled apart because they fill a caller's buffer and return the status
    // directly, with no result struct to check.
    if (pick % 10 == 3 || pick % 10 == 4) {
        // The two byte readers.
        TextArgument key(in, 512);
        TextArgument digest(in, 64);
        // The wide draw reaches 299999, beyond the 262173 the storage accepts, and the narrow one
        // covers 0..2047. Both can give 0.
        const std::uint64_t wanted = in.u8() % 4 == 0 ? in.u32() % 300000 : in.u16() % 2048;
        // A quarter of the cases offer a buffer one byte too small. A wanted count of 0 keeps
        // capacity 0 instead of wrapping.
        const std::uint64_t capacity = in.u8() % 4 == 0 ? (wanted == 0 ? 0 : wanted - 1) : wanted;
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(capacity));
        // Starting at 77 shows whether the callback writes the count on failure too: left alone,
        // it would fail the check for 0.
        std::uint64_t written = 77;
        VeskRuntimeAttachmentReadBuffer read{in.u8() % 16 == 0 ? nullptr : buffer.data(), capacity, &written};
        const std::uint32_t code =
            pick % 10 == 3 ? table.chunk_source(context, key.pointer, digest.pointer, 4096, in.u32(), wanted, &read)
                           : table.read_stored_chunk(context, key.pointer, digest.pointer, wanted, &read);
        FUZZ_CHECK(code >= 1 && code <= 7);
        // With 100 bytes wanted, the count is 100 for codes 1 and 2 and 0 for 3..7. A partial
        // count such as 99 is never allowed.
        FUZZ_CHECK(code <= 2 ? written == wanted : written == 0);
        return 0;
    }

    VeskRuntimeAttachmentPlatformResultV1 result = resultFrom(in);
    const VeskRuntimeAttachmentPlatformResultV1 before = result;
    VeskRuntimeAttachmentPlatformResultV1* out = in.u8() % 32 == 0 ? nullptr : &result;
    TextArgument target(in, 128);
    // Callbacks 0 and 7 read this argument as a path, the others that use it as a storage key,
    // hence the two bounds.
    TextArgument second(in, pick % 10 == 7 || pick % 10 == 0 ? 32768 : 512);
    TextArgument digest(in, 64);
    // Zero is forced in some cases because the storage must never see it. A negative draw turns
    // into a large unsigned generation.
    const std::uint64_t generation = in.u8() % 8 == 0 ? 0 : in.i64();
    const std::uint32_t index = in.u32();
    // The large lengths are 262173, 262174 and 262175: the first is the most storeChunk may
    // receive, the other two must be stopped before the storage. The small ones include an empty
    // chunk.
    const std::size_t chunkLength = in.u8() % 8 == 0 ? 262173 + in.u8() % 3 : in.u16() % 1024;
    const std::vector<std::uint8_t> chunk(chunkLength, 0x11);
    const VeskRuntimeBytes chunkView{in.u8() % 16 == 0 ? nullptr : chunk.data(), chunk.size()};

    std::uint32_t returned = 0;
    // Values 3 and 4 have already returned above, so the default stands for 9 alone.
    switch (pick % 10) {
        case 0: returned = table.store_source(context, target.pointer, generation, second.pointer, out); break;
        case 1: returned = table.store_chunk(context, target.pointer, generation, index, &chunkView, out); break;
        case 2: returned = table.read_chunk(context, target.pointer, generation, index, out); break;
        case 5:
            returned = table.store_authenticated_chunk(context, target.pointer, generation, index, &chunkView, out);
            break;
        case 6: returned = table.assemble_authenticated_chunks(context, target.pointer, generation, index, out); break;
        case 7: returned = table.cache_media(context, second.pointer, out); break;
        case 8:
            returned = table.snapshot_cached_source(context, target.pointer, generation, second.pointer, digest.pointer,
                                                    in.u32(), out);
            break;
        default: returned = table.read_cached_media(context, second.pointer, digest.pointer, in.u32(), out); break;
    }
    // Without a result struct or a context the only valid return is 8, whatever the other
    // arguments hold.
    if (out == nullptr || context == nullptr) {
        FUZZ_CHECK(returned == kUnusable);
        return 0;
    }
    checkBlobCall(returned, before, result);
    return 0;
}
