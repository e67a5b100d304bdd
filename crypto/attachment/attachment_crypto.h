// Attachment chunk encryption: each 256 KiB chunk is sealed on its own with AES-256-GCM under a
// per-chunk key, so chunks can be uploaded, retried and downloaded independently and in any
// order. The nonce is derived from the chunk's plaintext: sealing the same chunk of the same
// material again yields the same bytes.
//
// Below the core functions over decoded material sit the flat functions the runtime calls with
// "VAR1" references and "VAD1" descriptors.
#pragma once

#include "crypto/attachment/attachment_material.h"
#include "crypto/core.h"
#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

// attachmentChunkKey.
enum AttachmentChunkKeyStatus : int {
    kChunkKeyOk = 1,
    kChunkKeyInvalid = 2,
    kChunkKeyProviderFailed = 3,
};

// attachmentChunkEncrypt.
enum AttachmentChunkEncryptStatus : int {
    kChunkEncryptOk = 1,
    kChunkEncryptInvalidInput = 2,
    kChunkEncryptWrongRole = 3,
    kChunkEncryptProviderFailed = 4,
};

// attachmentChunkDecrypt.
enum AttachmentChunkDecryptStatus : int {
    kChunkDecryptOk = 1,
    kChunkDecryptInvalidInput = 2,
    kChunkDecryptWrongRole = 3,
    kChunkDecryptMalformed = 4,
    kChunkDecryptAuthFailed = 5,
    kChunkDecryptProviderFailed = 6,
};

// Statuses of the flat functions.
enum AttachmentCryptoStatus : std::int32_t {
    kAttachmentOk = 1,
    kAttachmentInvalidRequest = 2,
    kAttachmentReferenceUnreadable = 3,
    kAttachmentDescriptorUnreadable = 4,
    kAttachmentWrongRole = 5,
    kAttachmentProviderFailed = 6,
    kAttachmentOutOfMemory = 7,
    kAttachmentEncodingFailed = 8,
    kAttachmentChunkMalformed = 9,
    kAttachmentAuthenticationFailed = 10,
};

// The 66-byte associated data of chunk `index`; false for invalid material or index.
bool attachmentChunkAssociatedData(const AttachmentMaterial& material, std::uint32_t index,
                                   std::uint8_t out[kAttachmentChunkAssociatedDataLength]);

// HKDF-SHA256(file key, salt = attachment id, info = chunk-key label || 0x00 || index).
// On any failure the output is wiped.
AttachmentChunkKeyStatus attachmentChunkKey(CryptoCoreContext* ctx, const AttachmentMaterial& material,
                                            std::uint32_t index, CryptoOutSpan keyOut);

// Output: exactly plaintext length + 29 bytes.
AttachmentChunkEncryptStatus attachmentChunkEncrypt(CryptoCoreContext* ctx, const AttachmentRoleMaterial& reference,
                                                    std::uint32_t index, CryptoByteSpan plaintext,
                                                    CryptoOutSpan out);
// Output: exactly the chunk's plaintext length. On failure the output is wiped.
AttachmentChunkDecryptStatus attachmentChunkDecrypt(CryptoCoreContext* ctx, const AttachmentRoleMaterial& reference,
                                                    std::uint32_t index, CryptoByteSpan encrypted,
                                                    CryptoOutSpan out);

struct AttachmentMaterialRequest {
    std::uint64_t plaintextSize;
    const std::uint8_t* applicationMetadata;
    std::size_t applicationMetadataLength;
};

struct AttachmentMaterialResult {
    std::int32_t status;
    std::uint32_t materialVersion;
    std::uint8_t attachmentId[kAttachmentIdLength];
    std::uint64_t plaintextSize;
    std::uint32_t chunkSize;
    std::uint32_t chunkCount;
    std::uint8_t* reference;  // role 1
    std::size_t referenceLength;
};

// The chunk is the plaintext for encryption and the encrypted chunk for decryption.
struct AttachmentChunkRequest {
    const std::uint8_t* reference;
    std::size_t referenceLength;
    std::uint32_t chunkIndex;
    const std::uint8_t* chunk;
    std::size_t chunkLength;
};

// A reference for export or a descriptor for import.
struct AttachmentReferenceRequest {
    const std::uint8_t* bytes;
    std::size_t length;
};

struct AttachmentCryptoBytes {
    std::int32_t status;
    std::uint8_t* bytes;
    std::size_t length;
};

struct AttachmentImportResult {
    std::int32_t status;
    std::uint32_t materialVersion;
    std::uint8_t attachmentId[kAttachmentIdLength];
    std::uint64_t plaintextSize;
    std::uint32_t chunkSize;
    std::uint32_t chunkCount;
    std::uint8_t* applicationMetadata;  // copy, null when empty
    std::size_t applicationMetadataLength;
    std::uint8_t* reference;  // role 2
    std::size_t referenceLength;
};

AttachmentMaterialResult attachmentCryptoMaterialCreate(CryptoCoreContext* ctx,
                                                        const AttachmentMaterialRequest* request);
AttachmentCryptoBytes attachmentCryptoChunkEncrypt(CryptoCoreContext* ctx, const AttachmentChunkRequest* request);
AttachmentCryptoBytes attachmentCryptoChunkDecrypt(CryptoCoreContext* ctx, const AttachmentChunkRequest* request);
AttachmentCryptoBytes attachmentCryptoDescriptorExport(const AttachmentReferenceRequest* request);
AttachmentImportResult attachmentCryptoDescriptorImport(const AttachmentReferenceRequest* request);

// Each wipes and frees every heap buffer of its result, wipes the attachment id and zeroes the
// record. Null is ignored.
void attachmentCryptoMaterialFree(AttachmentMaterialResult* result);
void attachmentCryptoBytesFree(AttachmentCryptoBytes* result);
void attachmentCryptoImportFree(AttachmentImportResult* result);

}  // namespace vesk::crypto
