/*
 * Ties a TLS server, a client trusting its certificate and the endpoints together, then runs
 * single exchanges to their end on the event loop.
 */
#include "kit/support/scripted_https.h"

#include "kit/http/http_exchange.h"
#include "kit/support/event_loop.h"

namespace vesk::kit::testing {
namespace {

constexpr int kScriptedHttpsDeadlineMs = 10000;

}  // namespace

ScriptedHttps::ScriptedHttps(ScriptedServer::Script script, const KitTimings& timings)
    : client_(timings, tls_.trust()) {
    // Reads response_ at each request, so a later answerWith changes the next answer without a new
    // server.
    if (!script) script = [this](const RecordedRequest&) { return response_; };
    server_ = std::make_unique<ScriptedServer>(std::move(script), tls_.serverConfiguration());
    endpoints_.urls = {server_->baseUrl()};
}

std::optional<HttpOutcome> ScriptedHttps::exchange(HttpRequest request) {
    Task<HttpOutcome> task = runHttpExchange(&client_, std::move(request));
    if (!runTask(task, kScriptedHttpsDeadlineMs, "exchange")) return std::nullopt;
    return *task.result();
}

}  // namespace vesk::kit::testing
