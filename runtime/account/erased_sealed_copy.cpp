#include "account/erased_sealed_copy.h"

#include "account/account_inbound_envelope.h"
#include "core/sensitive_bytes.h"

#include <cstdint>
#include <vector>

namespace vesk::runtime {
namespace {

void overwrite(std::string& text, std::string_view with) {
    wipeText(text);
    text.assign(with);
}

}  // namespace

bool isErasedSealedMaterial(std::string_view ciphertext, std::string_view nonce) noexcept {
    return ciphertext == kErasedSealedCiphertext && nonce == kErasedSealedNonce;
}

bool eraseSealedMaterial(std::string& ciphertext, std::string& nonce) {
    if (isErasedSealedMaterial(ciphertext, nonce)) return false;
    overwrite(ciphertext, kErasedSealedCiphertext);
    overwrite(nonce, kErasedSealedNonce);
    return true;
}

bool sameCopyApartFromSealedMaterial(const AccountInboundEnvelopeV2& a, const AccountInboundEnvelopeV2& b) {
    // Compared as stored, with b's three members taken from a, so a member added to the copy
    // later is compared too.
    AccountInboundEnvelopeV2 aligned = b;
    aligned.header = a.header;
    aligned.ciphertext = a.ciphertext;
    aligned.nonce = a.nonce;
    const std::vector<std::uint8_t> stored = encodeAccountInboundEnvelope(a);
    return !stored.empty() && encodeAccountInboundEnvelope(aligned) == stored;
}

}  // namespace vesk::runtime
