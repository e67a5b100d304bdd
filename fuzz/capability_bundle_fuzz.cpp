// The capability bundle's JSON reader over arbitrary text. Properties: a refused text leaves the
// bundle all zero; an accepted bundle is written back by the core's writer, and that text parses
// to the same bundle and is itself written unchanged; an accepted text that is already compact
// (no whitespace, no escapes, members in the writer's order) is the writer's text byte for byte.
// The crypto core's id rules agree with the runtime's on the same bytes.
#include "account/account_identifiers.h"
#include "crypto/account/account_format.h"
#include "crypto/capability_bundle.h"
#include "crypto/recovery_escrow.h"
#include "fuzz_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using namespace vesk::crypto;

namespace {

bool allZero(const CapabilityBundle& b) {
    const auto zero = [](const void* p, std::size_t n) {
        const auto* bytes = static_cast<const std::uint8_t*>(p);
        return std::all_of(bytes, bytes + n, [](std::uint8_t c) { return c == 0; });
    };
    return zero(b.subjectUserId, sizeof b.subjectUserId) &&
           zero(b.subjectSecurityAccountId, sizeof b.subjectSecurityAccountId) && zero(b.scheme, sizeof b.scheme) &&
           b.cryptoVersion == 0 && b.generation == 0 && zero(b.encryptionPublicKey, sizeof b.encryptionPublicKey) &&
           zero(b.signingPublicKey, sizeof b.signingPublicKey) && zero(b.signature, sizeof b.signature) &&
           b.signatureLength == 0;
}

bool sameBundle(const CapabilityBundle& a, const CapabilityBundle& b) {
    return std::strcmp(a.subjectUserId, b.subjectUserId) == 0 &&
           std::strcmp(a.subjectSecurityAccountId, b.subjectSecurityAccountId) == 0 &&
           std::strcmp(a.scheme, b.scheme) == 0 && a.cryptoVersion == b.cryptoVersion &&
           a.generation == b.generation &&
           std::memcmp(a.encryptionPublicKey, b.encryptionPublicKey, sizeof a.encryptionPublicKey) == 0 &&
           std::memcmp(a.signingPublicKey, b.signingPublicKey, sizeof a.signingPublicKey) == 0 &&
           a.signatureLength == b.signatureLength && std::memcmp(a.signature, b.signature, a.signatureLength) == 0;
}

// No whitespace or escape anywhere and the members in the writer's order.
bool compactInWriterOrder(std::string_view text) {
    if (text.find_first_of(" \t\r\n\\") != std::string_view::npos) return false;
    static constexpr std::array<std::string_view, 8> kOrder = {
        "\"subjectUserId\":",  "\"subjectSecurityAccountId\":", "\"generation\":",       "\"scheme\":",
        "\"cryptoVersion\":", "\"encryptionPublicKey\":",      "\"signingPublicKey\":", "\"signature\":"};
    std::size_t last = 0;
    for (const std::string_view name : kOrder) {
        const std::size_t at = text.find(name);
        if (at == std::string_view::npos || at < last) return false;
        last = at;
    }
    return true;
}

// The same bytes under the crypto core's id rules and the runtime's.
void checkIdRules(const std::uint8_t* data, std::size_t size) {
    for (const std::size_t length : {std::size_t{36}, size < 24 ? size : std::size_t{24}}) {
        if (length > size) continue;
        const std::string_view text(reinterpret_cast<const char*>(data), length);
        const CryptoByteSpan span{data, length};
        FUZZ_CHECK(accountIdTextValid(span) == vesk::runtime::isNonNilUuidText(text));
        FUZZ_CHECK(decimalIdTextValid(span) == vesk::runtime::isCanonicalDecimalId(text));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkIdRules(data, size);
    CapabilityBundle bundle;
    std::memset(&bundle, 0xA5, sizeof bundle);
    if (capabilityBundleParse(CryptoByteSpan{data, size}, &bundle) != kCryptoOk) {
        FUZZ_CHECK(allZero(bundle));
        return 0;
    }
    FUZZ_CHECK(accountIdTextValid(CryptoByteSpan{reinterpret_cast<const std::uint8_t*>(bundle.subjectUserId),
                                                 std::strlen(bundle.subjectUserId)}));
    FUZZ_CHECK(vesk::runtime::isCanonicalDecimalId(bundle.subjectSecurityAccountId));
    FUZZ_CHECK(bundle.generation >= 1 && bundle.cryptoVersion == kAccountCryptoVersion);

    char text[kCapabilityBundleTextCapacity];
    std::size_t length = 0;
    FUZZ_CHECK(capabilityBundleWrite(&bundle, text, &length) == kCryptoOk);
    FUZZ_CHECK(length == std::strlen(text));
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (compactInWriterOrder(input)) FUZZ_CHECK(std::string_view(text, length) == input);

    CapabilityBundle again{};
    FUZZ_CHECK(capabilityBundleParse(CryptoByteSpan{reinterpret_cast<const std::uint8_t*>(text), length}, &again) ==
               kCryptoOk);
    FUZZ_CHECK(sameBundle(again, bundle));
    char twice[kCapabilityBundleTextCapacity];
    std::size_t twiceLength = 0;
    FUZZ_CHECK(capabilityBundleWrite(&again, twice, &twiceLength) == kCryptoOk);
    FUZZ_CHECK(std::string_view(twice, twiceLength) == std::string_view(text, length));
    return 0;
}
