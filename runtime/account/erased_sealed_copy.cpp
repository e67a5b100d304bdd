#include "account/erased_sealed_copy.h"

#include "core/sensitive_bytes.h"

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

bool sameCopyApartFromSealedMaterial(const AccountInboundEnvelopeV2& a, const AccountInboundEnvelopeV2& b) noexcept {
    return a.accountEnvelopeId == b.accountEnvelopeId && a.messageId == b.messageId &&
           a.clientMessageId == b.clientMessageId && a.chatId == b.chatId && a.kind == b.kind &&
           a.senderUserId == b.senderUserId && a.senderSecurityAccountId == b.senderSecurityAccountId &&
           a.senderDeviceId == b.senderDeviceId && a.logicalRecipientUserId == b.logicalRecipientUserId &&
           a.logicalRecipientSecurityAccountId == b.logicalRecipientSecurityAccountId &&
           a.copyOwnerUserId == b.copyOwnerUserId && a.copyOwnerSecurityAccountId == b.copyOwnerSecurityAccountId &&
           a.copyRole == b.copyRole && a.senderSigningGeneration == b.senderSigningGeneration &&
           a.generation == b.generation && a.seq == b.seq && a.createdAt == b.createdAt;
}

}  // namespace vesk::runtime
