// The strict JSON field readers: wrong types are refused, never coerced.
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

// Parses a test's JSON text. A failed parse is recorded without stopping the test, since gtest's
// ASSERT macros cannot be used in a function that returns a value. The caller then gets an empty
// object, in which every field is absent; checks that expect a refusal would still pass, but the
// recorded failure fails the test.
QJsonObject objectOf(const QByteArray& text) {
    const std::optional<QJsonObject> object = parseJsonObject(text);
    EXPECT_TRUE(object) << text.toStdString();
    return object.value_or(QJsonObject());
}

TEST(JsonReaders, Text) {
    const QJsonObject object = objectOf(R"({"empty":"","nul":"a\u0000b","number":5,"spaced":" a ","null":null})");
    EXPECT_FALSE(readJsonText(object.value(QLatin1String("empty"))));
    EXPECT_FALSE(readJsonText(object.value(QLatin1String("nul"))));
    EXPECT_FALSE(readJsonText(object.value(QLatin1String("number"))));
    EXPECT_FALSE(readJsonText(object.value(QLatin1String("null"))));
    EXPECT_FALSE(readJsonText(object.value(QLatin1String("absent"))));
    // Surrounding spaces are kept: the reader refuses or returns text but does not trim it.
    EXPECT_EQ(readJsonText(object.value(QLatin1String("spaced"))), std::optional<QString>(QStringLiteral(" a ")));
}

TEST(JsonReaders, IntegersAndTheirLowerBounds) {
    const QJsonObject object = objectOf(R"({"zero":0,"one":1,"minus":-1,"half":1.5,"true":true,"text":"7"})");
    auto value = [&](const char* name) { return object.value(QLatin1String(name)); };
    // Compared with 0 rather than tested for truth, so that a reader returning a wrong number
    // fails as well as one returning nothing.
    EXPECT_EQ(readJsonNonNegativeInteger(value("zero")), 0);
    EXPECT_FALSE(readJsonNonNegativeInteger(value("minus")));
    EXPECT_EQ(readJsonInteger(value("minus")), -1);
    EXPECT_FALSE(readJsonPositiveInteger(value("zero")));
    EXPECT_EQ(readJsonPositiveInteger(value("one")), 1);
    // No conversion is tried: true is not 1, and the string "7" is not 7.
    for (const char* refused : {"half", "true", "text", "absent"}) EXPECT_FALSE(readJsonInteger(value(refused))) << refused;
}

TEST(JsonReaders, OptionalString) {
    const QJsonObject object = objectOf(R"({"null":null,"empty":"","text":"x","one":1,"object":{},"array":[]})");
    // One flag runs through all the acceptable fields, so if any of these calls cleared it, a
    // later check would fail.
    bool valid = true;
    EXPECT_TRUE(optionalJsonString(object, QStringLiteral("absent"), valid).isNull());
    EXPECT_TRUE(optionalJsonString(object, QStringLiteral("null"), valid).isNull());
    EXPECT_TRUE(valid);
    const QString empty = optionalJsonString(object, QStringLiteral("empty"), valid);
    // A null QString means absent or JSON null, while a present "" comes back empty but not null.
    // Callers can tell the two apart only if this holds.
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(optionalJsonString(object, QStringLiteral("text"), valid), QLatin1String("x"));
    EXPECT_TRUE(valid);
    for (const char* wrong : {"one", "object", "array"}) {
        // A fresh flag for each field, because a wrong type returns the same null string as an
        // absent field and only the flag shows the difference. A shared flag would stay false
        // after the first field and hide a miss in the next.
        bool flag = true;
        EXPECT_TRUE(optionalJsonString(object, QString::fromLatin1(wrong), flag).isNull());
        EXPECT_FALSE(flag) << wrong;
    }
}

TEST(JsonReaders, ShortTextCountsUtf8Bytes) {
    // Empty text is accepted here, unlike in readJsonText.
    EXPECT_TRUE(isShortText(QString()));
    EXPECT_TRUE(isShortText(QString(255, QLatin1Char('a'))));
    EXPECT_FALSE(isShortText(QString(256, QLatin1Char('a'))));
    EXPECT_TRUE(isShortText(QString(85, QChar(u'\u20ac'))));   // 255 bytes of 3-byte characters
    // 86 characters would pass a limit of 255 counted in characters; at three bytes each they come
    // to 258 and fail.
    EXPECT_FALSE(isShortText(QString(86, QChar(u'\u20ac'))));  // 258 bytes
    EXPECT_FALSE(isShortText(QString(128, QChar(u'\u00e9'))));  // 256 bytes of 2-byte characters
    EXPECT_FALSE(isShortText(QStringLiteral("a") + QChar(u'\0')));
    EXPECT_TRUE(isTimestampText(QStringLiteral("2026-01-02T03:04:05Z")));
    EXPECT_FALSE(isTimestampText(QStringLiteral("2026-01-02")));
}

TEST(JsonReaders, AvatarFields) {
    const QString id = QStringLiteral("0123abcd-4567-89ef-0123-456789abcdef");
    const QString time = QStringLiteral("2026-01-02T03:04:05Z");
    struct Case {
        QByteArray json;
        bool avatar;
        bool valid;
        std::int64_t revision;
    };
    // The three fields stand or fall together: all absent or null is valid without an avatar, and
    // a partial set is invalid. The revision must be written as an integer from 1 to
    // 9007199254740991, which is 2^53 - 1, so 2.0 is refused although it equals 2.
    const Case cases[] = {
        {"{}", false, true, 0},
        {R"({"avatarId":null,"avatarRevision":null,"avatarUpdatedAt":null})", false, true, 0},
        {R"({"avatarRevision":3})", false, false, 0},
        {R"({"avatarId":"0123ABCD-4567-89EF-0123-456789ABCDEF","avatarUpdatedAt":"2026-01-02T03:04:05Z"})", false, false, 0},
        {R"({"avatarId":"0123ABCD-4567-89EF-0123-456789ABCDEF","avatarRevision":2,"avatarUpdatedAt":"2026-01-02T03:04:05Z"})",
         true, true, 2},
        {R"({"avatarId":"0123abcd-4567-89ef-0123-456789abcdef","avatarRevision":0,"avatarUpdatedAt":"2026-01-02T03:04:05Z"})",
         false, false, 0},
        {R"({"avatarId":"0123abcd-4567-89ef-0123-456789abcdef","avatarRevision":9007199254740991,"avatarUpdatedAt":"2026-01-02T03:04:05Z"})",
         true, true, 9007199254740991},
        {R"({"avatarId":"0123abcd-4567-89ef-0123-456789abcdef","avatarRevision":9007199254740992,"avatarUpdatedAt":"2026-01-02T03:04:05Z"})",
         false, false, 0},
        {R"({"avatarId":"0123abcd-4567-89ef-0123-456789abcdef","avatarRevision":2.0,"avatarUpdatedAt":"2026-01-02T03:04:05Z"})",
         false, false, 0},
        {R"({"avatarId":"0123abcd-4567-89ef-0123-456789abcdef","avatarRevision":2,"avatarUpdatedAt":"yesterday"})", false,
         false, 0},
        {R"({"avatarId":7,"avatarRevision":2,"avatarUpdatedAt":"2026-01-02T03:04:05Z"})", false, false, 0},
    };
    for (const Case& c : cases) {
        bool valid = true;
        const std::optional<AvatarReference> avatar = parseAvatarFields(objectOf(c.json), valid);
        EXPECT_EQ(avatar.has_value(), c.avatar) << c.json.toStdString();
        EXPECT_EQ(valid, c.valid) << c.json.toStdString();
        if (avatar) {
            // id is lowercase, so the cases with an uppercase avatarId also prove that the parsed
            // id is lowered.
            EXPECT_EQ(*avatar, (AvatarReference{id, c.revision, time}));
        }
    }
}

}  // namespace
}  // namespace vesk::kit
