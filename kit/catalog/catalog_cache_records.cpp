/*
 * Each record type has a function that builds its JSON object and one that reads it back; arrayOf
 * and readArray apply them to whole lists, and the public functions place the arrays under their
 * document names. A reader first checks the JSON types and only then copies values, because the
 * copying helpers cannot report a failure. Member names and types must therefore change in both
 * directions together. A newly required member makes files written without it unreadable, even if
 * the version constant stays the same.
 */
#include "kit/catalog/catalog_cache_records.h"

#include "kit/auth/send_decision_name.h"
#include "kit/catalog/peer_decision.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_readers.h"
#include "kit/limits.h"
#include "kit/numbers.h"

#include <QJsonArray>

#include <cstdint>
#include <initializer_list>

namespace vesk::kit {
namespace {

// QLatin1String only points at the characters, so the name must outlive its use; the callers pass
// string literals.
QLatin1String key(const char* name) { return QLatin1String(name); }

// JSON null is not a string and fails here. Members that may be null, such as "lastMessageAt" or a
// contact's "conversationId", are therefore left out of these name lists and read through
// optionalJsonString.
bool allCachedStrings(const QJsonObject& object, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (!object.value(key(name)).isString()) return false;
    }
    return true;
}

// Use this only after allCachedStrings has passed for the name: a missing or mistyped member would
// silently give a null text.
QString cachedText(const QJsonObject& object, const char* name) { return object.value(key(name)).toString(); }

// A null text is written as JSON null, any other text as a string.
QJsonValue nullableText(const QString& value) { return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value); }

// A whole integer of 0 or more; anything else (absent included) reads as 0.
std::int64_t counterOrZero(const QJsonValue& value) { return readJsonNonNegativeInteger(value).value_or(0); }

QJsonObject chatItemObject(const ChatListItem& item) {
    QJsonObject object;
    object.insert(key("conversationId"), item.chatId);
    object.insert(key("peerUserNumber"), item.peerNumber);
    object.insert(key("peerDisplayName"), item.peerDisplayName);
    object.insert(key("peerOnline"), item.peerOnline);
    object.insert(key("peerAvatar"), cachedAvatarJson(item.peerAvatar));
    // Where std::int64_t is long, it is a different type from qint64, and the choice among
    // QJsonValue's number constructors would be ambiguous without the cast.
    object.insert(key("unreadCount"), static_cast<qint64>(item.unreadCount));
    object.insert(key("lastMessageAt"), nullableText(item.lastMessageAt));
    // The name written for a missing decision is only a filler: the zero counters beside it tell
    // the reader that there was none. A real decision needs both counters above 0 to survive the
    // round trip.
    const SendDecisionCode code = item.sendDecision ? item.sendDecision->code : SendDecisionCode::NotAuthorized;
    object.insert(key("messageSendDecision"), sendDecisionName(numberOf(code)));
    object.insert(key("relationRevision"),
                  static_cast<qint64>(item.sendDecision ? item.sendDecision->relationRevision : 0));
    object.insert(key("decisionVersion"), static_cast<qint64>(item.sendDecision ? item.sendDecision->decisionVersion : 0));
    return object;
}

std::optional<ChatListItem> readChatItem(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    if (!allCachedStrings(object, {"conversationId", "peerUserNumber", "peerDisplayName", "messageSendDecision"}) ||
        !object.value(key("peerOnline")).isBool()) {
        return std::nullopt;
    }
    // The unread count is required, unlike the two decision counters below, so a missing or
    // negative one refuses the item instead of reading as 0.
    const std::optional<std::int64_t> unread = readJsonNonNegativeInteger(object.value(key("unreadCount")));
    // The name must decode even when the counters later show that there is no decision, so an
    // unknown name refuses the item in either case.
    const std::optional<SendDecisionCode> code = decodeSendDecisionCode(cachedText(object, "messageSendDecision"));
    bool valid = true;
    ChatListItem item;
    // A null text can simply mean that there is no last message, so the separate flag is what
    // tells a malformed member from an absent value.
    item.lastMessageAt = optionalJsonString(object, QStringLiteral("lastMessageAt"), valid);
    if (!valid || !unread || !code) return std::nullopt;

    const std::int64_t revision = counterOrZero(object.value(key("relationRevision")));
    const std::int64_t version = counterOrZero(object.value(key("decisionVersion")));
    // Both counters must be set or both be 0. With 5 and 2 the decision is kept, with 0 and 0 the
    // chat has none, and with 5 and 0 the item is refused. Since counterOrZero turns -1 or a text
    // into 0, one damaged counter refuses the item, while two damaged ones only drop the decision.
    if ((revision == 0) != (version == 0)) return std::nullopt;
    if (revision != 0) item.sendDecision = ChatSendDecision{*code, revision, version};

    item.chatId = cachedText(object, "conversationId");
    item.peerNumber = cachedText(object, "peerUserNumber");
    item.peerDisplayName = cachedText(object, "peerDisplayName");
    item.peerOnline = object.value(key("peerOnline")).toBool();
    // Outside the checks above on purpose of the format: a damaged avatar leaves the item valid,
    // just without a picture.
    item.peerAvatar = parseCachedAvatar(object.value(key("peerAvatar")));
    item.unreadCount = *unread;
    return item;
}

QJsonObject contactObject(const ContactRecord& record) {
    QJsonObject object;
    // A null text passed to QJsonValue still becomes a JSON string, "", so the reader's string
    // test accepts it. The same holds for the other plain text members in these writers.
    object.insert(key("userNumber"), record.userNumber);
    object.insert(key("displayName"), record.displayName);
    object.insert(key("alias"), record.alias);
    object.insert(key("online"), record.online);
    // The contact's decision is stored under its send decision name, the same set of names the
    // chat list uses; readContact goes back through peerDecisionFromCode.
    object.insert(key("messageSendDecision"), sendDecisionName(numberOf(codeFromPeerDecision(record.decision))));
    // Tests isEmpty where nullableText tests isNull, so an empty id is also written as null. It
    // reads back as a null text, which QString compares equal to an empty one.
    object.insert(key("conversationId"), record.conversationId.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                          : QJsonValue(record.conversationId));
    object.insert(key("avatar"), cachedAvatarJson(record.avatar));
    return object;
}

std::optional<ContactRecord> readContact(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    if (!allCachedStrings(object, {"userNumber", "displayName", "alias", "messageSendDecision"}) ||
        !object.value(key("online")).isBool()) {
        return std::nullopt;
    }
    const std::optional<SendDecisionCode> code = decodeSendDecisionCode(cachedText(object, "messageSendDecision"));
    bool valid = true;
    // Members that are not in the file keep the defaults of a new record, which is how the
    // revision comes back as 0.
    ContactRecord record;
    record.conversationId = optionalJsonString(object, QStringLiteral("conversationId"), valid);
    if (!valid || !code) return std::nullopt;
    record.userNumber = cachedText(object, "userNumber");
    record.displayName = cachedText(object, "displayName");
    record.alias = cachedText(object, "alias");
    record.online = object.value(key("online")).toBool();
    record.decision = peerDecisionFromCode(*code);
    record.avatar = parseCachedAvatar(object.value(key("avatar")));
    return record;
}

QJsonObject requestObject(const ContactRequestRecord& record) {
    QJsonObject object;
    object.insert(key("userNumber"), record.userNumber);
    object.insert(key("displayName"), record.displayName);
    object.insert(key("online"), record.online);
    object.insert(key("requestedAt"), record.requestedAt);
    return object;
}

std::optional<ContactRequestRecord> readRequest(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    // Only types are checked: "requestedAt" may be any string here, whereas an avatar's
    // "updatedAt" must also be a valid time.
    if (!allCachedStrings(object, {"userNumber", "displayName", "requestedAt"}) ||
        !object.value(key("online")).isBool()) {
        return std::nullopt;
    }
    ContactRequestRecord record;
    record.userNumber = cachedText(object, "userNumber");
    record.displayName = cachedText(object, "displayName");
    record.online = object.value(key("online")).toBool();
    record.requestedAt = cachedText(object, "requestedAt");
    return record;
}

QJsonObject blockedObject(const BlockedUserRecord& record) {
    QJsonObject object;
    object.insert(key("userNumber"), record.userNumber);
    object.insert(key("displayName"), record.displayName);
    object.insert(key("alias"), record.alias);
    object.insert(key("blockedAt"), record.blockedAt);
    return object;
}

std::optional<BlockedUserRecord> readBlocked(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    if (!allCachedStrings(object, {"userNumber", "displayName", "alias", "blockedAt"})) return std::nullopt;
    // The values are given by position and all are texts, so a changed field order in
    // BlockedUserRecord would still compile and silently swap them.
    return BlockedUserRecord{cachedText(object, "userNumber"), cachedText(object, "displayName"),
                             cachedText(object, "alias"), cachedText(object, "blockedAt")};
}

QJsonObject deletedPeerChatObject(const DeletedPeerChat& chat) {
    QJsonObject object;
    object.insert(key("conversationId"), chat.chatId);
    object.insert(key("peerUserNumber"), chat.peerNumber);
    object.insert(key("lastMessageAt"), nullableText(chat.lastMessageAt));
    return object;
}

std::optional<DeletedPeerChat> readDeletedPeerChat(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    if (!allCachedStrings(object, {"conversationId", "peerUserNumber"})) return std::nullopt;
    bool valid = true;
    // The flag is written while the record is being built, so it can only be tested afterwards;
    // the record is dropped if the last member was malformed.
    DeletedPeerChat chat{cachedText(object, "conversationId"), cachedText(object, "peerUserNumber"),
                         optionalJsonString(object, QStringLiteral("lastMessageAt"), valid)};
    if (!valid) return std::nullopt;
    return chat;
}

// Keeps the order of the list. An empty list becomes [], which readArray accepts as an empty list,
// while a missing member is refused.
template <typename Record, typename Write>
QJsonArray arrayOf(const QList<Record>& records, Write write) {
    QJsonArray array;
    for (const Record& record : records) array.append(write(record));
    return array;
}

// Every element of the member's array read, or none when the member is no array or one element
// is refused.
template <typename Record, typename Read>
std::optional<QList<Record>> readArray(const QJsonObject& document, const char* name, Read read) {
    const QJsonValue member = document.value(key(name));
    if (!member.isArray()) return std::nullopt;
    const QJsonArray array = member.toArray();
    QList<Record> records;
    records.reserve(array.size());
    for (const QJsonValue& element : array) {
        // Elements read so far are discarded with the local list as soon as one is refused, so a
        // caller cannot receive a shortened list.
        std::optional<Record> record = read(element);
        if (!record) return std::nullopt;
        records.append(std::move(*record));
    }
    return records;
}

}  // namespace

QJsonValue cachedAvatarJson(const std::optional<AvatarReference>& avatar) {
    // The member is written as null instead of being left out; parseCachedAvatar takes both as no
    // avatar.
    if (!avatar) return QJsonValue(QJsonValue::Null);
    QJsonObject object;
    object.insert(key("id"), avatar->avatarId);
    object.insert(key("revision"), static_cast<qint64>(avatar->avatarRevision));
    object.insert(key("updatedAt"), avatar->avatarUpdatedAt);
    return object;
}

std::optional<AvatarReference> parseCachedAvatar(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(key("id"));
    const QJsonValue updatedAt = object.value(key("updatedAt"));
    const std::optional<std::int64_t> revision = readJsonPositiveInteger(object.value(key("revision")));
    // The text shapes are checked as well as the types, and the revision must lie from 1 to
    // kMaxAvatarRevision, both included. A stored revision of 0 therefore drops the avatar, even
    // if its id and time are good.
    if (!id.isString() || !isUuidText(id.toString()) || !updatedAt.isString() || !isTimestampText(updatedAt.toString()) ||
        !revision || *revision > kMaxAvatarRevision) {
        return std::nullopt;
    }
    return AvatarReference{id.toString(), *revision, updatedAt.toString()};
}

QJsonObject chatListCacheObject(const QList<ChatListItem>& items) {
    QJsonObject document;
    document.insert(key("items"), arrayOf(items, chatItemObject));
    return document;
}

// Storing this document replaces the whole file, so the caller must pass all three current lists
// each time. An empty argument is written as [] and erases the entries stored before under that
// name.
QJsonObject contactsCacheObject(const QList<ContactRecord>& contacts, const QList<ContactRequestRecord>& requests,
                                const QList<BlockedUserRecord>& blocked) {
    QJsonObject document;
    document.insert(key("contacts"), arrayOf(contacts, contactObject));
    document.insert(key("incomingRequests"), arrayOf(requests, requestObject));
    document.insert(key("blocked"), arrayOf(blocked, blockedObject));
    return document;
}

QJsonObject deletedPeerChatsObject(const QList<DeletedPeerChat>& chats) {
    QJsonObject document;
    document.insert(key("chats"), arrayOf(chats, deletedPeerChatObject));
    return document;
}

std::optional<QList<ChatListItem>> readChatListObject(const QJsonObject& document) {
    // The record type is spelled out because it appears only in readArray's return type and cannot
    // be deduced from the arguments.
    return readArray<ChatListItem>(document, "items", readChatItem);
}

// The arrays are read in turn, stopping at the first that fails, and the result is put together
// only after all three have passed. A single bad blocked entry thus also costs the contacts and
// requests.
std::optional<CachedContacts> readContactsObject(const QJsonObject& document) {
    std::optional<QList<ContactRecord>> contacts = readArray<ContactRecord>(document, "contacts", readContact);
    if (!contacts) return std::nullopt;
    std::optional<QList<ContactRequestRecord>> requests =
        readArray<ContactRequestRecord>(document, "incomingRequests", readRequest);
    if (!requests) return std::nullopt;
    std::optional<QList<BlockedUserRecord>> blocked = readArray<BlockedUserRecord>(document, "blocked", readBlocked);
    if (!blocked) return std::nullopt;
    return CachedContacts{std::move(*contacts), std::move(*requests), std::move(*blocked)};
}

QList<DeletedPeerChat> readDeletedPeerChatsObject(const QJsonObject& document) {
    // value_or turns a refused document into an empty list, so the caller cannot tell it from a
    // stored list without chats.
    return readArray<DeletedPeerChat>(document, "chats", readDeletedPeerChat).value_or(QList<DeletedPeerChat>{});
}

}  // namespace vesk::kit
