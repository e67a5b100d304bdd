/*
 * Downloads one picture revision, or confirms the cached copy, and sorts each outcome into a
 * result kind. Input, session and token are checked before the request; after the wait the session
 * and token are checked again, before the answer is looked at. The status checks then run from
 * specific to general, and whatever none of them accepts ends as Refused.
 */
#include "kit/avatar/avatar_fetch.h"

#include "kit/avatar/jpeg_avatar.h"
#include "kit/http/http_exchange.h"
#include "kit/http/http_status.h"
#include "kit/http/value_checks.h"
#include "kit/limits.h"

#include <utility>

namespace vesk::kit {
namespace {

AvatarFetchResult kindOnly(AvatarFetchKind kind) { return AvatarFetchResult{kind, {}}; }

// The bearer token when the provider gives a usable one.
std::optional<QString> usableToken(EnrollmentAuthorizationProvider& authorization) {
    BearerAuthorization bearer = authorization.bearerAuthorization();
    if (bearer.state != BearerState::Available || !isOpaqueToken(bearer.token)) return std::nullopt;
    return std::move(bearer.token);
}

bool isJpegContentType(const HttpAnswer& answer) {
    return answer.hasContentType(QByteArrayLiteral("image/jpeg"));
}

}  // namespace

// For revision 3 the tag is the id, a colon and 3, with the double quotes as part of the value,
// since HTTP entity tags include them.
QByteArray avatarEntityTag(const AvatarReference& reference) {
    return '"' + reference.avatarId.toLatin1() + ':' + QByteArray::number(reference.avatarRevision) + '"';
}

// The number and the reference are taken by value so that the coroutine keeps its own copies
// across the wait; the cache is a reference and must outlive it.
Task<AvatarFetchResult> fetchAvatar(AvatarCache& cache, QString userNumber, AvatarReference reference) {
    if (!cache.sessionOpen() || !isCanonicalDecimal(userNumber) || !isValidAvatarReference(reference)) {
        co_return kindOnly(AvatarFetchKind::Refused);
    }
    const std::optional<QString> token = usableToken(cache.authorization);
    if (!token) co_return kindOnly(AvatarFetchKind::NoSession);

    // Held in memory over the wait, so a 304 can still be answered if the file is removed
    // meanwhile.
    const QByteArray cached = cache.read(reference);
    const QByteArray expectedTag = avatarEntityTag(reference);

    HttpRequest request;
    request.url = userByNumberEndpoint(*cache.endpoints, userNumber);
    request.url.setPath(request.url.path() + QStringLiteral("/avatar"));
    request.bearer = *token;
    request.accept = QByteArrayLiteral("image/jpeg");
    request.responseBound = kAvatarBytesLimit;
    if (!cached.isEmpty()) request.headers.append({QByteArrayLiteral("If-None-Match"), expectedTag});

    Task<HttpOutcome> exchange = runHttpExchange(cache.networkManager, std::move(request));
    const HttpOutcome outcome = co_await exchange;

    // Whatever came back belongs to the session that asked.
    const BearerAuthorization after = cache.authorization.bearerAuthorization();
    // Comparing the token text also catches a sign-out followed by a new sign-in, where the state
    // is Available again.
    if (!cache.sessionOpen() || after.state != BearerState::Available || after.token != *token) {
        co_return kindOnly(AvatarFetchKind::NoSession);
    }
    if (!outcome.answer) co_return kindOnly(AvatarFetchKind::TryLater);

    const HttpAnswer& answer = *outcome.answer;
    const int status = answer.status;
    if (status == kHttpUnauthorized) {
        cache.authorization.authorizationState();
        co_return kindOnly(AvatarFetchKind::Unauthorized);
    }
    if (status == kHttpForbidden || status == kHttpNotFound) co_return kindOnly(AvatarFetchKind::NoPicture);
    // Without a cached copy a 304 has no picture to confirm; it matches none of the later checks
    // and ends as Refused.
    if (status == kHttpNotModified && !cached.isEmpty()) co_return AvatarFetchResult{AvatarFetchKind::Picture, cached};
    if (status == kHttpRequestTimeout || status == kHttpTooEarly || status == kHttpTooManyRequests ||
        status >= kHttpFirstServerError) {
        co_return kindOnly(AvatarFetchKind::TryLater);
    }
    // The tag must match byte for byte, so another revision or a weak tag starting with W/ is
    // refused even with a good JPEG.
    if (status == kHttpOk && answer.header(QByteArrayLiteral("ETag")) == expectedTag && isJpegContentType(answer) &&
        isJpegAvatar(answer.body)) {
        co_return AvatarFetchResult{AvatarFetchKind::Picture, answer.body};
    }
    co_return kindOnly(AvatarFetchKind::Refused);
}

}  // namespace vesk::kit
