// The media cache identity of a photo the client encoded: the encoding's name followed by the
// lower-case hexadecimal SHA-256 of the JPEG bytes, so that equal bytes share one cached copy.
// Pure; any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace vesk::kit {

inline constexpr char kPhotoSourceKeyPrefix[] = "windows-photo:chat-jpeg-1600-240k-v1:";

QString photoSourceKey(const QByteArray& jpeg);

}  // namespace vesk::kit
