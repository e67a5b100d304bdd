#include "app/model/system_opener.h"

#include <QDesktopServices>
#include <QMimeDatabase>
#include <QUrl>

#include <array>

namespace vesk::app {
namespace {

// Each listed type and every type the MIME database derives from it (most script languages derive
// from application/x-executable there).
constexpr std::array<const char*, 23> kCodeTypes = {
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-shellscript",
    "application/x-desktop",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/vnd.microsoft.portable-executable",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-mswinurl",
    "application/x-bat",
    "text/vbscript",
    "text/x-ms-regedit",
    "application/ecmascript",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak",
    "application/x-perl",
    "text/x-python",
};

bool isCodeType(const QMimeType& type) {
    if (!type.isValid()) return false;
    for (const char* name : kCodeTypes) {
        if (type.inherits(QLatin1String(name))) return true;
    }
    return false;
}

}  // namespace

bool SystemOpener::open(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool SystemOpener::runsCode(const QString& path) {
    const QMimeDatabase types;
    // Without the MIME database every file would look harmless: refuse rather than guess.
    if (!types.mimeTypeForName(QLatin1String(kCodeTypes.front())).isValid()) return true;
    // Judged separately: a script named "notes.txt" and an innocent file named "run.sh" both stay
    // closed, whichever of name and content the combined guess would have preferred.
    return isCodeType(types.mimeTypeForFile(path, QMimeDatabase::MatchExtension)) ||
           isCodeType(types.mimeTypeForFile(path, QMimeDatabase::MatchContent));
}

OpenOutcome SystemOpener::openReceived(const QString& path) {
    if (runsCode(path)) return OpenOutcome::Refused;
    return open(path) ? OpenOutcome::Opened : OpenOutcome::Failed;
}

}  // namespace vesk::app
