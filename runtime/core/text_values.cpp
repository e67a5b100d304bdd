/*
 * Checks incoming text against exact byte forms and builds keys and hexadecimal text from parts.
 * The checks walk the bytes in plain ASCII, whatever the locale, and report bad input through an
 * empty optional or false instead of throwing. The builders reserve the final length before they
 * append. The functions share constants and two small byte tests but no changing state, so they
 * can be called in any order.
 */
#include "core/text_values.h"

#include <algorithm>
#include <cstring>

namespace vesk::runtime {
namespace {

constexpr std::string_view kTimeTemplate = "0000-00-00T00:00:00";
constexpr std::size_t kFractionDigits = 6;
constexpr std::string_view kMaxDecimalInt64 = "9223372036854775807";
constexpr std::string_view kDirectSessionKeyPrefix = "direct:v1:";
constexpr std::uint32_t kAttachmentPayloadLimit = 16603;
constexpr std::uint32_t kOtherPayloadLimit = 5016;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

std::optional<std::string> parseUtcTimestamp(std::string_view text) {
    // The extra byte is the shortest possible ending, a lone 'Z'. It also guarantees that text[at]
    // below exists once the template has matched.
    if (text.size() < kTimeTemplate.size() + 1) return std::nullopt;
    for (std::size_t i = 0; i < kTimeTemplate.size(); ++i) {
        const bool fits = kTimeTemplate[i] == '0' ? isDigit(text[i]) : text[i] == kTimeTemplate[i];
        if (!fits) return std::nullopt;
    }
    std::size_t at = kTimeTemplate.size();
    std::string_view fraction;
    if (text[at] == '.') {
        const std::size_t first = at + 1;
        std::size_t end = first;
        while (end < text.size() && isDigit(text[end])) ++end;
        if (end == first) return std::nullopt;
        // Digits past the sixth are scanned but dropped: ".1234567Z" keeps "123456", while ".5Z"
        // keeps "5" and is padded to "500000" below.
        fraction = text.substr(first, std::min(end - first, kFractionDigits));
        at = end;
    }
    // A text that ends in its fraction leaves at equal to text.size(), so the first test refuses
    // it before text[at] is read.
    if (at != text.size() - 1 || text[at] != 'Z') return std::nullopt;

    std::string canonical;
    canonical.reserve(kTimeTemplate.size() + 2 + kFractionDigits);
    canonical.append(text.substr(0, kTimeTemplate.size()));
    canonical.push_back('.');
    canonical.append(fraction);
    canonical.append(kFractionDigits - fraction.size(), '0');
    canonical.push_back('Z');
    return canonical;
}

bool parseDecimalInt64(std::string_view text) {
    // Refusing a leading '0' rules out both "0" and "007", so each accepted number has one
    // spelling. A sign fails the digit loop.
    if (text.empty() || text.size() > kMaxDecimalInt64.size() || text.front() == '0') return false;
    for (const char c : text) {
        if (!isDigit(c)) return false;
    }
    // Digits compare like their values, so at full length the byte order is the numeric order.
    return text.size() < kMaxDecimalInt64.size() || text <= kMaxDecimalInt64;
}

bool isLowercaseUuidText(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!isDigit(c) && !(c >= 'a' && c <= 'f')) {
            return false;
        }
    }
    return true;
}

std::string makeDirectSessionKey(std::string_view deviceIdA, std::string_view deviceIdB) {
    // std::string_view compares through char_traits<char>, which orders bytes as unsigned char
    // and ranks a proper prefix first.
    const bool aFirst = deviceIdA.compare(deviceIdB) <= 0;
    const std::string_view smaller = aFirst ? deviceIdA : deviceIdB;
    const std::string_view larger = aFirst ? deviceIdB : deviceIdA;
    std::string key;
    key.reserve(kDirectSessionKeyPrefix.size() + smaller.size() + 1 + larger.size());
    key.append(kDirectSessionKeyPrefix);
    key.append(smaller);
    key.push_back(':');
    key.append(larger);
    return key;
}

bool readOptionalTextView(const void* data, std::uint64_t length, std::uint64_t maximumLength,
                          std::optional<std::string>& out) {
    out.reset();
    // A non-null pointer with length 0 is refused, so a present text is never empty.
    if (length == 0) return data == nullptr;
    // The limit is tested before the bytes are scanned or copied, so an oversized length causes no
    // read.
    if (data == nullptr || length > maximumLength) return false;
    const auto* bytes = static_cast<const char*>(data);
    const auto size = static_cast<std::size_t>(length);
    if (std::memchr(bytes, '\0', size) != nullptr) return false;
    out.emplace(bytes, size);
    return true;
}

std::optional<std::string> joinNulSeparated(std::string_view first, std::string_view second,
                                            std::string_view third) {
    if (first.empty() || second.empty() || third.empty()) return std::nullopt;
    // A NUL inside first would look like the separator and break the ordering of the joined keys.
    if (holdsNul(first) || holdsNul(second) || holdsNul(third)) return std::nullopt;
    std::string joined;
    joined.reserve(first.size() + 1 + second.size() + third.size());
    joined.append(first);
    // Pushed as a single character because appending the literal "\0" as a C string would add
    // nothing.
    joined.push_back('\0');
    joined.append(second);
    joined.append(third);
    return joined;
}

std::string lowerHexText(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        // The high four bits come first: 0xA7 gives 'a', then '7'.
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0F]);
    }
    return text;
}

std::uint32_t accountPayloadLimit(std::string_view kind) {
    // The match is exact and case-sensitive, so "Attachment" gets the smaller limit.
    return kind == "attachment" ? kAttachmentPayloadLimit : kOtherPayloadLimit;
}

}  // namespace vesk::runtime
