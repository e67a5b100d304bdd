// The erased forms of an attachment's reference and descriptor: still decodable, the same
// attachment id and transfer plan, the empty JSON object for metadata, and for a descriptor no
// file key.
#include "attachment/erased_attachment_material.h"

#include "crypto/attachment/attachment_material.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

using crypto::AttachmentMaterial;
using crypto::AttachmentRoleMaterial;

// Builds attachment materials with known byte patterns, encodes them as a reference or a
// descriptor, runs the encoded bytes through the erasing functions and decodes the result to see
// what survived. Both erased forms must still decode and must carry the placeholder metadata. They
// differ on the file key: a reference keeps it, while a descriptor comes back with it zeroed.
// Erasing an already erased form must give identical bytes, and input that does not parse as the
// expected form yields no result.
const std::string kMetadata = R"({"fileName":"plan.pdf","kind":"file"})";

// The material only borrows the metadata, since it stores the view's pointer and length, so the
// text passed in must outlive it. The tests pass kMetadata, which has static storage. The id is
// filled with 0x11 and the key with 0x22, two different non-zero patterns, so a swapped or zeroed
// field shows up in the comparisons.
AttachmentMaterial materialWith(std::string_view metadata) {
    AttachmentMaterial material{};
    material.materialVersion = crypto::kAttachmentMaterialVersion;
    std::fill(std::begin(material.attachmentId), std::end(material.attachmentId), std::uint8_t{0x11});
    std::fill(std::begin(material.fileKey), std::end(material.fileKey), std::uint8_t{0x22});
    crypto::AttachmentTransferPlan plan{};
    // The sizes come from the core's own plan for 600000 bytes, so the encoders get a chunk size
    // and count that agree with the plaintext size. EXPECT is used because ASSERT can only return
    // from a void function.
    EXPECT_TRUE(crypto::attachmentTransferPlan(600000, &plan));
    material.plaintextSize = plan.plaintextSize;
    material.chunkSize = plan.chunkSize;
    material.chunkCount = plan.chunkCount;
    material.applicationMetadata = reinterpret_cast<const std::uint8_t*>(metadata.data());
    material.applicationMetadataLength = metadata.size();
    return material;
}

// Asks the core for the exact length first and then encodes into a buffer of that size. The role
// is stored beside the material, so the same material can be encoded once for each role.
std::vector<std::uint8_t> referenceOf(const AttachmentMaterial& material, std::uint8_t role) {
    std::size_t length = 0;
    EXPECT_TRUE(crypto::attachmentReferenceLength(material, &length));
    std::vector<std::uint8_t> bytes(length);
    EXPECT_TRUE(crypto::attachmentReferenceEncode({role, material}, {bytes.data(), bytes.size()}));
    return bytes;
}

// Same two steps as referenceOf, but this form takes no role.
std::vector<std::uint8_t> descriptorOf(const AttachmentMaterial& material) {
    std::size_t length = 0;
    EXPECT_TRUE(crypto::attachmentDescriptorLength(material, &length));
    std::vector<std::uint8_t> bytes(length);
    EXPECT_TRUE(crypto::attachmentDescriptorEncode(material, {bytes.data(), bytes.size()}));
    return bytes;
}

// The metadata is a pointer with a length and no terminator, so the string is built from both. The
// copy stays valid after the material is wiped.
std::string metadataOf(const AttachmentMaterial& material) {
    return {reinterpret_cast<const char*>(material.applicationMetadata), material.applicationMetadataLength};
}

TEST(ErasedAttachmentMaterial, AReferenceOfEitherRoleKeepsEverythingButItsMetadata) {
    const AttachmentMaterial original = materialWith(kMetadata);
    for (const std::uint8_t role : {crypto::kAttachmentRoleCreated, crypto::kAttachmentRoleImported}) {
        const std::optional<SensitiveBytes> erased = erasedAttachmentReference(referenceOf(original, role));
        // The role is cast to int because a std::uint8_t would be printed as a character.
        ASSERT_TRUE(erased) << int(role);
        AttachmentRoleMaterial decoded{};
        ASSERT_TRUE(crypto::attachmentReferenceDecode({erased->data(), erased->size()}, &decoded));
        EXPECT_EQ(decoded.role, role);
        EXPECT_EQ(metadataOf(decoded.material), kErasedAttachmentMetadata);
        EXPECT_EQ(std::memcmp(decoded.material.attachmentId, original.attachmentId, sizeof original.attachmentId), 0);
        // The key must survive here, unlike in the descriptor test below, so the erased reference
        // still holds key material.
        EXPECT_EQ(std::memcmp(decoded.material.fileKey, original.fileKey, sizeof original.fileKey), 0);
        EXPECT_EQ(decoded.material.plaintextSize, original.plaintextSize);
        EXPECT_EQ(decoded.material.chunkCount, original.chunkCount);
        // Wiping comes after the last comparison, as the checks above read the decoded fields. The
        // encoded bytes in erased are still needed for the second pass.
        crypto::attachmentMaterialWipe(&decoded.material);

        const std::optional<SensitiveBytes> again = erasedAttachmentReference(erased->bytes());
        ASSERT_TRUE(again);
        EXPECT_TRUE(std::ranges::equal(again->bytes(), erased->bytes())) << "erasing twice changes nothing";
    }
}

TEST(ErasedAttachmentMaterial, ADescriptorLosesItsMetadataAndItsFileKey) {
    const std::optional<SensitiveBytes> erased = erasedAttachmentDescriptor(descriptorOf(materialWith(kMetadata)));
    ASSERT_TRUE(erased);
    AttachmentMaterial decoded{};
    ASSERT_TRUE(crypto::attachmentDescriptorDecode({erased->data(), erased->size()}, &decoded));
    EXPECT_EQ(metadataOf(decoded), kErasedAttachmentMetadata);
    // The source key was all 0x22, so finding only zeros proves that erasing cleared it.
    EXPECT_TRUE(std::all_of(std::begin(decoded.fileKey), std::end(decoded.fileKey), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(decoded.attachmentId[0], 0x11);
    EXPECT_EQ(decoded.plaintextSize, 600000U);
    crypto::attachmentMaterialWipe(&decoded);
    const std::optional<SensitiveBytes> again = erasedAttachmentDescriptor(erased->bytes());
    ASSERT_TRUE(again);
    EXPECT_TRUE(std::ranges::equal(again->bytes(), erased->bytes()));
}

TEST(ErasedAttachmentMaterial, BytesOfNeitherFormAreRefused) {
    const AttachmentMaterial material = materialWith(kMetadata);
    // One byte short of a complete reference, so this case tests the length and nothing else.
    std::vector<std::uint8_t> truncated = referenceOf(material, crypto::kAttachmentRoleCreated);
    truncated.pop_back();
    // Both forms are built from the same material and are complete, so the refusals below come
    // from the form being the wrong one and not from damaged content.
    const std::vector<std::uint8_t> descriptor = descriptorOf(material);
    const std::vector<std::uint8_t> reference = referenceOf(material, crypto::kAttachmentRoleCreated);
    EXPECT_FALSE(erasedAttachmentReference(truncated));
    EXPECT_FALSE(erasedAttachmentReference(descriptor)) << "a descriptor is no reference";
    EXPECT_FALSE(erasedAttachmentDescriptor(reference)) << "a reference is no descriptor";
    EXPECT_FALSE(erasedAttachmentReference({}));
}

}  // namespace
}  // namespace vesk::runtime
