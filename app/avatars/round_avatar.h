// roundAvatarDataUrl: a person's JPEG picture as the interface shows it, a circular
// kRoundAvatarSide-square PNG in a data URL ("data:image/png;base64," + padded Base64).
//
// Contract: the bytes are read as JPEG only (the format is forced, never detected); a picture
// whose reported size is invalid or exceeds kAvatarLargestSide on a side is refused before it is
// decoded; a non-square picture is cropped to its centred square. Any failure gives an empty
// QString. Pure; safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace vesk::app {

QString roundAvatarDataUrl(const QByteArray& jpegBytes);

}  // namespace vesk::app
