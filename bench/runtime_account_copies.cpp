/*
 * Builds what a receiving account needs as input: ids derived from an index, a signed capability
 * bundle and sealed envelopes. sealedCopy fills an envelope's identity fields first, derives the
 * sealing context from them, seals the text under that context and then writes the header,
 * ciphertext and nonce back into the same envelope. The keys stay with the caller; a failed crypto
 * call ends in an empty string or in nullopt, so a half-built result is not handed out.
 */
#include "runtime_account_copies.h"

#include "account/account_inbound_envelope.h"
#include "core/enum_number.h"
#include "crypto/account/account_seal.h"
#include "crypto/base64.h"
#include "crypto/capability_bundle.h"
#include "crypto/message_container.h"
#include "crypto/sender_header.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace vesk::bench {

using namespace vesk::runtime;
namespace crypto = vesk::crypto;

std::string uuid(char prefix, int index) {
    // The text takes 36 characters and a terminator. An int has at most 10 digits, so the 12-digit
    // field keeps its width: 'e' and 42 give e0000000-0000-4000-8000-000000000042.
    char text[40];
    std::snprintf(text, sizeof text, "%c0000000-0000-4000-8000-%012d", prefix, index);
    return text;
}

std::string bundleOf(const crypto::AccountKeyPairs& keys, const char* userId, const char* securityId) {
    crypto::CapabilityBundle bundle{};
    // The record is zeroed, so copying the texts without their terminators leaves them terminated.
    std::memcpy(bundle.subjectUserId, userId, std::strlen(userId));
    // The copy length comes from the text and not from the field, so an id must be shorter than
    // the field that receives it.
    std::memcpy(bundle.subjectSecurityAccountId, securityId, std::strlen(securityId));
    std::memcpy(bundle.scheme, "vesk-account-v2", 15);
    bundle.cryptoVersion = 2;
    bundle.generation = 1;
    std::memcpy(bundle.encryptionPublicKey, keys.encryption.publicKey, sizeof bundle.encryptionPublicKey);
    std::memcpy(bundle.signingPublicKey, keys.signing.publicKey, sizeof bundle.signingPublicKey);
    const CryptoCoreHandle handle;
    // Signing follows the last field assignment, because a field changed afterwards would no
    // longer match the signature.
    if (crypto::capabilityBundleSign(handle.context(), &bundle,
                                     {keys.signing.privateKey, crypto::kAccountPrivateKeyLength}) != crypto::kCryptoOk) {
        return {};
    }
    char text[crypto::kCapabilityBundleTextCapacity] = {};
    std::size_t length = 0;
    if (crypto::capabilityBundleWrite(&bundle, text, &length) != crypto::kCryptoOk) return {};
    return std::string(text, length);
}

// A recipient copy of text message `index`, sealed by the sender to the own encryption key.
std::optional<AccountInboundEnvelopeV2> sealedCopy(const CryptoCoreHandle& handle, const crypto::AccountKeyPairs& sender,
                                                   const std::uint8_t* ownEncryptionKey, int index) {
    AccountInboundEnvelopeV2 e;
    e.accountEnvelopeId = uuid('e', index);
    e.messageId = uuid('7', index);
    e.clientMessageId = uuid('d', index);
    e.chatId = kChatId;
    e.kind = "text";
    e.senderUserId = kSenderUserId;
    e.senderSecurityAccountId = kSenderSecurityId;
    e.senderDeviceId = kSenderDeviceId;
    // The own account is both the addressed recipient and the owner of this copy, which agrees
    // with the recipient role set below.
    e.logicalRecipientUserId = e.copyOwnerUserId = kOwnUserId;
    e.logicalRecipientSecurityAccountId = e.copyOwnerSecurityAccountId = kOwnSecurityId;
    e.copyRole = numberOf(AccountCopyRole::recipient);
    e.senderSigningGeneration = 1;
    e.generation = 1;
    // Sequence numbers start at 1: index 0 gives seq 1, index 9999 gives 10000.
    e.seq = index + 1;
    e.createdAt = "2026-12-17T10:00:00Z";
    const std::string body = "A message of ordinary length, number " + std::to_string(index);

    crypto::AccountSealRequest request{};
    // The context is read from the envelope, so the identity fields must be complete by now.
    accountMessageContextOf(e, request.context);
    request.recipientEncryptionPublicKey = {ownEncryptionKey, crypto::kP256PublicKeyLength};
    request.senderSigningPublicKey = {sender.signing.publicKey, crypto::kP256PublicKeyLength};
    request.senderSigningPrivateKey = {sender.signing.privateKey, crypto::kAccountPrivateKeyLength};
    // Account texts travel in a message container bound to their conversation and client id.
    const crypto::MessageContainerRequest content{e.chatId.c_str(), e.clientMessageId.c_str(), nullptr,
                                                  reinterpret_cast<const std::uint8_t*>(body.data()), body.size()};
    crypto::ContainerBytes container = crypto::messageContainerEncodeV1(&content);
    if (container.status != crypto::kCryptoOk) {
        crypto::containerBytesFree(&container);
        return std::nullopt;
    }
    // The request only points into the container's bytes, so the container is freed after the seal
    // call and not before.
    request.plaintext = {container.bytes, container.length};
    const auto sealed = std::make_unique<crypto::AccountSealResult>(crypto::accountMessageSeal(handle.context(), &request));
    crypto::containerBytesFree(&container);
    if (sealed->status != crypto::kCryptoOk) return std::nullopt;
    crypto::SenderHeader header{};
    std::memcpy(header.ephemeralPublicKey, sealed->ephemeralPublicKey, sizeof header.ephemeralPublicKey);
    // The signature's length is carried beside it; header bytes past that length stay zero.
    std::memcpy(header.senderSignature, sealed->signature, sealed->signatureLength);
    header.senderSignatureLength = sealed->signatureLength;
    char text[crypto::kSenderHeaderTextCapacity] = {};
    std::size_t length = 0;
    if (crypto::senderHeaderWrite(&header, text, &length) != crypto::kCryptoOk) return std::nullopt;
    e.header.assign(text, length);
    e.ciphertext = crypto::base64Encode(sealed->ciphertext, sealed->ciphertextLength);
    e.nonce = crypto::base64Encode(sealed->nonce, crypto::kAccountNonceLength);
    return e;
}

}  // namespace vesk::bench
