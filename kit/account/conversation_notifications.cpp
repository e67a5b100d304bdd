/*
 * Reads and changes one chat's mute setting over HTTP. Both entry points check their arguments
 * first and then run notificationSettingsExchange, which holds the client's in-flight flag, takes
 * the bearer token, sends the request and turns the answer into a setting or a failure. A 200 goes
 * through parseNotificationAnswer, a 401 is handled in place and other statuses go to refusal. The
 * revision tag links the two directions: a change sends it as "If-Match", and a 200 must return
 * the tag of its own body's revision.
 */
#include "kit/account/conversation_notifications.h"

#include "kit/auth/authentication.h"
#include "kit/http/error_code.h"
#include "kit/http/http_exchange.h"
#include "kit/http/http_status.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"

#include <QJsonObject>
#include <QJsonValue>

#include <utility>

namespace vesk::kit {
namespace {

const QString kSettingsPathSuffix = QStringLiteral("/notification-settings");
const QString kRevisionConflict = QStringLiteral("NOTIFICATION_SETTING_REVISION_CONFLICT");
const QString kMutationIdConflict = QStringLiteral("MUTATION_ID_CONFLICT");
const QString kChatAccessDenied = QStringLiteral("CHAT_ACCESS_DENIED");
// The same number is written out in both literals of notificationChangeBody, so the two places
// have to change together.
constexpr std::int64_t kSettingsVersion = 1;

NotificationResult failed(NotificationFailure failure) { return NotificationResult{std::nullopt, failure}; }

// The failure of any answer but a 200, in the order the statuses are decided.
NotificationFailure refusal(int status, const QString& code, bool change) {
    if (status == kHttpBadRequest || status == kHttpPreconditionRequired) return NotificationFailure::Invalid;
    // A 403 is decided by its error code; with neither of the two codes tested here it falls
    // through to Failed.
    if (status == kHttpForbidden && code == kChatAccessDenied) return NotificationFailure::AccessDenied;
    if (status == kHttpForbidden && code == QLatin1String(kDeviceNotBoundCode)) {
        return NotificationFailure::SessionUnavailable;
    }
    // Only a change can conflict: a 409 to a read, or one with another code, ends as Failed.
    if (change && status == kHttpConflict && (code == kRevisionConflict || code == kMutationIdConflict)) {
        return NotificationFailure::Conflict;
    }
    if (status == kHttpTooManyRequests) return NotificationFailure::RateLimited;
    if (status == kHttpRequestTimeout || status == kHttpTooEarly || isServerErrorStatus(status)) {
        return NotificationFailure::NoAnswer;
    }
    return NotificationFailure::Failed;
}

}  // namespace

// Revision 7 gives "notification-7" with the double quotes included, since they belong to the
// entity tag syntax. The sent "If-Match" and the check of the received "ETag" both use this form.
QByteArray notificationTag(std::int64_t revision) {
    return QByteArrayLiteral("\"notification-") + QByteArray::number(static_cast<qlonglong>(revision)) +
           QByteArrayLiteral("\"");
}

QByteArray notificationChangeBody(bool muted) {
    return muted ? QByteArrayLiteral("{\"muted\":true,\"version\":1}")
                 : QByteArrayLiteral("{\"muted\":false,\"version\":1}");
}

std::optional<NotificationSetting> parseNotificationAnswer(const HttpAnswer& answer, const QString& chatId) {
    const std::optional<QJsonObject> object = parseJsonObject(answer.body);
    if (!object) return std::nullopt;

    // Read first because both the rule for the time and the expected tag depend on it.
    const std::optional<std::int64_t> revision = readJsonNonNegativeInteger(object->value(QStringLiteral("revision")));
    if (!revision) return std::nullopt;

    // The flag keeps a member of the wrong type apart from a missing one, which leaves the text
    // null.
    bool updatedAtTyped = true;
    const QString updatedAt = optionalJsonString(*object, QStringLiteral("updatedAt"), updatedAtTyped);
    if (!updatedAtTyped) return std::nullopt;
    // A setting never written may come without a time; any other must carry a valid one.
    if (*revision != 0 || !updatedAt.isNull()) {
        // Revision 0 without a time skips this check, revision 0 with a time must pass it, and
        // revision 3 without one is refused.
        if (updatedAt.isNull() || updatedAt.toUtf8().size() > kNotificationUpdatedAtLimit ||
            !isTimestampText(updatedAt)) {
            return std::nullopt;
        }
    }

    const QJsonValue muted = object->value(QStringLiteral("muted"));
    // toBool() would read any other type as false, so a malformed answer would pass for an unmuted
    // chat.
    if (!muted.isBool()) return std::nullopt;
    // An unreadable version gives an empty optional, which never equals 1, so it is refused here
    // too.
    if (readJsonInteger(object->value(QStringLiteral("version"))) != kSettingsVersion) return std::nullopt;
    const QJsonValue answeredChat = object->value(QStringLiteral("chatId"));
    if (!answeredChat.isString() || answeredChat.toString() != chatId) return std::nullopt;
    if (answer.header(QByteArrayLiteral("ETag")) != notificationTag(*revision)) return std::nullopt;

    return NotificationSetting{chatId, muted.toBool(), *revision};
}

Task<NotificationResult> notificationSettingsExchange(ConversationNotifications& client, QString chatId,
                                                      std::optional<QByteArray> body, QList<HttpHeader> headers) {
    // Has to come before the guard: a guard made on this path would clear the flag of the exchange
    // that is still running.
    if (client.inFlight) co_return failed(NotificationFailure::Busy);
    // Clears the flag on every way out, the destruction of this frame while it waits included.
    const BusyGuard inFlight(client.inFlight);

    const BearerAuthorization bearer = client.authorization.bearerAuthorization();
    if (bearer.state == BearerState::SignedOut) co_return failed(NotificationFailure::Unauthorized);
    if (bearer.state == BearerState::Closing) co_return failed(NotificationFailure::SessionUnavailable);
    if (!isOpaqueToken(bearer.token)) co_return failed(NotificationFailure::Unauthorized);

    // Kept for after the wait, when the body has been moved into the request and refusal needs to
    // know whether a conflict is possible.
    const bool change = body.has_value();
    HttpRequest request;
    // The chat id is not checked here; both callers have passed it through isUuidText before it
    // becomes part of the path.
    request.url = chatEndpoint(*client.endpoints, chatId);
    request.url.setPath(request.url.path() + kSettingsPathSuffix);
    request.method = change ? QByteArrayLiteral("PUT") : QByteArrayLiteral("GET");
    request.bearer = bearer.token;
    request.jsonBody = std::move(body);
    request.headers = std::move(headers);
    request.responseBound = kNotificationAnswerBound;

    Task<HttpOutcome> exchange = runHttpExchange(client.network, std::move(request));
    const HttpOutcome outcome = co_await exchange;
    if (!outcome.answer) co_return failed(NotificationFailure::NoAnswer);

    const HttpAnswer& answer = *outcome.answer;
    if (answer.status == kHttpOk) {
        std::optional<NotificationSetting> setting = parseNotificationAnswer(answer, chatId);
        if (!setting) co_return failed(NotificationFailure::Failed);
        // The failure value is only a filler; the setting being present is what marks success.
        co_return NotificationResult{std::move(setting), NotificationFailure::Invalid};
    }
    if (answer.status == kHttpUnauthorized) {
        client.authorization.authorizationState();
        co_return failed(NotificationFailure::Unauthorized);
    }
    co_return failed(refusal(answer.status, readErrorCode(answer), change));
}

Task<NotificationResult> readNotificationSettings(ConversationNotifications& client, QString chatId) {
    if (!isUuidText(chatId)) co_return failed(NotificationFailure::Invalid);
    Task<NotificationResult> exchange = notificationSettingsExchange(client, std::move(chatId), std::nullopt, {});
    co_return co_await exchange;
}

Task<NotificationResult> writeNotificationSettings(ConversationNotifications& client, QString chatId, bool muted,
                                                   std::int64_t revision, QString mutationId) {
    // Revision 0 is allowed, so a setting never written can be changed with the tag
    // "notification-0". These checks run before the exchange, so bad arguments answer Invalid even
    // while the client is busy.
    if (!isUuidText(chatId) || !isUuidText(mutationId) || revision < 0) {
        co_return failed(NotificationFailure::Invalid);
    }
    // The conversion to Latin-1 loses nothing, because a mutation id that passed isUuidText is
    // plain ASCII.
    QList<HttpHeader> headers{
        {QByteArrayLiteral("Idempotency-Key"), mutationId.toLatin1()},
        {QByteArrayLiteral("If-Match"), notificationTag(revision)},
    };
    Task<NotificationResult> exchange =
        notificationSettingsExchange(client, std::move(chatId), notificationChangeBody(muted), std::move(headers));
    co_return co_await exchange;
}

}  // namespace vesk::kit
