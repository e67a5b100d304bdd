// The HTTP statuses the account calls of the authentication map, by name, with the one range test
// they share.
#pragma once

namespace vesk::kit::http_status {

inline constexpr int kOk = 200;
inline constexpr int kAccepted = 202;
inline constexpr int kBadRequest = 400;
inline constexpr int kUnauthorized = 401;
inline constexpr int kForbidden = 403;
inline constexpr int kRequestTimeout = 408;
inline constexpr int kGone = 410;
inline constexpr int kTooManyRequests = 429;
inline constexpr int kServiceUnavailable = 503;

// 500 to 599.
constexpr bool isServerError(int status) { return status >= 500 && status <= 599; }

}  // namespace vesk::kit::http_status
