// The new-contact dialog, the person card and the report form in the real program under Xvfb
// against the loopback service: A types B's number and sends a request; once B has approved, A
// writes to B, opens B's card, mutes the chat (the service confirms revision 1) and reports B with
// a reason and a comment (the service receives one report).
// Screenshots go to build/test-artifacts/ui/PeopleDialogsWindowTest.<test>/.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "kit/catalog/contact_client.h"
#include "kit/catalog/relation_changes.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

constexpr int kDeadlineMs = 30000;

class PeopleDialogsWindowTest : public SignedInWindowTest {
protected:
    void TearDown() override {
        card_.reset();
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

    // A pointer click in the middle of `target` once it is shown and enabled.
    bool click(QQuickItem* target, const std::string& what) {
        if (target == nullptr) {
            ADD_FAILURE() << "no " << what;
            return false;
        }
        if (!runUntil([target] { return target->isVisible() && target->isEnabled(); }, kDeadlineMs, "usable " + what)) {
            return false;
        }
        const QPointF middle = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(program->window(), Qt::LeftButton, Qt::NoModifier, middle.toPoint());
        return true;
    }

    // The person card over the window, as the conversation pane holds it.
    QObject* makeCard() {
        QQmlComponent component(program->engine());
        component.setData("import Halvo\nPeerDialog {}", QUrl(QStringLiteral("qrc:/people_dialogs_window_test.qml")));
        QObject* made = component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(program->model())},
             {QStringLiteral("parent"), QVariant::fromValue(program->window()->contentItem())}},
            program->engine()->rootContext());
        if (made == nullptr) ADD_FAILURE() << component.errorString().toStdString();
        card_.reset(made);
        return made;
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

    std::unique_ptr<kit::testing::EnrolledAccount> anna;
    std::unique_ptr<kit::testing::EnrolledAccount> bora;

private:
    std::unique_ptr<QObject> card_;
};

TEST_F(PeopleDialogsWindowTest, FindsAPersonMutesTheChatAndReportsThePerson) {
    anna = kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Anna"));
    ASSERT_TRUE(anna);
    bora = kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Bora"));
    ASSERT_TRUE(bora);
    const QString annaNumber = anna->profile().userNumber;
    const QString boraNumber = bora->profile().userNumber;

    ASSERT_TRUE(signIn(*anna));
    AppModel* model = program->model();
    ASSERT_TRUE(runUntil([this] { return item("homeShell") != nullptr; }, kDeadlineMs, "the home shell"));
    QObject* addContact = program->window()->findChild<QObject*>(QStringLiteral("addContactDialog"));
    ASSERT_NE(addContact, nullptr);

    // A types B's number; after the pause the dialog shows B, a stranger.
    ASSERT_TRUE(QMetaObject::invokeMethod(addContact, "open"));
    ASSERT_TRUE(runUntil([addContact] { return addContact->property("opened").toBool(); }, kDeadlineMs, "the dialog open"));
    for (const QChar digit : boraNumber) QTest::keyClick(program->window(), digit.toLatin1());
    ASSERT_TRUE(runUntil(
        [&] {
            return model->lookupQuery() == boraNumber && model->lookupKind() == Peer::LookupKind::Found &&
                   model->lookupRelation() == Peer::Relation::Stranger;
        },
        kDeadlineMs, "B found"));
    QQuickItem* send = nullptr;
    ASSERT_TRUE(runUntil([&] { return (send = buttonWithText(contentOf(addContact), QStringLiteral("Send a request"))); },
                         kDeadlineMs, "the send button"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("found-panel")));
    ASSERT_TRUE(click(send, "send button"));
    ASSERT_TRUE(runUntil([&] { return model->lookupRelation() == Peer::Relation::ContactPending; }, kDeadlineMs,
                         "the request pending"));

    // B approves; the dialog offers to write.
    kit::ContactClient boraContacts{&endpoints(), client(), &bora->authentication(), false};
    const kit::ContactRequestListResult requests = run(kit::fetchContactRequests(boraContacts));
    ASSERT_TRUE(requests.requests && requests.requests->size() == 1);
    const kit::ContactChangeResult approved =
        run(kit::approveContactRequest(boraContacts, annaNumber, requests.requests->front().relationRevision));
    ASSERT_TRUE(approved.success);
    ASSERT_TRUE(runUntil(
        [&] { return model->lookupRelation() == Peer::Relation::ContactOpen && !model->lookupConversationId().isEmpty(); },
        kDeadlineMs, "B a contact"));
    const QString chatId = model->lookupConversationId();
    QQuickItem* write = nullptr;
    ASSERT_TRUE(runUntil([&] { return (write = buttonWithText(contentOf(addContact), QStringLiteral("Write"))); },
                         kDeadlineMs, "the write button"));
    ASSERT_TRUE(click(write, "write button"));
    ASSERT_TRUE(runUntil([&] { return model->conversation().value(QStringLiteral("chatId")).toString() == chatId; },
                         kDeadlineMs, "the chat with B open"));
    ASSERT_TRUE(runUntil([addContact] { return !addContact->property("visible").toBool(); }, kDeadlineMs,
                         "the dialog closed"));

    // A opens B's card and mutes the chat: the service confirms revision 1.
    QObject* card = makeCard();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(card, "open"));
    auto* mute = card->findChild<QQuickItem*>(QStringLiteral("peerNotifications"));
    ASSERT_NE(mute, nullptr);
    ASSERT_TRUE(runUntil([mute] { return mute->property("text").toString() == QLatin1String("Turn off notifications"); },
                         kDeadlineMs, "the setting loaded"));
    ASSERT_TRUE(click(mute, "notifications button"));
    ASSERT_TRUE(runUntil(
        [&] {
            const QVariantMap settings = model->notifications();
            return !settings.value(QStringLiteral("busy")).toBool() && settings.value(QStringLiteral("muted")).toBool() &&
                   settings.value(QStringLiteral("revision")).toLongLong() == 1 && card->property("owed").isNull();
        },
        kDeadlineMs, "the mute confirmed"));
    EXPECT_EQ(card->property("settingsError").toString(), QString());
    ASSERT_TRUE(runUntil([mute] { return mute->property("text").toString() == QLatin1String("Turn on notifications"); },
                         kDeadlineMs, "the card shows the muted chat"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("card-muted")));

    // A reports B with a reason and a comment; the service receives one report.
    const qint64 mark = receivedMark();
    ASSERT_GE(mark, 0);
    ASSERT_TRUE(click(card->findChild<QQuickItem*>(QStringLiteral("peerReport")), "report button"));
    auto* report = card->findChild<QObject*>(QStringLiteral("reportDialog"));
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(runUntil([report] { return report->property("opened").toBool(); }, kDeadlineMs, "the report form"));
    ASSERT_TRUE(click(namedItem(contentOf(report), QStringLiteral("reportReason0")), "the first reason"));
    auto* comment = report->findChild<QQuickItem*>(QStringLiteral("reportComment"));
    ASSERT_NE(comment, nullptr);
    comment->forceActiveFocus();
    for (const QChar letter : QStringLiteral("sends adverts")) QTest::keyClick(program->window(), letter.toLatin1());
    EXPECT_EQ(comment->property("text").toString(), QStringLiteral("sends adverts"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("report-dialog")));
    ASSERT_TRUE(click(report->findChild<QQuickItem*>(QStringLiteral("reportSend")), "send report"));
    ASSERT_TRUE(runUntil([report] { return !report->property("visible").toBool(); }, kDeadlineMs, "the report sent"));
    const QList<QJsonObject> reports = receivedAfter(mark, QStringLiteral("POST"), QStringLiteral("/v1/reports"));
    EXPECT_EQ(reports.size(), 1);
    EXPECT_EQ(qmlWarnings(), 0);
}

}  // namespace
}  // namespace vesk::app::testing
