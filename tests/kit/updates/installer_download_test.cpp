// The ranged installer download against the scripted feed: exact Range values, exact
// Content-Range, the per-build budget, the pause after a mismatch and resumption from a file.
#include "kit/support/event_loop.h"
#include "kit/updates/updates_fixture.h"

#include <QFile>

namespace vesk::kit {
namespace {

using testing::httpResponse;
using testing::installerBytes;
using testing::RecordedRequest;
using testing::runFor;

class InstallerDownloadTest : public testing::UpdatesTest {};

TEST_F(InstallerDownloadTest, RangesCoverTheInstallerInChunks) {
    // The sizes lie around the 262,144-byte chunk: exactly one chunk, one byte more, which needs a
    // second range of a single byte, and the smallest installer.
    const struct {
        std::int64_t size;
        QList<QByteArray> ranges;
    } cases[] = {
        {262144, {"bytes=0-262143"}},
        {262145, {"bytes=0-262143", "bytes=262144-262144"}},
        {1, {"bytes=0-0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray installer = installerBytes(c.size);
        feed.publish(signer, 3, installer);
        // The server keeps its requests across the cases, so only the ranges after this count
        // belong to the current one.
        const qsizetype before = feed.ranges().size();
        make().start();
        ASSERT_TRUE(waitForKind(UpdateKind::Ready, "download"));
        EXPECT_EQ(feed.ranges().mid(before), c.ranges);
        EXPECT_EQ(readFile(feed.file), installer);
        EXPECT_EQ(updates->state().received, c.size);
        EXPECT_EQ(readFile("latest.json"), feed.latest);
        // The checker is destroyed before its files are removed. A file left behind would be
        // picked up by the next case and change the ranges it expects.
        updates.reset();
        ASSERT_TRUE(QFile::remove(QString::fromStdString(filePath(feed.file))));
        ASSERT_TRUE(QFile::remove(QString::fromStdString(filePath("latest.json"))));
    }
}

TEST_F(InstallerDownloadTest, AChunkAnswerThatIsNotTheExactRangeFailsIt) {
    // installerBytes(1) is just "a", so most bodies below are correct and the header or status
    // alone must cause the failure. The last case has a correct header but one byte too many.
    const QByteArray installer = installerBytes(1);
    feed.publish(signer, 3, installer);
    const struct {
        const char* name;
        QByteArray answer;
    } cases[] = {
        {"no space after bytes", httpResponse(206, "a", {{"Content-Range", "bytes0-0/1"}})},
        {"another total", httpResponse(206, "a", {{"Content-Range", "bytes 0-0/2"}})},
        {"no Content-Range", httpResponse(206, "a")},
        {"200 with the whole file", httpResponse(200, "a")},
        {"a body over its range", httpResponse(206, "ab", {{"Content-Range", "bytes 0-0/1"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        feed.installerAnswer = [&c](const RecordedRequest&) { return c.answer; };
        make().start();
        ASSERT_TRUE(settle("failed chunk"));
        EXPECT_EQ(updates->state().kind, UpdateKind::Fetching);
        // A refused chunk leaves no trace: nothing is counted as received and no byte reaches the
        // file.
        EXPECT_TRUE(updates->state().failed);
        EXPECT_EQ(updates->state().received, 0);
        EXPECT_TRUE(readFile(feed.file).isEmpty());
    }
    // The same answer with the space and the right total is taken.
    feed.installerAnswer = [](const RecordedRequest&) {
        return httpResponse(206, "a", {{"Content-Range", " bytes 0-0/1 "}});
    };
    // The same single byte as before, so the answer now fits the description in length, total and
    // hash.
    feed.publish(signer, 3, "a");
    make().start();
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "accepted chunk"));
}

TEST_F(InstallerDownloadTest, TheBudgetOfABuildStopsRequestsUnsent) {
    // 262,145 bytes: a budget of 262,144 + 2 × 262,145 = 786,434 bytes allows three full first
    // chunks; the fourth would exceed it and is never sent.
    feed.publish(signer, 3, installerBytes(262145));
    // No byte ever arrives, so the budget must be charged for what is requested rather than what
    // is received. Three chunks make 786,432 bytes, which leaves 2.
    feed.installerAnswer = [](const RecordedRequest&) { return httpResponse(503, {}); };
    make(timings(600000, 10)).start();
    ASSERT_TRUE(testing::runUntil([&] { return feed.ranges().size() >= 3; }, kDeadlineMs, "three chunks"));
    // That no fourth request comes can only be seen by giving it time to appear.
    runFor(300);
    EXPECT_EQ(feed.ranges().size(), 3);
    // Every attempt asks the feed again before its chunk. More feed requests than chunks are
    // allowed, since checks go on after the budget is spent.
    EXPECT_GE(feed.feedRequests(), 3);
    EXPECT_EQ(updates->state().kind, UpdateKind::Fetching);
    EXPECT_TRUE(updates->state().failed);

    const int asked = feed.feedRequests();
    // A check by hand still costs one feed request but does not renew the budget.
    updates->checkNow();
    ASSERT_TRUE(settle("a check with the budget spent"));
    EXPECT_EQ(feed.feedRequests(), asked + 1);
    EXPECT_EQ(feed.ranges().size(), 3);
}

TEST_F(InstallerDownloadTest, AMismatchRemovesTheFileAndPausesRequestsForTheWindow) {
    const QByteArray installer = installerBytes(1000);
    feed.installer = installer;
    feed.file = "halvo-setup.run";
    // The size is right and only the hash is wrong, so the download completes and fails at the
    // final comparison. publish() cannot be used here, since it always describes the bytes it
    // serves.
    feed.latest = signer.feed(testing::descriptionDocument(3, feed.file, 1000, testing::sha256Hex("other bytes")));
    make(timings(1500, 10)).start();
    ASSERT_TRUE(settle("mismatch"));
    EXPECT_EQ(updates->state().kind, UpdateKind::Fetching);
    EXPECT_TRUE(updates->state().failed);
    EXPECT_FALSE(exists(feed.file));
    // Asserted because the counts below build on it: 1,000 bytes fit in one chunk, so one request
    // is the whole download.
    ASSERT_EQ(feed.ranges().size(), 1);

    updates->checkNow();  // inside the window: the feed is asked, the installer is not
    ASSERT_TRUE(settle("check inside the window"));
    runFor(200);
    EXPECT_EQ(feed.ranges().size(), 1);
    // One request from start() and one from checkNow().
    EXPECT_EQ(feed.feedRequests(), 2);

    // No further checkNow() is made: once the window is over, the checker has to ask for the
    // installer by itself.
    ASSERT_TRUE(testing::runUntil([&] { return feed.ranges().size() == 2; }, kDeadlineMs, "after the window"));
}

TEST_F(InstallerDownloadTest, AnEmptyLeftoverResumesFromByteZero) {
    const QByteArray installer = installerBytes(300000);
    feed.publish(signer, 3, installer);
    storeManifest();
    // A file without bytes, as when a download stopped before its first chunk was written.
    // Manifest and file must both be there before start().
    writeFile(feed.file, QByteArray());
    make().start();
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "download"));
    // 300,000 - 262,144 leaves 37,856 bytes for the second range, which ends at the last index,
    // 299,999.
    EXPECT_EQ(feed.ranges(), (QList<QByteArray>{"bytes=0-262143", "bytes=262144-299999"}));
    EXPECT_EQ(readFile(feed.file), installer);
}

TEST_F(InstallerDownloadTest, AFileLargerThanDescribedIsRemovedAndFetchedAgain) {
    const QByteArray installer = installerBytes(10);
    feed.publish(signer, 3, installer);
    storeManifest();
    // One byte more than described, and from another seed. If the file were merely cut to 10
    // bytes, the comparison at the end would show the old content.
    writeFile(feed.file, installerBytes(11, 'q'));
    make().start();
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "download"));
    // A single range from byte 0 shows that nothing of the old file was counted as progress.
    EXPECT_EQ(feed.ranges(), (QList<QByteArray>{"bytes=0-9"}));
    EXPECT_EQ(readFile(feed.file), installer);
}

}  // namespace
}  // namespace vesk::kit
