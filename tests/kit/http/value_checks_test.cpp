// The value checks on their tables of accepted and refused texts.
#include "kit/http/value_checks.h"

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

TEST(ValueChecks, CanonicalDecimal) {
    for (const char* accepted : {"1", "42", "9223372036854775807"}) {
        EXPECT_TRUE(isCanonicalDecimal(QString::fromLatin1(accepted))) << accepted;
    }
    // 9223372036854775808 is one past the signed 64-bit maximum accepted above.
    // 12345678901234567890 would still fit an unsigned 64-bit integer, so it catches a check that
    // parses into the wrong type.
    for (const char* refused : {"", "0", "01", "+1", "-1", "1.0", " 1", "9223372036854775808", "12345678901234567890"}) {
        EXPECT_FALSE(isCanonicalDecimal(QString::fromLatin1(refused))) << refused;
    }
    EXPECT_FALSE(isCanonicalDecimal(QStringLiteral("\u0661")));  // a non-ASCII digit
}

TEST(ValueChecks, OpaqueToken) {
    EXPECT_TRUE(isOpaqueToken(QStringLiteral("abc.DEF-123_~!")));
    // The longest accepted length and the first refused one are tested side by side, so a limit
    // that moves by one fails here.
    EXPECT_TRUE(isOpaqueToken(QString(8192, QLatin1Char('a'))));
    EXPECT_FALSE(isOpaqueToken(QString(8193, QLatin1Char('a'))));
    for (const QString& refused : {QString(), QStringLiteral("a b"), QStringLiteral("a\tb"), QStringLiteral("caf\u00e9"),
                                   QStringLiteral("a\u007f")}) {
        EXPECT_FALSE(isOpaqueToken(refused)) << refused.toStdString();
    }
}

TEST(ValueChecks, Rfc3339) {
    // 64-bit because 19783 * 86400000 is 1709251200000, far past 32 bits.
    constexpr std::int64_t kDay = 86400000;
    struct Case {
        const char* text;
        std::optional<std::int64_t> milliseconds;
    };
    // Results count from 1970 in UTC with the offset taken off, so 01:00:00+01:00 gives 0. A
    // fraction may have one to nine digits and scales by position: .5 gives 500, .05 gives 50.
    // Second 60 counts as second 59, and February 30 rolls over into March, while second 61 and
    // day 32 are refused.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01T01:00:00+01:00", 0},
        {"1970-01-01t00:00:00.5z", 500},
        {"1970-01-01T00:00:00.123456789Z", 123},
        {"1970-01-01T00:00:00.05Z", 50},
        {"1969-12-31T23:00:00-01:00", 0},
        {"1970-01-01T00:00:60Z", 59000},
        {"2024-02-30T00:00:00Z", std::optional<std::int64_t>(19783 * kDay)},  // March 1, 2024
        {"2024-03-01T00:00:00Z", std::optional<std::int64_t>(19783 * kDay)},
        {"1970-01-01 00:00:00Z", std::nullopt},
        {"1970-01-01T00:00:00", std::nullopt},
        {"1970-01-01T24:00:00Z", std::nullopt},
        {"1970-13-01T00:00:00Z", std::nullopt},
        {"1970-01-32T00:00:00Z", std::nullopt},
        {"1970-01-01T00:00:61Z", std::nullopt},
        {"0000-01-01T00:00:00Z", std::nullopt},
        {"1970-01-01T00:00:00+24:00", std::nullopt},
        {"1970-01-01T00:00:00+00:60", std::nullopt},
        {"1970-01-01T00:00:00.Z", std::nullopt},
        {"1970-01-01T00:00:00.1234567890Z", std::nullopt},
        {"1970-01-01T00:00:00Z\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseRfc3339(QString::fromLatin1(c.text)), c.milliseconds) << c.text;
    // Kept out of the table because fromLatin1 cannot carry U+0661. The escape takes exactly four
    // hex digits, so the year is that digit followed by 970, which a Unicode-aware digit test
    // would let through.
    EXPECT_FALSE(parseRfc3339(QStringLiteral("\u0661970-01-01T00:00:00Z")));
}

TEST(ValueChecks, StrictBase64) {
    EXPECT_EQ(decodeStrictBase64(QStringLiteral("QUJD")), std::optional<QByteArray>("ABC"));
    EXPECT_EQ(decodeStrictBase64(QStringLiteral("QQ==")), std::optional<QByteArray>("A"));
    // The six-bit values 62, 63, 62, 63 pack into the bytes fb ff bf, which pins the standard
    // alphabet; the URL-safe spelling is refused below.
    EXPECT_EQ(decodeStrictBase64(QStringLiteral("+/+/")), std::optional<QByteArray>(QByteArray::fromHex("fbffbf")));
    // By default QByteArray::fromBase64 skips characters outside its alphabet, so calling it alone
    // would not refuse the newline or the space.
    for (const char* refused : {"", "QUJ", "Q=JD", "QUJD\n", "QQ=A", "Q===", "QUJD====", "-_-_", "QU JD"}) {
        EXPECT_FALSE(decodeStrictBase64(QString::fromLatin1(refused))) << refused;
    }
}

TEST(ValueChecks, UuidAndEmailTexts) {
    EXPECT_TRUE(isUuidText(QStringLiteral("0123abcd-4567-89ef-0123-456789abcdef")));
    EXPECT_TRUE(isUuidText(QStringLiteral("00000000-0000-0000-0000-000000000000")));
    // The nil UUID is well-formed text, so the stricter check is the one that refuses it.
    EXPECT_FALSE(isNonNilUuidText(QStringLiteral("00000000-0000-0000-0000-000000000000")));
    EXPECT_TRUE(isNonNilUuidText(QStringLiteral("0123abcd-4567-89ef-0123-456789abcdef")));
    for (const char* refused : {"0123ABCD-4567-89EF-0123-456789ABCDEF", "{0123abcd-4567-89ef-0123-456789abcdef}",
                                "0123abcd-4567-89ef-0123-456789abcdef\n", "0123abcd456789ef0123456789abcdef",
                                "0123abcd-4567-89ef-0123-456789abcdeg", ""}) {
        EXPECT_FALSE(isUuidText(QString::fromLatin1(refused))) << refused;
    }

    EXPECT_TRUE(isEmailText(QStringLiteral("a@b")));
    EXPECT_TRUE(isEmailText(QString(253, QLatin1Char('a')) + QStringLiteral("@b")));  // 255 bytes
    EXPECT_FALSE(isEmailText(QString(254, QLatin1Char('a')) + QStringLiteral("@b")));  // 256 bytes
    EXPECT_FALSE(isEmailText(QString()));
    EXPECT_FALSE(isEmailText(QStringLiteral("ab")));
    // a@b passes above, so the trailing NUL alone causes this refusal.
    EXPECT_FALSE(isEmailText(QStringLiteral("a@b") + QChar(u'\0')));
}

}  // namespace
}  // namespace vesk::kit
