#include "crypto/account/account_json.h"

#include "crypto/base64.h"

#include <cstring>

namespace vesk::crypto {
namespace {


int hexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool printable(unsigned c) { return c >= 0x20 && c <= 0x7E; }

class Cursor {
public:
    explicit Cursor(CryptoByteSpan text) : data_(text.data), length_(text.length) {}

    bool atEnd() const { return at_ == length_; }
    int peek() const { return at_ < length_ ? data_[at_] : -1; }
    bool take(char c) {
        if (peek() != static_cast<unsigned char>(c)) return false;
        ++at_;
        return true;
    }
    void skipWhitespace() {
        while (at_ < length_ && (data_[at_] == ' ' || data_[at_] == '\t' || data_[at_] == '\n' || data_[at_] == '\r')) {
            ++at_;
        }
    }

    // A double-quoted string of at most `capacity` characters after unescaping.
    bool readString(char* out, std::size_t capacity, std::size_t* lengthOut) {
        if (!take('"')) return false;
        std::size_t length = 0;
        for (;;) {
            if (at_ == length_) return false;
            unsigned c = data_[at_++];
            if (c == '"') break;
            if (c == '\\') {
                if (at_ == length_) return false;
                const unsigned escape = data_[at_++];
                if (escape == '"' || escape == '\\' || escape == '/') {
                    c = escape;
                } else if (escape == 'u') {
                    if (length_ - at_ < 4) return false;
                    unsigned value = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int digit = hexValue(data_[at_++]);
                        if (digit < 0) return false;
                        value = (value << 4) | static_cast<unsigned>(digit);
                    }
                    if (!printable(value)) return false;
                    c = value;
                } else {
                    return false;
                }
            } else if (!printable(c)) {
                return false;
            }
            if (length == capacity) return false;
            out[length++] = static_cast<char>(c);
        }
        out[length] = '\0';
        *lengthOut = length;
        return true;
    }

    // Decimal digits, the first 1..9, value within uint32.
    bool readNumber(std::uint32_t* out) {
        const int first = peek();
        if (first < '1' || first > '9') return false;
        std::uint64_t value = 0;
        while (at_ < length_ && data_[at_] >= '0' && data_[at_] <= '9') {
            value = value * 10 + (data_[at_++] - '0');
            if (value > 0xFFFFFFFFull) return false;
        }
        *out = static_cast<std::uint32_t>(value);
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t length_;
    std::size_t at_ = 0;
};

}  // namespace

bool accountJsonReadObject(CryptoByteSpan text, const AccountJsonMember* members, std::size_t count) {
    if (text.data == nullptr || text.length == 0 || members == nullptr || count == 0 ||
        count > kAccountJsonMembersMax) {
        return false;
    }
    Cursor cursor(text);
    cursor.skipWhitespace();
    if (!cursor.take('{')) return false;
    std::uint32_t seen = 0;
    // Whitespace is allowed around ':' and ',' only, not inside the braces' edges.
    for (;;) {
        char name[kAccountJsonNameMax + 1];
        std::size_t nameLength = 0;
        if (!cursor.readString(name, kAccountJsonNameMax, &nameLength)) return false;
        const std::string_view key(name, nameLength);
        std::size_t index = count;
        for (std::size_t i = 0; i < count; ++i) {
            if (members[i].name == key) {
                index = i;
                break;
            }
        }
        if (index == count || (seen & (1u << index)) != 0) return false;
        seen |= 1u << index;
        const AccountJsonMember& member = members[index];
        cursor.skipWhitespace();
        if (!cursor.take(':')) return false;
        cursor.skipWhitespace();
        if (member.kind == AccountJsonValueKind::kString) {
            if (!cursor.readString(member.text, member.capacity, member.textLength)) return false;
        } else if (!cursor.readNumber(member.number)) {
            return false;
        }
        if (cursor.take('}')) break;
        cursor.skipWhitespace();
        if (!cursor.take(',')) return false;
        cursor.skipWhitespace();
    }
    cursor.skipWhitespace();
    const std::uint32_t all = count == 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
    return cursor.atEnd() && seen == all;
}

void AccountJsonWriter::raw(std::string_view text) {
    if (failed_) return;
    if (out_ == nullptr || text.size() >= capacity_ - length_) {
        failed_ = true;
        return;
    }
    std::memcpy(out_ + length_, text.data(), text.size());
    length_ += text.size();
}

void AccountJsonWriter::name(std::string_view name) {
    raw(members_ ? ",\"" : "\"");
    raw(name);
    raw("\":");
    members_ = true;
}

void AccountJsonWriter::begin() {
    length_ = 0;
    members_ = false;
    failed_ = out_ == nullptr || capacity_ == 0;
    raw("{");
}

void AccountJsonWriter::stringMember(std::string_view memberName, std::string_view value) {
    for (char c : value) {
        if (!printable(static_cast<unsigned char>(c)) || c == '"' || c == '\\') failed_ = true;
    }
    name(memberName);
    raw("\"");
    raw(value);
    raw("\"");
}

void AccountJsonWriter::numberMember(std::string_view memberName, std::uint32_t value) {
    char digits[10];
    std::size_t count = 0;
    do {
        digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    name(memberName);
    raw(std::string_view(digits + sizeof digits - count, count));
}

void AccountJsonWriter::base64Member(std::string_view memberName, const std::uint8_t* data, std::size_t length) {
    char text[kAccountJsonBase64Max + 1];
    std::size_t textLength = 0;
    if (!base64EncodeText(data, length, text, sizeof text, &textLength)) {
        failed_ = true;
        return;
    }
    stringMember(memberName, std::string_view(text, textLength));
}

bool AccountJsonWriter::finish(std::size_t maxLength, std::size_t* lengthOut) {
    raw("}");
    if (failed_ || length_ > maxLength || lengthOut == nullptr) {
        if (out_ != nullptr) std::memset(out_, 0, capacity_);
        return false;
    }
    out_[length_] = '\0';
    *lengthOut = length_;
    return true;
}

}  // namespace vesk::crypto
