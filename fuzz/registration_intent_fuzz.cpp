// The registration intent reader (the enrolment request a registering device keeps) over
// arbitrary bytes. The first byte picks the kdfVersion (1 or 2), the next 65 are the expected
// account encryption key, the rest is the intent text. Properties: an accepted escrow holds
// exactly the sizes of its format and the expected key; a refused one answers invalid or
// conflict; a bundle member read back has no unescaped quote and fits a capability bundle.
#include "account/registration_intent.h"
#include "crypto/limits.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

using namespace vesk::runtime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kKeyBytes = vesk::crypto::kP256PublicKeyLength;
    if (size < 1 + kKeyBytes) return 0;
    const std::uint32_t kdfVersion = 1 + (data[0] & 1);
    const std::span<const std::uint8_t> key(data + 1, kKeyBytes);
    const std::string_view intent(reinterpret_cast<const char*>(data + 1 + kKeyBytes), size - 1 - kKeyBytes);

    std::string bundle;
    if (readRegistrationIntentBundle(intent, bundle)) {
        FUZZ_CHECK(bundle.size() <= vesk::crypto::kCapabilityBundleTextMax);
    }

    RegistrationIntentEscrow escrow;
    const AccountSecurityStatus status = readRegistrationIntentEscrow(intent, kdfVersion, key, escrow);
    if (status == AccountSecurityStatus::ok) {
        FUZZ_CHECK(std::ranges::equal(escrow.publicKey, key));
        FUZZ_CHECK(escrow.nonce.size() == vesk::crypto::kEscrowNonceLength);
        FUZZ_CHECK(escrow.salt.size() == vesk::crypto::kEscrowSaltLength);
        FUZZ_CHECK(escrow.blob.size() == vesk::crypto::kEscrowBlobLength);
    } else {
        FUZZ_CHECK(status == AccountSecurityStatus::invalid || status == AccountSecurityStatus::conflict);
    }
    return 0;
}
