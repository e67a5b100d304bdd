// Pictures for the photo tests, made with Qt's writers, and the checked-in fixtures Qt cannot
// write (tests/app/fixtures, made by its make_fixtures.py).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <filesystem>

namespace vesk::app::testing {

// The image in a format Qt writes ("JPEG", "PNG", "TIFF", "WEBP", "BMP"); quality -1 is the
// writer's default.
QByteArray encoded(const QImage& image, const char* format, int quality = -1);
// A picture of pseudo-random colours (the same for a seed): hard to compress.
QImage noise(int width, int height, unsigned seed = 1);
// Smooth colour gradients with a few bands: compresses like a photo.
QImage gradient(int width, int height);
// A JPEG whose EXIF block says the stored picture must be turned for display (6: 90 degrees
// clockwise, 8: 270 degrees).
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);
// Writes the bytes to a file in the folder and gives its path.
QString writeFile(const std::filesystem::path& folder, const char* name, const QByteArray& bytes);
// The path of a checked-in fixture, and its bytes.
QString fixture(const char* name);
QByteArray fixtureBytes(const char* name);

}  // namespace vesk::app::testing
