// The records of the people lists and the lookup, as the contact client hands them on. Texts are
// taken as received once their form is checked (numbers canonical decimal, names short text,
// times RFC 3339, chat ids lower-case UUIDs).
#pragma once

#include "kit/auth/send_decision_name.h"
#include "kit/catalog/chat_list_item.h"
#include "kit/catalog/peer_decision.h"
#include "kit/json/avatar_reference.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

struct ContactRecord {
    QString userNumber;  // "number"
    QString displayName;
    QString alias;
    bool online = false;
    PeerDecision decision = PeerDecision::NotAuthorized;
    std::int64_t relationRevision = 0;  // at least 1
    std::int64_t decisionVersion = 0;   // at least 1, or 0 when the decision code was unknown
    QString conversationId;             // "chatId" lower-cased; empty when there is none
    std::optional<AvatarReference> avatar;

    friend bool operator==(const ContactRecord&, const ContactRecord&) = default;
};

// An incoming contact request.
struct ContactRequestRecord {
    QString userNumber;
    QString displayName;
    bool online = false;
    QString requestedAt;
    std::int64_t relationRevision = 0;  // at least 1

    friend bool operator==(const ContactRequestRecord&, const ContactRequestRecord&) = default;
};

struct BlockedUserRecord {
    QString userNumber;
    QString displayName;
    QString alias;
    QString blockedAt;

    friend bool operator==(const BlockedUserRecord&, const BlockedUserRecord&) = default;
};

// The person a lookup found.
struct FoundUser {
    QString userNumber;  // the number that was asked for
    QString displayName;
    bool online = false;
    std::int64_t relationRevision = 0;  // at least 0; 0 when the answer carries none

    friend bool operator==(const FoundUser&, const FoundUser&) = default;
};

// The send decision of one contact's chat, ready for adoption by the contact catalogue.
struct ChatDecisionEntry {
    QString conversationId;  // lower-case UUID
    SendDecisionCode code = SendDecisionCode::NotAuthorized;
    std::int64_t relationRevision = 0;  // at least 1
    std::int64_t decisionVersion = 0;   // at least 1

    friend bool operator==(const ChatDecisionEntry&, const ChatDecisionEntry&) = default;
};

}  // namespace vesk::kit
