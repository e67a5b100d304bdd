/*
 * Checks that attachments are split, keyed, sealed and reopened byte for byte as the format
 * demands, and that bad input is refused with the right status. The plan, split and encoder tests
 * run on plain values, while the fixture tests share one crypto context per test. Data there
 * follows one path: a created reference encrypts chunks, its exported descriptor is imported as a
 * second reference, and that one decrypts them. The order matters because each reference role
 * permits only its own half of the work. The last test swaps single entries of a copied provider
 * table to force failures.
 */
#include "crypto/attachment/attachment_crypto.h"
#include "crypto/attachment/attachment_material.h"
#include "crypto/core.h"
#include "crypto/labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vesk::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Held as 64 bits so that products such as `3 * kChunk` are computed in 64-bit arithmetic. The
// boundary table implies 262144 bytes: 8192 full chunks make the 2^31 limit.
constexpr std::uint64_t kChunk = kAttachmentChunkSize;

// Copies, so the result stays valid after the library buffer it came from has been freed.
Bytes toBytes(const std::uint8_t* data, std::size_t length) { return Bytes(data, data + length); }

Bytes pattern(std::size_t length, std::uint8_t seed) {
    Bytes out(length);
    // The product repeats every 256 bytes, and the shift adds one more every 512. With seed 3,
    // byte 0 is 3, byte 1 is 134 and byte 512 is 4, so neighbouring 512-byte blocks differ.
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 131 + (i >> 9));
    return out;
}

// Writes the most significant byte first, as the format stores its integers: 0x00040000 becomes 00
// 04 00 00. The counter must be signed, because the loop ends when it reaches -8.
void appendU32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The high half goes first, which keeps the full eight bytes big-endian.
void appendU64(Bytes& out, std::uint64_t v) {
    appendU32(out, static_cast<std::uint32_t>(v >> 32));
    appendU32(out, static_cast<std::uint32_t>(v));
}

void appendText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Used to prove that an output buffer was cleared after a failure. An empty range counts as all
// zero.
bool allZero(const std::uint8_t* data, std::size_t length) {
    return std::all_of(data, data + length, [](std::uint8_t b) { return b == 0; });
}

// Owns one context per test. The helpers that return `Bytes` free the library's result themselves,
// whereas `encrypt` and `decrypt` hand the raw result to the caller, who must free it.
class AttachmentTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can dereference
    // `ctx_` without checking it.
    void SetUp() override { ctx_ = cryptoCoreCreate(); ASSERT_NE(ctx_, nullptr); }
    void TearDown() override { cryptoCoreDestroy(ctx_); }

    // A role-1 reference for a file of `size` bytes.
    Bytes createReference(std::uint64_t size, const Bytes& metadata = {}) {
        // Empty metadata is passed as a null pointer with length 0, a pair the library accepts. A
        // null pointer with a nonzero length is refused.
        AttachmentMaterialRequest request{size, metadata.empty() ? nullptr : metadata.data(), metadata.size()};
        AttachmentMaterialResult result = attachmentCryptoMaterialCreate(ctx_, &request);
        EXPECT_EQ(result.status, kAttachmentOk);
        // The copy has to happen before the free on the next line. On failure the helper records
        // the error and returns an empty vector, so the caller's next size or decode check stops
        // the test.
        Bytes reference = result.status == kAttachmentOk ? toBytes(result.reference, result.referenceLength) : Bytes{};
        attachmentCryptoMaterialFree(&result);
        return reference;
    }

    // The expected status is a parameter so the same helper can also prove a refusal, as with an
    // imported reference and `kAttachmentWrongRole`.
    Bytes exportDescriptor(const Bytes& reference, std::int32_t expectStatus = kAttachmentOk) {
        AttachmentReferenceRequest request{reference.data(), reference.size()};
        AttachmentCryptoBytes result = attachmentCryptoDescriptorExport(&request);
        EXPECT_EQ(result.status, expectStatus);
        Bytes out = toBytes(result.bytes, result.length);
        attachmentCryptoBytesFree(&result);
        return out;
    }

    // The role-2 reference a recipient builds from a descriptor.
    Bytes importReference(const Bytes& descriptor) {
        // The request only borrows the descriptor's storage, so the vector must outlive the call.
        AttachmentReferenceRequest request{descriptor.data(), descriptor.size()};
        AttachmentImportResult result = attachmentCryptoDescriptorImport(&request);
        EXPECT_EQ(result.status, kAttachmentOk);
        Bytes out = toBytes(result.reference, result.referenceLength);
        attachmentCryptoImportFree(&result);
        return out;
    }

    // Returns the raw result so that tests can inspect failures. A null `ctx` selects the
    // fixture's context, which is why tests of a missing context call the library function
    // directly.
    AttachmentCryptoBytes encrypt(const Bytes& reference, std::uint32_t index, const Bytes& chunk,
                                  CryptoCoreContext* ctx = nullptr) {
        AttachmentChunkRequest request{reference.data(), reference.size(), index, chunk.data(), chunk.size()};
        return attachmentCryptoChunkEncrypt(ctx != nullptr ? ctx : ctx_, &request);
    }

    // Mirrors `encrypt`, with `chunk` holding sealed bytes. It needs a role-2 reference to
    // succeed.
    AttachmentCryptoBytes decrypt(const Bytes& reference, std::uint32_t index, const Bytes& chunk,
                                  CryptoCoreContext* ctx = nullptr) {
        AttachmentChunkRequest request{reference.data(), reference.size(), index, chunk.data(), chunk.size()};
        return attachmentCryptoChunkDecrypt(ctx != nullptr ? ctx : ctx_, &request);
    }

    // For chunks that must encrypt: checks the status, then returns an owned copy laid out as
    // format byte, nonce, ciphertext and tag.
    Bytes sealed(const Bytes& reference, std::uint32_t index, const Bytes& chunk) {
        AttachmentCryptoBytes result = encrypt(reference, index, chunk);
        EXPECT_EQ(result.status, kAttachmentOk);
        Bytes out = toBytes(result.bytes, result.length);
        attachmentCryptoBytesFree(&result);
        return out;
    }

    // Created in `SetUp` and destroyed in `TearDown`. Copies made by a test share its provider
    // state and must not be destroyed as well.
    CryptoCoreContext* ctx_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Transfer plan

struct PlanCase {
    std::uint64_t size;
    // When false, the two expected values after it are ignored.
    bool valid;
    std::uint32_t chunkCount;
    // Length of the final chunk, from 1 up to a full chunk. It is not 0 for a valid size, since an
    // exact multiple ends in a full chunk.
    std::size_t lastChunkLength;
};

// Tests sizes on both sides of each edge. For instance, 3 * 262144 - 1 = 786431 bytes need 3
// chunks, the last holding 262143. The largest 64-bit size is there because rounding up by adding
// a chunk length would wrap around to a small number.
TEST(AttachmentPlan, ChunkBoundaries) {
    const PlanCase cases[] = {
        {0, false, 0, 0},
        {1, true, 1, 1},
        {kChunk, true, 1, kChunk},
        {kChunk + 1, true, 2, 1},
        {3 * kChunk - 1, true, 3, kChunk - 1},
        {kAttachmentMaxPlaintextSize - 1, true, 8192, kChunk - 1},
        {kAttachmentMaxPlaintextSize, true, 8192, kChunk},
        {kAttachmentMaxPlaintextSize + 1, false, 0, 0},
        {~std::uint64_t{0}, false, 0, 0},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.size);
        // Starts with ones rather than zeros or real values, so the checks below pass only if the
        // call filled in the plan.
        AttachmentTransferPlan plan{1, 1, 1};
        ASSERT_EQ(attachmentTransferPlan(c.size, &plan), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(plan.plaintextSize, c.size);
        EXPECT_EQ(plan.chunkSize, kAttachmentChunkSize);
        EXPECT_EQ(plan.chunkCount, c.chunkCount);
        std::size_t length = 0;
        ASSERT_TRUE(attachmentChunkPlaintextLength(plan, c.chunkCount - 1, &length));
        EXPECT_EQ(length, c.lastChunkLength);
        ASSERT_TRUE(attachmentChunkEncryptedLength(plan, c.chunkCount - 1, &length));
        // Sealing adds 29 bytes: 1 format byte, a 12-byte nonce and a 16-byte tag.
        EXPECT_EQ(length, c.lastChunkLength + 29);
        // With more than one chunk, the first must be full whatever the length of the last.
        if (c.chunkCount > 1) {
            ASSERT_TRUE(attachmentChunkPlaintextLength(plan, 0, &length));
            EXPECT_EQ(length, kChunk);
        }
        // Indexes run from 0 to count - 1, so the count itself is the first one out of range.
        EXPECT_FALSE(attachmentChunkPlaintextLength(plan, c.chunkCount, &length));
    }
}

// A plan must agree with itself, even when a caller builds it by hand. One byte over a chunk needs
// 2 chunks, not 1; exactly one chunk needs 1, not 2; and a chunk size other than the fixed one is
// refused.
TEST(AttachmentPlan, InconsistentPlansAreRefused) {
    std::size_t length = 0;
    EXPECT_FALSE(attachmentChunkPlaintextLength({kChunk + 1, kAttachmentChunkSize, 1}, 0, &length));
    EXPECT_FALSE(attachmentChunkPlaintextLength({kChunk, kAttachmentChunkSize, 2}, 0, &length));
    EXPECT_FALSE(attachmentChunkPlaintextLength({kChunk, 65536, 1}, 0, &length));
}

TEST(AttachmentPlan, SplitChecksLengthAndFormat) {
    // Chunk 1 of this plan holds a single plaintext byte, so its sealed form is 1 + 12 + 1 + 16 =
    // 30 bytes.
    const AttachmentTransferPlan plan{kChunk + 1, kAttachmentChunkSize, 2};
    Bytes encrypted = pattern(30, 7);
    encrypted[0] = 0x01;
    AttachmentChunkParts parts{};
    ASSERT_TRUE(attachmentChunkSplit(plan, 1, byteSpan(encrypted.data(), encrypted.size()), &parts));
    // Comparing pointers shows that the parts are views into the input, not copies. They are valid
    // only as long as `encrypted` is.
    EXPECT_EQ(parts.nonce.data, encrypted.data() + 1);
    EXPECT_EQ(parts.nonce.length, 12u);
    EXPECT_EQ(parts.ciphertext.data, encrypted.data() + 13);
    EXPECT_EQ(parts.ciphertext.length, 1u);
    EXPECT_EQ(parts.tag.data, encrypted.data() + 14);
    EXPECT_EQ(parts.tag.length, 16u);

    // The same 30 bytes cannot be chunk 0, which is full and needs 262144 + 29 = 262173 bytes.
    EXPECT_FALSE(attachmentChunkSplit(plan, 0, byteSpan(encrypted.data(), encrypted.size()), &parts));
    EXPECT_FALSE(attachmentChunkSplit(plan, 1, byteSpan(encrypted.data(), 29), &parts));
    // The length is right again here, so only the format byte can cause the refusal.
    encrypted[0] = 0x02;
    EXPECT_FALSE(attachmentChunkSplit(plan, 1, byteSpan(encrypted.data(), encrypted.size()), &parts));
}

// ---------------------------------------------------------------------------------------------
// Descriptor and reference

TEST_F(AttachmentTest, ReferenceAndDescriptorCarryTheSameMaterial) {
    // Includes a zero byte and 0xFF to show that metadata is raw bytes with a length, not text
    // ending at the first zero.
    const Bytes metadata = {'i', 'm', 'g', 0x00, 0xFF};
    // Three full chunks and 5 bytes, so the recorded chunk count must be 4.
    const std::uint64_t size = 3 * kChunk + 5;
    const Bytes reference = createReference(size, metadata);
    ASSERT_EQ(reference.size(), 73u + metadata.size());

    // Layout: "VAR1" 01 role 01 | id(16) key(32) size(8) chunk size(4) count(4) m(2) metadata.
    Bytes expectedTail;
    appendU64(expectedTail, size);
    appendU32(expectedTail, kAttachmentChunkSize);
    appendU32(expectedTail, 4);
    // The metadata length takes two bytes, high byte first. It is 5 here, so the high byte is 0.
    expectedTail.push_back(0);
    expectedTail.push_back(static_cast<std::uint8_t>(metadata.size()));
    expectedTail.insert(expectedTail.end(), metadata.begin(), metadata.end());
    // Only the 7 header bytes and the part from offset 55 have predictable values. The 48 bytes
    // between them are the id and key, drawn fresh for each reference.
    EXPECT_EQ(Bytes(reference.begin(), reference.begin() + 7), (Bytes{'V', 'A', 'R', '1', 1, 1, 1}));
    EXPECT_EQ(Bytes(reference.begin() + 55, reference.end()), expectedTail);

    AttachmentRoleMaterial decoded{};
    ASSERT_TRUE(attachmentReferenceDecode(byteSpan(reference.data(), reference.size()), &decoded));
    EXPECT_EQ(decoded.role, kAttachmentRoleCreated);
    EXPECT_EQ(decoded.material.plaintextSize, size);
    EXPECT_EQ(decoded.material.chunkCount, 4u);
    EXPECT_EQ(toBytes(decoded.material.applicationMetadata, decoded.material.applicationMetadataLength), metadata);
    // The key follows the 7-byte header and the 16-byte id, so it covers offsets 23 to 54.
    EXPECT_EQ(toBytes(decoded.material.fileKey, 32), Bytes(reference.begin() + 23, reference.begin() + 55));
    // The decoded struct holds its own view of the file key, so it is wiped once the checks on it
    // are done.
    attachmentMaterialWipe(&decoded.material);
    std::uint64_t recorded = 0;
    ASSERT_TRUE(attachmentReferencePlaintextSize(byteSpan(reference.data(), reference.size()), &recorded));
    EXPECT_EQ(recorded, size);

    const Bytes descriptor = exportDescriptor(reference);
    ASSERT_EQ(descriptor.size(), 71u + metadata.size());
    EXPECT_EQ(Bytes(descriptor.begin(), descriptor.begin() + 5), (Bytes{'V', 'A', 'D', '1', 1}));
    // Both encodings carry the same material bytes and differ only in their headers: 73 - 7 and 71
    // - 5 both leave 66 bytes before the metadata.
    EXPECT_EQ(Bytes(descriptor.begin() + 5, descriptor.end()), Bytes(reference.begin() + 7, reference.end()));

    AttachmentReferenceRequest request{descriptor.data(), descriptor.size()};
    AttachmentImportResult imported = attachmentCryptoDescriptorImport(&request);
    ASSERT_EQ(imported.status, kAttachmentOk);
    EXPECT_EQ(imported.materialVersion, 1u);
    EXPECT_EQ(toBytes(imported.attachmentId, 16), Bytes(reference.begin() + 7, reference.begin() + 23));
    EXPECT_EQ(imported.plaintextSize, size);
    EXPECT_EQ(imported.chunkSize, kAttachmentChunkSize);
    EXPECT_EQ(imported.chunkCount, 4u);
    EXPECT_EQ(toBytes(imported.applicationMetadata, imported.applicationMetadataLength), metadata);
    // Importing must reproduce the sender's reference exactly, apart from the role byte at offset
    // 5.
    Bytes roleTwo = reference;
    roleTwo[5] = kAttachmentRoleImported;
    EXPECT_EQ(toBytes(imported.reference, imported.referenceLength), roleTwo);
    // Freeing also resets the struct, as the next three checks show, so no stale pointer is left
    // in it.
    attachmentCryptoImportFree(&imported);
    EXPECT_EQ(imported.reference, nullptr);
    EXPECT_EQ(imported.applicationMetadata, nullptr);
    EXPECT_EQ(imported.status, 0);

    // The imported reference may only decrypt: exporting it again is refused.
    exportDescriptor(roleTwo, kAttachmentWrongRole);
}

TEST_F(AttachmentTest, MaterialCreationDrawsFreshKeysAndHonoursLimits) {
    const Bytes a = createReference(kAttachmentMaxPlaintextSize);
    const Bytes b = createReference(kAttachmentMaxPlaintextSize);
    ASSERT_EQ(a.size(), 73u);
    // Covers the id and key together, offsets 7 to 54. Both references were made for the same
    // size, so the rest of their bytes would match anyway.
    EXPECT_NE(Bytes(a.begin() + 7, a.begin() + 55), Bytes(b.begin() + 7, b.begin() + 55));

    const Bytes maxMetadata(kAttachmentMetadataMax, 0x5A);
    const Bytes largest = createReference(1, maxMetadata);
    // 73 fixed bytes plus 16384 of metadata. The descriptor is two bytes shorter because its
    // header is.
    EXPECT_EQ(largest.size(), 16457u);
    EXPECT_EQ(exportDescriptor(largest).size(), 16455u);

    const Bytes tooLarge(kAttachmentMetadataMax + 1, 0x5A);
    // Each row breaks one rule and keeps the other fields valid. The requests borrow `tooLarge`,
    // so it must outlive the loop.
    struct Case {
        const char* name;
        CryptoCoreContext* ctx;
        AttachmentMaterialRequest request;
    } cases[] = {
        {"metadata 16385", ctx_, {1, tooLarge.data(), tooLarge.size()}},
        {"metadata without pointer", ctx_, {1, nullptr, 3}},
        {"size 0", ctx_, {0, nullptr, 0}},
        {"size 2^31 + 1", ctx_, {kAttachmentMaxPlaintextSize + 1, nullptr, 0}},
        {"no context", nullptr, {1, nullptr, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttachmentMaterialResult result = attachmentCryptoMaterialCreate(c.ctx, &c.request);
        EXPECT_EQ(result.status, kAttachmentInvalidRequest);
        EXPECT_EQ(result.reference, nullptr);
        attachmentCryptoMaterialFree(&result);
    }
    AttachmentMaterialResult none = attachmentCryptoMaterialCreate(ctx_, nullptr);
    EXPECT_EQ(none.status, kAttachmentInvalidRequest);
}

TEST_F(AttachmentTest, MalformedReferencesAndDescriptorsAreRefused) {
    // The edits below rely on these values: a chunk count of 2 and a metadata length of 1.
    const Bytes reference = createReference(kChunk + 1, {'m'});
    const Bytes descriptor = exportDescriptor(reference);
    AttachmentRoleMaterial roleMaterial{};
    AttachmentMaterial material{};
    // The untouched bytes must decode first; otherwise the refusals below would prove nothing
    // about the edits.
    ASSERT_TRUE(attachmentReferenceDecode(byteSpan(reference.data(), reference.size()), &roleMaterial));
    ASSERT_TRUE(attachmentDescriptorDecode(byteSpan(descriptor.data(), descriptor.size()), &material));
    attachmentMaterialWipe(&roleMaterial.material);
    attachmentMaterialWipe(&material);

    // Offsets below are into the material bytes, which begin at 7 (reference) and 5 (descriptor).
    struct Edit {
        const char* name;
        std::size_t offset;  // into the material; SIZE_MAX for none
        std::uint8_t value;
        int trim;  // bytes removed from the end (negative: appended)
    };
    // Within the material, the size is at 48, the chunk size at 56, the count at 60 and the
    // metadata length at 64, all big-endian. Setting byte 57 to 1 turns 0x00040000 into 65536,
    // 0x80 at byte 51 adds 2^39 to the size, and 0x40 at byte 64 makes the length 0x4001, or
    // 16385.
    const Edit materialEdits[] = {
        {"short by one", SIZE_MAX, 0, 1},
        {"one byte extra", SIZE_MAX, 0, -1},
        {"metadata length above the bytes", 65, 2, 0},
        {"chunk count off by one", 63, 3, 0},
        {"chunk size 65536", 57, 1, 0},
        {"plaintext size above 2^31", 51, 0x80, 0},
        {"metadata length 16385", 64, 0x40, 0},
    };
    for (const Edit& e : materialEdits) {
        SCOPED_TRACE(e.name);
        // Both encodings share the material layout, so one table covers them once the header
        // length is added to the offset.
        for (bool isReference : {true, false}) {
            Bytes bytes = isReference ? reference : descriptor;
            const std::size_t base = isReference ? 7 : 5;
            if (e.offset != SIZE_MAX) bytes[base + e.offset] = e.value;
            if (e.trim > 0) bytes.erase(bytes.end() - e.trim, bytes.end());
            // Appends a single zero byte: trailing data must be refused, not ignored.
            if (e.trim < 0) bytes.push_back(0);
            if (isReference) {
                EXPECT_FALSE(attachmentReferenceDecode(byteSpan(bytes.data(), bytes.size()), &roleMaterial));
            } else {
                EXPECT_FALSE(attachmentDescriptorDecode(byteSpan(bytes.data(), bytes.size()), &material));
            }
        }
    }

    // Offsets here count from the start of the reference, header included. Roles 1 and 2 are
    // valid, so 0 and 3 test the values just outside.
    const struct {
        const char* name;
        std::size_t offset;
        std::uint8_t value;
    } referenceHeaderEdits[] = {
        {"magic", 3, '2'}, {"format 2", 4, 2}, {"role 0", 5, 0}, {"role 3", 5, 3}, {"material version 2", 6, 2},
    };
    for (const auto& e : referenceHeaderEdits) {
        SCOPED_TRACE(e.name);
        Bytes bytes = reference;
        bytes[e.offset] = e.value;
        EXPECT_FALSE(attachmentReferenceDecode(byteSpan(bytes.data(), bytes.size()), &roleMaterial));
        // Starts at 1 so that the 0 expected below must have been written by the failing call.
        std::uint64_t recorded = 1;
        EXPECT_FALSE(attachmentReferencePlaintextSize(byteSpan(bytes.data(), bytes.size()), &recorded));
        EXPECT_EQ(recorded, 0u);
        AttachmentReferenceRequest request{bytes.data(), bytes.size()};
        AttachmentCryptoBytes exported = attachmentCryptoDescriptorExport(&request);
        EXPECT_EQ(exported.status, kAttachmentReferenceUnreadable);
        attachmentCryptoBytesFree(&exported);
    }
    // Flipping the lowest bit turns the leading 'V' into 'W' at offset 0 and the 1 into 0 at
    // offset 4.
    for (std::size_t offset : {std::size_t{0}, std::size_t{4}}) {
        Bytes bytes = descriptor;
        bytes[offset] ^= 0x01;
        AttachmentReferenceRequest request{bytes.data(), bytes.size()};
        AttachmentImportResult imported = attachmentCryptoDescriptorImport(&request);
        EXPECT_EQ(imported.status, kAttachmentDescriptorUnreadable);
        EXPECT_EQ(imported.reference, nullptr);
        attachmentCryptoImportFree(&imported);
    }
    // A reference is not a descriptor, nor the other way round.
    EXPECT_FALSE(attachmentDescriptorDecode(byteSpan(reference.data(), reference.size()), &material));
    EXPECT_FALSE(attachmentReferenceDecode(byteSpan(descriptor.data(), descriptor.size()), &roleMaterial));

    // A length of 0 is an invalid request even with a real pointer, which is a different status
    // from bytes that cannot be decoded.
    AttachmentReferenceRequest empty{reference.data(), 0};
    AttachmentImportResult imported = attachmentCryptoDescriptorImport(&empty);
    EXPECT_EQ(imported.status, kAttachmentInvalidRequest);
    AttachmentCryptoBytes exported = attachmentCryptoDescriptorExport(nullptr);
    EXPECT_EQ(exported.status, kAttachmentInvalidRequest);
}

// Without metadata a reference takes exactly 73 bytes and a descriptor 71. A larger buffer is
// refused as well as a smaller one, so a caller must pass a span of the exact length.
TEST(AttachmentCodec, EncodersNeedTheExactOutputSize) {
    AttachmentRoleMaterial reference{};
    reference.role = kAttachmentRoleCreated;
    reference.material.materialVersion = 1;
    reference.material.plaintextSize = 10;
    reference.material.chunkSize = kAttachmentChunkSize;
    reference.material.chunkCount = 1;
    // Longer than the largest span claimed below, 74, so the wrong lengths still stay inside the
    // array.
    std::uint8_t buffer[80];
    EXPECT_TRUE(attachmentReferenceEncode(reference, outSpan(buffer, 73)));
    EXPECT_FALSE(attachmentReferenceEncode(reference, outSpan(buffer, 74)));
    EXPECT_FALSE(attachmentReferenceEncode(reference, outSpan(buffer, 72)));
    EXPECT_TRUE(attachmentDescriptorEncode(reference.material, outSpan(buffer, 71)));
    EXPECT_FALSE(attachmentDescriptorEncode(reference.material, outSpan(buffer, 72)));
    // The span length is the right one again, which leaves the role as the only reason to refuse.
    reference.role = 3;
    EXPECT_FALSE(attachmentReferenceEncode(reference, outSpan(buffer, 73)));
}

// ---------------------------------------------------------------------------------------------
// Chunk encryption

TEST_F(AttachmentTest, ChunksRoundTripInAnyOrder) {
    // 525288 bytes: two full chunks and one of 1000.
    const std::uint64_t size = 2 * kChunk + 1000;
    const Bytes file = pattern(size, 3);
    const Bytes sender = createReference(size);
    const Bytes recipient = importReference(exportDescriptor(sender));
    std::vector<Bytes> encrypted(3);
    // Sealing in the order 2, 0, 1 shows that a chunk depends on its index and not on the chunks
    // sealed before it.
    for (std::uint32_t index : {2u, 0u, 1u}) {
        const std::size_t begin = index * kChunk;
        // Clips the last chunk to the file. For index 2, 524288 + 262144 would be 786432, so the
        // end becomes 525288.
        const std::size_t end = std::min<std::size_t>(begin + kChunk, size);
        encrypted[index] = sealed(sender, index, Bytes(file.begin() + begin, file.begin() + end));
        EXPECT_EQ(encrypted[index].size(), end - begin + 29);
    }
    Bytes restored;
    // Opens the chunks in file order with the recipient's reference, so that appending each result
    // rebuilds the file.
    for (std::uint32_t index = 0; index < 3; ++index) {
        AttachmentCryptoBytes plain = decrypt(recipient, index, encrypted[index]);
        ASSERT_EQ(plain.status, kAttachmentOk);
        restored.insert(restored.end(), plain.bytes, plain.bytes + plain.length);
        attachmentCryptoBytesFree(&plain);
        EXPECT_EQ(plain.bytes, nullptr);
        EXPECT_EQ(plain.length, 0u);
    }
    EXPECT_EQ(restored, file);
}

TEST_F(AttachmentTest, SealingIsDeterministicAndBoundToIndexAndMaterial) {
    // An exact multiple makes all three chunks full, so a chunk tried at another index has the
    // right length and can only fail authentication.
    const Bytes sender = createReference(3 * kChunk);
    const Bytes recipient = importReference(exportDescriptor(sender));
    const Bytes chunk = pattern(kChunk, 9);

    const Bytes first = sealed(sender, 1, chunk);
    // Sealing the same plaintext again must give identical bytes, because the nonce is derived and
    // not random.
    EXPECT_EQ(sealed(sender, 1, chunk), first);

    const Bytes otherIndex = sealed(sender, 2, chunk);
    // Offsets 1 to 12 hold the nonce and 13 onwards the ciphertext, of which the first 32 bytes
    // are compared. Both must change with the index, although the plaintext is the same.
    EXPECT_NE(Bytes(otherIndex.begin() + 1, otherIndex.begin() + 13), Bytes(first.begin() + 1, first.begin() + 13));
    EXPECT_NE(Bytes(otherIndex.begin() + 13, otherIndex.begin() + 45), Bytes(first.begin() + 13, first.begin() + 45));

    Bytes changed = chunk;
    // Changes only the last byte, so a nonce derived from just the beginning of the chunk would
    // fail this check.
    changed[kChunk - 1] ^= 1;
    const Bytes otherPlaintext = sealed(sender, 1, changed);
    EXPECT_NE(Bytes(otherPlaintext.begin() + 1, otherPlaintext.begin() + 13),
              Bytes(first.begin() + 1, first.begin() + 13));

    // The second reference has the same size but a fresh id and key, so only the material differs.
    const Bytes otherMaterial = sealed(createReference(3 * kChunk), 1, chunk);
    EXPECT_NE(otherMaterial, first);

    // A chunk moved to another position does not open there.
    AttachmentCryptoBytes moved = decrypt(recipient, 2, first);
    EXPECT_EQ(moved.status, kAttachmentAuthenticationFailed);
    EXPECT_EQ(moved.bytes, nullptr);
    attachmentCryptoBytesFree(&moved);
}

// Rebuilds one sealed chunk from the format's definition using only the provider's primitives,
// so a change to any label, salt or field order shows up here.
TEST_F(AttachmentTest, SealedChunkMatchesTheFormat) {
    const std::uint64_t size = 2 * kChunk + 100;
    const Bytes reference = createReference(size);
    const Bytes attachmentId(reference.begin() + 7, reference.begin() + 23);
    const Bytes fileKey(reference.begin() + 23, reference.begin() + 55);
    const CryptoProviderOps* ops = ctx_->providerOps;

    // Covers a full first chunk and the short last one, since the chunk length enters the
    // associated data.
    for (std::uint32_t index : {0u, 2u}) {
        SCOPED_TRACE(index);
        const std::size_t length = index == 2 ? 100 : kChunk;
        const Bytes plaintext = pattern(length, static_cast<std::uint8_t>(index + 1));

        // Builds the label, a zero separator and the big-endian index, which ties each derived
        // value to its purpose and chunk.
        auto info = [&](std::string_view label) {
            Bytes out;
            appendText(out, label);
            out.push_back(0);
            appendU32(out, index);
            return out;
        };
        const Bytes nonceInfo = info(labels::kAttachmentChunkNonce);
        const Bytes keyInfo = info(labels::kAttachmentChunkKey);
        std::uint8_t nonceKey[32];
        std::uint8_t nonce[12];
        std::uint8_t chunkKey[32];
        // First step: a nonce key from the file key, the attachment id and the index.
        ASSERT_EQ(ops->hkdfSha256(ctx_->providerState, byteSpan(fileKey.data(), 32), byteSpan(attachmentId.data(), 16),
                                  byteSpan(nonceInfo.data(), nonceInfo.size()), outSpan(nonceKey, 32)),
                  kProviderOk);
        // Second step: the nonce comes from the whole plaintext and the nonce key. A changed chunk
        // at the same index therefore gets another nonce, which matters because the chunk key does
        // not depend on the plaintext.
        ASSERT_EQ(ops->hkdfSha256(ctx_->providerState, byteSpan(plaintext.data(), length), byteSpan(nonceKey, 32),
                                  byteSpan(labels::kAttachmentChunkNonceFinish.data(),
                                           labels::kAttachmentChunkNonceFinish.size()),
                                  outSpan(nonce, 12)),
                  kProviderOk);
        // Takes the same inputs as the nonce key but under another label, which keeps the two keys
        // apart.
        ASSERT_EQ(ops->hkdfSha256(ctx_->providerState, byteSpan(fileKey.data(), 32), byteSpan(attachmentId.data(), 16),
                                  byteSpan(keyInfo.data(), keyInfo.size()), outSpan(chunkKey, 32)),
                  kProviderOk);
        // The order and width of these fields are part of the format. After the label come 1 + 1 +
        // 16 + 8 + 4 * 4 = 42 bytes, so a total of 66 leaves 24 for the label.
        Bytes associatedData;
        appendText(associatedData, labels::kAttachmentAssociatedData);
        associatedData.push_back(0);
        associatedData.push_back(1);
        associatedData.insert(associatedData.end(), attachmentId.begin(), attachmentId.end());
        appendU64(associatedData, size);
        appendU32(associatedData, kAttachmentChunkSize);
        appendU32(associatedData, 3);
        appendU32(associatedData, index);
        appendU32(associatedData, static_cast<std::uint32_t>(length));
        ASSERT_EQ(associatedData.size(), 66u);

        Bytes expected(length + 29);
        expected[0] = 0x01;
        std::memcpy(expected.data() + 1, nonce, 12);
        // The output span starts after the format byte and nonce, and takes the ciphertext
        // followed by its 16-byte tag.
        ASSERT_EQ(ops->aesGcmEncrypt(ctx_->providerState, byteSpan(chunkKey, 32), byteSpan(nonce, 12),
                                     byteSpan(associatedData.data(), associatedData.size()),
                                     byteSpan(plaintext.data(), length), outSpan(expected.data() + 13, length + 16)),
                  kProviderOk);
        EXPECT_EQ(sealed(reference, index, plaintext), expected);
    }
}

TEST_F(AttachmentTest, ChunkRequestsAreRefusedWithTheirStatus) {
    // Makes chunk 1 a single byte. Its sealed form has the format at 0, the nonce at 1 to 12, the
    // ciphertext at 13 and the tag at 14 to 29, which is where the edits below aim.
    const std::uint64_t size = kChunk + 1;
    const Bytes sender = createReference(size);
    const Bytes recipient = importReference(exportDescriptor(sender));
    const Bytes lastChunk = {0x42};
    const Bytes encrypted = sealed(sender, 1, lastChunk);
    ASSERT_EQ(encrypted.size(), 30u);
    Bytes unreadable = sender;
    unreadable[0] = 'X';
    Bytes firstByteTwo = encrypted;
    firstByteTwo[0] = 0x02;
    Bytes flippedTag = encrypted;
    flippedTag[29] ^= 0x01;
    Bytes flippedCiphertext = encrypted;
    flippedCiphertext[13] ^= 0x80;
    Bytes flippedNonce = encrypted;
    flippedNonce[1] ^= 0x01;
    const Bytes truncated(encrypted.begin(), encrypted.end() - 1);

    // Rows point at the locals above, which must stay alive through the loop. Opening chunk 1 as
    // chunk 0 is malformed, not an authentication failure, because 30 bytes is the wrong length
    // for a full chunk and decryption is not reached.
    struct Case {
        const char* name;
        bool encrypting;
        const Bytes* reference;
        std::uint32_t index;
        const Bytes* chunk;
        std::int32_t status;
    } cases[] = {
        {"encrypt with imported reference", true, &recipient, 1, &lastChunk, kAttachmentWrongRole},
        {"encrypt index past the end", true, &sender, 2, &lastChunk, kAttachmentInvalidRequest},
        {"encrypt wrong plaintext length", true, &sender, 0, &lastChunk, kAttachmentInvalidRequest},
        {"encrypt unreadable reference", true, &unreadable, 1, &lastChunk, kAttachmentReferenceUnreadable},
        {"decrypt with created reference", false, &sender, 1, &encrypted, kAttachmentWrongRole},
        {"decrypt index past the end", false, &recipient, 2, &encrypted, kAttachmentInvalidRequest},
        {"decrypt first byte 0x02", false, &recipient, 1, &firstByteTwo, kAttachmentChunkMalformed},
        {"decrypt one byte short", false, &recipient, 1, &truncated, kAttachmentChunkMalformed},
        {"decrypt as the other chunk", false, &recipient, 0, &encrypted, kAttachmentChunkMalformed},
        {"decrypt flipped tag bit", false, &recipient, 1, &flippedTag, kAttachmentAuthenticationFailed},
        {"decrypt flipped ciphertext bit", false, &recipient, 1, &flippedCiphertext,
         kAttachmentAuthenticationFailed},
        {"decrypt flipped nonce bit", false, &recipient, 1, &flippedNonce, kAttachmentAuthenticationFailed},
        {"decrypt unreadable reference", false, &unreadable, 1, &encrypted, kAttachmentReferenceUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttachmentCryptoBytes result =
            c.encrypting ? encrypt(*c.reference, c.index, *c.chunk) : decrypt(*c.reference, c.index, *c.chunk);
        EXPECT_EQ(result.status, c.status);
        // A refused call returns no buffer at all, not a partly filled one.
        EXPECT_EQ(result.bytes, nullptr);
        EXPECT_EQ(result.length, 0u);
        attachmentCryptoBytesFree(&result);
    }

    AttachmentChunkRequest missingChunk{sender.data(), sender.size(), 1, nullptr, 1};
    EXPECT_EQ(attachmentCryptoChunkEncrypt(ctx_, &missingChunk).status, kAttachmentInvalidRequest);
    EXPECT_EQ(attachmentCryptoChunkDecrypt(ctx_, nullptr).status, kAttachmentInvalidRequest);
    // Everything but the context is valid here. Chunk calls report a missing context as a provider
    // failure, while material creation calls it an invalid request.
    AttachmentChunkRequest noContext{sender.data(), sender.size(), 1, lastChunk.data(), 1};
    EXPECT_EQ(attachmentCryptoChunkEncrypt(nullptr, &noContext).status, kAttachmentProviderFailed);
}

// Exercises the layer below the request functions, where the caller supplies decoded material and
// an output span of the exact length.
TEST_F(AttachmentTest, CoreFunctionsReportTheirOwnStatuses) {
    const Bytes reference = createReference(kChunk + 1);
    AttachmentRoleMaterial material{};
    ASSERT_TRUE(attachmentReferenceDecode(byteSpan(reference.data(), reference.size()), &material));
    const std::uint8_t plain[1] = {7};
    std::uint8_t encrypted[30];
    std::uint8_t opened[1];
    // One plaintext byte needs 30 output bytes, so a span of 29 is refused before anything is
    // sealed.
    EXPECT_EQ(attachmentChunkEncrypt(ctx_, material, 1, byteSpan(plain, 1), outSpan(encrypted, 29)),
              kChunkEncryptInvalidInput);
    ASSERT_EQ(attachmentChunkEncrypt(ctx_, material, 1, byteSpan(plain, 1), outSpan(encrypted, 30)), kChunkEncryptOk);
    EXPECT_EQ(attachmentChunkDecrypt(ctx_, material, 1, byteSpan(encrypted, 30), outSpan(opened, 1)),
              kChunkDecryptWrongRole);
    // Changing the role in place keeps the same id and key, so the results that follow differ
    // because of the role alone.
    material.role = kAttachmentRoleImported;
    EXPECT_EQ(attachmentChunkEncrypt(ctx_, material, 1, byteSpan(plain, 1), outSpan(encrypted, 30)),
              kChunkEncryptWrongRole);
    ASSERT_EQ(attachmentChunkDecrypt(ctx_, material, 1, byteSpan(encrypted, 30), outSpan(opened, 1)), kChunkDecryptOk);
    EXPECT_EQ(opened[0], 7);
    encrypted[0] = 0x00;
    EXPECT_EQ(attachmentChunkDecrypt(ctx_, material, 1, byteSpan(encrypted, 30), outSpan(opened, 1)),
              kChunkDecryptMalformed);
    encrypted[0] = 0x01;
    encrypted[29] ^= 0x01;
    // A nonzero starting value, so the 0 expected below proves that the failed decryption cleared
    // the output.
    opened[0] = 0xEE;
    EXPECT_EQ(attachmentChunkDecrypt(ctx_, material, 1, byteSpan(encrypted, 30), outSpan(opened, 1)),
              kChunkDecryptAuthFailed);
    EXPECT_EQ(opened[0], 0);

    std::uint8_t key[32];
    // The material has 2 chunks, so index 2 is the first invalid one.
    EXPECT_EQ(attachmentChunkKey(ctx_, material.material, 2, outSpan(key, 32)), kChunkKeyInvalid);
    EXPECT_EQ(attachmentChunkKey(nullptr, material.material, 0, outSpan(key, 32)), kChunkKeyProviderFailed);
    EXPECT_EQ(attachmentChunkDecrypt(nullptr, material, 1, byteSpan(encrypted, 30), outSpan(opened, 1)),
              kChunkDecryptProviderFailed);
    attachmentMaterialWipe(&material.material);
}

// ---------------------------------------------------------------------------------------------
// Provider failures: a context whose table fails one slot.

int failingHkdf(CryptoProviderState*, CryptoByteSpan, CryptoByteSpan, CryptoByteSpan, CryptoOutSpan) { return 1; }
// Both this stub and the one above return 1, a nonzero code that callers must treat as failure.
int failingRandom(CryptoProviderState*, CryptoOutSpan) { return 1; }
// Writes into the output before failing, as a library might.
int scribblingEncrypt(CryptoProviderState*, CryptoByteSpan, CryptoByteSpan, CryptoByteSpan, CryptoByteSpan,
                      CryptoOutSpan out) {
    // Fills the whole span with a nonzero value, so a caller that skips clearing its output on
    // failure is caught.
    std::memset(out.data, 0xAA, out.length);
    return 1;
}
// For decryption, a return of 1 is reported as failed authentication.
int scribblingDecrypt(CryptoProviderState*, CryptoByteSpan, CryptoByteSpan, CryptoByteSpan, CryptoByteSpan,
                      CryptoOutSpan out) {
    std::memset(out.data, 0xAA, out.length);
    return 1;
}
// Returns 2 to stand for a failure that is not a bad tag, which must be reported as a provider
// failure instead.
int unsupportedDecrypt(CryptoProviderState*, CryptoByteSpan, CryptoByteSpan, CryptoByteSpan, CryptoByteSpan,
                       CryptoOutSpan) {
    return 2;
}

TEST_F(AttachmentTest, ProviderFailuresAreReportedAndLeaveNothingBehind) {
    const Bytes sender = createReference(kChunk + 1);
    const Bytes recipient = importReference(exportDescriptor(sender));
    const Bytes chunk = {0x42};
    const Bytes encrypted = sealed(sender, 1, chunk);

    // A private copy of the table, so replacing an entry leaves the fixture's own context working.
    CryptoProviderOps ops = *ctx_->providerOps;
    // A member-wise copy that still shares the provider state with `ctx_`. The state store
    // pointers are cleared so the copy does not refer to the fixture's store.
    CryptoCoreContext broken = *ctx_;
    broken.stateStoreAdapter = nullptr;
    broken.stateStore = nullptr;
    broken.providerOps = &ops;

    ops.randomBytes = failingRandom;
    AttachmentMaterialRequest request{10, nullptr, 0};
    AttachmentMaterialResult created = attachmentCryptoMaterialCreate(&broken, &request);
    EXPECT_EQ(created.status, kAttachmentProviderFailed);
    EXPECT_EQ(created.reference, nullptr);
    // Restores the full table before the next case, so that one replaced entry explains each
    // failure.
    ops = *ctx_->providerOps;

    ops.hkdfSha256 = failingHkdf;
    EXPECT_EQ(encrypt(sender, 1, chunk, &broken).status, kAttachmentProviderFailed);
    EXPECT_EQ(decrypt(recipient, 1, encrypted, &broken).status, kAttachmentProviderFailed);
    ops = *ctx_->providerOps;

    ops.aesGcmEncrypt = scribblingEncrypt;
    EXPECT_EQ(encrypt(sender, 1, chunk, &broken).status, kAttachmentProviderFailed);
    AttachmentRoleMaterial material{};
    ASSERT_TRUE(attachmentReferenceDecode(byteSpan(sender.data(), sender.size()), &material));
    std::uint8_t out[30];
    // Prefilled so that leftover bytes show up: all 30 must read zero afterwards, including the
    // format byte and nonce ahead of the ciphertext.
    std::memset(out, 0x11, sizeof out);
    EXPECT_EQ(attachmentChunkEncrypt(&broken, material, 1, byteSpan(chunk.data(), 1), outSpan(out, 30)),
              kChunkEncryptProviderFailed);
    EXPECT_TRUE(allZero(out, sizeof out));
    attachmentMaterialWipe(&material.material);
    ops = *ctx_->providerOps;

    ops.aesGcmDecrypt = scribblingDecrypt;
    EXPECT_EQ(decrypt(recipient, 1, encrypted, &broken).status, kAttachmentAuthenticationFailed);
    // Reuses the struct with the recipient's reference, because decryption needs the imported
    // role.
    ASSERT_TRUE(attachmentReferenceDecode(byteSpan(recipient.data(), recipient.size()), &material));
    std::uint8_t opened[1] = {0x11};
    EXPECT_EQ(attachmentChunkDecrypt(&broken, material, 1, byteSpan(encrypted.data(), 30), outSpan(opened, 1)),
              kChunkDecryptAuthFailed);
    EXPECT_EQ(opened[0], 0);
    attachmentMaterialWipe(&material.material);

    // Replaces the same entry as the previous case, so the table does not need restoring first.
    ops.aesGcmDecrypt = unsupportedDecrypt;
    EXPECT_EQ(decrypt(recipient, 1, encrypted, &broken).status, kAttachmentProviderFailed);
    ops = *ctx_->providerOps;

    ops.wipe = nullptr;  // a table without all of slots 1..13 is not ready
    // The request itself is valid and the random source works again, so only the missing entry can
    // cause this refusal.
    EXPECT_EQ(attachmentCryptoMaterialCreate(&broken, &request).status, kAttachmentProviderFailed);
    EXPECT_EQ(encrypt(sender, 1, chunk, &broken).status, kAttachmentProviderFailed);
    EXPECT_EQ(decrypt(recipient, 1, encrypted, &broken).status, kAttachmentProviderFailed);
}

}  // namespace
}  // namespace vesk::crypto
