// The chat photo encoder on a 4000 by 3000 photo, beside a same-run baseline of one smooth scale
// to 1600 by 1200 and one JPEG write of the scaled picture at a fixed quality. The ratio
// BM_ChatPhoto / BM_ScaleAndOneJpegWrite is the share of the bound and quality search (and the
// thumbnail); above 4 the search encodes more often than it needs to. Wall-clock times.
#include "app/photos/photo_encoder.h"
#include "app/photos/photo_limits.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

namespace {

// The fixed quality of the baseline's one write: the middle of the encoder's search.
constexpr int kBaselineQuality = 64;

// A photo-like picture: smooth gradients with a few hard edges, made once.
const QImage& photo() {
    static const QImage image = [] {
        QImage picture(4000, 3000, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient fill(0, 0, 4000, 3000);
        fill.setColorAt(0, QColor(20, 90, 200));
        fill.setColorAt(0.5, QColor(240, 200, 40));
        fill.setColorAt(1, QColor(30, 160, 70));
        painter.fillRect(picture.rect(), fill);
        painter.setPen(QPen(Qt::black, 6));
        for (int i = 0; i < 40; ++i) painter.drawEllipse(QPoint(100 * i, 1500 + (i % 7) * 120), 300, 200);
        return picture;
    }();
    return image;
}

void BM_ChatPhoto(benchmark::State& state) {
    const QImage& image = photo();
    for (auto _ : state) {
        const vesk::app::ChatPhoto result = vesk::app::PhotoEncoder::chatPhoto(image);
        if (!result.ok) state.SkipWithError("the photo was not encoded");
        benchmark::DoNotOptimize(result.photoBytes.data());
    }
}
BENCHMARK(BM_ChatPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScaleAndOneJpegWrite(benchmark::State& state) {
    const QImage& image = photo();
    for (auto _ : state) {
        const QImage scaled = image.scaled(1600, 1200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(kBaselineQuality);
        if (!writer.write(scaled)) state.SkipWithError("the JPEG was not written");
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ScaleAndOneJpegWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
