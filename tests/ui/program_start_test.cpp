// The program's start and teardown in-process, under Xvfb, with the real worker, kit and runtime
// against the loopback service.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "app/model/peer_text.h"
#include "app/shell/windows_shell.h"
#include "kit/support/event_loop.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

constexpr int kRootSignedOut = 2;

// The exit code a test's guard leaves when the loop would otherwise never end.
constexpr int kLoopNeverEnded = 99;

TEST_F(ProgramTest, RealStartShowsTheSignInPageWithoutQmlWarnings) {
    std::unique_ptr<Program> program = makeProgram();
    ASSERT_EQ(program->start(), std::nullopt);
    ASSERT_NE(program->window(), nullptr);
    ASSERT_TRUE(waitForRoot(*program, kRootSignedOut));

    QQuickWindow* window = program->window();
    ASSERT_TRUE(runUntil([window] { return window->isExposed(); }, kProgramStartDeadlineMs, "the window shown"));
    EXPECT_TRUE(runUntil(
        [window] {
            auto* page = window->findChild<QQuickItem*>(QStringLiteral("signInPage"));
            return page != nullptr && page->isVisible();
        },
        kProgramStartDeadlineMs, "the sign-in page shown"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("signed-out")));

    // What the window was given, and how the application was prepared for it.
    EXPECT_EQ(window->property("model").value<QObject*>(), program->model());
    EXPECT_EQ(window->property("desktop").value<QObject*>(), program->shell());
    EXPECT_NE(program->engine()->imageProvider(QStringLiteral("chat")), nullptr);
    EXPECT_EQ(QQuickStyle::name(), QStringLiteral("Basic"));
    EXPECT_EQ(QGuiApplication::font().family(), QStringLiteral("Inter"));
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_EQ(qmlWarnings(), 0);

    // Closing the window ends the program (there is no notification-area icon to keep it).
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(kLoopNeverEnded); });
    guard.start(kProgramStartDeadlineMs);
    QTimer::singleShot(0, window, [window] { window->close(); });
    EXPECT_EQ(program->exec(), static_cast<int>(ExitCode::Success));
}

TEST_F(ProgramTest, RussianLocaleTranslatesThePeopleTexts) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const auto text = [] { return peerText(PeerText::ChatListFailed); };
    {
        std::unique_ptr<Program> program = makeProgram();
        ASSERT_EQ(program->start(), std::nullopt);
        EXPECT_EQ(text(), QStringLiteral("Не удалось загрузить список чатов."));
        ASSERT_TRUE(waitForRoot(*program, kRootSignedOut));
    }
    // The translator goes with the program.
    EXPECT_EQ(text(), QStringLiteral("Couldn't load the chat list."));
    QLocale::setDefault(before);
}

TEST_F(ProgramTest, MissingWindowEndsTheLoopWithOneAfterAnOrderlyTeardown) {
    Program::Options options;
    options.loadNetworkInformation = false;
    options.mainUrl = QUrl(QStringLiteral("qrc:/qt/qml/Halvo/Missing.qml"));
    std::unique_ptr<Program> program = makeProgram({QStringLiteral("halvo")}, options);
    ASSERT_EQ(program->start(), std::nullopt);
    EXPECT_EQ(program->window(), nullptr);

    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(kLoopNeverEnded); });
    guard.start(kProgramStartDeadlineMs);
    EXPECT_EQ(program->exec(), static_cast<int>(ExitCode::ComponentFailed));
    guard.stop();

    // Engine, shell, model: each goes before the one it depends on.
    QStringList gone;
    QObject::connect(program->engine(), &QObject::destroyed, [&gone] { gone << QStringLiteral("engine"); });
    QObject::connect(program->shell(), &QObject::destroyed, [&gone] { gone << QStringLiteral("shell"); });
    QObject::connect(program->model(), &QObject::destroyed, [&gone] { gone << QStringLiteral("model"); });
    program.reset();
    EXPECT_EQ(gone, (QStringList{QStringLiteral("engine"), QStringLiteral("shell"), QStringLiteral("model")}));
}

}  // namespace
}  // namespace vesk::app::testing
