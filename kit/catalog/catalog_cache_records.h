// The documents of the three catalogue cache files, both ways: the records each file holds, the
// JSON object a writer builds for them, and the strict reader of a stored object. Pure functions;
// the file layer (catalog_cache.h) adds "version" and "profileScope" and checks them on load.
//
// Contract of the readers: stored bytes are outside input. A record is taken only when every
// member it needs has exactly its JSON type (members the reader does not name are ignored), and a
// document is taken only when every element of every array is taken: one bad element refuses the
// whole chat list or contacts document (none) and empties the deleted-peer list, never a part of
// it. An unusable avatar object only drops the avatar. Texts are taken as stored; the catalogues
// re-check what they use.
//
// Round trip: what a writer builds reads back equal, except what the files do not keep: a chat's
// read point, and the revisions of contacts and requests (read back as 0).
#pragma once

#include "kit/catalog/chat_list_item.h"
#include "kit/catalog/contact_records.h"
#include "kit/json/avatar_reference.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vesk::kit {

// A chat kept because it vanished from the service's list ("deleted-peer-chats.json").
struct DeletedPeerChat {
    QString chatId;         // "conversationId"
    QString peerNumber;     // "peerUserNumber"
    QString lastMessageAt;  // "lastMessageAt"; null when there is none

    friend bool operator==(const DeletedPeerChat&, const DeletedPeerChat&) = default;
};

// The three people lists as "contacts-cache.json" keeps them.
struct CachedContacts {
    QList<ContactRecord> contacts;
    QList<ContactRequestRecord> incomingRequests;
    QList<BlockedUserRecord> blocked;

    friend bool operator==(const CachedContacts&, const CachedContacts&) = default;
};

// The file names and the versions of their documents.
inline constexpr char kChatListCacheName[] = "chat-list-cache.json";
inline constexpr char kContactsCacheName[] = "contacts-cache.json";
inline constexpr char kDeletedPeerChatsName[] = "deleted-peer-chats.json";
inline constexpr int kChatListCacheVersion = 2;
inline constexpr int kContactsCacheVersion = 3;
inline constexpr int kDeletedPeerChatsVersion = 1;

// {"id", "revision", "updatedAt"} of the avatar, or JSON null without one.
QJsonValue cachedAvatarJson(const std::optional<AvatarReference>& avatar);
// An object whose "id" is a lower-case UUID, "revision" a JSON integer of 1 or more and
// "updatedAt" an RFC 3339 time; anything else (null and a missing member included) is no avatar.
std::optional<AvatarReference> parseCachedAvatar(const QJsonValue& value);

// {"items": [...]}: one object per item; an item without a send decision is written
// "not_authorized" with both counters 0.
QJsonObject chatListCacheObject(const QList<ChatListItem>& items);
// {"contacts", "incomingRequests", "blocked"}.
QJsonObject contactsCacheObject(const QList<ContactRecord>& contacts, const QList<ContactRequestRecord>& requests,
                                const QList<BlockedUserRecord>& blocked);
// {"chats": [...]}.
QJsonObject deletedPeerChatsObject(const QList<DeletedPeerChat>& chats);

// The stored chat list: none when "items" is not an array or any item is invalid.
std::optional<QList<ChatListItem>> readChatListObject(const QJsonObject& document);
// The stored people lists: none when any of the three arrays is missing or any element invalid.
std::optional<CachedContacts> readContactsObject(const QJsonObject& document);
// The stored deleted-peer chats: empty when "chats" is not an array or any element is invalid.
QList<DeletedPeerChat> readDeletedPeerChatsObject(const QJsonObject& document);

}  // namespace vesk::kit
