// PhotoStore's bound and keys, and PhotoImageProvider registered in a real QQmlEngine, read from
// worker threads while this (the session) thread writes the store.
#include "app/photos/image_samples.h"
#include "app/photos/photo_image_provider.h"
#include "app/photos/photo_limits.h"
#include "app/photos/photo_store.h"

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vesk::app {
namespace {

using testing::encoded;
using testing::fixtureBytes;
using testing::gradient;
using testing::withExifOrientation;

constexpr qsizetype kMiB = 1024 * 1024;

// A different fill for each insert lets a test tell whose bytes the store returns.
QByteArray filled(qsizetype size, char fill) { return QByteArray(size, fill); }

// Sizes are chosen around the 128 MiB bound: 50 + 50 + 28 meets it exactly, and one more byte
// passes it. Dropping "a" alone leaves 78 MiB and one byte, so the other three must stay.
TEST(PhotoStore, EvictsTheOldestDownToTheBoundAndKeepsTheNewest) {
    PhotoStore store;
    EXPECT_EQ(store.insert(QStringLiteral("a"), filled(50 * kMiB, 'a')), QStringLiteral("image://chat/a"));
    store.insert(QStringLiteral("b"), filled(50 * kMiB, 'b'));
    store.insert(QStringLiteral("c"), filled(28 * kMiB, 'c'));  // exactly 128 MiB: nothing goes
    EXPECT_TRUE(store.contains(QStringLiteral("image://chat/a")));
    store.insert(QStringLiteral("d"), QByteArray(1, 'd'));       // one byte over: the oldest goes
    EXPECT_FALSE(store.contains(QStringLiteral("image://chat/a")));
    for (const char* kept : {"image://chat/b", "image://chat/c", "image://chat/d"}) {
        EXPECT_TRUE(store.contains(QString::fromLatin1(kept))) << kept;
    }
    // bytesOf() takes the bare key, while contains() takes the whole URL. An evicted key gives an
    // empty array.
    EXPECT_TRUE(store.bytesOf(QStringLiteral("a")).isEmpty());

    // A photo larger than the bound evicts every other and stays.
    store.insert(QStringLiteral("huge"), filled(kPhotoStoreByteBound + 1, 'h'));
    EXPECT_TRUE(store.contains(QStringLiteral("image://chat/huge")));
    for (const char* gone : {"image://chat/b", "image://chat/c", "image://chat/d"}) {
        EXPECT_FALSE(store.contains(QString::fromLatin1(gone))) << gone;
    }
    store.clear();
    EXPECT_FALSE(store.contains(QStringLiteral("image://chat/huge")));
}

TEST(PhotoStore, AnExistingKeyKeepsItsFirstBytesAndBecomesTheNewest) {
    PhotoStore store;
    store.insert(QStringLiteral("a"), filled(60 * kMiB, 'a'));
    store.insert(QStringLiteral("b"), filled(60 * kMiB, 'b'));
    // The second insert under "a" returns the usual URL but drops its ten bytes; the size and
    // first byte below show that the original stayed.
    EXPECT_EQ(store.insert(QStringLiteral("a"), filled(10, 'z')), QStringLiteral("image://chat/a"));
    EXPECT_EQ(store.bytesOf(QStringLiteral("a")).size(), 60 * kMiB);
    EXPECT_EQ(store.bytesOf(QStringLiteral("a")).front(), 'a');
    // The total would be 180 MiB, so one entry must go. Had the repeated insert not renewed "a",
    // it would be evicted here instead of "b".
    store.insert(QStringLiteral("c"), filled(60 * kMiB, 'c'));  // "b" is now the oldest
    EXPECT_TRUE(store.contains(QStringLiteral("image://chat/a")));
    EXPECT_FALSE(store.contains(QStringLiteral("image://chat/b")));
}

TEST(PhotoStore, ContainsNeedsTheExactPrefixAndAStoredKey) {
    PhotoStore store;
    store.insert(QStringLiteral("k1"), filled(10, 'x'));
    EXPECT_TRUE(store.contains(QStringLiteral("image://chat/k1")));
    // Each of these differs from the stored URL in one respect: the letter case of scheme, host or
    // key, another host, no prefix, an unknown key or an empty one.
    for (const char* url : {"image://Chat/k1", "IMAGE://chat/k1", "image://photo/k1", "k1", "image://chat/K1",
                            "image://chat/k2", "image://chat/"}) {
        EXPECT_FALSE(store.contains(QString::fromLatin1(url))) << url;
    }
}

// The engine owns the provider after addImageProvider(), so the plain pointer is only borrowed and
// needs no delete. The store is shared with the provider, which lets a test fill it directly and
// then read through request().
class PhotoProviderTest : public ::testing::Test {
protected:
    PhotoProviderTest() {
        engine.addImageProvider(QString::fromLatin1(kPhotoProviderName), new PhotoImageProvider(store));
        provider = static_cast<QQuickImageProvider*>(engine.imageProvider(QString::fromLatin1(kPhotoProviderName)));
    }
    // The small requested size is passed on each call, so a provider that obeyed it would fail the
    // size checks.
    QImage request(const QString& id, QSize* size = nullptr) { return provider->requestImage(id, size, QSize(10, 10)); }

    std::shared_ptr<PhotoStore> store = std::make_shared<PhotoStore>();
    QQmlEngine engine;
    QQuickImageProvider* provider = nullptr;
};

TEST_F(PhotoProviderTest, IsAnAsynchronousImageProviderOfTheEngine) {
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->imageType(), QQmlImageProviderBase::Image);
    // With this flag the engine loads images on another thread, which is why the store must stand
    // reads during writes.
    EXPECT_TRUE(provider->flags() & QQmlImageProviderBase::ForceAsynchronousImageLoading);
}

TEST_F(PhotoProviderTest, DecodesStoredPhotosWithinTheShownBound) {
    store->insert(QStringLiteral("big"), encoded(gradient(4000, 3000), "JPEG", 80));
    store->insert(QStringLiteral("edge"), encoded(gradient(1280, 720), "PNG"));
    store->insert(QStringLiteral("turned"), withExifOrientation(encoded(gradient(400, 200), "JPEG"), 6));
    struct Case {
        const char* id;
        QSize size;
    };
    const Case cases[] = {
        {"big", QSize(1280, 960)},  // scaled; the requested size is not used
        {"edge", QSize(1280, 720)},  // a longer side of exactly 1280 is not scaled
        {"turned", QSize(200, 400)},
    };
    for (const Case& c : cases) {
        // Starts as an invalid size, so a match shows that the provider filled it in.
        QSize reported;
        const QImage image = request(QString::fromLatin1(c.id), &reported);
        EXPECT_EQ(image.size(), c.size) << c.id;
        EXPECT_EQ(reported, c.size) << c.id;
    }
}

TEST_F(PhotoProviderTest, AnythingElseIsANullImage) {
    store->insert(QStringLiteral("gif"), fixtureBytes("still.gif"));
    store->insert(QStringLiteral("bmp"), encoded(gradient(40, 20), "BMP"));
    // Begins with the bytes of a JPEG signature, so looking at the start alone would not refuse
    // it.
    store->insert(QStringLiteral("junk"), QByteArray("\xFF\xD8\xFF not really", 15));
    store->insert(QStringLiteral("huge"), encoded(gradient(4001, 4000), "JPEG", 10));  // 16,004,000 pixels
    store->insert(QStringLiteral("photo"), encoded(gradient(40, 20), "JPEG"));
    for (const char* id : {"gif", "bmp", "junk", "huge", "missing", "PHOTO", ""}) {
        EXPECT_TRUE(request(QString::fromLatin1(id)).isNull()) << id;
    }
    // A good photo in the same store must still decode, or the null images above could come from a
    // provider that returns nothing at all.
    EXPECT_FALSE(request(QStringLiteral("photo")).isNull());
}

TEST_F(PhotoProviderTest, ThreadsReadWhileTheSessionThreadWrites) {
    const QByteArray jpeg = encoded(gradient(64, 48), "JPEG");
    std::atomic<bool> stop = false;
    std::atomic<int> decoded = 0;
    std::atomic<int> wrongSizes = 0;
    // std::thread, whose join the thread sanitizer sees (Qt's own thread wait is not instrumented).
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        // Eight readers share the keys k0 to k3, two on each, so the same entry is also read by
        // two threads at once.
        readers.emplace_back([&, t] {
            while (!stop.load()) {
                const QImage image = request(QStringLiteral("k%1").arg(t % 4));
                // Null is a normal answer here: the key may not be inserted yet or may just have
                // been cleared. Only decoded pictures are counted and checked.
                if (image.isNull()) continue;
                if (image.size() != QSize(64, 48)) ++wrongSizes;
                ++decoded;
            }
        });
    }
    for (int round = 0; round < 400; ++round) {
        store->insert(QStringLiteral("k%1").arg(round % 4), jpeg);
        // A new key every round keeps the store growing between clears, while the four photo keys
        // mostly repeat and only change place in the order.
        store->insert(QStringLiteral("filler%1").arg(round), filled(1024, 'f'));
        if (round % 50 == 49) store->clear();
        // Pauses at rounds 0, 100, 200 and 300 give readers time to find photos between the fast
        // writes.
        if (round % 100 == 0) QThread::msleep(5);
    }
    // Round 399 ends with a clear, so without this insert the readers could find nothing more and
    // the wait below might never reach 16.
    store->insert(QStringLiteral("k0"), jpeg);
    while (decoded.load() < 16) QThread::msleep(1);
    // Must be set before the joins, since the readers loop until they see it.
    stop = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrongSizes.load(), 0);
    EXPECT_GE(decoded.load(), 16);
}

}  // namespace
}  // namespace vesk::app
