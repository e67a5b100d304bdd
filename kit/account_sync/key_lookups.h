// The two REST key lookups of the account sync: the signed-in account's own key generations
// (GET "v1/account/keys") and the account capability of a one-to-one chat's other member (GET
// "/v1/chats/{chatId}/account-capability", optionally of one generation).
//
// Contract:
// - Lazy coroutines on the session thread: nothing is sent until the Task is awaited. The
//   context's endpoints and network client are owned by the session and outlive every Task.
// - Nothing is cached: every call is a fresh request with the bearer token the caller took from
//   its connection lease. Nothing is logged here (the callers log); the token never is.
// - Answers are judged whole: one element that breaks a rule makes the answer Malformed. An
//   exchange that gave no answer (transport, time or size failure) is RetryLater. An exception of
//   the exchange itself reaches the awaiting caller unchanged.
// - The readers below are the pure halves of the two lookups (what a received answer means), so
//   that they can be tested and fuzzed without a network.
#pragma once

#include "kit/coroutine/task.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/http_request.h"
#include "kit/http/network_client.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// What the own key list lookup answered (fetchAccountKeys).
enum class AccountKeysKind : std::int32_t {
    Fetched = 0,
    Unauthorized = 1,  // 401 or 403
    RetryLater = 2,    // no answer, 408, 425, 429 or 5xx
    Malformed = 3,     // any other status, or an answer that breaks a rule
};

// What the chat capability lookup answered (fetchChatAccountCapability).
enum class ChatCapabilityKind : std::int32_t {
    Fetched = 0,
    NotFound = 1,      // 404
    Unauthorized = 2,  // 401
    Forbidden = 3,     // 403
    RetryLater = 4,    // no answer, 408, 425, 429 or 5xx
    Malformed = 5,     // any other status, an answer that breaks a rule, or an invalid argument
};

// What a lookup needs of the session: the current API host and the network client.
struct KeyLookupContext {
    ApiEndpoints* endpoints = nullptr;
    NetworkClient* network = nullptr;
};

// One generation of the account's keys, as the service lists it (its public key is checked, then
// dropped).
struct AccountKeyGeneration {
    std::int64_t generation = 0;  // 1..2147483647, unique within one answer
    QString status;               // "active" or "withdrawn"
    QString capabilityBundle;     // a JSON object in text form, 1..2048 UTF-8 bytes

    bool operator==(const AccountKeyGeneration&) const = default;
};

struct AccountKeysOutcome {
    AccountKeysKind kind = AccountKeysKind::Malformed;
    QList<AccountKeyGeneration> generations;  // Fetched only, in the answer's order

    bool operator==(const AccountKeysOutcome&) const = default;
};

struct ChatAccountCapability {
    ChatCapabilityKind kind = ChatCapabilityKind::Malformed;
    QString capabilityBundle;  // Fetched only
    bool active = false;       // Fetched only: the status was "active"

    bool operator==(const ChatAccountCapability&) const = default;
};

Task<AccountKeysOutcome> fetchAccountKeys(KeyLookupContext context, QString bearerToken);

// The chat id must be a lower-case UUID and a given generation lie in 1..2147483647, else the
// answer is Malformed and nothing is sent.
Task<ChatAccountCapability> fetchChatAccountCapability(KeyLookupContext context, QString bearerToken,
                                                       QString chatId,
                                                       std::optional<std::int64_t> generation = std::nullopt);

// What an exchange's outcome means for the own key list.
AccountKeysOutcome readAccountKeysAnswer(const HttpOutcome& outcome);

// What an exchange's outcome means for the chat capability requested at `requested` (the final
// URL must equal it), with the generation asked for, if any.
ChatAccountCapability readChatCapabilityAnswer(const HttpOutcome& outcome, const QUrl& requested,
                                               std::optional<std::int64_t> generation);

}  // namespace vesk::kit
