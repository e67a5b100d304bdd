/*
 * Accepts bytes as a picture by their size and first three bytes, without decoding the image.
 */
#include "kit/avatar/jpeg_avatar.h"

#include "kit/limits.h"

namespace vesk::kit {

bool isJpegAvatar(const QByteArray& bytes) {
    static const QByteArray kJpegStart = QByteArrayLiteral("\xFF\xD8\xFF");
    return bytes.size() >= kJpegStart.size() && bytes.size() <= kAvatarBytesLimit && bytes.startsWith(kJpegStart);
}

}  // namespace vesk::kit
