/*
 * Rewrites a stored attachment reference or descriptor without its metadata: it decodes the bytes,
 * swaps the metadata for the fixed erased bytes, then encodes the result again at its new length.
 * Both public functions take this path and wipe the decoded material before they return. The
 * descriptor path also zeroes the file key, while the reference path leaves that field as decoded.
 */
#include "attachment/erased_attachment_material.h"

#include "crypto/attachment/attachment_material.h"

#include <cstring>
#include <vector>

namespace vesk::runtime {
namespace {

crypto::CryptoByteSpan spanOf(std::span<const std::uint8_t> bytes) noexcept { return {bytes.data(), bytes.size()}; }

// Points the material at static bytes instead of copying them, so the pointer is still valid when
// the caller encodes.
void eraseMaterial(crypto::AttachmentMaterial& material, bool dropKey) noexcept {
    const std::span<const std::uint8_t> erased = erasedAttachmentMetadataBytes();
    material.applicationMetadata = erased.data();
    material.applicationMetadataLength = erased.size();
    if (dropKey) std::memset(material.fileKey, 0, sizeof material.fileKey);
}

}  // namespace

std::span<const std::uint8_t> erasedAttachmentMetadataBytes() noexcept {
    return {reinterpret_cast<const std::uint8_t*>(kErasedAttachmentMetadata.data()), kErasedAttachmentMetadata.size()};
}

std::optional<SensitiveBytes> erasedAttachmentReference(std::span<const std::uint8_t> reference) {
    crypto::AttachmentRoleMaterial decoded{};
    if (!crypto::attachmentReferenceDecode(spanOf(reference), &decoded)) return std::nullopt;
    eraseMaterial(decoded.material, false);
    // Measured after the erasure, because the two metadata bytes now in place rarely match the
    // length of the original form.
    std::size_t length = 0;
    std::optional<SensitiveBytes> encoded;
    if (crypto::attachmentReferenceLength(decoded.material, &length)) {
        std::vector<std::uint8_t> out(length, 0);
        const bool written = crypto::attachmentReferenceEncode(decoded, {out.data(), out.size()});  // wiped when it fails
        if (written) encoded = SensitiveBytes(std::move(out));
    }
    crypto::attachmentMaterialWipe(&decoded.material);
    return encoded;
}

std::optional<SensitiveBytes> erasedAttachmentDescriptor(std::span<const std::uint8_t> descriptor) {
    crypto::AttachmentMaterial decoded{};
    if (!crypto::attachmentDescriptorDecode(spanOf(descriptor), &decoded)) return std::nullopt;
    eraseMaterial(decoded, true);
    // Stays empty unless both the measuring and the encoding succeed; the wipe below runs in
    // either case.
    std::size_t length = 0;
    std::optional<SensitiveBytes> encoded;
    if (crypto::attachmentDescriptorLength(decoded, &length)) {
        std::vector<std::uint8_t> out(length, 0);
        const bool written = crypto::attachmentDescriptorEncode(decoded, {out.data(), out.size()});  // wiped when it fails
        if (written) encoded = SensitiveBytes(std::move(out));
    }
    crypto::attachmentMaterialWipe(&decoded);
    return encoded;
}

}  // namespace vesk::runtime
