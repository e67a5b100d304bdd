// The conversation pane in the real program under Xvfb against the loopback service: A opens its
// chat with B, types and sends with Return, replies, edits a message and attaches a file through
// the file dialog's accepted handler; B's chat list on the service counts what A sent. While the
// shell's conversation area is still its plain stand-in, the test lays the pane over it.
// Screenshots go to build/test-artifacts/ui/ConversationWindowTest.<test>/.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "app/model/rows_model.h"
#include "kit/catalog/chat_client.h"
#include "kit/catalog/contact_client.h"
#include "kit/support/contact_pair.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"

#include <QFile>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVariant>
#include <QtTest/qtestkeyboard.h>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

constexpr int kDeadlineMs = 30000;

class ConversationWindowTest : public SignedInWindowTest {
protected:
    void TearDown() override {
        pane_.reset();
        SignedInWindowTest::TearDown();
    }

    // The conversation pane over the shell's conversation area, as large as it.
    QQuickItem* mountPane() {
        QQuickItem* area = item("conversationPane");
        if (area == nullptr) return nullptr;
        // The shell may already host the pane itself.
        if (area->findChild<QQuickItem*>(QStringLiteral("composer")) != nullptr) return area;
        QQmlComponent component(program->engine());
        component.setData("import Halvo\nConversationPane {}", QUrl(QStringLiteral("qrc:/conversation_window_test.qml")));
        QObject* made = component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(program->model())}},
            program->engine()->rootContext());
        auto* pane = qobject_cast<QQuickItem*>(made);
        if (pane == nullptr) {
            ADD_FAILURE() << component.errorString().toStdString();
            delete made;
            return nullptr;
        }
        pane_.reset(pane);
        pane->setParentItem(area);
        pane->setSize(area->size());
        return pane;
    }

    QVariantMap chat() const { return program->model()->conversation(); }

    // The row of the open conversation whose body (or file name) is `text`; empty when none.
    QVariantMap rowWith(const QString& role, const QString& text) const {
        RowsModel* rows = program->model()->messages();
        for (int index = 0; index < rows->count(); ++index) {
            const QVariantMap row = rows->row(index);
            if (row.value(role).toString() == text) return row;
        }
        return {};
    }

    static std::string describe(const QVariantMap& row) {
        QStringList parts;
        for (auto it = row.begin(); it != row.end(); ++it) parts.append(it.key() + u'=' + it.value().toString());
        return parts.join(u' ').toStdString();
    }

    // Saves the window's picture once it has drawn its present layout (two frames after asking for
    // one) with the newest message fully in view above the composer.
    bool photograph(QQuickItem* pane, const QString& step) {
        QQuickItem* timeline = pane->findChild<QQuickItem*>(QStringLiteral("timeline"));
        QQuickWindow* window = program->window();
        int frames = 0;
        const QMetaObject::Connection counting =
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });
        window->update();
        const bool settled = runUntil(
            [&] {
                if (frames < 2 || !timeline->property("atYEnd").toBool()) {
                    window->update();
                    return false;
                }
                const int count = timeline->property("count").toInt();
                QQuickItem* last = nullptr;
                QMetaObject::invokeMethod(timeline, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, count - 1));
                return last != nullptr && last->mapToItem(timeline, QPointF(0, last->height())).y() <= timeline->height();
            },
            kDeadlineMs, "the newest message in view");
        QObject::disconnect(counting);
        return settled && saveScreenshot(*program, step);
    }

    // Types `text` into the composer and presses Return, as the person does.
    void typeAndSend(QQuickItem* composer, const QString& text) {
        composer->forceActiveFocus();
        for (const QChar letter : text) QTest::keyClick(program->window(), letter.toLatin1());
        QTest::keyClick(program->window(), Qt::Key_Return);
    }

    std::unique_ptr<kit::testing::EnrolledAccount> anna;
    std::unique_ptr<kit::testing::EnrolledAccount> bora;

private:
    std::unique_ptr<QQuickItem> pane_;
};

TEST_F(ConversationWindowTest, WritesRepliesEditsAndAttachesAFile) {
    anna = kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Anna"));
    ASSERT_TRUE(anna);
    bora = kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Bora"));
    ASSERT_TRUE(bora);
    ASSERT_TRUE(kit::testing::makeContacts(endpoints(), client(), *bora, *anna));
    kit::ContactClient annaContacts{&endpoints(), client(), &anna->authentication(), false};
    const kit::ContactListResult list = run(kit::fetchContacts(annaContacts));
    ASSERT_TRUE(list.contacts && list.contacts->size() == 1);
    const QString chatId = list.contacts->first().conversationId;
    ASSERT_FALSE(chatId.isEmpty());

    // A signs in on this computer and opens the chat with B.
    ASSERT_TRUE(signIn(*anna));
    AppModel* model = program->model();
    ASSERT_TRUE(runUntil([this] { return item("homeShell") != nullptr && item("conversationPane") != nullptr; },
                         kDeadlineMs, "the home shell"));
    QQuickItem* pane = mountPane();
    ASSERT_NE(pane, nullptr);
    model->openConversation(chatId, QStringLiteral("Bora"), bora->profile().userNumber);
    ASSERT_TRUE(runUntil(
        [this] { return chat().value(QStringLiteral("ready")).toBool() && chat().value(QStringLiteral("allowed")).toBool(); },
        kDeadlineMs, "the chat open and writable"));
    QQuickItem* composer = pane->findChild<QQuickItem*>(QStringLiteral("composer"));
    ASSERT_NE(composer, nullptr);
    ASSERT_TRUE(runUntil([composer] { return composer->isEnabled(); }, kDeadlineMs, "the composer enabled"));

    // A types and sends with Return.
    typeAndSend(composer, QStringLiteral("Hello Bora"));
    ASSERT_TRUE(runUntil(
        [this] { return rowWith(QStringLiteral("body"), QStringLiteral("Hello Bora")).value(QStringLiteral("messageState")).toInt() == 2; },
        kDeadlineMs, "the text sent"));
    ASSERT_TRUE(runUntil([composer] { return composer->property("text").toString().isEmpty(); }, kDeadlineMs,
                         "the composer emptied"));
    EXPECT_TRUE(photograph(pane, QStringLiteral("opened-chat")));
    const QVariantMap firstRow = rowWith(QStringLiteral("body"), QStringLiteral("Hello Bora"));
    const QString first = firstRow.value(QStringLiteral("itemId")).toString();
    const QString firstMessage = firstRow.value(QStringLiteral("messageId")).toString();
    ASSERT_FALSE(firstMessage.isEmpty());

    // A replies to that message.
    model->conversationCommand(QStringLiteral("reply"), first, QString());
    QQuickItem* context = pane->findChild<QQuickItem*>(QStringLiteral("composerContext"));
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(runUntil([context] { return context->isVisible(); }, kDeadlineMs, "the reply context"));
    EXPECT_TRUE(photograph(pane, QStringLiteral("reply-context")));
    typeAndSend(composer, QStringLiteral("And a reply"));
    ASSERT_TRUE(runUntil(
        [this, &firstMessage] {
            const QVariantMap row = rowWith(QStringLiteral("body"), QStringLiteral("And a reply"));
            return row.value(QStringLiteral("messageState")).toInt() == 2 &&
                   row.value(QStringLiteral("replyId")).toString() == firstMessage;
        },
        kDeadlineMs, "the reply sent"))
        << describe(rowWith(QStringLiteral("body"), QStringLiteral("And a reply"))) << " replying to " << firstMessage.toStdString();
    ASSERT_TRUE(runUntil([context] { return !context->isVisible(); }, kDeadlineMs, "the reply context gone"));

    // A edits the first message: the composer takes its text, the send button turns to save.
    model->conversationCommand(QStringLiteral("edit"), first, QString());
    ASSERT_TRUE(runUntil([composer] { return composer->property("text").toString() == QLatin1String("Hello Bora"); },
                         kDeadlineMs, "the edit bar"));
    QQuickItem* send = pane->findChild<QQuickItem*>(QStringLiteral("sendMessage"));
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->property("text").toString(), QStringLiteral("Save"));
    EXPECT_TRUE(photograph(pane, QStringLiteral("edit-bar")));
    composer->forceActiveFocus();
    QTest::keyClick(program->window(), Qt::Key_End, Qt::ControlModifier);
    typeAndSend(composer, QStringLiteral(", edited"));
    ASSERT_TRUE(runUntil(
        [this] {
            const QVariantMap row = rowWith(QStringLiteral("body"), QStringLiteral("Hello Bora, edited"));
            return row.value(QStringLiteral("edited")).toBool();
        },
        kDeadlineMs, "the edit saved"));
    // The chat ignores a file while it is busy: the attach button is offered again first.
    QQuickItem* attach = pane->findChild<QQuickItem*>(QStringLiteral("attachFile"));
    ASSERT_NE(attach, nullptr);
    ASSERT_TRUE(runUntil([attach] { return attach->isEnabled(); }, kDeadlineMs, "the edit over"));

    // A attaches a file: the dialog's accepted handler with the token it was opened with.
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    QFile file(files.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_GT(file.write("the notes of the meeting\n"), 0);
    file.close();
    QObject* chooseFile = pane->findChild<QObject*>(QStringLiteral("chooseFile"));
    ASSERT_NE(chooseFile, nullptr);
    chooseFile->setProperty("token", model->conversationToken());
    chooseFile->setProperty("selectedFile", QUrl::fromLocalFile(file.fileName()));
    ASSERT_TRUE(QMetaObject::invokeMethod(pane, "attachmentChosen", Q_ARG(QVariant, QVariant::fromValue(chooseFile)),
                                          Q_ARG(QVariant, QStringLiteral("sendFile"))));
    ASSERT_TRUE(runUntil(
        [this] { return rowWith(QStringLiteral("fileName"), QStringLiteral("notes.txt")).value(QStringLiteral("messageState")).toInt() == 2; },
        kDeadlineMs, "the file sent"));
    EXPECT_TRUE(photograph(pane, QStringLiteral("sent-file")));

    // B's side of the service holds A's three messages, unread.
    kit::ChatClient boraChats{&endpoints(), client(), &bora->authentication(), false};
    ASSERT_TRUE(runUntil(
        [&] {
            const kit::ChatListResult chats = run(kit::fetchChats(boraChats));
            return chats.chats && chats.chats->size() == 1 && chats.chats->first().unreadCount == 3;
        },
        kDeadlineMs, "A's messages at B"));
    EXPECT_EQ(qmlWarnings(), 0);
}

}  // namespace
}  // namespace vesk::app::testing
