// The attachment "VAD1" descriptor and "VAR1" reference decoders over arbitrary bytes.
// Properties: a failed decode leaves its output all zero; decoded material is valid, has the
// documented length (71 + m, 73 + m) and encodes back to the same bytes; its metadata borrows from
// the input; the material of a descriptor travels unchanged through a reference of either role; a
// reference's plaintext size is read exactly when the reference decodes, and is its material's.
#include "crypto/attachment/attachment_material.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace vesk::crypto;

namespace {

// Field by field: padding is not part of the promise.
bool allZero(const AttachmentMaterial& m) {
    const auto zero = [](const std::uint8_t* p, std::size_t n) {
        return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
    };
    // A failed decode must also null the metadata pointer, not only its length, so that no pointer
    // into the input outlives the refusal.
    return m.materialVersion == 0 && zero(m.attachmentId, sizeof m.attachmentId) &&
           zero(m.fileKey, sizeof m.fileKey) && m.plaintextSize == 0 && m.chunkSize == 0 && m.chunkCount == 0 &&
           m.applicationMetadata == nullptr && m.applicationMetadataLength == 0;
}

bool allZero(const AttachmentRoleMaterial& r) { return r.role == 0 && allZero(r.material); }

// Metadata is compared by content, because the two sides may point into different buffers. The
// lengths are compared before the bytes, so memcmp stays inside both, and a zero length skips
// memcmp because the pointers may then be null.
bool sameMaterial(const AttachmentMaterial& a, const AttachmentMaterial& b) {
    return a.materialVersion == b.materialVersion &&
           std::memcmp(a.attachmentId, b.attachmentId, sizeof a.attachmentId) == 0 &&
           std::memcmp(a.fileKey, b.fileKey, sizeof a.fileKey) == 0 && a.plaintextSize == b.plaintextSize &&
           a.chunkSize == b.chunkSize && a.chunkCount == b.chunkCount &&
           a.applicationMetadataLength == b.applicationMetadataLength &&
           (a.applicationMetadataLength == 0 ||
            std::memcmp(a.applicationMetadata, b.applicationMetadata, a.applicationMetadataLength) == 0);
}

void checkBorrowed(const AttachmentMaterial& material, const std::uint8_t* data, std::size_t size) {
    if (material.applicationMetadataLength == 0) return;
    // The metadata has to be the tail of the input, ending exactly at its last byte. With 5 bytes
    // of metadata in a 76-byte descriptor, it starts at data + 71.
    FUZZ_CHECK(material.applicationMetadata >= data &&
               material.applicationMetadata + material.applicationMetadataLength == data + size);
}

void checkDescriptor(const std::uint8_t* data, std::size_t size) {
    AttachmentMaterial material{};
    if (!attachmentDescriptorDecode(CryptoByteSpan{data, size}, &material)) {
        FUZZ_CHECK(allZero(material));
        return;
    }
    FUZZ_CHECK(attachmentMaterialValid(material));
    checkBorrowed(material, data, size);
    std::size_t length = 0;
    // The length is worked out from the decoded fields, so matching it against the input size
    // shows that the decoder accepted no surplus bytes.
    FUZZ_CHECK(attachmentDescriptorLength(material, &length));
    FUZZ_CHECK(length == size && size == 71 + material.applicationMetadataLength);
    std::vector<std::uint8_t> again(length);
    FUZZ_CHECK(attachmentDescriptorEncode(material, CryptoOutSpan{again.data(), again.size()}));
    // Equal bytes here mean that an accepted descriptor has a single encoding: a second spelling
    // of the same material would come back different.
    FUZZ_CHECK(std::memcmp(again.data(), data, size) == 0);

    for (const std::uint8_t role : {kAttachmentRoleCreated, kAttachmentRoleImported}) {
        // The copy shares the metadata pointer into the input, so the input has to stay alive
        // through the encoding below.
        const AttachmentRoleMaterial reference{role, material};
        FUZZ_CHECK(attachmentReferenceLength(material, &length));
        // A reference is two bytes longer than the descriptor of the same material: 5 bytes of
        // metadata give 76 and 78.
        FUZZ_CHECK(length == size + 2);
        std::vector<std::uint8_t> referenceBytes(length);
        FUZZ_CHECK(attachmentReferenceEncode(reference, CryptoOutSpan{referenceBytes.data(), referenceBytes.size()}));
        AttachmentRoleMaterial decoded{};
        FUZZ_CHECK(attachmentReferenceDecode(CryptoByteSpan{referenceBytes.data(), referenceBytes.size()}, &decoded));
        // This has to run while referenceBytes is alive, since the decoded metadata borrows from
        // it.
        FUZZ_CHECK(decoded.role == role && sameMaterial(decoded.material, material));
        attachmentMaterialWipe(&decoded.material);
    }
    // The wipe waits until after the loop because each role copies this material and compares
    // against it.
    attachmentMaterialWipe(&material);
}

void checkReference(const std::uint8_t* data, std::size_t size) {
    AttachmentRoleMaterial reference{};
    // Starting at 1 makes the zero check after a failure meaningful: the size reader has to write
    // the zero itself.
    std::uint64_t plaintextSize = 1;
    // Called before the decode so that its answer can be held against both outcomes.
    const bool sized = attachmentReferencePlaintextSize(CryptoByteSpan{data, size}, &plaintextSize);
    if (!attachmentReferenceDecode(CryptoByteSpan{data, size}, &reference)) {
        FUZZ_CHECK(allZero(reference));
        FUZZ_CHECK(!sized && plaintextSize == 0);
        return;
    }
    FUZZ_CHECK(sized && plaintextSize == reference.material.plaintextSize);
    FUZZ_CHECK(reference.role == kAttachmentRoleCreated || reference.role == kAttachmentRoleImported);
    FUZZ_CHECK(attachmentMaterialValid(reference.material));
    checkBorrowed(reference.material, data, size);
    std::size_t length = 0;
    FUZZ_CHECK(attachmentReferenceLength(reference.material, &length));
    FUZZ_CHECK(length == size && size == 73 + reference.material.applicationMetadataLength);
    std::vector<std::uint8_t> again(length);
    FUZZ_CHECK(attachmentReferenceEncode(reference, CryptoOutSpan{again.data(), again.size()}));
    FUZZ_CHECK(std::memcmp(again.data(), data, size) == 0);
    attachmentMaterialWipe(&reference.material);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both checks get the whole input with no selector byte, so a plain descriptor or reference
    // can serve as a seed as it stands.
    checkDescriptor(data, size);
    checkReference(data, size);
    return 0;
}
