#include "crypto/attachment/attachment_material.h"

#include "crypto/byte_order.h"

#include <cstring>

namespace vesk::crypto {
namespace {

using byte_order::getU16;
using byte_order::getU32;
using byte_order::getU64;
using byte_order::putU16;
using byte_order::putU32;
using byte_order::putU64;

constexpr std::size_t kMagicLength = 4;
static_assert(kAttachmentDescriptorMagic.size() == kMagicLength);
static_assert(kAttachmentReferenceMagic.size() == kMagicLength);
constexpr std::size_t kDescriptorMaterialOffset = 5;
constexpr std::size_t kReferenceMaterialOffset = 7;
static_assert(kAttachmentDescriptorFixedLength == kDescriptorMaterialOffset + kAttachmentMaterialFixedLength);
static_assert(kAttachmentReferenceFixedLength == kReferenceMaterialOffset + kAttachmentMaterialFixedLength);
static_assert(kAttachmentDescriptorMax == kAttachmentDescriptorFixedLength + kAttachmentMetadataMax);
static_assert(kAttachmentReferenceMax == kAttachmentReferenceFixedLength + kAttachmentMetadataMax);

bool hasMagic(CryptoByteSpan bytes, std::string_view magic) {
    return bytes.length >= magic.size() && std::memcmp(bytes.data, magic.data(), magic.size()) == 0;
}

// Writes the 66 + m material bytes; the caller has checked the material and the room.
void writeMaterial(const AttachmentMaterial& material, std::uint8_t* out) {
    std::memcpy(out, material.attachmentId, kAttachmentIdLength);
    std::memcpy(out + 16, material.fileKey, kAttachmentFileKeyLength);
    putU64(out + 48, material.plaintextSize);
    putU32(out + 56, material.chunkSize);
    putU32(out + 60, material.chunkCount);
    putU16(out + 64, static_cast<std::uint16_t>(material.applicationMetadataLength));
    if (material.applicationMetadataLength > 0) {
        std::memcpy(out + kAttachmentMaterialFixedLength, material.applicationMetadata,
                    material.applicationMetadataLength);
    }
}

// Reads material bytes that must fill `bytes` exactly; the metadata borrows from `bytes`.
bool readMaterial(std::uint8_t version, CryptoByteSpan bytes, AttachmentMaterial* out) {
    if (version != kAttachmentMaterialVersion || bytes.length < kAttachmentMaterialFixedLength) return false;
    const std::size_t metadataLength = getU16(bytes.data + 64);
    if (metadataLength > kAttachmentMetadataMax ||
        bytes.length != kAttachmentMaterialFixedLength + metadataLength) {
        return false;
    }
    AttachmentMaterial material{};
    material.materialVersion = version;
    std::memcpy(material.attachmentId, bytes.data, kAttachmentIdLength);
    std::memcpy(material.fileKey, bytes.data + 16, kAttachmentFileKeyLength);
    material.plaintextSize = getU64(bytes.data + 48);
    material.chunkSize = getU32(bytes.data + 56);
    material.chunkCount = getU32(bytes.data + 60);
    material.applicationMetadataLength = metadataLength;
    material.applicationMetadata = metadataLength > 0 ? bytes.data + kAttachmentMaterialFixedLength : nullptr;
    const bool valid = attachmentMaterialValid(material);
    if (valid) *out = material;
    attachmentMaterialWipe(&material);
    return valid;
}

}  // namespace

bool attachmentTransferPlan(std::uint64_t plaintextSize, AttachmentTransferPlan* plan) {
    if (plan == nullptr) return false;
    *plan = AttachmentTransferPlan{};
    if (plaintextSize == 0 || plaintextSize > kAttachmentMaxPlaintextSize) return false;
    plan->plaintextSize = plaintextSize;
    plan->chunkSize = kAttachmentChunkSize;
    plan->chunkCount = static_cast<std::uint32_t>(((plaintextSize - 1) >> kAttachmentChunkShift) + 1);
    return true;
}

bool attachmentTransferPlanValid(const AttachmentTransferPlan& plan) {
    AttachmentTransferPlan expected{};
    return attachmentTransferPlan(plan.plaintextSize, &expected) && plan.chunkSize == expected.chunkSize &&
           plan.chunkCount == expected.chunkCount;
}

AttachmentTransferPlan attachmentMaterialPlan(const AttachmentMaterial& material) {
    return AttachmentTransferPlan{material.plaintextSize, material.chunkSize, material.chunkCount};
}

bool attachmentMaterialValid(const AttachmentMaterial& material) {
    return material.materialVersion == kAttachmentMaterialVersion &&
           attachmentTransferPlanValid(attachmentMaterialPlan(material)) &&
           material.applicationMetadataLength <= kAttachmentMetadataMax &&
           (material.applicationMetadataLength == 0 || material.applicationMetadata != nullptr);
}

bool attachmentChunkPlaintextLength(const AttachmentTransferPlan& plan, std::uint32_t index, std::size_t* length) {
    if (length == nullptr) return false;
    *length = 0;
    if (!attachmentTransferPlanValid(plan) || index >= plan.chunkCount) return false;
    const std::uint64_t tail = plan.plaintextSize % kAttachmentChunkSize;
    *length = (index + 1 == plan.chunkCount && tail != 0) ? static_cast<std::size_t>(tail) : kAttachmentChunkSize;
    return true;
}

bool attachmentChunkEncryptedLength(const AttachmentTransferPlan& plan, std::uint32_t index, std::size_t* length) {
    if (!attachmentChunkPlaintextLength(plan, index, length)) return false;
    *length += kAttachmentChunkOverhead;
    return true;
}

bool attachmentChunkSplit(const AttachmentTransferPlan& plan, std::uint32_t index, CryptoByteSpan encrypted,
                          AttachmentChunkParts* parts) {
    if (parts == nullptr) return false;
    *parts = AttachmentChunkParts{};
    std::size_t expected = 0;
    if (!attachmentChunkEncryptedLength(plan, index, &expected) || encrypted.data == nullptr ||
        encrypted.length != expected || encrypted.data[0] != kAttachmentChunkFormat) {
        return false;
    }
    const std::size_t ciphertextLength = expected - kAttachmentChunkOverhead;
    parts->nonce = byteSpan(encrypted.data + 1, kAttachmentChunkNonceLength);
    parts->ciphertext = byteSpan(encrypted.data + kAttachmentChunkHeaderLength, ciphertextLength);
    parts->tag = byteSpan(encrypted.data + kAttachmentChunkHeaderLength + ciphertextLength, kAesGcmTagLength);
    return true;
}

bool attachmentDescriptorLength(const AttachmentMaterial& material, std::size_t* length) {
    if (length == nullptr) return false;
    *length = 0;
    if (!attachmentMaterialValid(material)) return false;
    *length = kAttachmentDescriptorFixedLength + material.applicationMetadataLength;
    return true;
}

bool attachmentReferenceLength(const AttachmentMaterial& material, std::size_t* length) {
    if (length == nullptr) return false;
    *length = 0;
    if (!attachmentMaterialValid(material)) return false;
    *length = kAttachmentReferenceFixedLength + material.applicationMetadataLength;
    return true;
}

bool attachmentDescriptorEncode(const AttachmentMaterial& material, CryptoOutSpan out) {
    std::size_t length = 0;
    if (!attachmentDescriptorLength(material, &length) || out.data == nullptr || out.length != length) {
        secureWipe(out.data, out.length);
        return false;
    }
    std::memcpy(out.data, kAttachmentDescriptorMagic.data(), kMagicLength);
    out.data[4] = material.materialVersion;
    writeMaterial(material, out.data + kDescriptorMaterialOffset);
    return true;
}

bool attachmentReferenceEncode(const AttachmentRoleMaterial& reference, CryptoOutSpan out) {
    std::size_t length = 0;
    if ((reference.role != kAttachmentRoleCreated && reference.role != kAttachmentRoleImported) ||
        !attachmentReferenceLength(reference.material, &length) || out.data == nullptr || out.length != length) {
        secureWipe(out.data, out.length);
        return false;
    }
    std::memcpy(out.data, kAttachmentReferenceMagic.data(), kMagicLength);
    out.data[4] = kAttachmentReferenceFormat;
    out.data[5] = reference.role;
    out.data[6] = reference.material.materialVersion;
    writeMaterial(reference.material, out.data + kReferenceMaterialOffset);
    return true;
}

bool attachmentDescriptorDecode(CryptoByteSpan bytes, AttachmentMaterial* out) {
    if (out == nullptr) return false;
    *out = AttachmentMaterial{};
    if (bytes.data == nullptr || bytes.length < kAttachmentDescriptorFixedLength ||
        !hasMagic(bytes, kAttachmentDescriptorMagic)) {
        return false;
    }
    return readMaterial(bytes.data[4],
                        byteSpan(bytes.data + kDescriptorMaterialOffset, bytes.length - kDescriptorMaterialOffset),
                        out);
}

bool attachmentReferenceDecode(CryptoByteSpan bytes, AttachmentRoleMaterial* out) {
    if (out == nullptr) return false;
    *out = AttachmentRoleMaterial{};
    if (bytes.data == nullptr || bytes.length < kAttachmentReferenceFixedLength ||
        !hasMagic(bytes, kAttachmentReferenceMagic) || bytes.data[4] != kAttachmentReferenceFormat) {
        return false;
    }
    const std::uint8_t role = bytes.data[5];
    if (role != kAttachmentRoleCreated && role != kAttachmentRoleImported) return false;
    if (!readMaterial(bytes.data[6],
                      byteSpan(bytes.data + kReferenceMaterialOffset, bytes.length - kReferenceMaterialOffset),
                      &out->material)) {
        return false;
    }
    out->role = role;
    return true;
}

void attachmentMaterialWipe(AttachmentMaterial* material) {
    if (material != nullptr) secureWipe(material, sizeof *material);
}

bool attachmentReferencePlaintextSize(CryptoByteSpan bytes, std::uint64_t* size) {
    if (size == nullptr) return false;
    *size = 0;
    AttachmentRoleMaterial reference{};
    if (!attachmentReferenceDecode(bytes, &reference)) return false;
    *size = reference.material.plaintextSize;
    attachmentMaterialWipe(&reference.material);
    return true;
}

}  // namespace vesk::crypto
