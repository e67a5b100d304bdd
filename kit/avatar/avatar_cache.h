// AvatarCache: the people's pictures kept in the profile's "avatars-v1" folder, one file per
// picture revision, and the context of the avatar calls of the signed-in session (avatar_fetch.h,
// own_avatar.h).
//
// Contract:
// - A file is named "<avatarId>-<avatarRevision>.jpg" inside `cacheFolder` (joined with the one
//   path join); only valid references (isValidAvatarReference) name a file, so no outside text
//   ever shapes a path: the id is a lower-case UUID text and the revision a positive number.
// - read, write and remove are silent: when `sessionOpen` gives false, the reference is not
//   valid, the folder is empty (no profile folder), or a file operation fails, they do nothing (read gives empty bytes) and leave the
//   folder as it was. Files go through the platform's protected file operations: owner-only, no
//   link followed, replaced atomically. A new revision gets a new file; old files stay until the
//   caller removes them.
// - read gives the file's bytes only when isJpegAvatar accepts them.
//
// Owned by the application session, which outlives every call that takes it. Session thread only.
#pragma once

#include "kit/auth/enrollment_authorization_provider.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"
#include "kit/json/avatar_reference.h"

#include <QByteArray>

#include <functional>
#include <string>

namespace vesk::kit {

// The folder name of the cache inside a profile folder.
inline constexpr char kAvatarCacheFolderName[] = "avatars-v1";

// avatarId a lower-case UUID text, avatarRevision at least 1, avatarUpdatedAt an RFC 3339 time.
bool isValidAvatarReference(const AvatarReference& reference);

class AvatarCache {
public:
    AvatarCache(ApiEndpoints* endpoints, NetworkClient* network, EnrollmentAuthorizationProvider& authorization,
                std::string cacheFolder, std::function<bool()> sessionOpen);
    AvatarCache(const AvatarCache&) = delete;
    AvatarCache& operator=(const AvatarCache&) = delete;

    // The file of a valid reference; empty for an invalid one or without a folder.
    std::string path(const AvatarReference& reference) const;

    QByteArray read(const AvatarReference& reference) const;
    void write(const AvatarReference& reference, const QByteArray& bytes) const;
    void remove(const AvatarReference& reference) const;

    // The API base URLs; requests go to the current one. The client network manager follows.
    ApiEndpoints* const endpoints;
    NetworkClient* const networkManager;
    // The signed-in person's bearer token, and where a refused token is reported.
    EnrollmentAuthorizationProvider& authorization;
    // The profile folder joined with kAvatarCacheFolderName (UTF-8).
    const std::string cacheFolder;
    // True while the session's local runtime is open and the session is not ending.
    const std::function<bool()> sessionOpen;

private:
    bool usable(const AvatarReference& reference) const;
};

}  // namespace vesk::kit
