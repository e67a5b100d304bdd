// CatalogCache: the three catalogue cache files of one profile ("chat-list-cache.json",
// "contacts-cache.json", "deleted-peer-chats.json"), kept in the profile's own folder so that the
// last lists can be shown before the service answers.
//
// Contract:
// - Every file names its version and the profile it belongs to ("profileScope"); a file of another
//   version or profile, or one that fails validation anywhere (catalog_cache_records.h), reads as
//   absent (the deleted-peer list as empty) and is never repaired: it stays until the next good
//   write replaces it. Read failures are silent.
// - A file is read whole, at most kMaxCatalogCacheFileBytes, each time it is asked for; nothing is
//   kept in memory between calls.
// - A write replaces the whole file atomically through the platform ("<name>.new", flushed, moved
//   over the target, the folder flushed; created owner-only). A failed write logs "catalogue cache
//   not written" and leaves the previous file whole. A missing profile folder answers false
//   without a log line and creates nothing: no write recreates a removed profile folder.
// - Files are compact UTF-8 JSON with members in name order.
//
// Synchronous; used on the session thread. No state besides the folder and the profile scope.
#pragma once

#include "kit/catalog/catalog_cache_records.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <string>

namespace vesk::kit {

// The stored document when `bytes` are a JSON object whose "version" is the JSON integer
// `version` and whose "profileScope" is the string `profileScope`. Pure: the check of loading.
std::optional<QJsonObject> checkedCacheDocument(const QByteArray& bytes, int version, const QString& profileScope);

class CatalogCache {
public:
    // `folder`: the profile's folder (LogoutLayout::profilePath of the user id); `profileScope`:
    // the signed-in user's id.
    CatalogCache(std::string folder, QString profileScope);

    const std::string& folder() const noexcept { return folder_; }
    const QString& profileScope() const noexcept { return profileScope_; }

    std::optional<QList<ChatListItem>> readChatListCache() const;
    std::optional<CachedContacts> readContactsCache() const;
    QList<DeletedPeerChat> readDeletedPeerChats() const;

    bool writeChatListCache(const QList<ChatListItem>& items) const;
    bool writeContactsCache(const QList<ContactRecord>& contacts, const QList<ContactRequestRecord>& requests,
                            const QList<BlockedUserRecord>& blocked) const;
    bool writeDeletedPeerChats(const QList<DeletedPeerChat>& chats) const;

    // The file `name` of this folder, checked as checkedCacheDocument; none when it is missing,
    // not a regular file, unreadable or larger than the bound.
    std::optional<QJsonObject> loadCacheFile(const QString& name, int version) const;
    // `object` with "version" and "profileScope" set, written over the file `name`.
    bool storeCacheFile(const QString& name, int version, QJsonObject object) const;

private:
    std::string folder_;
    QString profileScope_;
};

}  // namespace vesk::kit
