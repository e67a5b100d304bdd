// The sender header's JSON reader over arbitrary text. Properties: a refused text leaves the
// header all zero; an accepted header has a 0x04 key and a strict DER signature, is written back
// by the core's writer, and that text parses to the same header; an accepted text without
// whitespace or escapes, members in the writer's order, is the writer's text byte for byte.
#include "crypto/account/account_format.h"
#include "crypto/sender_header.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

using namespace vesk::crypto;

namespace {

bool allZero(const SenderHeader& h) {
    const auto zero = [](const std::uint8_t* p, std::size_t n) {
        return std::all_of(p, p + n, [](std::uint8_t c) { return c == 0; });
    };
    return zero(h.ephemeralPublicKey, sizeof h.ephemeralPublicKey) &&
           zero(h.senderSignature, sizeof h.senderSignature) && h.senderSignatureLength == 0;
}

bool sameHeader(const SenderHeader& a, const SenderHeader& b) {
    return std::memcmp(a.ephemeralPublicKey, b.ephemeralPublicKey, sizeof a.ephemeralPublicKey) == 0 &&
           a.senderSignatureLength == b.senderSignatureLength &&
           std::memcmp(a.senderSignature, b.senderSignature, a.senderSignatureLength) == 0;
}

bool compactInWriterOrder(std::string_view text) {
    if (text.find_first_of(" \t\r\n\\") != std::string_view::npos) return false;
    const std::size_t key = text.find("\"ephemeralPublicKey\":");
    const std::size_t signature = text.find("\"senderSignature\":");
    return key != std::string_view::npos && signature != std::string_view::npos && key < signature;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SenderHeader header;
    std::memset(&header, 0xA5, sizeof header);
    if (senderHeaderParse(CryptoByteSpan{data, size}, &header) != kCryptoOk) {
        FUZZ_CHECK(allZero(header));
        return 0;
    }
    FUZZ_CHECK(header.ephemeralPublicKey[0] == 0x04);
    FUZZ_CHECK(header.senderSignatureLength <= kAccountSignatureMax);
    FUZZ_CHECK(ecdsaDerSignatureValid(
        CryptoByteSpan{header.senderSignature, static_cast<std::size_t>(header.senderSignatureLength)}));

    char text[kSenderHeaderTextCapacity];
    std::size_t length = 0;
    FUZZ_CHECK(senderHeaderWrite(&header, text, &length) == kCryptoOk);
    FUZZ_CHECK(length == std::strlen(text));
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (compactInWriterOrder(input)) FUZZ_CHECK(std::string_view(text, length) == input);

    SenderHeader again{};
    FUZZ_CHECK(senderHeaderParse(CryptoByteSpan{reinterpret_cast<const std::uint8_t*>(text), length}, &again) ==
               kCryptoOk);
    FUZZ_CHECK(sameHeader(again, header));
    return 0;
}
