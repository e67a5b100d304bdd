/*
 * Sends one attachment request under the session's bearer token, and lets the outcome drive host
 * failover or an authorization update before handing it back unchanged.
 */
#include "kit/attachment/attachment_exchange.h"
#include "kit/auth/enrollment_authorization_provider.h"

#include "kit/http/http_exchange.h"
#include "kit/http/http_status.h"
#include "kit/http/value_checks.h"

namespace vesk::kit {

Task<HttpOutcome> runAttachmentExchange(AttachmentHttpContext* context, HttpRequest request) {
    BearerAuthorization bearer = context->authorization.bearerAuthorization();
    if (bearer.state != BearerState::Available || !isOpaqueToken(bearer.token)) {
        co_return HttpOutcome{std::nullopt, QString::fromLatin1(kAttachmentAuthorizationUnavailable)};
    }
    request.bearer = std::move(bearer.token);
    // Copied before the request is moved into the exchange, because failOverHost needs the URL
    // that was actually tried.
    const QUrl url = request.url;
    Task<HttpOutcome> exchange = runHttpExchange(context->client, std::move(request));
    HttpOutcome outcome = co_await exchange;
    // A missing answer points at the host; any HTTP status, even 5xx, leaves the host in place.
    if (!outcome.answer) {
        failOverHost(*context->endpoints, url);
    } else if (outcome.answer->status == kHttpUnauthorized) {
        context->authorization.authorizationState();
    }
    co_return outcome;
}

}  // namespace vesk::kit
