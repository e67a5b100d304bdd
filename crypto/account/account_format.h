// Rules shared by every format of the "vesk-account-v2" scheme: the scheme text, identifier
// shapes, the strict DER form of account signatures and account signing.
#pragma once

#include "crypto/byte_order.h"
#include "crypto/core.h"
#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vesk::crypto {

inline constexpr std::string_view kAccountScheme = "vesk-account-v2";
inline constexpr std::int32_t kAccountCryptoVersion = 2;

// 1..19 ASCII digits, the first 1..9, value at most 9223372036854775807.
bool decimalIdTextValid(CryptoByteSpan text);

// 8..72 bytes of DER SEQUENCE { INTEGER r, INTEGER s } in minimal form, nothing after it, with
// r and s in 1..n - 1 of the P-256 order. Anything a lax DER reader would also accept (extra
// leading zeros, long-form lengths, trailing bytes) is refused, so one signature has one
// encoding.
bool ecdsaDerSignatureValid(CryptoByteSpan signature);

// ECDSA-SHA256 (provider slot 10) of the message under a DER private key into the 72-byte
// output; the signature must come out in the strict form. 1, or 6 with the output zeroed.
CryptoCoreStatus accountSign(CryptoCoreContext* ctx, CryptoByteSpan privateKey, CryptoByteSpan message,
                             std::uint8_t signatureOut[kAccountSignatureMax], std::uint64_t* signatureLengthOut);

// Provider slot 14 as a status: 1 on the curve, 2 an invalid point, 6 any other failure.
CryptoCoreStatus accountPublicKeyOnCurve(CryptoCoreContext* ctx, CryptoByteSpan publicKey);

// Writes the hashed, signed and associated-data texts of the account formats: big-endian
// uint32 integers and length-prefixed byte strings. The caller sizes the buffer first.
class AccountTextWriter {
public:
    explicit AccountTextWriter(std::uint8_t* out) : begin_(out), at_(out) {}

    void u32(std::uint32_t value) {
        byte_order::putU32(at_, value);
        at_ += 4;
    }
    void bytes(CryptoByteSpan span) {
        if (span.length != 0) std::memcpy(at_, span.data, span.length);
        at_ += span.length;
    }
    // The length as uint32, then the bytes.
    void field(CryptoByteSpan span) {
        u32(static_cast<std::uint32_t>(span.length));
        bytes(span);
    }
    // A fixed label of crypto/labels.h as a field.
    void label(std::string_view text) { field(byteSpan(text.data(), text.size())); }
    std::size_t length() const { return static_cast<std::size_t>(at_ - begin_); }

private:
    std::uint8_t* begin_;
    std::uint8_t* at_;
};

}  // namespace vesk::crypto
