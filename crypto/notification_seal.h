// The notification seal: the short copy of an account message that the service may push to a
// device. Like an account seal (ephemeral key, ECDH, HKDF over a binding, AES-256-GCM) but
// bound only to the recipient and its key generation, and without a signature.
#pragma once

#include "crypto/core.h"
#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

inline constexpr std::uint32_t kNotificationBindingVersion = 1;

struct AccountNotificationRequest {
    CryptoByteSpan recipientUserId;             // id text
    CryptoByteSpan recipientSecurityAccountId;  // decimal id text
    std::int32_t generation;                    // of the recipient's account encryption key, at least 1
    CryptoByteSpan recipientPublicKey;          // 65
    CryptoByteSpan plaintext;                   // 1..2400 bytes
};

// Every field is zero unless the status is 1.
struct AccountNotificationSealResult {
    std::int32_t status;
    std::uint8_t ephemeralPublicKey[kP256PublicKeyLength];
    std::uint8_t nonce[kNotificationNonceLength];
    std::uint8_t ciphertext[kNotificationCiphertextMax];
    std::uint64_t ciphertextLength;
};

AccountNotificationSealResult accountNotificationSeal(CryptoCoreContext* ctx, const AccountNotificationRequest* request);
void accountNotificationSealWipe(AccountNotificationSealResult* result);

}  // namespace vesk::crypto
