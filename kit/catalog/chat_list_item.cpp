/*
 * Turns the JSON body of a chat list answer into chat items and refuses the whole list at the
 * first bad element. parseChatList hands each array element to parseChatItem, which checks the
 * members in turn and returns at the first that fails. A send decision is read in two steps, shape
 * first and code second, so that a well-formed decision with an unknown code can be told from a
 * broken one. Nothing is kept between calls; the sets that catch repeats live for one parse.
 */
#include "kit/catalog/chat_list_item.h"

#include "kit/auth/send_decision_name.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/network/net_log.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace vesk::kit {
namespace {

// "readUpTo": an object must be a complete read point (nullopt in `point` and false returned
// otherwise); absent, null or any other type means no read point.
bool readReadPoint(const QJsonValue& value, std::optional<ChatReadPoint>& point) {
    // Cleared first, so an optional that came in filled cannot keep an old point when the value is
    // absent or refused.
    point.reset();
    if (!value.isObject()) return true;
    const QJsonObject object = value.toObject();
    const QJsonValue messageId = object.value(QLatin1String("messageId"));
    const QJsonValue at = object.value(QLatin1String("at"));
    if (!messageId.isString() || !at.isString()) return false;
    // Only the id is put into lower case, and before its check; the time text is stored just as it
    // was sent.
    ChatReadPoint read{messageId.toString().toLower(), at.toString()};
    if (!isUuidText(read.messageId) || !parseRfc3339(read.at)) return false;
    point = std::move(read);
    return true;
}

}  // namespace

std::optional<ParsedSendDecision> parseSendDecision(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue code = object.value(QLatin1String("code"));
    const std::optional<std::int64_t> revision = readJsonPositiveInteger(object.value(QLatin1String("relationRevision")));
    const std::optional<std::int64_t> version = readJsonPositiveInteger(object.value(QLatin1String("decisionVersion")));
    // An empty optional covers a missing member, a wrong type and a value below 1 alike, so 0 is
    // refused here too.
    if (!code.isString() || !revision || !version) return std::nullopt;
    return ParsedSendDecision{code.toString(), *revision, *version};
}

// Only the code text can make this fail; both counters were checked by parseSendDecision and are
// copied unchanged.
std::optional<ChatSendDecision> decodeSendDecision(const ParsedSendDecision& parsed) {
    const std::optional<SendDecisionCode> code = decodeSendDecisionCode(parsed.code);
    if (!code) return std::nullopt;
    return ChatSendDecision{*code, parsed.relationRevision, parsed.decisionVersion};
}

std::optional<ChatListItem> parseChatItem(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue peerValue = object.value(QLatin1String("peer"));
    const QJsonValue chatId = object.value(QLatin1String("chatId"));
    if (!peerValue.isObject() || !chatId.isString()) return std::nullopt;
    const QJsonObject peer = peerValue.toObject();

    ChatListItem item;
    // Lower-cased before parseChatList compares ids, so two spellings of one UUID that differ only
    // in case count as a repeat.
    item.chatId = chatId.toString().toLower();
    if (!isUuidText(item.chatId)) return std::nullopt;

    const std::optional<std::int64_t> unread = readJsonNonNegativeInteger(object.value(QLatin1String("unreadCount")));
    if (!unread) return std::nullopt;
    item.unreadCount = *unread;

    // Both readers below report through this one flag, so a single test covers the time text and
    // the avatar.
    bool valid = true;
    item.lastMessageAt = optionalJsonString(object, QStringLiteral("lastMessageAt"), valid);
    item.peerAvatar = parseAvatarFields(peer, valid);
    if (!valid || (!item.lastMessageAt.isNull() && !parseRfc3339(item.lastMessageAt))) return std::nullopt;

    if (!readReadPoint(object.value(QLatin1String("readUpTo")), item.readUpTo)) return std::nullopt;

    // A malformed decision refuses the item here; an unknown code is dealt with only after every
    // other member has passed.
    const std::optional<ParsedSendDecision> decision =
        parseSendDecision(object.value(QLatin1String("messageSendDecision")));
    if (!decision) return std::nullopt;

    const QJsonValue number = peer.value(QLatin1String("number"));
    const QJsonValue displayName = peer.value(QLatin1String("displayName"));
    const QJsonValue online = peer.value(QLatin1String("online"));
    if (!number.isString() || !displayName.isString() || !online.isBool()) return std::nullopt;
    item.peerNumber = number.toString();
    item.peerDisplayName = displayName.toString();
    item.peerOnline = online.toBool();
    if (!isCanonicalDecimal(item.peerNumber) || !isShortText(item.peerDisplayName)) return std::nullopt;

    // Decoded last, so the log line is written only for an item this function returns, though
    // parseChatList may still refuse the list for a repeat.
    item.sendDecision = decodeSendDecision(*decision);
    if (!item.sendDecision) netLog(QStringLiteral("record from a newer server: send decision"));
    return item;
}

std::optional<QList<ChatListItem>> parseChatList(const QByteArray& body) {
    const std::optional<QJsonObject> document = parseJsonObject(body);
    if (!document) return std::nullopt;
    const QJsonValue items = document->value(QLatin1String("items"));
    if (!items.isArray()) return std::nullopt;
    const QJsonArray array = items.toArray();

    QList<ChatListItem> chats;
    chats.reserve(array.size());
    QSet<QString> chatIds;
    QSet<QString> peerNumbers;
    for (const QJsonValue& element : array) {
        std::optional<ChatListItem> item = parseChatItem(element);
        // With chat ids A, B, A the third element ends the parse, and the two chats already
        // collected are dropped.
        if (!item || chatIds.contains(item->chatId) || peerNumbers.contains(item->peerNumber)) return std::nullopt;
        chatIds.insert(item->chatId);
        peerNumbers.insert(item->peerNumber);
        chats.append(std::move(*item));
    }
    // An empty "items" array gives an empty list, which callers can tell from the nullopt of a bad
    // answer.
    return chats;
}

}  // namespace vesk::kit
