// A second start of the built `halvo` against the running program (in-process, under Xvfb) with
// the same data, config and runtime folders: it hands over and exits with 0, raising the first
// window unless it was started in the background. And a background start that finds nobody signed
// in ends by itself with 0.
#include "ui/program_fixture.h"
#include "halvo_test_paths.h"

#include "kit/support/event_loop.h"

#include <QProcess>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

constexpr int kRootSignedOut = 2;
constexpr int kProcessDeadlineMs = 30000;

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

}  // namespace
}  // namespace vesk::app::testing
