/*
 * Reads the answer in one forward pass: the reader hands out punctuation and strings, the parser
 * collects four key and value pairs, and the values are judged only after the closing brace. The
 * first deviation ends the parse with nothing, so a caller never sees a partly filled answer. The
 * time check works on its own, by fixed character positions.
 */
#include "windows/ordered_logout_answer.h"

#include "windows/logout_limits.h"
#include "windows/logout_record.h"

#include <array>
#include <cstddef>

namespace vesk::windows_platform {

namespace {

bool isWhitespace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number of `count` digits at `at`, or nothing.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return std::nullopt;
    }
    // Callers here ask for at most four digits, so the value stays below 10000 and cannot
    // overflow.
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i])) {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The month must already be known to be 1 to 12, as it indexes the table. 2000 is a leap year
// through the 400 rule, while 1900 is not.
int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// The position only moves forward. Strings are returned as views into the body, so they are valid
// only as long as the body is.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skipWhitespace() {
        while (at_ < text_.size() && isWhitespace(text_[at_])) {
            ++at_;
        }
    }
    // The next token is `c`; consumes it.
    bool take(char c) {
        skipWhitespace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    std::optional<std::string_view> string() {
        if (!take('"')) {
            return std::nullopt;
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            const char c = text_[at_];
            // Where char is signed, bytes above 0x7F are negative and fail the first test; where
            // it is unsigned, they fail the second. Refusing the backslash rules out escapes, so
            // the next quote always ends the string. A 37th character is refused.
            if (c < 0x20 || c > 0x7E || c == '\\' || at_ - start >= kUuidTextLength) {
                return std::nullopt;
            }
            ++at_;
        }
        if (at_ == text_.size()) {
            return std::nullopt;
        }
        // Takes the length up to the closing quote, then steps past it: for "abc" in quotes at the
        // start of the body, start is 1, the quote is at 4, the length is 3 and reading resumes at
        // 5.
        return text_.substr(start, at_++ - start);
    }
    bool atEnd() {
        skipWhitespace();
        return at_ == text_.size();
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

bool isRfc3339Time(std::string_view text) {
    // 20 characters is the shortest form, 19 for date and time plus a 'Z', and makes the fixed
    // positions below, up to 19, safe to index.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return false;
    }
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    // The order matters: missing numbers are ruled out before they are dereferenced, and the
    // month's range is settled before daysInMonth uses it.
    if (!year || !month || !day || !hour || !minute || !second || *year < 1 || *month < 1 || *month > 12 ||
        *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 || *second > 59) {
        return false;
    }
    std::size_t at = 19;
    if (text[at] == '.') {
        // Start is the first position after the dot, so a dot with no digit after it leaves `at`
        // equal to start and fails.
        const std::size_t start = ++at;
        while (at < text.size() && isDigit(text[at])) {
            ++at;
        }
        if (at == start || at - start > 9) {
            return false;
        }
    }
    if (at < text.size() && text[at] == 'Z') {
        return at + 1 == text.size();
    }
    // An offset such as "+02:30" is six characters and must end the text; testing that first keeps
    // the look at its colon in range.
    if (at >= text.size() || (text[at] != '+' && text[at] != '-') || at + 6 != text.size() || text[at + 3] != ':') {
        return false;
    }
    const auto offsetHour = digitsAt(text, at + 1, 2), offsetMinute = digitsAt(text, at + 4, 2);
    return offsetHour && offsetMinute && *offsetHour <= 23 && *offsetMinute <= 59;
}

std::optional<OrderedLogoutAnswer> parseOrderedLogoutAnswer(std::string_view body) {
    if (body.empty() || body.size() > kMaximumLogoutAnswerBytes) {
        return std::nullopt;
    }
    Reader reader(body);
    if (!reader.take('{')) {
        return std::nullopt;
    }
    OrderedLogoutAnswer answer;
    // Four passes that each fill a different slot leave no member missing, so no separate check
    // for absent ones is needed. A second "userId" fails at once.
    std::array<bool, 4> seen{};
    for (std::size_t member = 0; member < seen.size(); ++member) {
        if (member > 0 && !reader.take(',')) {
            return std::nullopt;
        }
        const std::optional<std::string_view> key = reader.string();
        if (!key || !reader.take(':')) {
            return std::nullopt;
        }
        const std::optional<std::string_view> value = reader.string();
        if (!value) {
            return std::nullopt;
        }
        std::size_t slot = 0;
        std::string* field = nullptr;
        if (*key == "logoutId") {
            slot = 0, field = &answer.logoutId;
        } else if (*key == "userId") {
            slot = 1, field = &answer.userId;
        } else if (*key == "deviceId") {
            slot = 2, field = &answer.deviceId;
        } else if (*key == "committedAt") {
            slot = 3, field = &answer.committedAt;
        } else {
            return std::nullopt;
        }
        if (seen[slot]) {
            return std::nullopt;
        }
        seen[slot] = true;
        *field = std::string(*value);
    }
    // After the fourth member only the brace may follow, so a trailing comma or a fifth member
    // fails here.
    if (!reader.take('}') || !reader.atEnd()) {
        return std::nullopt;
    }
    if (!isCanonicalUuidText(answer.logoutId) || !isCanonicalUuidText(answer.userId) ||
        !isCanonicalUuidText(answer.deviceId) || !isRfc3339Time(answer.committedAt)) {
        return std::nullopt;
    }
    return answer;
}

}  // namespace vesk::windows_platform
