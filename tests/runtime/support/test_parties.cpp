/*
 * Makes account keys, capability bundles and sealed envelopes for tests through the crypto
 * library. keysOf turns a master into key pairs and keeps them for the rest of the run, and the
 * helpers that take a master get their keys there. An envelope starts in textCopy with fixed
 * parties and numbered ids; sealed then replaces its header, ciphertext and nonce with the results
 * of a seal made for that envelope's own context. Failed crypto calls show up as gtest failures
 * instead of return values.
 */
#include "test_parties.h"

#include "account/account_inbound_envelope.h"
#include "crypto/account/account_seal.h"
#include "crypto/base64.h"
#include "crypto/sender_header.h"
#include "core/enum_number.h"
#include "crypto_engine/crypto_core_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace vesk::runtime::testing::parties {

// A copy that is never sealed keeps this text as its header; sealing overwrites it.
const char* const kSenderHeader =
    "{\"ephemeralPublicKey\":\"BBERERERERERERERERERERERERERERERERERERERERERERERERERERERERERERERERERERERERERERERERERERE=\","
    "\"senderSignature\":\"MAYCAQECAQE=\"}";

Master masterOf(std::uint8_t seed) {
    Master master{};
    // Bytes count up from the seed, so seed 16 gives 16, 17, 18 and so on, and different seeds
    // give different masters. The cast wraps a sum past 255 back to 0.
    for (std::size_t i = 0; i < master.size(); ++i) master[i] = static_cast<std::uint8_t>(seed + i);
    return master;
}

DerivedKeys::DerivedKeys(std::span<const std::uint8_t> master) {
    const CryptoCoreHandle handle;
    pairs_ = crypto::accountKeysDerive(handle.context(), {master.data(), master.size()});
    // EXPECT marks the test as failed but does not stop it, so the object exists even after a
    // failed derivation.
    EXPECT_EQ(pairs_.status, crypto::kCryptoOk);
}

DerivedKeys::~DerivedKeys() { crypto::accountKeysWipe(&pairs_); }

std::vector<std::uint8_t> DerivedKeys::encryptionPublicKey() const {
    return {pairs_.encryption.publicKey, pairs_.encryption.publicKey + crypto::kP256PublicKeyLength};
}

std::vector<std::uint8_t> DerivedKeys::signingPublicKey() const {
    return {pairs_.signing.publicKey, pairs_.signing.publicKey + crypto::kP256PublicKeyLength};
}

crypto::CryptoByteSpan DerivedKeys::signingPrivateKey() const {
    // The span points into pairs_ and copies nothing, unlike the public key getters. It must not
    // be used once this object is gone, as the destructor wipes the pairs.
    return {pairs_.signing.privateKey, crypto::kAccountPrivateKeyLength};
}

// Derives the keys once per distinct master. Entries are never removed and each object sits behind
// its own pointer, so the returned reference stays valid after the lock is released and while
// other masters are added.
const DerivedKeys& keysOf(std::span<const std::uint8_t> master) {
    static std::mutex lock;
    static std::map<std::vector<std::uint8_t>, std::unique_ptr<DerivedKeys>> derived;
    const std::lock_guard guard(lock);
    // For a new master this inserts a null pointer, which the next line fills. Holding the lock
    // over both steps keeps another thread from seeing the null or deriving the same keys again.
    std::unique_ptr<DerivedKeys>& keys = derived[std::vector<std::uint8_t>(master.begin(), master.end())];
    if (keys == nullptr) keys = std::make_unique<DerivedKeys>(master);
    return *keys;
}

AccountSecurityKey keyOf(const Master& master, std::int32_t generation, AccountKeyState state) {
    const DerivedKeys& keys = keysOf(master);
    AccountSecurityKey key;
    key.generation = generation;
    key.encryptionKey = SensitiveBytes(keys.encryptionPublicKey());
    key.signingKey = SensitiveBytes(keys.signingPublicKey());
    key.state = state;
    return key;
}

crypto::CapabilityBundle bundleOf(std::string_view userId, std::string_view securityId, std::int32_t generation,
                                  std::span<const std::uint8_t> encryptionPublicKey,
                                  std::span<const std::uint8_t> signingPublicKey) {
    // Starting from zeros matters: the id copies stop one byte short of their fields, so the last
    // byte stays null. A longer id is cut without an error.
    crypto::CapabilityBundle bundle{};
    std::memcpy(bundle.subjectUserId, userId.data(), std::min(userId.size(), sizeof bundle.subjectUserId - 1));
    std::memcpy(bundle.subjectSecurityAccountId, securityId.data(),
                std::min(securityId.size(), sizeof bundle.subjectSecurityAccountId - 1));
    // The name has 15 characters and is copied without its null; the zeroed bundle supplies the
    // end.
    std::memcpy(bundle.scheme, "vesk-account-v2", 15);
    bundle.cryptoVersion = 2;
    bundle.generation = generation;
    // The field sets how much is copied, not the span, so both keys must be at least as long as
    // their fields.
    std::memcpy(bundle.encryptionPublicKey, encryptionPublicKey.data(), sizeof bundle.encryptionPublicKey);
    std::memcpy(bundle.signingPublicKey, signingPublicKey.data(), sizeof bundle.signingPublicKey);
    return bundle;
}

// The signer is passed separately from the bundle, so a test can sign with keys other than those
// the bundle carries. Fill in the fields before calling this.
void signBundle(crypto::CapabilityBundle& bundle, const DerivedKeys& signer) {
    const CryptoCoreHandle handle;
    EXPECT_EQ(crypto::capabilityBundleSign(handle.context(), &bundle, signer.signingPrivateKey()), crypto::kCryptoOk);
}

crypto::CapabilityBundle signedBundle(const DerivedKeys& keys, std::string_view userId, std::string_view securityId,
                                      std::int32_t generation) {
    crypto::CapabilityBundle bundle =
        bundleOf(userId, securityId, generation, keys.encryptionPublicKey(), keys.signingPublicKey());
    // The bundle is signed with the private half of the same signing key it publishes.
    signBundle(bundle, keys);
    return bundle;
}

std::string bundleText(const crypto::CapabilityBundle& bundle) {
    char text[crypto::kCapabilityBundleTextCapacity] = {};
    std::size_t length = 0;
    EXPECT_EQ(crypto::capabilityBundleWrite(&bundle, text, &length), crypto::kCryptoOk);
    return std::string(text, length);
}

std::string bundleText(const Master& master, std::string_view userId, std::string_view securityId,
                       std::int32_t generation) {
    return bundleText(signedBundle(keysOf(master), userId, securityId, generation));
}

std::string numberedUuid(char prefix, std::uint64_t number) {
    // Room for 36 characters and the null. The number becomes 12 hex digits: prefix e and number
    // 26 give e0000000-0000-4000-8000-00000000001a. Numbers must stay below 2 to the power 48,
    // since a longer one would lose its last digits.
    char text[37];
    std::snprintf(text, sizeof text, "%c0000000-0000-4000-8000-%012llx", prefix,
                  static_cast<unsigned long long>(number));
    return text;
}

AccountInboundEnvelopeV2 textCopy(std::uint64_t number) {
    AccountInboundEnvelopeV2 e;
    // The three ids share the number and differ in their first digit, so they never equal one
    // another. The same number rebuilds the same ids, which sealedText relies on.
    e.accountEnvelopeId = numberedUuid('e', number);
    e.messageId = numberedUuid('7', number);
    e.clientMessageId = numberedUuid('c', number);
    e.chatId = kChatId;
    e.kind = "text";
    e.senderUserId = kSenderUserId;
    e.senderSecurityAccountId = kSenderSecurityId;
    e.senderDeviceId = kSenderDeviceId;
    e.logicalRecipientUserId = kRecipientUserId;
    e.logicalRecipientSecurityAccountId = kRecipientSecurityId;
    // This is the recipient's own copy, so the owner fields repeat the recipient's ids and the
    // role below says the same.
    e.copyOwnerUserId = kRecipientUserId;
    e.copyOwnerSecurityAccountId = kRecipientSecurityId;
    e.copyRole = numberOf(AccountCopyRole::recipient);
    e.senderSigningGeneration = kSenderGeneration;
    e.generation = kRecipientGeneration;
    e.seq = static_cast<std::int64_t>(number);
    e.header = kSenderHeader;
    e.ciphertext = kRecipientCiphertext;
    e.nonce = kRecipientNonce;
    e.createdAt = kCreatedAt;
    return e;
}

std::vector<std::uint8_t> textContent(std::string_view chatId, std::string_view clientMessageId,
                                      std::string_view body, const char* replyTo) {
    // The request takes C strings, and a string_view need not end in a null. These locals supply
    // that and must live until the encoding returns.
    const std::string chat(chatId);
    const std::string client(clientMessageId);
    const crypto::MessageContainerRequest request{chat.c_str(), client.c_str(), replyTo,
                                                  reinterpret_cast<const std::uint8_t*>(body.data()), body.size()};
    return takenContainer(crypto::messageContainerEncodeV1(&request));
}

// Takes over the container and frees its bytes whether or not the encoding worked, so the caller
// must not use or free them again. Without bytes the result is an empty vector.
std::vector<std::uint8_t> takenContainer(crypto::ContainerBytes container) {
    EXPECT_EQ(container.status, crypto::kContainerOk);
    std::vector<std::uint8_t> bytes;
    if (container.bytes != nullptr) bytes.assign(container.bytes, container.bytes + container.length);
    crypto::containerBytesFree(&container);
    return bytes;
}

void writeSenderHeader(AccountInboundEnvelopeV2& copy, const std::uint8_t* ephemeralPublicKey,
                       const std::uint8_t* signature, std::uint64_t signatureLength) {
    crypto::SenderHeader header{};
    std::memcpy(header.ephemeralPublicKey, ephemeralPublicKey, crypto::kP256PublicKeyLength);
    // The signature's length varies, so it is stored beside the bytes, and it must fit the
    // header's field.
    std::memcpy(header.senderSignature, signature, signatureLength);
    header.senderSignatureLength = signatureLength;
    char text[crypto::kSenderHeaderTextCapacity] = {};
    std::size_t length = 0;
    // ASSERT returns from this function on failure, which leaves the copy's earlier header in
    // place.
    ASSERT_EQ(crypto::senderHeaderWrite(&header, text, &length), crypto::kCryptoOk);
    copy.header.assign(text, length);
}

namespace {

// A template serves both seal result types, which share these field names. It fills the copy by
// reference because ASSERT can only be used in a function returning void.
template <typename SealResult>
void takeSeal(AccountInboundEnvelopeV2& copy, const SealResult& seal) {
    // After a failed seal the copy keeps the header, ciphertext and nonce it came with.
    ASSERT_EQ(seal.status, crypto::kCryptoOk);
    writeSenderHeader(copy, seal.ephemeralPublicKey, seal.signature, seal.signatureLength);
    copy.ciphertext = crypto::base64Encode(seal.ciphertext, seal.ciphertextLength);
    copy.nonce = crypto::base64Encode(seal.nonce, crypto::kAccountNonceLength);
}

}  // namespace

AccountInboundEnvelopeV2 sealed(AccountInboundEnvelopeV2 copy, std::span<const std::uint8_t> plaintext,
                                const Master& signer, const Master& owner) {
    const DerivedKeys& signing = keysOf(signer);
    const DerivedKeys& encryption = keysOf(owner);
    crypto::AccountSealRequest request{};
    // The seal's context is read from the copy here, so the fields it draws on must be final
    // before this point. The signer's keys sign, while the owner's public key is the one encrypted
    // to.
    accountMessageContextOf(copy, request.context);
    request.recipientEncryptionPublicKey = {encryption.pairs().encryption.publicKey, crypto::kP256PublicKeyLength};
    request.senderSigningPublicKey = {signing.pairs().signing.publicKey, crypto::kP256PublicKeyLength};
    request.senderSigningPrivateKey = signing.signingPrivateKey();
    request.plaintext = {plaintext.data(), plaintext.size()};
    const CryptoCoreHandle handle;
    // The kind picks the seal call, and with it the result type that takeSeal receives.
    if (copy.kind == crypto::kAccountKindAttachment) {
        const auto seal = std::make_unique<crypto::AccountAttachmentSealResult>(
            crypto::accountAttachmentMessageSeal(handle.context(), &request));
        takeSeal(copy, *seal);
    } else {
        const auto seal =
            std::make_unique<crypto::AccountSealResult>(crypto::accountMessageSeal(handle.context(), &request));
        takeSeal(copy, *seal);
    }
    return copy;
}

AccountInboundEnvelopeV2 sealedCopy(std::uint64_t number, std::span<const std::uint8_t> plaintext,
                                    std::string_view kind) {
    AccountInboundEnvelopeV2 copy = textCopy(number);
    // The kind must be set before sealing, because sealed chooses its path by it.
    copy.kind = std::string(kind);
    return sealed(std::move(copy), plaintext, senderMaster(), recipientMaster());
}

AccountInboundEnvelopeV2 sealedText(std::uint64_t number, std::string_view body) {
    // Built only for its ids: sealedCopy makes the same ones again from the number, so the chat
    // and client message ids inside the content match those on the envelope.
    const AccountInboundEnvelopeV2 ids = textCopy(number);
    return sealedCopy(number, textContent(ids.chatId, ids.clientMessageId, body));
}

}  // namespace vesk::runtime::testing::parties
