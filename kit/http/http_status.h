// The HTTP statuses the client's REST calls name, and the rule several of them share for an
// answer that is no verdict yet. Pure; a status is any integer the exchange reported.
#pragma once

namespace vesk::kit {

inline constexpr int kHttpOk = 200;
inline constexpr int kHttpAccepted = 202;
inline constexpr int kHttpBadRequest = 400;
inline constexpr int kHttpUnauthorized = 401;
inline constexpr int kHttpForbidden = 403;
inline constexpr int kHttpRequestTimeout = 408;
inline constexpr int kHttpConflict = 409;
inline constexpr int kHttpGone = 410;
inline constexpr int kHttpTooEarly = 425;
inline constexpr int kHttpTooManyRequests = 429;
inline constexpr int kHttpServiceUnavailable = 503;
inline constexpr int kHttpFirstServerError = 500;
inline constexpr int kHttpLastServerError = 599;
// Named by the avatar calls.
inline constexpr int kHttpNoContent = 204;
inline constexpr int kHttpNotModified = 304;
inline constexpr int kHttpNotFound = 404;
// Named by the notification settings calls.
inline constexpr int kHttpPreconditionRequired = 428;
// Named by the abuse reports.
inline constexpr int kHttpCreated = 201;
inline constexpr int kHttpUnprocessableContent = 422;

// 500 to 599.
constexpr bool isServerErrorStatus(int status) noexcept {
    return status >= kHttpFirstServerError && status <= kHttpLastServerError;
}

// 408, 425, 429 and 500..599: the service gave no usable answer now; asking again later may.
constexpr bool isTransientHttpStatus(int status) noexcept {
    return status == kHttpRequestTimeout || status == kHttpTooEarly || status == kHttpTooManyRequests ||
           (status >= kHttpFirstServerError && status <= kHttpLastServerError);
}

}  // namespace vesk::kit
