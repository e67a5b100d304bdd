// A second start of the built `halvo` against the running program (in-process, under Xvfb) with
// the same data, config and runtime folders: it hands over and exits with 0, raising the first
// window unless it was started in the background. A background start that finds nobody signed in
// ends by itself with 0. And two starts at once, the in-process one losing the instance lock to a
// built `halvo`: once that one quits and the other takes the lock by Retry, a third start finds it.
#include "ui/program_fixture.h"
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

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

constexpr int kRootSignedOut = 2;
constexpr int kProcessDeadlineMs = 30000;
constexpr int kConnectMs = 2000;
constexpr int kTakeOverRounds = 20;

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
    void SetUp() override {
        ProgramTest::SetUp();
        previousRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime_.path().string()));
    }
    void TearDown() override {
        qputenv("XDG_RUNTIME_DIR", previousRuntime_);
        ProgramTest::TearDown();
    }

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

private:
    runtime::testing::TempFolder runtime_;
    QByteArray previousRuntime_;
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
// and the first's socket answering, and makes none. The first quits; the person presses Retry on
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
        {
            QLocalSocket quit;
            quit.connectToServer(socket);
            ASSERT_TRUE(quit.waitForConnected(kConnectMs));
            quit.write("quit\n");
            ASSERT_TRUE(quit.waitForBytesWritten(kConnectMs) || quit.bytesToWrite() == 0);
        }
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

}  // namespace
}  // namespace vesk::app::testing
