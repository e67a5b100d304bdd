/*
 * Sends the chat list, removal and read report requests and turns what comes back into a value or
 * a ChatFailure. They all go through deviceAuthorizedRequest, which sends nothing without a bearer
 * token, and then judge the status before the body. The list and the removal share the client's
 * busy guard, so one ends with Busy while the other runs; read reports do not take it. Ids are
 * checked before a URL is built from them.
 */
#include "kit/catalog/chat_client.h"

#include "kit/catalog/authorized_request.h"
#include "kit/http/error_code.h"
#include "kit/http/http_exchange.h"
#include "kit/http/http_status.h"
#include "kit/http/value_checks.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk::kit {
namespace {

// The codes with which the service refuses a read point for good.
bool isReadRefusal(const QString& code) {
    return code == QLatin1String("CHAT_NOT_FOUND") || code == QLatin1String("MESSAGE_NOT_FOUND") ||
           code == QLatin1String("CHAT_ACCESS_DENIED");
}

}  // namespace

// For answers that are not a success: callers test for kHttpOk first, as 200 would come out as
// Invalid here, just like 404 or 302.
ChatFailure classifyChatStatus(int status) {
    if (status == 401) return ChatFailure::Unauthorized;
    // 408 and 425 join the server errors because the same request may succeed later.
    if (status == 408 || status == 425 || (status >= 500 && status <= 599)) return ChatFailure::Unavailable;
    if (status == 429) return ChatFailure::RateLimited;
    return ChatFailure::Invalid;
}

// The url, method, body and device id are taken by value so that the coroutine owns them across
// its suspension; `client` is a reference and must outlive the task.
Task<DeviceAuthorizedOutcome> deviceAuthorizedRequest(ChatClient& client, QUrl url, QByteArray method,
                                                      bool largeAnswer, QByteArray body, QString deviceId) {
    const CheckedBearer bearer = checkedBearer(*client.authorization);
    if (bearer.state == BearerState::SignedOut) co_return DeviceAuthorizedOutcome{std::nullopt, ChatFailure::Unauthorized};
    if (bearer.state == BearerState::Closing) co_return DeviceAuthorizedOutcome{std::nullopt, ChatFailure::Closing};
    if (!bearer.token) co_return DeviceAuthorizedOutcome{std::nullopt, ChatFailure::UnusableToken};

    QList<HttpHeader> headers;
    if (!deviceId.isEmpty()) headers.append({QByteArrayLiteral("X-Vesk-Device-Id"), deviceId.toUtf8()});
    std::optional<QByteArray> jsonBody;
    // An empty body means no body at all, which is how the GET and DELETE callers pass it.
    if (!body.isEmpty()) jsonBody = std::move(body);
    Task<HttpOutcome> exchange =
        runHttpExchange(client.network, authorizedRequest(std::move(url), std::move(method), *bearer.token,
                                                          std::move(jsonBody), largeAnswer, std::move(headers)));
    HttpOutcome outcome = co_await exchange;
    if (!outcome.answer) co_return DeviceAuthorizedOutcome{std::nullopt, ChatFailure::Unavailable};
    // Reported here for all three calls. The answer is still passed on, and classifyChatStatus
    // then makes it Unauthorized.
    if (outcome.answer->status == 401) client.authorization->reportUnauthorized();
    // The failure beside an answer has no meaning; callers read it only when the answer is absent.
    co_return DeviceAuthorizedOutcome{std::move(outcome.answer), ChatFailure::Unavailable};
}

Task<ChatListResult> fetchChats(ChatClient& client) {
    const BusyGuard guard(client.busy);
    if (!guard.held()) co_return ChatListResult{std::nullopt, ChatFailure::Busy};

    Task<DeviceAuthorizedOutcome> request = deviceAuthorizedRequest(
        client, endpointPath(*client.endpoints, QStringLiteral("v1/chats")), "GET", true, {}, {});
    const DeviceAuthorizedOutcome outcome = co_await request;
    if (!outcome.answer) co_return ChatListResult{std::nullopt, outcome.failure};
    if (outcome.answer->status != kHttpOk) co_return ChatListResult{std::nullopt, classifyChatStatus(outcome.answer->status)};

    std::optional<QList<ChatListItem>> chats = parseChatList(outcome.answer->body);
    if (!chats) co_return ChatListResult{std::nullopt, ChatFailure::Invalid};
    // Invalid only fills the field here: a present list is what marks success.
    co_return ChatListResult{std::move(chats), ChatFailure::Invalid};
}

Task<ChatRemovalResult> removeChat(ChatClient& client, QString chatId) {
    // The guard ends with this coroutine, so the refresh that ChatCatalog::removeChat runs after
    // awaiting it can take the guard in turn.
    const BusyGuard guard(client.busy);
    if (!guard.held()) co_return ChatRemovalResult{std::nullopt, ChatFailure::Busy};
    if (!isUuidText(chatId)) co_return ChatRemovalResult{std::nullopt, ChatFailure::Invalid};

    Task<DeviceAuthorizedOutcome> request =
        deviceAuthorizedRequest(client, chatEndpoint(*client.endpoints, chatId), "DELETE", false, {}, {});
    const DeviceAuthorizedOutcome outcome = co_await request;
    if (!outcome.answer) co_return ChatRemovalResult{std::nullopt, outcome.failure};
    if (outcome.answer->status != kHttpOk) {
        co_return ChatRemovalResult{std::nullopt, classifyChatStatus(outcome.answer->status)};
    }
    std::optional<ChatRemovalPoint> removal = parseChatRemoval(outcome.answer->body, chatId);
    if (!removal) co_return ChatRemovalResult{std::nullopt, ChatFailure::Invalid};
    co_return ChatRemovalResult{std::move(removal), ChatFailure::Invalid};
}

Task<ChatReadResult> markChatRead(ChatClient& client, QString chatId, QString deviceId, QString readUpToMessageId) {
    if (!isUuidText(chatId) || !isUuidText(deviceId) || !isUuidText(readUpToMessageId)) {
        co_return ChatReadResult{std::nullopt, ChatFailure::Invalid};
    }
    QUrl url = chatEndpoint(*client.endpoints, chatId);
    // The path is read decoded and set in decoded mode, so an escape already in it is not escaped
    // twice.
    url.setPath(url.path(QUrl::FullyDecoded) + QLatin1String("/read"), QUrl::DecodedMode);
    QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("readUpToMessageId"), readUpToMessageId}})
                          .toJson(QJsonDocument::Compact);

    Task<DeviceAuthorizedOutcome> request =
        deviceAuthorizedRequest(client, std::move(url), "POST", false, std::move(body), deviceId);
    const DeviceAuthorizedOutcome outcome = co_await request;
    if (!outcome.answer) co_return ChatReadResult{std::nullopt, outcome.failure};
    const HttpAnswer& answer = *outcome.answer;
    if (answer.status == kHttpOk) {
        if (!isChatReadAnswer(answer.body, chatId)) co_return ChatReadResult{std::nullopt, ChatFailure::Invalid};
        co_return ChatReadResult{true, ChatFailure::Invalid};
    }
    if (answer.status == kHttpForbidden || answer.status == kHttpNotFound) {
        // False is a value, not a failure: the service refused this read point for good. A 403 or
        // 404 with another code becomes Unavailable, where classifyChatStatus would have said
        // Invalid.
        if (isReadRefusal(readErrorCode(answer))) co_return ChatReadResult{false, ChatFailure::Invalid};
        co_return ChatReadResult{std::nullopt, ChatFailure::Unavailable};
    }
    co_return ChatReadResult{std::nullopt, classifyChatStatus(answer.status)};
}

}  // namespace vesk::kit
