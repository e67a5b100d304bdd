/*
 * Settles on the platform's download location if it is a folder or can be made one, and on the
 * home folder otherwise.
 */
#include "app/model/download_folder.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QStandardPaths>

namespace vesk::app {

QString downloadFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!folder.isEmpty() && QDir::isAbsolutePath(folder)) {
        const QFileInfo existing(folder);
        if (existing.isDir()) return folder;
        // exists() follows links, so a dangling link looks absent until isSymLink() finds it.
        if (!existing.exists() && !existing.isSymLink() &&
            QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            return folder;
        }
    }
    return QDir::homePath();
}

}  // namespace vesk::app
