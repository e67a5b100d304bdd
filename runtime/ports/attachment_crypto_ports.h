// The attachment cryptography as the attachment services reach it: material creation, chunk
// encryption and decryption, descriptor export and import. Each port has one operation; the
// adapters over the crypto core bound every size and map the core's status onto the small
// statuses below, so a service never sees a core number.
//
// Every buffer that holds a key, a plaintext or a ciphertext is a wiping SensitiveBytes. On any
// status but success every field of an answer is zero or empty.
#pragma once

#include "ports/attachment_limits.h"
#include "ports/attachment_transfer_record.h"

#include "core/sensitive_bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vesk::runtime {

enum class AttachmentMaterialStatus : std::uint32_t {
    kCreated = 0,
    kRefused = 1,            // the core refused the input
    kEngineUnavailable = 2,  // passing: the engine is not ready or its random source failed
    kOutOfMemory = 3,        // passing
    kInvalid = 4,            // invalid request, or any other failure
};

struct AttachmentMaterialResult {
    AttachmentMaterialStatus status = AttachmentMaterialStatus::kInvalid;
    AttachmentId attachmentId{};
    std::uint64_t plaintextSize = 0;
    std::uint32_t chunkSize = 0;
    std::uint32_t chunkCount = 0;
    SensitiveBytes opaqueCryptoRecord;  // the sender's "VAR1" reference, 1..16457 bytes
};

// Chunk encryption statuses.
enum class AttachmentChunkEncryptStatus : std::uint32_t {
    kEncrypted = 0,
    kReferenceMalformed = 1,
    kRefused = 2,            // a reference of another kind, or the cipher refused the input
    kEngineUnavailable = 3,  // passing
    kOutOfMemory = 4,        // passing
    kFailed = 5,             // invalid input (index outside the plan, wrong length) or any other failure
};

// Descriptor export statuses.
enum class AttachmentDescriptorExportStatus : std::uint32_t {
    kExported = 0,
    kReferenceMalformed = 1,
    kNotSenderReference = 2,
    kOutOfMemory = 3,
    kFailed = 4,
};

// The answer of the encryptor (a ciphertext of 1..262173 bytes) and of the exporter (a "VAD1"
// descriptor of 1..16455 bytes); `status` holds the number of the operation's own status.
struct AttachmentCryptoBytesResult {
    std::uint32_t status = 0;
    SensitiveBytes bytes;  // empty unless the status is 0
};

enum class AttachmentDescriptorImportStatus : std::uint32_t {
    kNotDescriptor = 0,  // the body is an ordinary text
    kImported = 1,
    kInvalid = 2,  // invalid descriptor or request
    kOutOfMemory = 3,
    kFailed = 4,
};

struct AttachmentDescriptorImportResult {
    AttachmentDescriptorImportStatus status = AttachmentDescriptorImportStatus::kFailed;
    std::optional<AttachmentTransfer> transfer;  // a download in AwaitingDownload, with kImported
    std::vector<std::uint8_t> applicationMetadata;
};

enum class AttachmentChunkDecryptStatus : std::uint32_t {
    kDecrypted = 0,          // 1..262144 bytes of plaintext
    kReferenceMalformed = 1,
    kUnsupported = 2,        // a reference of another kind, or a chunk outside its plan
    kMalformed = 3,          // invalid input, or a chunk of the wrong length or framing
    kAuthenticationFailed = 4,
    kEngineUnavailable = 5,  // passing
    kOutOfMemory = 6,        // passing
    kFailed = 7,             // any other failure (passing)
};

struct AttachmentChunkDecryptResult {
    AttachmentChunkDecryptStatus status = AttachmentChunkDecryptStatus::kFailed;
    SensitiveBytes plaintext;
};

class AttachmentMaterialCreatorPort {
public:
    virtual ~AttachmentMaterialCreatorPort() = default;
    // Fresh material (attachment id, file key, plan) for a file of `plaintextSize` bytes.
    virtual AttachmentMaterialResult createMaterial(std::uint64_t plaintextSize,
                                                    std::span<const std::uint8_t> applicationMetadata) = 0;

protected:
    AttachmentMaterialCreatorPort() = default;
    AttachmentMaterialCreatorPort(const AttachmentMaterialCreatorPort&) = default;
    AttachmentMaterialCreatorPort& operator=(const AttachmentMaterialCreatorPort&) = default;
};

class AttachmentChunkEncryptorPort {
public:
    virtual ~AttachmentChunkEncryptorPort() = default;
    // Status numbers: AttachmentChunkEncryptStatus.
    virtual AttachmentCryptoBytesResult encryptChunk(std::span<const std::uint8_t> reference, std::uint32_t chunkIndex,
                                                     std::span<const std::uint8_t> plaintext) = 0;

protected:
    AttachmentChunkEncryptorPort() = default;
    AttachmentChunkEncryptorPort(const AttachmentChunkEncryptorPort&) = default;
    AttachmentChunkEncryptorPort& operator=(const AttachmentChunkEncryptorPort&) = default;
};

class AttachmentDescriptorExporterPort {
public:
    virtual ~AttachmentDescriptorExporterPort() = default;
    // Status numbers: AttachmentDescriptorExportStatus.
    virtual AttachmentCryptoBytesResult exportDescriptor(std::span<const std::uint8_t> reference) = 0;

protected:
    AttachmentDescriptorExporterPort() = default;
    AttachmentDescriptorExporterPort(const AttachmentDescriptorExporterPort&) = default;
    AttachmentDescriptorExporterPort& operator=(const AttachmentDescriptorExporterPort&) = default;
};

class AuthenticatedAttachmentDescriptorImporterPort {
public:
    virtual ~AuthenticatedAttachmentDescriptorImporterPort() = default;
    // The download a received message body announces, for envelope `envelopeId`.
    virtual AttachmentDescriptorImportResult importDescriptor(std::string_view envelopeId, std::uint64_t generation,
                                                              std::string_view body) = 0;

protected:
    AuthenticatedAttachmentDescriptorImporterPort() = default;
    AuthenticatedAttachmentDescriptorImporterPort(const AuthenticatedAttachmentDescriptorImporterPort&) = default;
    AuthenticatedAttachmentDescriptorImporterPort& operator=(const AuthenticatedAttachmentDescriptorImporterPort&) =
        default;
};

class AttachmentChunkDecryptorPort {
public:
    virtual ~AttachmentChunkDecryptorPort() = default;
    virtual AttachmentChunkDecryptResult decryptChunk(std::span<const std::uint8_t> reference, std::uint32_t chunkIndex,
                                                      std::span<const std::uint8_t> ciphertext) = 0;

protected:
    AttachmentChunkDecryptorPort() = default;
    AttachmentChunkDecryptorPort(const AttachmentChunkDecryptorPort&) = default;
    AttachmentChunkDecryptorPort& operator=(const AttachmentChunkDecryptorPort&) = default;
};

}  // namespace vesk::runtime
