// ChatPhoto: what the chat photo encoders make of a picture: the JPEG to send and its thumbnail.
#pragma once

#include <QByteArray>

namespace vesk::app {

struct ChatPhoto {
    QByteArray photoBytes;      // the JPEG to send: at most kChatPhotoByteLimit bytes
    QByteArray thumbnailBytes;  // its JPEG thumbnail: at most kThumbnailByteLimit bytes
    bool ok = false;            // both were made; when false the other fields are not to be used
};

}  // namespace vesk::app
