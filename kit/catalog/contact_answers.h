// The strict parsers of the people answers: the three lists, the lookup, and the chat decision a
// contact gives. Pure apart from one network-log line per contact whose decision code is unknown;
// none throws. A list is taken whole or not at all: one bad element, or a number that occurs
// twice, refuses it.
#pragma once

#include "kit/catalog/contact_records.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vesk::kit {

// The body of GET v1/contacts. A contact whose decision code is unknown is kept as not
// authorised with decision version 0, and "record from a newer server: contact decision" is
// logged.
std::optional<QList<ContactRecord>> parseContactList(const QByteArray& body);

// The "items" member of GET v1/contact-requests.
std::optional<QList<ContactRequestRecord>> parseContactRequests(const QJsonValue& items);

// The body of GET v1/blocked-users.
std::optional<QList<BlockedUserRecord>> parseBlockedUsers(const QByteArray& body);

// A lookup answer that holds together: no user when nobody has the number.
struct LookupAnswer {
    std::optional<FoundUser> user;
};
// The body of GET /v1/users/by-number/{number} for the canonical `number` asked for.
std::optional<LookupAnswer> parseUserLookup(const QByteArray& body, const QString& number);

// The chat decision of a contact with a chat and a known decision; none otherwise.
std::optional<ChatDecisionEntry> contactSendDecision(const ContactRecord& record);

}  // namespace vesk::kit
