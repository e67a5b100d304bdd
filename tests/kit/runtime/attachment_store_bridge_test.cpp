// The attachment store callbacks as the runtime calls them, over a fake storage port that records
// what reached it and answers what a case sets.
#include "kit/runtime/attachment_store_bridge.h"

#include "ports/attachment_local_storage_port.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vesk::kit::testing {
namespace {

using runtime::AttachmentLocalBytesResult;
using runtime::AttachmentLocalStorageResult;
using runtime::AttachmentLocalStorageStatus;
using runtime::AttachmentStoredBlob;
using runtime::AttachmentTransferTarget;
using BlobResult = VeskRuntimeAttachmentPlatformResultV1;

// The callbacks are called through the filled table with plain C structs, and a fake port behind
// user_data records what arrives. Blob callbacks return 0 and put the outcome into the result
// struct, or return 8 when that struct cannot be used. Byte reads return the status directly and
// report the number of bytes through a pointer. An empty call list in the fake is the proof that
// an argument was refused before the storage was asked. The text views borrow their strings, which
// therefore have to stay alive during a call.
const std::string kDigest(64, 'a');

// Operations that answer with a blob go through record(), and the two byte reads go through
// readAnswer(). The last... fields are overwritten by later calls, whereas calls keeps the whole
// sequence until a test clears it.
class FakeStoragePort final : public runtime::AttachmentLocalStoragePort {
public:
    AttachmentLocalStorageResult storeSource(const AttachmentTransferTarget& target, std::string_view path) override {
        // The path is copied into a string because the view is borrowed from the caller and may
        // not outlive the call.
        return record("storeSource", target, std::string(path));
    }
    AttachmentLocalStorageResult cacheMedia(std::string_view path) override {
        // There is no target in this call, so an empty one is recorded and replaces the target of
        // an earlier call.
        return record("cacheMedia", {}, std::string(path));
    }
    AttachmentLocalStorageResult snapshotCachedSource(const AttachmentTransferTarget& target,
                                                      const AttachmentStoredBlob& cached) override {
        lastBlob = cached;
        return record("snapshotCachedSource", target, {});
    }
    AttachmentLocalStorageResult readCachedMedia(const AttachmentStoredBlob& cached) override {
        lastBlob = cached;
        return record("readCachedMedia", {}, {});
    }
    AttachmentLocalStorageResult storeChunk(const AttachmentTransferTarget& target, std::uint32_t index,
                                            std::span<const std::uint8_t> bytes) override {
        lastIndex = index;
        // Just the length is kept, since the span borrows the caller's bytes.
        lastBytes = bytes.size();
        return record("storeChunk", target, {});
    }
    AttachmentLocalStorageResult readChunk(const AttachmentTransferTarget& target, std::uint32_t index) override {
        lastIndex = index;
        return record("readChunk", target, {});
    }
    AttachmentLocalBytesResult chunkSource(const AttachmentStoredBlob& source, std::uint64_t offset,
                                           std::uint64_t length) override {
        lastBlob = source;
        lastOffset = offset;
        // The call is noted directly and not through record(), so lastTarget and lastText keep
        // their values from earlier calls.
        calls.push_back("chunkSource");
        return readAnswer(length);
    }
    AttachmentLocalBytesResult readStoredChunk(const AttachmentStoredBlob& chunk) override {
        lastBlob = chunk;
        calls.push_back("readStoredChunk");
        // No length is passed to this operation, so the blob's own byteLength is the wanted count.
        return readAnswer(chunk.byteLength);
    }
    AttachmentLocalStorageResult storeAuthenticatedChunk(const AttachmentTransferTarget& target, std::uint32_t index,
                                                         std::span<const std::uint8_t> bytes) override {
        lastIndex = index;
        lastBytes = bytes.size();
        return record("storeAuthenticatedChunk", target, {});
    }
    AttachmentLocalStorageResult assembleAuthenticatedChunks(const AttachmentTransferTarget& target,
                                                             std::uint32_t count) override {
        // The chunk count is kept in lastIndex, which holds a chunk index for the other
        // operations.
        lastIndex = count;
        return record("assembleAuthenticatedChunks", target, {});
    }
    bool supportsInboundAttachments() const override { return true; }

    // What every blob operation answers.
    AttachmentLocalStorageResult answer{AttachmentLocalStorageStatus::ok,
                                        AttachmentStoredBlob{"transfers/t/source.bin", kDigest, 10}, {}};
    // What a byte read answers: its status, and the wanted count minus `shortBy` bytes of 0x5A.
    AttachmentLocalStorageStatus readStatus = AttachmentLocalStorageStatus::ok;
    // Must not exceed the wanted count, because the subtraction in readAnswer() is unsigned and
    // would wrap round.
    std::uint64_t shortBy = 0;

    std::vector<std::string> calls;
    AttachmentTransferTarget lastTarget;
    std::string lastText;
    AttachmentStoredBlob lastBlob;
    std::uint32_t lastIndex = 0;
    std::uint64_t lastOffset = 0;
    std::size_t lastBytes = 0;

private:
    // Notes the call and returns a copy of answer, so a test can change answer between calls to
    // script the next reply.
    AttachmentLocalStorageResult record(const char* call, const AttachmentTransferTarget& target, std::string text) {
        calls.push_back(call);
        lastTarget = target;
        lastText = std::move(text);
        return answer;
    }
    AttachmentLocalBytesResult readAnswer(std::uint64_t wanted) const {
        AttachmentLocalBytesResult read;
        read.status = readStatus;
        if (readStatus == AttachmentLocalStorageStatus::ok) {
            // With 100 bytes wanted and shortBy at 1, the read claims success but holds 99 bytes.
            // Statuses other than ok carry no bytes.
            read.bytes.replace(std::vector<std::uint8_t>(static_cast<std::size_t>(wanted - shortBy), 0x5A));
        }
        return read;
    }
};

// The view points into the string, so it needs a named string that outlives it and not a
// temporary. The length is explicit, so a NUL inside the text is passed on too.
VeskRuntimeText bridgeTextView(const std::string& text) {
    return VeskRuntimeText{text.data(), text.size()};
}

// Fills the result with 0xEE and then sets the size and version that the callbacks accept. Bytes
// that a callback fails to clear or write stay visible as 0xEE.
BlobResult freshResult() {
    BlobResult result;
    std::memset(&result, 0xEE, sizeof result);
    result.size = sizeof result;
    result.version = 1;
    return result;
}

class AttachmentStoreBridgeTest : public ::testing::Test {
protected:
    // storage_ is declared before table_, so it is already built when its address goes into the
    // table.
    AttachmentStoreBridgeTest() : table_(fillAttachmentStorageCallbacks(&storage_)) {}

    // Sends a chunk of the given length for generation 9 and index 3 through either of the two
    // store callbacks, which share one signature. The bytes live in this function, so the view is
    // valid for the duration of the call.
    std::uint32_t storeChunk(std::size_t length, BlobResult& result, bool authenticated = false) {
        const std::vector<std::uint8_t> bytes(length, 1);
        const VeskRuntimeBytes view{bytes.data(), bytes.size()};
        const auto call = authenticated ? table_.store_authenticated_chunk : table_.store_chunk;
        return call(table_.user_data, &target_, 9, 3, &view, &result);
    }

    FakeStoragePort storage_;
    VeskRuntimeInstallAttachmentStorageRequestV3 table_;
    std::string transferId_ = "transfer-1";
    // Points into transferId_ and so has to be declared after it, since members are initialized in
    // declaration order.
    VeskRuntimeText target_ = bridgeTextView(transferId_);
};

TEST_F(AttachmentStoreBridgeTest, TheTableCarriesTenCallbacksAndTheStorage) {
    EXPECT_EQ(table_.size, sizeof table_);
    EXPECT_EQ(table_.version, 3u);
    // The pointer is compared as the base port type: a void pointer has to be cast back to the
    // same type it was made from, and the callbacks know the port, not the fake.
    EXPECT_EQ(table_.user_data, static_cast<runtime::AttachmentLocalStoragePort*>(&storage_));
    for (const std::uint32_t word : table_.reserved2) EXPECT_EQ(word, 0u);
    for (const std::uint32_t word : table_.reserved3) EXPECT_EQ(word, 0u);
    EXPECT_TRUE(table_.store_source && table_.store_chunk && table_.read_chunk && table_.chunk_source &&
                table_.read_stored_chunk && table_.store_authenticated_chunk && table_.assemble_authenticated_chunks &&
                table_.cache_media && table_.snapshot_cached_source && table_.read_cached_media);
}

TEST_F(AttachmentStoreBridgeTest, ABlobAnswerIsWrittenWithTheShiftedStatus) {
    const std::string path = "/tmp/photo.jpg";
    const VeskRuntimeText pathView = bridgeTextView(path);
    BlobResult result = freshResult();
    // The returned 0 says that the result struct was filled in. Whether the operation itself went
    // well is told by result.status.
    ASSERT_EQ(table_.store_source(table_.user_data, &target_, 9, &pathView, &result), 0u);
    EXPECT_EQ(storage_.lastTarget.transferId, transferId_);
    EXPECT_EQ(storage_.lastTarget.generation, 9u);
    EXPECT_EQ(storage_.lastText, path);
    EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_CALLBACK_OK));
    // The strings are rebuilt from their length fields, which checks the lengths together with the
    // characters.
    EXPECT_EQ(std::string(result.storageKey, result.storageKeyLength), "transfers/t/source.bin");
    EXPECT_EQ(std::string(result.contentDigest, result.contentDigestLength), kDigest);
    EXPECT_EQ(result.byteLength, 10u);
    EXPECT_EQ(result.reasonLength, 0u);
    // The byte was 0xEE before the call, so a 0 here cannot be left over from the setup.
    EXPECT_EQ(result.reason[0], 0) << "the result was cleared before it was written";
    // The key has 22 characters, so index 22 must hold the terminator that follows it.
    EXPECT_EQ(result.storageKey[result.storageKeyLength], 0);

    // These are the numbers the runtime sees for four further port statuses, written out so that a
    // change in either enumeration shows up.
    const struct {
        AttachmentLocalStorageStatus status;
        std::uint32_t code;
    } statuses[] = {{AttachmentLocalStorageStatus::verified, 2}, {AttachmentLocalStorageStatus::missing, 4},
                    {AttachmentLocalStorageStatus::changed, 6}, {AttachmentLocalStorageStatus::failed, 7}};
    for (const auto& s : statuses) {
        // The port gives a reason but no blob. The status is passed on, while the reason text is
        // held back and its length stays 0.
        storage_.answer = AttachmentLocalStorageResult{s.status, std::nullopt, "reason"};
        BlobResult answered = freshResult();
        ASSERT_EQ(table_.cache_media(table_.user_data, &pathView, &answered), 0u);
        EXPECT_EQ(answered.status, s.code);
        EXPECT_EQ(answered.storageKeyLength, 0u);
        EXPECT_EQ(answered.reasonLength, 0u);
    }
}

TEST_F(AttachmentStoreBridgeTest, AnUnusableResultIsLeftUntouched) {
    BlobResult result = freshResult();
    // A size that is off by one means the two sides disagree on the layout, so the callback may
    // not write to the struct at all, not even a status.
    result.size = sizeof result + 1;  // 745
    // Copied after the size was changed, so the comparison of the whole struct finds a write to
    // any field.
    const BlobResult before = result;
    EXPECT_EQ(table_.read_chunk(table_.user_data, &target_, 9, 0, &result), 8u);
    EXPECT_EQ(std::memcmp(&result, &before, sizeof result), 0);

    // The size is put right again so that the version is the one thing wrong with the next call.
    result.size = sizeof result;
    result.version = 2;
    EXPECT_EQ(table_.read_chunk(table_.user_data, &target_, 9, 0, &result), 8u);
    EXPECT_EQ(table_.read_chunk(nullptr, &target_, 9, 0, &result), 8u);
    EXPECT_EQ(table_.read_chunk(table_.user_data, &target_, 9, 0, nullptr), 8u);
    EXPECT_TRUE(storage_.calls.empty());
}

// The result struct is usable in these cases, so the callback returns 0 and reports the refusal in
// the status, unlike the 8 returned for an unusable struct.
TEST_F(AttachmentStoreBridgeTest, RefusedArgumentsAnswerStatusFiveWithoutReachingTheStorage) {
    const std::string longTarget(129, 't');
    // The explicit length of 9 keeps the NUL and the three letters after it, which a plain C
    // string constructor would cut off.
    const std::string nulTarget("trans\0fer", 9);
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte.
    const std::string badUtf8 = "\xC3\x28";
    const std::string path = "/tmp/source";
    struct Case {
        const char* name;
        std::string target;
        std::uint64_t generation;
    };
    const Case cases[] = {
        {"generation 0", transferId_, 0},
        {"129-byte target", longTarget, 9},
        {"target with NUL", nulTarget, 9},
        {"target not UTF-8", badUtf8, 9},
        {"empty target", std::string(), 9},
    };
    for (const Case& c : cases) {
        const VeskRuntimeText target = bridgeTextView(c.target);
        const VeskRuntimeText pathView = bridgeTextView(path);
        BlobResult result = freshResult();
        ASSERT_EQ(table_.store_source(table_.user_data, &target, c.generation, &pathView, &result), 0u) << c.name;
        EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_CALLBACK_INVALID)) << c.name;
        EXPECT_EQ(result.storageKeyLength, 0u) << c.name;
    }
    // The key is longer than the callback takes, while the digest and the length are good, so the
    // key is the cause of the refusal.
    const std::string longKey(513, 'k');
    const VeskRuntimeText key = bridgeTextView(longKey);
    const VeskRuntimeText digest = bridgeTextView(kDigest);
    BlobResult result = freshResult();
    ASSERT_EQ(table_.read_cached_media(table_.user_data, &key, &digest, 10, &result), 0u);
    EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_CALLBACK_INVALID));
    // The list is not cleared anywhere in this test, so this one check covers the loop's cases and
    // the long key together.
    EXPECT_TRUE(storage_.calls.empty());
}

// The two store callbacks have different limits. An encrypted chunk may have 262173 bytes and an
// authenticated one 262144, which is 256 KiB, and one byte more is refused in both cases. An empty
// encrypted chunk is refused too.
TEST_F(AttachmentStoreBridgeTest, ChunkBytesAreBounded) {
    BlobResult result = freshResult();
    ASSERT_EQ(storeChunk(262173, result), 0u);
    EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_CALLBACK_OK));
    EXPECT_EQ(storage_.lastBytes, 262173u);
    EXPECT_EQ(storage_.lastIndex, 3u);

    const struct {
        const char* name;
        std::size_t length;
        bool authenticated;
    } refused[] = {{"encrypted 262174", 262174, false}, {"authenticated 262145", 262145, true}, {"empty", 0, false}};
    for (const auto& c : refused) {
        // The accepted chunk above left an entry in the list, so it is cleared before each case to
        // make the emptiness check meaningful.
        storage_.calls.clear();
        BlobResult answer = freshResult();
        ASSERT_EQ(storeChunk(c.length, answer, c.authenticated), 0u) << c.name;
        EXPECT_EQ(answer.status, static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_CALLBACK_INVALID)) << c.name;
        EXPECT_TRUE(storage_.calls.empty()) << c.name;
    }
    BlobResult authenticated = freshResult();
    ASSERT_EQ(storeChunk(262144, authenticated, true), 0u);
    EXPECT_EQ(authenticated.status, static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_CALLBACK_OK));
}

// The storage reports success here, but its blob does not fit the result's rules. The answer
// becomes status 7, the same as for a failed operation, and no part of the blob is handed over.
TEST_F(AttachmentStoreBridgeTest, ABlobTheResultCannotCarryIsBroken) {
    // One character short of the 64 that a digest must have.
    storage_.answer.blob->contentIdentity = std::string(63, 'a');
    BlobResult result = freshResult();
    ASSERT_EQ(table_.read_chunk(table_.user_data, &target_, 9, 0, &result), 0u);
    EXPECT_EQ(result.status, 7u);
    EXPECT_EQ(result.contentDigestLength, 0u);
    // The port's blob says 10 bytes, so 0 shows that the good fields were dropped along with the
    // bad one.
    EXPECT_EQ(result.byteLength, 0u);

    // The digest is repaired first, so the key of 513 characters is the only thing left that the
    // result cannot carry.
    storage_.answer.blob->contentIdentity = kDigest;
    storage_.answer.blob->storageKey = std::string(513, 'k');
    BlobResult longKey = freshResult();
    ASSERT_EQ(table_.assemble_authenticated_chunks(table_.user_data, &target_, 9, 2, &longKey), 0u);
    EXPECT_EQ(longKey.status, 7u);
    EXPECT_EQ(longKey.storageKeyLength, 0u);
}

TEST_F(AttachmentStoreBridgeTest, ByteReadsGiveExactlyTheWantedBytes) {
    const std::string key = "transfers/t/source.bin";
    const VeskRuntimeText keyView = bridgeTextView(key);
    const VeskRuntimeText digest = bridgeTextView(kDigest);
    std::vector<std::uint8_t> data(100, 0);
    // 99 is neither the full count nor 0, so both expected values prove that the callback wrote
    // the count. It is set again before most later reads for the same reason.
    std::uint64_t written = 99;

    VeskRuntimeAttachmentReadBuffer buffer{data.data(), 100, &written};
    // The blob is 1000 bytes long, and 100 bytes are asked for from offset 300, which lies well
    // within it.
    EXPECT_EQ(table_.chunk_source(table_.user_data, &keyView, &digest, 1000, 300, 100, &buffer),
              static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_CALLBACK_OK));
    EXPECT_EQ(written, 100u);
    EXPECT_EQ(storage_.lastOffset, 300u);
    // The vector started as zeros, so 0x5A in its last place shows that the copy reached the end.
    EXPECT_EQ(data.back(), 0x5A);
    EXPECT_EQ(storage_.lastBlob, (AttachmentStoredBlob{key, kDigest, 1000}));

    written = 99;
    // The buffer claims room for 99 bytes while 100 are wanted. The read is refused outright and
    // not cut down to fit.
    VeskRuntimeAttachmentReadBuffer shortCapacity{data.data(), 99, &written};
    EXPECT_EQ(table_.chunk_source(table_.user_data, &keyView, &digest, 1000, 0, 100, &shortCapacity),
              static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_CALLBACK_INVALID));
    EXPECT_EQ(written, 0u);

    // The port now claims success with 99 of 100 bytes. A short read counts as broken, with status
    // 7 and a count of 0, so the runtime does not take part of a chunk for the whole.
    storage_.shortBy = 1;
    written = 99;
    EXPECT_EQ(table_.read_stored_chunk(table_.user_data, &keyView, &digest, 100, &buffer), 7u);
    EXPECT_EQ(written, 0u);

    // The shortfall is removed so that the port's mismatch status alone decides the next answer,
    // which passes it on and does not fold it into status 7.
    storage_.shortBy = 0;
    storage_.readStatus = AttachmentLocalStorageStatus::mismatch;
    EXPECT_EQ(table_.read_stored_chunk(table_.user_data, &keyView, &digest, 100, &buffer),
              static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_CALLBACK_MISMATCH));
    EXPECT_EQ(written, 0u);

    // Cleared so that the check at the end speaks for the three refusals that follow.
    storage_.calls.clear();
    const std::string longDigest(65, 'a');
    const VeskRuntimeText longDigestView = bridgeTextView(longDigest);
    EXPECT_EQ(table_.read_stored_chunk(table_.user_data, &keyView, &longDigestView, 100, &buffer),
              static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_CALLBACK_INVALID));
    // The stated capacity equals the wanted length, so the length limit is what refuses it. The
    // vector really holds 100 bytes, so this case depends on the refusal coming before any copy.
    VeskRuntimeAttachmentReadBuffer tooLong{data.data(), 262174, &written};
    EXPECT_EQ(table_.read_stored_chunk(table_.user_data, &keyView, &digest, 262174, &tooLong),
              static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_CALLBACK_INVALID));
    // A null data pointer is refused even though the stated capacity would be enough.
    VeskRuntimeAttachmentReadBuffer noData{nullptr, 100, &written};
    EXPECT_EQ(table_.read_stored_chunk(table_.user_data, &keyView, &digest, 100, &noData),
              static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_CALLBACK_INVALID));
    EXPECT_TRUE(storage_.calls.empty());
}

}  // namespace
}  // namespace vesk::kit::testing
