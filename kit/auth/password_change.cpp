/*
 * Checks what the person typed, builds the two request bodies and turns the service's answers into
 * outcomes for both steps of a password change. No state is held and nothing is sent. The
 * challenge id taken from the first answer is what passwordConfirmBody puts in the second request.
 * Status decides first; the error code in the body is read only for 403, and in the first step for
 * 503.
 */
#include "kit/auth/password_change.h"

#include "kit/auth/credential_checks.h"
#include "kit/http/http_status.h"
#include "kit/http/error_code.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/limits.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace vesk::kit {
namespace {


constexpr char kInvalidCode[] = "INVALID_CODE";
constexpr char kMailUnavailable[] = "MAIL_UNAVAILABLE";

}  // namespace

// The limit counts UTF-8 bytes, not characters: 40 times "é" is 80 bytes and is refused, though it
// is only 40 units long.
bool isNewPasswordText(const QString& password) {
    if (!isPasswordText(password)) return false;
    const qsizetype bytes = password.toUtf8().size();
    return bytes >= kMinNewPasswordBytes && bytes <= kMaxNewPasswordBytes;
}

bool isPasswordCodeText(const QString& code) {
    if (code.size() != kPasswordCodeDigits) return false;
    for (const QChar unit : code) {
        // Compares with the ASCII range because QChar::isDigit would also let digits of other
        // scripts through.
        if (unit < QLatin1Char('0') || unit > QLatin1Char('9')) return false;
    }
    return true;
}

QByteArray passwordChangeBody(const QString& current, const QString& fresh) {
    return compactJson(
        QJsonObject{{QStringLiteral("currentPassword"), current}, {QStringLiteral("newPassword"), fresh}});
}

QByteArray passwordConfirmBody(const QString& challengeId, const QString& code) {
    return compactJson(QJsonObject{{QStringLiteral("challengeId"), challengeId}, {QStringLiteral("code"), code}});
}

PasswordChangeResult evaluatePasswordChangeAnswer(const HttpAnswer& answer) {
    // Starts as Failed with an empty id, so a branch that returns without setting anything reports
    // Failed.
    PasswordChangeResult result;
    switch (answer.status) {
    case kHttpAccepted: {
        const std::optional<QJsonObject> document = parseJsonObject(answer.body);
        const QJsonValue id = document ? document->value(QLatin1String("challengeId")) : QJsonValue();
        // Lower-cased before the check, so an upper-case id passes and is returned in lower case;
        // a missing or non-string id becomes empty text and stays Failed.
        const QString lowered = id.isString() ? id.toString().toLower() : QString();
        if (isUuidText(lowered)) result = {PasswordChangeOutcome::ChallengeIssued, lowered};
        return result;
    }
    case kHttpBadRequest: result.outcome = PasswordChangeOutcome::NewPasswordRefused; return result;
    case kHttpUnauthorized: result.outcome = PasswordChangeOutcome::Unauthorized; return result;
    case kHttpForbidden:
        if (readErrorCode(answer) == QLatin1String(kInvalidPasswordCode)) result.outcome = PasswordChangeOutcome::WrongPassword;
        return result;
    case kHttpTooManyRequests: result.outcome = PasswordChangeOutcome::RateLimited; return result;
    case kHttpServiceUnavailable:
        if (readErrorCode(answer) == QLatin1String(kMailUnavailable)) result.outcome = PasswordChangeOutcome::MailUnavailable;
        return result;
    default: return result;
    }
}

PasswordConfirmOutcome evaluatePasswordConfirmAnswer(const HttpAnswer& answer) {
    switch (answer.status) {
    case kHttpOk: return PasswordConfirmOutcome::Changed;
    case kHttpUnauthorized: return PasswordConfirmOutcome::Unauthorized;
    case kHttpForbidden:
        // A 403 with another code, or none, must not be shown as a mistyped code.
        return readErrorCode(answer) == QLatin1String(kInvalidCode) ? PasswordConfirmOutcome::WrongCode
                                                                     : PasswordConfirmOutcome::Failed;
    case kHttpGone: return PasswordConfirmOutcome::Expired;
    case kHttpTooManyRequests: return PasswordConfirmOutcome::RateLimited;
    default: return PasswordConfirmOutcome::Failed;
    }
}

}  // namespace vesk::kit
