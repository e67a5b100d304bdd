// NetworkClient's trust: a server whose certificate only the throwaway CA vouches for is refused
// with the system roots alone, reached with HALVO_EXTRA_CA_CERTIFICATES for a host the host seam
// names, and refused again when the CA is given for other hosts only; malformed seam values are
// errors naming the variable and the entry.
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

// Checks which certificates a client accepts by running real TLS exchanges against a server whose
// CA the system does not know. Two environment variables steer createNetworkClient: one gives the
// CA file, the other the hosts it may vouch for. They are read when a client is created, so each
// test sets them first, through scoped objects that clear them again. The outcome of the exchange
// and the server's request count then show whether trust was given.
constexpr char kVariable[] = "HALVO_EXTRA_CA_CERTIFICATES";
constexpr char kHostsVariable[] = "HALVO_API_HOSTS";

// Sets or clears a seam for one test and restores its absence afterwards.
class NetworkSeamVariable {
public:
    // No value means the variable is absent, while an empty string is still passed on as a value;
    // the malformed-value test depends on that difference.
    NetworkSeamVariable(const char* name, const std::optional<QString>& value) : name_(name) {
        if (value) {
            qputenv(name_, value->toUtf8());
        } else {
            qunsetenv(name_);
        }
    }
    ~NetworkSeamVariable() { qunsetenv(name_); }
    // A copy would clear the variable when it was destroyed, while the original still counted on
    // it.
    NetworkSeamVariable(const NetworkSeamVariable&) = delete;
    NetworkSeamVariable& operator=(const NetworkSeamVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the constants above do.
    const char* name_;
};

// Returns an empty outcome when the exchange misses the 5000 ms deadline, which differs from a
// refusal in having no error text.
HttpOutcome exchangeWith(NetworkClient& client, const QUrl& url) {
    HttpRequest request;
    request.url = url.resolved(QUrl(QStringLiteral("/v1/me")));
    Task<HttpOutcome> task = runHttpExchange(&client, request);
    if (!runTask(task, 5000, "TLS exchange")) return {};
    return *task.result();
}

TEST(NetworkClient, TheExtraCaIsTrustedOnlyThroughTheSeamAndOnlyForItsHosts) {
    const TlsFixture tls;
    ScriptedServer server([](const RecordedRequest&) { return httpResponse(200, "{}"); }, tls.serverConfiguration());
    // Set for the whole test, so the first two blocks differ only in the CA variable.
    const NetworkSeamVariable hosts(kHostsVariable, server.baseUrl().toString());

    {
        // An absent variable is normal: no certificates, no error, and a client that works with
        // the system roots.
        const NetworkSeamVariable unset(kVariable, std::nullopt);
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
        const NetworkSeamVariable set(kVariable, tls.caFile());
        EXPECT_EQ(extraCertificateAuthoritiesFromEnvironment().certificates, QSslCertificate::fromPath(tls.caFile()));
        NetworkClientCreation created = createNetworkClient();
        ASSERT_TRUE(created.client) << created.error.toStdString();
        const HttpOutcome outcome = exchangeWith(*created.client, server.baseUrl());
        ASSERT_TRUE(outcome.answer) << outcome.error.toStdString();
        EXPECT_EQ(outcome.answer->status, 200);
    }
    // The same CA given for another host vouches for nobody at 127.0.0.1.
    {
        // Built directly, without the environment, so that the CA can be tied to localhost while
        // the server is addressed as 127.0.0.1.
        NetworkClient elsewhere(KitTimings{}, ExtraTrust{QSslCertificate::fromPath(tls.caFile()), {QStringLiteral("localhost")}});
        const HttpOutcome outcome = exchangeWith(elsewhere, server.baseUrl());
        EXPECT_FALSE(outcome.answer);
        EXPECT_FALSE(elsewhere.tlsConfigurationFor(server.baseUrl()).caCertificates().contains(
            QSslCertificate::fromPath(tls.caFile()).value(0)));
        // The host alone decides: the same client does offer the CA for localhost, even with a wss
        // URL and another port.
        EXPECT_TRUE(elsewhere.tlsConfigurationFor(QUrl(QStringLiteral("wss://localhost:1/v1/ws")))
                        .caCertificates()
                        .contains(QSslCertificate::fromPath(tls.caFile()).value(0)));
    }
    // Of three attempts only the second delivered a request; the refused ones ended during the
    // handshake, before any HTTP was sent.
    EXPECT_EQ(server.requests().size(), 1);
    // Nothing leaked into Qt's process-wide configuration.
    EXPECT_FALSE(QSslConfiguration::defaultConfiguration().caCertificates().contains(
        QSslCertificate::fromPath(tls.caFile()).value(0)));
}

TEST(NetworkClient, MalformedSeamValuesAreErrorsNamingTheVariableAndTheEntry) {
    const TlsFixture tls;
    const QString noPem = tls.writeFile(QStringLiteral("not-a-certificate.pem"), "hello\n");
    const QString missing = tls.caFile() + QStringLiteral(".missing");
    // The host list is well formed, so the CA variable is the only possible cause of an error; no
    // connection is made, so nothing needs to listen there.
    const NetworkSeamVariable hosts(kHostsVariable, QStringLiteral("https://127.0.0.1:1/"));
    // Three ways to be malformed: an empty value, a file that does not exist, and one that exists
    // but holds no certificate.
    for (const QString& value : {QString(), missing, noPem}) {
        const NetworkSeamVariable set(kVariable, value);
        NetworkClientCreation created = createNetworkClient();
        EXPECT_FALSE(created.client);
        EXPECT_TRUE(created.error.contains(QLatin1String(kVariable))) << created.error.toStdString();
        // The entry is expected in quotes, so even the empty value is visible in the message, as
        // "".
        EXPECT_TRUE(created.error.contains(QLatin1Char('"') + value + QLatin1Char('"'))) << created.error.toStdString();
        // createNetworkClient must pass the reader's message on unchanged.
        EXPECT_EQ(extraCertificateAuthoritiesFromEnvironment().error, created.error);
    }
}

}  // namespace
}  // namespace vesk::kit
