// The timeline's place and read marking in the real program under Xvfb against the loopback
// service: B (the program) follows the end while A, a second real session worker on its own data
// folder, writes a long chat; B scrolls up, A writes once more and B's place is kept while the
// scroll-down button counts the new message; B goes to the end with the button, and the read
// report of that message reaches A's device. Screenshots go to
// build/test-artifacts/ui/TimelineWindowTest.<test>/.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "app/model/conversation_view.h"
#include "app/model/rows_model.h"
#include "app/session_worker/worker_fixture.h"
#include "app/session_worker/worker_run.h"
#include "kit/json/json_document.h"
#include "kit/session/application_session.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/websocket/websocket_records.h"

#include <QJsonObject>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

constexpr int kTimelineWindowDeadlineMs = 30000;
// Three-line texts, enough to fill the window more than twice.
constexpr int kEarlierTexts = 16;
constexpr qulonglong kASelection = 1;

// The message ids of the "message.read" events A's device received, written on A's session thread.
struct ReadEvents {
    mutable QMutex lock;
    QStringList messageIds;

    bool contains(const QString& messageId) const {
        QMutexLocker locked(&lock);
        return messageIds.contains(messageId);
    }
};

class TimelineWindowTest : public PeopleWindowTest {
protected:
    QVariantMap chat() const { return program->model()->conversation(); }

    // A writes `text` in its open chat through its conversation commands and waits until it was
    // sent (its chat takes the next text only when it is idle again).
    static bool aWrites(WorkerRun& a, const QString& text, qulonglong& sequence) {
        const qulonglong draft = ++sequence;
        a.post([text, draft](SessionWorker& worker) {
            worker.conversationCommand(kASelection, QStringLiteral("draft"), QString(), text, draft);
            worker.conversationCommand(kASelection, QStringLiteral("submit"), QString(), QString(), 0);
        });
        return runUntil(
            [&a, &text] {
                const QVariantMap row = workerRow(a, QStringLiteral("body"), text);
                return !row.value(QStringLiteral("messageId")).toString().isEmpty() &&
                       !workerConversation(a).header.value(QStringLiteral("busy")).toBool();
            },
            kTimelineWindowDeadlineMs, "A's text sent");
    }

    // Records every "message.read" that reaches A's session from now on.
    static void listenForReads(WorkerRun& a, const std::shared_ptr<ReadEvents>& reads) {
        a.onWorker([reads](SessionWorker& worker) {
            kit::ApplicationSession* session = SessionWorkerProbe::session(worker);
            QObject::connect(session, &kit::ApplicationSession::applicationEvent, session,
                             [reads](const kit::WebSocketEvent& event) {
                                 if (event.type != QLatin1String("message.read")) return;
                                 const std::optional<QJsonObject> frame = kit::parseJsonObject(event.payload);
                                 if (!frame) return;
                                 const QString id = frame->value(QStringLiteral("payload"))
                                                        .toObject()
                                                        .value(QStringLiteral("messageId"))
                                                        .toString();
                                 QMutexLocker locked(&reads->lock);
                                 reads->messageIds.append(id);
                             });
        });
    }

    QQuickItem* paneItem(const char* name) const {
        QQuickItem* pane = item("conversationPane");
        return pane == nullptr ? nullptr : pane->findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    // The top edge of the row keyed `itemId` in the timeline's visible area, or nothing when the
    // list has not made that row.
    std::optional<qreal> rowTop(const QString& itemId) const {
        QQuickItem* timeline = paneItem("timeline");
        const int index = program->model()->messages()->indexOfKey(itemId);
        if (timeline == nullptr || index < 0) return std::nullopt;
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(timeline, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        if (row == nullptr) return std::nullopt;
        return row->y() - timeline->property("contentY").toReal();
    }

    bool settledAt(bool end) const {
        QQuickItem* timeline = paneItem("timeline");
        QQuickItem* pane = item("conversationPane");
        return timeline != nullptr && !pane->property("restoring").toBool() &&
               !timeline->property("moving").toBool() && timeline->property("atYEnd").toBool() == end;
    }

    // The person drags the timeline down by `distance` px with the mouse, back towards older rows.
    void dragDown(int distance) {
        QQuickItem* timeline = paneItem("timeline");
        QQuickWindow* window = program->window();
        const QPoint start = timeline->mapToScene(QPointF(timeline->width() / 2, timeline->height() / 4)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
        for (int step = 1; step <= 10; ++step) {
            QTest::mouseMove(window, start + QPoint(0, distance * step / 10), 16);
        }
        // Held still before the release, so that the list stops where it was let go.
        QTest::mouseMove(window, start + QPoint(0, distance), 300);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, distance), 300);
    }
};

TEST_F(TimelineWindowTest, KeepsThePlaceCountsNewMessagesAndReportsTheRead) {
    ASSERT_TRUE(enrolPeople(2));
    const QString chatId = chatBetween(*bora, *anna);
    ASSERT_FALSE(chatId.isEmpty());

    // A runs its own session worker on its own data folder, with its chat with B open.
    windows_platform::testing::PlatformFolder annaBase;
    WorkerRun a(liveWorkerInputs(windows_platform::layoutInBase(annaBase.root())));
    ASSERT_TRUE(signInWorker(a, *anna)) << a.seen().describe();
    const auto reads = std::make_shared<ReadEvents>();
    listenForReads(a, reads);
    ASSERT_TRUE(openWorkerChat(a, kASelection, chatId, QStringLiteral("Bora"), bora->profile().userNumber,
                               "A's chat open and writable"));

    // B signs in on this computer, in the active window, and opens the chat with A.
    ASSERT_TRUE(signIn(*bora));
    AppModel* model = program->model();
    ASSERT_TRUE(
        runUntil([this] { return item("conversationPane") != nullptr; }, kTimelineWindowDeadlineMs, "the home shell"));
    program->window()->requestActivate();
    ASSERT_TRUE(
        runUntil([this] { return program->window()->isActive(); }, kTimelineWindowDeadlineMs, "the window active"));
    model->openConversation(chatId, QStringLiteral("Anna"), anna->profile().userNumber);
    ASSERT_TRUE(runUntil([this] { return chat().value(QStringLiteral("ready")).toBool(); }, kTimelineWindowDeadlineMs,
                         "the chat open"));

    // A writes a chat longer than the window; B follows the end and reads as the texts arrive.
    // Texts that wait in the outbox together leave in the order of their outbox ids, not the order
    // they were written in, so each text is sent a second after the one before it.
    qulonglong sequence = 0;
    const auto text = [](int number) { return QStringLiteral("Text number %1\nwith a second line\nand a third").arg(number); };
    for (int number = 1; number <= kEarlierTexts; ++number) {
        ASSERT_TRUE(aWrites(a, text(number), sequence)) << number;
        QTest::qWait(1010);
    }
    const QString last = text(kEarlierTexts);
    ASSERT_TRUE(runUntil([&] { return !messageWith(QStringLiteral("body"), last).isEmpty(); },
                         kTimelineWindowDeadlineMs, "A's texts at B"));
    ASSERT_TRUE(runUntil([this] { return settledAt(true); }, kTimelineWindowDeadlineMs, "B at the end"));
    ASSERT_TRUE(runUntil([this] { return chat().value(QStringLiteral("unread")).toInt() == 0; },
                         kTimelineWindowDeadlineMs, "nothing unread at B"))
        << "unread " << chat().value(QStringLiteral("unread")).toInt() << " active " << program->window()->isActive()
        << " uncovered " << item("conversationPane")->property("uncovered").toBool() << " restoring "
        << item("conversationPane")->property("restoring").toBool() << " visible "
        << item("conversationPane")->isVisible();
    QQuickItem* button = paneItem("latestMessages");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible());
    EXPECT_TRUE(photograph(QStringLiteral("background-wide")));

    // The background at a narrower window: the canvas follows the pane.
    QQuickWindow* window = program->window();
    const int wide = window->width();
    window->resize(640, window->height());
    QQuickItem* canvas = paneItem("chatCanvas");
    QQuickItem* pane = item("conversationPane");
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(runUntil([&] { return canvas->width() == pane->width() && window->width() == 640; },
                         kTimelineWindowDeadlineMs, "the canvas as wide as the pane"));
    ASSERT_TRUE(runUntil([this] { return settledAt(true); }, kTimelineWindowDeadlineMs, "B at the end when narrower"));
    EXPECT_TRUE(photograph(QStringLiteral("background-narrow")));
    window->resize(wide, window->height());
    ASSERT_TRUE(runUntil([&] { return window->width() == wide && settledAt(true); }, kTimelineWindowDeadlineMs,
                         "the width back"));

    // B scrolls up: the place is one row at a fixed offset from the top.
    dragDown(300);
    ASSERT_TRUE(runUntil([this] { return settledAt(false); }, kTimelineWindowDeadlineMs, "B scrolled up"));
    const QString anchor = pane->property("anchorId").toString();
    ASSERT_FALSE(anchor.isEmpty()) << "contentY " << paneItem("timeline")->property("contentY").toReal();
    EXPECT_FALSE(pane->property("followBottom").toBool());
    const std::optional<qreal> before = rowTop(anchor);
    ASSERT_TRUE(before.has_value());
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("↓"));

    // A writes once more: B's place stays and the button counts the new message.
    const QString newest = QStringLiteral("One more, while you read above");
    ASSERT_TRUE(aWrites(a, newest, sequence));
    ASSERT_TRUE(runUntil([&] { return !messageWith(QStringLiteral("body"), newest).isEmpty() && settledAt(false); },
                         kTimelineWindowDeadlineMs, "the new text at B"));
    ASSERT_TRUE(runUntil([&] { return button->property("text").toString() == QStringLiteral("New messages · 1"); },
                         kTimelineWindowDeadlineMs, "the button counting one"))
        << button->property("text").toString().toStdString();
    EXPECT_EQ(pane->property("anchorId").toString(), anchor);
    const std::optional<qreal> after = rowTop(anchor);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, *before);
    EXPECT_TRUE(photograph(QStringLiteral("new-messages-button")));
    const QString newestId = workerRow(a, QStringLiteral("body"), newest).value(QStringLiteral("messageId")).toString();
    ASSERT_FALSE(newestId.isEmpty());
    // Out of view it is not read.
    QTest::qWait(600);
    EXPECT_FALSE(reads->contains(newestId));

    // B goes to the end with the button: the new text is read, and A's device hears of it.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ASSERT_TRUE(runUntil([this] { return settledAt(true); }, kTimelineWindowDeadlineMs, "B at the end again"));
    EXPECT_TRUE(pane->property("followBottom").toBool());
    EXPECT_TRUE(
        runUntil([&] { return reads->contains(newestId); }, kTimelineWindowDeadlineMs, "B's read of the new text at A"))
        << reads->messageIds.join(u' ').toStdString() << " / " << newestId.toStdString();
    EXPECT_TRUE(runUntil([this] { return chat().value(QStringLiteral("unread")).toInt() == 0; },
                         kTimelineWindowDeadlineMs, "nothing unread at B again"));
    EXPECT_TRUE(runUntil([button] { return !button->isVisible(); }, kTimelineWindowDeadlineMs, "the button gone"));
    EXPECT_TRUE(photograph(QStringLiteral("at-the-end")));
    EXPECT_EQ(qmlWarnings(), 0);
    a.stop();
}

}  // namespace
}  // namespace vesk::app::testing
