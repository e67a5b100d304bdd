// A scripted TLS server with a network client that trusts its test CA and endpoints that point
// at it: what kit tests need to run a REST call against an answer they choose exactly. The server
// answers through the given script, or without one with the response last set by answerWith (an
// HTTP/1.1 response; empty keeps the connection silent).
#pragma once

#include "kit/http/api_endpoints.h"
#include "kit/http/http_request.h"
#include "kit/http/network_client.h"
#include "kit/support/scripted_server.h"
#include "kit/support/tls_fixture.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace vesk::kit::testing {

class ScriptedHttps {
public:
    // The network client carries `timings` (the defaults unless a case shortens a wait).
    explicit ScriptedHttps(ScriptedServer::Script script = {}, const KitTimings& timings = KitTimings{});

    void answerWith(QByteArray response) { response_ = std::move(response); }
    ScriptedServer& server() { return *server_; }
    NetworkClient* client() { return &client_; }
    ApiEndpoints& endpoints() { return endpoints_; }

    // Runs `request` to its end; nothing (and a gtest failure) past the deadline.
    std::optional<HttpOutcome> exchange(HttpRequest request);

private:
    TlsFixture tls_;
    NetworkClient client_;
    QByteArray response_;
    std::unique_ptr<ScriptedServer> server_;
    ApiEndpoints endpoints_;
};

}  // namespace vesk::kit::testing
