// roundAvatarDataUrl over pictures made with Qt's JPEG writer.
#include "app/avatars/round_avatar.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

namespace vesk::app {
namespace {

// JPEG is lossy even at quality 95, so the tests compare colours with thresholds instead of exact
// values.
QByteArray jpegOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

QByteArray solidJpeg(int width, int height, QColor colour = Qt::red) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return jpegOf(image);
}

const QString kPrefix = QStringLiteral("data:image/png;base64,");

// A wrong prefix is reported here without stopping the test; callers then assert on the returned
// image before reading its pixels.
QImage decodedPng(const QString& dataUrl) {
    EXPECT_TRUE(dataUrl.startsWith(kPrefix));
    return QImage::fromData(QByteArray::fromBase64(dataUrl.mid(kPrefix.size()).toLatin1()), "PNG");
}

TEST(RoundAvatar, SquarePictureBecomesRoundPngOfFixedSide) {
    const QImage round = decodedPng(roundAvatarDataUrl(solidJpeg(300, 300)));
    ASSERT_FALSE(round.isNull());
    EXPECT_EQ(round.size(), QSize(128, 128));
    // Corners lie outside the inscribed circle; the centre is the picture.
    EXPECT_EQ(qAlpha(round.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(round.pixel(127, 127)), 0);
    const QColor centre = round.pixelColor(64, 64);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_GT(centre.red(), 240);
    EXPECT_LT(centre.green(), 20);
}

TEST(RoundAvatar, NonSquarePictureIsCroppedToItsCentredSquare) {
    // 300 wide, 100 high: left and right thirds blue, the centred square red.
    QImage image(300, 100, QImage::Format_RGB32);
    // The centred square spans x from 100 to 199 and is scaled from 100 to 128 pixels. Output x 12
    // therefore comes from about source x 109, and 115 from about 190, both red. Squeezing the
    // full width instead would put x 12 near source x 28, which is blue.
    image.fill(Qt::blue);
    for (int y = 0; y < 100; ++y) {
        for (int x = 100; x < 200; ++x) {
            image.setPixelColor(x, y, Qt::red);
        }
    }
    const QImage round = decodedPng(roundAvatarDataUrl(jpegOf(image)));
    ASSERT_EQ(round.size(), QSize(128, 128));
    // Points well inside the circle near its left and right edges are still red.
    for (const QPoint point : {QPoint(12, 64), QPoint(115, 64), QPoint(64, 64)}) {
        const QColor colour = round.pixelColor(point);
        EXPECT_GT(colour.red(), 200) << point.x();
        EXPECT_LT(colour.blue(), 60) << point.x();
    }
}

// Both sides may be at most 1024, inclusive. PNG bytes are refused although Qt can decode them, so
// being a readable image is not enough.
TEST(RoundAvatar, RefusesWhatIsNotADrawablePictureOfBoundedSides) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool accepted;
    };
    QImage png(10, 10, QImage::Format_ARGB32);
    png.fill(Qt::green);
    QByteArray pngBytes;
    {
        // The inner scope closes the buffer before pngBytes is copied into the cases.
        QBuffer buffer(&pngBytes);
        buffer.open(QIODevice::WriteOnly);
        png.save(&buffer, "PNG");
    }
    // Twenty bytes still begin like a JPEG but contain no picture data.
    QByteArray truncated = solidJpeg(64, 64);
    truncated.truncate(20);
    // The "not an image" bytes also open like a JPEG, so a check of the first bytes alone would
    // accept them. Their length of 12 counts the terminating zero.
    const Case cases[] = {
        {"empty", QByteArray(), false},
        {"1024 by 1024", solidJpeg(1024, 1024), true},
        {"1025 wide", solidJpeg(1025, 10), false},
        {"1025 high", solidJpeg(10, 1025), false},
        {"png bytes", pngBytes, false},
        {"truncated jpeg", truncated, false},
        {"not an image", QByteArray("\xFF\xD8\xFF garbage", 12), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!roundAvatarDataUrl(c.bytes).isEmpty(), c.accepted) << c.name;
    }
}

}  // namespace
}  // namespace vesk::app
