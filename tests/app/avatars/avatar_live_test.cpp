// People's pictures end to end against the loopback service: A changes A's own picture; B's
// avatar projection, over B's avatar cache in B's profile folder, downloads it with its entity
// tag, gets it back as 304 from the cache, and drops it when A removes it.
#include "app/avatars/avatar_projection.h"

#include "kit/avatar/avatar_cache.h"
#include "kit/avatar/avatar_fetch.h"
#include "kit/avatar/jpeg_avatar.h"
#include "kit/avatar/own_avatar.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"

#include "posix/paths.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <filesystem>
#include <memory>

namespace vesk::app {
namespace {

using kit::AvatarCache;
using kit::AvatarFetchKind;
using kit::AvatarFetchResult;
using kit::OwnAvatarKind;
using kit::OwnAvatarResult;
using kit::testing::EnrolledAccount;
using kit::testing::runTask;
using kit::testing::runUntil;

constexpr int kLiveAvatarDeadlineMs = 15000;

QByteArray portraitJpeg(QColor colour) {
    QImage image(200, 160, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// The account's avatar cache in its own profile folder, over its own authentication.
std::unique_ptr<AvatarCache> cacheOf(EnrolledAccount& account, kit::ApiEndpoints& endpoints,
                                     kit::NetworkClient* client) {
    return std::make_unique<AvatarCache>(&endpoints, client, account.authentication(),
                                         posix::joinPath(account.profileFolder(), kit::kAvatarCacheFolderName),
                                         [] { return true; });
}

template <typename T>
T finish(kit::Task<T> task) {
    EXPECT_TRUE(runTask(task, kLiveAvatarDeadlineMs, "avatar call"));
    return task.result() ? *task.result() : T{};
}

using AvatarLiveTest = kit::testing::LiveServiceTest;

TEST_F(AvatarLiveTest, APictureTravelsWithItsTagIsConfirmedFromTheCacheAndGoesWhenRemoved) {
    std::unique_ptr<EnrolledAccount> alice =
        EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Alice"));
    ASSERT_TRUE(alice);
    std::unique_ptr<EnrolledAccount> bob = EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Bob"));
    ASSERT_TRUE(bob);
    std::unique_ptr<AvatarCache> aliceCache = cacheOf(*alice, endpoints(), client());
    std::unique_ptr<AvatarCache> bobCache = cacheOf(*bob, endpoints(), client());
    const QString aliceNumber = alice->profile().userNumber;

    const OwnAvatarResult uploaded = finish(kit::uploadOwnAvatar(*aliceCache, portraitJpeg(Qt::red), "image/jpeg"));
    ASSERT_EQ(uploaded.kind, OwnAvatarKind::Done);
    ASSERT_TRUE(uploaded.reference.has_value());
    const kit::AvatarReference first = *uploaded.reference;

    // B's projection shows nothing cached, fetches the picture (200 with its tag) and keeps it.
    AvatarProjection projection(bobCache.get());
    QSignalSpy changed(&projection, &AvatarProjection::changed);
    projection.reconcile({{aliceNumber, first}});
    EXPECT_TRUE(projection.source(aliceNumber).isEmpty());
    projection.setEnabled(true);
    ASSERT_TRUE(
        runUntil([&] { return !projection.source(aliceNumber).isEmpty(); }, kLiveAvatarDeadlineMs, "first picture"));
    const QByteArray kept = bobCache->read(first);
    EXPECT_TRUE(kit::isJpegAvatar(kept));

    // The second fetch sends the cached revision's tag; 304 answers with the cached bytes. A
    // marked copy in the cache tells them apart from a fresh download.
    const QByteArray marked = kept + QByteArrayLiteral("cached copy");
    bobCache->write(first, marked);
    const AvatarFetchResult again = finish(kit::fetchAvatar(*bobCache, aliceNumber, first));
    EXPECT_EQ(again.kind, AvatarFetchKind::Picture);
    EXPECT_EQ(again.bytes, marked);

    // A removes the picture: B's next fetch (after a reconnect) finds none, and the projection
    // drops the file.
    ASSERT_EQ(finish(kit::removeOwnAvatar(*aliceCache)).kind, OwnAvatarKind::Done);
    EXPECT_EQ(finish(kit::fetchAvatar(*bobCache, aliceNumber, first)).kind, AvatarFetchKind::NoPicture);
    projection.setEnabled(false);
    projection.setEnabled(true);
    ASSERT_TRUE(
        runUntil([&] { return projection.source(aliceNumber).isEmpty(); }, kLiveAvatarDeadlineMs, "picture removed"));
    EXPECT_FALSE(std::filesystem::exists(bobCache->path(first)));

    // A uploads again: a new revision, which B's projection fetches as a new entry.
    const OwnAvatarResult reuploaded = finish(kit::uploadOwnAvatar(*aliceCache, portraitJpeg(Qt::green), "image/jpeg"));
    ASSERT_EQ(reuploaded.kind, OwnAvatarKind::Done);
    ASSERT_TRUE(reuploaded.reference.has_value());
    EXPECT_FALSE(*reuploaded.reference == first);
    projection.reconcile({{aliceNumber, *reuploaded.reference}});
    ASSERT_TRUE(
        runUntil([&] { return !projection.source(aliceNumber).isEmpty(); }, kLiveAvatarDeadlineMs, "new picture"));
    EXPECT_TRUE(std::filesystem::exists(bobCache->path(*reuploaded.reference)));
    // The old revision's tag no longer names what the service serves.
    EXPECT_EQ(finish(kit::fetchAvatar(*bobCache, aliceNumber, first)).kind, AvatarFetchKind::Refused);
}

}  // namespace
}  // namespace vesk::app
