// ConversationNotifications: whether a chat is muted, read (GET) and changed (PUT) on the service
// at "/v1/chats/<id>/notification-settings". The service keeps the setting with a revision; the
// client keeps no copy of its own.
//
// Contract:
// - A change names the revision it was made from ("If-Match": the tag "notification-<n>" in
//   double quotes) and carries the caller's mutation id ("Idempotency-Key"). An answer counts only
//   when it is a 200 whose JSON body is valid, names exactly the requested chat id, and whose
//   "ETag" header (name in any case) is byte for byte the tag of the body's revision.
// - Each client runs one exchange at a time: a second one while it runs answers Busy at once and
//   sends nothing. The flag is cleared on every way out, also when the caller drops the Task
//   while it waits; a Task that never ran never touches it.
// - Local refusals (a chat or mutation id that is not a lower-case UUID text, a negative revision)
//   answer Invalid without a request and leave the flag alone.
// - An HTTP 401 is reported to the authorization before Unauthorized is answered. Nothing is
//   retried, logged or moved to another API host.
//
// The session holds one client (for the settings dialog); the message alerts hold another by
// shared ownership, so the two never block each other. Session thread only; the endpoints, the
// network client and the authorization outlive every client and every Task.
#pragma once

#include "kit/auth/enrollment_authorization_provider.h"
#include "kit/coroutine/task.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/http_request.h"
#include "kit/http/network_client.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// Why a notification settings call gave no setting (NotificationResult::failure); the abuse
// reports give the same numbers the same meaning.
enum class NotificationFailure : std::int32_t {
    Invalid = 0,             // refused as malformed, locally or by the service
    AccessDenied = 1,        // the account may not see this chat's settings
    Conflict = 2,            // a change met a newer revision or a reused mutation id
    Unauthorized = 3,        // no signed-in session, an unusable token, or HTTP 401
    SessionUnavailable = 4,  // the authentication is closing, or the device is not bound
    RateLimited = 5,         // HTTP 429
    NoAnswer = 6,            // no HTTP answer, or an answer meaning "try later"
    Failed = 7,              // any other answer, or an answer that failed validation
    Busy = 8,                // another exchange of the same client is running
};

// One chat's setting as the service confirmed it.
struct NotificationSetting {
    QString chatId;             // the chat id that was asked for
    bool muted = false;         // alerts for the chat are off
    std::int64_t revision = 0;  // the service's revision; 0 for a setting never written
};

struct NotificationResult {
    std::optional<NotificationSetting> setting;  // present exactly on success
    NotificationFailure failure = NotificationFailure::Invalid;  // meaningful only without a setting
};

// Largest answer body a settings call accepts; a longer one counts as no answer.
inline constexpr std::int64_t kNotificationAnswerBound = 8192;
// Longest accepted "updatedAt", in UTF-8 bytes.
inline constexpr qsizetype kNotificationUpdatedAtLimit = 128;

class ConversationNotifications {
public:
    ConversationNotifications(ApiEndpoints* endpoints, NetworkClient* network,
                              EnrollmentAuthorizationProvider& authorization)
        : endpoints(endpoints), network(network), authorization(authorization) {}
    ConversationNotifications(const ConversationNotifications&) = delete;
    ConversationNotifications& operator=(const ConversationNotifications&) = delete;

    ApiEndpoints* const endpoints;  // requests go to the current API host
    NetworkClient* const network;
    EnrollmentAuthorizationProvider& authorization;  // bearer token; told of an HTTP 401
    bool inFlight = false;                           // an exchange of this client is running
};

// The tag form of a revision: "notification-<revision>" in double quotes.
QByteArray notificationTag(std::int64_t revision);

// The compact change body {"muted":<muted>,"version":1}.
QByteArray notificationChangeBody(bool muted);

// GET of the chat's setting.
Task<NotificationResult> readNotificationSettings(ConversationNotifications& client, QString chatId);

// PUT of `muted`, made from `revision`, under the caller's `mutationId`. On success the setting's
// revision is the service's new one.
Task<NotificationResult> writeNotificationSettings(ConversationNotifications& client, QString chatId, bool muted,
                                                   std::int64_t revision, QString mutationId);

// The one exchange of both: a GET without a body, a PUT with one; the headers go out in order.
Task<NotificationResult> notificationSettingsExchange(ConversationNotifications& client, QString chatId,
                                                      std::optional<QByteArray> body, QList<HttpHeader> headers);

// The setting of a 200 answer to a request for `chatId`, or none when the body or the "ETag"
// header fails validation. Pure; exposed for its fuzz target.
std::optional<NotificationSetting> parseNotificationAnswer(const HttpAnswer& answer, const QString& chatId);

}  // namespace vesk::kit
