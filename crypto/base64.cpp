/*
 * Converts between bytes and padded Base64 text. Each decoding function first runs measure, which
 * checks the text's shape, applies the stricter unused-bits rule where asked, and works out the
 * decoded length. Only then does decodeGroups run, and it checks nothing itself, so it must not be
 * called on text that measure has not accepted. The public functions differ in the check they ask
 * for, in the length cap, and in whether the output size is a limit or must match exactly. The
 * only shared state is the constant tables.
 */
#include "crypto/base64.h"

#include <cstring>

namespace vesk::crypto {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

enum class Check { kLenient, kCanonical };

// Each character's value, or kNotSymbol for one outside the alphabet. A table rather than
// comparisons: ciphertext texts are long and their characters random, and a branch per
// character costs more than the rest of the decoding.
constexpr std::uint8_t kNotSymbol = 0x80;

// Built at compile time and indexed by all 256 character values, so a lookup needs no range check.
// Real symbols have values 0 to 63, which leaves bit 0x80 free to mark everything else, including
// '='.
struct SymbolTable {
    std::uint8_t value[256];
    constexpr SymbolTable() : value() {
        for (std::uint8_t& v : value) v = kNotSymbol;
        for (std::uint8_t i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
};

constexpr SymbolTable kSymbols;

// The cast to unsigned char matters: where char is signed, a character of 0x80 or above would
// otherwise become a negative index.
std::uint8_t symbolValue(char c) { return kSymbols.value[static_cast<unsigned char>(c)]; }

// The padded shape every reader requires; the padding count (0..2) into *padding.
bool readShape(const char* text, std::size_t n, std::size_t* padding) {
    // A length of at least four is what lets the next line look at text[n - 2] and lets
    // decodeGroups start its last group at n - 4.
    if (text == nullptr || n == 0 || n % 4 != 0) return false;
    *padding = text[n - 1] != '=' ? 0 : (text[n - 2] == '=' ? 2 : 1);
    // The values are ORed together without an early exit, and the marker bit is tested once at the
    // end. A '=' before the counted padding also sets that bit: "A=B=" has a padding count of 1,
    // so the '=' at index 1 is read as a symbol and the text is refused.
    std::uint8_t seen = 0;
    for (std::size_t i = 0; i < n - *padding; ++i) seen |= symbolValue(text[i]);
    return (seen & kNotSymbol) == 0;
}

// A shaped text whose last symbol before the padding carries no bits beyond the bytes: 4 unused
// bits before "==", 2 before "=". Exactly the texts that encoding their bytes gives back.
bool unusedBitsZero(const char* text, std::size_t n, std::size_t padding) {
    if (padding == 0) return true;
    const std::uint8_t last = symbolValue(text[n - padding - 1]);
    // For "QQ==" the last symbol is Q = 16, whose low four bits are zero, so it passes. "QR=="
    // ends in R = 17, where 17 & 0x0F is 1, so it fails even though both texts decode to the
    // single byte 0x41.
    return (last & (padding == 2 ? 0x0F : 0x03)) == 0;
}

// Decodes groups of four whose shape was already checked; '=' counts as zero bits.
void decodeGroups(const char* text, std::size_t n, std::size_t padding, std::uint8_t* out) {
    // Every group but the last is four symbols.
    std::size_t o = 0;
    // The condition i + 4 < n stops before the last group, the only one that can contain '=', so
    // this loop needs no padding test.
    for (std::size_t i = 0; i + 4 < n; i += 4) {
        const std::uint32_t v = std::uint32_t{symbolValue(text[i])} << 18 |
                                std::uint32_t{symbolValue(text[i + 1])} << 12 |
                                std::uint32_t{symbolValue(text[i + 2])} << 6 | symbolValue(text[i + 3]);
        out[o] = static_cast<std::uint8_t>(v >> 16);
        out[o + 1] = static_cast<std::uint8_t>(v >> 8);
        out[o + 2] = static_cast<std::uint8_t>(v);
        o += 3;
    }
    // The last group is built one symbol at a time, with '=' replaced by zero because its table
    // value 0x80 would spill into the neighbouring symbol's bits. "QUI=" gives 16, 20, 8, 0, so v
    // is 0x414200, and with a padding of 1 only the bytes 41 42 are written.
    std::uint32_t v = 0;
    for (std::size_t k = n - 4; k < n; ++k) v = (v << 6) | (text[k] == '=' ? 0u : symbolValue(text[k]));
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v)};
    for (std::size_t k = 0; k < 3 - padding; ++k) out[o++] = bytes[k];
}

// Writes the (length + 2) / 3 * 4 characters of the text, without a terminating zero.
void encodeGroups(const std::uint8_t* data, std::size_t length, char* out) {
    std::size_t o = 0;
    for (std::size_t i = 0; i < length; i += 3) {
        // With fewer than three bytes left, the missing ones stay zero in v and are not read from
        // data. A single byte 0x41 gives v = 0x410000, hence the symbols 16 and 16 followed by two
        // '=': "QQ==".
        const std::size_t left = length - i;
        std::uint32_t v = std::uint32_t{data[i]} << 16;
        if (left > 1) v |= std::uint32_t{data[i + 1]} << 8;
        if (left > 2) v |= data[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = left > 2 ? kAlphabet[v & 63] : '=';
    }
}

// The one reader: shape, the check asked for, then the decoded length into *length.
bool measure(const char* text, std::size_t n, Check check, std::size_t* padding, std::size_t* length) {
    // The shape check has to come first, because it sets *padding and guarantees the characters
    // that unusedBitsZero looks at. *length is written only when every check has passed.
    if (!readShape(text, n, padding)) return false;
    if (check == Check::kCanonical && !unusedBitsZero(text, n, *padding)) return false;
    *length = n / 4 * 3 - *padding;
    return true;
}

bool decodeToVector(std::string_view text, Check check, std::vector<std::uint8_t>& out) {
    out.clear();
    std::size_t padding = 0;
    std::size_t length = 0;
    // The cap is tested before measure, so an overlong text is refused without being scanned.
    if (text.size() > kBase64MaxTextLength || !measure(text.data(), text.size(), check, &padding, &length)) {
        return false;
    }
    out.resize(length);
    decodeGroups(text.data(), text.size(), padding, out.data());
    return true;
}

}  // namespace

std::string base64Encode(const std::uint8_t* data, std::size_t length) {
    // Rounds up to whole groups of three bytes: 1 to 3 bytes give 4 characters, 4 bytes give 8.
    std::string text((length + 2) / 3 * 4, '\0');
    if (length > 0) encodeGroups(data, length, text.data());
    return text;
}

std::string base64Encode(const std::vector<std::uint8_t>& bytes) { return base64Encode(bytes.data(), bytes.size()); }

bool base64EncodeText(const std::uint8_t* data, std::size_t length, char* out, std::size_t capacity,
                      std::size_t* lengthOut) {
    // Null data is accepted when the length is 0; the result is then just the terminating zero and
    // a reported length of 0.
    if (out == nullptr || lengthOut == nullptr || (data == nullptr && length != 0)) return false;
    const std::size_t textLength = (length + 2) / 3 * 4;
    if (textLength + 1 > capacity) return false;
    if (length > 0) encodeGroups(data, length, out);
    out[textLength] = '\0';
    *lengthOut = textLength;
    return true;
}

std::size_t base64PaddedLength(std::string_view text) {
    std::size_t length = text.size() / 4 * 3;
    if (text.size() >= 2) {
        for (std::size_t i = text.size() - 2; i < text.size(); ++i) {
            if (text[i] == '=') --length;
        }
    }
    return length;
}

bool base64DecodeToBytes(std::string_view text, std::vector<std::uint8_t>& out) {
    return decodeToVector(text, Check::kLenient, out);
}

bool base64IsCanonical(std::string_view text) {
    std::size_t padding = 0;
    std::size_t length = 0;
    return text.size() <= kBase64MaxTextLength &&
           measure(text.data(), text.size(), Check::kCanonical, &padding, &length);
}

bool base64DecodeExact(std::string_view text, std::size_t expectedLength, std::vector<std::uint8_t>& out) {
    // A text that decodes but has the wrong size has already filled the vector. The bytes are
    // wiped before clear(), since clear() only drops the size and leaves them in the vector's
    // storage.
    if (!decodeToVector(text, Check::kCanonical, out) || out.size() != expectedLength) {
        secureWipe(out.data(), out.size());
        out.clear();
        return false;
    }
    return true;
}

// The span borrows the vector's storage, so it is valid only until the vector is resized or
// destroyed. An empty vector always gives a null pointer, whatever data() would return.
CryptoByteSpan byteSpanOf(const std::vector<std::uint8_t>& bytes) {
    return CryptoByteSpan{bytes.empty() ? nullptr : bytes.data(), bytes.size()};
}

bool base64DecodeCanonical(const char* text, std::size_t textLength, std::uint8_t* out, std::size_t capacity,
                           std::size_t* lengthOut) {
    std::size_t padding = 0;
    std::size_t length = 0;
    // The capacity comparison stands last because measure is what fills in length. Nothing touches
    // out before all of these conditions have been met.
    if (out == nullptr || lengthOut == nullptr || textLength > kBase64MaxTextLength ||
        !measure(text, textLength, Check::kCanonical, &padding, &length) || length > capacity) {
        return false;
    }
    decodeGroups(text, textLength, padding, out);
    *lengthOut = length;
    return true;
}

bool base64DecodedLength(const char* text, std::size_t* length) {
    std::size_t padding = 0;
    return text != nullptr && length != nullptr &&
           measure(text, std::strlen(text), Check::kLenient, &padding, length);
}

bool base64DecodeInto(const char* text, std::uint8_t* out, std::size_t capacity) {
    std::size_t padding = 0;
    std::size_t length = 0;
    if (text == nullptr || out == nullptr) return false;
    const std::size_t n = std::strlen(text);
    // The capacity is an exact size here, not a limit: a buffer that is too large is refused just
    // like one that is too small.
    if (!measure(text, n, Check::kLenient, &padding, &length) || length != capacity) return false;
    decodeGroups(text, n, padding, out);
    return true;
}

}  // namespace vesk::crypto
