// The desktop shell over the real model (scripted worker), a real offscreen window, a recording
// tray and badge, and real preference and autostart files in temporary folders: when closing
// hides or quits, the background start, the connection-problem rule, balloons, presence, the
// preferences and autostart.
#include "app/shell/windows_shell.h"

#include "app/model/chats_view.h"
#include "app/model/peer.h"
#include "app/shell/notification_area_icon.h"
#include "app/shell/recording_tray.h"
#include "app/support/scripted_model.h"
#include "kit/support/event_loop.h"
#include "runtime/support/temp_database.h"

#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;
using Root = AppModel::Root;
using Connection = AppModel::Connection;

constexpr int kWindowsShellDeadlineMs = 10000;

class RecordingBadge : public BadgeBackend {
public:
    explicit RecordingBadge(QList<QPair<int, QString>>* calls) : calls_(calls) {}
    void apply(QWindow*, int count, const QString& description) override { calls_->append({count, description}); }

private:
    QList<QPair<int, QString>>* calls_;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        qunsetenv("HALVO_DATA_DIRECTORY");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_.path().string()));
        layout_ = windows_platform::layoutInBase(base_.path().string());
        std::filesystem::create_directories(layout_.root);
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    // A shell over the model, attached to a window that is hidden until the test shows it.
    std::unique_ptr<WindowsShell> makeShell(bool background = false) {
        WindowsShell::Seams seams;
        seams.timings.shellAwayMs = 50;
        seams.timings.shellIconRetryMs = 1;
        seams.timings.shellIconRetries = 2;
        seams.tray = recordingTray(tray_);
        seams.badge = [this] { return std::make_unique<RecordingBadge>(&badgeCalls_); };
        seams.programPath = QStringLiteral("/opt/halvo/halvo");
        seams.quit = [this] { ++quits_; };
        auto shell = std::make_unique<WindowsShell>(&model_.model(), layout_, background, std::move(seams));
        shell->attach(&window_);
        return shell;
    }

    bool sendState(Root root, Connection connection = Connection::Offline) {
        AppSnapshot snapshot;
        snapshot.root = numberIn(root);
        snapshot.connection = numberIn(connection);
        return model_.send([snapshot](ScriptedWorker& worker) { emit worker.snapshotChanged(snapshot); });
    }

    runtime::testing::TempFolder base_;
    runtime::testing::TempFolder config_;
    windows_platform::DataDirectoryLayout layout_;
    ScriptedModel model_;
    QQuickWindow window_;
    std::shared_ptr<TrayRecord> tray_ = std::make_shared<TrayRecord>();
    int quits_ = 0;
    QList<QPair<int, QString>> badgeCalls_;
};

TEST_F(ShellTest, BadgeShowsTheUnreadTotalAtHomeAndABalloonOpensAListedChat) {
    std::unique_ptr<WindowsShell> shell = makeShell();
    ASSERT_TRUE(sendState(Root::Home));
    ChatRow row;
    row.conversationId = QStringLiteral("c1");
    row.title = QStringLiteral("Ann");
    row.unread = 42;
    ChatsView chats;
    chats.kind = Peer::ListKind::Ready;
    chats.rows = {row};
    ASSERT_TRUE(model_.send([chats](ScriptedWorker& worker) { emit worker.chatsChanged(chats); }));
    ASSERT_FALSE(badgeCalls_.isEmpty());
    EXPECT_EQ(badgeCalls_.last(), qMakePair(42, QStringLiteral("Unread messages: 42")));
    ASSERT_TRUE(sendState(Root::SignedOut));
    EXPECT_EQ(badgeCalls_.last(), qMakePair(0, QStringLiteral("Unread messages: 0")));
    ASSERT_TRUE(sendState(Root::Home));
    EXPECT_EQ(badgeCalls_.last().first, 42);

    // The sign-in page brought the window up; hidden again, it takes balloons.
    window_.hide();
    QSignalSpy requested(&model_.model(), &AppModel::chatRequested);
    emit model_.model().messageAlert(QStringLiteral("c1"), QStringLiteral("Ann"), numberIn(Peer::Preview::Text),
                                     QStringLiteral("hi"));
    tray_->callbacks.balloonClicked();
    ASSERT_TRUE(runUntil([&] { return requested.size() == 1; }, kWindowsShellDeadlineMs, "the chat requested"));
    EXPECT_EQ(requested.first().first().toString(), QStringLiteral("c1"));
    EXPECT_TRUE(window_.isVisible());
}

struct CloseCase {
    const char* name;
    bool trayHost;
    Root root;
    bool keepsRunning;
    bool hides;
};

TEST_F(ShellTest, ClosingHidesOnlyAtHomeWithTheIconAddedAndKeepsRunningOn) {
    const CloseCase cases[] = {
        {"kept at home", true, Root::Home, true, true},
        {"keepsRunning off", true, Root::Home, false, false},
        {"sign-in page", true, Root::SignedOut, true, false},
        {"no tray host", false, Root::Home, true, false},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        tray_->hostAvailable = c.trayHost;
        quits_ = 0;
        std::unique_ptr<WindowsShell> shell = makeShell();
        ASSERT_TRUE(sendState(Root::Home));
        shell->setKeepsRunning(c.keepsRunning);
        ASSERT_TRUE(sendState(c.root));
        window_.show();
        ASSERT_TRUE(runUntil([&] { return window_.isVisible(); }, kWindowsShellDeadlineMs, "the window shown"));
        window_.close();
        if (c.hides) {
            EXPECT_FALSE(window_.isVisible());
            kit::testing::runFor(20);
            EXPECT_EQ(quits_, 0);
        } else {
            EXPECT_TRUE(runUntil([&] { return quits_ == 1; }, kWindowsShellDeadlineMs, "the program ends"));
            EXPECT_FALSE(shell->icon());  // taken out of the notification area before the end
        }
        shell->setKeepsRunning(true);
        shell.reset();
        ASSERT_TRUE(sendState(Root::Restoring));
    }
}

TEST_F(ShellTest, BackgroundStartQuitsQuietlySignedOutAndShowsWithoutActivationOnFailure) {
    {
        std::unique_ptr<WindowsShell> shell = makeShell(true);
        ASSERT_TRUE(sendState(Root::SignedOut));
        EXPECT_EQ(quits_, 1);
        EXPECT_FALSE(window_.isVisible());
    }
    ASSERT_TRUE(sendState(Root::Restoring));
    quits_ = 0;
    std::unique_ptr<WindowsShell> shell = makeShell(true);
    ASSERT_TRUE(sendState(Root::RestoreFailed));
    EXPECT_EQ(quits_, 0);
    EXPECT_TRUE(window_.isVisible());
    // Shown without activation: the person counts as present only once the window is active (the
    // offscreen platform may activate it anyway).
    EXPECT_EQ(shell->personPresent(), window_.isActive());
    EXPECT_FALSE(shell->backgroundStart());
}

TEST_F(ShellTest, ConnectionProblemShowsTheHiddenWindowOncePerConnectedSpell) {
    std::unique_ptr<WindowsShell> shell = makeShell();
    ASSERT_TRUE(sendState(Root::Home, Connection::Connected));
    EXPECT_FALSE(window_.isVisible());
    ASSERT_TRUE(sendState(Root::Home, Connection::SignInAgain));
    EXPECT_TRUE(window_.isVisible());
    window_.hide();
    ASSERT_TRUE(sendState(Root::Home, Connection::Failed));
    EXPECT_FALSE(window_.isVisible());  // still the same problem spell
    ASSERT_TRUE(sendState(Root::Home, Connection::Connected));
    ASSERT_TRUE(sendState(Root::Home, Connection::Failed));
    EXPECT_TRUE(window_.isVisible());
}

TEST_F(ShellTest, BalloonsFollowThePreferenceAndOpenOnlyAChatStillListed) {
    std::unique_ptr<WindowsShell> shell = makeShell();
    ASSERT_TRUE(sendState(Root::Home));
    AppModel& model = model_.model();
    const int text = numberIn(Peer::Preview::Text);
    emit model.messageAlert(QStringLiteral("c1"), QStringLiteral("Ann"), text, QStringLiteral("  hi \n  there "));
    emit model.messageAlert(QStringLiteral("c1"), QString(), numberIn(Peer::Preview::Photo), QString());
    emit model.messageAlert(QStringLiteral("c1"), QStringLiteral("Ann"), text, QStringLiteral("   "));
    shell->setShowsMessageText(false);
    emit model.messageAlert(QStringLiteral("c2"), QStringLiteral("Bob"), text, QStringLiteral("secret"));
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("Ann"), QStringLiteral("hi there")},
        {QStringLiteral("Halvo"), QStringLiteral("Photo")},
        {QStringLiteral("Ann"), QStringLiteral("New message")},
        {QStringLiteral("Bob"), QStringLiteral("New message")},
    };
    EXPECT_EQ(tray_->balloons, expected);

    // The balloon's chat is not in the list (removed meanwhile): only the window opens.
    QSignalSpy requested(&model, &AppModel::chatRequested);
    tray_->callbacks.balloonClicked();
    ASSERT_TRUE(runUntil([&] { return window_.isVisible(); }, kWindowsShellDeadlineMs, "the window opened"));
    EXPECT_EQ(requested.size(), 0);

    // No balloon over an active window.
    if (runUntil([&] { return window_.isActive(); }, kWindowsShellDeadlineMs, "the window active")) {
        emit model.messageAlert(QStringLiteral("c1"), QStringLiteral("Ann"), text, QStringLiteral("hi"));
        EXPECT_EQ(tray_->balloons.size(), expected.size());
    }
}

TEST_F(ShellTest, PersonIsAwayAfterTheWindowStaysHiddenAndPresentWhenShown) {
    // Shown before the shell watches it, so no away timer runs before the test hides it.
    window_.show();
    ASSERT_TRUE(runUntil([&] { return window_.isVisible(); }, kWindowsShellDeadlineMs, "the window shown"));
    std::unique_ptr<WindowsShell> shell = makeShell();
    EXPECT_TRUE(shell->personPresent());
    window_.hide();
    ASSERT_TRUE(model_.waitForCalls(QStringLiteral("setPersonPresent"), 1));
    EXPECT_FALSE(shell->personPresent());
    window_.show();
    ASSERT_TRUE(model_.waitForCalls(QStringLiteral("setPersonPresent"), 2));
    const QList<WorkerCall> calls = model_.log().callsOf(QStringLiteral("setPersonPresent"));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].arguments, QVariantList{false});
    EXPECT_EQ(calls[1].arguments, QVariantList{true});
}

TEST_F(ShellTest, PreferencesChangeOnlyAtHomeAndRoundTripThroughTheFile) {
    std::unique_ptr<WindowsShell> shell = makeShell();
    QSignalSpy changed(shell.get(), &WindowsShell::changed);
    shell->setKeepsRunning(false);
    EXPECT_TRUE(shell->keepsRunning());
    EXPECT_EQ(changed.size(), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(layout_.preferences)));

    ASSERT_TRUE(sendState(Root::Home));
    changed.clear();
    shell->setKeepsRunning(false);
    shell->setKeepsRunning(false);  // unchanged: nothing announced
    shell->setShowsMessageText(false);
    EXPECT_EQ(changed.size(), 2);
    shell.reset();
    std::unique_ptr<WindowsShell> again = makeShell();
    EXPECT_FALSE(again->keepsRunning());
    EXPECT_FALSE(again->showsMessageText());
}

TEST_F(ShellTest, AutostartIsOfferedOnlyWithoutADataFolderOverride) {
    std::unique_ptr<WindowsShell> shell = makeShell();
    EXPECT_TRUE(shell->startOffered());
    EXPECT_FALSE(shell->startsWithWindows());
    shell->setStartsWithWindows(true);
    EXPECT_TRUE(shell->startsWithWindows());
    const QString entry = QString::fromStdString(config_.path().string()) + QStringLiteral("/autostart/halvo.desktop");
    EXPECT_TRUE(QFile::exists(entry));
    shell->setStartsWithWindows(false);
    EXPECT_FALSE(QFile::exists(entry));
    shell.reset();

    qputenv("HALVO_DATA_DIRECTORY", QByteArray::fromStdString(base_.path().string()));
    std::unique_ptr<WindowsShell> overridden = makeShell();
    qunsetenv("HALVO_DATA_DIRECTORY");
    EXPECT_FALSE(overridden->startOffered());
    overridden->setStartsWithWindows(true);
    EXPECT_FALSE(overridden->startsWithWindows());
    EXPECT_FALSE(QFile::exists(entry));
}

}  // namespace
}  // namespace vesk::app::testing
