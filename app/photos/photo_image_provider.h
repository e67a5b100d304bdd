// PhotoImageProvider: the image provider registered under kPhotoProviderName ("chat"). It decodes
// the interface's "image://chat/<key>" pictures from the bytes in the shared PhotoStore.
//
// Contract:
// - requestImage runs on the QML engine's image-loading thread (loading is forced asynchronous).
//   It touches only the store (bytesOf, under the store's mutex, released before decoding) and
//   never any object of the session thread.
// - The id is looked up as given (letter case included); a key not stored, undecodable bytes, a
//   format other than JPEG and PNG, animated or multi-image data and pictures over
//   kLargestStoredPixels give a null image, never a crash.
// - The picture is decoded with its orientation applied and at most kShownLargestSide on its
//   longer side (scaled by the reader); the requested size is not used.
#pragma once

#include "app/photos/photo_store.h"

#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

#include <memory>

namespace vesk::app {

class PhotoImageProvider : public QQuickImageProvider {
public:
    explicit PhotoImageProvider(std::shared_ptr<PhotoStore> store);
    ~PhotoImageProvider() override;

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    const std::shared_ptr<PhotoStore> store_;
};

}  // namespace vesk::app
