// Message rows in the real program under Xvfb against the loopback service: A's chat with B holds
// texts, a reply, an edited message, a photo and a file that B, a second real session worker on
// its own data folder, sent through its conversation commands and A's worker decrypted, each drawn
// as its bubble; the menu opens
// on the photo at the pointer and its "Delete for me" asks first, and cancelling keeps the photo.
// Screenshots go to build/test-artifacts/ui/MessageRowsWindowTest.<test>/.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "app/model/conversation_view.h"
#include "app/model/rows_model.h"
#include "app/session_worker/worker_fixture.h"
#include "app/session_worker/worker_run.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

constexpr int kMessageRowsWindowDeadlineMs = 30000;

class MessageRowsWindowTest : public PeopleWindowTest {
protected:
    QVariantMap chat() const { return program->model()->conversation(); }

    // B's worker runs one conversation command on its open chat, as its application model would.
    static void bSays(WorkerRun& b, const QString& word, const QString& item, const QString& text, qulonglong sequence) {
        b.post([word, item, text, sequence](SessionWorker& worker) {
            worker.conversationCommand(kBSelection, word, item, text, sequence);
        });
    }

    // True once B's chat is idle and A's view holds the row whose `role` reads `text`.
    bool arrived(WorkerRun& b, const QString& role, const QString& text, const char* step) {
        return runUntil(
            [&] { return !workerConversation(b).header.value(QStringLiteral("busy")).toBool() && !messageWith(role, text).isEmpty(); },
            kMessageRowsWindowDeadlineMs, step);
    }

    static constexpr qulonglong kBSelection = 1;
};

TEST_F(MessageRowsWindowTest, TextsReplyEditPhotoAndFileWithTheMenuAndTheQuestion) {
    ASSERT_TRUE(enrolPeople(2));
    const QString chatId = chatBetween(*anna, *bora);
    ASSERT_FALSE(chatId.isEmpty());

    // B runs its own session worker on its own data folder and opens the chat with A.
    windows_platform::testing::PlatformFolder boraBase;
    WorkerRun b(liveWorkerInputs(windows_platform::layoutInBase(boraBase.root())));
    ASSERT_TRUE(signInWorker(b, *bora)) << b.seen().describe();
    ASSERT_TRUE(openWorkerChat(b, kBSelection, chatId, QStringLiteral("Anna"), anna->profile().userNumber,
                               "B's chat open and writable"));

    ASSERT_TRUE(signIn(*anna));
    AppModel* model = program->model();
    ASSERT_TRUE(runUntil([this] { return item("conversationPane") != nullptr; }, kMessageRowsWindowDeadlineMs,
                         "the home shell"));
    QQuickItem* pane = item("conversationPane");
    model->openConversation(chatId, QStringLiteral("Bora"), bora->profile().userNumber);
    ASSERT_TRUE(runUntil(
        [this] { return chat().value(QStringLiteral("ready")).toBool() && chat().value(QStringLiteral("allowed")).toBool(); },
        kMessageRowsWindowDeadlineMs, "the chat open and writable"));

    // B writes two texts, replies to the first and edits the second; A's worker decrypts each.
    qulonglong sequence = 0;
    const QString body = QStringLiteral("body");
    bSays(b, QStringLiteral("draft"), QString(), QStringLiteral("Hello Anna"), ++sequence);
    bSays(b, QStringLiteral("submit"), QString(), QString(), 0);
    ASSERT_TRUE(arrived(b, body, QStringLiteral("Hello Anna"), "B's first text at A"));
    bSays(b, QStringLiteral("draft"), QString(), QStringLiteral("Are you coming tonight?"), ++sequence);
    bSays(b, QStringLiteral("submit"), QString(), QString(), 0);
    ASSERT_TRUE(arrived(b, body, QStringLiteral("Are you coming tonight?"), "B's second text at A"));
    const QString first = workerRow(b, body, QStringLiteral("Hello Anna")).value(QStringLiteral("itemId")).toString();
    ASSERT_FALSE(first.isEmpty());
    bSays(b, QStringLiteral("reply"), first, QString(), ++sequence);
    bSays(b, QStringLiteral("draft"), QString(), QStringLiteral("A reply to the greeting"), ++sequence);
    bSays(b, QStringLiteral("submit"), QString(), QString(), 0);
    ASSERT_TRUE(arrived(b, body, QStringLiteral("A reply to the greeting"), "B's reply at A"));
    EXPECT_FALSE(messageWith(body, QStringLiteral("A reply to the greeting")).value(QStringLiteral("replyId")).toString().isEmpty());
    const QString second = workerRow(b, body, QStringLiteral("Are you coming tonight?")).value(QStringLiteral("itemId")).toString();
    ASSERT_FALSE(second.isEmpty());
    bSays(b, QStringLiteral("edit"), second, QString(), ++sequence);
    ASSERT_TRUE(runUntil([&b] { return workerConversation(b).header.value(QStringLiteral("editing")).toBool(); },
                         kMessageRowsWindowDeadlineMs, "B editing"));
    bSays(b, QStringLiteral("draft"), QString(), QStringLiteral("Are you coming tonight at eight?"), ++sequence);
    bSays(b, QStringLiteral("submit"), QString(), QString(), 0);
    ASSERT_TRUE(runUntil(
        [&] {
            return messageWith(body, QStringLiteral("Are you coming tonight at eight?")).value(QStringLiteral("edited")).toBool() &&
                   !workerConversation(b).header.value(QStringLiteral("busy")).toBool();
        },
        kMessageRowsWindowDeadlineMs, "B's edit at A"));

    // B sends a photo and a file (its chat ignores an attachment while it is busy).
    QImage picture(600, 400, QImage::Format_RGB32);
    picture.fill(QColor(QStringLiteral("#3C8DBC")));
    for (int y = 150; y < 250; ++y)
        for (int x = 0; x < 600; ++x) picture.setPixelColor(x, y, QColor(QStringLiteral("#F39C12")));
    b.post([picture](SessionWorker& worker) { worker.conversationPhoto(kBSelection, picture); });
    ASSERT_TRUE(runUntil(
        [&] {
            RowsModel* rows = model->messages();
            const QVariantMap row = rows->row(rows->count() - 1);
            return row.value(QStringLiteral("attachment")).toBool() && !row.value(QStringLiteral("outgoing")).toBool() &&
                   !workerConversation(b).header.value(QStringLiteral("busy")).toBool();
        },
        kMessageRowsWindowDeadlineMs, "B's photo at A"));
    const QString photoItem = model->messages()->row(model->messages()->count() - 1).value(QStringLiteral("itemId")).toString();
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    QFile file(files.filePath(QStringLiteral("agenda.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_GT(file.write("the agenda of the evening\n"), 0);
    file.close();
    bSays(b, QStringLiteral("sendFile"), QString(), file.fileName(), 0);
    ASSERT_TRUE(arrived(b, QStringLiteral("fileName"), QStringLiteral("agenda.txt"), "B's file at A"));

    // The file shows as a card, the photo in its frame.
    QQuickItem* fileRow = timelineRow(messageWith(QStringLiteral("fileName"), QStringLiteral("agenda.txt")).value(QStringLiteral("itemId")).toString());
    ASSERT_NE(fileRow, nullptr);
    QQuickItem* card = fileRow->findChild<QQuickItem*>(QStringLiteral("fileCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    QQuickItem* photoRow = timelineRow(photoItem);
    ASSERT_NE(photoRow, nullptr);
    ASSERT_TRUE(runUntil([photoRow] { return photoRow->property("picture").toBool(); }, kMessageRowsWindowDeadlineMs,
                         "the photo framed"));
    EXPECT_TRUE(photograph(QStringLiteral("conversation")));

    // The menu at the pointer on the photo, then the question before deleting it.
    QQuickItem* bubble = photoRow->findChild<QQuickItem*>(QStringLiteral("bubble"));
    ASSERT_NE(bubble, nullptr);
    const QPointF centre = bubble->mapToScene(QPointF(bubble->width() / 2, bubble->height() / 2));
    QTest::mouseClick(program->window(), Qt::RightButton, Qt::NoModifier, centre.toPoint());
    QObject* menu = pane->findChild<QObject*>(QStringLiteral("messageMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(
        runUntil([menu] { return menu->property("opened").toBool(); }, kMessageRowsWindowDeadlineMs, "the menu"));
    EXPECT_EQ(pane->property("selected").toMap().value(QStringLiteral("itemId")).toString(), photoItem);
    EXPECT_TRUE(photograph(QStringLiteral("menu-on-photo")));
    QObject* hide = pane->findChild<QObject*>(QStringLiteral("menuHide"));
    ASSERT_NE(hide, nullptr);
    ASSERT_TRUE(hide->property("enabled").toBool());
    // As a click on the item does: the menu closes, then the item acts.
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(runUntil([menu] { return !menu->property("visible").toBool(); }, kMessageRowsWindowDeadlineMs,
                         "the menu closed"));
    QMetaObject::invokeMethod(hide, "triggered");
    QObject* confirm = pane->findChild<QObject*>(QStringLiteral("messageConfirm"));
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(runUntil([confirm] { return confirm->property("opened").toBool(); }, kMessageRowsWindowDeadlineMs,
                         "the question"));
    EXPECT_TRUE(photograph(QStringLiteral("delete-question")));
    auto* cancel = confirm->findChild<QQuickItem*>(QStringLiteral("confirmCancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(program->window(), Qt::LeftButton, Qt::NoModifier,
                      cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
    ASSERT_TRUE(runUntil([confirm] { return !confirm->property("visible").toBool(); }, kMessageRowsWindowDeadlineMs,
                         "the question closed"));
    EXPECT_FALSE(messageWith(QStringLiteral("itemId"), photoItem).isEmpty());
    EXPECT_EQ(qmlWarnings(), 0);
    b.stop();
}

}  // namespace
}  // namespace vesk::app::testing
