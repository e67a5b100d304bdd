// The update source seams: HALVO_UPDATE_SOURCE and HALVO_UPDATE_PUBLIC_KEY each replace their
// half of the built-in source, the key only together with a source on a loopback host; a
// malformed or refused value is an error naming its variable.
#include "kit/updates/update_source.h"

#include <gtest/gtest.h>

#include <optional>

namespace vesk::kit {
namespace {

// Checks how the update source is put together from two environment variables and the built-in
// values. Each test sets the variables through a scoped SeamVariables object, calls
// updateSourceFromEnvironment() while that object lives, and looks at either the source or the
// error text. The environment belongs to the whole process, so these objects must not overlap: the
// end of one clears the variables for the other too.
constexpr char kSourceVariable[] = "HALVO_UPDATE_SOURCE";
constexpr char kKeyVariable[] = "HALVO_UPDATE_PUBLIC_KEY";

// Sets (or unsets) both variables for one case and unsets them afterwards.
class SeamVariables {
public:
    SeamVariables(const std::optional<QByteArray>& source, const std::optional<QByteArray>& key) {
        set(kSourceVariable, source);
        set(kKeyVariable, key);
    }
    // Unsets the variables and does not bring back values that were there before, so a later test
    // starts from the built-in source.
    ~SeamVariables() {
        qunsetenv(kSourceVariable);
        qunsetenv(kKeyVariable);
    }

private:
    // An empty value and no value are different cases: an empty QByteArray is set and must be
    // reported as malformed, while nullopt removes the variable and selects the built-in half.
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
    // Resolving a relative name replaces whatever follows the last slash. Without this slash the
    // folder's own name would be lost from the address of every file.
    EXPECT_TRUE(builtIn->downloadPage.path().endsWith(QLatin1Char('/')));
    EXPECT_EQ(builtIn->publicKey.size(), 32);

    // A named object, so that it lives until the end of the test; a temporary would be gone before
    // the environment is read.
    const SeamVariables unset(std::nullopt, std::nullopt);
    const UpdateSourceParse parsed = updateSourceFromEnvironment();
    ASSERT_TRUE(parsed.source) << parsed.error.toStdString();
    EXPECT_EQ(parsed.source->downloadPage, builtIn->downloadPage);
    EXPECT_EQ(parsed.source->publicKey, builtIn->publicKey);
}

// The Linux build reads its own folder, which holds the "linux-x64" feed and the ".run"
// installers, never the Windows one.
TEST(UpdateSourceTest, TheBuiltInPageIsTheLinuxFolder) {
    const std::optional<UpdateSource> builtIn = builtInUpdateSource();
    ASSERT_TRUE(builtIn);
    const struct {
        const char* name;
        const char* resolved;
    } cases[] = {
        {"", "https://updates.halvo.app/linux/"},
        {"latest.json", "https://updates.halvo.app/linux/latest.json"},
        {"halvo-0.2.0.run", "https://updates.halvo.app/linux/halvo-0.2.0.run"},
        {"halvo_3-setup.run", "https://updates.halvo.app/linux/halvo_3-setup.run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl resolved = builtIn->downloadPage.resolved(QUrl(QString::fromLatin1(c.name), QUrl::TolerantMode));
        EXPECT_EQ(resolved.toString(), QString::fromLatin1(c.resolved));
    }
}

TEST(UpdateSourceTest, EachVariableReplacesItsHalf) {
    const QByteArray key(32, '\x07');
    {
        const SeamVariables set(QByteArray("https://127.0.0.1:1/updates/"), std::nullopt);
        const UpdateSourceParse parsed = updateSourceFromEnvironment();
        ASSERT_TRUE(parsed.source) << parsed.error.toStdString();
        EXPECT_EQ(parsed.source->downloadPage, QUrl(QStringLiteral("https://127.0.0.1:1/updates/")));
        // The source alone is enough, and the key half stays built in.
        EXPECT_EQ(parsed.source->publicKey, builtInUpdateSource()->publicKey);
    }
    for (const char* page : {"https://127.0.0.1:1/updates/", "http://127.0.0.1:8/u/", "http://127.3.0.1/u/",
                             "http://[::1]:8/u/", "https://localhost:8/u/"}) {
        SCOPED_TRACE(page);
        const SeamVariables set(QByteArray(page), key.toBase64());
        const UpdateSourceParse parsed = updateSourceFromEnvironment();
        ASSERT_TRUE(parsed.source) << parsed.error.toStdString();
        EXPECT_EQ(parsed.source->downloadPage, QUrl(QString::fromLatin1(page)));
        EXPECT_EQ(parsed.source->publicKey, key);
    }
}

TEST(UpdateSourceTest, TheKeyIsRefusedWithoutALoopbackSource) {
    const QByteArray key = QByteArray(32, '\x07').toBase64();
    // The key is well formed in all three cases, so the host decides. Neither the built-in page, a
    // public https host nor a private network address counts as loopback.
    for (const std::optional<QByteArray>& page :
         {std::optional<QByteArray>(), std::optional<QByteArray>("https://updates.example/linux/"),
          std::optional<QByteArray>("https://10.0.0.1/updates/")}) {
        SCOPED_TRACE(page.value_or("(unset)").toStdString());
        const SeamVariables set(page, key);
        const UpdateSourceParse parsed = updateSourceFromEnvironment();
        EXPECT_FALSE(parsed.source);
        EXPECT_TRUE(parsed.error.startsWith(QLatin1String(kKeyVariable))) << parsed.error.toStdString();
    }
}

TEST(UpdateSourceTest, MalformedValuesAreErrorsNamingTheirVariable) {
    const QByteArray key(32, '\x07');
    const QByteArray loopbackPage("https://127.0.0.1:1/updates/");
    const struct {
        std::optional<QByteArray> source;
        std::optional<QByteArray> key;
        const char* named;
    } cases[] = {
        {QByteArray(""), std::nullopt, kSourceVariable},
        {QByteArray("ftp://x/"), std::nullopt, kSourceVariable},
        {QByteArray("https://x/updates"), std::nullopt, kSourceVariable},
        {QByteArray("http://example.org/updates/"), std::nullopt, kSourceVariable},
        {QByteArray("http://128.0.0.1/updates/"), std::nullopt, kSourceVariable},
        {QByteArray("https://user@127.0.0.1/updates/"), std::nullopt, kSourceVariable},
        {QByteArray("/updates/"), std::nullopt, kSourceVariable},
        {QByteArray("https://x/updates/?a=1"), std::nullopt, kSourceVariable},
        {loopbackPage, key.toBase64().left(43), kKeyVariable},
        {loopbackPage, key.toBase64() + "A", kKeyVariable},
        {loopbackPage, QByteArray(31, '\x07').toBase64(), kKeyVariable},
        {loopbackPage, QByteArray(""), kKeyVariable},
        {loopbackPage, QByteArray(32, '\xfb').toBase64(QByteArray::Base64UrlEncoding), kKeyVariable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.value_or("(unset)").toStdString() + " " + c.key.value_or("(unset)").toStdString());
        const SeamVariables set(c.source, c.key);
        const UpdateSourceParse parsed = updateSourceFromEnvironment();
        EXPECT_FALSE(parsed.source);
        // The error must begin with the variable at fault, so that whoever set both can tell which
        // one to correct.
        EXPECT_TRUE(parsed.error.startsWith(QLatin1String(c.named))) << parsed.error.toStdString();
    }
}

}  // namespace
}  // namespace vesk::kit
