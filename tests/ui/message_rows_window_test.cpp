// Message rows in the real program under Xvfb against the loopback service: A's chat with B holds
// texts, a reply, an edited message, a photo and a file, each drawn as its bubble; the menu opens
// on the photo at the pointer and its "Delete for me" asks first, and cancelling keeps the photo.
// Screenshots go to build/test-artifacts/ui/MessageRowsWindowTest.<test>/.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "app/model/rows_model.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

constexpr int kDeadlineMs = 30000;

class MessageRowsWindowTest : public SignedInWindowTest {
protected:
    QVariantMap chat() const { return program->model()->conversation(); }

    bool delivered(const QString& role, const QString& text) const {
        return messageWith(role, text).value(QStringLiteral("messageState")).toInt() == 2;
    }

    // Sends a file through the pane's own handler of an accepted file dialog.
    bool attach(QQuickItem* pane, const char* dialogName, const QString& verb, const QString& path) {
        QObject* dialog = pane->findChild<QObject*>(QLatin1String(dialogName));
        if (dialog == nullptr) return false;
        dialog->setProperty("token", program->model()->conversationToken());
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(path));
        return QMetaObject::invokeMethod(pane, "attachmentChosen", Q_ARG(QVariant, QVariant::fromValue(dialog)),
                                         Q_ARG(QVariant, verb));
    }

    // The timeline's delegate for the row keyed `itemId`, brought into view.
    QQuickItem* rowItem(QQuickItem* pane, const QString& itemId) {
        QQuickItem* timeline = pane->findChild<QQuickItem*>(QStringLiteral("timeline"));
        const int index = program->model()->messages()->indexOfKey(itemId);
        if (timeline == nullptr || index < 0) return nullptr;
        QMetaObject::invokeMethod(timeline, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 2 /* Contain */));
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(timeline, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        return row;
    }

    // Saves the window's picture once two frames have been drawn since asking.
    bool photograph(const QString& step) {
        QQuickWindow* window = program->window();
        int frames = 0;
        const QMetaObject::Connection counting =
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });
        window->update();
        const bool drawn = runUntil(
            [&] {
                window->update();
                return frames >= 2;
            },
            kDeadlineMs, "two frames");
        QObject::disconnect(counting);
        return drawn && saveScreenshot(*program, step);
    }

    std::unique_ptr<kit::testing::EnrolledAccount> anna;
    std::unique_ptr<kit::testing::EnrolledAccount> bora;
};

TEST_F(MessageRowsWindowTest, TextsReplyEditPhotoAndFileWithTheMenuAndTheQuestion) {
    anna = kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Anna"));
    ASSERT_TRUE(anna);
    bora = kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Bora"));
    ASSERT_TRUE(bora);
    const QString chatId = chatBetween(*anna, *bora);
    ASSERT_FALSE(chatId.isEmpty());

    ASSERT_TRUE(signIn(*anna));
    AppModel* model = program->model();
    ASSERT_TRUE(runUntil([this] { return item("conversationPane") != nullptr; }, kDeadlineMs, "the home shell"));
    QQuickItem* pane = item("conversationPane");
    model->openConversation(chatId, QStringLiteral("Bora"), bora->profile().userNumber);
    ASSERT_TRUE(runUntil(
        [this] { return chat().value(QStringLiteral("ready")).toBool() && chat().value(QStringLiteral("allowed")).toBool(); },
        kDeadlineMs, "the chat open and writable"));
    const auto idle = [this] { return !chat().value(QStringLiteral("busy")).toBool(); };

    // Two texts, a reply to the first and an edit of the second.
    model->conversationCommand(QStringLiteral("draft"), QString(), QStringLiteral("Hello Bora"));
    model->conversationCommand(QStringLiteral("submit"), QString(), QString());
    ASSERT_TRUE(runUntil([&] { return delivered(QStringLiteral("body"), QStringLiteral("Hello Bora")) && idle(); },
                         kDeadlineMs, "the first text"));
    model->conversationCommand(QStringLiteral("draft"), QString(), QStringLiteral("Are you coming tonight?"));
    model->conversationCommand(QStringLiteral("submit"), QString(), QString());
    ASSERT_TRUE(runUntil([&] { return delivered(QStringLiteral("body"), QStringLiteral("Are you coming tonight?")) && idle(); },
                         kDeadlineMs, "the second text"));
    const QString first = messageWith(QStringLiteral("body"), QStringLiteral("Hello Bora")).value(QStringLiteral("itemId")).toString();
    model->conversationCommand(QStringLiteral("reply"), first, QString());
    model->conversationCommand(QStringLiteral("draft"), QString(), QStringLiteral("A reply to the greeting"));
    model->conversationCommand(QStringLiteral("submit"), QString(), QString());
    ASSERT_TRUE(runUntil([&] { return delivered(QStringLiteral("body"), QStringLiteral("A reply to the greeting")) && idle(); },
                         kDeadlineMs, "the reply"));
    const QString second =
        messageWith(QStringLiteral("body"), QStringLiteral("Are you coming tonight?")).value(QStringLiteral("itemId")).toString();
    model->conversationCommand(QStringLiteral("edit"), second, QString());
    ASSERT_TRUE(runUntil([&] { return chat().value(QStringLiteral("editing")).toBool(); }, kDeadlineMs, "editing"));
    model->conversationCommand(QStringLiteral("draft"), QString(), QStringLiteral("Are you coming tonight at eight?"));
    model->conversationCommand(QStringLiteral("submit"), QString(), QString());
    ASSERT_TRUE(runUntil(
        [&] {
            return messageWith(QStringLiteral("body"), QStringLiteral("Are you coming tonight at eight?")).value(QStringLiteral("edited")).toBool() &&
                   idle();
        },
        kDeadlineMs, "the edit"));

    // A photo and a file.
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    QImage picture(600, 400, QImage::Format_RGB32);
    picture.fill(QColor(QStringLiteral("#3C8DBC")));
    for (int y = 150; y < 250; ++y)
        for (int x = 0; x < 600; ++x) picture.setPixelColor(x, y, QColor(QStringLiteral("#F39C12")));
    const QString photoPath = files.filePath(QStringLiteral("sunset.png"));
    ASSERT_TRUE(picture.save(photoPath));
    ASSERT_TRUE(attach(pane, "choosePhoto", QStringLiteral("sendPhoto"), photoPath));
    ASSERT_TRUE(runUntil(
        [&] {
            RowsModel* rows = model->messages();
            const QVariantMap row = rows->row(rows->count() - 1);
            return row.value(QStringLiteral("attachment")).toBool() && row.value(QStringLiteral("messageState")).toInt() == 2 && idle();
        },
        kDeadlineMs, "the photo"));
    const QString photoItem = model->messages()->row(model->messages()->count() - 1).value(QStringLiteral("itemId")).toString();
    QFile file(files.filePath(QStringLiteral("agenda.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_GT(file.write("the agenda of the evening\n"), 0);
    file.close();
    ASSERT_TRUE(attach(pane, "chooseFile", QStringLiteral("sendFile"), file.fileName()));
    ASSERT_TRUE(runUntil([&] { return delivered(QStringLiteral("fileName"), QStringLiteral("agenda.txt")); }, kDeadlineMs,
                         "the file"));

    // The file shows as a card, the photo in its frame.
    QQuickItem* fileRow = rowItem(pane, messageWith(QStringLiteral("fileName"), QStringLiteral("agenda.txt")).value(QStringLiteral("itemId")).toString());
    ASSERT_NE(fileRow, nullptr);
    QQuickItem* card = fileRow->findChild<QQuickItem*>(QStringLiteral("fileCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    QQuickItem* photoRow = rowItem(pane, photoItem);
    ASSERT_NE(photoRow, nullptr);
    ASSERT_TRUE(runUntil([photoRow] { return photoRow->property("picture").toBool(); }, kDeadlineMs, "the photo framed"));
    EXPECT_TRUE(photograph(QStringLiteral("conversation")));

    // The menu at the pointer on the photo, then the question before deleting it.
    QQuickItem* bubble = photoRow->findChild<QQuickItem*>(QStringLiteral("bubble"));
    ASSERT_NE(bubble, nullptr);
    const QPointF centre = bubble->mapToScene(QPointF(bubble->width() / 2, bubble->height() / 2));
    QTest::mouseClick(program->window(), Qt::RightButton, Qt::NoModifier, centre.toPoint());
    QObject* menu = pane->findChild<QObject*>(QStringLiteral("messageMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(runUntil([menu] { return menu->property("opened").toBool(); }, kDeadlineMs, "the menu"));
    EXPECT_EQ(pane->property("selected").toMap().value(QStringLiteral("itemId")).toString(), photoItem);
    EXPECT_TRUE(photograph(QStringLiteral("menu-on-photo")));
    QObject* hide = pane->findChild<QObject*>(QStringLiteral("menuHide"));
    ASSERT_NE(hide, nullptr);
    ASSERT_TRUE(hide->property("enabled").toBool());
    // As a click on the item does: the menu closes, then the item acts.
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(runUntil([menu] { return !menu->property("visible").toBool(); }, kDeadlineMs, "the menu closed"));
    QMetaObject::invokeMethod(hide, "triggered");
    QObject* confirm = pane->findChild<QObject*>(QStringLiteral("messageConfirm"));
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(runUntil([confirm] { return confirm->property("opened").toBool(); }, kDeadlineMs, "the question"));
    EXPECT_TRUE(photograph(QStringLiteral("delete-question")));
    auto* cancel = confirm->findChild<QQuickItem*>(QStringLiteral("confirmCancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(program->window(), Qt::LeftButton, Qt::NoModifier,
                      cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
    ASSERT_TRUE(runUntil([confirm] { return !confirm->property("visible").toBool(); }, kDeadlineMs, "the question closed"));
    EXPECT_FALSE(messageWith(QStringLiteral("itemId"), photoItem).isEmpty());
    EXPECT_EQ(qmlWarnings(), 0);
}

}  // namespace
}  // namespace vesk::app::testing
