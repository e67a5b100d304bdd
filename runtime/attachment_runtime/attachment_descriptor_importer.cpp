/*
 * Turns a descriptor body into an inbound transfer record for the caller; nothing is stored here.
 * The text passes through the prefix test, the Base64 decoding, the core's import and a check of
 * the core's output before createInboundTransfer builds the record. The status is set ahead of
 * each stage, so an early return reports the failure that belongs to that stage, and kImported is
 * set only once the transfer exists.
 */
#include "attachment_runtime/attachment_descriptor_importer.h"

#include "attachment/attachment_transfer.h"
#include "attachment_runtime/imported_descriptor.h"
#include "crypto/base64.h"
#include "crypto/wipe.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

using ImportStatus = AttachmentDescriptorImportStatus;

// The descriptor bytes of a canonical Base64 text of 1..16455 bytes; empty when the text is not one.
SensitiveBytes decodeDescriptor(std::string_view text) {
    // The decoded size is worked out from the text alone, so an oversized body is turned away
    // before any buffer is allocated. For example, 8 characters ending in one '=' give 5 bytes. A
    // text whose length is not a multiple of 4 becomes 0 and fails the next test.
    const std::size_t length = text.size() % 4 == 0 ? crypto::base64PaddedLength(text) : 0;
    if (length < 1 || length > kAttachmentDescriptorMaxBytes) {
        return {};
    }
    std::vector<std::uint8_t> decoded(length);
    // Wipes a partly decoded buffer if the decoding below fails.
    crypto::WipeGuard guard(nullptr, decoded.data(), decoded.size());
    std::size_t written = 0;
    if (!crypto::base64DecodeCanonical(text.data(), text.size(), decoded.data(), length, &written) ||
        written != length) {
        return {};
    }
    // Must come before the return: the move hands the same heap buffer to SensitiveBytes, and a
    // guard still armed would zero the descriptor being returned.
    guard.release();
    return SensitiveBytes(std::move(decoded));
}

// Only codes that blame the descriptor become kInvalid; an unlisted code is kFailed, so an unknown
// core error is not held against the message.
ImportStatus importStatusOf(std::int32_t core) {
    switch (core) {
    case crypto::kAttachmentInvalidRequest:
    case crypto::kAttachmentDescriptorUnreadable:
        return ImportStatus::kInvalid;
    case crypto::kAttachmentOutOfMemory:
        return ImportStatus::kOutOfMemory;
    default:
        return ImportStatus::kFailed;
    }
}

}  // namespace

AttachmentDescriptorImportResult AttachmentCryptoDescriptorImporter::importDescriptor(std::string_view envelopeId,
                                                                                     std::uint64_t generation,
                                                                                     std::string_view body) {
    AttachmentDescriptorImportResult result;
    // Tested before the arguments, so ordinary text answers kNotDescriptor even when the envelope
    // id is empty.
    if (!body.starts_with(kAttachmentDescriptorBodyPrefix)) {
        result.status = ImportStatus::kNotDescriptor;
        return result;
    }
    result.status = ImportStatus::kInvalid;
    // The transfer is named after the envelope id, so an empty id would give unrelated messages
    // the same name.
    if (envelopeId.empty() || generation == 0) {
        return result;
    }
    const SensitiveBytes descriptor = decodeDescriptor(body.substr(kAttachmentDescriptorBodyPrefix.size()));
    if (descriptor.empty()) {
        return result;
    }
    ImportedDescriptor core;
    {
        const crypto::AttachmentReferenceRequest request{descriptor.data(), descriptor.size()};
        core.value = crypto::attachmentCryptoDescriptorImport(&request);
    }
    const crypto::AttachmentImportResult& imported = core.value;
    if (imported.status != crypto::kAttachmentOk) {
        result.status = importStatusOf(imported.status);
        return result;
    }
    // From here on the core has accepted the descriptor, so a problem with its output is kFailed,
    // no longer kInvalid.
    result.status = ImportStatus::kFailed;
    if (!importedDescriptorUsable(imported)) {
        return result;
    }
    AttachmentId attachmentId{};
    std::copy_n(imported.attachmentId, attachmentId.size(), attachmentId.begin());
    // Envelope "e7" yields the transfer "inbound-envelope:e7". The reference is copied into a
    // buffer the transfer owns, because the core's memory goes away with `core`.
    std::optional<AttachmentTransfer> transfer = createInboundTransfer(
        std::string(kInboundEnvelopeTransferPrefix) + std::string(envelopeId), generation, imported.chunkCount,
        attachmentId,
        SensitiveBytes(std::vector<std::uint8_t>(imported.reference, imported.reference + imported.referenceLength)));
    if (!transfer) {
        return result;
    }
    result.status = ImportStatus::kImported;
    result.transfer = std::move(transfer);
    // Metadata is optional; with length 0 its pointer is left untouched.
    if (imported.applicationMetadataLength > 0) {
        result.applicationMetadata.assign(imported.applicationMetadata,
                                          imported.applicationMetadata + imported.applicationMetadataLength);
    }
    return result;
}

}  // namespace vesk::runtime
