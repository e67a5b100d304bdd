// A second start of the built `halvo` against the running program (in-process, under Xvfb) with
// the same data, config and runtime folders: it hands over and exits with 0, raising the first
// window unless it was started in the background. A background start that finds nobody signed in
// ends by itself with 0. Two starts at once, the in-process one losing the instance lock to a
// built `halvo`: once that one quits and the other takes the lock by Retry, a third start finds it.
// Two built starts at once, round after round: whichever takes the lock is the one that listens,
// a third start raises it, and so does a fourth once the person closed the other's window. And a
// start that found the lock taken listens never, not even once the lock is free and another takes
// it: that one listens and the next start raises it.
#include "ui/program_fixture.h"
#include "ui/x11_windows.h"
#include "halvo_test_paths.h"

#include "app/model/app_model.h"
#include "app/shell/hand_over.h"
#include "app/shell/instance_key.h"
#include "kit/support/event_loop.h"
#include "windows/data_directory.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

constexpr int kRootSignedOut = 2;
constexpr int kProcessDeadlineMs = 30000;
constexpr int kConnectMs = 2000;
constexpr int kTakeOverRounds = 20;
// Each round is one race of two starts; the listening socket went to the wrong one in about a
// quarter of them, so a fault shows in one of these rounds but for a chance below one in a hundred.
constexpr int kDoubleStartRounds = 16;

// The process listening at `path`, as the kernel names it; 0 when nobody answers.
pid_t listenerAt(const QString& path) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectMs)) return 0;
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    const bool known = ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                                    &credentials, &length) == 0;
    socket.abort();
    return known ? credentials.pid : 0;
}

// Whether a program holds the data folder's instance lock; asked without taking it.
bool instanceLockHeld(const windows_platform::DataDirectoryLayout& layout) {
    const std::string path = layout.root + "/.instance.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 1;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Whether process `pid` holds a lock on the file at `path` through one of its descriptors, as its
// descriptor table and the kernel's account of each descriptor's locks say.
bool holdsLockOn(pid_t pid, const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    const fs::path descriptors = fs::path("/proc") / std::to_string(pid) / "fd";
    std::error_code error;
    for (fs::directory_iterator it(descriptors, error), end; !error && it != end; it.increment(error)) {
        std::error_code unreadable;
        if (fs::read_symlink(it->path(), unreadable) != path || unreadable) continue;
        std::ifstream info(fs::path("/proc") / std::to_string(pid) / "fdinfo" / it->path().filename());
        const std::string text((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
        if (text.find("\nlock:") != std::string::npos && text.find("WRITE") != std::string::npos) return true;
    }
    return false;
}

// Asks the program listening at `path` to quit; false when nobody took the request.
bool askToQuit(const QString& path) {
    QLocalSocket quit;
    quit.connectToServer(path);
    if (!quit.waitForConnected(kConnectMs)) return false;
    quit.write("quit\n");
    return quit.waitForBytesWritten(kConnectMs) || quit.bytesToWrite() == 0;
}

// Two starts at once, as the event filter of the later one's application: the running
// instance's socket, moved aside, is put back under its name when the starting program's window
// first gets an event, that is after that start looked for a running instance and before it
// attaches its window. So the running instance seems to have begun listening in between.
class SocketComesBack : public QObject {
public:
    SocketComesBack(QString aside, QString path) : aside_(std::move(aside)), path_(std::move(path)) {}
    bool back() const { return back_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!back_ && qobject_cast<QQuickWindow*>(watched) != nullptr) {
            back_ = std::rename(QFile::encodeName(aside_).constData(), QFile::encodeName(path_).constData()) == 0;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString aside_;
    QString path_;
    bool back_ = false;
};

class ShellHandOverTest : public ProgramTest {
protected:
    // Runs the built program with `arguments` in this test's environment, serving the event loop
    // meanwhile (the running instance answers on it); its exit code, or -1 when it did not end.
    static int runSecondStart(const QStringList& arguments) {
        QProcess halvo;
        halvo.start(QStringLiteral(HALVO_EXECUTABLE), arguments);
        if (!halvo.waitForStarted(kProcessDeadlineMs)) return -1;
        if (!runUntil([&halvo] { return halvo.state() == QProcess::NotRunning; }, kProcessDeadlineMs,
                      "the second start ends")) {
            halvo.kill();
            halvo.waitForFinished();
            return -1;
        }
        return halvo.exitStatus() == QProcess::NormalExit ? halvo.exitCode() : -1;
    }
};

TEST_F(ShellHandOverTest, SecondStartRaisesTheRunningWindowOrLeavesItAloneInTheBackground) {
    std::unique_ptr<Program> program = makeProgram();
    ASSERT_EQ(program->start(), std::nullopt);
    QQuickWindow* window = program->window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitForRoot(*program, kRootSignedOut));
    window->hide();

    EXPECT_EQ(runSecondStart({QStringLiteral("--background")}), 0);
    // The background start only looked; a later activation shows the request queue is served.
    EXPECT_FALSE(window->isVisible());

    EXPECT_EQ(runSecondStart({}), 0);
    EXPECT_TRUE(runUntil([window] { return window->isVisible(); }, kProgramStartDeadlineMs, "the first window raised"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("raised")));
}

TEST_F(ShellHandOverTest, BackgroundStartWithNobodySignedInEndsByItself) {
    EXPECT_EQ(runSecondStart({QStringLiteral("--background")}), 0);
}

// The first start (the built program) takes the lock and listens; the second (in-process) looked
// for it just before it listened, so runs on, finds the lock taken ("Halvo is already running.")
// and, not holding the lock, makes no socket. The first quits; the person presses Retry on
// the second, which takes the lock: a third start must hand over to it and raise its window.
TEST_F(ShellHandOverTest, AStartThatTakesTheLockByRetryAfterTheFirstQuitsIsFoundByTheNext) {
    const windows_platform::DataDirectoryLayout layout =
        windows_platform::layoutInBase(dataFolder().path().string());
    const QString socket = handOverSocketPath(instanceKeyFor(QString::fromStdString(layout.root)));
    const QString aside = socket + QStringLiteral(".aside");
    for (int round = 1; round <= kTakeOverRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QProcess first;
        first.start(QStringLiteral(HALVO_EXECUTABLE), QStringList());
        ASSERT_TRUE(first.waitForStarted(kProcessDeadlineMs));
        ASSERT_TRUE(runUntil([&] { return instanceLockHeld(layout) && listenerAt(socket) == first.processId(); },
                             kProcessDeadlineMs, "the first start holding the lock and listening"));

        ASSERT_EQ(std::rename(QFile::encodeName(socket).constData(), QFile::encodeName(aside).constData()), 0);
        SocketComesBack comesBack(aside, socket);
        QCoreApplication::instance()->installEventFilter(&comesBack);
        std::unique_ptr<Program> second = makeProgram();
        const std::optional<int> started = second->start();
        QCoreApplication::instance()->removeEventFilter(&comesBack);
        ASSERT_EQ(started, std::nullopt);
        ASSERT_TRUE(comesBack.back());
        QQuickWindow* window = second->window();
        ASSERT_NE(window, nullptr);
        AppModel* model = second->model();
        ASSERT_TRUE(runUntil(
            [model] {
                return model->root() == AppModel::Root::RestoreFailed &&
                       model->message() == AppModel::Message::AlreadyRunning;
            },
            kProgramStartDeadlineMs, "Halvo is already running"));
        ASSERT_EQ(listenerAt(socket), first.processId()) << "the second start displaced the first";

        // The first quits; its socket goes with it.
        ASSERT_TRUE(askToQuit(socket));
        ASSERT_TRUE(runUntil([&first] { return first.state() == QProcess::NotRunning; }, kProcessDeadlineMs,
                             "the first start ends"));
        EXPECT_EQ(first.exitCode(), 0);

        QQuickItem* retry = nullptr;
        ASSERT_TRUE(runUntil(
            [&] {
                retry = visibleItem(window->contentItem(), QStringLiteral("retry"));
                return retry != nullptr && retry->isEnabled();
            },
            kProgramStartDeadlineMs, "the Retry button"));
        const QPointF middle = retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
        ASSERT_TRUE(waitForRoot(*second, kRootSignedOut));
        window->hide();

        EXPECT_EQ(runSecondStart({}), 0) << "the third start did not hand over";
        EXPECT_TRUE(runUntil([window] { return window->isVisible(); }, kProgramStartDeadlineMs,
                             "the second window raised"));
        if (round == 1) {
            EXPECT_TRUE(saveScreenshot(*second, QStringLiteral("raised-after-retry")));
        }
    }
    EXPECT_EQ(qmlWarnings(), 0);
}

// Two built starts at once, as a double click on the launcher: in every round the one that holds
// the instance lock ends up listening, a third start raises its window, and once the person has
// closed the other's "already running" window a fourth start still raises it.
TEST_F(ShellHandOverTest, OfTwoStartsAtOnceTheLockHolderListensAndStaysFoundAfterTheOtherCloses) {
    X11Windows x11;
    ASSERT_TRUE(x11.connected());
    const windows_platform::DataDirectoryLayout layout =
        windows_platform::layoutInBase(dataFolder().path().string());
    const QString socket = handOverSocketPath(instanceKeyFor(QString::fromStdString(layout.root)));
    const std::filesystem::path lockFile = std::filesystem::path(layout.root) / ".instance.lock";
    for (int round = 1; round <= kDoubleStartRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QProcess starts[2];
        for (QProcess& start : starts) start.start(QStringLiteral(HALVO_EXECUTABLE), QStringList());
        for (QProcess& start : starts) ASSERT_TRUE(start.waitForStarted(kProcessDeadlineMs));
        QProcess* holder = nullptr;
        QProcess* spare = nullptr;
        ASSERT_TRUE(runUntil(
            [&] {
                for (int i = 0; i < 2 && holder == nullptr; ++i) {
                    if (holdsLockOn(static_cast<pid_t>(starts[i].processId()), lockFile)) {
                        holder = &starts[i];
                        spare = &starts[1 - i];
                    }
                }
                return holder != nullptr && !x11.shownBy(static_cast<pid_t>(holder->processId())).empty() &&
                       !x11.shownBy(static_cast<pid_t>(spare->processId())).empty();
            },
            kProcessDeadlineMs, "one start holding the lock, both windows shown"));
        const pid_t holderId = static_cast<pid_t>(holder->processId());
        const pid_t spareId = static_cast<pid_t>(spare->processId());
        ASSERT_TRUE(runUntil([&] { return listenerAt(socket) == holderId; }, kProcessDeadlineMs,
                             "the lock holder listening"))
            << "listening: " << listenerAt(socket) << ", the other start " << spareId;
        const xcb_window_t window = x11.shownBy(holderId).front();

        x11.raiseCover();
        EXPECT_EQ(runSecondStart({}), 0) << "the third start did not hand over";
        EXPECT_TRUE(runUntil([&] { return x11.aboveCover(window); }, kProgramStartDeadlineMs,
                             "the holder's window raised by the third start"));

        for (const xcb_window_t shown : x11.shownBy(spareId)) x11.askToClose(shown);
        ASSERT_TRUE(runUntil([spare] { return spare->state() == QProcess::NotRunning; }, kProcessDeadlineMs,
                             "the other start ends when its window is closed"));
        EXPECT_EQ(spare->exitCode(), 0);

        x11.raiseCover();
        EXPECT_EQ(runSecondStart({}), 0) << "the fourth start did not hand over";
        EXPECT_TRUE(runUntil([&] { return x11.aboveCover(window); }, kProgramStartDeadlineMs,
                             "the holder's window raised by the fourth start"));

        ASSERT_TRUE(askToQuit(socket));
        ASSERT_TRUE(runUntil([holder] { return holder->state() == QProcess::NotRunning; }, kProcessDeadlineMs,
                             "the holder ends"));
        EXPECT_EQ(holder->exitCode(), 0);
    }
}

// The test holds the instance lock while the in-process program starts: that one shows "Halvo is
// already running." and does not listen, and still does not once the lock is free and a built
// `halvo` has taken it. The built one listens, and the next start raises its window.
TEST_F(ShellHandOverTest, AStartThatFoundTheLockHeldNeverListensAndTheNextHolderIsRaised) {
    X11Windows x11;
    ASSERT_TRUE(x11.connected());
    const windows_platform::DataDirectoryLayout layout =
        windows_platform::layoutInBase(dataFolder().path().string());
    const QString socket = handOverSocketPath(instanceKeyFor(QString::fromStdString(layout.root)));
    bool alreadyRunning = true;
    posix::Descriptor held = windows_platform::acquireInstanceLock(layout, &alreadyRunning);
    ASSERT_TRUE(held.valid());

    std::unique_ptr<Program> spare = makeProgram();
    ASSERT_EQ(spare->start(), std::nullopt);
    ASSERT_NE(spare->window(), nullptr);
    AppModel* model = spare->model();
    ASSERT_TRUE(runUntil(
        [model] {
            return model->root() == AppModel::Root::RestoreFailed &&
                   model->message() == AppModel::Message::AlreadyRunning;
        },
        kProgramStartDeadlineMs, "Halvo is already running"));
    EXPECT_EQ(listenerAt(socket), 0) << "the start at the already-running page listens";

    held.reset();
    QProcess holder;
    holder.start(QStringLiteral(HALVO_EXECUTABLE), QStringList());
    ASSERT_TRUE(holder.waitForStarted(kProcessDeadlineMs));
    const pid_t holderId = static_cast<pid_t>(holder.processId());
    ASSERT_TRUE(runUntil(
        [&] {
            return holdsLockOn(holderId, std::filesystem::path(layout.root) / ".instance.lock") &&
                   listenerAt(socket) == holderId && !x11.shownBy(holderId).empty();
        },
        kProcessDeadlineMs, "the built start holding the lock, listening, its window shown"))
        << "listening: " << listenerAt(socket) << ", this process " << ::getpid();
    const xcb_window_t window = x11.shownBy(holderId).front();

    spare->window()->hide();
    x11.raiseCover();
    EXPECT_EQ(runSecondStart({}), 0) << "the next start did not hand over";
    EXPECT_TRUE(runUntil([&] { return x11.aboveCover(window); }, kProgramStartDeadlineMs,
                         "the holder's window raised"));
    EXPECT_FALSE(spare->window()->isVisible());

    ASSERT_TRUE(askToQuit(socket));
    ASSERT_TRUE(runUntil([&holder] { return holder.state() == QProcess::NotRunning; }, kProcessDeadlineMs,
                         "the holder ends"));
    EXPECT_EQ(holder.exitCode(), 0);
    EXPECT_EQ(qmlWarnings(), 0);
}

}  // namespace
}  // namespace vesk::app::testing
