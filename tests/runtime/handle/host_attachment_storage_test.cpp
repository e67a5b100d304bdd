// The attachment storage over the host's callback table: every callback answer that breaks the
// protocol is refused before a service sees it, readers are called only for a well-formed blob
// and range, and a table over real files carries a transfer's bytes both ways.
#include "handle/host_attachment_storage.h"

#include "runtime/support/c_attachment_storage_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

using LocalStorageStatus = AttachmentLocalStorageStatus;

// Has the one accepted form of a digest, 64 lower-case characters; the cases below shorten it to
// 63 or put in an upper-case letter.
const std::string kDigest(64, 'a');

// One scripted answer for every callback: result-writers copy `result` and return `returned`;
// readers report `readerCode`, copy `readerBytes` bytes of 0x5a and set the written count to it.
struct StorageScript {
    // The callback's own return value, separate from result.status: a non-zero return is refused
    // even when the result it wrote is well formed.
    std::uint32_t returned = 0;
    VeskRuntimeAttachmentPlatformResultV1 result{};
    std::uint32_t readerCode = VESK_RUNTIME_ATTACHMENT_CALLBACK_OK;
    // The count a reader claims to have written. It may be set below the requested length to play
    // a short read.
    std::uint64_t readerBytes = 0;
    // Shows whether the storage reached the host at all: 0 for a request refused beforehand, 1 for
    // an answer that was checked and not retried.
    int calls = 0;
    bool readerSawZeroedBuffer = false;
};

// Every scripted callback passes through here, which is what makes the call count complete.
StorageScript& scriptOf(void* user) {
    StorageScript& script = *static_cast<StorageScript*>(user);
    ++script.calls;
    return script;
}

// Hands back the scripted result unchecked, so malformed answers reach the storage exactly as a
// case wrote them.
std::uint32_t write(void* user, VeskRuntimeAttachmentPlatformResultV1* out) {
    StorageScript& script = scriptOf(user);
    *out = script.result;
    return script.returned;
}

std::uint32_t read(void* user, VeskRuntimeAttachmentReadBuffer* buffer) {
    StorageScript& script = scriptOf(user);
    // Looked at before anything is written: the count and then every byte up to the capacity must
    // be zero on entry. One non-zero byte turns the flag false for good.
    script.readerSawZeroedBuffer = *buffer->written == 0;
    for (std::uint64_t i = 0; i < buffer->capacity; ++i) script.readerSawZeroedBuffer &= buffer->data[i] == 0;
    // The copy stops at the capacity, while the count reported below it stays the scripted one, so
    // a script can claim any length without writing outside the buffer.
    const std::uint64_t copied = std::min(script.readerBytes, buffer->capacity);
    std::memset(buffer->data, 0x5a, static_cast<std::size_t>(copied));
    *buffer->written = script.readerBytes;
    return script.readerCode;
}

// The table keeps the address of the script, so the script must outlive any storage built from it.
// The callbacks are lambdas without captures, which convert to C function pointers; their state
// travels through user_data.
VeskRuntimeInstallAttachmentStorageRequestV3 scriptedTable(StorageScript& script) {
    VeskRuntimeInstallAttachmentStorageRequestV3 table{};
    table.size = sizeof table;
    table.version = kInstallAttachmentStorageVersion;
    table.user_data = &script;
    table.store_source = [](void* u, const VeskRuntimeText*, std::uint64_t, const VeskRuntimeText*,
                            VeskRuntimeAttachmentPlatformResultV1* out) { return write(u, out); };
    table.store_chunk = [](void* u, const VeskRuntimeText*, std::uint64_t, std::uint32_t, const VeskRuntimeBytes*,
                           VeskRuntimeAttachmentPlatformResultV1* out) { return write(u, out); };
    table.read_chunk = [](void* u, const VeskRuntimeText*, std::uint64_t, std::uint32_t,
                          VeskRuntimeAttachmentPlatformResultV1* out) { return write(u, out); };
    // The two readers fill a byte buffer and answer with a status code, while the other callbacks
    // write a platform result.
    table.chunk_source = [](void* u, const VeskRuntimeText*, const VeskRuntimeText*, std::uint64_t, std::uint64_t,
                            std::uint64_t, VeskRuntimeAttachmentReadBuffer* buffer) { return read(u, buffer); };
    table.read_stored_chunk = [](void* u, const VeskRuntimeText*, const VeskRuntimeText*, std::uint64_t,
                                 VeskRuntimeAttachmentReadBuffer* buffer) { return read(u, buffer); };
    // Both callbacks share one signature, so the scripted answer serves either.
    table.store_authenticated_chunk = table.store_chunk;
    table.assemble_authenticated_chunks = [](void* u, const VeskRuntimeText*, std::uint64_t, std::uint32_t,
                                             VeskRuntimeAttachmentPlatformResultV1* out) { return write(u, out); };
    table.cache_media = [](void* u, const VeskRuntimeText*, VeskRuntimeAttachmentPlatformResultV1* out) {
        return write(u, out);
    };
    table.snapshot_cached_source = [](void* u, const VeskRuntimeText*, std::uint64_t, const VeskRuntimeText*,
                                      const VeskRuntimeText*, std::uint64_t,
                                      VeskRuntimeAttachmentPlatformResultV1* out) { return write(u, out); };
    table.read_cached_media = [](void* u, const VeskRuntimeText*, const VeskRuntimeText*, std::uint64_t,
                                 VeskRuntimeAttachmentPlatformResultV1* out) { return write(u, out); };
    return table;
}

// A well-formed success: key "k/1", the digest, 10 bytes.
VeskRuntimeAttachmentPlatformResultV1 success(std::uint32_t code = VESK_RUNTIME_ATTACHMENT_CALLBACK_OK) {
    VeskRuntimeAttachmentPlatformResultV1 result{};
    result.size = kAttachmentPlatformResultSize;
    result.version = kAttachmentPlatformResultVersion;
    result.status = code;
    // Lengths are given apart from the characters and no NUL is written into the key; a NUL inside
    // the counted part makes the blob invalid.
    result.storageKeyLength = 3;
    std::memcpy(result.storageKey, "k/1", 3);
    result.contentDigestLength = 64;
    std::memcpy(result.contentDigest, kDigest.data(), 64);
    result.byteLength = 10;
    return result;
}

// Copies by length, so a reason holding a NUL arrives whole. The text must fit the fixed reason
// array, since nothing is cut off here.
void setReason(VeskRuntimeAttachmentPlatformResultV1& result, std::string_view reason) {
    std::memcpy(result.reason, reason.data(), reason.size());
    result.reasonLength = static_cast<std::uint32_t>(reason.size());
}

TEST(HostAttachmentStorage, CallbackAnswersAreCheckedBeforeTheyCount) {
    struct Case {
        const char* name;
        // Receives both the return value and the result, because either can break the protocol.
        std::function<void(std::uint32_t&, VeskRuntimeAttachmentPlatformResultV1&)> change;
        LocalStorageStatus status;
        std::string reason;
        // Whether a blob is handed on; only the ok and verified answers give one.
        bool blob;
    };
    // Refusals fall into groups. A bad return value, version, over-long field or NUL in the reason
    // makes the whole result invalid. A bad key, digest or byte length in a success makes the blob
    // invalid. An unknown status such as 0 or 7 is a plain failure with an empty reason. So a key
    // length of 513 and one of 0 end with different reasons.
    const std::vector<Case> cases = {
        {"a well-formed success", [](auto&, auto&) {}, LocalStorageStatus::ok, "", true},
        {"a verified file", [](auto&, auto& r) { r.status = VESK_RUNTIME_ATTACHMENT_CALLBACK_VERIFIED; },
         LocalStorageStatus::verified, "", true},
        {"a failure passes its reason", [](auto&, auto& r) {
             // Wipes the key, digest and length, which shows that a failure needs no blob fields
             // to be accepted and to pass its own reason on.
             r = VeskRuntimeAttachmentPlatformResultV1{};
             r.size = kAttachmentPlatformResultSize;
             r.version = 1;
             r.status = VESK_RUNTIME_ATTACHMENT_CALLBACK_MISMATCH;
             setReason(r, "content_mismatch");
         }, LocalStorageStatus::mismatch, "content_mismatch", false},
        {"a NUL in the reason", [](auto&, auto& r) { setReason(r, std::string_view("bad\0x", 5)); },
         LocalStorageStatus::failed, std::string(kAttachmentPlatformResultInvalid), false},
        {"a non-zero return", [](auto& returned, auto&) { returned = 1; }, LocalStorageStatus::failed,
         std::string(kAttachmentPlatformResultInvalid), false},
        {"a changed version", [](auto&, auto& r) { r.version = 2; }, LocalStorageStatus::failed,
         std::string(kAttachmentPlatformResultInvalid), false},
        {"a key length of 513", [](auto&, auto& r) { r.storageKeyLength = 513; }, LocalStorageStatus::failed,
         std::string(kAttachmentPlatformResultInvalid), false},
        {"a reason length of 129", [](auto&, auto& r) { r.reasonLength = 129; }, LocalStorageStatus::failed,
         std::string(kAttachmentPlatformResultInvalid), false},
        {"a digest of 63 characters", [](auto&, auto& r) { r.contentDigestLength = 63; }, LocalStorageStatus::failed,
         std::string(kAttachmentPlatformBlobInvalid), false},
        {"an upper-case digest", [](auto&, auto& r) { r.contentDigest[5] = 'A'; }, LocalStorageStatus::failed,
         std::string(kAttachmentPlatformBlobInvalid), false},
        {"a zero length", [](auto&, auto& r) { r.byteLength = 0; }, LocalStorageStatus::failed,
         std::string(kAttachmentPlatformBlobInvalid), false},
        {"an empty key", [](auto&, auto& r) { r.storageKeyLength = 0; }, LocalStorageStatus::failed,
         std::string(kAttachmentPlatformBlobInvalid), false},
        {"a NUL in the key", [](auto&, auto& r) { r.storageKey[1] = '\0'; }, LocalStorageStatus::failed,
         std::string(kAttachmentPlatformBlobInvalid), false},
        {"status 0", [](auto&, auto& r) { r.status = 0; }, LocalStorageStatus::failed, "", false},
        {"status 7", [](auto&, auto& r) { r.status = 7; }, LocalStorageStatus::failed, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script for each case, so the call count below belongs to this case alone.
        StorageScript script;
        script.result = success();
        // Applied on top of a well-formed success, so the change is what decides the outcome.
        c.change(script.returned, script.result);
        const auto storage = makeHostAttachmentStorage(scriptedTable(script));
        // Goes through store_chunk, one of the callbacks that write a platform result; the three
        // bytes are only a payload, since the script ignores them.
        const AttachmentLocalStorageResult stored = storage->storeChunk({"t", 1}, 0, std::vector<std::uint8_t>(3, 1));
        EXPECT_EQ(stored.status, c.status);
        EXPECT_EQ(stored.reason, c.reason);
        EXPECT_EQ(stored.blob.has_value(), c.blob);
        EXPECT_EQ(script.calls, 1);
    }
}

TEST(HostAttachmentStorage, ReadersAreCalledOnlyForAWellFormedRange) {
    struct Case {
        const char* name;
        // Takes the storage as a parameter because the storage is built later, once per case, in
        // the loop.
        std::function<AttachmentLocalBytesResult(AttachmentLocalStoragePort&)> read;
        std::uint64_t readerBytes;
        LocalStorageStatus status;
        std::string reason;
        int calls;
    };
    // Longer than one read may be, so the 262145-byte case lies inside the blob and fails on the
    // read limit alone, while 599999 + 2 = 600001 passes the end by one with a tiny read.
    const AttachmentStoredBlob source{"src", kDigest, 600000};
    // The two readers have their own limits: 262144 bytes for a range of the source and 262173 for
    // a stored chunk, each tried at the limit and one above. A read of 100 bytes that delivers 99
    // is a failure after the call, not an invalid request.
    const std::vector<Case> cases = {
        {"262144 bytes", [&](auto& s) { return s.chunkSource(source, 0, 262144); }, 262144, LocalStorageStatus::ok, "",
         1},
        {"262145 bytes", [&](auto& s) { return s.chunkSource(source, 0, 262145); }, 0, LocalStorageStatus::invalid,
         std::string(kAttachmentPlatformLoadInvalid), 0},
        {"a range past the end", [&](auto& s) { return s.chunkSource(source, 599999, 2); }, 0,
         LocalStorageStatus::invalid, std::string(kAttachmentPlatformLoadInvalid), 0},
        {"an upper-case digest", [&](auto& s) {
             // The range of one byte is fine, so only the letter case of the digest can cause the
             // refusal.
             return s.chunkSource({"src", std::string(64, 'A'), 600000}, 0, 1);
         }, 0, LocalStorageStatus::invalid, std::string(kAttachmentPlatformLoadInvalid), 0},
        {"one byte short", [&](auto& s) { return s.chunkSource(source, 0, 100); }, 99, LocalStorageStatus::failed,
         std::string(kAttachmentPlatformLoadFailed), 1},
        {"a stored chunk of 262173 bytes", [&](auto& s) { return s.readStoredChunk({"c", kDigest, 262173}); },
         262173, LocalStorageStatus::ok, "", 1},
        {"a stored chunk of 262174 bytes", [&](auto& s) { return s.readStoredChunk({"c", kDigest, 262174}); }, 0,
         LocalStorageStatus::invalid, std::string(kAttachmentPlatformLoadInvalid), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StorageScript script;
        script.readerBytes = c.readerBytes;
        const auto storage = makeHostAttachmentStorage(scriptedTable(script));
        const AttachmentLocalBytesResult read = c.read(*storage);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.reason, c.reason);
        EXPECT_EQ(script.calls, c.calls);
        // The flag starts false and is set only inside the callback, so it means something only
        // when the reader ran.
        if (c.calls == 1) {
            EXPECT_TRUE(script.readerSawZeroedBuffer);
        }
        if (c.status == LocalStorageStatus::ok) {
            EXPECT_EQ(read.bytes.size(), c.readerBytes);
        } else {
            // Covers the short read as well: its 99 delivered bytes are dropped and not returned
            // as a partial result.
            EXPECT_TRUE(read.bytes.empty());
        }
    }
}

TEST(HostAttachmentStorage, AReaderFailureKeepsItsCodeAndASuccessThatIsNotOneFails) {
    // A reader's success is the OK code alone. Missing and verified keep their status, and 0,
    // which is no known code, becomes failed; all three carry the same load-failed reason.
    for (const auto& [code, status] : std::vector<std::pair<std::uint32_t, LocalStorageStatus>>{
             {VESK_RUNTIME_ATTACHMENT_CALLBACK_MISSING, LocalStorageStatus::missing},
             {VESK_RUNTIME_ATTACHMENT_CALLBACK_VERIFIED, LocalStorageStatus::verified},
             {0, LocalStorageStatus::failed}}) {
        StorageScript script;
        script.readerCode = code;
        // Exactly the length asked for below, so the code is the only thing wrong and the bytes
        // are still withheld.
        script.readerBytes = 10;
        const auto storage = makeHostAttachmentStorage(scriptedTable(script));
        const AttachmentLocalBytesResult read = storage->readStoredChunk({"c", kDigest, 10});
        EXPECT_EQ(read.status, status) << code;
        EXPECT_EQ(read.reason, kAttachmentPlatformLoadFailed);
        EXPECT_TRUE(read.bytes.empty());
    }
}

TEST(HostAttachmentStorage, TableChecks) {
    StorageScript script;
    VeskRuntimeInstallAttachmentStorageRequestV3 table = scriptedTable(script);
    EXPECT_TRUE(hasEveryAttachmentCallback(table));
    EXPECT_TRUE(attachmentTableReservedZero(table));
    // Sets a single reserved field; one non-zero entry is enough for the check to fail.
    table.reserved3[7] = 1;
    EXPECT_FALSE(attachmentTableReservedZero(table));
    // One missing callback out of the whole table is enough to make it incomplete.
    table.read_cached_media = nullptr;
    EXPECT_FALSE(hasEveryAttachmentCallback(table));
    // Uses a new table, because the one above has been spoiled by now.
    EXPECT_TRUE(makeHostAttachmentStorage(scriptedTable(script))->supportsInboundAttachments());
}

TEST(HostAttachmentStorage, AMemoryTableCarriesATransfersBytesBothWays) {
    // Declared before the storage and therefore destroyed after it, so the table's user data stays
    // valid for as long as the storage can call it.
    testing::CAttachmentStorageTable host;
    // More than one read can carry: 300000 bytes make one full range of 262144 and a tail of
    // 37856.
    host.storage.hostFiles["host/photo"] = std::vector<std::uint8_t>(300000, 7);
    const auto storage = makeHostAttachmentStorage(host.request());
    const AttachmentTransferTarget target{"transfer-1", 3};

    const AttachmentLocalStorageResult source = storage->storeSource(target, "host/photo");
    // The blob is dereferenced next, so the test must stop here if there is none.
    ASSERT_TRUE(source.succeededWithBlob()) << source.reason;
    EXPECT_EQ(source.blob->byteLength, 300000u);
    // Starts where the first full range would end and runs to the last byte of the source, the
    // largest range allowed from that offset.
    const AttachmentLocalBytesResult tail = storage->chunkSource(*source.blob, 262144, 300000 - 262144);
    ASSERT_EQ(tail.status, LocalStorageStatus::ok) << tail.reason;
    EXPECT_EQ(tail.bytes.size(), 300000u - 262144u);

    const std::vector<std::uint8_t> ciphertext(1000, 9);
    const AttachmentLocalStorageResult chunk = storage->storeChunk(target, 0, ciphertext);
    ASSERT_TRUE(chunk.succeededWithBlob()) << chunk.reason;
    // Storing the same bytes again under the same transfer and index is no error; the answer is
    // verified where the first was ok.
    EXPECT_EQ(storage->storeChunk(target, 0, ciphertext).status, LocalStorageStatus::verified);
    const AttachmentLocalBytesResult back = storage->readStoredChunk(*chunk.blob);
    ASSERT_EQ(back.status, LocalStorageStatus::ok);
    EXPECT_TRUE(std::equal(back.bytes.bytes().begin(), back.bytes.bytes().end(), ciphertext.begin()));
    // Only index 0 was stored, so index 1 is reported as missing and not as a failure.
    EXPECT_EQ(storage->readChunk(target, 1).status, LocalStorageStatus::missing);
}

}  // namespace
}  // namespace vesk::runtime
