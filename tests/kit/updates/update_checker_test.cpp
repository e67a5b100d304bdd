// The checker's choices and states: stored manifest against feed, restart with a partial file,
// nothing newer, refusals during a check or after the installer started; what the folder keeps
// after the stored manifest was read; and the install step, which verifies again right before
// the recording launcher and hands it the descriptor it hashed.
#include "kit/support/event_loop.h"
#include "kit/updates/updates_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace vesk::kit {
namespace {

using testing::FeedSigner;
using testing::httpResponse;
using testing::installerBytes;
using testing::RecordedRequest;
using testing::runFor;

// Runs the update checker against a feed that the test signs and serves, and judges it by three
// traces: the states it emits, the requests the feed received and the files left in its folder.
// Tests that begin from disk publish a build, store its manifest and write a whole or partial
// installer before start(), so the checker finds them there; others let it fetch. The install
// tests wait for Ready, call install() and compare what the recording launcher was given. Answers
// arrive while a wait runs the event loop, so a count taken before one is a snapshot to compare
// with.
class UpdateCheckerTest : public testing::UpdatesTest {};

TEST_F(UpdateCheckerTest, ACompleteFilePresentIsReadyWithoutARequest) {
    const QByteArray installer = installerBytes(5000);
    feed.publish(signer, 3, installer);
    storeManifest();
    writeFile(feed.file, installer);
    make().start();
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "ready"));
    // All 5000 bytes the manifest describes are on disk, so no part is left to ask for and the
    // state counts 5000 of 5000.
    EXPECT_TRUE(feed.ranges().isEmpty());
    EXPECT_EQ(updates->state(), (UpdateState{UpdateKind::Ready, "1.0.3", 5000, 5000, false, false, false}));
}

TEST_F(UpdateCheckerTest, AnOlderFeedLeavesTheStoredManifestInCharge) {
    const QByteArray newer = installerBytes(3000, 'n');
    feed.publish(signer, 4, newer, "halvo-setup-4.run");
    storeManifest();
    writeFile(feed.file, newer.left(1000));
    // Publishing again replaces what the feed describes, so the manifest of build 4 and its
    // partial file have to be on disk before this call.
    feed.publish(signer, 3, installerBytes(2000), "halvo-setup-3.run");
    // The feed now describes build 3, so the bytes of build 4 are answered by hand. A request for
    // another name gets 404.
    feed.installerAnswer = [&newer](const RecordedRequest& request) {
        return request.target == "/updates/halvo-setup-4.run" ? testing::rangeAnswer(newer, request.header("Range"))
                                                              : httpResponse(404, {});
    };
    feed.file = "halvo-setup-4.run";
    make().start();
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "stored build"));
    // 1000 of 3000 bytes are present, so the missing part starts at offset 1000 and ends at 2999:
    // both ends of an HTTP range are included.
    EXPECT_EQ(feed.ranges(), (QList<QByteArray>{"bytes=1000-2999"}));
    EXPECT_EQ(readFile("halvo-setup-4.run"), newer);
    EXPECT_EQ(updates->state().size, 3000);
}

TEST_F(UpdateCheckerTest, AFeedOfTheCurrentBuildRemovesTheFiles) {
    const QByteArray installer = installerBytes(100);
    feed.publish(signer, kCurrentBuild, installer);
    storeManifest();
    writeFile(feed.file, installer);
    make().start();
    ASSERT_TRUE(settle("nothing newer"));
    // A build equal to the current one does not count as newer, however complete its files are.
    // The result is the default state, with no failure in it.
    EXPECT_EQ(updates->state(), UpdateState{});
    EXPECT_FALSE(exists(feed.file));
    EXPECT_FALSE(exists("latest.json"));
    EXPECT_TRUE(feed.ranges().isEmpty());
}

TEST_F(UpdateCheckerTest, ARestartResumesTheFileWithoutAFeed) {
    const QByteArray installer = installerBytes(400000);
    feed.publish(signer, 3, installer);
    storeManifest();
    writeFile(feed.file, installer.left(150000));
    // Copied before the feed is emptied, to show at the end that the stored manifest is still the
    // same bytes.
    const QByteArray served = feed.latest;
    feed.latest.clear();  // the feed answers 404
    make().start();
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "resumed"));
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(feed.ranges().value(0), "bytes=150000-399999");
    const auto fetching = std::find_if(states.begin(), states.end(),
                                       [](const UpdateState& s) { return s.kind == UpdateKind::Fetching; });
    // The first Fetching state already counts the 150000 bytes found on disk, so progress does not
    // begin again at zero. This check stops the test before an end iterator is dereferenced.
    ASSERT_NE(fetching, states.end());
    EXPECT_EQ(fetching->received, 150000);
    EXPECT_FALSE(fetching->failed);
    // The feed's 404 must not show up as a failure in any state while the stored manifest still
    // leads to a usable build.
    for (const UpdateState& s : states) EXPECT_FALSE(s.failed);
    EXPECT_EQ(readFile(feed.file), installer);
    EXPECT_EQ(readFile("latest.json"), served);
}

TEST_F(UpdateCheckerTest, AFailedFeedWithNothingStoredIsNoneAndFailed) {
    // The short 50 matters here: no call below asks for the second check, so the retry alone has
    // to find the build published later.
    make(timings(600000, 50)).start();
    ASSERT_TRUE(settle("failed check"));
    EXPECT_EQ(updates->state(), (UpdateState{UpdateKind::None, {}, 0, 0, false, true, false}));
    // The retry interval brings the next check; a feed that goes away between checks keeps a
    // ready update ready.
    const QByteArray installer = installerBytes(10);
    feed.publish(signer, 3, installer);
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "retried"));
    feed.latest.clear();
    updates->checkNow();
    ASSERT_TRUE(settle("feed gone"));
    // The same 404 that gave a failed None above leaves failed unset here, because a verified
    // installer is already in hand.
    EXPECT_EQ(updates->state(), (UpdateState{UpdateKind::Ready, "1.0.3", 10, 10, false, false, false}));
    EXPECT_TRUE(exists(feed.file));
}

TEST_F(UpdateCheckerTest, ATamperedDescriptionIsNotTrusted) {
    feed.publish(signer, 3, installerBytes(10));
    QJsonObject document = QJsonDocument::fromJson(feed.latest).object();
    QByteArray description = QByteArray::fromBase64(document[QStringLiteral("description")].toString().toLatin1());
    // Only the description changes and its signature stays. Build 9 would be newer, so the
    // signature is what refuses it. If the replace matched nothing, the feed would stay valid and
    // the state expected below would not come.
    description.replace("\"build\":3", "\"build\":9");
    document[QStringLiteral("description")] = QString::fromLatin1(description.toBase64());
    feed.latest = QJsonDocument(document).toJson(QJsonDocument::Compact);
    make().start();
    ASSERT_TRUE(settle("tampered"));
    EXPECT_EQ(updates->state(), (UpdateState{UpdateKind::None, {}, 0, 0, false, true, false}));
    // A manifest is not stored when it fails to verify; otherwise the next start would read the
    // refused one from disk.
    EXPECT_FALSE(exists("latest.json"));
    EXPECT_TRUE(feed.ranges().isEmpty());
}

TEST_F(UpdateCheckerTest, AStoredManifestThatDoesNotVerifyGoesWithEveryInstaller) {
    // A second signer has its own key, so the manifest and file agree with each other and only the
    // key is wrong.
    const FeedSigner stranger;
    const QByteArray installer = installerBytes(100);
    feed.publish(stranger, 3, installer);
    storeManifest();
    writeFile(feed.file, installer);
    writeFile("halvo-setup-2.run", "older");
    writeFile("notes.txt", "not an installer");
    feed.latest.clear();  // the feed answers 404
    make().start();
    ASSERT_TRUE(settle("nothing verified"));
    EXPECT_EQ(updates->state(), (UpdateState{UpdateKind::None, {}, 0, 0, false, true, false}));
    EXPECT_FALSE(exists("latest.json"));
    EXPECT_FALSE(exists(feed.file));
    // With no verified manifest no installer name is vouched for, so this one goes too, although
    // the refused manifest never named it. The text file shows that the clearing does not empty
    // the folder.
    EXPECT_FALSE(exists("halvo-setup-2.run"));
    EXPECT_TRUE(exists("notes.txt"));
}

TEST_F(UpdateCheckerTest, AVerifiedManifestKeepsOnlyTheInstallerItNames) {
    const QByteArray installer = installerBytes(100);
    feed.publish(signer, 3, installer);
    storeManifest();
    writeFile(feed.file, installer);
    writeFile("halvo-setup-2.run", "older");
    // Numbers on both sides of build 3 are tried: what stays is decided by the exact name in the
    // manifest, not by which name looks newer.
    writeFile("halvo-setup-9.run", "a name the manifest never gave");
    writeFile("notes.txt", "not an installer");
    make().start();
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "ready"));
    EXPECT_TRUE(exists("latest.json"));
    EXPECT_EQ(readFile(feed.file), installer);
    EXPECT_FALSE(exists("halvo-setup-2.run"));
    EXPECT_FALSE(exists("halvo-setup-9.run"));
    EXPECT_TRUE(exists("notes.txt"));
}

TEST_F(UpdateCheckerTest, AManifestUnreadableForAPassingReasonRemovesNothing) {
    writeFile("halvo-setup-3.run", "partial");
    // A folder where the manifest belongs: its size is unknown, so the reading may pass.
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(filePath("latest.json"))));
    make().start();
    ASSERT_TRUE(settle("transient"));
    EXPECT_EQ(updates->state(), (UpdateState{UpdateKind::None, {}, 0, 0, false, true, false}));
    // A manifest that could not be read is no proof of a bad one, so the partial download is kept
    // for a later resume, unlike after a failed verification.
    EXPECT_EQ(readFile("halvo-setup-3.run"), "partial");
    EXPECT_TRUE(exists("latest.json"));
}

TEST_F(UpdateCheckerTest, CheckNowDuringACheckOrAfterInstallEmitsNothing) {
    const QByteArray installer = installerBytes(10);
    feed.publish(signer, 3, installer);
    make().start();
    // Taken right after start(), while the first check is still open, so the checkNow() that
    // follows meets a running check.
    const qsizetype during = states.size();
    updates->checkNow();
    EXPECT_EQ(states.size(), during);
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "ready"));
    updates->install();
    ASSERT_TRUE(waitForKind(UpdateKind::Installing, "installing"));
    const qsizetype installed = states.size();
    updates->checkNow();
    updates->install();
    // Gives the event loop time to deliver anything the two ignored calls might have queued;
    // without it the equal count would prove little.
    runFor(100);
    EXPECT_EQ(states.size(), installed);
    EXPECT_EQ(feed.feedRequests(), 1);
}

TEST_F(UpdateCheckerTest, AnIdenticalStateIsNotPublishedAgain) {
    const QByteArray installer = installerBytes(10);
    feed.publish(signer, 3, installer);
    make().start();
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "ready"));
    const qsizetype ready = states.size();
    updates->checkNow();
    ASSERT_TRUE(settle("ready again"));
    // Only the asking flag went up and down: the same ready state is not republished twice.
    ASSERT_EQ(states.size(), ready + 2);
    EXPECT_TRUE(states[ready].asking);
    // The index ready is the first state added after the snapshot. With 4 states before, 4 is the
    // asking one, 5 is the settled one, and 3 is the earlier Ready state it must equal.
    EXPECT_EQ(states[ready + 1], states[ready - 1]);
}

TEST_F(UpdateCheckerTest, InstallStartsTheVerifiedInstallerOnce) {
    // 2097169 bytes, 17 past a whole multiple of 1048576, so a short tail has to be hashed and
    // handed over as well.
    const QByteArray installer = installerBytes(2 * 1048576 + 17);
    feed.publish(signer, 3, installer);
    storeManifest();
    writeFile(feed.file, installer);
    make().start();
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "ready"));
    EXPECT_TRUE(launched.isEmpty());
    updates->install();
    EXPECT_TRUE(launched.isEmpty());  // not before the file was hashed again
    ASSERT_TRUE(waitForKind(UpdateKind::Installing, "installing"));
    EXPECT_EQ(launched, QList<QString>{QString::fromStdString(filePath(feed.file))});
    EXPECT_EQ(launchedBytes, QList<QByteArray>{installer});
}

TEST_F(UpdateCheckerTest, AFileSwappedInAfterTheHashIsNotWhatStarts) {
    const QByteArray installer = installerBytes(3000);
    feed.publish(signer, 3, installer);
    make().start();
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "ready"));
    // Between the hash and the start another file takes the installer's name.
    QByteArray swapped = installer;
    // Flipping the lowest bit always gives a different byte and keeps the size, so only the
    // content tells the two files apart.
    swapped[0] = static_cast<char>(swapped[0] ^ 1);
    beforeLaunch = [this, &swapped] {
        writeFile("swapped", swapped);
        // A rename puts a new file under the name and leaves the old one reachable through the
        // open descriptor. Writing in place would change the very bytes that the descriptor reads.
        ASSERT_EQ(::rename(filePath("swapped").c_str(), filePath(feed.file).c_str()), 0);
    };
    updates->install();
    ASSERT_TRUE(waitForKind(UpdateKind::Installing, "installing"));
    EXPECT_EQ(readFile(feed.file), swapped);
    EXPECT_EQ(launchedBytes, QList<QByteArray>{installer});
}

TEST_F(UpdateCheckerTest, AFileChangedAfterReadyIsDeletedAndNeverLaunched) {
    const QByteArray installer = installerBytes(3000);
    feed.publish(signer, 3, installer);
    make().start();
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "ready"));
    QByteArray changed = installer;
    // The size stays 3000, so a size check would miss this change and only hashing again finds it.
    changed[1234] = static_cast<char>(changed[1234] ^ 1);
    writeFile(feed.file, changed);
    updates->install();
    ASSERT_TRUE(waitForKind(UpdateKind::None, "refused"));
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_FALSE(exists(feed.file));
    EXPECT_EQ(updates->state(), (UpdateState{UpdateKind::None, {}, 0, 0, false, true, false}));
}

TEST_F(UpdateCheckerTest, InstallWithoutTheStoredManifestIsNoneAndFailed) {
    const QByteArray installer = installerBytes(10);
    feed.publish(signer, 3, installer);
    make().start();
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "ready"));
    // The installer itself is intact. Install reads the manifest from the folder again, so without
    // it there is nothing to verify against.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(filePath("latest.json"))));
    updates->install();
    ASSERT_TRUE(waitForKind(UpdateKind::None, "refused"));
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_TRUE(updates->state().failed);
    // installFailed is kept for a launcher that failed; a refusal before the launch sets failed
    // instead.
    EXPECT_FALSE(updates->state().installFailed);
}

TEST_F(UpdateCheckerTest, ALauncherThatFailsKeepsTheUpdateReady) {
    const QByteArray installer = installerBytes(10);
    feed.publish(signer, 3, installer);
    make().start();
    ASSERT_TRUE(waitForKind(UpdateKind::Ready, "ready"));
    launchAnswer = false;
    updates->install();
    // The wait is on the flag, because the kind is Ready both before the attempt and after it.
    ASSERT_TRUE(waitFor([](const UpdateState& s) { return s.installFailed; }, "launch failed"));
    EXPECT_EQ(updates->state().kind, UpdateKind::Ready);
    // One failed launch is one call: the checker does not try again by itself.
    EXPECT_EQ(launched.size(), 1);
}

}  // namespace
}  // namespace vesk::kit
