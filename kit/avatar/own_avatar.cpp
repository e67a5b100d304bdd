/*
 * Upload and removal share one coroutine, which checks the session and the bearer token, sends one
 * request and turns its outcome into a kind. uploadOwnAvatar tests its input before that, so an
 * unacceptable picture is Refused even while the session is closed. Whether a body is given, not
 * the method text, decides how the answer is read, so PUT must come with a body and DELETE without
 * one. The cache supplies the session state, endpoints, network manager and authorization; the new
 * reference goes back to the caller and is not stored in the cache here.
 */
#include "kit/avatar/own_avatar.h"

#include "kit/avatar/avatar_cache.h"
#include "kit/http/http_exchange.h"
#include "kit/http/http_status.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/limits.h"

#include <utility>

namespace vesk::kit {
namespace {

OwnAvatarResult kindOnly(OwnAvatarKind kind) { return OwnAvatarResult{kind, std::nullopt}; }

// The reference of an accepted upload's answer, when it carries a complete, valid one.
std::optional<AvatarReference> uploadedReference(const QByteArray& body) {
    const std::optional<QJsonObject> object = parseJsonObject(body);
    if (!object) return std::nullopt;
    bool valid = true;
    std::optional<AvatarReference> reference = parseAvatarFields(*object, valid);
    // Fields marked invalid, a missing reference and a reference that fails its own check all give
    // none, which the exchange turns into Unanswered.
    if (!valid || !reference || !isValidAvatarReference(*reference)) return std::nullopt;
    return reference;
}

}  // namespace

Task<OwnAvatarResult> ownAvatarExchange(AvatarCache& cache, QByteArray method, std::optional<OwnAvatarBody> body) {
    if (!cache.sessionOpen()) co_return kindOnly(OwnAvatarKind::Unavailable);
    const BearerAuthorization bearer = cache.authorization.bearerAuthorization();
    if (bearer.state != BearerState::Available || !isOpaqueToken(bearer.token)) {
        co_return kindOnly(OwnAvatarKind::Unavailable);
    }

    // Kept for the status checks below: 200 and 400 have their own meaning only for an upload and
    // 204 only for a removal. A 204 to an upload or a 200 to a removal therefore ends as Invalid.
    const bool upload = body.has_value();
    HttpRequest request;
    request.url = endpointPath(*cache.endpoints, QStringLiteral("v1/me/avatar"));
    request.method = std::move(method);
    request.bearer = bearer.token;
    if (upload) {
        request.rawBody = std::move(body->bytes);
        request.rawContentType = std::move(body->contentType);
    }

    Task<HttpOutcome> exchange = runHttpExchange(cache.networkManager, std::move(request));
    const HttpOutcome outcome = co_await exchange;
    if (!outcome.answer) co_return kindOnly(OwnAvatarKind::Unanswered);

    const int status = outcome.answer->status;
    if (status == kHttpUnauthorized) {
        cache.authorization.authorizationState();
        co_return kindOnly(OwnAvatarKind::Unauthorized);
    }
    if (!upload && status == kHttpNoContent) co_return kindOnly(OwnAvatarKind::Done);
    if (upload && status == kHttpOk) {
        std::optional<AvatarReference> reference = uploadedReference(outcome.answer->body);
        // Without a usable reference the new picture cannot be named, so this is not reported as
        // Done: a Done upload always carries its reference.
        if (!reference) co_return kindOnly(OwnAvatarKind::Unanswered);
        co_return OwnAvatarResult{OwnAvatarKind::Done, std::move(reference)};
    }
    if (upload && status == kHttpBadRequest) co_return kindOnly(OwnAvatarKind::Refused);
    if (status == kHttpTooManyRequests) co_return kindOnly(OwnAvatarKind::RateLimited);
    if (status == kHttpForbidden) co_return kindOnly(OwnAvatarKind::Unavailable);
    // Reached only by statuses not matched above. For example, 503 becomes Unanswered, while 404,
    // or 400 to a removal, falls through to Invalid.
    if (status == kHttpRequestTimeout || status == kHttpTooEarly || status >= kHttpFirstServerError) {
        co_return kindOnly(OwnAvatarKind::Unanswered);
    }
    co_return kindOnly(OwnAvatarKind::Invalid);
}

Task<OwnAvatarResult> uploadOwnAvatar(AvatarCache& cache, QByteArray bytes, QByteArray contentType) {
    const bool acceptedType =
        contentType == QByteArrayLiteral("image/jpeg") || contentType == QByteArrayLiteral("image/png");
    // A picture of exactly kOwnAvatarUploadLimit bytes still passes. The type is compared byte for
    // byte, so "image/JPEG" or a type with parameters is refused.
    if (bytes.isEmpty() || bytes.size() > kOwnAvatarUploadLimit || !acceptedType) {
        co_return kindOnly(OwnAvatarKind::Refused);
    }
    Task<OwnAvatarResult> exchange =
        ownAvatarExchange(cache, QByteArrayLiteral("PUT"), OwnAvatarBody{std::move(bytes), std::move(contentType)});
    co_return co_await exchange;
}

Task<OwnAvatarResult> removeOwnAvatar(AvatarCache& cache) {
    Task<OwnAvatarResult> exchange = ownAvatarExchange(cache, QByteArrayLiteral("DELETE"), std::nullopt);
    co_return co_await exchange;
}

}  // namespace vesk::kit
