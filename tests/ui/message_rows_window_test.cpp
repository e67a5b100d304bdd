// Message rows in the real program under Xvfb against the loopback service: A's chat with B holds
// texts, a reply, an edited message, a photo and a file that B, a second real session worker on
// its own data folder, sent through its conversation commands and A's worker decrypted, each drawn
// as its bubble; the menu opens on the photo at the pointer and its "Delete for me" asks first, and
// cancelling keeps the photo. The menu stays open on its message while B's next texts arrive and
// goes with that message; a file not yet downloaded shows its size; the time tooltip goes when the
// real pointer moves to another window; a received file is saved through the real save dialog
// under a typed name in another folder, and the dialog keeps the name through changes of folder.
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
#include <QCursor>
#include <QDir>
#include <QFileInfo>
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
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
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

    void TearDown() override {
        if (b_) b_->stop();
        b_.reset();
        PeopleWindowTest::TearDown();
    }

    // A and B enrolled, B's own worker on its own data folder signed in with its chat with A open,
    // and that chat open in A's window; B's worker, or null (with a failure).
    WorkerRun* chatWithB() {
        if (!enrolPeople(2)) return nullptr;
        const QString chatId = chatBetween(*anna, *bora);
        b_ = std::make_unique<WorkerRun>(liveWorkerInputs(windows_platform::layoutInBase(boraBase_.root())));
        if (chatId.isEmpty() || !signInWorker(*b_, *bora) ||
            !openWorkerChat(*b_, kBSelection, chatId, QStringLiteral("Anna"), anna->profile().userNumber,
                            "B's chat open and writable") ||
            !signIn(*anna) ||
            !runUntil([this] { return item("conversationPane") != nullptr; }, kMessageRowsWindowDeadlineMs,
                      "the home shell")) {
            ADD_FAILURE() << "the chat between A and B: " << b_->seen().describe();
            return nullptr;
        }
        program->model()->openConversation(chatId, QStringLiteral("Bora"), bora->profile().userNumber);
        if (!runUntil([this] { return chat().value(QStringLiteral("ready")).toBool() && chat().value(QStringLiteral("allowed")).toBool(); },
                      kMessageRowsWindowDeadlineMs, "the chat open and writable")) {
            return nullptr;
        }
        return b_.get();
    }

    // B writes `text` to A; its item id in A's view once it arrived there, empty otherwise.
    QString bWrites(WorkerRun& b, const QString& text) {
        bSays(b, QStringLiteral("draft"), QString(), text, ++draftSequence_);
        bSays(b, QStringLiteral("submit"), QString(), QString(), 0);
        if (!arrived(b, QStringLiteral("body"), text, "B's text at A")) return {};
        return messageWith(QStringLiteral("body"), text).value(QStringLiteral("itemId")).toString();
    }

    // The first shown item at or below `under` (popups are below the window's root item) that
    // `match` accepts; null when none.
    static QQuickItem* shownItem(QQuickItem* under, const std::function<bool(QQuickItem*)>& match) {
        if (under == nullptr || !under->isVisible()) return nullptr;
        if (match(under)) return under;
        for (QQuickItem* child : under->childItems()) {
            if (QQuickItem* found = shownItem(child, match)) return found;
        }
        return nullptr;
    }
    QQuickItem* shownItem(const std::function<bool(QQuickItem*)>& match) const {
        return shownItem(program->window()->contentItem(), match);
    }
    static QQuickItem* shownWith(QQuickItem* under, const char* property, const QString& value) {
        return shownItem(under, [property, value](QQuickItem* item) { return item->property(property).toString() == value; });
    }

    // A pointer click (or double click) in the middle of `target`.
    void press(QQuickItem* target, bool twice = false) const {
        const QPoint middle = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        if (twice) {
            QTest::mouseDClick(program->window(), Qt::LeftButton, Qt::NoModifier, middle);
        } else {
            QTest::mouseClick(program->window(), Qt::LeftButton, Qt::NoModifier, middle);
        }
    }

    // Names `folder` as the download folder, as xdg-user-dirs does, in the program's config folder.
    static bool nameDownloadFolder(const QString& folder) {
        QFile dirs(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("user-dirs.dirs")));
        return dirs.open(QIODevice::WriteOnly) && dirs.write("XDG_DOWNLOAD_DIR=\"" + folder.toUtf8() + "\"\n") > 0;
    }

    // B sends the file at `path` and A downloads it; its item id at A, empty (with a failure) otherwise.
    QString fileFromB(WorkerRun& b, const QString& path) {
        const QString fileName = QFileInfo(path).fileName();
        bSays(b, QStringLiteral("sendFile"), QString(), path, 0);
        if (!arrived(b, QStringLiteral("fileName"), fileName, "B's file at A")) return {};
        const QString itemId = messageWith(QStringLiteral("fileName"), fileName).value(QStringLiteral("itemId")).toString();
        program->model()->conversationCommand(QStringLiteral("requestFile"), itemId);
        if (!runUntil([&] { return messageWith(QStringLiteral("itemId"), itemId).value(QStringLiteral("fileReady")).toBool(); },
                      kMessageRowsWindowDeadlineMs, "the file downloaded")) {
            return {};
        }
        return itemId;
    }

    // Opens the save dialog of the message `itemId` as "Save file" of its menu does; the dialog's
    // name field once it is shown, or null.
    QQuickItem* openSaveDialog(const QString& itemId) {
        QQuickItem* pane = item("conversationPane");
        if (pane == nullptr ||
            !QMetaObject::invokeMethod(pane, "saveAttachment",
                                       Q_ARG(QVariant, QVariant(messageWith(QStringLiteral("itemId"), itemId))),
                                       Q_ARG(QVariant, QVariant(false)))) {
            return nullptr;
        }
        QQuickItem* name = nullptr;
        runUntil(
            [&] {
                name = shownItem([](QQuickItem* item) { return item->objectName() == QLatin1String("fileNameTextField"); });
                return name != nullptr;
            },
            kMessageRowsWindowDeadlineMs, "the save dialog");
        return name;
    }

    static constexpr qulonglong kBSelection = 1;

private:
    windows_platform::testing::PlatformFolder boraBase_;
    std::unique_ptr<WorkerRun> b_;
    qulonglong draftSequence_ = 0;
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

// Every arriving message resets the list and rebuilds the rows; the menu A opened on B's first
// text stays open on it, where it was, through B's next texts, and goes once that text is gone.
TEST_F(MessageRowsWindowTest, TheMenuStaysOpenWhileMessagesArriveAndGoesWithItsMessage) {
    WorkerRun* running = chatWithB();
    ASSERT_NE(running, nullptr);
    WorkerRun& b = *running;
    const QString first = bWrites(b, QStringLiteral("Open a menu on me"));
    ASSERT_FALSE(first.isEmpty());
    QQuickItem* row = timelineRow(first);
    ASSERT_NE(row, nullptr);
    QQuickItem* bubble = row->findChild<QQuickItem*>(QStringLiteral("bubble"));
    ASSERT_NE(bubble, nullptr);
    QQuickItem* pane = item("conversationPane");
    QObject* menu = pane->findChild<QObject*>(QStringLiteral("messageMenu"));
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(program->window(), Qt::RightButton, Qt::NoModifier,
                      bubble->mapToScene(QPointF(bubble->width() / 2, bubble->height() / 2)).toPoint());
    ASSERT_TRUE(runUntil([menu] { return menu->property("opened").toBool(); }, kMessageRowsWindowDeadlineMs, "the menu"));
    // On a loaded machine the popup may still take its final place (kept inside the window) after
    // it reports opened: the place to keep is the one it settles on before the next text arrives.
    const auto menuPlace = [menu] { return QPointF(menu->property("x").toReal(), menu->property("y").toReal()); };
    QPointF where = menuPlace();
    ASSERT_TRUE(runUntil(
        [&] {
            kit::testing::runFor(100);
            const QPointF now = menuPlace();
            const bool settled = now == where;
            where = now;
            return settled;
        },
        kMessageRowsWindowDeadlineMs, "the menu in its place"));

    for (const QString& text : {QStringLiteral("A second text while the menu is open"), QStringLiteral("And a third")}) {
        ASSERT_FALSE(bWrites(b, text).isEmpty());
        kit::testing::runFor(50);
        EXPECT_TRUE(menu->property("opened").toBool()) << text.toStdString();
        EXPECT_EQ(menuPlace(), where) << text.toStdString();
    }
    EXPECT_EQ(pane->property("selected").toMap().value(QStringLiteral("itemId")).toString(), first);
    EXPECT_TRUE(photograph(QStringLiteral("menu-open-while-messages-arrive")));

    // Its message goes (hidden on A's side by another way than this menu): the menu closes.
    program->model()->conversationCommand(QStringLiteral("hide"), first);
    ASSERT_TRUE(runUntil([menu] { return !menu->property("visible").toBool(); }, kMessageRowsWindowDeadlineMs,
                         "the menu gone with its message"));
    EXPECT_TRUE(messageWith(QStringLiteral("itemId"), first).isEmpty());
    EXPECT_EQ(qmlWarnings(), 0);
}

// A file that is not on A's computer yet shows its size from the attachment's material, and the
// same size once it has been downloaded.
TEST_F(MessageRowsWindowTest, AReceivedFileShowsItsSizeBeforeItIsDownloaded) {
    WorkerRun* running = chatWithB();
    ASSERT_NE(running, nullptr);
    WorkerRun& b = *running;
    // No chunk can be fetched, so the file stays where it is: on the service.
    ASSERT_TRUE(injectFailure(QStringLiteral("GET /v1/attachments/{attachmentId}/chunks/{index}"), 503, {}, 1000));

    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    QFile file(files.filePath(QStringLiteral("minutes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray content(3000, 'm');
    ASSERT_EQ(file.write(content), content.size());
    file.close();
    bSays(b, QStringLiteral("sendFile"), QString(), file.fileName(), 0);
    ASSERT_TRUE(arrived(b, QStringLiteral("fileName"), QStringLiteral("minutes.txt"), "B's file at A"));
    const QVariantMap received = messageWith(QStringLiteral("fileName"), QStringLiteral("minutes.txt"));
    EXPECT_FALSE(received.value(QStringLiteral("fileReady")).toBool());
    EXPECT_EQ(received.value(QStringLiteral("fileBytes")).toLongLong(), content.size());
    const QString itemId = received.value(QStringLiteral("itemId")).toString();
    QQuickItem* row = timelineRow(itemId);
    ASSERT_NE(row, nullptr);
    QQuickItem* meta = row->findChild<QQuickItem*>(QStringLiteral("fileMeta"));
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(meta->property("text").toString().startsWith(QStringLiteral("2.9 KB"))) << meta->property("text").toString().toStdString();
    EXPECT_TRUE(photograph(QStringLiteral("file-not-yet-here")));

    // Downloaded, it keeps the size.
    ASSERT_TRUE(clearTrafficKnobs());
    program->model()->conversationCommand(QStringLiteral("requestFile"), itemId);
    ASSERT_TRUE(runUntil([&] { return messageWith(QStringLiteral("itemId"), itemId).value(QStringLiteral("fileReady")).toBool(); },
                         kMessageRowsWindowDeadlineMs, "the file downloaded"));
    EXPECT_EQ(messageWith(QStringLiteral("itemId"), itemId).value(QStringLiteral("fileBytes")).toLongLong(), content.size());
    EXPECT_EQ(qmlWarnings(), 0);
}

// The time tooltip under the real pointer: the X server's pointer is moved (a warp, so the server
// itself sends the motion and the crossing events) onto B's text until its time shows, then onto
// another top-level window beside the program's: the tooltip must go with the pointer.
TEST_F(MessageRowsWindowTest, TheTimeTooltipGoesWhenThePointerMovesToAnotherWindow) {
    WorkerRun* running = chatWithB();
    ASSERT_NE(running, nullptr);
    WorkerRun& b = *running;
    QQuickWindow* window = program->window();
    QQuickItem* row = timelineRow(bWrites(b, QStringLiteral("Point at me")));
    ASSERT_NE(row, nullptr);
    QQuickItem* pointer = row->findChild<QQuickItem*>(QStringLiteral("bubblePointer"));
    ASSERT_NE(pointer, nullptr);

    // Another program's window, beside this one on the screen.
    QWindow other;
    other.setGeometry(window->x() + window->width() + 40, window->y(), 240, 120);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    window->requestActivate();

    QCursor::setPos(window->mapToGlobal(pointer->mapToScene(QPointF(10, 10))).toPoint());
    ASSERT_TRUE(runUntil([pointer] { return pointer->property("containsMouse").toBool(); }, kMessageRowsWindowDeadlineMs,
                         "the pointer over the message"));
    QObject* tip = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            tip = pointer->findChild<QObject*>(QStringLiteral("messageTime"));
            return tip != nullptr && tip->property("opened").toBool();
        },
        kMessageRowsWindowDeadlineMs, "the time shown"));
    EXPECT_TRUE(photograph(QStringLiteral("time-tooltip")));

    QCursor::setPos(other.geometry().center());
    EXPECT_TRUE(runUntil([pointer] { return !pointer->property("containsMouse").toBool(); },
                         kMessageRowsWindowDeadlineMs, "the pointer left the message"));
    EXPECT_TRUE(runUntil([tip] { return !tip->property("visible").toBool(); }, kMessageRowsWindowDeadlineMs,
                         "the time gone with the pointer"));
    EXPECT_EQ(qmlWarnings(), 0);
}

// Saving a received file as a person does it in Qt's own save dialog, on a computer with no
// download folder yet: the folder is made (owner-only) and the dialog opens in it, not in the
// working folder; the person goes up to another folder, double-clicks it, types a new name (the
// dialog then hands back a bare path, not a file: URL) and saves: the file is there under that
// name with B's bytes. The dialogs that pick a file to send or a picture open in the home folder.
TEST_F(MessageRowsWindowTest, AReceivedFileIsSavedUnderATypedNameInAnotherFolder) {
    // The download folder xdg-user-dirs names is missing; "Papers" beside it is there.
    QTemporaryDir places;
    ASSERT_TRUE(places.isValid());
    const QString downloads = places.filePath(QStringLiteral("Downloads"));
    const QString papers = places.filePath(QStringLiteral("Papers"));
    ASSERT_TRUE(QDir().mkdir(papers));
    WorkerRun* running = chatWithB();
    ASSERT_NE(running, nullptr);
    WorkerRun& b = *running;
    // The program's config folder, as it is now that everyone is signed in.
    ASSERT_TRUE(nameDownloadFolder(downloads));
    QQuickItem* pane = item("conversationPane");
    ASSERT_NE(pane, nullptr);
    for (const char* picker : {"chooseFile", "choosePhoto", "choosePicture"}) {
        QObject* dialog = program->window()->findChild<QObject*>(QString::fromLatin1(picker));
        ASSERT_NE(dialog, nullptr) << picker;
        EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(QDir::homePath())) << picker;
    }

    QFile file(places.filePath(QStringLiteral("minutes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray content("the minutes of the meeting\n");
    ASSERT_EQ(file.write(content), content.size());
    file.close();
    const QString itemId = fileFromB(b, file.fileName());
    ASSERT_FALSE(itemId.isEmpty());

    // "Save file" of the message menu.
    QQuickItem* name = openSaveDialog(itemId);
    ASSERT_NE(name, nullptr);
    QObject* dialog = pane->findChild<QObject*>(QStringLiteral("saveFile"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("minutes.txt"));
    const QFileInfo made(downloads);
    EXPECT_TRUE(made.isDir());
    EXPECT_EQ(made.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(downloads));
    EXPECT_TRUE(photograph(QStringLiteral("save-dialog-in-the-new-download-folder")));

    // Up to the folder above (its crumb), then into "Papers".
    QQuickItem* crumb = shownWith(program->window()->contentItem(), "text", QFileInfo(places.path()).fileName());
    ASSERT_NE(crumb, nullptr);
    press(crumb);
    ASSERT_TRUE(runUntil([&] { return dialog->property("currentFolder").toUrl() == QUrl::fromLocalFile(places.path()); },
                         kMessageRowsWindowDeadlineMs, "the folder above"));
    QQuickItem* folder = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            folder = shownWith(program->window()->contentItem(), "fileName", QStringLiteral("Papers"));
            return folder != nullptr;
        },
        kMessageRowsWindowDeadlineMs, "Papers listed"));
    press(folder, true);
    ASSERT_TRUE(runUntil([&] { return dialog->property("currentFolder").toUrl() == QUrl::fromLocalFile(papers); },
                         kMessageRowsWindowDeadlineMs, "in Papers"));

    // A new name, typed over the proposed one; "#" would end a URL's path.
    name->forceActiveFocus();
    QTest::keyClick(program->window(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar letter : QStringLiteral("minutes #2.txt")) QTest::keyClick(program->window(), letter.toLatin1());
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("minutes #2.txt"));
    QQuickItem* save = shownItem([](QQuickItem* item) {
        const QString text = item->property("text").toString();
        return (text == QLatin1String("Save") || text == QLatin1String("Open")) &&
               item->metaObject()->indexOfSignal("clicked()") >= 0;
    });
    ASSERT_NE(save, nullptr);
    // The dialog takes the typed name when the field's editing ends.
    QTest::keyClick(program->window(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([save] { return save->isEnabled(); }, kMessageRowsWindowDeadlineMs, "the name taken"));
    EXPECT_TRUE(photograph(QStringLiteral("save-dialog-in-another-folder-with-a-new-name")));
    press(save);
    ASSERT_TRUE(runUntil([dialog] { return !dialog->property("visible").toBool(); }, kMessageRowsWindowDeadlineMs,
                         "the save dialog closed"));

    const QString saved = QDir(papers).filePath(QStringLiteral("minutes #2.txt"));
    ASSERT_TRUE(runUntil(
        [&] {
            QFile written(saved);
            return written.open(QIODevice::ReadOnly) && written.readAll() == content;
        },
        kMessageRowsWindowDeadlineMs, "the file saved in Papers"));
    EXPECT_EQ(QDir(downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    EXPECT_EQ(qmlWarnings(), 0);
}

// The save dialog keeps the file's name when the person changes folder in Qt's own dialog, with the
// keyboard (Ctrl+L, a folder typed, Return) or the pointer (a crumb, a folder of the list). The
// name proposed for B's "minutes #2.txt" stays through the first change, and a name typed over it
// ("notes #3.txt") through the next ones; the accept button reads "Save" and can be pressed
// throughout; the file is saved under the typed name, "#" and all, in the last folder.
TEST_F(MessageRowsWindowTest, TheSaveDialogKeepsTheNameThroughChangesOfFolder) {
    QTemporaryDir places;
    ASSERT_TRUE(places.isValid());
    const QString downloads = places.filePath(QStringLiteral("Downloads"));
    const QString papers = places.filePath(QStringLiteral("Papers"));
    const QString letters = places.filePath(QStringLiteral("Letters"));
    for (const QString& folder : {downloads, papers, letters}) ASSERT_TRUE(QDir().mkdir(folder));
    WorkerRun* running = chatWithB();
    ASSERT_NE(running, nullptr);
    ASSERT_TRUE(nameDownloadFolder(downloads));
    QQuickWindow* window = program->window();
    // The dialog's shortcuts answer only in the active window.
    window->requestActivate();
    ASSERT_TRUE(runUntil([window] { return window->isActive(); }, kMessageRowsWindowDeadlineMs, "the window active"));

    QFile file(places.filePath(QStringLiteral("minutes #2.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray content("the minutes of the second meeting\n");
    ASSERT_EQ(file.write(content), content.size());
    file.close();
    const QString itemId = fileFromB(*running, file.fileName());
    ASSERT_FALSE(itemId.isEmpty());
    ASSERT_NE(openSaveDialog(itemId), nullptr);
    QObject* dialog = item("conversationPane")->findChild<QObject*>(QStringLiteral("saveFile"));
    ASSERT_NE(dialog, nullptr);

    const auto nameField = [this] {
        return shownItem([](QQuickItem* item) { return item->objectName() == QLatin1String("fileNameTextField"); });
    };
    const auto saveButton = [this] {
        return shownItem([](QQuickItem* item) {
            return item->property("text").toString() == QLatin1String("Save") &&
                   item->metaObject()->indexOfSignal("clicked()") >= 0;
        });
    };
    // The dialog in `folder`, its name field reading `name` and its Save button enabled.
    const auto showsName = [&](const QString& folder, const QString& name, const char* step) {
        return runUntil(
            [&] {
                QQuickItem* field = nameField();
                QQuickItem* save = saveButton();
                return dialog->property("currentFolder").toUrl() == QUrl::fromLocalFile(folder) && field != nullptr &&
                       field->property("text").toString() == name && save != nullptr && save->isEnabled();
            },
            kMessageRowsWindowDeadlineMs, step);
    };
    const auto typeText = [window](const QString& text) {
        for (const QChar letter : text) QTest::keyClick(window, letter.toLatin1());
    };
    const auto typeFolder = [&](const QString& folder) {
        QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
        typeText(folder);
        QTest::keyClick(window, Qt::Key_Return);
    };
    ASSERT_TRUE(showsName(downloads, QStringLiteral("minutes #2.txt"), "the proposed name in the download folder"));

    typeFolder(papers);
    ASSERT_TRUE(showsName(papers, QStringLiteral("minutes #2.txt"), "the proposed name kept in Papers"));
    EXPECT_TRUE(photograph(QStringLiteral("proposed-name-kept-in-another-folder")));

    QQuickItem* field = nameField();
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    typeText(QStringLiteral("notes #3.txt"));
    typeFolder(letters);
    ASSERT_TRUE(showsName(letters, QStringLiteral("notes #3.txt"), "the typed name kept in Letters"));

    // Up by the crumb of the folder above, and back into "Letters" from the list: choosing a
    // folder there is no name for the file.
    QQuickItem* crumb = shownWith(window->contentItem(), "text", QFileInfo(places.path()).fileName());
    ASSERT_NE(crumb, nullptr);
    press(crumb);
    ASSERT_TRUE(showsName(places.path(), QStringLiteral("notes #3.txt"), "the typed name kept in the folder above"));
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            entry = shownWith(window->contentItem(), "fileName", QStringLiteral("Letters"));
            return entry != nullptr;
        },
        kMessageRowsWindowDeadlineMs, "Letters listed"));
    press(entry, true);
    ASSERT_TRUE(showsName(letters, QStringLiteral("notes #3.txt"), "the typed name kept back in Letters"));

    QQuickItem* save = saveButton();
    ASSERT_NE(save, nullptr);
    press(save);
    ASSERT_TRUE(runUntil([dialog] { return !dialog->property("visible").toBool(); }, kMessageRowsWindowDeadlineMs,
                         "the save dialog closed"));
    ASSERT_TRUE(runUntil(
        [&] {
            QFile written(QDir(letters).filePath(QStringLiteral("notes #3.txt")));
            return written.open(QIODevice::ReadOnly) && written.readAll() == content;
        },
        kMessageRowsWindowDeadlineMs, "the file saved in Letters"));
    for (const QString& folder : {downloads, papers}) {
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList()) << folder.toStdString();
    }
    EXPECT_EQ(QDir(letters).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("notes #3.txt")});
    EXPECT_EQ(qmlWarnings(), 0);
}

}  // namespace
}  // namespace vesk::app::testing
