// The password change in two steps: POST "v1/me/password/change" proves the current password and
// names the new one (the service answers 202 with a challenge id and mails a six-digit code);
// POST "v1/me/password/change/confirm" confirms the challenge with that code. Both go through
// postWithLocale with the held session's token; neither changes the stored profile.
//
// Contract: the checks, bodies and answer mappings below are pure functions of their arguments
// (the answers are outside input). postWithLocale and the two steps
// (Authentication::requestPasswordChange, Authentication::confirmPasswordChange) run on the
// session thread and take the Authentication's busy flag for the whole request. Passwords and
// codes exist only in the request body; they are never stored or logged.
#pragma once

#include "kit/coroutine/task.h"
#include "kit/http/http_request.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// The first step of a password change (Authentication::requestPasswordChange).
enum class PasswordChangeOutcome : std::uint32_t {
    ChallengeIssued = 0,     // 202 with a usable challenge id; the code is on its way by e-mail
    WrongPassword = 1,       // 403 INVALID_PASSWORD
    NewPasswordRefused = 2,  // the new password failed the local checks (nothing sent), or 400
    RateLimited = 3,         // 429
    MailUnavailable = 4,     // 503 MAIL_UNAVAILABLE
    Unauthorized = 5,        // 401
    Failed = 6,              // no answer, a 202 without a usable challenge id, any other status
    Refused = 7,             // the current password failed the local checks, or nothing was sent
};

// The second step of a password change (Authentication::confirmPasswordChange).
enum class PasswordConfirmOutcome : std::uint32_t {
    Changed = 0,       // 200
    WrongCode = 1,     // 403 INVALID_CODE
    Expired = 2,       // 410
    RateLimited = 3,   // 429
    Unauthorized = 4,  // 401
    Failed = 5,        // no answer, or any other status
    Refused = 6,       // the code or challenge id failed the local checks, or nothing was sent
};

class Authentication;

// What postWithLocale gives: sent false when it refused locally (then no answer); otherwise the
// service's answer, absent when the exchange produced none.
struct AuthorizedPostResult {
    bool sent = false;
    std::optional<HttpAnswer> answer;
};

// The first step's result; challengeId is the service's id lower-cased, only with ChallengeIssued.
struct PasswordChangeResult {
    PasswordChangeOutcome outcome = PasswordChangeOutcome::Failed;
    QString challengeId;
};

// A new password: passes isPasswordText and holds 8 to 72 UTF-8 bytes.
bool isNewPasswordText(const QString& password);
// Exactly six UTF-16 units, each "0" to "9".
bool isPasswordCodeText(const QString& code);

// {"currentPassword", "newPassword"} and {"challengeId", "code"}: compact, keys in sorted order.
QByteArray passwordChangeBody(const QString& current, const QString& fresh);
QByteArray passwordConfirmBody(const QString& challengeId, const QString& code);

// 202 with a "challengeId" string that is a UUID once lower-cased: ChallengeIssued with that id;
// 202 without one: Failed. 400 NewPasswordRefused, 401 Unauthorized, 403 INVALID_PASSWORD
// WrongPassword, 429 RateLimited, 503 MAIL_UNAVAILABLE MailUnavailable, anything else Failed.
PasswordChangeResult evaluatePasswordChangeAnswer(const HttpAnswer& answer);
// 200 Changed (the body is not read), 401 Unauthorized, 403 INVALID_CODE WrongCode, 410 Expired,
// 429 RateLimited, anything else Failed.
PasswordConfirmOutcome evaluatePasswordConfirmAnswer(const HttpAnswer& answer);

// POSTs `body` to `url` with the held session's token, and "Accept-Language" with the language
// (in Latin-1) only when `language` is not empty; otherwise the request keeps the wildcard every
// request carries (request_identity.h). Not sent while closing, without a held profile,
// without a bound device or while another request is in flight. A 401 to the held session (same
// token) is reported through Authentication::reportUnauthorized.
Task<AuthorizedPostResult> postWithLocale(Authentication& authentication, QUrl url, QByteArray body,
                                          QString language);

}  // namespace vesk::kit
