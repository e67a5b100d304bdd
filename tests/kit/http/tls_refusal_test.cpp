// The client's certificate checks, over HTTPS (runHttpExchange) and WSS (WebSocket), with the
// network client trusting the throwaway CA for 127.0.0.1: a server with a leaf for another host
// name, an expired leaf, a leaf of a CA the client does not trust, or a self-signed leaf is
// refused, and the server never receives the request (its body, its bearer, the upgrade). The
// CA's own valid leaf is reached the same way, so each refusal is the check's and nothing else's.
#include "kit/http/http_exchange.h"
#include "kit/http/network_client.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_server.h"
#include "kit/support/tls_fixture.h"
#include "kit/websocket/websocket_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vesk::kit::testing {
namespace {

struct TlsRefusalCase {
    const char* name;
    TlsLeaf leaf;
    bool otherAuthority;  // the leaf is another CA's, which the client does not trust
    bool refused;
};

void PrintTo(const TlsRefusalCase& c, std::ostream* out) { *out << c.name; }

const TlsRefusalCase kTlsRefusalCases[] = {
    {"Trusted", TlsLeaf::Trusted, false, false},
    {"WrongHostName", TlsLeaf::WrongName, false, true},
    {"Expired", TlsLeaf::Expired, false, true},
    {"UntrustedAuthority", TlsLeaf::Trusted, true, true},
    {"SelfSigned", TlsLeaf::SelfSigned, false, true},
};

// The client's CA, and another one that nobody trusts.
struct TlsRefusalAuthorities {
    TlsFixture trusted;
    TlsFixture other;

    QSslConfiguration serverFor(const TlsRefusalCase& c) const {
        return c.otherAuthority ? other.serverConfiguration(c.leaf) : trusted.serverConfiguration(c.leaf);
    }
};

class TlsRefusalOverHttps : public ::testing::TestWithParam<TlsRefusalCase> {};

TEST_P(TlsRefusalOverHttps, OnlyTheTrustedLeafForTheHostReceivesTheRequest) {
    const TlsRefusalCase& c = GetParam();
    const TlsRefusalAuthorities authorities;
    ScriptedServer server([](const RecordedRequest&) { return httpResponse(200, "{}"); }, authorities.serverFor(c));
    NetworkClient client(KitTimings{}, authorities.trusted.trust());

    HttpRequest request;
    request.method = "POST";
    request.url = server.baseUrl().resolved(QUrl(QStringLiteral("/v1/auth/login")));
    request.bearer = QStringLiteral("secret-token");
    request.jsonBody = QByteArrayLiteral(R"({"password":"secret-password"})");
    Task<HttpOutcome> exchange = runHttpExchange(&client, request);
    ASSERT_TRUE(runTask(exchange, 10000, "exchange"));
    const HttpOutcome& outcome = *exchange.result();

    if (c.refused) {
        EXPECT_FALSE(outcome.answer);
        EXPECT_FALSE(outcome.error.isEmpty());
        EXPECT_TRUE(server.requests().isEmpty());
    } else {
        ASSERT_TRUE(outcome.answer) << outcome.error.toStdString();
        EXPECT_EQ(outcome.answer->status, 200);
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests()[0].body, *request.jsonBody);
    }
}

INSTANTIATE_TEST_SUITE_P(Leaves, TlsRefusalOverHttps, ::testing::ValuesIn(kTlsRefusalCases),
                         [](const ::testing::TestParamInfo<TlsRefusalCase>& info) { return std::string(info.param.name); });

class TlsRefusalOverWss : public WebSocketFixture, public ::testing::WithParamInterface<TlsRefusalCase> {};

TEST_P(TlsRefusalOverWss, OnlyTheTrustedLeafForTheHostReceivesTheUpgrade) {
    const TlsRefusalCase& c = GetParam();
    const TlsRefusalAuthorities authorities;
    ScriptedWebSocketServer secure(authorities.serverFor(c));
    secure.onText([](WebSocketPeer& peer, const QString& text) {
        for (const QByteArray& frame : completingHandshake(text)) peer.sendText(frame);
    });
    NetworkClient network(KitTimings{}, authorities.trusted.trust());
    WebSocket socket(profile.runtime(), profile.generation(), profile.userId(), profile.deviceId(), authorization, 2,
                     shortTimings(), nullptr, network.tlsConfigurationFor(secure.endpoint()));

    const std::optional<WebSocketFailure> failure = connect(socket, true, secure.endpoint());
    if (c.refused) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, WebSocketFailureKind::TransportUnavailable) << failureText(*failure).toStdString();
        EXPECT_TRUE(secure.upgrades().isEmpty());
        EXPECT_TRUE(secure.received().isEmpty());
    } else {
        EXPECT_FALSE(failure) << failureText(*failure).toStdString();
        ASSERT_EQ(secure.upgrades().size(), 1);
        EXPECT_EQ(secure.upgrades()[0].header("Authorization"), "Bearer device-token-1");
    }
}

INSTANTIATE_TEST_SUITE_P(Leaves, TlsRefusalOverWss, ::testing::ValuesIn(kTlsRefusalCases),
                         [](const ::testing::TestParamInfo<TlsRefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::kit::testing
