// The update source seams: HALVO_UPDATE_SOURCE and HALVO_UPDATE_PUBLIC_KEY each replace their
// half of the built-in source; a malformed value is an error naming its variable.
#include "kit/updates/update_source.h"

#include <gtest/gtest.h>

#include <optional>

namespace vesk::kit {
namespace {

constexpr char kSourceVariable[] = "HALVO_UPDATE_SOURCE";
constexpr char kKeyVariable[] = "HALVO_UPDATE_PUBLIC_KEY";

// Sets (or unsets) both variables for one case and unsets them afterwards.
class SeamVariables {
public:
    SeamVariables(const std::optional<QByteArray>& source, const std::optional<QByteArray>& key) {
        set(kSourceVariable, source);
        set(kKeyVariable, key);
    }
    ~SeamVariables() {
        qunsetenv(kSourceVariable);
        qunsetenv(kKeyVariable);
    }

private:
    static void set(const char* name, const std::optional<QByteArray>& value) {
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }
};

TEST(UpdateSourceTest, TheBuiltInSourceIsAnHttpsFolderWithA32ByteKey) {
    const std::optional<UpdateSource> builtIn = builtInUpdateSource();
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->downloadPage.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(builtIn->downloadPage.path().endsWith(QLatin1Char('/')));
    EXPECT_EQ(builtIn->publicKey.size(), 32);

    const SeamVariables unset(std::nullopt, std::nullopt);
    const UpdateSourceParse parsed = updateSourceFromEnvironment();
    ASSERT_TRUE(parsed.source) << parsed.error.toStdString();
    EXPECT_EQ(parsed.source->downloadPage, builtIn->downloadPage);
    EXPECT_EQ(parsed.source->publicKey, builtIn->publicKey);
}

TEST(UpdateSourceTest, EachVariableReplacesItsHalf) {
    const QByteArray key(32, '\x07');
    {
        const SeamVariables set(QByteArray("https://127.0.0.1:1/updates/"), std::nullopt);
        const UpdateSourceParse parsed = updateSourceFromEnvironment();
        ASSERT_TRUE(parsed.source) << parsed.error.toStdString();
        EXPECT_EQ(parsed.source->downloadPage, QUrl(QStringLiteral("https://127.0.0.1:1/updates/")));
        EXPECT_EQ(parsed.source->publicKey, builtInUpdateSource()->publicKey);
    }
    {
        const SeamVariables set(std::nullopt, key.toBase64());
        const UpdateSourceParse parsed = updateSourceFromEnvironment();
        ASSERT_TRUE(parsed.source) << parsed.error.toStdString();
        EXPECT_EQ(parsed.source->downloadPage, builtInUpdateSource()->downloadPage);
        EXPECT_EQ(parsed.source->publicKey, key);
    }
    {
        const SeamVariables set(QByteArray("http://127.0.0.1:8/u/"), key.toBase64());
        const UpdateSourceParse parsed = updateSourceFromEnvironment();
        ASSERT_TRUE(parsed.source) << parsed.error.toStdString();
        EXPECT_EQ(parsed.source->downloadPage, QUrl(QStringLiteral("http://127.0.0.1:8/u/")));
    }
}

TEST(UpdateSourceTest, MalformedValuesAreErrorsNamingTheirVariable) {
    const QByteArray key(32, '\x07');
    const struct {
        std::optional<QByteArray> source;
        std::optional<QByteArray> key;
        const char* named;
    } cases[] = {
        {QByteArray(""), std::nullopt, kSourceVariable},
        {QByteArray("ftp://x/"), std::nullopt, kSourceVariable},
        {QByteArray("https://x/updates"), std::nullopt, kSourceVariable},
        {QByteArray("http://example.org/updates/"), std::nullopt, kSourceVariable},
        {QByteArray("/updates/"), std::nullopt, kSourceVariable},
        {QByteArray("https://x/updates/?a=1"), std::nullopt, kSourceVariable},
        {std::nullopt, key.toBase64().left(43), kKeyVariable},
        {std::nullopt, key.toBase64() + "A", kKeyVariable},
        {std::nullopt, QByteArray(31, '\x07').toBase64(), kKeyVariable},
        {std::nullopt, QByteArray(""), kKeyVariable},
        {std::nullopt, QByteArray(32, '\xfb').toBase64(QByteArray::Base64UrlEncoding), kKeyVariable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.value_or("(unset)").toStdString() + " " + c.key.value_or("(unset)").toStdString());
        const SeamVariables set(c.source, c.key);
        const UpdateSourceParse parsed = updateSourceFromEnvironment();
        EXPECT_FALSE(parsed.source);
        EXPECT_TRUE(parsed.error.startsWith(QLatin1String(c.named))) << parsed.error.toStdString();
    }
}

}  // namespace
}  // namespace vesk::kit
