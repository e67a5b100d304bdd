// This account's two key pairs of one generation, derived from the master kept in secure storage.
#pragma once

#include "crypto/account/account_keys.h"
#include "crypto_engine/crypto_core_handle.h"
#include "ports/account_security_status.h"
#include "ports/secure_key_storage_port.h"

#include <cstdint>
#include <span>

namespace vesk::runtime {

// Derived key pairs; the private halves are wiped when the holder goes out of scope.
struct DerivedAccountKeys {
    crypto::AccountKeyPairs pairs{};
    DerivedAccountKeys() = default;
    DerivedAccountKeys(const DerivedAccountKeys&) = delete;
    DerivedAccountKeys& operator=(const DerivedAccountKeys&) = delete;
    ~DerivedAccountKeys() { crypto::accountKeysWipe(&pairs); }

    std::span<const std::uint8_t> encryptionPublicKey() const {
        return {pairs.encryption.publicKey, crypto::kP256PublicKeyLength};
    }
    std::span<const std::uint8_t> signingPublicKey() const {
        return {pairs.signing.publicKey, crypto::kP256PublicKeyLength};
    }
};

// Both key pairs of `master` into `out`, replacing (and wiping) what it held; true on success.
bool deriveAccountKeyPairs(const CryptoCoreHandle& crypto, std::span<const std::uint8_t> master,
                           DerivedAccountKeys& out);

// Loads the master of `generation`, derives both key pairs into `out` and wipes the master.
// 0; 4 no master is stored for the generation; 7 the load failed or the master is not 32 bytes;
// 6 the derivation failed (`out` is then wiped).
AccountSecurityStatus deriveAccountKeysForGeneration(SecureKeyStoragePort& secureKeys,
                                                     crypto::CryptoCoreContext* context, std::int32_t generation,
                                                     DerivedAccountKeys& out);

}  // namespace vesk::runtime
