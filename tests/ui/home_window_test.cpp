// The signed-in window of the real program under Xvfb against the loopback service: A, with
// three contacts of whom two wrote, sees its chats in activity order with their unread badges,
// searches them, and watches the status strip while the service drops its connection.
// Screenshots go to build/test-artifacts/ui/HomeWindowTest.<test>/.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "app/session_worker/worker_run.h"
#include "kit/catalog/contact_client.h"
#include "kit/support/contact_pair.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_message.h"
#include "ui/app_model_probe.h"

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;
using Connection = AppModel::Connection;

constexpr int kDeadlineMs = 30000;

// One state of the connection as the window showed it when the model announced it.
struct ShownConnection {
    Connection connection;
    bool strip = false;
    QString text;
    QColor dot;
};

class HomeWindowTest : public FourPeopleWindowTest {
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
            kDeadlineMs, "chat row " + std::to_string(index));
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
    ASSERT_TRUE(enrolFourPeople());

    // Dana, then Cyril, then Bora become A's contacts; then Cyril writes once and Bora twice.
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
    const auto write = [&](kit::testing::EnrolledAccount& from) {
        return kit::testing::sendLiveMessage(
                   *client(), service().baseUrl(), from.token(),
                   kit::testing::LiveMessageRoute{chatWith(from), from.profile().userNumber, anna->profile().userId,
                                                  anna->profile().userNumber})
            .has_value();
    };
    for (const kit::testing::EnrolledAccount* other : {bora.get(), cyril.get(), dana.get()}) {
        ASSERT_FALSE(chatWith(*other).isEmpty());
    }
    ASSERT_TRUE(write(*cyril));
    ASSERT_TRUE(write(*bora));
    ASSERT_TRUE(write(*bora));

    // A signs in on this computer with the password and the recovery key.
    program = makeProgram();
    ASSERT_EQ(program->start(), std::nullopt);
    ASSERT_NE(program->window(), nullptr);
    AppModel* model = program->model();
    ASSERT_TRUE(signInAtHome(*program, *anna));
    ASSERT_TRUE(runUntil([model] { return model->connection() == Connection::Connected; }, kDeadlineMs,
                         "connected"));
    ASSERT_TRUE(runUntil([this] { return item("homeShell") != nullptr && item("chatsList") != nullptr; },
                         kDeadlineMs, "the home shell"));
    QQuickItem* chatsList = item("chatsList");
    ASSERT_TRUE(runUntil([chatsList] { return chatsList->property("count").toInt() == 3; }, kDeadlineMs,
                         "three chats shown"));

    // Activity order, newest first, with the unread counts as badges.
    const QStringList titles{textOf(chatRow(0), "rowName"), textOf(chatRow(1), "rowName"),
                             textOf(chatRow(2), "rowName")};
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Bora"), QStringLiteral("Cyril"), QStringLiteral("Dana")}));
    ASSERT_TRUE(runUntil([this] { return shown(chatRow(0), "unreadBadge") && shown(chatRow(1), "unreadBadge"); },
                         kDeadlineMs, "unread badges"));
    EXPECT_EQ(textOf(chatRow(0), "unreadCount"), QStringLiteral("2"));
    EXPECT_EQ(textOf(chatRow(1), "unreadCount"), QStringLiteral("1"));
    EXPECT_FALSE(shown(chatRow(2), "unreadBadge"));
    EXPECT_FALSE(textOf(chatRow(0), "rowTime").isEmpty());
    EXPECT_FALSE(shown(item("homeShell"), "statusStrip"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("home-three-chats")));

    // Searching "C" leaves Cyril alone.
    QQuickItem* search = item("chatsSearch");
    search->setProperty("text", QStringLiteral("C"));
    ASSERT_TRUE(runUntil([chatsList] { return chatsList->property("count").toInt() == 1; }, kDeadlineMs,
                         "one chat found"));
    EXPECT_EQ(textOf(chatRow(0), "rowName"), QStringLiteral("Cyril"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("search-c")));
    search->setProperty("text", QString());
    ASSERT_TRUE(runUntil([chatsList] { return chatsList->property("count").toInt() == 3; }, kDeadlineMs,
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
        kDeadlineMs, "a wait, then connected again"));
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
