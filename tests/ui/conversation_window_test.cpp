// The conversation pane in the real program under Xvfb against the loopback service: A opens its
// chat with B, a second real session worker signed in on its own data folder. A reads B's text
// (decrypted by A's worker), types and sends with Return, replies to B's text with B's words in the
// reply context, edits a message and attaches a file through the file dialog's accepted handler;
// B's worker decrypts A's text and the service counts what A sent as unread at B.
// Screenshots go to build/test-artifacts/ui/ConversationWindowTest.<test>/.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "app/model/chats_view.h"
#include "app/model/rows_model.h"
#include "app/session_worker/worker_fixture.h"
#include "app/session_worker/worker_run.h"
#include "kit/catalog/contact_client.h"
#include "kit/conversation/conversation_service.h"
#include "kit/session/application_session.h"
#include "kit/support/contact_pair.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "ui/swapped_frames.h"

#include <QFile>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QUrl>
#include <QVariant>
#include <QtTest/qtestkeyboard.h>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

constexpr int kConversationWindowDeadlineMs = 30000;

class ConversationWindowTest : public PeopleWindowTest {
protected:
    // The home shell's conversation pane, once it has mounted its composer.
    QQuickItem* mountPane() {
        QQuickItem* pane = item("conversationPane");
        if (pane == nullptr || pane->findChild<QQuickItem*>(QStringLiteral("composer")) == nullptr) {
            ADD_FAILURE() << "the home shell holds no conversation pane";
            return nullptr;
        }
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
        const SwappedFrames frames(window);
        window->update();
        const bool settled = runUntil(
            [&] {
                if (frames.count() < 2 || !timeline->property("atYEnd").toBool()) {
                    window->update();
                    return false;
                }
                const int count = timeline->property("count").toInt();
                QQuickItem* last = nullptr;
                QMetaObject::invokeMethod(timeline, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, count - 1));
                return last != nullptr && last->mapToItem(timeline, QPointF(0, last->height())).y() <= timeline->height();
            },
            kConversationWindowDeadlineMs, "the newest message in view");
        return settled && saveScreenshot(*program, step);
    }

    // Types `text` into the composer and presses Return, as the person does.
    void typeAndSend(QQuickItem* composer, const QString& text) {
        composer->forceActiveFocus();
        for (const QChar letter : text) QTest::keyClick(program->window(), letter.toLatin1());
        QTest::keyClick(program->window(), Qt::Key_Return);
    }

    // True once B's worker raised an alert whose text is `text`: it decrypted A's message.
    static bool bAlerted(WorkerRun& b, const QString& text) {
        return runUntil(
            [&b, &text] {
                for (const QList<QVariant>& alert : b.seen().spy("messageAlert")) {
                    if (alert.at(0).value<MessageAlert>().text == text) return true;
                }
                return false;
            },
            kConversationWindowDeadlineMs, "B's alert for A's text");
    }
};

TEST_F(ConversationWindowTest, WritesRepliesEditsAndAttachesAFile) {
    ASSERT_TRUE(enrolPeople(2));
    ASSERT_TRUE(kit::testing::makeContacts(endpoints(), client(), *bora, *anna));
    kit::ContactClient annaContacts{&endpoints(), client(), &anna->authentication(), false};
    const kit::ContactListResult list = run(kit::fetchContacts(annaContacts));
    ASSERT_TRUE(list.contacts && list.contacts->size() == 1);
    const QString chatId = list.contacts->first().conversationId;
    ASSERT_FALSE(chatId.isEmpty());

    // B runs its own session worker on its own data folder.
    windows_platform::testing::PlatformFolder boraBase;
    WorkerRun b(liveWorkerInputs(windows_platform::layoutInBase(boraBase.root())));
    ASSERT_TRUE(signInWorker(b, *bora)) << b.seen().describe();

    // A signs in on this computer and opens the chat with B.
    ASSERT_TRUE(signIn(*anna));
    AppModel* model = program->model();
    ASSERT_TRUE(runUntil([this] { return item("homeShell") != nullptr && item("conversationPane") != nullptr; },
                         kConversationWindowDeadlineMs, "the home shell"));
    QQuickItem* pane = mountPane();
    ASSERT_NE(pane, nullptr);
    model->openConversation(chatId, QStringLiteral("Bora"), bora->profile().userNumber);
    ASSERT_TRUE(runUntil(
        [this] { return chat().value(QStringLiteral("ready")).toBool() && chat().value(QStringLiteral("allowed")).toBool(); },
        kConversationWindowDeadlineMs, "the chat open and writable"));
    QQuickItem* composer = pane->findChild<QQuickItem*>(QStringLiteral("composer"));
    ASSERT_NE(composer, nullptr);
    ASSERT_TRUE(
        runUntil([composer] { return composer->isEnabled(); }, kConversationWindowDeadlineMs, "the composer enabled"));

    // B writes; A's worker decrypts B's text into the open chat.
    const QString bText = QStringLiteral("Are you coming to the meeting?");
    const QString annaNumber = anna->profile().userNumber;
    const kit::SendOutcome bSent = b.onWorker([&](SessionWorker& worker) {
        return SessionWorkerProbe::session(worker)->conversations().prepareText(
            chatId, annaNumber, bText, QString(), QUuid::createUuid().toString(QUuid::WithoutBraces));
    });
    ASSERT_EQ(bSent, kit::SendOutcome::Queued);
    ASSERT_TRUE(runUntil([&] { return !rowWith(QStringLiteral("body"), bText).isEmpty(); },
                         kConversationWindowDeadlineMs, "B's text in A's chat"));
    const QVariantMap bRow = rowWith(QStringLiteral("body"), bText);
    const QString bMessage = bRow.value(QStringLiteral("messageId")).toString();
    ASSERT_FALSE(bMessage.isEmpty());

    // A types and sends with Return; B's worker decrypts it.
    typeAndSend(composer, QStringLiteral("Hello Bora"));
    ASSERT_TRUE(runUntil(
        [this] { return rowWith(QStringLiteral("body"), QStringLiteral("Hello Bora")).value(QStringLiteral("messageState")).toInt() == 2; },
        kConversationWindowDeadlineMs, "the text sent"));
    ASSERT_TRUE(runUntil([composer] { return composer->property("text").toString().isEmpty(); },
                         kConversationWindowDeadlineMs, "the composer emptied"));
    EXPECT_TRUE(bAlerted(b, QStringLiteral("Hello Bora")));
    EXPECT_TRUE(photograph(pane, QStringLiteral("opened-chat")));
    const QVariantMap firstRow = rowWith(QStringLiteral("body"), QStringLiteral("Hello Bora"));
    const QString first = firstRow.value(QStringLiteral("itemId")).toString();

    // A replies to B's text: the context row quotes B's words.
    model->conversationCommand(QStringLiteral("reply"), bRow.value(QStringLiteral("itemId")).toString(), QString());
    QQuickItem* context = pane->findChild<QQuickItem*>(QStringLiteral("composerContext"));
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(
        runUntil([context] { return context->isVisible(); }, kConversationWindowDeadlineMs, "the reply context"));
    QQuickItem* quote = pane->findChild<QQuickItem*>(QStringLiteral("composerContextText"));
    ASSERT_NE(quote, nullptr);
    EXPECT_TRUE(quote->property("text").toString().contains(bText)) << quote->property("text").toString().toStdString();
    EXPECT_TRUE(photograph(pane, QStringLiteral("reply-context")));
    typeAndSend(composer, QStringLiteral("And a reply"));
    ASSERT_TRUE(runUntil(
        [this, &bMessage] {
            const QVariantMap row = rowWith(QStringLiteral("body"), QStringLiteral("And a reply"));
            return row.value(QStringLiteral("messageState")).toInt() == 2 &&
                   row.value(QStringLiteral("replyId")).toString() == bMessage;
        },
        kConversationWindowDeadlineMs, "the reply sent"))
        << describe(rowWith(QStringLiteral("body"), QStringLiteral("And a reply"))) << " replying to " << bMessage.toStdString();
    ASSERT_TRUE(
        runUntil([context] { return !context->isVisible(); }, kConversationWindowDeadlineMs, "the reply context gone"));
    EXPECT_TRUE(bAlerted(b, QStringLiteral("And a reply")));

    // A edits the first message: the composer takes its text, the send button turns to save.
    model->conversationCommand(QStringLiteral("edit"), first, QString());
    ASSERT_TRUE(runUntil([composer] { return composer->property("text").toString() == QLatin1String("Hello Bora"); },
                         kConversationWindowDeadlineMs, "the edit bar"));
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
        kConversationWindowDeadlineMs, "the edit saved"));
    // The chat ignores a file while it is busy: the attach button is offered again first.
    QQuickItem* attach = pane->findChild<QQuickItem*>(QStringLiteral("attachFile"));
    ASSERT_NE(attach, nullptr);
    ASSERT_TRUE(runUntil([attach] { return attach->isEnabled(); }, kConversationWindowDeadlineMs, "the edit over"));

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
        kConversationWindowDeadlineMs, "the file sent"));
    EXPECT_TRUE(photograph(pane, QStringLiteral("sent-file")));
    QQuickItem* timeline = pane->findChild<QQuickItem*>(QStringLiteral("timeline"));
    QQuickItem* newest = nullptr;
    QMetaObject::invokeMethod(timeline, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, newest),
                              Q_ARG(int, timeline->property("count").toInt() - 1));
    ASSERT_NE(newest, nullptr);
    // The newest row is the file's card, titled with the file's name.
    QQuickItem* title = newest->findChild<QQuickItem*>(QStringLiteral("fileTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("notes.txt"));

    // B's worker counts A's three messages as unread in its chat list.
    std::int64_t unread = -1;
    const bool counted = runUntil(
        [&] {
            const QSignalSpy& views = b.seen().spy("chatsChanged");
            for (const ChatRow& row : views.last().at(0).value<ChatsView>().rows) {
                if (row.conversationId == chatId) unread = row.unread;
            }
            return unread == 3;
        },
        kConversationWindowDeadlineMs, "A's messages unread at B");
    EXPECT_TRUE(counted) << "unread at B: " << unread;
    EXPECT_EQ(qmlWarnings(), 0);
    b.stop();
}

}  // namespace
}  // namespace vesk::app::testing
