// The validity rule of the own account (record in ports/account_bootstrap.h): the crypto core
// must accept its ids as the subject of a capability bundle.
#include "ports/account_bootstrap.h"

#include "crypto/account/account_format.h"
#include "crypto/capability_bundle.h"

#include <cstring>
#include <string_view>

namespace vesk::runtime {
namespace {

// Copies text into a NUL-terminated field. False when it does not fit or holds a NUL byte,
// which the core would otherwise read as an earlier end of the text.
template <std::size_t N>
bool copyBootstrapField(std::string_view text, char (&field)[N]) {
    if (text.size() >= N || text.find('\0') != std::string_view::npos) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

}  // namespace

bool AccountBootstrap::isValid() const {
    // One identity rule for the whole system: the core's capability-subject check, asked with
    // generation 1 and placeholder public keys (0x04 then zeros).
    crypto::CapabilityBundle bundle{};
    if (!copyBootstrapField(userId, bundle.subjectUserId) ||
        !copyBootstrapField(securityId, bundle.subjectSecurityAccountId) ||
        !copyBootstrapField(crypto::kAccountScheme, bundle.scheme)) {
        return false;
    }
    bundle.cryptoVersion = crypto::kAccountCryptoVersion;
    bundle.generation = 1;
    bundle.encryptionPublicKey[0] = 0x04;
    bundle.signingPublicKey[0] = 0x04;
    std::uint8_t input[crypto::kCapabilitySigningInputMax];
    std::size_t inputLength = 0;
    return crypto::capabilitySigningInput(&bundle, input, &inputLength) == crypto::kCryptoOk;
}

}  // namespace vesk::runtime
