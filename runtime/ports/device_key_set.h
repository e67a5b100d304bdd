// The device's own direct-message keys as kept in the host's secure storage, and one one-time
// prekey as the key generator makes it. Key texts are padded Base64 of the raw bytes; private
// keys are DER, held in wiping types so every copy of a set is wiped when it goes.
#pragma once

#include "core/sensitive_bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::runtime {

struct DeviceKeySet {
    std::string identityPublicKey;
    SensitiveText identityPrivateKey;
    std::string signedPrekeyPublicKey;
    SensitiveText signedPrekeyPrivateKey;
    std::string signedPrekeySignature;
    std::uint64_t oneTimePrekeyId = 0;  // in use: 1..4294967295
    std::string oneTimePrekeyPublicKey;
    SensitiveText oneTimePrekeyPrivateKey;
    std::vector<std::uint8_t> extraPublicKey;   // raw 65-byte point, or empty
    SensitiveBytes extraPrivateKey;             // raw DER, or empty
    std::uint32_t extraKeyVersion = 0;          // 1 when the extra pair is present
};

struct OneTimePrekey {
    std::uint64_t id = 0;
    std::string publicKey;
    SensitiveText privateKey;
};

}  // namespace vesk::runtime
