/*
 * Checks a text's shape first, with anchored patterns or a scan over its characters, and converts
 * it only afterwards, so the numeric and Base64 conversions see characters they can read. The
 * patterns are function-local statics that later calls share. A refusal comes back as false or an
 * empty optional.
 */
#include "kit/http/value_checks.h"

#include "kit/limits.h"

#include <QDate>
#include <QRegularExpression>
#include <QRegularExpressionMatch>

#include <algorithm>

namespace vesk::kit {
namespace {

constexpr std::int64_t kMillisecondsPerMinute = 60000;

// The pattern ends in \z because $ would also match before a final line feed. Without the Unicode
// property option \d matches ASCII digits only, so toInt can read every captured group.
const QRegularExpression& rfc3339Expression() {
    static const QRegularExpression expression(QStringLiteral(
        "\\A(\\d{4})-(\\d{2})-(\\d{2})[Tt](\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?([Zz]|[+-]\\d{2}:\\d{2})\\z"));
    return expression;
}

const QRegularExpression& base64Expression() {
    static const QRegularExpression expression(QStringLiteral("\\A[A-Za-z0-9+/]*={0,2}\\z"));
    return expression;
}

const QRegularExpression& uuidExpression() {
    static const QRegularExpression expression(
        QStringLiteral("\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"));
    return expression;
}

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

bool isCanonicalDecimal(const QString& text) {
    if (text.isEmpty() || text.size() > kMaxDecimalDigits || text.front() == QLatin1Char('0')) return false;
    if (!std::all_of(text.cbegin(), text.cend(), isAsciiDigit)) return false;
    // Only digits are left here, so the conversion fails on overflow alone: 9223372036854775808
    // has 19 digits but is one too large.
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    return ok && QString::number(value) == text;
}

bool isOpaqueToken(const QString& text) {
    if (text.isEmpty() || text.size() > kMaxOpaqueTokenUnits) return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x21 && c.unicode() <= 0x7E; });
}

std::optional<std::int64_t> parseRfc3339(const QString& text) {
    const QRegularExpressionMatch match = rfc3339Expression().match(text);
    if (!match.hasMatch()) return std::nullopt;
    const int year = match.capturedView(1).toInt();
    const int month = match.capturedView(2).toInt();
    const int day = match.capturedView(3).toInt();
    const int hour = match.capturedView(4).toInt();
    const int minute = match.capturedView(5).toInt();
    const int second = match.capturedView(6).toInt();
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    // Built on day 1 so that a day past the month's end does not make the date invalid: 2023-02-31
    // becomes 1 February plus 30 days, 3 March. Year 0000 is refused here, since QDate has no year
    // 0.
    const QDate firstOfMonth(year, month, 1);
    if (!firstOfMonth.isValid()) return std::nullopt;
    const std::int64_t days = firstOfMonth.toJulianDay() - QDate(1970, 1, 1).toJulianDay() + day - 1;
    std::int64_t milliseconds =
        ((days * 1440) + hour * 60 + minute) * kMillisecondsPerMinute + std::min(second, 59) * 1000;
    const QStringView fraction = match.capturedView(7);
    // The digits are padded on the right to whole milliseconds: .5 becomes 500, while .1239 is cut
    // to 123.
    if (!fraction.isEmpty()) {
        QString millis = fraction.left(3).toString();
        while (millis.size() < 3) millis.append(QLatin1Char('0'));
        milliseconds += millis.toInt();
    }
    const QStringView offset = match.capturedView(8);
    if (offset.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        const int offsetHours = offset.mid(1, 2).toInt();
        const int offsetMinutes = offset.mid(4, 2).toInt();
        if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        const std::int64_t shift = (offsetHours * 60 + offsetMinutes) * kMillisecondsPerMinute;
        // A zone ahead of UTC shows a later clock time, so its offset is taken away:
        // 12:00:00+02:00 is 10:00:00Z.
        milliseconds += offset.front() == QLatin1Char('+') ? -shift : shift;
    }
    return milliseconds;
}

std::optional<QByteArray> decodeStrictBase64(const QString& text) {
    // The pattern does not count characters, so unpadded text such as QQ would pass it; this
    // length test refuses that.
    if (text.isEmpty() || text.size() % 4 != 0) return std::nullopt;
    if (!base64Expression().match(text).hasMatch()) return std::nullopt;
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return std::move(decoded.decoded);
}

bool isUuidText(const QString& text) { return uuidExpression().match(text).hasMatch(); }

bool isNonNilUuidText(const QString& text) {
    return isUuidText(text) && text != QLatin1String("00000000-0000-0000-0000-000000000000");
}

bool isEmailText(const QString& text) {
    return !text.isEmpty() && text.toUtf8().size() < kShortTextBytes && text.contains(QLatin1Char('@')) &&
           !text.contains(QChar(u'\0'));
}

}  // namespace vesk::kit
