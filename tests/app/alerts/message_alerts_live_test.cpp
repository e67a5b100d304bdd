// A's people projection and message alerts wired as the session worker wires them, over A's real
// session on the loopback service, while B's real session sends A texts: the chat row follows
// with the preview and the unread count, each new text in a chat that is not muted raises exactly
// one alert, and once A muted the chat on the service (and the answer reached the alerts, as the
// settings dialog hands it over) the next text raises none. Live events pushed through the
// service's test control reach the lists too, and a re-read of the chats' newest items replaces
// a held item the runtime no longer shows by the runtime's newest.
#include "app/alerts/message_alerts.h"
#include "app/peers/peer_probe.h"
#include "app/peers/peer_projection.h"

#include "kit/account/conversation_notifications.h"
#include "kit/catalog/chat_catalog.h"
#include "kit/catalog/contact_client.h"
#include "kit/catalog/relation_changes.h"
#include "kit/conversation/conversation_service.h"
#include "kit/session/network_session_fixture.h"
#include "kit/support/event_loop.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using K = kit::NetworkStateKind;
using kit::testing::runFor;
using kit::testing::runUntil;

constexpr int kLiveAlertDeadlineMs = 30000;

QString freshUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

class MessageAlertsLiveTest : public kit::testing::NetworkSessionTest {
protected:
    template <typename T>
    T run(kit::Task<T> task) {
        if (!kit::testing::runTask(task, kLiveAlertDeadlineMs, "call") || !task.result()) return T{};
        return *task.result();
    }
};

const ChatRow* rowOf(const QList<ChatsView>& views, const QString& chat) {
    if (views.isEmpty() || views.last().kind != Peer::ListKind::Ready) return nullptr;
    for (const ChatRow& row : views.last().rows) {
        if (row.conversationId == chat) return &row;
    }
    return nullptr;
}

TEST_F(MessageAlertsLiveTest, ATextRaisesOneAlertUntilTheChatIsMutedOnTheService) {
    prepareParties(2);
    kit::testing::SessionParty* alice = openParty(0, QStringLiteral("Alice"));
    ASSERT_TRUE(alice);
    kit::testing::SessionParty* bob = openParty(1, QStringLiteral("Bob"));
    ASSERT_TRUE(bob);
    ASSERT_TRUE(alice->session->startNetworkWork());
    ASSERT_TRUE(bob->session->startNetworkWork());
    ASSERT_TRUE(reaches(*alice, K::Connected));
    ASSERT_TRUE(reaches(*bob, K::Connected));

    // A asks B, B approves; B's catalogue adopts the chat so that B may send in it.
    kit::ContactClient aliceContacts{&alice->endpoints, alice->client.get(), alice->authentication.get(), false};
    kit::ContactClient bobContacts{&bob->endpoints, bob->client.get(), bob->authentication.get(), false};
    ASSERT_TRUE(run(kit::addContactByNumber(aliceContacts, bob->profile.userNumber, 0)).success);
    const kit::ContactRequestListResult requests = run(kit::fetchContactRequests(bobContacts));
    ASSERT_TRUE(requests.requests && requests.requests->size() == 1);
    ASSERT_TRUE(run(kit::approveContactRequest(bobContacts, alice->profile.userNumber,
                                               requests.requests->front().relationRevision))
                    .success);
    const kit::CatalogResult<kit::ChatCatalogSnapshot> bobChats = run(bob->session->chatCatalog().refresh());
    ASSERT_TRUE(bobChats.value && bobChats.value->chats && bobChats.value->chats->size() == 1);
    const QString chat = bobChats.value->chats->front().chatId;

    // A's projection and alerts, as the worker's opening makes and connects them: the alerts read
    // through a settings client of their own, kept alive by the read function.
    PeerProjection peers(*alice->session, alice->profile.userNumber, {});
    auto alertsClient = std::make_shared<kit::ConversationNotifications>(&alice->endpoints, alice->client.get(),
                                                                          *alice->authentication);
    MessageAlerts alerts([alertsClient](const QString& chatId) { return kit::readNotificationSettings(*alertsClient, chatId); },
                         {});
    QList<ChatsView> chatViews;
    QList<ContactsView> contactViews;
    QObject::connect(&peers, &PeerProjection::chatsChanged, &alerts, &MessageAlerts::observeChats);
    QObject::connect(&peers, &PeerProjection::chatsChanged, [&](const ChatsView& view) { chatViews.append(view); });
    QObject::connect(&peers, &PeerProjection::contactsChanged,
                     [&](const ContactsView& view) { contactViews.append(view); });
    QSignalSpy alerted(&alerts, &MessageAlerts::alert);
    peers.start();
    ASSERT_TRUE(
        runUntil([&] { return rowOf(chatViews, chat) != nullptr; }, kLiveAlertDeadlineMs, "A's chat list shows B"));

    const auto sendFromBob = [&](const QString& text) {
        ASSERT_EQ(
            bob->session->conversations().prepareText(chat, alice->profile.userNumber, text, QString(), freshUuid()),
            kit::SendOutcome::Queued);
        ASSERT_TRUE(runUntil(
            [&] {
                const ChatRow* row = rowOf(chatViews, chat);
                return row != nullptr && row->previewText == text && row->latestKey.has_value();
            },
            kLiveAlertDeadlineMs, "A's row shows B's text"));
    };

    sendFromBob(QStringLiteral("first text"));
    if (HasFatalFailure()) return;
    EXPECT_EQ(rowOf(chatViews, chat)->unread, 1);
    EXPECT_EQ(rowOf(chatViews, chat)->preview, static_cast<int>(Peer::Preview::Text));
    ASSERT_TRUE(runUntil([&] { return alerted.count() >= 1; }, kLiveAlertDeadlineMs, "the alert"));
    runFor(300);
    ASSERT_EQ(alerted.count(), 1);
    const MessageAlert alert = alerted.at(0).at(0).value<MessageAlert>();
    EXPECT_EQ(alert.chat, chat);
    EXPECT_EQ(alert.title, QStringLiteral("Bob"));
    EXPECT_EQ(alert.preview, static_cast<int>(Peer::Preview::Text));
    EXPECT_EQ(alert.text, QStringLiteral("first text"));

    // A mutes the chat through the session's own client (the dialog's), from revision 0.
    kit::ConversationNotifications& dialogClient = alice->session->notificationSettings();
    const QString mute = freshUuid();
    const kit::NotificationResult muted = run(kit::writeNotificationSettings(dialogClient, chat, true, 0, mute));
    ASSERT_TRUE(muted.setting) << numberOf(muted.failure);
    EXPECT_EQ(muted.setting->revision, 1);
    alerts.noteMuteState(*muted.setting);
    EXPECT_EQ(run(kit::writeNotificationSettings(dialogClient, chat, false, 0, freshUuid())).failure,
              kit::NotificationFailure::Conflict);
    const kit::NotificationResult replayed = run(kit::writeNotificationSettings(dialogClient, chat, true, 0, mute));
    ASSERT_TRUE(replayed.setting) << "the same change under the same mutation id is answered again";
    EXPECT_TRUE(replayed.setting->muted);
    EXPECT_EQ(replayed.setting->revision, 1);

    sendFromBob(QStringLiteral("second text"));
    if (HasFatalFailure()) return;
    runFor(300);
    EXPECT_EQ(alerted.count(), 1) << "a muted chat raises nothing";

    // A re-read replaces an item the runtime no longer shows (one with a greater key than its
    // newest: revoked or hidden since) by the runtime's newest, and takes its unread count.
    {
        PeerProjectionProbe probe(peers);
        QList<kit::ChatSummary> entries = probe.chatEntries();
        ASSERT_EQ(entries.size(), 1);
        ASSERT_TRUE(entries[0].latestItem);
        entries[0].latestItem->orderKey.append('\xff');
        entries[0].latestItem->body = QStringLiteral("held");
        entries[0].unreadCount = 5;
        probe.setChats(Peer::ListKind::Ready, entries);
        peers.refreshPreviews();
        ASSERT_NE(rowOf(chatViews, chat), nullptr);
        EXPECT_EQ(rowOf(chatViews, chat)->previewText, QStringLiteral("second text"));
        EXPECT_EQ(rowOf(chatViews, chat)->unread, 2);
    }

    // Live events the service pushes: an unread count shown at once, presence and contact request
    // changes that bring fresh lists.
    const qsizetype shownBefore = chatViews.size();
    const std::optional<kit::HttpAnswer> unread =
        control("POST", QStringLiteral("events"),
                QJsonObject{{"userId", alice->profile.userId},
                            {"type", "chat.unread"},
                            {"payload", QJsonObject{{"chatId", chat}, {"unreadCount", 7}}},
                            {"durable", false}});
    ASSERT_TRUE(unread && unread->status == 200);
    ASSERT_TRUE(runUntil(
        [&] {
            for (qsizetype i = shownBefore; i < chatViews.size(); ++i) {
                for (const ChatRow& row : chatViews[i].rows) {
                    if (row.conversationId == chat && row.unread == 7) return true;
                }
            }
            return false;
        },
        kLiveAlertDeadlineMs, "the pushed unread count"));

    const qsizetype contactsBefore = contactViews.size();
    const std::optional<kit::HttpAnswer> snapshot =
        control("POST", QStringLiteral("events"),
                QJsonObject{{"userId", alice->profile.userId},
                            {"type", "contact_requests.snapshot"},
                            {"payload", QJsonObject{{"items", QJsonArray{}}}},
                            {"durable", false}});
    ASSERT_TRUE(snapshot && snapshot->status == 200);
    EXPECT_TRUE(runUntil([&] { return contactViews.size() > contactsBefore; }, kLiveAlertDeadlineMs, "fresh contacts"));

    const qsizetype chatsBefore = chatViews.size();
    const std::optional<kit::HttpAnswer> presence =
        control("POST", QStringLiteral("events"),
                QJsonObject{{"userId", alice->profile.userId},
                            {"type", "presence.update"},
                            {"payload", QJsonObject{{"userNumber", bob->profile.userNumber}, {"online", true}}},
                            {"durable", false}});
    ASSERT_TRUE(presence && presence->status == 200);
    EXPECT_TRUE(runUntil([&] { return chatViews.size() > chatsBefore; }, kLiveAlertDeadlineMs, "a fresh chat list"));
    EXPECT_EQ(alerted.count(), 1);
}

}  // namespace
}  // namespace vesk::app
