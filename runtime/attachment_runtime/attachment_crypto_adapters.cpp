/*
 * Bridges the runtime's attachment ports to the crypto core's request and result structs. A call
 * checks its inputs, packs a request that only borrows the caller's memory, and keeps the core's
 * answer in a CoreResult holder while the bytes are copied out. Results start at a failure status
 * and turn to success only once the core's output has passed its bounds; a core error goes through
 * the operation's own status table. Descriptor export follows the same path but without a handle
 * or its context.
 */
#include "attachment_runtime/attachment_crypto_adapters.h"

#include "core/enum_number.h"
#include "crypto/attachment/attachment_crypto.h"
#include "crypto_engine/core_result.h"
#include "crypto_engine/crypto_core_handle.h"

#include <algorithm>
#include <vector>

namespace vesk::runtime {
namespace {

using CoreBytes = CoreResult<crypto::AttachmentCryptoBytes, crypto::attachmentCryptoBytesFree>;
using CoreMaterial = CoreResult<crypto::AttachmentMaterialResult, crypto::attachmentCryptoMaterialFree>;

// The null test must come first, because valid() is called through the pointer.
bool handleUsable(const CryptoCoreHandle* handle) { return handle != nullptr && handle->valid(); }

// The data pointer of an empty span is unspecified, so an empty input reaches the core as null
// with length 0 rather than as a pointer that must not be read.
const std::uint8_t* dataOrNull(std::span<const std::uint8_t> bytes) {
    return bytes.empty() ? nullptr : bytes.data();
}

// A copy of the core's buffer when the core succeeded with 1..maxLength bytes.
bool copyBounded(const crypto::AttachmentCryptoBytes& core, std::size_t maxLength, SensitiveBytes& out) {
    // False covers two cases that callers tell apart by looking at the status again: the core
    // reported an error, or it reported success with a missing, empty or oversized buffer. The
    // length is checked before the vector is built, so an out-of-range length never drives an
    // allocation or a read.
    if (core.status != crypto::kAttachmentOk || core.bytes == nullptr || core.length < 1 || core.length > maxLength) {
        return false;
    }
    out.replace(std::vector<std::uint8_t>(core.bytes, core.bytes + core.length));
    return true;
}

// Each operation has its own table because the same core code means different things to different
// ports. An unreadable reference is kRefused here, while the chunk and export tables report it as
// kReferenceMalformed.
AttachmentMaterialStatus materialStatusOf(std::int32_t core) {
    switch (core) {
    case crypto::kAttachmentInvalidRequest:
    case crypto::kAttachmentReferenceUnreadable:
    case crypto::kAttachmentWrongRole:
        return AttachmentMaterialStatus::kRefused;
    case crypto::kAttachmentProviderFailed:
        return AttachmentMaterialStatus::kEngineUnavailable;
    case crypto::kAttachmentOutOfMemory:
        return AttachmentMaterialStatus::kOutOfMemory;
    default:  // success with an unusable reference, 4, and anything outside 1..7
        return AttachmentMaterialStatus::kInvalid;
    }
}

// Provider failure and memory shortage keep their own statuses, so the caller can tell trouble in
// the engine from a reference that cannot be used.
AttachmentChunkEncryptStatus encryptStatusOf(std::int32_t core) {
    switch (core) {
    case crypto::kAttachmentReferenceUnreadable:
        return AttachmentChunkEncryptStatus::kReferenceMalformed;
    case crypto::kAttachmentWrongRole:
        return AttachmentChunkEncryptStatus::kRefused;
    case crypto::kAttachmentProviderFailed:
        return AttachmentChunkEncryptStatus::kEngineUnavailable;
    case crypto::kAttachmentOutOfMemory:
        return AttachmentChunkEncryptStatus::kOutOfMemory;
    default:  // among them 2: an index outside the plan or a plaintext of another length
        return AttachmentChunkEncryptStatus::kFailed;
    }
}

// Provider failure has no case of its own here and falls into kFailed, unlike in the three other
// tables.
AttachmentDescriptorExportStatus exportStatusOf(std::int32_t core) {
    switch (core) {
    case crypto::kAttachmentReferenceUnreadable:
        return AttachmentDescriptorExportStatus::kReferenceMalformed;
    case crypto::kAttachmentWrongRole:
        return AttachmentDescriptorExportStatus::kNotSenderReference;
    case crypto::kAttachmentOutOfMemory:
        return AttachmentDescriptorExportStatus::kOutOfMemory;
    default:
        return AttachmentDescriptorExportStatus::kFailed;
    }
}

// Failed authentication stays separate from malformed input: the first means the chunk did not
// verify, the second that the request or chunk could not be processed as given. A wrong role is
// kUnsupported here, where encryption answers kRefused.
AttachmentChunkDecryptStatus decryptStatusOf(std::int32_t core) {
    switch (core) {
    case crypto::kAttachmentReferenceUnreadable:
        return AttachmentChunkDecryptStatus::kReferenceMalformed;
    case crypto::kAttachmentWrongRole:
        return AttachmentChunkDecryptStatus::kUnsupported;
    case crypto::kAttachmentInvalidRequest:
    case crypto::kAttachmentChunkMalformed:
        return AttachmentChunkDecryptStatus::kMalformed;
    case crypto::kAttachmentAuthenticationFailed:
        return AttachmentChunkDecryptStatus::kAuthenticationFailed;
    case crypto::kAttachmentProviderFailed:
        return AttachmentChunkDecryptStatus::kEngineUnavailable;
    case crypto::kAttachmentOutOfMemory:
        return AttachmentChunkDecryptStatus::kOutOfMemory;
    default:
        return AttachmentChunkDecryptStatus::kFailed;
    }
}

}  // namespace

AttachmentMaterialResult AttachmentCryptoMaterialCreator::createMaterial(
    std::uint64_t plaintextSize, std::span<const std::uint8_t> applicationMetadata) {
    AttachmentMaterialResult result;
    // Empty metadata is accepted, an empty plaintext is not. The handle test leads because handle_
    // is dereferenced further down.
    if (!handleUsable(handle_) || plaintextSize == 0 || applicationMetadata.size() > kAttachmentMetadataMaxBytes) {
        return result;
    }
    // The request holds pointers into the caller's metadata, so it must not outlive this call.
    const crypto::AttachmentMaterialRequest request{plaintextSize, dataOrNull(applicationMetadata),
                                                    applicationMetadata.size()};
    // Declared before the core call so that the holder owns the result on every return below,
    // including those that reject it.
    CoreMaterial core;
    core.value = handle_->withContext(
        [&](crypto::CryptoCoreContext* context) { return crypto::attachmentCryptoMaterialCreate(context, &request); });
    const crypto::AttachmentMaterialResult& made = core.value;
    if (made.status != crypto::kAttachmentOk) {
        result.status = materialStatusOf(made.status);
        return result;
    }
    // A core success without a usable reference leaves the status at its initial kInvalid, since
    // without the reference no chunk could be encrypted later.
    if (made.reference == nullptr || made.referenceLength < 1 || made.referenceLength > kAttachmentCryptoRecordMaxBytes) {
        return result;
    }
    result.status = AttachmentMaterialStatus::kCreated;
    // The count comes from the destination array, so the core's id field must hold at least that
    // many bytes. These copies are needed because the core's result is released when this method
    // returns.
    std::copy_n(made.attachmentId, result.attachmentId.size(), result.attachmentId.begin());
    result.plaintextSize = made.plaintextSize;
    result.chunkSize = made.chunkSize;
    result.chunkCount = made.chunkCount;
    result.opaqueCryptoRecord.replace(std::vector<std::uint8_t>(made.reference, made.reference + made.referenceLength));
    return result;
}

AttachmentCryptoBytesResult AttachmentCryptoChunkEncryptor::encryptChunk(std::span<const std::uint8_t> reference,
                                                                         std::uint32_t chunkIndex,
                                                                         std::span<const std::uint8_t> plaintext) {
    // The status is a plain number because encryption and descriptor export share this result
    // type, each with its own enum. Read it only against the enum of the operation that was
    // called.
    AttachmentCryptoBytesResult result{numberOf(AttachmentChunkEncryptStatus::kFailed), {}};
    if (!handleUsable(handle_) || reference.empty() || plaintext.empty()) {
        return result;
    }
    const crypto::AttachmentChunkRequest request{reference.data(), reference.size(), chunkIndex, plaintext.data(),
                                                 plaintext.size()};
    CoreBytes core;
    core.value = handle_->withContext(
        [&](crypto::CryptoCoreContext* context) { return crypto::attachmentCryptoChunkEncrypt(context, &request); });
    // Three outcomes: bytes copied gives kEncrypted, a core error goes through the table, and a
    // core success with an empty or oversized buffer matches neither branch and keeps the initial
    // kFailed.
    if (copyBounded(core.value, kAttachmentEncryptedChunkMaxBytes, result.bytes)) {
        result.status = numberOf(AttachmentChunkEncryptStatus::kEncrypted);
    } else if (core.value.status != crypto::kAttachmentOk) {
        result.status = numberOf(encryptStatusOf(core.value.status));
    }
    return result;
}

AttachmentCryptoBytesResult AttachmentCryptoDescriptorExporter::exportDescriptor(
    std::span<const std::uint8_t> reference) {
    AttachmentCryptoBytesResult result{numberOf(AttachmentDescriptorExportStatus::kFailed), {}};
    if (reference.empty()) {
        return result;
    }
    const crypto::AttachmentReferenceRequest request{reference.data(), reference.size()};
    // The call takes no context, so there is no handle to test and the context mutex is not taken.
    CoreBytes core;
    core.value = crypto::attachmentCryptoDescriptorExport(&request);
    // As in encryptChunk, a core success whose output is out of bounds stays kFailed.
    if (copyBounded(core.value, kAttachmentDescriptorMaxBytes, result.bytes)) {
        result.status = numberOf(AttachmentDescriptorExportStatus::kExported);
    } else if (core.value.status != crypto::kAttachmentOk) {
        result.status = numberOf(exportStatusOf(core.value.status));
    }
    return result;
}

AttachmentChunkDecryptResult AttachmentCryptoChunkDecryptor::decryptChunk(std::span<const std::uint8_t> reference,
                                                                          std::uint32_t chunkIndex,
                                                                          std::span<const std::uint8_t> ciphertext) {
    AttachmentChunkDecryptResult result;
    if (!handleUsable(handle_) || reference.empty() || ciphertext.empty()) {
        return result;
    }
    // Decryption reuses the chunk request of encryption; the data pointer and length carry the
    // ciphertext here.
    const crypto::AttachmentChunkRequest request{reference.data(), reference.size(), chunkIndex, ciphertext.data(),
                                                 ciphertext.size()};
    CoreBytes core;
    core.value = handle_->withContext(
        [&](crypto::CryptoCoreContext* context) { return crypto::attachmentCryptoChunkDecrypt(context, &request); });
    // The bound is the plaintext chunk size, not the larger encrypted one. A successful decryption
    // to zero bytes is also rejected, as copyBounded needs at least one byte, and the status then
    // stays kFailed.
    if (copyBounded(core.value, kAttachmentPlaintextChunkBytes, result.plaintext)) {
        result.status = AttachmentChunkDecryptStatus::kDecrypted;
    } else if (core.value.status != crypto::kAttachmentOk) {
        result.status = decryptStatusOf(core.value.status);
    }
    return result;
}

}  // namespace vesk::runtime
