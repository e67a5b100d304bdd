// The recovery key reader (recoveryKeyParse) over arbitrary text. Properties: a refused text
// leaves the secret zeroed; an accepted text is at most 64 bytes of Base32 symbols (either case),
// spaces and hyphens; its secret is written by recoveryKeyFormat as four groups of four upper-case
// symbols, which are the input's symbols in order, and that text reads back to the same secret.
#include "crypto/account/account_keys.h"
#include "fuzz_check.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace vesk::crypto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t secret[kRecoverySecretLength];
    std::memset(secret, 0xA5, sizeof secret);
    if (recoveryKeyParse(CryptoByteSpan{data, size}, secret) != kCryptoOk) {
        for (const std::uint8_t b : secret) FUZZ_CHECK(b == 0);
        return 0;
    }
    FUZZ_CHECK(size <= kRecoveryKeyTextMaxInput);
    std::string symbols;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == ' ' || c == '-') continue;
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        FUZZ_CHECK((upper >= 'A' && upper <= 'Z') || (upper >= '2' && upper <= '7'));
        symbols += upper;
    }
    FUZZ_CHECK(symbols.size() == kRecoverySymbols);

    char text[kRecoveryKeyTextLength + 1];
    FUZZ_CHECK(recoveryKeyFormat(CryptoByteSpan{secret, sizeof secret}, text) == kCryptoOk);
    FUZZ_CHECK(std::strlen(text) == kRecoveryKeyTextLength);
    std::string formattedSymbols;
    for (std::size_t i = 0; i < kRecoveryKeyTextLength; ++i) {
        if (i % 5 == 4) {
            FUZZ_CHECK(text[i] == '-');
        } else {
            formattedSymbols += text[i];
        }
    }
    FUZZ_CHECK(formattedSymbols == symbols);

    std::uint8_t again[kRecoverySecretLength];
    FUZZ_CHECK(recoveryKeyParse(CryptoByteSpan{reinterpret_cast<const std::uint8_t*>(text), kRecoveryKeyTextLength},
                                again) == kCryptoOk);
    FUZZ_CHECK(std::memcmp(again, secret, sizeof secret) == 0);
    return 0;
}
