// The host's attachment storage answers, as the callback-table adapter reads them. The first byte
// picks one of:
// 0. a result-writing callback's answer: a return value and 744 result bytes (mostly a
//    well-formed success with some fields changed), read by validateAttachmentPlatformResult;
// 1. a reader's answer through the adapter: the blob and range asked for, the code the reader
//    returns and the count it reports.
// Properties: no crash, sanitizer report or hang; an answer counts as success (ok or verified)
// exactly when the callback returned 0, the header is well-formed, the status is 1 or 2, the
// reason holds no NUL and the blob is well-formed (key 1..512 bytes without NUL, 64 lower-case
// hexadecimal digest characters, non-zero length), and then carries exactly that blob; every
// other answer carries none and a port status of 2..6. A reader is called only for a well-formed
// blob and range, and its bytes count only when it answered 1 with exactly the wanted count.
#include "handle/host_attachment_storage.h"

#include "fuzz_check.h"
#include "fuzz_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using namespace vesk::runtime;

namespace {

bool lowerHex64(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

void resultCase(FuzzInput& in) {
    VeskRuntimeAttachmentPlatformResultV1 result{};
    result.size = sizeof result;
    result.version = 1;
    result.status = VESK_RUNTIME_ATTACHMENT_CALLBACK_OK;
    result.storageKeyLength = 3;
    std::memcpy(result.storageKey, "k/1", 3);
    result.contentDigestLength = 64;
    std::memset(result.contentDigest, 'a', 64);
    result.byteLength = 1;
    std::uint32_t returned = 0;
    const std::uint8_t shape = in.u8();
    if (shape & 1) returned = in.u8() % 3;
    if (shape & 2) result.status = in.u8() % 9;
    if (shape & 4) result.storageKeyLength = in.u16() % 600;
    if (shape & 8) result.contentDigestLength = in.u8() % 70;
    if (shape & 16) result.reasonLength = in.u8() % 140;
    if (shape & 32) result.byteLength = in.u8();
    if (shape & 64) result.reserved1 = in.u8() % 2;
    if (shape & 128) result.size = in.u32();
    // Bytes over the key, digest and reason.
    char* text = reinterpret_cast<char*>(&result) + offsetof(VeskRuntimeAttachmentPlatformResultV1, storageKey);
    const std::string bytes = in.bytes(sizeof result.storageKey + sizeof result.contentDigest + sizeof result.reason);
    const std::size_t at = in.u16() % (sizeof result.storageKey + sizeof result.contentDigest + sizeof result.reason);
    const std::size_t taken =
        std::min(bytes.size(), sizeof result.storageKey + sizeof result.contentDigest + sizeof result.reason - at);
    std::memcpy(text + at, bytes.data(), taken);

    const AttachmentLocalStorageResult answer = validateAttachmentPlatformResult(returned, result);
    FUZZ_CHECK(static_cast<std::uint32_t>(answer.status) <= static_cast<std::uint32_t>(AttachmentLocalStorageStatus::failed));
    const bool headerOk = returned == 0 && result.size >= sizeof result && result.version == 1 &&
                          result.reserved0 == 0 && result.reserved1 == 0 && result.storageKeyLength <= 512 &&
                          result.contentDigestLength <= 64 && result.reasonLength <= 128;
    const std::string_view reason = headerOk ? std::string_view(result.reason, result.reasonLength) : "";
    const std::string_view key = headerOk ? std::string_view(result.storageKey, result.storageKeyLength) : "";
    const std::string_view digest = headerOk ? std::string_view(result.contentDigest, result.contentDigestLength) : "";
    const bool successCode = result.status == VESK_RUNTIME_ATTACHMENT_CALLBACK_OK ||
                             result.status == VESK_RUNTIME_ATTACHMENT_CALLBACK_VERIFIED;
    const bool blobOk = !key.empty() && !holdsNul(key) && lowerHex64(digest) && result.byteLength != 0;
    const bool success = headerOk && successCode && !holdsNul(reason) && blobOk;
    FUZZ_CHECK(answer.succeeded() == success);
    FUZZ_CHECK(answer.blob.has_value() == success);
    if (success) {
        FUZZ_CHECK(answer.blob->storageKey == key);
        FUZZ_CHECK(answer.blob->contentIdentity == digest);
        FUZZ_CHECK(answer.blob->byteLength == result.byteLength);
    }
}

struct Reader {
    std::uint32_t code = 1;
    std::uint64_t reported = 0;
    int calls = 0;
};

std::uint32_t readInto(Reader& reader, VeskRuntimeAttachmentReadBuffer* buffer) {
    ++reader.calls;
    FUZZ_CHECK(*buffer->written == 0);
    std::memset(buffer->data, 0x33, static_cast<std::size_t>(buffer->capacity));
    *buffer->written = reader.reported;
    return reader.code;
}

void readerCase(FuzzInput& in) {
    Reader reader;
    VeskRuntimeInstallAttachmentStorageRequestV3 table{};
    table.size = sizeof table;
    table.version = 3;
    table.user_data = &reader;
    table.chunk_source = [](void* user, const VeskRuntimeText*, const VeskRuntimeText*, std::uint64_t, std::uint64_t,
                            std::uint64_t, VeskRuntimeAttachmentReadBuffer* buffer) {
        return readInto(*static_cast<Reader*>(user), buffer);
    };
    table.read_stored_chunk = [](void* user, const VeskRuntimeText*, const VeskRuntimeText*, std::uint64_t,
                                 VeskRuntimeAttachmentReadBuffer* buffer) {
        return readInto(*static_cast<Reader*>(user), buffer);
    };
    const auto storage = makeHostAttachmentStorage(table);

    AttachmentStoredBlob blob{in.bytes(600), in.bytes(70), in.u32() % 600000};
    if (in.u8() & 1) blob.contentIdentity = std::string(64, 'b');
    if (blob.storageKey.empty() && (in.u8() & 1)) blob.storageKey = "k";
    const bool whole = in.u8() & 1;
    const std::uint64_t offset = in.u32() % 600000;
    const std::uint64_t length = in.u32() % 300000;
    reader.code = in.u8() % 8;
    const std::uint64_t wanted = whole ? blob.byteLength : length;
    reader.reported = (in.u8() & 1) ? wanted : in.u32() % 300000;

    const AttachmentLocalBytesResult read =
        whole ? storage->readStoredChunk(blob) : storage->chunkSource(blob, offset, length);
    const bool blobOk = !blob.storageKey.empty() && blob.storageKey.size() <= 512 && !holdsNul(blob.storageKey) &&
                        lowerHex64(blob.contentIdentity) && blob.byteLength != 0;
    const bool rangeOk = whole ? blob.byteLength <= 262173
                               : length >= 1 && length <= 262144 && offset <= blob.byteLength &&
                                     blob.byteLength - offset >= length;
    FUZZ_CHECK(reader.calls == ((blobOk && rangeOk) ? 1 : 0));
    const bool success = blobOk && rangeOk && reader.code == 1 && reader.reported == wanted;
    FUZZ_CHECK((read.status == AttachmentLocalStorageStatus::ok) == success);
    FUZZ_CHECK(read.bytes.size() == (success ? wanted : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    if (in.u8() % 2 == 0) {
        resultCase(in);
    } else {
        readerCase(in);
    }
    return 0;
}
