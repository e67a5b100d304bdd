// PhotoEncoder: stateless functions that turn a picked or pasted picture into what is sent (a
// JPEG photo and its thumbnail within their bounds), make the own avatar picture, turn a
// received thumbnail into an inline data URL, and report the displayed size of stored photo
// bytes.
//
// Contract:
// - Every failure is quiet: `ok` false, empty bytes, an empty QString or an invalid QSize.
// - Files are read with the format decided from their content, never from the name; only JPEG,
//   PNG, BMP and TIFF are accepted, and an animated or multi-image file (GIF, WebP, a multi-page
//   TIFF) or a picture over kLargestAcceptedPixels is refused before it is decoded. Files are
//   decoded at most at the size they are encoded to, where the format can decode scaled.
// - Stored photo bytes (displaySize, and the image provider through probe) are decoded only
//   when they are a single JPEG or PNG picture of at most kLargestStoredPixels.
// - A chat photo is at most kChatPhotoByteLimit bytes and 1600 px on its longest side; its
//   thumbnail at most kThumbnailByteLimit bytes. Transparency becomes white.
// Synchronous, on the caller's thread; safe on any thread (no shared state besides Qt's
// process-wide reader limit, set once).
#pragma once

#include "app/photos/chat_photo.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QImageReader;

namespace vesk::app {

class PhotoEncoder {
public:
    PhotoEncoder() = delete;

    static ChatPhoto chatPhoto(const QImage& image);
    static ChatPhoto chatPhotoFromFile(const QString& path);
    static QByteArray avatarJpeg(const QString& path);
    static QString thumbnailDataUrl(const QByteArray& thumbnailBytes);
    static QSize displaySize(const QByteArray& photoBytes);

    // Both sides above 0 and width times height (in 64 bits) at most kLargestAcceptedPixels.
    static bool acceptableSize(const QSize& size);
    // The size scaled to fit a bound-by-bound square keeping its aspect (each side at least 1)
    // when its longer side exceeds the bound; otherwise unchanged.
    static QSize fitWithin(const QSize& size, int bound);
    // The image scaled smoothly to fitWithin of its size, or a copy when that is unchanged.
    static QImage scaledWithin(const QImage& image, int bound);
    // The image as JPEG at the quality; empty when writing fails.
    static QByteArray encodeJpeg(const QImage& image, int quality);
    // A stored photo the provider may decode: format "jpeg", "jpg" or "png"; size valid, not
    // empty and at most kLargestStoredPixels; not animated; at most one image. `size` gets the
    // reader's size in any case.
    static bool probe(QImageReader& reader, QSize& size);
};

}  // namespace vesk::app
