// The new-contact dialog, the person card and the report form in the real program under Xvfb
// against the loopback service: A pastes B's number in the groups the window shows numbers in
// and sends a request; once B has approved, A
// writes to B. B, a second real session worker signed in on its own device, sends A a text, which
// A's worker decrypts into the open chat. A opens B's card from the chat's heading, mutes the chat
// (the service confirms revision 1) and reports B's message with a reason and a comment: the
// service receives one report carrying that one message as evidence.
// Screenshots go to build/test-artifacts/ui/PeopleDialogsWindowTest.<test>/.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "app/model/rows_model.h"
#include "app/session_worker/worker_fixture.h"
#include "app/session_worker/worker_run.h"
#include "kit/conversation/conversation_service.h"
#include "kit/session/application_session.h"
#include "kit/catalog/contact_client.h"
#include "kit/catalog/relation_changes.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vesk::app::testing {
namespace {

using Root = AppModel::Root;
using Message = AppModel::Message;
using kit::testing::runUntil;

constexpr int kPeopleDialogsWindowDeadlineMs = 30000;

class PeopleDialogsWindowTest : public PeopleWindowTest {
protected:
    void TearDown() override {
        if (bora_) bora_->stop();
        bora_.reset();
        SignedInWindowTest::TearDown();
    }

    // The shown button whose text is `text` below `under` (the dialog's parts carry no names).
    static QQuickItem* buttonWithText(QQuickItem* under, const QString& text) {
        if (under == nullptr || !under->isVisible()) return nullptr;
        if (under->property("text").toString() == text && under->metaObject()->indexOfSignal("clicked()") >= 0) {
            return under;
        }
        for (QQuickItem* child : under->childItems()) {
            if (QQuickItem* found = buttonWithText(child, text)) return found;
        }
        return nullptr;
    }

    // The item named `name` below `under` in the item tree, where repeaters place their rows.
    static QQuickItem* namedItem(QQuickItem* under, const QString& name) {
        if (under == nullptr) return nullptr;
        if (under->objectName() == name) return under;
        for (QQuickItem* child : under->childItems()) {
            if (QQuickItem* found = namedItem(child, name)) return found;
        }
        return nullptr;
    }

    static QQuickItem* contentOf(QObject* popup) {
        return popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
    }


    // B's session worker in a folder of its own, signed in with `account`'s password and recovery
    // key as a person on a second computer would; true once it is at Home.
    bool startBora(const kit::testing::EnrolledAccount& account) {
        bora_ = std::make_unique<WorkerRun>(liveWorkerInputs(boraPaths_));
        bora_->post([](SessionWorker& worker) { worker.start(); });
        if (!bora_->seen().waitForPage(Root::SignedOut, Message::None, kPeopleDialogsWindowDeadlineMs)) return false;
        const QString email = account.profile().email;
        bora_->post([email](SessionWorker& worker) {
            worker.login(email, QString::fromLatin1(kit::testing::kEnrolledAccountPassword));
        });
        if (!bora_->seen().waitForPage(Root::RecoveryKey, Message::None, kPeopleDialogsWindowDeadlineMs)) return false;
        const QString key = account.registrationKey();
        bora_->post([key](SessionWorker& worker) { worker.enterRecoveryKey(key); });
        return bora_->seen().waitForPage(Root::Home, Message::None, kPeopleDialogsWindowDeadlineMs);
    }

    // B's worker lists `chat`, then sends `text` in it to `to`.
    bool boraSends(const QString& chat, const QString& to, const QString& text) {
        bora_->post([](SessionWorker& worker) { worker.refreshPeers(); });
        if (!runUntil(
                [&] {
                    const QSignalSpy& views = bora_->seen().spy("chatsChanged");
                    if (views.isEmpty()) return false;
                    for (const ChatRow& row : views.last().at(0).value<ChatsView>().rows) {
                        if (row.conversationId == chat) return true;
                    }
                    return false;
                },
                kPeopleDialogsWindowDeadlineMs, "B's chat list shows the chat")) {
            return false;
        }
        const kit::SendOutcome sent = bora_->onWorker([&](SessionWorker& worker) {
            return SessionWorkerProbe::session(worker)->conversations().prepareText(
                chat, to, text, QString(), QUuid::createUuid().toString(QUuid::WithoutBraces));
        });
        EXPECT_EQ(sent, kit::SendOutcome::Queued);
        return sent == kit::SendOutcome::Queued;
    }

    qint64 receivedMark() {
        const std::optional<kit::HttpAnswer> answer = control("GET", QStringLiteral("received?after=999999999999"));
        return answer ? QJsonDocument::fromJson(answer->body).object().value(QLatin1String("last")).toInteger(-1) : -1;
    }

    // The requests `method` `path` the service received after `mark`.
    QList<QJsonObject> receivedAfter(qint64 mark, const QString& method, const QString& path) {
        QList<QJsonObject> found;
        const std::optional<kit::HttpAnswer> answer = control("GET", QStringLiteral("received?after=%1").arg(mark));
        if (!answer) return found;
        for (const QJsonValue& item : QJsonDocument::fromJson(answer->body).object().value(QLatin1String("items")).toArray()) {
            const QJsonObject request = item.toObject();
            if (request.value(QLatin1String("method")).toString() == method &&
                request.value(QLatin1String("path")).toString() == path) {
                found.append(request);
            }
        }
        return found;
    }

private:
    windows_platform::testing::PlatformFolder boraBase_;
    windows_platform::DataDirectoryLayout boraPaths_ = windows_platform::layoutInBase(boraBase_.root());
    std::unique_ptr<WorkerRun> bora_;
};

TEST_F(PeopleDialogsWindowTest, FindsAPersonMutesTheChatAndReportsTheirMessage) {
    ASSERT_TRUE(enrolPeople(2));
    const QString annaNumber = anna->profile().userNumber;
    const QString boraNumber = bora->profile().userNumber;

    ASSERT_TRUE(signIn(*anna));
    AppModel* model = program->model();
    ASSERT_TRUE(
        runUntil([this] { return item("homeShell") != nullptr; }, kPeopleDialogsWindowDeadlineMs, "the home shell"));
    QObject* addContact = program->window()->findChild<QObject*>(QStringLiteral("addContactDialog"));
    ASSERT_NE(addContact, nullptr);

    // A pastes B's number as the window shows numbers, in groups of three; the field keeps the
    // digits, and after the pause the dialog shows B, a stranger.
    ASSERT_TRUE(QMetaObject::invokeMethod(addContact, "open"));
    ASSERT_TRUE(runUntil([addContact] { return addContact->property("opened").toBool(); },
                         kPeopleDialogsWindowDeadlineMs, "the dialog open"));
    QString grouped;
    for (qsizetype i = 0; i < boraNumber.size(); ++i) {
        if (i > 0 && i % 3 == 0) grouped += QLatin1Char(' ');
        grouped += boraNumber.at(i);
    }
    QGuiApplication::clipboard()->setText(grouped);
    QTest::keySequence(program->window(), QKeySequence::Paste);
    EXPECT_EQ(addContact->property("digits").toString().toStdString(), boraNumber.toStdString()) << grouped.toStdString();
    ASSERT_TRUE(runUntil(
        [&] {
            return model->lookupQuery() == boraNumber && model->lookupKind() == Peer::LookupKind::Found &&
                   model->lookupRelation() == Peer::Relation::Stranger;
        },
        kPeopleDialogsWindowDeadlineMs, "B found"));
    QQuickItem* send = nullptr;
    ASSERT_TRUE(runUntil([&] { return (send = buttonWithText(contentOf(addContact), QStringLiteral("Send a request"))); },
                         kPeopleDialogsWindowDeadlineMs, "the send button"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("found-panel")));
    ASSERT_TRUE(click(send, "send button"));
    ASSERT_TRUE(runUntil([&] { return model->lookupRelation() == Peer::Relation::ContactPending; },
                         kPeopleDialogsWindowDeadlineMs, "the request pending"));

    // B approves; the dialog offers to write.
    kit::ContactClient boraContacts{&endpoints(), client(), &bora->authentication(), false};
    const kit::ContactRequestListResult requests = run(kit::fetchContactRequests(boraContacts));
    ASSERT_TRUE(requests.requests && requests.requests->size() == 1);
    const kit::ContactChangeResult approved =
        run(kit::approveContactRequest(boraContacts, annaNumber, requests.requests->front().relationRevision));
    ASSERT_TRUE(approved.success);
    ASSERT_TRUE(runUntil(
        [&] { return model->lookupRelation() == Peer::Relation::ContactOpen && !model->lookupConversationId().isEmpty(); },
        kPeopleDialogsWindowDeadlineMs, "B a contact"));
    const QString chatId = model->lookupConversationId();
    QQuickItem* write = nullptr;
    ASSERT_TRUE(runUntil([&] { return (write = buttonWithText(contentOf(addContact), QStringLiteral("Write"))); },
                         kPeopleDialogsWindowDeadlineMs, "the write button"));
    ASSERT_TRUE(click(write, "write button"));
    ASSERT_TRUE(runUntil([&] { return model->conversation().value(QStringLiteral("chatId")).toString() == chatId; },
                         kPeopleDialogsWindowDeadlineMs, "the chat with B open"));
    ASSERT_TRUE(runUntil([addContact] { return !addContact->property("visible").toBool(); },
                         kPeopleDialogsWindowDeadlineMs, "the dialog closed"));

    // B, signed in on a computer of its own, writes to A; A's worker decrypts the text into the open chat.
    // B's enrolled device is replaced by the worker's own, so nothing above may use it from here on.
    ASSERT_TRUE(startBora(*bora));
    const QString text = QStringLiteral("cheap pills, click here");
    ASSERT_TRUE(boraSends(chatId, annaNumber, text));
    RowsModel* rows = model->messages();
    QString itemId;
    ASSERT_TRUE(runUntil(
        [&] {
            for (int i = 0; i < rows->count(); ++i) {
                const QVariantMap row = rows->row(i);
                if (row.value(QStringLiteral("body")).toString() == text &&
                    !row.value(QStringLiteral("outgoing")).toBool() && row.value(QStringLiteral("canReport")).toBool() &&
                    !row.value(QStringLiteral("messageId")).toString().isEmpty()) {
                    itemId = row.value(QStringLiteral("itemId")).toString();
                }
            }
            return !itemId.isEmpty();
        },
        kPeopleDialogsWindowDeadlineMs, "B's text shown to A, reportable"));

    // A opens B's card from the chat's heading and mutes the chat: the service confirms revision 1.
    QQuickItem* pane = item("conversationPane");
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(click(item("conversationPeerOpen"), "the chat's heading"));
    auto* card = pane->findChild<QObject*>(QStringLiteral("peerDialog"));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(runUntil([card] { return card->property("opened").toBool(); }, kPeopleDialogsWindowDeadlineMs,
                         "B's card open"));
    auto* mute = card->findChild<QQuickItem*>(QStringLiteral("peerNotifications"));
    ASSERT_NE(mute, nullptr);
    ASSERT_TRUE(runUntil([mute] { return mute->property("text").toString() == QLatin1String("Turn off notifications"); },
                         kPeopleDialogsWindowDeadlineMs, "the setting loaded"));
    ASSERT_TRUE(click(mute, "notifications button"));
    ASSERT_TRUE(runUntil(
        [&] {
            const QVariantMap settings = model->notifications();
            return !settings.value(QStringLiteral("busy")).toBool() && settings.value(QStringLiteral("muted")).toBool() &&
                   settings.value(QStringLiteral("revision")).toLongLong() == 1 && card->property("owed").isNull();
        },
        kPeopleDialogsWindowDeadlineMs, "the mute confirmed"));
    EXPECT_EQ(card->property("settingsError").toString(), QString());
    ASSERT_TRUE(runUntil([mute] { return mute->property("text").toString() == QLatin1String("Turn on notifications"); },
                         kPeopleDialogsWindowDeadlineMs, "the card shows the muted chat"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("card-muted")));
    QTest::keyClick(program->window(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([card] { return !card->property("visible").toBool(); }, kPeopleDialogsWindowDeadlineMs,
                         "the card closed"));

    // A reports B's message from its menu, with a reason and a comment.
    const qint64 mark = receivedMark();
    ASSERT_GE(mark, 0);
    QQuickItem* row = timelineRow(itemId);
    ASSERT_NE(row, nullptr);
    QQuickItem* bubble = row->findChild<QQuickItem*>(QStringLiteral("bubble"));
    ASSERT_NE(bubble, nullptr);
    QTest::mouseClick(program->window(), Qt::RightButton, Qt::NoModifier,
                      bubble->mapToScene(QPointF(bubble->width() / 2, bubble->height() / 2)).toPoint());
    QObject* menu = pane->findChild<QObject*>(QStringLiteral("messageMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(runUntil([menu] { return menu->property("opened").toBool(); }, kPeopleDialogsWindowDeadlineMs,
                         "the message menu"));
    QObject* reportItem = pane->findChild<QObject*>(QStringLiteral("menuReport"));
    ASSERT_NE(reportItem, nullptr);
    ASSERT_TRUE(reportItem->property("offered").toBool());
    ASSERT_TRUE(reportItem->property("enabled").toBool());
    // As a click on the item does: the menu closes, then the item acts.
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(runUntil([menu] { return !menu->property("visible").toBool(); }, kPeopleDialogsWindowDeadlineMs,
                         "the menu closed"));
    QMetaObject::invokeMethod(reportItem, "triggered");
    auto* report = pane->findChild<QObject*>(QStringLiteral("messageReport"));
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(runUntil([report] { return report->property("opened").toBool(); }, kPeopleDialogsWindowDeadlineMs,
                         "the report form"));
    ASSERT_TRUE(click(namedItem(contentOf(report), QStringLiteral("reportReason0")), "the first reason"));
    auto* comment = report->findChild<QQuickItem*>(QStringLiteral("reportComment"));
    ASSERT_NE(comment, nullptr);
    comment->forceActiveFocus();
    for (const QChar letter : QStringLiteral("sends adverts")) QTest::keyClick(program->window(), letter.toLatin1());
    EXPECT_EQ(comment->property("text").toString(), QStringLiteral("sends adverts"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("report-dialog")));
    ASSERT_TRUE(click(report->findChild<QQuickItem*>(QStringLiteral("reportSend")), "send report"));
    ASSERT_TRUE(runUntil([report] { return !report->property("visible").toBool(); }, kPeopleDialogsWindowDeadlineMs,
                         "the report sent"));
    const QList<QJsonObject> reports = receivedAfter(mark, QStringLiteral("POST"), QStringLiteral("/v1/reports"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_GE(reports[0].value(QLatin1String("status")).toInt(), 200);
    EXPECT_LT(reports[0].value(QLatin1String("status")).toInt(), 300);
    const QJsonObject body =
        QJsonDocument::fromJson(reports[0].value(QLatin1String("bodyText")).toString().toUtf8()).object();
    EXPECT_EQ(body.value(QLatin1String("reportedNumber")).toString(), boraNumber);
    EXPECT_EQ(body.value(QLatin1String("reason")).toString(), QStringLiteral("spam"));
    EXPECT_EQ(body.value(QLatin1String("comment")).toString(), QStringLiteral("sends adverts"));
    const QJsonArray evidence = body.value(QLatin1String("messages")).toArray();
    ASSERT_EQ(evidence.size(), 1) << reports[0].value(QLatin1String("bodyText")).toString().toStdString();
    EXPECT_FALSE(evidence[0].toObject().value(QLatin1String("accountEnvelopeId")).toString().isEmpty());
    EXPECT_EQ(qmlWarnings(), 0);
}
}  // namespace
}  // namespace vesk::app::testing
