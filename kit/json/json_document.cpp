/*
 * Scans the raw bytes once before Qt parses them. The scan cuts out each number literal, has it
 * classified, and either keeps it, replaces it or gives up on the whole document. It knows only
 * strings and numbers and leaves the rest of the syntax to Qt. The object and array readers both
 * go through parseJsonDocument, so neither can skip the scan.
 */
#include "kit/json/json_document.h"

#include <QJsonParseError>

#include <cstddef>

namespace vesk::kit {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that can continue a number literal; a maximal run of them is one literal.
bool isNumberCharacter(char c) { return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

enum class NumberForm : std::uint32_t {
    Malformed = 0,     // breaks the JSON number grammar
    Integer = 1,       // -?(0|[1-9][0-9]*) within the signed 64-bit range
    NotInteger = 2,    // a fraction, an exponent, or an integer beyond the signed 64-bit range
};

// One index walks the grammar from left to right, and the literal is well formed only if the walk
// uses up the whole run. With 01 it stops after the 0 and with 1-2 after the 1, so both are
// Malformed.
NumberForm classifyNumber(const char* text, std::size_t size) {
    std::size_t i = 0;
    if (i < size && text[i] == '-') ++i;
    if (i < size && text[i] == '0') {
        ++i;
    } else if (i < size && isDigit(text[i])) {
        while (i < size && isDigit(text[i])) ++i;
    } else {
        // Reached by a lone minus, a leading plus and a leading point.
        return NumberForm::Malformed;
    }
    const std::size_t integerEnd = i;
    bool integral = true;
    if (i < size && text[i] == '.') {
        ++i;
        if (i == size || !isDigit(text[i])) return NumberForm::Malformed;
        while (i < size && isDigit(text[i])) ++i;
        integral = false;
    }
    if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
        if (i == size || !isDigit(text[i])) return NumberForm::Malformed;
        while (i < size && isDigit(text[i])) ++i;
        integral = false;
    }
    if (i != size) return NumberForm::Malformed;
    if (!integral) return NumberForm::NotInteger;
    bool inRange = false;
    // The text is a plain integer by now, so the conversion can fail only because the value is out
    // of range.
    QByteArray(text, static_cast<qsizetype>(integerEnd)).toLongLong(&inRange, 10);
    return inRange ? NumberForm::Integer : NumberForm::NotInteger;
}

}  // namespace

// Copies lazily: out stays empty until the first replacement, and kept text is appended in one
// piece before the next one. For [1,2.5,3] it receives "[1," and "0.5", copiedUpTo becomes 6, and
// ",3]" follows after the loop.
std::optional<QByteArray> rewriteJsonNumbers(const QByteArray& bytes) {
    const char* data = bytes.constData();
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    QByteArray out;
    std::size_t copiedUpTo = 0;  // bytes before this offset are already in `out`
    bool changed = false;
    std::size_t i = 0;
    while (i < size) {
        const char c = data[i];
        if (c == '"') {
            // Skip the string, escapes included; an unterminated string is left to Qt to refuse.
            ++i;
            while (i < size && data[i] != '"') i += (data[i] == '\\') ? 2 : 1;
            // Steps over the closing quote. If the input ends inside the string, i passes size,
            // which the loop condition accepts.
            ++i;
            continue;
        }
        // The letter e can continue a literal but not start one; otherwise the e in true and false
        // would be taken as a malformed number.
        if (!(isDigit(c) || c == '-' || c == '+' || c == '.')) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < size && isNumberCharacter(data[i])) ++i;
        switch (classifyNumber(data + start, i - start)) {
        case NumberForm::Malformed:
            return std::nullopt;
        case NumberForm::Integer:
            break;
        case NumberForm::NotInteger:
            // The input's size is enough, because the shortest literal replaced, such as 1.5 or
            // 1e5, is already as long as 0.5.
            if (!changed) out.reserve(bytes.size());
            changed = true;
            out.append(data + copiedUpTo, static_cast<qsizetype>(start - copiedUpTo));
            out.append("0.5");
            copiedUpTo = i;
            break;
        }
    }
    if (!changed) return bytes;
    out.append(data + copiedUpTo, static_cast<qsizetype>(size - copiedUpTo));
    return out;
}

std::optional<QJsonDocument> parseJsonDocument(const QByteArray& bytes) {
    const std::optional<QByteArray> rewritten = rewriteJsonNumbers(bytes);
    if (!rewritten) return std::nullopt;
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(*rewritten, &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) return std::nullopt;
    return document;
}

std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes) {
    const std::optional<QJsonDocument> document = parseJsonDocument(bytes);
    if (!document || !document->isObject()) return std::nullopt;
    return document->object();
}

std::optional<QJsonArray> parseJsonArray(const QByteArray& bytes) {
    const std::optional<QJsonDocument> document = parseJsonDocument(bytes);
    if (!document || !document->isArray()) return std::nullopt;
    return document->array();
}

}  // namespace vesk::kit
