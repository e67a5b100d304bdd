/*
 * Serves QML image requests by looking up the stored bytes, letting PhotoEncoder::probe refuse
 * them before decoding, and reading them at a reduced size where needed. A refusal at any step
 * returns a null image and leaves the size argument unwritten.
 */
#include "app/photos/photo_image_provider.h"

#include "app/photos/image_reader_limit.h"
#include "app/photos/photo_encoder.h"
#include "app/photos/photo_limits.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <utility>

namespace vesk::app {

PhotoImageProvider::PhotoImageProvider(std::shared_ptr<PhotoStore> store)
    : QQuickImageProvider(QQuickImageProvider::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading),
      store_(std::move(store)) {}

PhotoImageProvider::~PhotoImageProvider() = default;

QImage PhotoImageProvider::requestImage(const QString& id, QSize* size, const QSize& /*requestedSize*/) {
    const QByteArray bytes = store_ ? store_->bytesOf(id) : QByteArray();
    if (bytes.isEmpty()) return {};

    ensureImageReaderLimit();
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    QSize stored;
    if (!PhotoEncoder::probe(reader, stored)) return {};
    reader.setAutoTransform(true);
    // Smaller pictures keep their size; 4000x3000 is decoded as 1280x960.
    if (std::max(stored.width(), stored.height()) > kShownLargestSide) {
        reader.setScaledSize(PhotoEncoder::fitWithin(stored, kShownLargestSide));
    }
    QImage image = reader.read();
    // Taken from the decoded image, so it reflects both scaling and orientation, unlike stored.
    if (size != nullptr) *size = image.size();
    return image;
}

}  // namespace vesk::app
