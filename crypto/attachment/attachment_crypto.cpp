#include "crypto/attachment/attachment_crypto.h"

#include "crypto/byte_order.h"
#include "crypto/labels.h"
#include "crypto/wipe.h"

#include <cstdlib>
#include <cstring>

namespace vesk::crypto {
namespace {

using byte_order::putU32;
using byte_order::putU64;

constexpr std::size_t kChunkKeyInfoLength = labels::kAttachmentChunkKey.size() + 5;
constexpr std::size_t kChunkNonceInfoLength = labels::kAttachmentChunkNonce.size() + 5;
static_assert(kChunkKeyInfoLength == 33);
static_assert(kChunkNonceInfoLength == 35);

// label || 0x00 || index (uint32 big-endian)
template <std::size_t N>
void buildIndexedInfo(std::string_view label, std::uint32_t index, std::uint8_t (&out)[N]) {
    static_assert(N >= 5);
    std::memcpy(out, label.data(), N - 5);
    out[N - 5] = 0x00;
    putU32(out + N - 4, index);
}

bool chunkRequestPresent(const AttachmentChunkRequest* request) {
    return request != nullptr && request->reference != nullptr && request->referenceLength > 0 &&
           request->chunk != nullptr && request->chunkLength > 0;
}

bool referenceRequestPresent(const AttachmentReferenceRequest* request) {
    return request != nullptr && request->bytes != nullptr && request->length > 0;
}

AttachmentCryptoBytes bytesFailure(std::int32_t status) {
    AttachmentCryptoBytes result{};
    result.status = status;
    return result;
}

}  // namespace

bool attachmentChunkAssociatedData(const AttachmentMaterial& material, std::uint32_t index,
                                   std::uint8_t out[kAttachmentChunkAssociatedDataLength]) {
    std::size_t plaintextLength = 0;
    if (out == nullptr || !attachmentMaterialValid(material) ||
        !attachmentChunkPlaintextLength(attachmentMaterialPlan(material), index, &plaintextLength)) {
        return false;
    }
    constexpr std::size_t kLabel = labels::kAttachmentAssociatedData.size();
    static_assert(kLabel == 24);
    std::memcpy(out, labels::kAttachmentAssociatedData.data(), kLabel);
    out[24] = 0x00;
    out[25] = material.materialVersion;
    std::memcpy(out + 26, material.attachmentId, kAttachmentIdLength);
    putU64(out + 42, material.plaintextSize);
    putU32(out + 50, material.chunkSize);
    putU32(out + 54, material.chunkCount);
    putU32(out + 58, index);
    putU32(out + 62, static_cast<std::uint32_t>(plaintextLength));
    return true;
}

AttachmentChunkKeyStatus attachmentChunkKey(CryptoCoreContext* ctx, const AttachmentMaterial& material,
                                            std::uint32_t index, CryptoOutSpan keyOut) {
    WipeGuard wipeKeyOnFailure(ctx, keyOut);
    if (keyOut.data == nullptr || keyOut.length != kAttachmentChunkKeyLength || !attachmentMaterialValid(material) ||
        index >= material.chunkCount) {
        return kChunkKeyInvalid;
    }
    if (!cryptoProviderReady(ctx)) return kChunkKeyProviderFailed;
    std::uint8_t info[kChunkKeyInfoLength];
    buildIndexedInfo(labels::kAttachmentChunkKey, index, info);
    if (ctx->providerOps->hkdfSha256(ctx->providerState, byteSpan(material.fileKey, kAttachmentFileKeyLength),
                                     byteSpan(material.attachmentId, kAttachmentIdLength),
                                     byteSpan(info, sizeof info), keyOut) != kProviderOk) {
        return kChunkKeyProviderFailed;
    }
    wipeKeyOnFailure.release();
    return kChunkKeyOk;
}

AttachmentChunkEncryptStatus attachmentChunkEncrypt(CryptoCoreContext* ctx, const AttachmentRoleMaterial& reference,
                                                    std::uint32_t index, CryptoByteSpan plaintext,
                                                    CryptoOutSpan out) {
    const AttachmentMaterial& material = reference.material;
    std::size_t length = 0;
    if (!attachmentMaterialValid(material) ||
        !attachmentChunkPlaintextLength(attachmentMaterialPlan(material), index, &length) ||
        plaintext.data == nullptr || plaintext.length != length || out.data == nullptr ||
        out.length != length + kAttachmentChunkOverhead) {
        return kChunkEncryptInvalidInput;
    }
    if (reference.role != kAttachmentRoleCreated) return kChunkEncryptWrongRole;
    if (!cryptoProviderReady(ctx)) return kChunkEncryptProviderFailed;
    const CryptoProviderOps* ops = ctx->providerOps;

    // The nonce is a function of the material, the index and the plaintext, so a retried chunk
    // seals to the same bytes and two different chunks never share a (key, nonce) pair.
    std::uint8_t nonceKey[32];
    std::uint8_t nonce[kAttachmentChunkNonceLength];
    std::uint8_t chunkKey[kAttachmentChunkKeyLength];
    const WipeGuard wipeNonceKey(ctx, nonceKey);
    const WipeGuard wipeNonce(ctx, nonce);
    const WipeGuard wipeChunkKey(ctx, chunkKey);
    WipeGuard wipeOutOnFailure(ctx, out);
    std::uint8_t info[kChunkNonceInfoLength];
    std::uint8_t associatedData[kAttachmentChunkAssociatedDataLength];
    buildIndexedInfo(labels::kAttachmentChunkNonce, index, info);
    int rc = ops->hkdfSha256(ctx->providerState, byteSpan(material.fileKey, kAttachmentFileKeyLength),
                             byteSpan(material.attachmentId, kAttachmentIdLength), byteSpan(info, sizeof info),
                             outSpan(nonceKey, sizeof nonceKey));
    if (rc == kProviderOk) {
        rc = ops->hkdfSha256(ctx->providerState, plaintext, byteSpan(nonceKey, sizeof nonceKey),
                             byteSpan(labels::kAttachmentChunkNonceFinish.data(),
                                      labels::kAttachmentChunkNonceFinish.size()),
                             outSpan(nonce, sizeof nonce));
    }

    AttachmentChunkEncryptStatus status = kChunkEncryptOk;
    if (rc != kProviderOk) {
        status = kChunkEncryptProviderFailed;
    } else if (const AttachmentChunkKeyStatus keyStatus =
                   attachmentChunkKey(ctx, material, index, outSpan(chunkKey, sizeof chunkKey));
               keyStatus != kChunkKeyOk) {
        status = keyStatus == kChunkKeyProviderFailed ? kChunkEncryptProviderFailed : kChunkEncryptInvalidInput;
    } else if (!attachmentChunkAssociatedData(material, index, associatedData)) {
        status = kChunkEncryptInvalidInput;
    } else if (ops->aesGcmEncrypt(ctx->providerState, byteSpan(chunkKey, sizeof chunkKey),
                                  byteSpan(nonce, sizeof nonce), byteSpan(associatedData, sizeof associatedData),
                                  plaintext,
                                  outSpan(out.data + kAttachmentChunkHeaderLength, length + kAesGcmTagLength)) !=
               kProviderOk) {
        status = kChunkEncryptProviderFailed;
    } else {
        out.data[0] = kAttachmentChunkFormat;
        std::memcpy(out.data + 1, nonce, sizeof nonce);
        wipeOutOnFailure.release();
    }
    return status;
}

AttachmentChunkDecryptStatus attachmentChunkDecrypt(CryptoCoreContext* ctx, const AttachmentRoleMaterial& reference,
                                                    std::uint32_t index, CryptoByteSpan encrypted,
                                                    CryptoOutSpan out) {
    const AttachmentMaterial& material = reference.material;
    std::size_t length = 0;
    if (!attachmentMaterialValid(material) ||
        !attachmentChunkPlaintextLength(attachmentMaterialPlan(material), index, &length) ||
        encrypted.data == nullptr || encrypted.length != length + kAttachmentChunkOverhead || out.data == nullptr ||
        out.length != length) {
        return kChunkDecryptInvalidInput;
    }
    if (reference.role != kAttachmentRoleImported) return kChunkDecryptWrongRole;
    if (encrypted.data[0] != kAttachmentChunkFormat) return kChunkDecryptMalformed;
    if (!cryptoProviderReady(ctx)) return kChunkDecryptProviderFailed;

    std::uint8_t chunkKey[kAttachmentChunkKeyLength];
    const WipeGuard wipeChunkKey(ctx, chunkKey);
    std::uint8_t associatedData[kAttachmentChunkAssociatedDataLength];
    const AttachmentChunkKeyStatus keyStatus =
        attachmentChunkKey(ctx, material, index, outSpan(chunkKey, sizeof chunkKey));
    if (keyStatus != kChunkKeyOk) {
        return keyStatus == kChunkKeyProviderFailed ? kChunkDecryptProviderFailed : kChunkDecryptInvalidInput;
    }
    if (!attachmentChunkAssociatedData(material, index, associatedData)) return kChunkDecryptInvalidInput;
    // The stored nonce is used as it stands: recomputing it would need the plaintext first.
    const int rc = ctx->providerOps->aesGcmDecrypt(
        ctx->providerState, byteSpan(chunkKey, sizeof chunkKey),
        byteSpan(encrypted.data + 1, kAttachmentChunkNonceLength), byteSpan(associatedData, sizeof associatedData),
        byteSpan(encrypted.data + kAttachmentChunkHeaderLength, length + kAesGcmTagLength), out);
    if (rc == kProviderOk) return kChunkDecryptOk;
    cryptoWipe(ctx, out.data, out.length);
    return rc == kProviderUnsupportedEncoding ? kChunkDecryptProviderFailed : kChunkDecryptAuthFailed;
}

AttachmentMaterialResult attachmentCryptoMaterialCreate(CryptoCoreContext* ctx,
                                                        const AttachmentMaterialRequest* request) {
    AttachmentMaterialResult result{};
    AttachmentTransferPlan plan{};
    if (ctx == nullptr || request == nullptr || request->applicationMetadataLength > kAttachmentMetadataMax ||
        (request->applicationMetadataLength > 0 && request->applicationMetadata == nullptr) ||
        !attachmentTransferPlan(request->plaintextSize, &plan)) {
        result.status = kAttachmentInvalidRequest;
        return result;
    }
    if (!cryptoProviderReady(ctx)) {
        result.status = kAttachmentProviderFailed;
        return result;
    }
    AttachmentRoleMaterial reference{};
    reference.role = kAttachmentRoleCreated;
    AttachmentMaterial& material = reference.material;
    material.materialVersion = kAttachmentMaterialVersion;
    material.plaintextSize = plan.plaintextSize;
    material.chunkSize = plan.chunkSize;
    material.chunkCount = plan.chunkCount;
    material.applicationMetadata = request->applicationMetadata;
    material.applicationMetadataLength = request->applicationMetadataLength;

    std::int32_t status = kAttachmentOk;
    std::size_t length = 0;
    std::uint8_t* bytes = nullptr;
    const CryptoProviderOps* ops = ctx->providerOps;
    if (ops->randomBytes(ctx->providerState, outSpan(material.attachmentId, kAttachmentIdLength)) != kProviderOk ||
        ops->randomBytes(ctx->providerState, outSpan(material.fileKey, kAttachmentFileKeyLength)) != kProviderOk) {
        status = kAttachmentProviderFailed;
    } else if (!attachmentReferenceLength(material, &length)) {
        status = kAttachmentEncodingFailed;
    } else if ((bytes = static_cast<std::uint8_t*>(std::malloc(length))) == nullptr) {
        status = kAttachmentOutOfMemory;
    } else if (!attachmentReferenceEncode(reference, outSpan(bytes, length))) {
        status = kAttachmentEncodingFailed;
    }
    if (status == kAttachmentOk) {
        result.materialVersion = material.materialVersion;
        std::memcpy(result.attachmentId, material.attachmentId, kAttachmentIdLength);
        result.plaintextSize = plan.plaintextSize;
        result.chunkSize = plan.chunkSize;
        result.chunkCount = plan.chunkCount;
        result.reference = bytes;
        result.referenceLength = length;
    } else {
        freeWiped(bytes, length);
    }
    attachmentMaterialWipe(&material);
    result.status = status;
    return result;
}

AttachmentCryptoBytes attachmentCryptoChunkEncrypt(CryptoCoreContext* ctx, const AttachmentChunkRequest* request) {
    if (!chunkRequestPresent(request)) return bytesFailure(kAttachmentInvalidRequest);
    AttachmentRoleMaterial reference{};
    if (!attachmentReferenceDecode(byteSpan(request->reference, request->referenceLength), &reference)) {
        return bytesFailure(kAttachmentReferenceUnreadable);
    }
    std::int32_t status = kAttachmentOk;
    std::size_t length = 0;
    std::uint8_t* bytes = nullptr;
    if (!attachmentChunkPlaintextLength(attachmentMaterialPlan(reference.material), request->chunkIndex, &length) ||
        request->chunkLength != length) {
        status = kAttachmentInvalidRequest;
    } else if (reference.role != kAttachmentRoleCreated) {
        status = kAttachmentWrongRole;
    } else if (!cryptoProviderReady(ctx)) {
        status = kAttachmentProviderFailed;
    } else if ((bytes = static_cast<std::uint8_t*>(std::malloc(length + kAttachmentChunkOverhead))) == nullptr) {
        status = kAttachmentOutOfMemory;
    } else {
        switch (attachmentChunkEncrypt(ctx, reference, request->chunkIndex, byteSpan(request->chunk, length),
                                       outSpan(bytes, length + kAttachmentChunkOverhead))) {
            case kChunkEncryptOk: break;
            case kChunkEncryptProviderFailed: status = kAttachmentProviderFailed; break;
            default: status = kAttachmentEncodingFailed; break;
        }
    }
    attachmentMaterialWipe(&reference.material);
    if (status != kAttachmentOk) {
        // The core already wiped a failed output.
        std::free(bytes);
        return bytesFailure(status);
    }
    return AttachmentCryptoBytes{kAttachmentOk, bytes, length + kAttachmentChunkOverhead};
}

AttachmentCryptoBytes attachmentCryptoChunkDecrypt(CryptoCoreContext* ctx, const AttachmentChunkRequest* request) {
    if (!chunkRequestPresent(request)) return bytesFailure(kAttachmentInvalidRequest);
    AttachmentRoleMaterial reference{};
    if (!attachmentReferenceDecode(byteSpan(request->reference, request->referenceLength), &reference)) {
        return bytesFailure(kAttachmentReferenceUnreadable);
    }
    std::int32_t status = kAttachmentOk;
    std::size_t length = 0;
    std::uint8_t* bytes = nullptr;
    if (!attachmentChunkPlaintextLength(attachmentMaterialPlan(reference.material), request->chunkIndex, &length)) {
        status = kAttachmentInvalidRequest;
    } else if (reference.role != kAttachmentRoleImported) {
        status = kAttachmentWrongRole;
    } else if (request->chunkLength != length + kAttachmentChunkOverhead ||
               request->chunk[0] != kAttachmentChunkFormat) {
        status = kAttachmentChunkMalformed;
    } else if (!cryptoProviderReady(ctx)) {
        status = kAttachmentProviderFailed;
    } else if ((bytes = static_cast<std::uint8_t*>(std::malloc(length))) == nullptr) {
        status = kAttachmentOutOfMemory;
    } else {
        switch (attachmentChunkDecrypt(ctx, reference, request->chunkIndex,
                                       byteSpan(request->chunk, request->chunkLength), outSpan(bytes, length))) {
            case kChunkDecryptOk: break;
            case kChunkDecryptWrongRole: status = kAttachmentWrongRole; break;
            case kChunkDecryptMalformed: status = kAttachmentChunkMalformed; break;
            case kChunkDecryptAuthFailed: status = kAttachmentAuthenticationFailed; break;
            case kChunkDecryptProviderFailed: status = kAttachmentProviderFailed; break;
            default: status = kAttachmentEncodingFailed; break;
        }
    }
    attachmentMaterialWipe(&reference.material);
    if (status != kAttachmentOk) {
        // The core already wiped a failed output.
        std::free(bytes);
        return bytesFailure(status);
    }
    return AttachmentCryptoBytes{kAttachmentOk, bytes, length};
}

AttachmentCryptoBytes attachmentCryptoDescriptorExport(const AttachmentReferenceRequest* request) {
    if (!referenceRequestPresent(request)) return bytesFailure(kAttachmentInvalidRequest);
    AttachmentRoleMaterial reference{};
    if (!attachmentReferenceDecode(byteSpan(request->bytes, request->length), &reference)) {
        return bytesFailure(kAttachmentReferenceUnreadable);
    }
    std::int32_t status = kAttachmentOk;
    std::size_t length = 0;
    std::uint8_t* bytes = nullptr;
    if (reference.role != kAttachmentRoleCreated) {
        status = kAttachmentWrongRole;
    } else if (!attachmentDescriptorLength(reference.material, &length)) {
        status = kAttachmentEncodingFailed;
    } else if ((bytes = static_cast<std::uint8_t*>(std::malloc(length))) == nullptr) {
        status = kAttachmentOutOfMemory;
    } else if (!attachmentDescriptorEncode(reference.material, outSpan(bytes, length))) {
        status = kAttachmentEncodingFailed;
    }
    attachmentMaterialWipe(&reference.material);
    if (status != kAttachmentOk) {
        freeWiped(bytes, length);
        return bytesFailure(status);
    }
    return AttachmentCryptoBytes{kAttachmentOk, bytes, length};
}

AttachmentImportResult attachmentCryptoDescriptorImport(const AttachmentReferenceRequest* request) {
    AttachmentImportResult result{};
    if (!referenceRequestPresent(request)) {
        result.status = kAttachmentInvalidRequest;
        return result;
    }
    AttachmentRoleMaterial reference{};
    if (!attachmentDescriptorDecode(byteSpan(request->bytes, request->length), &reference.material)) {
        result.status = kAttachmentDescriptorUnreadable;
        return result;
    }
    reference.role = kAttachmentRoleImported;
    const AttachmentMaterial& material = reference.material;
    std::int32_t status = kAttachmentOk;
    std::size_t length = 0;
    std::uint8_t* bytes = nullptr;
    std::uint8_t* metadata = nullptr;
    if (!attachmentReferenceLength(material, &length)) {
        status = kAttachmentEncodingFailed;
    } else if ((bytes = static_cast<std::uint8_t*>(std::malloc(length))) == nullptr ||
               (material.applicationMetadataLength > 0 &&
                (metadata = static_cast<std::uint8_t*>(std::malloc(material.applicationMetadataLength))) ==
                    nullptr)) {
        status = kAttachmentOutOfMemory;
    } else if (!attachmentReferenceEncode(reference, outSpan(bytes, length))) {
        status = kAttachmentEncodingFailed;
    }
    if (status == kAttachmentOk) {
        if (metadata != nullptr) {
            std::memcpy(metadata, material.applicationMetadata, material.applicationMetadataLength);
        }
        result.materialVersion = material.materialVersion;
        std::memcpy(result.attachmentId, material.attachmentId, kAttachmentIdLength);
        result.plaintextSize = material.plaintextSize;
        result.chunkSize = material.chunkSize;
        result.chunkCount = material.chunkCount;
        result.applicationMetadata = metadata;
        result.applicationMetadataLength = metadata != nullptr ? material.applicationMetadataLength : 0;
        result.reference = bytes;
        result.referenceLength = length;
    } else {
        freeWiped(bytes, length);
        freeWiped(metadata, material.applicationMetadataLength);
    }
    attachmentMaterialWipe(&reference.material);
    result.status = status;
    return result;
}

void attachmentCryptoMaterialFree(AttachmentMaterialResult* result) {
    if (result == nullptr) return;
    freeWiped(result->reference, result->referenceLength);
    secureWipe(result, sizeof *result);
}

void attachmentCryptoBytesFree(AttachmentCryptoBytes* result) {
    if (result == nullptr) return;
    freeWiped(result->bytes, result->length);
    secureWipe(result, sizeof *result);
}

void attachmentCryptoImportFree(AttachmentImportResult* result) {
    if (result == nullptr) return;
    freeWiped(result->applicationMetadata, result->applicationMetadataLength);
    freeWiped(result->reference, result->referenceLength);
    secureWipe(result, sizeof *result);
}

}  // namespace vesk::crypto
