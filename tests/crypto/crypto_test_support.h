// Small helpers shared by the crypto core's tests.
#pragma once

#include "crypto/account/account_keys.h"
#include "crypto/core.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::crypto::test {

using Bytes = std::vector<std::uint8_t>;

// Two digits make one byte, in either letter case: "4a" gives 4 << 4 | 10 = 0x4A. The loop needs a
// full pair, so a lone last digit is ignored.
inline Bytes fromHex(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    }
    return out;
}

inline Bytes fromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

// An empty vector becomes a null pointer with size 0, whatever data() would return. The span
// borrows the bytes, so the vector must outlive it and must not be resized meanwhile.
inline CryptoByteSpan span(const Bytes& b) { return CryptoByteSpan{b.empty() ? nullptr : b.data(), b.size()}; }
inline CryptoOutSpan out(Bytes& b) { return CryptoOutSpan{b.empty() ? nullptr : b.data(), b.size()}; }
inline CryptoKeySpan key(const Bytes& b) { return CryptoKeySpan{kKeyEncodingDefault, b.empty() ? nullptr : b.data(), b.size()}; }

struct ContextDeleter {
    void operator()(CryptoCoreContext* ctx) const { cryptoCoreDestroy(ctx); }
};
using ContextPtr = std::unique_ptr<CryptoCoreContext, ContextDeleter>;

inline ContextPtr makeContext() { return ContextPtr(cryptoCoreCreate()); }

// A context whose provider table lacks every slot: "provider not ready" paths.
struct EmptyProviderContext {
    // Value-initialised, which makes the function pointers null. ctx points at ops and state
    // beside it, so a copied struct would still refer to the original's members.
    CryptoProviderOps ops{};
    CryptoProviderState state = 1;
    CryptoCoreContext ctx{&ops, &state, nullptr, nullptr};
};

// The 67-byte account form of a 32-byte P-256 scalar (a DER PKCS#8 key).
inline Bytes accountPrivateKeyFromScalar(const Bytes& scalar32) {
    // The prefix supplies the first 35 bytes and the scalar the last 32. The scalar's value is not
    // checked, which lets tests build a zero key.
    Bytes der(std::begin(kAccountPrivateKeyPrefix), std::end(kAccountPrivateKeyPrefix));
    der.insert(der.end(), scalar32.begin(), scalar32.end());
    return der;
}

}  // namespace vesk::crypto::test
