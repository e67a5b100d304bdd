/*
 * Checking the token and building the request are separate steps: the builder tests nothing, so a
 * caller must run checkedBearer first and pass on the token it returns.
 */
#include "kit/catalog/authorized_request.h"

#include "kit/http/value_checks.h"
#include "kit/limits.h"

namespace vesk::kit {

CheckedBearer checkedBearer(EnrollmentAuthorizationProvider& provider) {
    BearerAuthorization bearer = provider.bearerAuthorization();
    // A malformed token gives no token while the state still says Available, so callers must test
    // the token, not the state.
    if (bearer.state != BearerState::Available || !isOpaqueToken(bearer.token)) return {std::nullopt, bearer.state};
    return {std::move(bearer.token), bearer.state};
}

HttpRequest authorizedRequest(QUrl url, QByteArray method, QString token, std::optional<QByteArray> body,
                              bool largeAnswer, QList<HttpHeader> headers) {
    HttpRequest request;
    request.url = std::move(url);
    request.method = std::move(method);
    request.bearer = std::move(token);
    request.jsonBody = std::move(body);
    request.responseBound = largeAnswer ? kListResponseBound : kDefaultResponseBound;
    request.headers = std::move(headers);
    return request;
}

}  // namespace vesk::kit
