// NetworkClient's trust: a server whose certificate only the throwaway CA vouches for is refused
// with the system roots alone and reached with HALVO_EXTRA_CA_CERTIFICATES; malformed seam values
// are errors naming the variable and the entry.
#include "kit/http/http_exchange.h"
#include "kit/http/network_client.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_server.h"
#include "kit/support/tls_fixture.h"

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

using testing::httpResponse;
using testing::RecordedRequest;
using testing::runTask;
using testing::ScriptedServer;
using testing::TlsFixture;

constexpr char kVariable[] = "HALVO_EXTRA_CA_CERTIFICATES";

// Sets or clears the seam for one test and restores the absence afterwards.
class ExtraCaVariable {
public:
    explicit ExtraCaVariable(const std::optional<QString>& value) {
        if (value) {
            qputenv(kVariable, value->toUtf8());
        } else {
            qunsetenv(kVariable);
        }
    }
    ~ExtraCaVariable() { qunsetenv(kVariable); }
};

HttpOutcome exchangeWith(NetworkClient& client, const QUrl& url) {
    HttpRequest request;
    request.url = url.resolved(QUrl(QStringLiteral("/v1/me")));
    Task<HttpOutcome> task = runHttpExchange(&client, request);
    if (!runTask(task, 5000, "TLS exchange")) return {};
    return *task.result();
}

TEST(NetworkClient, TheExtraCaIsTrustedOnlyThroughTheSeam) {
    const TlsFixture tls;
    ScriptedServer server([](const RecordedRequest&) { return httpResponse(200, "{}"); }, tls.serverConfiguration());

    {
        const ExtraCaVariable unset(std::nullopt);
        const CertificateFileRead none = extraCertificateAuthoritiesFromEnvironment();
        EXPECT_TRUE(none.certificates.isEmpty());
        EXPECT_TRUE(none.error.isEmpty());
        NetworkClientCreation created = createNetworkClient();
        ASSERT_TRUE(created.client) << created.error.toStdString();
        const HttpOutcome outcome = exchangeWith(*created.client, server.baseUrl());
        EXPECT_FALSE(outcome.answer);
        EXPECT_FALSE(outcome.error.isEmpty());
    }
    {
        const ExtraCaVariable set(tls.caFile());
        EXPECT_EQ(extraCertificateAuthoritiesFromEnvironment().certificates, QSslCertificate::fromPath(tls.caFile()));
        NetworkClientCreation created = createNetworkClient();
        ASSERT_TRUE(created.client) << created.error.toStdString();
        const HttpOutcome outcome = exchangeWith(*created.client, server.baseUrl());
        ASSERT_TRUE(outcome.answer) << outcome.error.toStdString();
        EXPECT_EQ(outcome.answer->status, 200);
    }
    // Nothing leaked into Qt's process-wide configuration.
    EXPECT_FALSE(QSslConfiguration::defaultConfiguration().caCertificates().contains(
        QSslCertificate::fromPath(tls.caFile()).value(0)));
}

TEST(NetworkClient, MalformedSeamValuesAreErrorsNamingTheVariableAndTheEntry) {
    const TlsFixture tls;
    const QString noPem = tls.writeFile(QStringLiteral("not-a-certificate.pem"), "hello\n");
    const QString missing = tls.caFile() + QStringLiteral(".missing");
    for (const QString& value : {QString(), missing, noPem}) {
        const ExtraCaVariable set(value);
        NetworkClientCreation created = createNetworkClient();
        EXPECT_FALSE(created.client);
        EXPECT_TRUE(created.error.contains(QLatin1String(kVariable))) << created.error.toStdString();
        EXPECT_TRUE(created.error.contains(QLatin1Char('"') + value + QLatin1Char('"'))) << created.error.toStdString();
        EXPECT_EQ(extraCertificateAuthoritiesFromEnvironment().error, created.error);
    }
}

}  // namespace
}  // namespace vesk::kit
