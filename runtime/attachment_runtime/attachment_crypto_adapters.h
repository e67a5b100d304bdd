// The attachment ports over the crypto core: material creation, chunk encryption and decryption,
// and descriptor export. Each adapter bounds every size before and after the core call, maps the
// core's status onto its port's status (ports/attachment_crypto_ports.h), copies the core's
// buffers into wiping SensitiveBytes and releases the core's result through its wiping free on
// every path.
//
// The adapters keep no state but a pointer to the runtime's CryptoCoreHandle, which must outlive
// them; a null or invalid handle answers the operation's "invalid"/"failed" status without a call.
// Other threads use the same context at once (the composition's direct crypto), so every core
// call runs under the handle's context mutex (CryptoCoreHandle::withContext).
#pragma once

#include "ports/attachment_crypto_ports.h"

namespace vesk::runtime {

class CryptoCoreHandle;

class AttachmentCryptoMaterialCreator final : public AttachmentMaterialCreatorPort {
public:
    explicit AttachmentCryptoMaterialCreator(const CryptoCoreHandle* handle) : handle_(handle) {}
    // kInvalid without calling the core for a size of 0 or metadata above 16384 bytes.
    AttachmentMaterialResult createMaterial(std::uint64_t plaintextSize,
                                            std::span<const std::uint8_t> applicationMetadata) override;

private:
    const CryptoCoreHandle* handle_;
};

class AttachmentCryptoChunkEncryptor final : public AttachmentChunkEncryptorPort {
public:
    explicit AttachmentCryptoChunkEncryptor(const CryptoCoreHandle* handle) : handle_(handle) {}
    // kFailed without calling the core for an empty reference or plaintext.
    AttachmentCryptoBytesResult encryptChunk(std::span<const std::uint8_t> reference, std::uint32_t chunkIndex,
                                             std::span<const std::uint8_t> plaintext) override;

private:
    const CryptoCoreHandle* handle_;
};

// Needs no crypto context.
class AttachmentCryptoDescriptorExporter final : public AttachmentDescriptorExporterPort {
public:
    AttachmentCryptoBytesResult exportDescriptor(std::span<const std::uint8_t> reference) override;
};

class AttachmentCryptoChunkDecryptor final : public AttachmentChunkDecryptorPort {
public:
    explicit AttachmentCryptoChunkDecryptor(const CryptoCoreHandle* handle) : handle_(handle) {}
    // kFailed without calling the core for an empty reference or ciphertext.
    AttachmentChunkDecryptResult decryptChunk(std::span<const std::uint8_t> reference, std::uint32_t chunkIndex,
                                              std::span<const std::uint8_t> ciphertext) override;

private:
    const CryptoCoreHandle* handle_;
};

}  // namespace vesk::runtime
