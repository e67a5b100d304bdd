/*
 * Keeps avatar pictures as files named after their id and revision, and treats every problem as a
 * missing picture. The three file operations first pass through usable, which also guarantees that
 * path returns a real name. Bytes are checked by isJpegAvatar both on the way in and on the way
 * out.
 */
#include "kit/avatar/avatar_cache.h"

#include "kit/avatar/jpeg_avatar.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_readers.h"
#include "kit/limits.h"

#include "posix/paths.h"
#include "windows/protected_files.h"

#include <cstdint>
#include <span>
#include <utility>

namespace vesk::kit {

bool isValidAvatarReference(const AvatarReference& reference) {
    return isUuidText(reference.avatarId) && reference.avatarRevision >= 1 &&
           isTimestampText(reference.avatarUpdatedAt);
}

AvatarCache::AvatarCache(ApiEndpoints* endpoints, NetworkClient* network,
                         EnrollmentAuthorizationProvider& authorization, std::string cacheFolder,
                         std::function<bool()> sessionOpen)
    : endpoints(endpoints),
      networkManager(network),
      authorization(authorization),
      cacheFolder(std::move(cacheFolder)),
      sessionOpen(std::move(sessionOpen)) {}

// Revision 3 gives the avatar id followed by "-3.jpg". The reference is checked before the name is
// built, because the id goes into the path unchanged.
std::string AvatarCache::path(const AvatarReference& reference) const {
    if (cacheFolder.empty() || !isValidAvatarReference(reference)) return {};
    const QString name =
        reference.avatarId + QLatin1Char('-') + QString::number(reference.avatarRevision) + QStringLiteral(".jpg");
    return posix::joinPath(cacheFolder, name.toStdString());
}

// sessionOpen is tested before it is called, since calling an empty std::function throws.
bool AvatarCache::usable(const AvatarReference& reference) const {
    return !cacheFolder.empty() && sessionOpen && sessionOpen() && isValidAvatarReference(reference);
}

QByteArray AvatarCache::read(const AvatarReference& reference) const {
    if (!usable(reference)) return {};
    const std::optional<std::vector<std::uint8_t>> stored =
        windows_platform::readFileBounded(path(reference), static_cast<std::uint64_t>(kAvatarBytesLimit));
    if (!stored) return {};
    QByteArray bytes(reinterpret_cast<const char*>(stored->data()), static_cast<qsizetype>(stored->size()));
    // A damaged file counts as not cached, so fetchAvatar sends no If-None-Match and asks for the
    // full picture.
    return isJpegAvatar(bytes) ? bytes : QByteArray();
}

void AvatarCache::write(const AvatarReference& reference, const QByteArray& bytes) const {
    if (!usable(reference) || !isJpegAvatar(bytes)) return;
    // The folder is made on the first write rather than at construction, so reading alone never
    // creates it.
    if (!windows_platform::ensureProtectedDirectory(cacheFolder)) return;
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             static_cast<std::size_t>(bytes.size()));
    // The result is dropped on purpose of the silent contract: a failed write only means a later
    // download.
    windows_platform::writeFileAtomically(path(reference), view, false);
}

void AvatarCache::remove(const AvatarReference& reference) const {
    if (!usable(reference)) return;
    windows_platform::removeFile(path(reference));
}

}  // namespace vesk::kit
