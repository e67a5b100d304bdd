// Reads a received message body that announces an attachment: "vesk-attachment-descriptor-v1:"
// followed by the "VAD1" descriptor in strict standard Base64. Such a body becomes a download in
// AwaitingDownload named "inbound-envelope:" + the envelope id, so importing the same body again
// names the same transfer; any other body is an ordinary text and is left alone.
//
// The body is outside text: its Base64 is read canonically (no stray bits, padding only at the
// end) and bounded before the core sees it; the decoded descriptor and the core's result are
// wiped on every path. No state, no locks.
#pragma once

#include "ports/attachment_crypto_ports.h"

#include <string_view>

namespace vesk::runtime {

inline constexpr std::string_view kAttachmentDescriptorBodyPrefix = "vesk-attachment-descriptor-v1:";
inline constexpr std::string_view kInboundEnvelopeTransferPrefix = "inbound-envelope:";

class AttachmentCryptoDescriptorImporter final : public AuthenticatedAttachmentDescriptorImporterPort {
public:
    AttachmentDescriptorImportResult importDescriptor(std::string_view envelopeId, std::uint64_t generation,
                                                      std::string_view body) override;
};

}  // namespace vesk::runtime
