// The local-file rule for files the interface hands to the model (picked, dropped or chosen as
// the place to save). Only a file of this computer is accepted: a "file:" URL whose host is empty
// or "localhost" and whose path is absolute; a remote share ("file://host/x") or any other
// scheme is refused.
//
// - Read (a file to send): the path must name an existing regular file, links followed; a
//   folder, a FIFO, a socket or a device is refused (reading one could block or never end).
// - Write (the place to save to): the path need not exist, but an existing entry must be a
//   regular file (links followed); a folder, a device, a FIFO or a dangling link is refused.
// The answer is the local path, or nothing. Reads the file system's metadata only; any thread.
#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace vesk::app {

enum class LocalFileUse : std::uint32_t {
    Read = 0,
    Write = 1,
};

std::optional<QString> localFilePath(const QUrl& url, LocalFileUse use);

}  // namespace vesk::app
