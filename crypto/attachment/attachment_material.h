// The keying material of one attachment, its transfer plan, and the two byte forms it travels
// in: the "VAR1" reference a device keeps for its transfer and the "VAD1" descriptor the
// sender puts into the attachment message.
//
// Material bytes, integers big-endian, 66 + m bytes:
//   attachment id(16) | file key(32) | plaintext size(8) | chunk size(4) | chunk count(4)
//   | metadata length m(2, at most 16384) | application metadata(m)
// Descriptor: "VAD1" | material version 0x01 | material bytes            (71 + m)
// Reference:  "VAR1" | format 0x01 | role | material version 0x01 | material bytes (73 + m)
#pragma once

#include "crypto/core.h"
#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::crypto {

inline constexpr std::uint8_t kAttachmentMaterialVersion = 1;

inline constexpr std::string_view kAttachmentDescriptorMagic = "VAD1";
inline constexpr std::string_view kAttachmentReferenceMagic = "VAR1";
inline constexpr std::uint8_t kAttachmentReferenceFormat = 1;

// Role of a reference: created here (may encrypt and export) or imported (may decrypt).
enum AttachmentRole : std::uint8_t {
    kAttachmentRoleCreated = 1,
    kAttachmentRoleImported = 2,
};

// Encrypted chunk: format 0x01 | nonce(12) | ciphertext(L) | tag(16).
inline constexpr std::uint8_t kAttachmentChunkFormat = 0x01;

struct AttachmentTransferPlan {
    std::uint64_t plaintextSize;
    std::uint32_t chunkSize;
    std::uint32_t chunkCount;
};

// Decoded material. applicationMetadata borrows from whatever it was decoded from.
struct AttachmentMaterial {
    std::uint8_t materialVersion;
    std::uint8_t attachmentId[kAttachmentIdLength];
    std::uint8_t fileKey[kAttachmentFileKeyLength];
    std::uint64_t plaintextSize;
    std::uint32_t chunkSize;
    std::uint32_t chunkCount;
    const std::uint8_t* applicationMetadata;
    std::size_t applicationMetadataLength;
};

// A decoded reference: the material and what this device may do with it.
struct AttachmentRoleMaterial {
    std::uint8_t role;
    AttachmentMaterial material;
};

// Fails for 0 and for more than 2^31 bytes.
bool attachmentTransferPlan(std::uint64_t plaintextSize, AttachmentTransferPlan* plan);
bool attachmentTransferPlanValid(const AttachmentTransferPlan& plan);
AttachmentTransferPlan attachmentMaterialPlan(const AttachmentMaterial& material);
// Version 1, a valid plan, metadata of at most 16384 bytes with a pointer when non-empty.
bool attachmentMaterialValid(const AttachmentMaterial& material);

// Sizes of chunk `index` of a valid plan; false when the plan is invalid or the index is not
// below the chunk count.
bool attachmentChunkPlaintextLength(const AttachmentTransferPlan& plan, std::uint32_t index, std::size_t* length);
bool attachmentChunkEncryptedLength(const AttachmentTransferPlan& plan, std::uint32_t index, std::size_t* length);

struct AttachmentChunkParts {
    CryptoByteSpan nonce;
    CryptoByteSpan ciphertext;
    CryptoByteSpan tag;
};

// Splits an encrypted chunk of exactly the expected length whose first byte is 0x01.
bool attachmentChunkSplit(const AttachmentTransferPlan& plan, std::uint32_t index, CryptoByteSpan encrypted,
                          AttachmentChunkParts* parts);

// Exact encoded sizes (71 + m and 73 + m); false for invalid material.
bool attachmentDescriptorLength(const AttachmentMaterial& material, std::size_t* length);
bool attachmentReferenceLength(const AttachmentMaterial& material, std::size_t* length);

// Encoders need an output of exactly the encoded size. On failure the output is wiped.
bool attachmentDescriptorEncode(const AttachmentMaterial& material, CryptoOutSpan out);
bool attachmentReferenceEncode(const AttachmentRoleMaterial& reference, CryptoOutSpan out);

// Decoders leave *out zeroed on failure. A decoded material holds the file key: the caller
// wipes it (attachmentMaterialWipe) when done.
bool attachmentDescriptorDecode(CryptoByteSpan bytes, AttachmentMaterial* out);
bool attachmentReferenceDecode(CryptoByteSpan bytes, AttachmentRoleMaterial* out);

void attachmentMaterialWipe(AttachmentMaterial* material);

// The plaintext size recorded in a reference, without handing out its key (the decoded material
// is wiped before it returns); false, with *size 0, when the bytes are no valid reference.
bool attachmentReferencePlaintextSize(CryptoByteSpan bytes, std::uint64_t* size);

}  // namespace vesk::crypto
