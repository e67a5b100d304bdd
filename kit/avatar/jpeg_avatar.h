// isJpegAvatar: the one test of bytes that may be kept or shown as a person's picture.
#pragma once

#include <QByteArray>

namespace vesk::kit {

// At least 3 and at most kAvatarBytesLimit bytes, beginning with the JPEG start bytes FF D8 FF.
// Says nothing about the rest of the bytes: the interface decodes them with its own bounds.
bool isJpegAvatar(const QByteArray& bytes);

}  // namespace vesk::kit
