// What a revoked attachment keeps of its keying material: the same "VAR1" reference and "VAD1"
// descriptor forms (crypto/attachment/attachment_material.h), with the application metadata (the
// file name, the type and the thumbnail) replaced by the empty JSON object, and for a descriptor
// also the file key replaced by zero bytes. The attachment id and the transfer plan stay, so every
// reader of the stored record (the transfer reader, the history page's plaintext size, the outbox
// record's validator) still accepts it. Pure functions; the decoded material is wiped.
#pragma once

#include "core/sensitive_bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vesk::runtime {

// The metadata every erased attachment record holds in place of its own. Stored data depends on
// it: never changed.
inline constexpr std::string_view kErasedAttachmentMetadata = "{}";

std::span<const std::uint8_t> erasedAttachmentMetadataBytes() noexcept;

// The reference `reference` with the erased metadata; nothing when it is no valid reference. An
// already erased reference comes back unchanged.
std::optional<SensitiveBytes> erasedAttachmentReference(std::span<const std::uint8_t> reference);

// The descriptor `descriptor` with the erased metadata and a zero file key; nothing when it is no
// valid descriptor. An already erased descriptor comes back unchanged.
std::optional<SensitiveBytes> erasedAttachmentDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace vesk::runtime
