// ChatClient: the chat calls of the service (the list, removal of one chat, the read report).
//
// Contract:
// - A context of pointers owned by the session (endpoints, network client, authentication), which
//   must outlive every Task made here, and one busy flag. The calls are free functions over it,
//   lazy coroutines on the session thread; none throws for a refused or malformed answer, and an
//   exception of the HTTP exchange itself reaches the caller after the flag is cleared.
// - The list fetch and the removal run one at a time per client: while one runs, the other (or a
//   second of the same) ends at once with ChatFailure::Busy and sends nothing. The flag is cleared
//   when the call ends by any road, also when its suspended coroutine is destroyed. The read
//   report neither checks nor sets it.
// - Every URL is built on the endpoints' current host; no call retries or fails over.
// - Every 401 is reported to the authentication before the caller sees Unauthorized.
#pragma once

#include "kit/auth/authentication.h"
#include "kit/catalog/chat_answers.h"
#include "kit/catalog/chat_list_item.h"
#include "kit/coroutine/task.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/http_request.h"
#include "kit/http/network_client.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// Why a call of the chat client gave no value (ChatClient); travels on to the chat catalogue.
enum class ChatFailure : std::uint32_t {
    UnusableToken = 0,  // the held token is not an opaque token; nothing sent
    Unauthorized = 1,   // no signed-in profile (nothing sent), or 401
    Closing = 2,        // the authentication is closing; nothing sent
    RateLimited = 3,    // 429
    Unavailable = 4,    // no answer, 408, 425, 5xx; for the read report an unknown 403/404 code
    Invalid = 5,        // an argument refused before sending, any other status, or a bad body
    Busy = 6,           // a list fetch or removal of the same client is running; nothing sent
};

struct ChatClient {
    ApiEndpoints* endpoints = nullptr;
    NetworkClient* network = nullptr;
    // The session's authentication: its token, and the one place a 401 is reported.
    Authentication* authorization = nullptr;
    bool busy = false;
};

// One authorised exchange: an answer of any status, or no answer and why.
struct DeviceAuthorizedOutcome {
    std::optional<HttpAnswer> answer;
    ChatFailure failure = ChatFailure::Unavailable;  // meaningful when answer is empty
};

struct ChatListResult {
    std::optional<QList<ChatListItem>> chats;  // in the service's order
    ChatFailure failure = ChatFailure::Invalid;  // meaningful when chats is empty
};

struct ChatRemovalResult {
    std::optional<ChatRemovalPoint> removal;
    ChatFailure failure = ChatFailure::Invalid;
};

struct ChatReadResult {
    // true: the service took the read point; false: it refused it with a known error code.
    std::optional<bool> accepted;
    ChatFailure failure = ChatFailure::Invalid;
};

// 401 Unauthorized, 408/425/5xx Unavailable, 429 RateLimited, anything else Invalid.
ChatFailure classifyChatStatus(int status);

// The bearer token of the session, the body (as JSON) when not empty, the answer bound (the list
// bound with `largeAnswer`) and, when `deviceId` is not empty, "X-Vesk-Device-Id".
Task<DeviceAuthorizedOutcome> deviceAuthorizedRequest(ChatClient& client, QUrl url, QByteArray method,
                                                      bool largeAnswer, QByteArray body, QString deviceId);

// GET v1/chats.
Task<ChatListResult> fetchChats(ChatClient& client);
// DELETE /v1/chats/{chatId}; the chat id must be a lower-case UUID.
Task<ChatRemovalResult> removeChat(ChatClient& client, QString chatId);
// POST /v1/chats/{chatId}/read with {"readUpToMessageId"}; all three ids lower-case UUIDs.
Task<ChatReadResult> markChatRead(ChatClient& client, QString chatId, QString deviceId, QString readUpToMessageId);

}  // namespace vesk::kit
