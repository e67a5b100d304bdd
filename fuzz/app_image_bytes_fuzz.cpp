// The application layer's readers of picture bytes from outside (downloaded avatars, received
// thumbnails and photos) over arbitrary bytes. Properties: isJpegAvatar is exactly its size and
// start rule; a round avatar is empty or a data URL of a 128-by-128 PNG; an inline thumbnail is
// empty or the unchanged bytes (at most 8000) behind the JPEG data URL prefix; a displayed size is
// invalid or at most the stored-picture pixel bound; the image provider gives a null image or one
// of at most 1280 pixels on its longer side, whose size it reports.
#include "fuzz_check.h"

#include "app/avatars/avatar_limits.h"
#include "app/avatars/round_avatar.h"
#include "app/photos/photo_encoder.h"
#include "app/photos/photo_image_provider.h"
#include "app/photos/photo_limits.h"
#include "app/photos/photo_store.h"
#include "kit/avatar/jpeg_avatar.h"
#include "kit/limits.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

using namespace vesk::app;

namespace {

const QString kAvatarPrefix = QStringLiteral("data:image/png;base64,");
const QString kThumbnailPrefix = QStringLiteral("data:image/jpeg;base64,");

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const bool jpegStart = bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                           static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
    FUZZ_CHECK(vesk::kit::isJpegAvatar(bytes) == (jpegStart && bytes.size() <= vesk::kit::kAvatarBytesLimit));

    const QString round = roundAvatarDataUrl(bytes);
    if (!round.isEmpty()) {
        FUZZ_CHECK(round.startsWith(kAvatarPrefix));
        const QImage png = QImage::fromData(QByteArray::fromBase64(round.mid(kAvatarPrefix.size()).toLatin1()), "PNG");
        FUZZ_CHECK(png.size() == QSize(kRoundAvatarSide, kRoundAvatarSide));
    }

    const QString thumbnail = PhotoEncoder::thumbnailDataUrl(bytes);
    if (!thumbnail.isEmpty()) {
        FUZZ_CHECK(bytes.size() <= kThumbnailByteLimit);
        FUZZ_CHECK(thumbnail == kThumbnailPrefix + QString::fromLatin1(bytes.toBase64()));
    }

    const QSize shown = PhotoEncoder::displaySize(bytes);
    if (shown.isValid()) {
        FUZZ_CHECK(!shown.isEmpty());
        FUZZ_CHECK(static_cast<std::int64_t>(shown.width()) * shown.height() <= kLargestStoredPixels);
    }

    auto store = std::make_shared<PhotoStore>();
    store->insert(QStringLiteral("k"), bytes);
    PhotoImageProvider provider(store);
    QSize reported(-7, -7);
    const QImage image = provider.requestImage(QStringLiteral("k"), &reported, QSize());
    if (!image.isNull()) {
        FUZZ_CHECK(reported == image.size());
        FUZZ_CHECK(std::max(image.width(), image.height()) <= kShownLargestSide);
    }
    return 0;
}
