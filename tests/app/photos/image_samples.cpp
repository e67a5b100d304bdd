/*
 * Makes inputs for the photo tests: pictures are drawn or filled in memory, encoded() turns them
 * into file bytes, and withExifOrientation() can splice a tag into a JPEG. writeFile() puts bytes
 * on disk for code that takes a path, while fixture() and fixtureBytes() reach checked-in files.
 * An encoding or reading failure gives an empty array, but writeFile() returns its path either
 * way.
 */
#include "app/photos/image_samples.h"
#include "halvo_test_paths.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>

namespace vesk::app::testing {

QByteArray encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) return {};
    return bytes;
}

QImage noise(int width, int height, unsigned seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        // RGB32 needs 0xFF in the top byte, so only the low 24 bits are random.
        for (int x = 0; x < width; ++x) line[x] = 0xFF000000u | (random.generate() & 0x00FFFFFFu);
    }
    return image;
}

QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, width, height);
    fill.setColorAt(0, QColor(20, 90, 200));
    fill.setColorAt(0.5, QColor(240, 200, 40));
    fill.setColorAt(1, QColor(30, 160, 70));
    painter.fillRect(image.rect(), fill);
    painter.setPen(QPen(Qt::black, 3));
    for (int i = 0; i < 12; ++i) painter.drawEllipse(QPoint(width * i / 12, height / 2), width / 10, height / 8);
    return image;
}

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation) {
    // APP1 "Exif": a big-endian TIFF header and one IFD entry, Orientation (0x0112, SHORT).
    QByteArray tiff = QByteArrayLiteral("MM\x00\x2A\x00\x00\x00\x08");
    tiff += QByteArrayLiteral("\x00\x01");                  // one entry
    tiff += QByteArrayLiteral("\x01\x12\x00\x03\x00\x00\x00\x01");
    tiff += static_cast<char>(0);
    tiff += static_cast<char>(orientation);
    tiff += QByteArrayLiteral("\x00\x00");                  // value padding
    tiff += QByteArrayLiteral("\x00\x00\x00\x00");          // no next IFD
    const QByteArray payload = QByteArrayLiteral("Exif\x00\x00") + tiff;
    // The length counts its own two bytes but not the marker: 6 + 26 bytes of payload give 34,
    // stored as 0x00 0x22.
    const int length = static_cast<int>(payload.size()) + 2;
    QByteArray segment = QByteArrayLiteral("\xFF\xE1");
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += payload;
    // The segment goes straight after the two-byte start-of-image marker, ahead of the segments
    // the writer made.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QString writeFile(const std::filesystem::path& folder, const char* name, const QByteArray& bytes) {
    const QString path = QString::fromStdString((folder / name).string());
    QFile file(path);
    // Truncation lets a second call replace a file of the same name. The QFile closes on return,
    // so the caller can read the bytes at once.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
    return path;
}

QString fixture(const char* name) {
    return QStringLiteral(HALVO_APP_FIXTURES "/") + QString::fromLatin1(name);
}

QByteArray fixtureBytes(const char* name) {
    QFile file(fixture(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace vesk::app::testing
