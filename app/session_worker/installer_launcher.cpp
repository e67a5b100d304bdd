#include "app/session_worker/installer_launcher.h"

#include "posix/owner_only.h"
#include "posix/walk.h"

#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>

namespace vesk::app {
namespace {

constexpr mode_t kOwnerExecutableMode = S_IRUSR | S_IWUSR | S_IXUSR;

}  // namespace

QStringList installerArguments() {
    return {QStringLiteral("/SILENT"), QStringLiteral("/NORESTART")};
}

bool makeInstallerExecutable(const QString& path) {
    const std::string utf8 = path.toStdString();
    std::optional<posix::ParentAndName> place = posix::openParentNoFollow(utf8);
    if (!place) return false;
    struct stat status {};
    if (::fstatat(place->parent.get(), place->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1 || !posix::ownerIsTrusted(status) ||
        !posix::modeIsOwnerOnly(status)) {
        return false;
    }
    // Relative to the folder just walked, and never through a link that may have appeared since.
    return ::fchmodat(place->parent.get(), place->name.c_str(), kOwnerExecutableMode, AT_SYMLINK_NOFOLLOW) == 0;
}

bool launchInstaller(const QString& path) {
    if (!makeInstallerExecutable(path)) return false;
    // The program is executed directly: no shell reads the path or the arguments.
    return QProcess::startDetached(path, installerArguments(), QString(), nullptr);
}

}  // namespace vesk::app
