// PhotoEncoder over pictures written by Qt (JPEG, PNG with alpha, TIFF, WebP, BMP) and the
// checked-in GIF and TIFF fixtures, in a temporary folder.
#include "app/photos/image_samples.h"
#include "app/photos/photo_encoder.h"
#include "app/photos/photo_limits.h"
#include "runtime/support/temp_database.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>

namespace vesk::app {
namespace {

using testing::encoded;
using testing::fixture;
using testing::fixtureBytes;
using testing::gradient;
using testing::noise;
using testing::withExifOrientation;
using testing::writeFile;

int longerSide(const QImage& image) { return std::max(image.width(), image.height()); }

// Decodes both JPEGs again, so the limits are checked on the real pictures and not only on byte
// counts. A failed ASSERT leaves this helper but not the calling test, which goes on with its own
// checks.
void expectWithinBounds(const ChatPhoto& photo) {
    ASSERT_TRUE(photo.ok);
    EXPECT_LE(photo.photoBytes.size(), kChatPhotoByteLimit);
    EXPECT_LE(photo.thumbnailBytes.size(), kThumbnailByteLimit);
    const QImage decoded = QImage::fromData(photo.photoBytes, "jpeg");
    ASSERT_FALSE(decoded.isNull());
    EXPECT_LE(longerSide(decoded), 1600);
    const QImage thumbnail = QImage::fromData(photo.thumbnailBytes, "jpeg");
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_LE(longerSide(thumbnail), 320);
}

class PhotoEncoderTest : public ::testing::Test {
protected:
    QString file(const char* name, const QByteArray& bytes) { return writeFile(folder_.path(), name, bytes); }
    runtime::testing::TempFolder folder_;
};

TEST(PhotoEncoderSizes, AcceptableSizeAndFitWithin) {
    // 12000 x 10000 is exactly 120,000,000 pixels, the largest area accepted; the next line is one
    // pixel over.
    EXPECT_TRUE(PhotoEncoder::acceptableSize(QSize(12000, 10000)));
    EXPECT_FALSE(PhotoEncoder::acceptableSize(QSize(120000001, 1)));
    EXPECT_FALSE(PhotoEncoder::acceptableSize(QSize(0, 10)));
    EXPECT_FALSE(PhotoEncoder::acceptableSize(QSize(10, -1)));
    // The product, 4 x 10^18, is far beyond 32 bits but still fits a signed 64-bit integer, so the
    // refusal comes from a true comparison and not from a wrapped value.
    EXPECT_FALSE(PhotoEncoder::acceptableSize(QSize(2000000000, 2000000000)));  // 64-bit product

    struct Case {
        QSize size;
        int bound;
        QSize fitted;
    };
    // The longer side is brought down to the bound and the other follows in proportion: 3000x4000
    // at 1280 is scaled by 0.32 to 960x1280. For 100000x10 at 1600 the short side would be 0.16.
    // The last case shows that a smaller picture is not enlarged.
    const Case cases[] = {
        {QSize(1600, 1200), 1600, QSize(1600, 1200)},  // a bound met exactly is kept
        {QSize(4000, 3000), 1600, QSize(1600, 1200)},
        {QSize(3000, 4000), 1280, QSize(960, 1280)},
        {QSize(100000, 10), 1600, QSize(1600, 1)},     // a side below 1 is raised to 1
        {QSize(800, 600), 1600, QSize(800, 600)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PhotoEncoder::fitWithin(c.size, c.bound), c.fitted) << c.size.width() << "x" << c.size.height();
    }
}

TEST_F(PhotoEncoderTest, LargePhotoIsBroughtWithinItsBounds) {
    const ChatPhoto fromFile = PhotoEncoder::chatPhotoFromFile(file("large.jpg", encoded(gradient(4000, 3000), "JPEG", 95)));
    expectWithinBounds(fromFile);
    EXPECT_EQ(QImage::fromData(fromFile.photoBytes, "jpeg").size(), QSize(1600, 1200));

    // The second way in takes a QImage instead of a path. This one already meets the 1600 bound,
    // so only its encoding can change.
    const ChatPhoto pasted = PhotoEncoder::chatPhoto(gradient(1600, 1200));
    expectWithinBounds(pasted);
    EXPECT_EQ(QImage::fromData(pasted.photoBytes, "jpeg").size(), QSize(1600, 1200));
}

TEST_F(PhotoEncoderTest, PictureThatDoesNotFitAtTheFirstBoundIsTriedSmaller) {
    // Noise hardly compresses: its quality-42 JPEG is over the limit at 1600, 1440, 1280 and
    // 1152 px, and first fits at 1024.
    const QImage picture = noise(1600, 1600);
    // These two assertions check the premise with the JPEG writer in use: 1152 must fail and 1024
    // must fit at quality 42. If noise compressed differently, the size expected below would prove
    // nothing, so the test stops here.
    ASSERT_GT(PhotoEncoder::encodeJpeg(PhotoEncoder::scaledWithin(picture, 1152), 42).size(), kChatPhotoByteLimit);
    ASSERT_LE(PhotoEncoder::encodeJpeg(PhotoEncoder::scaledWithin(picture, 1024), 42).size(), kChatPhotoByteLimit);
    const ChatPhoto photo = PhotoEncoder::chatPhoto(picture);
    expectWithinBounds(photo);
    EXPECT_EQ(QImage::fromData(photo.photoBytes, "jpeg").size(), QSize(1024, 1024));
    // The quality search went above the base quality where it could.
    EXPECT_GT(photo.photoBytes.size(), PhotoEncoder::encodeJpeg(PhotoEncoder::scaledWithin(picture, 1024), 42).size());
}

// JPEG has no alpha channel, and Qt's transparent colour has zero in its red, green and blue too.
// Merely dropping the alpha would therefore give black, which the brightness checks would catch.
TEST_F(PhotoEncoderTest, TransparencyBecomesWhite) {
    QImage transparent(200, 100, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    const ChatPhoto fromFile = PhotoEncoder::chatPhotoFromFile(file("clear.png", encoded(transparent, "PNG")));
    const ChatPhoto pasted = PhotoEncoder::chatPhoto(transparent);
    for (const ChatPhoto& photo : {fromFile, pasted}) {
        expectWithinBounds(photo);
        const QImage decoded = QImage::fromData(photo.photoBytes, "jpeg");
        // The centre of the 200x100 picture, which is too small to be scaled. The threshold is
        // below 255 because JPEG is lossy.
        EXPECT_GT(qGray(decoded.pixel(100, 50)), 245);
    }
    // Avatars are encoded through a separate call that returns bare bytes, so their white
    // background needs its own check.
    const QImage avatar = QImage::fromData(PhotoEncoder::avatarJpeg(file("clear-avatar.png", encoded(transparent, "PNG"))), "jpeg");
    ASSERT_FALSE(avatar.isNull());
    EXPECT_GT(qGray(avatar.pixel(100, 50)), 245);
}

TEST_F(PhotoEncoderTest, AcceptedAndRefusedFiles) {
    // Cut inside its headers: no size can be read.
    QByteArray truncated = encoded(gradient(300, 200), "JPEG");
    truncated.truncate(40);
    // A BMP header that claims 120,000,001 by 1 pixels, with no pixel data after it.
    QByteArray hugeBmp = encoded(QImage(4, 1, QImage::Format_RGB32), "BMP");
    const qint32 claimedWidth = 120000001;
    // The width sits at offset 18 of a BMP: 14 bytes of file header, then the 4-byte size of the
    // info header. Four bytes replace four, so later offsets hold. They are copied in host order,
    // which matches the format on a little-endian machine.
    hugeBmp.replace(18, 4, QByteArray(reinterpret_cast<const char*>(&claimedWidth), 4));
    struct Case {
        const char* name;
        QString path;
        bool accepted;
    };
    // Building the table also writes its files. The "gif named .jpg" row only fixes a path for
    // now, with an empty file that gets its GIF bytes below.
    const Case cases[] = {
        {"jpeg", file("a.jpg", encoded(gradient(300, 200), "JPEG")), true},
        {"png", file("a.png", encoded(gradient(300, 200), "PNG")), true},
        {"bmp", file("a.bmp", encoded(gradient(300, 200), "BMP")), true},
        {"tiff", file("a.tiff", encoded(gradient(300, 200), "TIFF")), true},
        {"one-page tiff fixture", fixture("one_page.tiff"), true},
        {"webp", file("a.webp", encoded(gradient(300, 200), "WEBP")), false},
        {"gif", fixture("still.gif"), false},
        {"animated gif", fixture("animated.gif"), false},
        {"gif named .jpg", file("gif.jpg", QByteArray()), false},
        {"two-page tiff", fixture("two_pages.tiff"), false},
        {"over 120,000,000 pixels", file("huge.bmp", hugeBmp), false},
        {"truncated jpeg", file("cut.jpg", truncated), false},
        {"missing file", QString::fromStdString((folder_.path() / "none.jpg").string()), false},
    };
    // An unreadable fixture would give an empty file, which could be refused for being empty and
    // not for being a GIF.
    ASSERT_FALSE(fixtureBytes("still.gif").isEmpty());
    // Overwrites the path already held in the table, so it must come before the loop.
    file("gif.jpg", fixtureBytes("still.gif"));
    for (const Case& c : cases) {
        EXPECT_EQ(PhotoEncoder::chatPhotoFromFile(c.path).ok, c.accepted) << c.name;
        // avatarJpeg() reports a refusal as an empty array where a ChatPhoto has its ok flag; both
        // calls must take and refuse the same files.
        EXPECT_EQ(!PhotoEncoder::avatarJpeg(c.path).isEmpty(), c.accepted) << c.name;
    }
    EXPECT_FALSE(PhotoEncoder::chatPhoto(QImage()).ok);
}

TEST_F(PhotoEncoderTest, OrientationIsAppliedAndReported) {
    // Orientation 6 is a quarter turn, so the stored 400x200 is shown as 200x400. Value 8 turns
    // the other way and swaps the sides just the same.
    const QByteArray turned = withExifOrientation(encoded(gradient(400, 200), "JPEG"), 6);
    EXPECT_EQ(PhotoEncoder::displaySize(turned), QSize(200, 400));
    EXPECT_EQ(PhotoEncoder::displaySize(withExifOrientation(encoded(gradient(400, 200), "JPEG"), 8)), QSize(200, 400));
    EXPECT_EQ(PhotoEncoder::displaySize(encoded(gradient(400, 200), "JPEG")), QSize(400, 200));
    EXPECT_EQ(PhotoEncoder::displaySize(encoded(gradient(400, 200), "PNG")), QSize(400, 200));

    const ChatPhoto photo = PhotoEncoder::chatPhotoFromFile(file("turned.jpg", turned));
    ASSERT_TRUE(photo.ok);
    // QImage::fromData does not apply an EXIF orientation, so this size shows that the pixels
    // themselves were turned.
    EXPECT_EQ(QImage::fromData(photo.photoBytes, "jpeg").size(), QSize(200, 400));
    EXPECT_EQ(QImage::fromData(PhotoEncoder::avatarJpeg(file("turned-avatar.jpg", turned)), "jpeg").size(),
              QSize(200, 400));
}

// The accepted formats differ from those for files: a BMP passes chatPhotoFromFile() but has no
// display size here. Refusal is an invalid QSize.
TEST_F(PhotoEncoderTest, DisplaySizeRefusesWhatTheProviderWouldNotDecode) {
    EXPECT_FALSE(PhotoEncoder::displaySize(fixtureBytes("still.gif")).isValid());
    EXPECT_FALSE(PhotoEncoder::displaySize(encoded(gradient(40, 20), "BMP")).isValid());
    EXPECT_FALSE(PhotoEncoder::displaySize(QByteArray("not a picture")).isValid());
    EXPECT_FALSE(PhotoEncoder::displaySize(QByteArray()).isValid());
}

TEST_F(PhotoEncoderTest, OwnAvatarIsAtMost1024Pixels) {
    // 3000x1500 is scaled to 1024x512, while the 300x200 picture below keeps its size.
    const QImage wide = QImage::fromData(PhotoEncoder::avatarJpeg(file("wide.png", encoded(gradient(3000, 1500), "PNG"))), "jpeg");
    EXPECT_EQ(wide.size(), QSize(1024, 512));
    const QImage small = QImage::fromData(PhotoEncoder::avatarJpeg(file("small.jpg", encoded(gradient(300, 200), "JPEG"))), "jpeg");
    EXPECT_EQ(small.size(), QSize(300, 200));
}

TEST_F(PhotoEncoderTest, ThumbnailDataUrlTakesOnlyBoundedJpegs) {
    // Trailing bytes after the JPEG's end do not change the picture: pad to an exact size.
    const QByteArray jpeg = encoded(gradient(64, 48), "JPEG", 50);
    // The padding count, 8000 minus the size, must be positive for the next line to reach exactly
    // 8000 bytes.
    ASSERT_LT(jpeg.size(), 8000);
    const QByteArray exact = jpeg + QByteArray(8000 - jpeg.size(), '\0');
    const QString url = PhotoEncoder::thumbnailDataUrl(exact);
    EXPECT_EQ(url, QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(exact.toBase64()));
    // One byte more than the accepted 8000 is refused, although the picture is the same.
    EXPECT_TRUE(PhotoEncoder::thumbnailDataUrl(exact + '\0').isEmpty());
    EXPECT_TRUE(PhotoEncoder::thumbnailDataUrl(encoded(gradient(64, 48), "PNG")).isEmpty());
    EXPECT_TRUE(PhotoEncoder::thumbnailDataUrl(QByteArray()).isEmpty());
    // Two rows at quality 10 keep the data small, so the side decides and not the byte limit: 1281
    // is refused, and 1280 passes on the next line.
    EXPECT_TRUE(PhotoEncoder::thumbnailDataUrl(encoded(gradient(1281, 2), "JPEG", 10)).isEmpty());
    EXPECT_FALSE(PhotoEncoder::thumbnailDataUrl(encoded(gradient(1280, 2), "JPEG", 10)).isEmpty());
}

}  // namespace
}  // namespace vesk::app
