// The signed-in window of the real program under Xvfb against the loopback service: A, with
// three contacts of whom two write from their own signed-in workers, sees its chats in activity
// order with the decrypted previews and unread badges, searches them, and watches the status strip
// while the service drops its connection.
// Screenshots go to build/test-artifacts/ui/HomeWindowTest.<test>/.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "app/session_worker/worker_fixture.h"
#include "app/session_worker/worker_run.h"
#include "kit/catalog/contact_client.h"
#include "kit/conversation/conversation_service.h"
#include "kit/session/application_session.h"
#include "kit/support/contact_pair.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "ui/app_model_probe.h"

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;
using Connection = AppModel::Connection;

constexpr int kHomeWindowDeadlineMs = 30000;

// One state of the connection as the window showed it when the model announced it.
struct ShownConnection {
    Connection connection;
    bool strip = false;
    QString text;
    QColor dot;
};

class HomeWindowTest : public PeopleWindowTest {
protected:
    // The delegate of the shown chat row at `index`, once the list view made it.
    QQuickItem* chatRow(int index) const {
        QQuickItem* list = item("chatsList");
        QQuickItem* row = nullptr;
        runUntil(
            [&] {
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
                return row != nullptr;
            },
            kHomeWindowDeadlineMs, "chat row " + std::to_string(index));
        return row;
    }

    static QString textOf(QQuickItem* row, const char* name) {
        auto* child = row ? row->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
        return child ? child->property("text").toString() : QStringLiteral("<missing>");
    }
    static bool shown(QQuickItem* row, const char* name) {
        auto* child = row ? row->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
        return child != nullptr && child->isVisible();
    }

    // The device the program's session is bound to, read on the session thread.
    QString programDevice() const {
        QObject* worker = AppModelProbe::worker(*program->model());
        QString device;
        QMetaObject::invokeMethod(
            worker,
            [worker, &device] {
                kit::Authentication* authentication =
                    SessionWorkerProbe::authentication(*static_cast<SessionWorker*>(worker));
                if (authentication != nullptr) device = authentication->deviceId();
            },
            Qt::BlockingQueuedConnection);
        return device;
    }
};

TEST_F(HomeWindowTest, ChatsByActivityWithBadgesSearchAndADroppedConnection) {
    ASSERT_TRUE(enrolPeople(4));

    // Dana, then Cyril, then Bora become A's contacts.
    for (kit::testing::EnrolledAccount* other : {dana.get(), cyril.get(), bora.get()}) {
        ASSERT_TRUE(kit::testing::makeContacts(endpoints(), client(), *other, *anna));
    }
    kit::ContactClient annaContacts{&endpoints(), client(), &anna->authentication(), false};
    const kit::ContactListResult list = run(kit::fetchContacts(annaContacts));
    ASSERT_TRUE(list.contacts);
    const auto chatWith = [&list](const kit::testing::EnrolledAccount& other) {
        for (const kit::ContactRecord& contact : *list.contacts) {
            if (contact.userNumber == other.profile().userNumber) return contact.conversationId;
        }
        return QString();
    };
    for (const kit::testing::EnrolledAccount* other : {bora.get(), cyril.get(), dana.get()}) {
        ASSERT_FALSE(chatWith(*other).isEmpty());
    }

    // Bora and Cyril each run a session worker of their own, on their own data folder.
    windows_platform::testing::PlatformFolder boraBase;
    WorkerRun b(liveWorkerInputs(windows_platform::layoutInBase(boraBase.root())));
    ASSERT_TRUE(signInWorker(b, *bora)) << b.seen().describe();
    windows_platform::testing::PlatformFolder cyrilBase;
    WorkerRun c(liveWorkerInputs(windows_platform::layoutInBase(cyrilBase.root())));
    ASSERT_TRUE(signInWorker(c, *cyril)) << c.seen().describe();

    // A signs in on this computer with the password and the recovery key.
    program = makeProgram();
    ASSERT_EQ(program->start(), std::nullopt);
    ASSERT_NE(program->window(), nullptr);
    AppModel* model = program->model();
    ASSERT_TRUE(signInAtHome(*program, *anna));
    ASSERT_TRUE(runUntil([model] { return model->connection() == Connection::Connected; }, kHomeWindowDeadlineMs,
                         "connected"));
    ASSERT_TRUE(runUntil([this] { return item("homeShell") != nullptr && item("chatsList") != nullptr; },
                         kHomeWindowDeadlineMs, "the home shell"));
    QQuickItem* chatsList = item("chatsList");
    ASSERT_TRUE(runUntil([chatsList] { return chatsList->property("count").toInt() == 3; }, kHomeWindowDeadlineMs,
                         "three chats shown"));

    // Cyril writes once, then Bora twice; A's worker decrypts each text into its chat list.
    const QString annaNumber = anna->profile().userNumber;
    const auto write = [&](WorkerRun& from, const kit::testing::EnrolledAccount& who, const QString& text) {
        const QString chat = chatWith(who);
        return from.onWorker([&](SessionWorker& worker) {
            return SessionWorkerProbe::session(worker)->conversations().prepareText(
                chat, annaNumber, text, QString(), QUuid::createUuid().toString(QUuid::WithoutBraces));
        });
    };
    const auto previewOf = [this](int index) { return textOf(chatRow(index), "rowPreview"); };
    ASSERT_EQ(write(c, *cyril, QStringLiteral("See you at the station")), kit::SendOutcome::Queued);
    ASSERT_TRUE(runUntil([&] { return previewOf(0) == QStringLiteral("See you at the station"); },
                         kHomeWindowDeadlineMs, "Cyril's text as the newest preview"));
    ASSERT_EQ(write(b, *bora, QStringLiteral("Are you there?")), kit::SendOutcome::Queued);
    ASSERT_TRUE(runUntil([&] { return previewOf(0) == QStringLiteral("Are you there?"); }, kHomeWindowDeadlineMs,
                         "Bora's first text as the newest preview"));
    ASSERT_EQ(write(b, *bora, QStringLiteral("Call me when\nyou land")), kit::SendOutcome::Queued);
    ASSERT_TRUE(runUntil([&] { return previewOf(0) == QStringLiteral("Call me when you land"); }, kHomeWindowDeadlineMs,
                         "Bora's second text on one line"));

    // Activity order, newest first, with the unread counts as badges.
    const QStringList titles{textOf(chatRow(0), "rowName"), textOf(chatRow(1), "rowName"),
                             textOf(chatRow(2), "rowName")};
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Bora"), QStringLiteral("Cyril"), QStringLiteral("Dana")}));
    ASSERT_TRUE(runUntil([this] { return shown(chatRow(0), "unreadBadge") && shown(chatRow(1), "unreadBadge"); },
                         kHomeWindowDeadlineMs, "unread badges"));
    EXPECT_EQ(textOf(chatRow(0), "unreadCount"), QStringLiteral("2"));
    EXPECT_EQ(textOf(chatRow(1), "unreadCount"), QStringLiteral("1"));
    EXPECT_FALSE(shown(chatRow(2), "unreadBadge"));
    EXPECT_EQ(previewOf(1), QStringLiteral("See you at the station"));
    EXPECT_FALSE(shown(chatRow(2), "rowPreview"));
    EXPECT_FALSE(textOf(chatRow(0), "rowTime").isEmpty());
    EXPECT_FALSE(textOf(chatRow(1), "rowTime").isEmpty());
    // Each arrival is synced in; the picture waits for the session to be connected again.
    ASSERT_TRUE(runUntil([model] { return model->connection() == Connection::Connected; }, kHomeWindowDeadlineMs,
                         "connected after the texts"));
    EXPECT_FALSE(shown(item("homeShell"), "statusStrip"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("home-three-chats")));

    // Searching "C" leaves Cyril alone.
    QQuickItem* search = item("chatsSearch");
    search->setProperty("text", QStringLiteral("C"));
    ASSERT_TRUE(runUntil([chatsList] { return chatsList->property("count").toInt() == 1; }, kHomeWindowDeadlineMs,
                         "one chat found"));
    EXPECT_EQ(textOf(chatRow(0), "rowName"), QStringLiteral("Cyril"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("search-c")));
    search->setProperty("text", QString());
    ASSERT_TRUE(runUntil([chatsList] { return chatsList->property("count").toInt() == 3; }, kHomeWindowDeadlineMs,
                         "every chat again"));

    // The service drops the connection; each state the model announces is read off the window as
    // it stands then, and the first wait is photographed.
    QList<ShownConnection> seen;
    bool photographed = false;
    QQuickItem* strip = item("statusStrip");
    QQuickItem* stripText = item("statusText");
    QQuickItem* dot = item("accountDot");
    const QMetaObject::Connection watching = QObject::connect(model, &AppModel::changed, model, [&] {
        const Connection now = model->connection();
        if (!seen.isEmpty() && seen.last().connection == now) return;
        seen.append({now, strip->isVisible(), stripText->property("text").toString(),
                     dot->property("color").value<QColor>()});
        if (now == Connection::Waiting && !photographed) {
            photographed = saveScreenshot(*program, QStringLiteral("connection-waiting"));
        }
    });
    const QString device = programDevice();
    ASSERT_FALSE(device.isEmpty());
    ASSERT_TRUE(control("POST", QStringLiteral("devices/%1/drop").arg(device)));
    ASSERT_TRUE(runUntil(
        [&] {
            bool waited = false;
            for (const ShownConnection& state : seen) waited = waited || state.connection == Connection::Waiting;
            return waited && model->connection() == Connection::Connected && !seen.isEmpty() &&
                   seen.last().connection == Connection::Connected;
        },
        kHomeWindowDeadlineMs, "a wait, then connected again"));
    QObject::disconnect(watching);
    EXPECT_TRUE(photographed);

    // The palette's secondary text and online colours.
    const QColor grey(QStringLiteral("#64645D"));
    const QColor online(QStringLiteral("#588166"));
    for (const ShownConnection& state : seen) {
        SCOPED_TRACE(static_cast<int>(state.connection));
        switch (state.connection) {
        case Connection::Waiting:
            EXPECT_TRUE(state.strip);
            EXPECT_EQ(state.text, QStringLiteral("Waiting for network…"));
            EXPECT_EQ(state.dot, grey);
            break;
        case Connection::Connecting:
        case Connection::Syncing:
            EXPECT_FALSE(state.strip);
            EXPECT_EQ(state.dot, grey);
            break;
        case Connection::Connected:
            EXPECT_FALSE(state.strip);
            EXPECT_EQ(state.dot, online);
            break;
        default:
            ADD_FAILURE() << "an unexpected state after a drop";
        }
    }
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("connected-again")));
    EXPECT_EQ(qmlWarnings(), 0);
}

}  // namespace
}  // namespace vesk::app::testing
