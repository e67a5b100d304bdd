// The test seam reader: ignored, none of the four variables is read however it is set; read, each
// one in effect is named, the extra CA is scoped to the seams' own hosts (never a built-in one)
// and is an error without such a host.
#include "kit/support/tls_fixture.h"
#include "kit/test_seams.h"

#include <gtest/gtest.h>

#include <optional>

namespace vesk::kit {
namespace {

// The order matches the constructor parameters below, which are paired with these names by index.
constexpr const char* kServiceSeamNames[] = {"HALVO_API_HOSTS", "HALVO_EXTRA_CA_CERTIFICATES", "HALVO_UPDATE_SOURCE",
                                             "HALVO_UPDATE_PUBLIC_KEY"};

// Sets the four variables for one case (an absent value unsets it) and unsets them afterwards.
class ServiceSeamVariables {
public:
    // An absent value is actively unset, so a variable inherited from the developer's shell cannot
    // leak into a case.
    ServiceSeamVariables(std::optional<QString> hosts, std::optional<QString> authorities,
                         std::optional<QString> source, std::optional<QString> key) {
        const std::optional<QString> values[] = {hosts, authorities, source, key};
        for (int i = 0; i < 4; ++i) {
            if (values[i]) {
                qputenv(kServiceSeamNames[i], values[i]->toUtf8());
            } else {
                qunsetenv(kServiceSeamNames[i]);
            }
        }
    }
    // Earlier values are not restored: after any case all four variables are unset. Two live
    // instances would therefore disturb each other, which is why the cases below sit in their own
    // scopes.
    ~ServiceSeamVariables() {
        for (const char* name : kServiceSeamNames) qunsetenv(name);
    }
    // The destructor of a copy would unset the variables while the original is still in use.
    ServiceSeamVariables(const ServiceSeamVariables&) = delete;
    ServiceSeamVariables& operator=(const ServiceSeamVariables&) = delete;
};

// The Base64 form of 32 equal bytes, the length of a raw Ed25519 public key; a test below expects
// exactly these bytes back after decoding.
const QString kServiceSeamKey = QString::fromLatin1(QByteArray(32, '\x07').toBase64());

// Both rows must give the same result. The well-formed row shows that usable values have no
// effect, and the malformed row shows that bad ones cause no error, so neither is even parsed.
TEST(ServiceSeams, IgnoredTheyAreNotReadHoweverTheyAreSet) {
    const testing::TlsFixture tls;
    const QString wellFormed[] = {QStringLiteral("http://127.0.0.1:1"), tls.caFile(),
                                  QStringLiteral("http://127.0.0.1:1/updates/"), kServiceSeamKey};
    const QString malformed[] = {QStringLiteral("ftp://x"), QStringLiteral("/nonexistent/ca.pem"),
                                 QStringLiteral("updates"), QStringLiteral("not-a-key")};
    // The arrays decay to pointers, and each row lists its values in the constructor's order:
    // hosts, CA file, update source, key.
    for (const QString* values : {wellFormed, malformed}) {
        const ServiceSeamVariables set(values[0], values[1], values[2], values[3]);
        const ServiceSeamsRead read = readServiceSeams(SeamPolicy::Ignored);
        ASSERT_TRUE(read.seams) << read.error.toStdString();
        EXPECT_EQ(read.seams->endpoints.urls, defaultApiEndpoints().urls);
        EXPECT_EQ(read.seams->endpoints.current, 0);
        EXPECT_TRUE(read.seams->trust.authorities.isEmpty());
        EXPECT_TRUE(read.seams->trust.hosts.isEmpty());
        // Asserted rather than expected because the next lines dereference it.
        ASSERT_TRUE(read.seams->updateSource);
        EXPECT_EQ(read.seams->updateSource->downloadPage, builtInUpdateSource()->downloadPage);
        EXPECT_EQ(read.seams->updateSource->publicKey, builtInUpdateSource()->publicKey);
        EXPECT_TRUE(read.seams->active.isEmpty());
    }
}

// Three cases under the Read policy: nothing set, everything set, and a CA whose only host comes
// from the update source. `tls` is declared outside the scopes, so the CA file exists for all of
// them.
TEST(ServiceSeams, ReadEachOneInEffectIsNamedAndTheCaServesTheSeamsOwnHosts) {
    const testing::TlsFixture tls;
    {
        // With nothing set, reading must give the same endpoints as ignoring, with no extra trust
        // and nothing named as active.
        const ServiceSeamVariables none(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        const ServiceSeamsRead read = readServiceSeams(SeamPolicy::Read);
        ASSERT_TRUE(read.seams) << read.error.toStdString();
        EXPECT_EQ(read.seams->endpoints.urls, defaultApiEndpoints().urls);
        EXPECT_TRUE(read.seams->trust.authorities.isEmpty());
        EXPECT_TRUE(read.seams->active.isEmpty());
    }
    {
        // The built-in main host named by the seam stays out of the CA's hosts.
        const QString builtIn = defaultApiEndpoints().urls.value(0).toString();
        // Two hosts in one comma-separated value: a local one and a built-in one. Both become
        // endpoints, but only the local one may be reached with the extra CA.
        const ServiceSeamVariables all(QStringLiteral("https://127.0.0.1:1,") + builtIn, tls.caFile(),
                                       QStringLiteral("https://localhost:2/updates/"), kServiceSeamKey);
        const ServiceSeamsRead read = readServiceSeams(SeamPolicy::Read);
        ASSERT_TRUE(read.seams) << read.error.toStdString();
        EXPECT_EQ(read.seams->endpoints.urls,
                  QList<QUrl>({QUrl(QStringLiteral("https://127.0.0.1:1/")), QUrl(builtIn)}));
        EXPECT_EQ(read.seams->trust.authorities, QSslCertificate::fromPath(tls.caFile()));
        EXPECT_EQ(read.seams->trust.hosts, QStringList({QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}));
        EXPECT_EQ(read.seams->updateSource->downloadPage, QUrl(QStringLiteral("https://localhost:2/updates/")));
        EXPECT_EQ(read.seams->updateSource->publicKey, QByteArray(32, '\x07'));
        EXPECT_EQ(read.seams->active, QStringList({QStringLiteral("HALVO_API_HOSTS"),
                                                   QStringLiteral("HALVO_EXTRA_CA_CERTIFICATES"),
                                                   QStringLiteral("HALVO_UPDATE_SOURCE"),
                                                   QStringLiteral("HALVO_UPDATE_PUBLIC_KEY")}));
    }
    {
        // No API host is set, so the update source alone has to supply the host the CA is scoped
        // to.
        const ServiceSeamVariables sourceOnly(std::nullopt, tls.caFile(), QStringLiteral("https://127.0.0.1:2/u/"),
                                              std::nullopt);
        const ServiceSeamsRead read = readServiceSeams(SeamPolicy::Read);
        ASSERT_TRUE(read.seams) << read.error.toStdString();
        EXPECT_EQ(read.seams->trust.hosts, QStringList({QStringLiteral("127.0.0.1")}));
        // Only the variables that are set are listed, so the two absent ones leave no gap or empty
        // entry.
        EXPECT_EQ(read.seams->active, QStringList({QStringLiteral("HALVO_EXTRA_CA_CERTIFICATES"),
                                                   QStringLiteral("HALVO_UPDATE_SOURCE")}));
    }
}

TEST(ServiceSeams, ReadAnExtraCaWithoutAHostOfItsOwnIsAnError) {
    const testing::TlsFixture tls;
    const QString builtIn = defaultApiEndpoints().urls.value(1).toString();
    // The two ways to have no host of one's own: the variable unset, and the variable naming just
    // a built-in host. An update source would supply one, so it stays unset in both.
    for (const std::optional<QString>& hosts : {std::optional<QString>(), std::optional<QString>(builtIn)}) {
        SCOPED_TRACE(hosts.value_or(QStringLiteral("(unset)")).toStdString());
        const ServiceSeamVariables set(hosts, tls.caFile(), std::nullopt, std::nullopt);
        const ServiceSeamsRead read = readServiceSeams(SeamPolicy::Read);
        EXPECT_FALSE(read.seams);
        // The message must start with the variable's name, so whoever set it can tell which one to
        // correct.
        EXPECT_TRUE(read.error.startsWith(QLatin1String("HALVO_EXTRA_CA_CERTIFICATES"))) << read.error.toStdString();
    }
}

}  // namespace
}  // namespace vesk::kit
