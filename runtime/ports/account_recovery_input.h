// What a recovering device knows about one escrowed account master: the escrow as the service
// keeps it, the person's secret and the account it belongs to.
#pragma once

#include "core/sensitive_bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::runtime {

// The escrow's kdfVersion: which secret the master is wrapped under. Stored and sent as the number.
inline constexpr std::uint32_t kEscrowKdfSecret = 1;       // a secret of 8..256 bytes chosen by the person
inline constexpr std::uint32_t kEscrowKdfRecoveryKey = 2;  // the 10-byte recovery secret

struct AccountRecoveryInput {
    // Generation of the escrowed master; unwrapping needs 1..2147483647.
    std::uint32_t generation = 0;
    std::uint32_t kdfVersion = 0;  // kEscrowKdfSecret or kEscrowKdfRecoveryKey
    // The account encryption public key the master must derive (uncompressed P-256 point, 65).
    std::vector<std::uint8_t> publicKey;
    std::vector<std::uint8_t> nonce;  // 12
    std::vector<std::uint8_t> blob;   // the encrypted master and its tag, 48
    std::vector<std::uint8_t> salt;   // 16
    SensitiveBytes secret;
    // The account's user id (36-character lower-case UUID text); bound into scheme 2 only.
    std::string accountId;
};

}  // namespace vesk::runtime
