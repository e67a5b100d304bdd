// The worker's update commands over a scripted, signed feed and the installer launcher: a check
// asked for while one runs adds nothing; an install of a verified installer calls the launcher
// once and ends the updates; a launcher that fails leaves the update ready with installFailed;
// and the real launcher, given a two-line shell script as the verified installer, starts it
// without a shell with exactly its two switches. The launcher's own refusals, a file the kernel
// cannot start, a path that names another file by the time of the start, a file rewritten while
// its installer runs, and the descriptors the installer is given are checked on files made here.
#include "app/session_worker/installer_launcher.h"
#include "app/session_worker/worker_fixture.h"

#include "kit/support/event_loop.h"
#include "kit/updates/feed_fixture.h"
#include "posix/descriptor.h"

#include "runtime/support/temp_database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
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
    // Downloaded and verified, but nobody's program: a sealed copy of it runs.
    EXPECT_EQ(modeOf(installerPath()), 0600u);

    run->post([](SessionWorker& worker) { worker.installUpdate(); });
    ASSERT_TRUE(waitForUpdate(
        *run, [](const kit::UpdateState& s) { return s.kind == UpdateKind::Installing; }, "installing"));
    EXPECT_EQ(modeOf(installerPath()), 0600u);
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
    // What the checker hands over for the file's bytes as they are now.
    static kit::VerifiedInstaller verified(int descriptor, const QString& path) {
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return {descriptor, path, bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()};
    }
    // A script that writes `marker` and its arguments into `output`.
    static QByteArray recordingScript(const QByteArray& marker, const QString& output) {
        return "#!/bin/sh\nprintf '" + marker + " %s\\n' \"$@\" > '" + output.toUtf8() + "'\n";
    }
    QString folder() const { return QString::fromStdString(folder_.path().string()); }

    vesk::runtime::testing::TempFolder folder_;
};

TEST_F(InstallerLauncherTest, OnlyAnOwnerOnlySingleLinkFileIsStarted) {
    const QString installer = write("setup.run", 0600);
    EXPECT_TRUE(installerFileTrusted(opened(installer).get()));
    EXPECT_TRUE(launchInstaller(verified(opened(installer).get(), installer)));
    EXPECT_EQ(modeOf(installer), 0600u);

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
        EXPECT_FALSE(installerFileTrusted(file.get())) << name;
        EXPECT_FALSE(launchInstaller(verified(file.get(), path))) << name;
    }
    EXPECT_FALSE(launchInstaller(verified(-1, installer))) << "no descriptor";
    EXPECT_EQ(modeOf(shared), 0640u);
    EXPECT_EQ(modeOf(linked), 0600u);
}

TEST_F(InstallerLauncherTest, AFileTheKernelCannotStartAnswersFalse) {
    const QString installer = write("setup.run", 0600, QByteArray(64, 'x'));
    const posix::Descriptor file = opened(installer);
    EXPECT_FALSE(launchInstaller(verified(file.get(), installer)));
}

TEST_F(InstallerLauncherTest, TheVerifiedFileStartsWhateverThePathNamesByThen) {
    const QString output = folder() + QStringLiteral("/arguments");
    const QString installer = write("setup.run", 0600, recordingScript("verified", output));
    const posix::Descriptor file = opened(installer);
    const kit::VerifiedInstaller checked = verified(file.get(), installer);
    // After the check another file takes the installer's name.
    const QString other = write("other", 0700, recordingScript("swapped", output));
    ASSERT_EQ(::rename(other.toStdString().c_str(), installer.toStdString().c_str()), 0);

    ASSERT_TRUE(launchInstaller(checked));
    QFile arguments(output);
    ASSERT_TRUE(kit::testing::runUntil([&arguments] { return arguments.exists() && arguments.size() == 40; },
                                       kUpdateCommandDeadlineMs, "the script ran"));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(arguments.readAll(), "verified --silent\nverified --no-restart\n");
}

// The copy that would start must be what was checked: a file changed since (a byte, or cut
// short) is not started; bytes added after the checked ones are not part of the copy.
TEST_F(InstallerLauncherTest, OnlyTheCheckedBytesStart) {
    const QByteArray script = "#!/bin/sh\nexit 0\n";
    const struct {
        const char* name;
        QByteArray now;
        bool started;
    } cases[] = {
        {"unchanged", script, true},
        {"a byte changed", "#!/bin/sh\nexit 1\n", false},
        {"cut short", script.left(script.size() - 1), false},
        {"grown", script + "exit 1\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString installer = write("setup.run", 0600, script);
        const posix::Descriptor file = opened(installer);
        const kit::VerifiedInstaller checked = verified(file.get(), installer);
        QFile changed(installer);
        ASSERT_TRUE(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(changed.write(c.now), c.now.size());
        changed.close();
        EXPECT_EQ(launchInstaller(checked), c.started);
        EXPECT_EQ(modeOf(installer), 0600u);
    }
}

// A shell reads its script as it goes: an installer started from the file's inode would run what
// the file holds by then. The script waits on a pipe until its last line has been rewritten.
TEST_F(InstallerLauncherTest, TheInstallerRunsTheVerifiedBytesWhateverTheFileHoldsLater) {
    const QString output = folder() + QStringLiteral("/result");
    const QString gate = folder() + QStringLiteral("/gate");
    ASSERT_EQ(::mkfifo(gate.toStdString().c_str(), 0600), 0);
    // Past any shell's read buffer, so the last line is read only after the wait.
    const QByteArray padding = QByteArray("#").append(QByteArray(99, 'x')).append('\n').repeated(1000);
    const QByteArray head = "#!/bin/sh\nread line < '" + gate.toUtf8() + "'\n" + padding;
    const QString installer = write("setup.run", 0600, head + "echo verified > '" + output.toUtf8() + "'\n");
    const posix::Descriptor file = opened(installer);
    ASSERT_TRUE(launchInstaller(verified(file.get(), installer)));

    // The installer holds the reading end once it waits.
    posix::Descriptor writer;
    ASSERT_TRUE(kit::testing::runUntil(
        [&] {
            writer.reset(::open(gate.toStdString().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            return writer.valid();
        },
        kUpdateCommandDeadlineMs, "the installer waits"));
    QFile rewritten(installer);
    ASSERT_TRUE(rewritten.open(QIODevice::ReadWrite));
    ASSERT_TRUE(rewritten.seek(head.size()));
    const QByteArray tail = "echo swapped! > '" + output.toUtf8() + "'\n";
    ASSERT_EQ(rewritten.write(tail), tail.size());
    rewritten.close();
    ASSERT_EQ(::write(writer.get(), "\n", 1), 1);
    writer.reset();

    QFile result(output);
    ASSERT_TRUE(kit::testing::runUntil([&result] { return result.exists() && result.size() == 9; },
                                       kUpdateCommandDeadlineMs, "the installer ran"));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), "verified\n");
}

// Descriptors of the program without close-on-exec (a pipe, an open file) stay out of the
// installer: it holds its standard three and its own bytes, which no write can change.
TEST_F(InstallerLauncherTest, TheInstallerHoldsNoOtherDescriptorOfTheProgram) {
    int leakedPipe[2];
    ASSERT_EQ(::pipe(leakedPipe), 0);
    const posix::Descriptor pipeRead(leakedPipe[0]);
    const posix::Descriptor pipeWrite(leakedPipe[1]);
    const QString marker = write("leaked-marker", 0600, "x");
    const posix::Descriptor leakedFile(::open(marker.toStdString().c_str(), O_RDONLY));
    ASSERT_TRUE(leakedFile.valid());

    const QString output = folder() + QStringLiteral("/descriptors");
    // The descriptors of the shell running the script, listed by a child: "... N -> target".
    const QByteArray script = "#!/bin/sh\nls -l /proc/$$/fd > '" + output.toUtf8() + ".new'\nmv '" + output.toUtf8() +
                              ".new' '" + output.toUtf8() + "'\n";
    const QString installer = write("setup.run", 0600, script);
    const posix::Descriptor file = opened(installer);
    ASSERT_TRUE(launchInstaller(verified(file.get(), installer)));

    QFile listing(output);
    ASSERT_TRUE(kit::testing::runUntil([&listing] { return listing.exists(); }, kUpdateCommandDeadlineMs,
                                       "the installer listed its descriptors"));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(listing.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    struct stat pipeStatus {};
    ASSERT_EQ(::fstat(pipeRead.get(), &pipeStatus), 0);
    const QString leakedPipeName = QStringLiteral("pipe:[%1]").arg(pipeStatus.st_ino);
    QMap<int, QString> targets;
    for (const QString& line : lines) {
        if (!line.contains(QLatin1String(" -> "))) continue;
        targets.insert(line.section(QLatin1String(" -> "), 0, 0).section(QLatin1Char(' '), -1).toInt(),
                       line.section(QLatin1String(" -> "), 1));
    }
    // Beyond the standard three (and the shell's own copies of them): the sealed copy, also as
    // the script the shell opened through it, and the listing being written.
    const QStringList standard{targets.value(0), targets.value(1), targets.value(2)};
    int memoryCopies = 0;
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        const QString& target = it.value();
        SCOPED_TRACE(std::to_string(it.key()) + " -> " + target.toStdString());
        EXPECT_NE(target, leakedPipeName);
        EXPECT_FALSE(target.endsWith(QLatin1String("/leaked-marker")));
        EXPECT_FALSE(target.endsWith(QLatin1String("/setup.run")));
        if (target.startsWith(QLatin1String("/memfd:"))) ++memoryCopies;
        EXPECT_TRUE(standard.contains(target) || target.startsWith(QLatin1String("/memfd:")) ||
                    target == output + QStringLiteral(".new"));
    }
    EXPECT_GE(memoryCopies, 1);
}

}  // namespace
}  // namespace vesk::app
