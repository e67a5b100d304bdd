// The account master of one key generation, and its escrow: the master encrypted under a key
// derived from a secret only the person holds, so that a new device can restore the account.
//
// Two schemes, chosen by kdfVersion: 1 derives the key from a secret of 8..256 bytes with scrypt
// and binds the generation; 2 derives it from the 10-byte recovery secret with scrypt and HKDF and
// binds the account id and the generation. Both give a 48-byte blob (ciphertext and tag).
//
// Stateless; each call uses the caller's crypto handle. A master that is not handed back, every
// intermediate key and every derived key pair is wiped before its storage is given up.
#pragma once

#include "core/sensitive_bytes.h"
#include "crypto_engine/crypto_core_handle.h"
#include "ports/account_recovery_input.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

enum class AccountEscrowStatus : std::uint32_t {
    ok = 0,
    invalidInput = 1,
    failed = 2,        // generating or wrapping failed; when unwrapping: the escrow did not authenticate
    keyMismatch = 3,   // the unwrapped master does not derive the escrow's publicKey
    unwrapFailed = 4,  // unwrapping failed for another reason
};

struct AccountMasterEscrow {
    std::uint32_t generation = 0;
    std::uint32_t kdfVersion = 0;
    std::vector<std::uint8_t> publicKey;  // account encryption public key of the master, 65
    std::vector<std::uint8_t> nonce;      // 12
    std::vector<std::uint8_t> blob;       // 48
    std::vector<std::uint8_t> salt;       // 16
};

struct AccountMasterResult {
    AccountEscrowStatus status = AccountEscrowStatus::failed;
    SensitiveBytes master;  // 32 bytes on success, empty otherwise
    std::string reason;     // empty on success
};

struct AccountMasterWrapResult {
    AccountEscrowStatus status = AccountEscrowStatus::failed;
    AccountMasterEscrow escrow;  // filled on success only
    std::string reason;          // empty on success
};

AccountMasterResult generateAccountMaster(const CryptoCoreHandle& crypto);

// Scheme 2 for kdfVersion 2, scheme 1 for kdfVersion 1; any other version is invalid input.
// accountId is used by scheme 2 only.
AccountMasterWrapResult wrapAccountMaster(const CryptoCoreHandle& crypto, std::span<const std::uint8_t> master,
                                          std::span<const std::uint8_t> secret, std::uint32_t generation,
                                          std::uint32_t kdfVersion, std::string_view accountId);
AccountMasterWrapResult wrapAccountMasterV1(const CryptoCoreHandle& crypto, std::span<const std::uint8_t> master,
                                            std::span<const std::uint8_t> secret, std::uint32_t generation);
AccountMasterWrapResult wrapAccountMasterV2(const CryptoCoreHandle& crypto, std::span<const std::uint8_t> master,
                                            std::span<const std::uint8_t> secret, std::uint32_t generation,
                                            std::string_view accountId);

// Scheme 2 for kdfVersion 2, scheme 1 for every other value. Success only when the unwrapped
// master derives input.publicKey.
AccountMasterResult unwrapAccountMaster(const CryptoCoreHandle& crypto, const AccountRecoveryInput& input);
AccountMasterResult unwrapAccountMasterV1(const CryptoCoreHandle& crypto, const AccountRecoveryInput& input);
AccountMasterResult unwrapAccountMasterV2(const CryptoCoreHandle& crypto, const AccountRecoveryInput& input);

// {"generation":G,"publicKey":"…","nonce":"…","blob":"…","kdfVersion":K,"salt":"…"} without
// whitespace, byte fields as padded Base64; empty when generation is 0 or a byte field is empty.
// The enrolment request and the registration-intent check depend on this exact text.
std::string writeEscrowJson(const AccountMasterEscrow& escrow);

}  // namespace vesk::runtime
