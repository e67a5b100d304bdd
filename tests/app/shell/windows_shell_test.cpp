// The desktop shell over the real model (scripted worker), a real offscreen window, a recording
// tray and badge, a fake notification server on a private session bus, real preference and
// autostart files in temporary folders, and a runtime folder of the test's own: when closing
// hides or quits, the background start with and without a tray host, the connection-problem rule,
// notifications (and taking back one whose message went), presence, the preferences and
// autostart, and the hand-over socket, which only the holder of the instance lock listens on.
#include "app/shell/windows_shell.h"

#include "app/model/chats_view.h"
#include "app/model/peer.h"
#include "app/shell/desktop_id.h"
#include "app/shell/desktop_notifications.h"
#include "app/shell/hand_over.h"
#include "app/shell/instance_key.h"
#include "app/shell/notification_area_icon.h"
#include "app/shell/recording_tray.h"
#include "app/support/fake_notification_server.h"
#include "app/support/scripted_model.h"
#include "kit/support/event_loop.h"
#include "runtime/support/temp_database.h"
#include "support/private_desktop_session.h"

#include "platform_test_support.h"

#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace vesk::app::testing {
namespace {

using kit::testing::runFor;
using kit::testing::runUntil;
using Root = AppModel::Root;
using Connection = AppModel::Connection;
using InstanceLock = AppModel::InstanceLock;

constexpr int kWindowsShellDeadlineMs = 10000;
constexpr int kHandOverConnectMs = 2000;
constexpr int kHandOverRetryMs = 10;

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
        ASSERT_FALSE(vesk::testing::privateDesktopSession().empty());
        server_ = std::make_unique<FakeNotificationServer>();
        ASSERT_TRUE(server_->registered());
    }
    void TearDown() override {
        server_.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A shell over the model, attached to a window that is hidden until the test shows it.
    std::unique_ptr<WindowsShell> makeShell(bool background = false) {
        WindowsShell::Seams seams;
        seams.timings.shellAwayMs = 50;
        seams.timings.shellIconRetryMs = 1;
        seams.timings.shellIconRetries = 2;
        seams.timings.handOverListenRetryMs = kHandOverRetryMs;
        seams.tray = recordingTray(tray_);
        seams.badge = [this] { return std::make_unique<RecordingBadge>(&badgeCalls_); };
        seams.programPath = QStringLiteral("/opt/halvo/halvo");
        seams.quit = [this] { ++quits_; };
        auto shell = std::make_unique<WindowsShell>(&model_.model(), layout_, background, std::move(seams));
        shell->attach(&window_);
        return shell;
    }

    bool tellLock(InstanceLock lock) {
        return model_.send([lock](ScriptedWorker& worker) { emit worker.instanceLockChanged(lock); });
    }

    bool sendState(Root root, Connection connection = Connection::Offline) {
        AppSnapshot snapshot;
        snapshot.root = numberIn(root);
        snapshot.connection = numberIn(connection);
        return model_.send([snapshot](ScriptedWorker& worker) { emit worker.snapshotChanged(snapshot); });
    }

    runtime::testing::TempFolder base_;
    runtime::testing::TempFolder config_;
    // The shell's hand-over socket goes there.
    windows_platform::testing::OwnRuntimeFolder runtime_;
    windows_platform::DataDirectoryLayout layout_;
    ScriptedModel model_;
    QQuickWindow window_;
    // The alert as the notification server received it, once it has `count` Notify calls.
    const NotifyCall* waitForNotify(int count) {
        if (!runUntil([&] { return server_->notifies().size() >= count; }, kWindowsShellDeadlineMs,
                      "the notification")) {
            return nullptr;
        }
        return &server_->notifies().at(count - 1);
    }

    std::shared_ptr<TrayRecord> tray_ = std::make_shared<TrayRecord>();
    std::unique_ptr<FakeNotificationServer> server_;
    int quits_ = 0;
    QList<QPair<int, QString>> badgeCalls_;
};

TEST_F(ShellTest, BadgeShowsTheUnreadTotalAtHomeAndANotificationOpensItsListedChat) {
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

    // The sign-in page brought the window up; hidden again, it takes notifications. Choosing one
    // opens its chat.
    window_.hide();
    QSignalSpy requested(&model_.model(), &AppModel::chatRequested);
    emit model_.model().messageAlert(QStringLiteral("c1"), QStringLiteral("Ann"), numberIn(Peer::Preview::Text),
                                     QStringLiteral("hi"));
    const NotifyCall* shown = waitForNotify(1);
    ASSERT_NE(shown, nullptr);
    server_->invoke(shown->id, QStringLiteral("default"), QStringLiteral("token-1"));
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

// Only the holder of the instance lock listens, whatever page shows: not before the worker has
// tried the lock, nor while another program holds it or nobody here does; from the moment the
// lock is taken here (also when that was told before the window came) until it is lost.
TEST_F(ShellTest, OnlyTheHolderOfTheInstanceLockListensWhateverPageShows) {
    struct Step {
        std::optional<InstanceLock> told;  // what the worker tells, or
        std::optional<Root> page;          // the page it shows
        bool listens;                      // and whether a later start then finds this program
    };
    struct Way {
        const char* name;
        std::optional<InstanceLock> toldFirst;  // told before the window is attached
        QList<Step> steps;
    };
    const Way ways[] = {
        {"a start on its own", std::nullopt,
         {{{}, Root::Restoring, false}, {InstanceLock::Held, {}, true}, {{}, Root::SignedOut, true},
          {{}, Root::Home, true}}},
        {"the lock taken before the window came", InstanceLock::Held, {{{}, Root::SignedOut, true}}},
        {"a start that found the lock held, at every page, until Retry after the other quit", std::nullopt,
         {{InstanceLock::HeldElsewhere, {}, false}, {{}, Root::RestoreFailed, false}, {{}, Root::Restoring, false},
          {{}, Root::SignedOut, false}, {{}, Root::Home, false}, {InstanceLock::Held, {}, true}}},
        {"a reset that lost the lock to another start", InstanceLock::Held,
         {{{}, Root::Home, true}, {{}, Root::Restoring, true}, {InstanceLock::HeldElsewhere, {}, false},
          {{}, Root::RestoreFailed, false}}},
        {"a reset that failed, then Retry", InstanceLock::Held,
         {{InstanceLock::NotHeld, {}, false}, {{}, Root::RestoreFailed, false}, {InstanceLock::Held, {}, true}}},
        {"a data folder that does not open", std::nullopt,
         {{InstanceLock::NotHeld, {}, false}, {{}, Root::RestoreFailed, false}}},
    };
    const QString socket = handOverSocketPath(instanceKeyFor(QString::fromStdString(layout_.root)));
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // A fresh start: nothing told yet.
        ASSERT_TRUE(tellLock(InstanceLock::Untried));
        ASSERT_TRUE(sendState(Root::Restoring));
        if (way.toldFirst) {
            ASSERT_TRUE(tellLock(*way.toldFirst));
        }
        std::unique_ptr<WindowsShell> shell = makeShell();
        EXPECT_EQ(handOverToRunningInstance(socket, false, kHandOverConnectMs), way.toldFirst == InstanceLock::Held);
        for (qsizetype i = 0; i < way.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const Step& step = way.steps.at(i);
            if (step.told) {
                ASSERT_TRUE(tellLock(*step.told));
            }
            if (step.page) {
                ASSERT_TRUE(sendState(*step.page));
            }
            EXPECT_EQ(handOverToRunningInstance(socket, false, kHandOverConnectMs), step.listens);
        }
        if (way.steps.constLast().listens) {
            window_.hide();
            EXPECT_TRUE(handOverToRunningInstance(socket, true, kHandOverConnectMs));
            EXPECT_TRUE(runUntil([this] { return window_.isVisible(); }, kWindowsShellDeadlineMs, "the window raised"));
        }
        shell.reset();
        window_.hide();
        EXPECT_FALSE(QFile::exists(socket)) << "the socket outlived its program";
    }
}

// The holder of the lock leaves a program that still answers on the socket alone, trying again on
// its timer, and listens as soon as that one has gone.
TEST_F(ShellTest, TheLockHolderLeavesALiveSocketAloneAndListensOnceItGoes) {
    const QString socket = handOverSocketPath(instanceKeyFor(QString::fromStdString(layout_.root)));
    auto other = std::make_unique<HandOverServer>(kHandOverConnectMs);
    ASSERT_EQ(other->listen(socket), HandOverListen::Listening);
    QSignalSpy otherRaised(other.get(), &HandOverServer::activateRequested);
    std::unique_ptr<WindowsShell> shell = makeShell();
    ASSERT_TRUE(tellLock(InstanceLock::Held));

    runFor(10 * kHandOverRetryMs);  // several tries
    EXPECT_TRUE(handOverToRunningInstance(socket, true, kHandOverConnectMs));
    EXPECT_TRUE(runUntil([&] { return otherRaised.size() == 1; }, kWindowsShellDeadlineMs, "the other raised"));
    EXPECT_FALSE(window_.isVisible());

    other.reset();
    EXPECT_TRUE(runUntil([&] { return handOverToRunningInstance(socket, false, kHandOverConnectMs); },
                         kWindowsShellDeadlineMs, "the holder listening"));
    EXPECT_TRUE(handOverToRunningInstance(socket, true, kHandOverConnectMs));
    EXPECT_TRUE(runUntil([this] { return window_.isVisible(); }, kWindowsShellDeadlineMs, "the window raised"));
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

TEST_F(ShellTest, NotificationsAreOnePerChatInPlainTextAndCloseWhenLeavingHome) {
    std::unique_ptr<WindowsShell> shell = makeShell();
    ASSERT_TRUE(sendState(Root::Home));
    AppModel& model = model_.model();
    const int text = numberIn(Peer::Preview::Text);
    const QString id = QString::fromLatin1(kDesktopId);

    emit model.messageAlert(QStringLiteral("c1"), QStringLiteral("Ann"), text, QStringLiteral("  hi \n  there "));
    const NotifyCall* first = waitForNotify(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->appName, QStringLiteral("Halvo"));
    EXPECT_EQ(first->appIcon, id);
    EXPECT_EQ(first->hints.value(QStringLiteral("desktop-entry")).toString(), id);
    EXPECT_EQ(first->replacesId, 0u);
    EXPECT_EQ(first->summary, QStringLiteral("Ann"));
    EXPECT_EQ(first->body, QStringLiteral("hi there"));
    EXPECT_TRUE(first->actions.contains(QStringLiteral("default")));
    const uint annId = first->id;

    // The same chat again: replaced in place. An empty title is the program's name.
    emit model.messageAlert(QStringLiteral("c1"), QString(), numberIn(Peer::Preview::Photo), QString());
    const NotifyCall* photo = waitForNotify(2);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->replacesId, annId);
    EXPECT_EQ(photo->summary, QStringLiteral("Halvo"));
    EXPECT_EQ(photo->body, QStringLiteral("Photo"));

    // Another chat stands beside it. The server reads markup, so a peer's link and remote image
    // arrive as text.
    const QString hostile = QStringLiteral("<a href=\"https://evil.example/\">pay</a> & <img src=\"https://t.example/p\">");
    emit model.messageAlert(QStringLiteral("c2"), QStringLiteral("Bob"), text, hostile);
    const NotifyCall* link = waitForNotify(3);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->replacesId, 0u);
    EXPECT_EQ(link->body, QStringLiteral("&lt;a href=\"https://evil.example/\"&gt;pay&lt;/a&gt; &amp; "
                                         "&lt;img src=\"https://t.example/p\"&gt;"));
    EXPECT_EQ(server_->open().size(), 2);

    // With "showsMessageText" off only the arrival is told.
    shell->setShowsMessageText(false);
    emit model.messageAlert(QStringLiteral("c2"), QStringLiteral("Bob"), text, QStringLiteral("secret"));
    const NotifyCall* hidden = waitForNotify(4);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->body, QStringLiteral("New message"));
    const uint bobId = hidden->id;

    // Choosing one whose chat is not listed (removed meanwhile) only opens the window.
    QSignalSpy requested(&model, &AppModel::chatRequested);
    server_->invoke(bobId, QStringLiteral("default"));
    ASSERT_TRUE(runUntil([&] { return window_.isVisible(); }, kWindowsShellDeadlineMs, "the window opened"));
    EXPECT_EQ(requested.size(), 0);

    // Leaving Home closes every one still open.
    window_.hide();
    ASSERT_TRUE(sendState(Root::SignedOut));
    ASSERT_TRUE(
        runUntil([&] { return server_->open().isEmpty(); }, kWindowsShellDeadlineMs, "the notifications closed"));
    EXPECT_TRUE(server_->closes().contains(annId));
    EXPECT_TRUE(server_->closes().contains(bobId));
}

TEST_F(ShellTest, ATakenBackAlertReplacesOrClosesOnlyTheNotificationOfItsMessage) {
    std::unique_ptr<WindowsShell> shell = makeShell();
    ASSERT_TRUE(sendState(Root::Home));
    AppModel& model = model_.model();
    const int text = numberIn(Peer::Preview::Text);
    const int none = numberIn(Peer::Preview::NoPreview);
    emit model.messageAlert(QStringLiteral("c1"), QStringLiteral("Ann"), text, QStringLiteral("second"),
                            QStringLiteral("m2"));
    const NotifyCall* second = waitForNotify(1);
    ASSERT_NE(second, nullptr);
    const uint annId = second->id;

    // Taking back another message, or one of a chat without a notification, changes nothing.
    emit model.messageAlert(QStringLiteral("c1"), QStringLiteral("Ann"), none, QString(), QString(),
                            QStringLiteral("m9"));
    emit model.messageAlert(QStringLiteral("c2"), QStringLiteral("Bob"), text, QStringLiteral("other"),
                            QStringLiteral("m5"), QStringLiteral("m2"));
    runFor(50);
    EXPECT_EQ(server_->notifies().size(), 1);
    EXPECT_TRUE(server_->closes().isEmpty());

    // Its own: replaced in place by the chat's next unread text, then closed when that goes too.
    emit model.messageAlert(QStringLiteral("c1"), QStringLiteral("Ann"), text, QStringLiteral("first"),
                            QStringLiteral("m1"), QStringLiteral("m2"));
    const NotifyCall* first = waitForNotify(2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->replacesId, annId);
    EXPECT_EQ(first->body, QStringLiteral("first"));
    emit model.messageAlert(QStringLiteral("c1"), QStringLiteral("Ann"), none, QString(), QString(),
                            QStringLiteral("m1"));
    ASSERT_TRUE(
        runUntil([&] { return server_->open().isEmpty(); }, kWindowsShellDeadlineMs, "the notification closed"));
    EXPECT_TRUE(server_->closes().contains(annId));
    EXPECT_EQ(server_->notifies().size(), 2);
}

TEST_F(ShellTest, NoNotificationOverAnActiveWindowAndActivationClosesThem) {
    std::unique_ptr<WindowsShell> shell = makeShell();
    ASSERT_TRUE(sendState(Root::Home));
    AppModel& model = model_.model();
    const int text = numberIn(Peer::Preview::Text);
    emit model.messageAlert(QStringLiteral("c1"), QStringLiteral("Ann"), text, QStringLiteral("hi"));
    ASSERT_NE(waitForNotify(1), nullptr);
    // The offscreen platform may not activate a window at all.
    window_.show();
    window_.requestActivate();
    if (runUntil([&] { return window_.isActive(); }, kWindowsShellDeadlineMs, "the window active")) {
        ASSERT_TRUE(
            runUntil([&] { return server_->open().isEmpty(); }, kWindowsShellDeadlineMs, "closed on activation"));
        emit model.messageAlert(QStringLiteral("c1"), QStringLiteral("Ann"), text, QStringLiteral("again"));
        runFor(50);
        EXPECT_EQ(server_->notifies().size(), 1);
    }
}

TEST_F(ShellTest, WithoutANotificationServerNothingIsShownUntilOneComes) {
    server_.reset();
    std::unique_ptr<WindowsShell> shell = makeShell();
    ASSERT_TRUE(sendState(Root::Home));
    AppModel& model = model_.model();
    const int text = numberIn(Peer::Preview::Text);
    emit model.messageAlert(QStringLiteral("c1"), QStringLiteral("Ann"), text, QStringLiteral("lost"));
    ASSERT_TRUE(runUntil([&] { return shell->notifications()->openCount() == 0; }, kWindowsShellDeadlineMs,
                         "the alert dropped"));
    EXPECT_FALSE(window_.isVisible());
    EXPECT_EQ(quits_, 0);

    // A server that starts later is found at the next alert.
    server_ = std::make_unique<FakeNotificationServer>();
    ASSERT_TRUE(server_->registered());
    emit model.messageAlert(QStringLiteral("c1"), QStringLiteral("Ann"), text, QStringLiteral("found"));
    const NotifyCall* shown = waitForNotify(1);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->body, QStringLiteral("found"));
}

// What a server reads is asked of each server that takes the name, and a peer's chosen name is
// text as much as the message is.
TEST_F(ShellTest, EachServerThatTakesTheNameIsAskedWhetherItReadsMarkup) {
    const QString name = QStringLiteral("<b>Ann</b> & <a href=\"https://evil.example/\">co</a>");
    const QString escapedName =
        QStringLiteral("&lt;b&gt;Ann&lt;/b&gt; &amp; &lt;a href=\"https://evil.example/\"&gt;co&lt;/a&gt;");
    // The first server does not read markup, the next does, and the one after it does not again.
    const struct {
        QStringList capabilities;
        const char* chat;
        QString summary;
        QString body;
    } servers[] = {
        {{QStringLiteral("body"), QStringLiteral("actions")}, "c1", name, QStringLiteral("1 < 2")},
        {{QStringLiteral("body"), QStringLiteral("body-markup")}, "c2", escapedName, QStringLiteral("1 &lt; 2")},
        {{QStringLiteral("body")}, "c3", name, QStringLiteral("1 < 2")},
    };
    server_.reset();
    server_ = std::make_unique<FakeNotificationServer>(servers[0].capabilities);
    ASSERT_TRUE(server_->registered());
    std::unique_ptr<WindowsShell> shell = makeShell();
    ASSERT_TRUE(sendState(Root::Home));
    AppModel& model = model_.model();
    const int text = numberIn(Peer::Preview::Text);

    for (const auto& server : servers) {
        if (&server != &servers[0]) {
            server_.reset();
            server_ = std::make_unique<FakeNotificationServer>(server.capabilities);
            ASSERT_TRUE(server_->registered());
            ASSERT_TRUE(runUntil([&] { return server_->capabilityQueries() > 0; }, kWindowsShellDeadlineMs,
                                 "the new server asked"))
                << server.chat;
        }
        emit model.messageAlert(QString::fromLatin1(server.chat), name, text, QStringLiteral("1 < 2"));
        const NotifyCall* shown = waitForNotify(1);
        ASSERT_NE(shown, nullptr) << server.chat;
        EXPECT_EQ(shown->summary, server.summary) << server.chat;
        EXPECT_EQ(shown->body, server.body) << server.chat;
    }
}

TEST_F(ShellTest, BackgroundStartShowsTheWindowOnceTheTrayRetriesEndWithoutAHost) {
    struct Case {
        const char* name;
        bool hostAvailable;
        int acceptFromAdd;
        bool shown;
    };
    const Case cases[] = {
        {"no tray host", false, 0, true},
        {"a host during the retries", true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tray_ = std::make_shared<TrayRecord>();
        tray_->hostAvailable = c.hostAvailable;
        tray_->acceptFromAdd = c.acceptFromAdd;
        std::unique_ptr<WindowsShell> shell = makeShell(true);
        ASSERT_TRUE(sendState(Root::Home));
        ASSERT_TRUE(runUntil([&] { return tray_->adds == 3 || shell->icon()->isAdded(); }, kWindowsShellDeadlineMs,
                             "the retries"));
        runFor(20);
        EXPECT_EQ(window_.isVisible(), c.shown);
        EXPECT_EQ(shell->backgroundStart(), !c.shown);
        shell.reset();
        window_.hide();
        ASSERT_TRUE(sendState(Root::Restoring));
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
