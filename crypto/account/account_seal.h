// Sealing of account messages under "vesk-account-v2": one seal per copy, to the copy owner's
// account encryption key, signed by the sender's account signing key.
//
// A seal is: a fresh ephemeral P-256 key; ECDH with the copy owner's key; HKDF-SHA256 whose
// info is the binding text of every routing and identity field; AES-256-GCM with the binding
// as associated data; ECDSA-SHA256 over the binding, all three public keys, the nonce and the
// ciphertext. Opening verifies the signature before anything is decrypted.
#pragma once

#include "crypto/account/account_format.h"
#include "crypto/core.h"
#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::crypto {

inline constexpr std::string_view kAccountKindText = "text";
inline constexpr std::string_view kAccountKindAttachment = "attachment";
inline constexpr std::string_view kAccountKindEdit = "edit";
inline constexpr std::string_view kAccountKindRevoke = "revoke";

enum AccountCopyRole : std::int32_t {
    kAccountCopySender = 1,
    kAccountCopyRecipient = 2,
};

// Text fields are spans; id texts are lower-case non-nil UUID text, the security account ids
// decimal id text. For the mutation kinds messageId names the edited or revoked message and
// clientMessageId the client mutation id.
struct AccountMessageContext {
    CryptoByteSpan scheme;  // "vesk-account-v2"
    std::int32_t cryptoVersion;  // 2
    CryptoByteSpan chatId;
    CryptoByteSpan messageId;
    CryptoByteSpan clientMessageId;
    CryptoByteSpan kind;  // 1..32 bytes of 0x01..0x7F
    CryptoByteSpan senderUserId;
    CryptoByteSpan senderSecurityAccountId;
    CryptoByteSpan senderDeviceId;
    CryptoByteSpan logicalRecipientUserId;
    CryptoByteSpan logicalRecipientSecurityAccountId;
    CryptoByteSpan copyOwnerUserId;
    CryptoByteSpan copyOwnerSecurityAccountId;
    std::int32_t copyRole;  // AccountCopyRole; the copy owner is the sender (1) or the recipient (2)
    std::int32_t senderSigningGeneration;  // at least 1
    std::int32_t generation;  // of the copy owner's keys, at least 1
};

struct AccountSealRequest {
    AccountMessageContext context;
    CryptoByteSpan recipientEncryptionPublicKey;  // the copy owner's account encryption key (65)
    CryptoByteSpan senderSigningPublicKey;        // 65
    CryptoByteSpan senderSigningPrivateKey;       // 67-byte account form
    CryptoByteSpan plaintext;
};

struct AccountOpenRequest {
    AccountMessageContext context;
    CryptoByteSpan ownEncryptionPublicKey;   // 65
    CryptoByteSpan ownEncryptionPrivateKey;  // 67-byte account form
    CryptoByteSpan senderSigningPublicKey;   // 65
    CryptoByteSpan ephemeralPublicKey;       // 65
    CryptoByteSpan nonce;                    // 12
    CryptoByteSpan ciphertext;               // ciphertext followed by the 16-byte tag
    CryptoByteSpan signature;                // strict DER
};

// Every field is zero unless the status is 1.
struct AccountSealResult {
    std::int32_t status;
    std::uint8_t ephemeralPublicKey[kP256PublicKeyLength];
    std::uint8_t signature[kAccountSignatureMax];
    std::uint64_t signatureLength;
    std::uint8_t nonce[kAccountNonceLength];
    std::uint8_t ciphertext[kAccountTextCiphertextMax];
    std::uint64_t ciphertextLength;
};

struct AccountAttachmentSealResult {
    std::int32_t status;
    std::uint8_t ephemeralPublicKey[kP256PublicKeyLength];
    std::uint8_t signature[kAccountSignatureMax];
    std::uint64_t signatureLength;
    std::uint8_t nonce[kAccountNonceLength];
    std::uint8_t ciphertext[kAccountAttachmentCiphertextMax];
    std::uint64_t ciphertextLength;
};

struct AccountOpenResult {
    std::int32_t status;
    std::uint8_t plaintext[kAccountTextPlaintextMax];
    std::uint64_t plaintextLength;
};

struct AccountAttachmentOpenResult {
    std::int32_t status;
    std::uint8_t plaintext[kAccountAttachmentPlaintextMax];
    std::uint64_t plaintextLength;
};

struct AccountDisclosureKeyResult {
    std::int32_t status;
    std::uint8_t messageKey[kAccountMessageKeyLength];
};

// The binding text (at most 768 bytes) into a 768-byte output, zeroed first. 1, or 2 when the
// context breaks any rule.
CryptoCoreStatus accountMessageBinding(const AccountMessageContext* context, std::uint8_t* out, std::size_t* lengthOut);

// ECDH of the private key with the peer key, then HKDF-SHA256 (no salt, info = binding) into
// 32 bytes. 1, or 6 with the key wiped. The shared secret never leaves this function.
CryptoCoreStatus accountSealKeyDerive(CryptoCoreContext* ctx, CryptoByteSpan privateKey, CryptoByteSpan peerPublicKey,
                                      CryptoByteSpan binding, std::uint8_t keyOut[kAccountMessageKeyLength]);

AccountSealResult accountMessageSeal(CryptoCoreContext* ctx, const AccountSealRequest* request);
AccountOpenResult accountMessageOpen(CryptoCoreContext* ctx, const AccountOpenRequest* request);
// The plaintext must be a version-2 message container for this chat and client message id.
AccountAttachmentSealResult accountAttachmentMessageSeal(CryptoCoreContext* ctx, const AccountSealRequest* request);
AccountAttachmentOpenResult accountAttachmentMessageOpen(CryptoCoreContext* ctx, const AccountOpenRequest* request);
// Opens (attachment limit, any kind), wipes the plaintext and hands out only the message key.
AccountDisclosureKeyResult accountMessageDisclosureKey(CryptoCoreContext* ctx, const AccountOpenRequest* request);

void accountMessageOpenWipe(AccountOpenResult* result);
void accountAttachmentMessageOpenWipe(AccountAttachmentOpenResult* result);
void accountMessageDisclosureKeyWipe(AccountDisclosureKeyResult* result);

}  // namespace vesk::crypto
