/*
 * Turns pictures into JPEG bytes small enough to send, and checks received picture bytes before
 * they are shown. A file is refused or decoded at a reduced size by readFileWithin; chatPhoto then
 * shrinks the image, flattens it over white, searches for a side and quality within the byte
 * limit, and makes the thumbnail from the encoded result. Avatars share the file path but are
 * encoded once. Failure travels between the steps as a null image or empty bytes.
 */
#include "app/photos/photo_encoder.h"

#include "app/photos/image_reader_limit.h"
#include "app/photos/photo_limits.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cstdint>

namespace vesk::app {
namespace {

const char* const kThumbnailDataUrlPrefix = "data:image/jpeg;base64,";

// The factors are widened before multiplying: 50000 by 50000 is 2500000000, which overflows a
// 32-bit int and could slip under a pixel limit.
std::int64_t pixelsOf(const QSize& size) {
    return static_cast<std::int64_t>(size.width()) * static_cast<std::int64_t>(size.height());
}

// A file reader whose format is decided from the content: one of the accepted formats, an
// acceptable size, not animated and at most one image. Nothing is decoded here.
bool acceptableFile(QImageReader& reader) {
    // The image count is asked first: Qt 6.4's TIFF reader counts the pages of a file only while
    // the file is still at its start, and answers 1 once the format has been probed.
    const int images = reader.imageCount();
    const bool animated = reader.supportsAnimation();
    const QByteArray format = reader.format().toLower();
    const bool acceptedFormat = format == "jpeg" || format == "jpg" || format == "png" || format == "bmp" ||
                                format == "tiff";
    // A reader that cannot tell its size gives an invalid QSize with sides of -1, which
    // acceptableSize refuses.
    return acceptedFormat && images <= 1 && !animated && PhotoEncoder::acceptableSize(reader.size());
}

// Reads an accepted file with its orientation applied, decoded at most at fitWithin(bound).
QImage readFileWithin(const QString& path, int bound) {
    ensureImageReaderLimit();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!acceptableFile(reader)) return {};
    reader.setAutoTransform(true);
    // This is the size before orientation. The bound applies to the longer side alone, so a later
    // quarter turn cannot exceed it: 4000x3000 becomes 1600x1200, then 1200x1600.
    const QSize stored = reader.size();
    const QSize target = PhotoEncoder::fitWithin(stored, bound);
    if (target != stored) reader.setScaledSize(target);
    return reader.read();
}

// The image drawn over white on an opaque 32-bit canvas of its size; null when none can be made.
QImage overWhite(const QImage& image) {
    QImage canvas(image.size(), QImage::Format_RGB32);
    if (canvas.isNull()) return {};
    // A new QImage holds uninitialized pixels, so the white must be laid before the image is
    // drawn.
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, image);
    return canvas;
}

// The photo: the first bound whose base-quality JPEG fits, searched upward in quality.
QByteArray photoWithinBounds(const QImage& canvas) {
    const int longer = std::max(canvas.width(), canvas.height());
    int previousSide = 0;
    for (const int bound : kChatPhotoBounds) {
        // Bounds above the picture's own size collapse to one side, tried once: for a longer side
        // of 1000 the first five bounds all give 1000, four are skipped, and 896 is next.
        const int side = std::min(bound, longer);
        if (side == previousSide) continue;
        previousSide = side;
        const QImage scaled = PhotoEncoder::scaledWithin(canvas, side);
        QByteArray best = PhotoEncoder::encodeJpeg(scaled, kChatPhotoBaseQuality);
        // A side that fails at the base quality is given up for a smaller one, so best already
        // fits when the search starts.
        if (best.isEmpty() || best.size() > kChatPhotoByteLimit) continue;
        double low = kChatPhotoBaseQuality;
        double high = kChatPhotoTopQuality;
        for (int step = 0; step < kChatPhotoQualitySteps; ++step) {
            // The first middle is 63.5, encoded as 63; a fit moves on to 74.25, an overrun to
            // 52.75. The upper end itself is never encoded: eight fits in a row end near 84.8,
            // cast to 84.
            const double middle = (low + high) / 2;
            const QByteArray candidate = PhotoEncoder::encodeJpeg(scaled, static_cast<int>(middle));
            if (candidate.isEmpty()) break;
            if (candidate.size() <= kChatPhotoByteLimit) {
                best = candidate;
                low = middle;
            } else {
                high = middle;
            }
        }
        return best;
    }
    return {};
}

// Quality is given up before size: bound 320 is tried at 62 down to 18 before 256 is tried at 62.
QByteArray thumbnailOf(const QImage& photo) {
    for (const int bound : kThumbnailBounds) {
        const QImage scaled = PhotoEncoder::scaledWithin(photo, bound);
        for (const int quality : kThumbnailQualities) {
            QByteArray bytes = PhotoEncoder::encodeJpeg(scaled, quality);
            if (!bytes.isEmpty() && bytes.size() <= kThumbnailByteLimit) return bytes;
        }
    }
    return {};
}

}  // namespace

bool PhotoEncoder::acceptableSize(const QSize& size) {
    return size.width() > 0 && size.height() > 0 && pixelsOf(size) <= kLargestAcceptedPixels;
}

QSize PhotoEncoder::fitWithin(const QSize& size, int bound) {
    if (std::max(size.width(), size.height()) <= bound) return size;
    QSize fitted = size.scaled(bound, bound, Qt::KeepAspectRatio);
    // Integer scaling can round the shorter side to 0: 10000x2 within 640 gives 640x0, raised here
    // to 640x1.
    return QSize(std::max(fitted.width(), 1), std::max(fitted.height(), 1));
}

QImage PhotoEncoder::scaledWithin(const QImage& image, int bound) {
    const QSize target = fitWithin(image.size(), bound);
    if (target == image.size()) return image.copy();
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QByteArray PhotoEncoder::encodeJpeg(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // A failed write may leave part of a JPEG in bytes, so a fresh empty array is returned.
    if (!writer.write(image)) return {};
    return bytes;
}

bool PhotoEncoder::probe(QImageReader& reader, QSize& size) {
    const QByteArray format = reader.format().toLower();
    size = reader.size();
    const bool acceptedFormat = format == "jpeg" || format == "jpg" || format == "png";
    return acceptedFormat && size.isValid() && !size.isEmpty() && pixelsOf(size) <= kLargestStoredPixels &&
           !reader.supportsAnimation() && reader.imageCount() <= 1;
}

ChatPhoto PhotoEncoder::chatPhoto(const QImage& image) {
    if (image.isNull() || !acceptableSize(image.size())) return {};
    // Shrinking comes first so that the opaque canvas needs at most 1600 pixels a side, not the
    // picture's full size.
    const QImage canvas = overWhite(scaledWithin(image, kChatPhotoBounds.front()));
    if (canvas.isNull()) return {};

    QByteArray photo = photoWithinBounds(canvas);
    if (photo.isEmpty()) return {};
    // Decoding the encoded photo gives the thumbnail its source and drops a photo that cannot be
    // read back.
    const QImage decoded = QImage::fromData(photo, "jpeg");
    if (decoded.isNull()) return {};
    QByteArray thumbnail = thumbnailOf(decoded);
    if (thumbnail.isEmpty()) return {};
    return ChatPhoto{std::move(photo), std::move(thumbnail), true};
}

ChatPhoto PhotoEncoder::chatPhotoFromFile(const QString& path) {
    return chatPhoto(readFileWithin(path, kChatPhotoBounds.front()));
}

QByteArray PhotoEncoder::avatarJpeg(const QString& path) {
    const QImage picture = readFileWithin(path, kOwnAvatarSide);
    if (picture.isNull()) return {};
    const QImage canvas = overWhite(picture);
    if (canvas.isNull()) return {};
    return encodeJpeg(canvas, kOwnAvatarQuality);
}

QString PhotoEncoder::thumbnailDataUrl(const QByteArray& thumbnailBytes) {
    if (thumbnailBytes.isEmpty() || thumbnailBytes.size() > kThumbnailByteLimit) return {};
    ensureImageReaderLimit();
    QBuffer buffer;
    buffer.setData(thumbnailBytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (reader.format().toLower() != "jpeg" || !acceptableSize(size) || size.width() > kShownLargestSide ||
        size.height() > kShownLargestSide) {
        return {};
    }
    // The decoded image is thrown away; it only shows that the bytes decode, and the URL carries
    // the original bytes.
    if (reader.read().isNull()) return {};
    return QString::fromLatin1(kThumbnailDataUrlPrefix) + QString::fromLatin1(thumbnailBytes.toBase64());
}

QSize PhotoEncoder::displaySize(const QByteArray& photoBytes) {
    ensureImageReaderLimit();
    QBuffer buffer;
    buffer.setData(photoBytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    QSize size;
    if (!probe(reader, size)) return {};
    reader.setAutoTransform(true);
    // The Rotate90 bit is also set in the 270-degree turn and both mirrored quarter turns, so one
    // test covers all four: 4000x3000 stored is reported as 3000x4000.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) size.transpose();
    return size;
}

}  // namespace vesk::app
