/*
 * Checks a JPEG's size, draws its centred square through a circular clip, and encodes the result
 * as PNG text, giving up with an empty string at the first step that fails.
 */
#include "app/avatars/round_avatar.h"

#include "app/avatars/avatar_limits.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace vesk::app {

QString roundAvatarDataUrl(const QByteArray& jpegBytes) {
    if (jpegBytes.isEmpty()) {
        return {};
    }
    QBuffer input;
    input.setData(jpegBytes);
    if (!input.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&input, "jpeg");
    // Asked before read, so an oversized picture is turned away without the memory its pixels
    // would take.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kAvatarLargestSide || size.height() > kAvatarLargestSide) {
        return {};
    }
    const QImage picture = reader.read();
    if (picture.isNull()) {
        return {};
    }

    QImage canvas(kRoundAvatarSide, kRoundAvatarSide, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) {
        return {};
    }
    // A new QImage holds uninitialised pixels, and the corners outside the circle are never
    // painted.
    canvas.fill(Qt::transparent);
    {
        // The block ends the painter before the canvas is saved.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF target(0, 0, kRoundAvatarSide, kRoundAvatarSide);
        QPainterPath circle;
        circle.addEllipse(target);
        painter.setClipPath(circle, Qt::ReplaceClip);
        // A 200 by 100 picture gives side 100 and a source square starting at x 50, y 0, which is
        // then scaled to the canvas.
        const qreal side = qMin(picture.width(), picture.height());
        const QRectF source((picture.width() - side) / 2.0, (picture.height() - side) / 2.0, side, side);
        painter.drawImage(target, picture, source);
    }

    QByteArray png;
    QBuffer output(&png);
    if (!output.open(QIODevice::WriteOnly) || !canvas.save(&output, "PNG")) {
        return {};
    }
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

}  // namespace vesk::app
