// Message notifications end to end: A's real application model (its session worker on the
// "session" thread) at Home, with the desktop shell attached to a real window under Xvfb, and B, a
// second real session worker, both signed in on the loopback service and contacts in one chat.
// B's texts reach A's worker, which decrypts them and raises the alerts; the shell turns them into
// freedesktop notifications on a fake notification server on a private session bus (Xvfb has no
// tray host, and the notifications do not need one): one per chat with B's text as plain text,
// "New message" once "showsMessageText" is off, none while A's window is active; choosing one
// opens B's chat, one whose chat A has removed meanwhile only opens the window, and signing out
// closes what is still open. When B revokes the text a notification shows, the notification shows
// B's unread text before it instead, and closes once that is revoked too.
#include "app/model/app_model.h"
#include "app/session_worker/worker_fixture.h"
#include "app/session_worker/worker_run.h"
#include "app/shell/recording_tray.h"
#include "app/shell/windows_shell.h"
#include "app/support/fake_notification_server.h"
#include "kit/conversation/conversation_service.h"
#include "kit/session/application_session.h"
#include "kit/support/event_loop.h"
#include "support/private_desktop_session.h"
#include "ui/app_model_probe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vesk::app::testing {
namespace {

using Root = AppModel::Root;
using Message = AppModel::Message;
using kit::testing::runUntil;

constexpr int kShellAlertsDeadlineMs = 30000;

QString freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

class NoBadge : public BadgeBackend {
public:
    void apply(QWindow*, int, const QString&) override {}
};

class ShellAlertsLiveTest : public LiveWorkerTest {
protected:
    void SetUp() override {
        LiveWorkerTest::SetUp();
        ASSERT_FALSE(vesk::testing::privateDesktopSession().empty());
        server_ = std::make_unique<FakeNotificationServer>();
        ASSERT_TRUE(server_->registered());
    }
    void TearDown() override {
        if (b_) b_->stop();
        b_.reset();
        alerts_.reset();
        shell_.reset();
        model_.reset();
        server_.reset();
        LiveWorkerTest::TearDown();
    }

    // Enrols an account in `paths`' folder; its sign-in record then holds the bound device.
    std::optional<kit::AuthenticatedProfile> enrolIn(const windows_platform::DataDirectoryLayout& paths) {
        const OpenedFolder folder(paths);
        const kit::AuthenticationEnvironment environment = folder.environment(&endpoints(), client());
        kit::Authentication authentication(environment);
        EXPECT_TRUE(authentication.loadSignInRecord());
        return enrol(environment, authentication);
    }

    // A's program as `main` builds its model and shell, the shell on the recording tray.
    bool startA() {
        WorkerInputs inputs = inputsFromEnvironment(&paths_);
        model_ = std::make_unique<AppModel>(paths_, std::move(inputs.endpoints), std::move(inputs.trust), true,
                                            std::nullopt);
        WindowsShell::Seams seams;
        seams.tray = recordingTray(tray_);
        seams.badge = [] { return std::make_unique<NoBadge>(); };
        seams.programPath = QStringLiteral("/opt/halvo/halvo");
        seams.quit = [] {};
        shell_ = std::make_unique<WindowsShell>(model_.get(), paths_, false, std::move(seams));
        shell_->attach(&window_);
        AppModel* model = model_.get();
        if (!runUntil([model] { return model->root() == Root::RegistrationKey; }, kShellAlertsDeadlineMs,
                      "A's key page")) {
            return false;
        }
        model->confirmRegistrationKeySaved();
        return runUntil([model] { return model->root() == Root::Home; }, kShellAlertsDeadlineMs, "A at Home");
    }

    bool aLists(const QString& chat) {
        AppModel* model = model_.get();
        model->refreshPeers();
        return runUntil([model, chat] { return !model->chats()->rowForKey(chat).isEmpty(); }, kShellAlertsDeadlineMs,
                        "A's chat list shows the chat");
    }

    // Both enrolled, B's worker at Home, A's program at Home, and the two in one chat that both
    // lists show; chat_ and title_ (A's row's title) are set.
    void meetInOneChat() {
        const std::optional<kit::AuthenticatedProfile> a = enrolIn(paths_);
        ASSERT_TRUE(a);
        const std::optional<kit::AuthenticatedProfile> bProfile = enrolIn(otherPaths_);
        ASSERT_TRUE(bProfile);
        aNumber_ = a->userNumber;

        b_ = std::make_unique<WorkerRun>(inputsFromEnvironment(&otherPaths_));
        b_->post([](SessionWorker& worker) { worker.start(); });
        ASSERT_TRUE(b_->seen().waitForPage(Root::RegistrationKey, Message::None, kShellAlertsDeadlineMs));
        b_->post([](SessionWorker& worker) { worker.confirmRegistrationKeySaved(); });
        ASSERT_TRUE(b_->seen().waitForPage(Root::Home, Message::None, kShellAlertsDeadlineMs));

        ASSERT_TRUE(startA());
        alerts_ = std::make_unique<QSignalSpy>(model_.get(), &AppModel::messageAlert);

        const std::optional<kit::HttpAnswer> made =
            control("POST", QStringLiteral("chats"),
                    QJsonObject{{"members", QJsonArray{a->userId, bProfile->userId}}, {"decision", "allowed"}});
        ASSERT_TRUE(made && made->status == 200) << (made ? made->body.toStdString() : "");
        chat_ = QJsonDocument::fromJson(made->body).object().value("chatId").toString();
        ASSERT_FALSE(chat_.isEmpty());
        ASSERT_TRUE(aLists(chat_));
        ASSERT_TRUE(b_->waitForChatListed(chat_, kShellAlertsDeadlineMs));
        title_ = model_->chats()->rowForKey(chat_).value(QStringLiteral("title")).toString();
        ASSERT_FALSE(title_.isEmpty());
    }

    // meetInOneChat, then A's window hidden and B's `text` shown as A's one notification.
    void meetWithANotificationOf(const QString& text) {
        meetInOneChat();
        if (HasFatalFailure()) return;
        window_.hide();
        ASSERT_TRUE(runUntil([this] { return !window_.isActive(); }, kShellAlertsDeadlineMs, "A's window inactive"));
        ASSERT_TRUE(bSends(*b_, chat_, text));
        ASSERT_TRUE(notified(1));
    }

    // The last notification as "summary | body".
    std::string lastNotification() const {
        if (server_->notifies().isEmpty()) return "<none>";
        const NotifyCall& last = server_->notifies().last();
        return (last.summary + QStringLiteral(" | ") + last.body).toStdString();
    }
    bool notified(int count) {
        return runUntil([this, count] { return server_->notifies().size() == count; }, kShellAlertsDeadlineMs,
                        "the notification");
    }

    // B sends `text` to A in `chat`; true once A's model raised the alert for it.
    bool bSends(WorkerRun& b, const QString& chat, const QString& text) {
        const qsizetype before = alerts_->count();
        const QString to = aNumber_;
        const kit::SendOutcome sent = b.onWorker([&](SessionWorker& worker) {
            return SessionWorkerProbe::session(worker)->conversations().prepareText(chat, to, text, QString(), freshId());
        });
        EXPECT_EQ(sent, kit::SendOutcome::Queued);
        return runUntil([&] { return alerts_->count() > before; }, kShellAlertsDeadlineMs, "A's alert for B's text");
    }

    // A's device token, read on A's session thread.
    QString aToken() const {
        QObject* worker = AppModelProbe::worker(*model_);
        QString token;
        QMetaObject::invokeMethod(
            worker,
            [worker, &token] {
                kit::Authentication* authentication =
                    SessionWorkerProbe::authentication(*static_cast<SessionWorker*>(worker));
                if (authentication != nullptr) token = authentication->bearerAuthorization().token;
            },
            Qt::BlockingQueuedConnection);
        return token;
    }

    // B revokes its sent `text` through its open conversation (selection kBsSelection), as the
    // conversation's "revoke" command does.
    bool bRevokes(const QString& text) {
        const QString item = bItemShowing(text);
        if (item.isEmpty()) return false;
        b_->post([item](SessionWorker& worker) {
            worker.conversationCommand(kBsSelection, QStringLiteral("revoke"), item, QString(), 0);
        });
        return true;
    }

    // B edits its sent `text` into `edited` through its open conversation, as a person does: the
    // "edit" command, the draft, then "submit".
    bool bEdits(const QString& text, const QString& edited) {
        const QString item = bItemShowing(text);
        if (item.isEmpty()) return false;
        const qulonglong sequence = ++bSequence_;
        b_->post([item, sequence](SessionWorker& worker) {
            worker.conversationCommand(kBsSelection, QStringLiteral("edit"), item, QString(), sequence);
        });
        const bool editing = runUntil(
            [this] {
                const QSignalSpy& views = b_->seen().spy("conversationChanged");
                return !views.isEmpty() &&
                       views.last().at(0).value<ConversationView>().header.value(QStringLiteral("editing")).toBool();
            },
            kShellAlertsDeadlineMs, "B editing");
        if (!editing) return false;
        const qulonglong draft = ++bSequence_;
        b_->post([edited, draft](SessionWorker& worker) {
            worker.conversationCommand(kBsSelection, QStringLiteral("draft"), QString(), edited, draft);
            worker.conversationCommand(kBsSelection, QStringLiteral("submit"), QString(), QString(), 0);
        });
        return true;
    }

    // The item id of B's sent `text` in B's open conversation, once it is shown and not busy.
    QString bItemShowing(const QString& text) {
        const QString chat = chat_;
        const QString peer = aNumber_;
        if (!bOpened_) {
            bOpened_ = true;
            b_->post([chat, peer](SessionWorker& worker) {
                worker.openConversation(kBsSelection, chat, QStringLiteral("A"), peer, std::nullopt);
            });
        }
        QString item;
        const bool found = runUntil(
            [&] {
                const QSignalSpy& views = b_->seen().spy("conversationChanged");
                if (views.isEmpty()) return false;
                const ConversationView view = views.last().at(0).value<ConversationView>();
                // A conversation busy with an earlier revoke ignores the next one.
                if (view.selection != kBsSelection || view.header.value(QStringLiteral("busy")).toBool()) return false;
                for (const QVariantMap& row : view.rows) {
                    if (row.value(QStringLiteral("body")).toString() == text) item = row.value("itemId").toString();
                }
                return !item.isEmpty();
            },
            kShellAlertsDeadlineMs, "B's conversation shows its text, not busy");
        return found ? item : QString();
    }

    static constexpr qulonglong kBsSelection = 31;
    qulonglong bSequence_ = 0;

    windows_platform::testing::PlatformFolder otherBase_;
    windows_platform::DataDirectoryLayout otherPaths_ = windows_platform::layoutInBase(otherBase_.root());
    // A's shell listens for a later start there.
    windows_platform::testing::OwnRuntimeFolder runtime_;
    std::shared_ptr<TrayRecord> tray_ = std::make_shared<TrayRecord>();
    std::unique_ptr<FakeNotificationServer> server_;
    QQuickWindow window_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<WindowsShell> shell_;
    std::unique_ptr<QSignalSpy> alerts_;
    QString aNumber_;
    std::unique_ptr<WorkerRun> b_;
    bool bOpened_ = false;
    QString chat_;
    QString title_;
};

TEST_F(ShellAlertsLiveTest, BsTextsBecomeNotificationsOnlyWhileAsWindowIsNotActive) {
    meetInOneChat();
    if (HasFatalFailure()) return;
    WorkerRun& b = *b_;
    const QString chat = chat_;
    const QString title = title_;
    QSignalSpy requested(model_.get(), &AppModel::chatRequested);

    // The key page brought A's window up; A hides it. The notification carries B's text, its runs
    // of white space made one and its markup escaped.
    EXPECT_TRUE(window_.isVisible());
    window_.hide();
    ASSERT_TRUE(bSends(b, chat, QStringLiteral("  see   <a href=\"https://x.example/\">you</a>\n at noon ")));
    ASSERT_TRUE(notified(1));
    EXPECT_EQ(lastNotification(),
              title.toStdString() + " | see &lt;a href=\"https://x.example/\"&gt;you&lt;/a&gt; at noon");

    // Choosing it opens the window at B's chat.
    server_->invoke(server_->notifies().last().id, QStringLiteral("default"));
    ASSERT_TRUE(runUntil([&] { return requested.count() == 1; }, kShellAlertsDeadlineMs, "the chat requested"));
    EXPECT_EQ(requested.at(0).at(0).toString(), chat);
    EXPECT_TRUE(window_.isVisible());

    // With "showsMessageText" off the notification only says a message came; it replaces the one
    // of the same chat.
    window_.hide();
    shell_->setShowsMessageText(false);
    ASSERT_FALSE(shell_->showsMessageText());
    ASSERT_TRUE(bSends(b, chat, QStringLiteral("the secret plan")));
    ASSERT_TRUE(notified(2));
    EXPECT_EQ(lastNotification(), title.toStdString() + " | New message");

    // While A's window is active the alert raises none.
    window_.show();
    window_.requestActivate();
    ASSERT_TRUE(runUntil([this] { return window_.isActive(); }, kShellAlertsDeadlineMs, "A's window active"));
    // The shell hears the model's alert before the test's spy does, so the count is final here.
    ASSERT_TRUE(bSends(b, chat, QStringLiteral("are you there?")));
    kit::testing::runFor(50);
    EXPECT_EQ(server_->notifies().size(), 2);

    // One whose chat A removed meanwhile only opens the window.
    window_.hide();
    ASSERT_TRUE(runUntil([this] { return !window_.isActive(); }, kShellAlertsDeadlineMs, "A's window inactive"));
    ASSERT_TRUE(bSends(b, chat, QStringLiteral("last one")));
    ASSERT_TRUE(notified(3));
    EXPECT_EQ(lastNotification(), title.toStdString() + " | New message");
    const uint lastId = server_->notifies().last().id;
    const QString token = aToken();
    ASSERT_FALSE(token.isEmpty());
    const std::optional<kit::HttpAnswer> removed = call("DELETE", QStringLiteral("v1/chats/%1").arg(chat), {}, token);
    ASSERT_TRUE(removed && removed->status == 200) << (removed ? removed->body.toStdString() : "");
    AppModel* model = model_.get();
    model->refreshPeers();
    ASSERT_TRUE(runUntil([model, chat] { return model->chats()->rowForKey(chat).isEmpty(); }, kShellAlertsDeadlineMs,
                         "the chat gone from A's list"));
    server_->invoke(lastId, QStringLiteral("default"));
    // The window opens and the chat is asked for in one queued call: nothing more can come.
    ASSERT_TRUE(runUntil([this] { return window_.isVisible(); }, kShellAlertsDeadlineMs, "the window opened"));
    EXPECT_EQ(requested.count(), 1);

    // Signing out closes what is still open: a B text while the window is hidden, then A signs out.
    window_.hide();
    ASSERT_TRUE(runUntil([this] { return !window_.isActive(); }, kShellAlertsDeadlineMs, "A's window inactive"));
    // A newer message brings the removed chat back.
    ASSERT_TRUE(bSends(b, chat, QStringLiteral("bye")));
    ASSERT_TRUE(notified(4));
    ASSERT_FALSE(server_->open().isEmpty());
    model->logout();
    ASSERT_TRUE(runUntil([this] { return server_->open().isEmpty(); }, kShellAlertsDeadlineMs,
                         "the notifications closed at sign-out"));
}

TEST_F(ShellAlertsLiveTest, ARevokedTextsNotificationShowsTheUnreadTextBeforeItThenCloses) {
    meetWithANotificationOf(QStringLiteral("the first words"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(bSends(*b_, chat_, QStringLiteral("the words to take back")));
    ASSERT_TRUE(notified(2));
    const uint shown = server_->notifies().last().id;
    EXPECT_EQ(lastNotification(), title_.toStdString() + " | the words to take back");

    // B revokes its newest text: the notification shows the unread one before it, in place.
    ASSERT_TRUE(bRevokes(QStringLiteral("the words to take back")));
    ASSERT_TRUE(notified(3)) << lastNotification();
    EXPECT_EQ(server_->notifies().last().replacesId, shown);
    EXPECT_EQ(lastNotification(), title_.toStdString() + " | the first words");
    EXPECT_EQ(server_->open().size(), 1);

    // B revokes that one too: nothing of B's is left to tell, so the notification closes.
    ASSERT_TRUE(bRevokes(QStringLiteral("the first words")));
    ASSERT_TRUE(runUntil([this] { return server_->open().isEmpty(); }, kShellAlertsDeadlineMs,
                         "the notification closed"))
        << lastNotification();
    EXPECT_TRUE(server_->closes().contains(server_->notifies().last().id));
    EXPECT_EQ(server_->notifies().size(), 3);
}

TEST_F(ShellAlertsLiveTest, AnEditedTextsNotificationShowsTheEditedWordsInPlace) {
    meetWithANotificationOf(QStringLiteral("the first words"));
    if (HasFatalFailure()) return;
    const uint shown = server_->notifies().last().id;

    // B edits the text the notification shows: the same notification shows the new words.
    ASSERT_TRUE(bEdits(QStringLiteral("the first words"), QStringLiteral("the edited words")));
    ASSERT_TRUE(notified(2)) << lastNotification();
    EXPECT_EQ(server_->notifies().last().replacesId, shown);
    EXPECT_EQ(lastNotification(), title_.toStdString() + " | the edited words");
    EXPECT_EQ(server_->open().size(), 1);

    // Once the person closed it, a further edit shows nothing again.
    server_->dismiss(shown);
    ASSERT_TRUE(bEdits(QStringLiteral("the edited words"), QStringLiteral("the words edited twice")));
    kit::testing::runFor(2000);
    EXPECT_EQ(server_->notifies().size(), 2) << lastNotification();
}

}  // namespace
}  // namespace vesk::app::testing
