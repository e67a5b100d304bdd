// The worker's update commands over a scripted, signed feed and the installer launcher: a check
// asked for while one runs adds nothing; an install of a verified installer calls the launcher
// once and ends the updates; a launcher that fails leaves the update ready with installFailed;
// and the real launcher, given a two-line shell script as the verified installer, starts it
// without a shell with exactly its two switches. The launcher's own refusals, a file the kernel
// cannot start, and a path that names another file by the time of the start are checked on
// files made here.
#include "app/session_worker/installer_launcher.h"
#include "app/session_worker/worker_fixture.h"

#include "kit/support/event_loop.h"
#include "kit/updates/feed_fixture.h"
#include "posix/descriptor.h"

#include "runtime/support/temp_database.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::app {
namespace {

using testing::WorkerRun;
using kit::UpdateKind;
using Root = AppModel::Root;
using Message = AppModel::Message;

constexpr int kUpdateCommandDeadlineMs = 20000;
constexpr std::int64_t kNewerBuild = 3;

// The launcher calls the worker made, in order (written on the worker's thread).
struct LaunchRecord {
    QMutex mutex;
    QStringList paths;
    bool answer = true;

    QStringList calls() {
        const QMutexLocker lock(&mutex);
        return paths;
    }
};

kit::UpdateState lastUpdate(WorkerRun& run) {
    const QSignalSpy& spy = run.seen().spy("updateChanged");
    return spy.isEmpty() ? kit::UpdateState{} : qvariant_cast<kit::UpdateState>(spy.last().at(0));
}

bool waitForUpdate(WorkerRun& run, const std::function<bool(const kit::UpdateState&)>& done, const char* step) {
    return kit::testing::runUntil([&run, &done] { return done(lastUpdate(run)); }, kUpdateCommandDeadlineMs, step);
}

mode_t modeOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.toStdString().c_str(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

class UpdateCommandsTest : public testing::WorkerTest {
protected:
    UpdateCommandsTest() : feed_(tls_) {}

    testing::WorkerInputs withFeed() const {
        testing::WorkerInputs made = inputs();
        made.trust = tls_.trust();
        made.updateSource = kit::UpdateSource{feed_.downloadPage(), signer_.publicKey()};
        return made;
    }

    // A signed-out worker with the feed, its launcher replaced before the start.
    std::unique_ptr<WorkerRun> startedWith(InstallerLauncher launcher) {
        auto run = std::make_unique<WorkerRun>(withFeed());
        run->onWorker([&launcher](SessionWorker& worker) {
            SessionWorkerProbe::setInstallerLauncher(worker, std::move(launcher));
        });
        run->post([](SessionWorker& worker) { worker.start(); });
        EXPECT_TRUE(run->seen().waitForPage(Root::SignedOut, Message::None, kUpdateCommandDeadlineMs));
        return run;
    }

    // The same, waiting until the installer is verified.
    std::unique_ptr<WorkerRun> readyWith(InstallerLauncher launcher) {
        std::unique_ptr<WorkerRun> run = startedWith(std::move(launcher));
        EXPECT_TRUE(waitForUpdate(
            *run, [](const kit::UpdateState& s) { return s.kind == UpdateKind::Ready; }, "the update is ready"));
        return run;
    }

    InstallerLauncher recording() {
        return [record = &record_](const kit::VerifiedInstaller& installer) {
            const QMutexLocker lock(&record->mutex);
            record->paths << installer.path;
            return record->answer;
        };
    }

    QString installerPath() const {
        return QString::fromStdString(paths_.updates) + QLatin1Char('/') + QString::fromLatin1(feed_.file);
    }

    kit::testing::TlsFixture tls_;
    kit::testing::FeedSigner signer_;
    kit::testing::FeedServer feed_;
    LaunchRecord record_;
};

TEST_F(UpdateCommandsTest, WithoutAnUpdateSourceTheCommandsDoNothing) {
    const std::unique_ptr<WorkerRun> run = started(inputs(), 2);
    run->post([](SessionWorker& worker) { worker.checkForUpdates(); });
    run->post([](SessionWorker& worker) { worker.installUpdate(); });
    run->onWorker([](SessionWorker&) {});
    kit::testing::runFor(100);
    EXPECT_EQ(run->seen().count("updateChanged"), 0);
    EXPECT_FALSE(run->onWorker([](SessionWorker& w) { return SessionWorkerProbe::hasUpdates(w); }));
}

TEST_F(UpdateCommandsTest, ACheckAskedForWhileOneRunsAddsNothing) {
    feed_.publish(signer_, kNewerBuild, kit::testing::installerBytes(1000));
    // The installer never answers: the first check stays in its download.
    feed_.installerAnswer = [](const kit::testing::RecordedRequest&) { return QByteArray(); };
    const std::unique_ptr<WorkerRun> run = startedWith(recording());
    ASSERT_TRUE(
        kit::testing::runUntil([this] { return feed_.ranges().size() == 1; }, kUpdateCommandDeadlineMs, "download"));

    const int before = run->seen().count("updateChanged");
    run->post([](SessionWorker& worker) { worker.checkForUpdates(); });
    run->post([](SessionWorker& worker) { worker.installUpdate(); });
    run->onWorker([](SessionWorker&) {});
    kit::testing::runFor(100);
    EXPECT_EQ(feed_.feedRequests(), 1);
    EXPECT_EQ(feed_.ranges().size(), 1);
    EXPECT_EQ(run->seen().count("updateChanged"), before);
    EXPECT_EQ(lastUpdate(*run).kind, UpdateKind::Fetching);
    EXPECT_TRUE(record_.calls().isEmpty());
}

TEST_F(UpdateCommandsTest, AnInstallCallsTheLauncherOnceAndEndsTheUpdates) {
    feed_.publish(signer_, kNewerBuild, kit::testing::installerBytes(1000));
    const std::unique_ptr<WorkerRun> run = readyWith(recording());
    EXPECT_TRUE(record_.calls().isEmpty());

    run->post([](SessionWorker& worker) { worker.installUpdate(); });
    ASSERT_TRUE(waitForUpdate(
        *run, [](const kit::UpdateState& s) { return s.kind == UpdateKind::Installing; }, "installing"));
    EXPECT_EQ(record_.calls(), QStringList{installerPath()});

    // Installing is final: neither command does anything more.
    const int before = run->seen().count("updateChanged");
    const int feedRequests = feed_.feedRequests();
    run->post([](SessionWorker& worker) { worker.installUpdate(); });
    run->post([](SessionWorker& worker) { worker.checkForUpdates(); });
    run->onWorker([](SessionWorker&) {});
    kit::testing::runFor(100);
    EXPECT_EQ(record_.calls().size(), 1);
    EXPECT_EQ(run->seen().count("updateChanged"), before);
    EXPECT_EQ(feed_.feedRequests(), feedRequests);
}

TEST_F(UpdateCommandsTest, ALauncherThatFailsLeavesTheUpdateReadyWithInstallFailed) {
    record_.answer = false;
    feed_.publish(signer_, kNewerBuild, kit::testing::installerBytes(1000));
    const std::unique_ptr<WorkerRun> run = readyWith(recording());

    run->post([](SessionWorker& worker) { worker.installUpdate(); });
    ASSERT_TRUE(waitForUpdate(*run, [](const kit::UpdateState& s) { return s.installFailed; }, "install failed"));
    EXPECT_EQ(lastUpdate(*run).kind, UpdateKind::Ready);
    EXPECT_EQ(record_.calls(), QStringList{installerPath()});
}

TEST_F(UpdateCommandsTest, TheRealLauncherStartsTheVerifiedFileWithItsTwoSwitchesAndNoShell) {
    const vesk::runtime::testing::TempFolder output;
    const QString written = QString::fromStdString(output.path().string()) + QStringLiteral("/arguments");
    // Each argument on a line of its own: a shell in between would have split or changed them.
    const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + written.toUtf8() + "'\n";
    feed_.publish(signer_, kNewerBuild, script);
    const std::unique_ptr<WorkerRun> run = readyWith(launchInstaller);
    // Downloaded and verified, but not yet anybody's program.
    EXPECT_EQ(modeOf(installerPath()), 0600u);

    run->post([](SessionWorker& worker) { worker.installUpdate(); });
    ASSERT_TRUE(waitForUpdate(
        *run, [](const kit::UpdateState& s) { return s.kind == UpdateKind::Installing; }, "installing"));
    EXPECT_EQ(modeOf(installerPath()), 0700u);
    QFile arguments(written);
    ASSERT_TRUE(kit::testing::runUntil([&arguments] { return arguments.exists() && arguments.size() == 22; },
                                       kUpdateCommandDeadlineMs, "the script ran"));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(arguments.readAll(), "--silent\n--no-restart\n");
}

class InstallerLauncherTest : public ::testing::Test {
protected:
    QString write(const char* name, mode_t mode, const QByteArray& bytes = "#!/bin/sh\nexit 0\n") {
        const QString path = folder() + QLatin1Char('/') + QLatin1String(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        EXPECT_EQ(::chmod(path.toStdString().c_str(), mode), 0);
        return path;
    }
    // The descriptor the checker hands over: read-only and close-on-exec.
    static posix::Descriptor opened(const QString& path) {
        return posix::Descriptor(::open(path.toStdString().c_str(), O_RDONLY | O_CLOEXEC));
    }
    // A script that writes `marker` and its arguments into `output`.
    static QByteArray recordingScript(const QByteArray& marker, const QString& output) {
        return "#!/bin/sh\nprintf '" + marker + " %s\\n' \"$@\" > '" + output.toUtf8() + "'\n";
    }
    QString folder() const { return QString::fromStdString(folder_.path().string()); }

    vesk::runtime::testing::TempFolder folder_;
};

TEST_F(InstallerLauncherTest, OnlyAnOwnerOnlySingleLinkFileBecomesExecutable) {
    const QString installer = write("setup.run", 0600);
    EXPECT_TRUE(makeInstallerExecutable(opened(installer).get()));
    EXPECT_EQ(modeOf(installer), 0700u);

    const QString shared = write("shared.run", 0640);
    const QString linked = write("linked.run", 0600);
    ASSERT_EQ(::link(linked.toStdString().c_str(), (folder() + "/second-name").toStdString().c_str()), 0);
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("folder.run")));

    const std::pair<QString, const char*> refused[] = {
        {shared, "readable by the group"},
        {linked, "two links"},
        {folder() + QStringLiteral("/folder.run"), "a folder"},
    };
    for (const auto& [path, name] : refused) {
        const posix::Descriptor file = opened(path);
        ASSERT_TRUE(file.valid()) << name;
        EXPECT_FALSE(makeInstallerExecutable(file.get())) << name;
        EXPECT_FALSE(launchInstaller(kit::VerifiedInstaller{file.get(), path})) << name;
    }
    EXPECT_FALSE(launchInstaller(kit::VerifiedInstaller{-1, installer})) << "no descriptor";
    EXPECT_EQ(modeOf(shared), 0640u);
    EXPECT_EQ(modeOf(linked), 0600u);
}

TEST_F(InstallerLauncherTest, AFileTheKernelCannotStartAnswersFalse) {
    const QString installer = write("setup.run", 0600, QByteArray(64, 'x'));
    const posix::Descriptor file = opened(installer);
    EXPECT_FALSE(launchInstaller(kit::VerifiedInstaller{file.get(), installer}));
}

TEST_F(InstallerLauncherTest, TheVerifiedFileStartsWhateverThePathNamesByThen) {
    const QString output = folder() + QStringLiteral("/arguments");
    const QString installer = write("setup.run", 0600, recordingScript("verified", output));
    const posix::Descriptor file = opened(installer);
    // After the check another file takes the installer's name.
    const QString other = write("other", 0700, recordingScript("swapped", output));
    ASSERT_EQ(::rename(other.toStdString().c_str(), installer.toStdString().c_str()), 0);

    ASSERT_TRUE(launchInstaller(kit::VerifiedInstaller{file.get(), installer}));
    QFile arguments(output);
    ASSERT_TRUE(kit::testing::runUntil([&arguments] { return arguments.exists() && arguments.size() == 40; },
                                       kUpdateCommandDeadlineMs, "the script ran"));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(arguments.readAll(), "verified --silent\nverified --no-restart\n");
}

}  // namespace
}  // namespace vesk::app
