/*
 * Typed reads and writes of the three lists all go through one load and one store function.
 * Loading reads the bounded file, parses it and checks version and profile before a record reader
 * sees the object; storing stamps the built object with the same two members and replaces the
 * file. The reader and the writer of a list must use the same name and version constants, or what
 * was written would no longer load.
 */
#include "kit/catalog/catalog_cache.h"

#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/limits.h"
#include "kit/network/net_log.h"

#include "posix/paths.h"
#include "windows/protected_files.h"

#include <QJsonDocument>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vesk::kit {
namespace {

namespace storage = vesk::windows_platform;

std::string pathIn(const std::string& folder, const QString& name) {
    return posix::joinPath(folder, name.toStdString());
}

}  // namespace

std::optional<QJsonObject> checkedCacheDocument(const QByteArray& bytes, int version, const QString& profileScope) {
    std::optional<QJsonObject> document = parseJsonObject(bytes);
    if (!document) return std::nullopt;
    const std::optional<std::int64_t> stored = readJsonInteger(document->value(QLatin1String("version")));
    const QJsonValue scope = document->value(QLatin1String("profileScope"));
    // The version must match exactly, so with 3 expected both 2 and 4 are refused. The isString
    // test matters because toString turns a missing or non-string member into a null text, which
    // would compare equal to an empty profile scope.
    if (!stored || *stored != version || !scope.isString() || scope.toString() != profileScope) return std::nullopt;
    return document;
}

CatalogCache::CatalogCache(std::string folder, QString profileScope)
    : folder_(std::move(folder)), profileScope_(std::move(profileScope)) {}

std::optional<QList<ChatListItem>> CatalogCache::readChatListCache() const {
    const std::optional<QJsonObject> document =
        loadCacheFile(QString::fromLatin1(kChatListCacheName), kChatListCacheVersion);
    if (!document) return std::nullopt;
    return readChatListObject(*document);
}

std::optional<CachedContacts> CatalogCache::readContactsCache() const {
    const std::optional<QJsonObject> document =
        loadCacheFile(QString::fromLatin1(kContactsCacheName), kContactsCacheVersion);
    if (!document) return std::nullopt;
    return readContactsObject(*document);
}

QList<DeletedPeerChat> CatalogCache::readDeletedPeerChats() const {
    const std::optional<QJsonObject> document =
        loadCacheFile(QString::fromLatin1(kDeletedPeerChatsName), kDeletedPeerChatsVersion);
    // A missing or refused file looks the same as a stored empty list here, whereas the other two
    // readers answer none and keep the cases apart.
    if (!document) return {};
    return readDeletedPeerChatsObject(*document);
}

bool CatalogCache::writeChatListCache(const QList<ChatListItem>& items) const {
    return storeCacheFile(QString::fromLatin1(kChatListCacheName), kChatListCacheVersion, chatListCacheObject(items));
}

bool CatalogCache::writeContactsCache(const QList<ContactRecord>& contacts, const QList<ContactRequestRecord>& requests,
                                      const QList<BlockedUserRecord>& blocked) const {
    return storeCacheFile(QString::fromLatin1(kContactsCacheName), kContactsCacheVersion,
                          contactsCacheObject(contacts, requests, blocked));
}

bool CatalogCache::writeDeletedPeerChats(const QList<DeletedPeerChat>& chats) const {
    return storeCacheFile(QString::fromLatin1(kDeletedPeerChatsName), kDeletedPeerChatsVersion,
                          deletedPeerChatsObject(chats));
}

std::optional<QJsonObject> CatalogCache::loadCacheFile(const QString& name, int version) const {
    const std::optional<std::vector<std::uint8_t>> bytes =
        storage::readFileBounded(pathIn(folder_, name), kMaxCatalogCacheFileBytes);
    if (!bytes) return std::nullopt;
    // The bytes are copied into the array. An empty file gives an empty array, which is not a JSON
    // object and so reads as absent.
    const QByteArray text(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    return checkedCacheDocument(text, version, profileScope_);
}

bool CatalogCache::storeCacheFile(const QString& name, int version, QJsonObject object) const {
    // The object is taken by value, so the stamps go into this function's own copy, and insert
    // replaces members of the same name. An empty chat list {"items":[]} is stored as
    // {"items":[],"profileScope":"<user id>","version":2}.
    object.insert(QLatin1String("version"), version);
    object.insert(QLatin1String("profileScope"), profileScope_);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // This comes before the write so that a removed profile folder is not written to. A check that
    // yields no answer is treated like a missing folder.
    const std::optional<bool> present = storage::pathExists(folder_);
    if (!present || !*present) return false;
    // The span only borrows the storage of bytes, which must stay alive and unchanged until the
    // write below returns.
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             static_cast<std::size_t>(bytes.size()));
    if (!storage::writeFileAtomically(pathIn(folder_, name), view, false)) {
        netLog(QStringLiteral("catalogue cache not written"));
        return false;
    }
    return true;
}

}  // namespace vesk::kit
