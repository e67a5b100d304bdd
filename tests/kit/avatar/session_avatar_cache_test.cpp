// The application session's avatar cache: the profile's "avatars-v1" folder, usable only while
// the session's local runtime is open. Real runtime on a real profile.
#include "kit/avatar/avatar_cache.h"
#include "kit/session/session_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vesk::kit::testing {
namespace {

const AvatarReference kCachedReference{QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"), 2,
                                 QStringLiteral("2026-01-02T03:04:05Z")};
// The three start bytes are enough for the cache to take this as a picture; the text after them is
// filler.
const QByteArray kPicture = QByteArrayLiteral("\xFF\xD8\xFF picture");

using SessionAvatarCacheTest = SessionFixture;

// The steps depend on their order: a write before opening must leave no folder, so the folder seen
// later comes from the write made while open.
TEST_F(SessionAvatarCacheTest, LivesInTheProfileFolderAndWorksOnlyWhileTheRuntimeIsOpen) {
    std::unique_ptr<ApplicationSession> session = makeSession();
    AvatarCache& cache = session->avatarCache();
    const std::filesystem::path folder = std::filesystem::path(layout().profilePath(kUserA)) / "avatars-v1";
    EXPECT_EQ(cache.cacheFolder, folder.string());
    EXPECT_EQ(cache.path(kCachedReference), (folder / (kCachedReference.avatarId.toStdString() + "-2.jpg")).string());

    cache.write(kCachedReference, kPicture);  // not open yet: nothing happens
    EXPECT_FALSE(std::filesystem::exists(folder));

    ASSERT_EQ(session->openLocalRuntime(0), OpenFailure::None) << session->sessionState().failure.toStdString();
    cache.write(kCachedReference, kPicture);
    EXPECT_EQ(cache.read(kCachedReference), kPicture);

    // After closing, path() still names the file, so the test can look on the disk and see that
    // remove() left it there.
    session->closeLocalRuntime();
    EXPECT_TRUE(cache.read(kCachedReference).isEmpty());
    cache.remove(kCachedReference);
    EXPECT_TRUE(std::filesystem::exists(cache.path(kCachedReference)));
}

// The session still hands out a cache, but one with an empty folder. Its path() is then empty even
// for a valid reference, so nothing can land outside the profiles.
TEST_F(SessionAvatarCacheTest, AUserIdThatNamesNoProfileFolderGivesACacheThatDoesNothing) {
    std::unique_ptr<ApplicationSession> session = makeSession("../escape");
    EXPECT_TRUE(session->avatarCache().cacheFolder.empty());
    EXPECT_TRUE(session->avatarCache().path(kCachedReference).empty());
}

}  // namespace
}  // namespace vesk::kit::testing
