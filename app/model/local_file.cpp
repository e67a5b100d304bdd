#include "app/model/local_file.h"

#include <QDir>

#include <filesystem>
#include <system_error>

namespace vesk::app {

std::optional<QString> localFilePath(const QUrl& url, LocalFileUse use) {
    if (!url.isValid() || url.scheme() != QLatin1String("file")) return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return std::nullopt;
    // "localhost" names this computer; Qt would read any host as a remote share.
    QUrl local = url;
    local.setHost(QString());
    const QString path = local.toLocalFile();
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return std::nullopt;

    const std::filesystem::path native(path.toStdU16String());
    std::error_code error;
    const auto target = std::filesystem::status(native, error);
    if (use == LocalFileUse::Read) {
        if (error || target.type() != std::filesystem::file_type::regular) return std::nullopt;
        return path;
    }
    if (target.type() == std::filesystem::file_type::regular) return path;
    if (target.type() != std::filesystem::file_type::not_found) return std::nullopt;
    // Nothing there through the link; the entry itself must not exist either (a dangling link
    // would send the write somewhere else).
    const auto entry = std::filesystem::symlink_status(native, error);
    if (entry.type() != std::filesystem::file_type::not_found) return std::nullopt;
    return path;
}

}  // namespace vesk::app
