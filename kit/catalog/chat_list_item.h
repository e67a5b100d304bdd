// One chat of the service's chat list and its strict parser, with the send decision object that
// the contact lists carry too.
//
// Contract: every function here is pure apart from one network-log line per item whose decision
// code is unknown; none throws. An item is taken only when every member has exactly its type and
// form; the list parser takes a list only when every item is taken and no chat id (after
// lower-casing) and no peer number occurs twice, so a partial list is never returned.
#pragma once

#include "kit/auth/send_decision_name.h"
#include "kit/json/avatar_reference.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// "messageSendDecision" as read: the code text as received, both counters at least 1.
struct ParsedSendDecision {
    QString code;
    std::int64_t relationRevision = 0;
    std::int64_t decisionVersion = 0;
};

// A send decision whose code the client knows.
struct ChatSendDecision {
    SendDecisionCode code = SendDecisionCode::NotAuthorized;
    std::int64_t relationRevision = 0;
    std::int64_t decisionVersion = 0;

    friend bool operator==(const ChatSendDecision&, const ChatSendDecision&) = default;
};

// How far the person has read a chat.
struct ChatReadPoint {
    QString messageId;  // lower-case UUID
    QString at;         // RFC 3339 as received

    friend bool operator==(const ChatReadPoint&, const ChatReadPoint&) = default;
};

struct ChatListItem {
    QString chatId;                           // lower-case UUID
    QString peerNumber;                       // canonical decimal
    QString peerDisplayName;                  // short text, may be empty
    bool peerOnline = false;
    std::optional<AvatarReference> peerAvatar;
    std::int64_t unreadCount = 0;             // at least 0
    QString lastMessageAt;                    // null when the service sent none; RFC 3339 otherwise
    std::optional<ChatSendDecision> sendDecision;  // none when the code text was unknown
    std::optional<ChatReadPoint> readUpTo;

    friend bool operator==(const ChatListItem&, const ChatListItem&) = default;
};

// An object whose "code" is a string and whose "relationRevision" and "decisionVersion" are JSON
// integers of at least 1.
std::optional<ParsedSendDecision> parseSendDecision(const QJsonValue& value);

// The decision with its code decoded; none for a code text outside the five known ones.
std::optional<ChatSendDecision> decodeSendDecision(const ParsedSendDecision& parsed);

// One element of "items"; logs "record from a newer server: send decision" when its decision code
// is unknown (the item is kept without a decision).
std::optional<ChatListItem> parseChatItem(const QJsonValue& value);

// The body of a chat list answer: a JSON object whose "items" is an array of items, none
// repeating a chat id or a peer number.
std::optional<QList<ChatListItem>> parseChatList(const QByteArray& body);

}  // namespace vesk::kit
