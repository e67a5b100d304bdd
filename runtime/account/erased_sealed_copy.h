// What a sealed account copy keeps once the message it carries is revoked: its header and every
// identifying member, with the ciphertext and the nonce overwritten by zero bytes. The zero forms
// are the shortest the formats accept (a ciphertext of the 16-byte tag alone, a 12-byte nonce), so
// an erased inbox copy still decodes and passes AccountInboundEnvelopeV2::isValid and an erased
// outbound artifact still passes isValidAccountArtifact, while neither opens for anyone: no key
// authenticates zero bytes under a zero nonce.
//
// Stored data depends on the two texts: never changed. Pure.
#pragma once

#include "ports/account_inbound_envelope_v2.h"

#include <string>
#include <string_view>

namespace vesk::runtime {

inline constexpr std::string_view kErasedSealedCiphertext = "AAAAAAAAAAAAAAAAAAAAAA==";  // 16 zero bytes
inline constexpr std::string_view kErasedSealedNonce = "AAAAAAAAAAAAAAAA";              // 12 zero bytes

// True when both are the erased forms.
bool isErasedSealedMaterial(std::string_view ciphertext, std::string_view nonce) noexcept;

// Wipes the ciphertext and the nonce where they lie and writes the erased forms; true when they
// were not erased before.
bool eraseSealedMaterial(std::string& ciphertext, std::string& nonce);

// Every member of the two copies equal except the header, the ciphertext and the nonce: how a
// copy re-delivered by the service is told from other content once the stored one is erased.
bool sameCopyApartFromSealedMaterial(const AccountInboundEnvelopeV2& a, const AccountInboundEnvelopeV2& b);

}  // namespace vesk::runtime
