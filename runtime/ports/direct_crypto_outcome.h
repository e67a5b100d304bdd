// The answers of the direct-message crypto. The numbers cross into the pipelines' own tables, so
// they never change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::runtime {

enum class DirectSessionCryptoStatus : std::uint32_t {
    none = 0,
    sessionBusy = 1,                      // the session key is in flight in another operation
    sessionIdentityBlocked = 2,           // the device's trust or the session's binding refuses it
    sessionIdentityValidationFailed = 3,  // identity, binding or signed prekey not verified
    establishSessionConflict = 4,
    cryptoInputRejected = 5,
    cryptoProjectionRejected = 6,         // the commit port refused the plaintext
    cryptoOutcomeCommitFailed = 7,        // storage binding, commit port or its transaction failed
    cryptoFailed = 8,
};

// Result of establishing and of live decryption. `identityOutcome` is a RemoteIdentityOutcome,
// `bindingStatus` a SessionIdentityStatus (both 0 when none). A validation failure whose
// `bindingStatus` is 5 (failed) could not be checked for a passing reason (a store or provider
// failure): the pipelines retry it instead of closing the envelope.
struct DirectDecryptOutcome {
    DirectSessionCryptoStatus status = DirectSessionCryptoStatus::cryptoFailed;
    std::vector<std::uint8_t> plaintext;  // only for none
    std::int32_t cryptoCode = 0;
    std::uint32_t identityOutcome = 0;
    std::uint32_t bindingStatus = 0;
    std::uint32_t cryptoOutcome = 0;  // the core's decrypt status
    std::string reason;               // establish decrypt failures only
};

struct DirectEncryptOutcome {
    DirectSessionCryptoStatus status = DirectSessionCryptoStatus::cryptoFailed;
    std::vector<std::uint8_t> ciphertext;  // the direct envelope text, only for none
    std::uint32_t cryptoCode = 0;
    std::uint32_t bindingStatus = 0;
};

}  // namespace vesk::runtime
