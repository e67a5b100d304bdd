#include "crypto/base64.h"

#include <cstring>

namespace vesk::crypto {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for a character outside the alphabet.
int symbolValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes groups of four whose shape was already checked; '=' counts as zero bits.
void decodeGroups(const char* text, std::size_t textLength, std::size_t padding, std::uint8_t* out) {
    std::size_t o = 0;
    const std::size_t total = textLength / 4 * 3 - padding;
    for (std::size_t i = 0; i < textLength; i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int s = text[i + k] == '=' ? 0 : symbolValue(text[i + k]);
            v = (v << 6) | static_cast<std::uint32_t>(s);
        }
        const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(v)};
        for (std::size_t k = 0; k < 3 && o < total; ++k) out[o++] = bytes[k];
    }
}

}  // namespace

std::string base64Encode(const std::uint8_t* data, std::size_t length) {
    std::string text;
    text.reserve((length + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        text.push_back(kAlphabet[(v >> 18) & 63]);
        text.push_back(kAlphabet[(v >> 12) & 63]);
        text.push_back(kAlphabet[(v >> 6) & 63]);
        text.push_back(kAlphabet[v & 63]);
    }
    if (length - i == 1) {
        const std::uint32_t v = std::uint32_t{data[i]} << 16;
        text.push_back(kAlphabet[(v >> 18) & 63]);
        text.push_back(kAlphabet[(v >> 12) & 63]);
        text.append("==");
    } else if (length - i == 2) {
        const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
        text.push_back(kAlphabet[(v >> 18) & 63]);
        text.push_back(kAlphabet[(v >> 12) & 63]);
        text.push_back(kAlphabet[(v >> 6) & 63]);
        text.push_back('=');
    }
    return text;
}

std::string base64Encode(const std::vector<std::uint8_t>& bytes) { return base64Encode(bytes.data(), bytes.size()); }

bool base64DecodeToBytes(std::string_view text, std::vector<std::uint8_t>& out) {
    out.clear();
    if (text.empty() || text.size() > kBase64MaxTextLength || text.size() % 4 != 0) return false;
    for (char c : text) {
        if (c != '=' && symbolValue(c) < 0) return false;
    }
    // Padding may only close the text: "x=" at the end, or "==".
    std::size_t padding = 0;
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t firstPad = text.find('=');
    if (firstPad != std::string_view::npos && firstPad != text.size() - padding) return false;
    const std::size_t length = text.size() / 4 * 3 - padding;
    if (length == 0) return false;
    out.resize(length);
    decodeGroups(text.data(), text.size(), padding, out.data());
    return true;
}

bool base64IsCanonical(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    if (!base64DecodeToBytes(text, bytes)) return false;
    const bool same = base64Encode(bytes) == text;
    secureWipe(bytes.data(), bytes.size());
    return same;
}

bool base64DecodeExact(std::string_view text, std::size_t expectedLength, std::vector<std::uint8_t>& out) {
    out.clear();
    if (!base64IsCanonical(text) || !base64DecodeToBytes(text, out) || out.size() != expectedLength) {
        secureWipe(out.data(), out.size());
        out.clear();
        return false;
    }
    return true;
}

CryptoByteSpan byteSpanOf(const std::vector<std::uint8_t>& bytes) {
    return CryptoByteSpan{bytes.empty() ? nullptr : bytes.data(), bytes.size()};
}

bool base64DecodedLength(const char* text, std::size_t* length) {
    if (text == nullptr || length == nullptr) return false;
    const std::size_t n = std::strlen(text);
    if (n == 0 || n % 4 != 0) return false;
    std::size_t padding = 0;
    if (text[n - 1] == '=') padding = text[n - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < n - padding; ++i) {
        if (symbolValue(text[i]) < 0) return false;
    }
    const std::size_t decoded = n / 4 * 3 - padding;
    if (decoded == 0) return false;
    *length = decoded;
    return true;
}

bool base64DecodeInto(const char* text, std::uint8_t* out, std::size_t capacity) {
    std::size_t length = 0;
    if (out == nullptr || !base64DecodedLength(text, &length) || length != capacity) return false;
    const std::size_t n = std::strlen(text);
    std::size_t padding = 0;
    if (text[n - 1] == '=') padding = text[n - 2] == '=' ? 2 : 1;
    decodeGroups(text, n, padding, out);
    return true;
}

}  // namespace vesk::crypto
