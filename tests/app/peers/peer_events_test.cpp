// The people projection's reactions to the session's live events and the runtime's message
// announcements, over a real session whose lists a scripted service answers: which events ask for
// which passes (counted as list requests the service received), the unread count a "chat.unread"
// frame sets at once and the frames that set nothing, and one local re-read per burst of runtime
// events.
#include "app/peers/peer_probe.h"
#include "app/peers/peer_session_fixture.h"

#include "kit/runtime/runtime_event_hub.h"
#include "kit/support/event_loop.h"
#include "kit/websocket/websocket_records.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using K = kit::NetworkStateKind;
using kit::testing::runFor;
using kit::testing::runUntil;
using testing::itemsBody;
using testing::jsonAnswer;
using testing::serviceChat;
using testing::serviceContact;

constexpr int kPeerEventDeadlineMs = 10000;
using testing::parties::kChatB;
using testing::parties::kChatC;
using testing::parties::kNumberB;
using testing::parties::kNumberC;

kit::WebSocketEvent liveEvent(const QString& type, const QByteArray& payload = "{}") {
    return kit::WebSocketEvent{type, "{\"type\":\"" + type.toUtf8() + "\",\"payload\":" + payload + "}"};
}

kit::WebSocketEvent unreadEvent(const QByteArray& chatId, const QByteArray& count) {
    return liveEvent(QStringLiteral("chat.unread"), "{\"chatId\":" + chatId + ",\"unreadCount\":" + count + "}");
}

std::int64_t unreadOf(const ChatsView& view, const QString& chat) {
    for (const ChatRow& row : view.rows) {
        if (row.conversationId == chat) return row.unread;
    }
    return -100;
}

class PeerEventsTest : public testing::PeerSessionTest {
protected:
    PeerEventsTest() {
        chatsAnswer = jsonAnswer(200, itemsBody({serviceChat(kChatB, kNumberB, QStringLiteral("Bea"),
                                                             QStringLiteral("2026-02-01T10:00:00Z")),
                                                 serviceChat(kChatC, kNumberC, QStringLiteral("Cid"),
                                                             QStringLiteral("2026-03-01T10:00:00Z"))}));
        contactsAnswer = jsonAnswer(200, itemsBody({serviceContact(kNumberB, QStringLiteral("Bea"), kChatB)}));
    }

    // A started, connected projection whose first passes have applied both lists.
    std::unique_ptr<PeerProjection> loaded() {
        std::unique_ptr<PeerProjection> projection = makeProjection();
        projection->start();
        setState(K::Connected);
        EXPECT_TRUE(awaitRequests("/v1/chats", 1));
        EXPECT_TRUE(awaitRequests("/v1/blocked-users", 1));
        EXPECT_TRUE(runUntil(
            [&] {
                PeerProjectionProbe probe(*projection);
                return probe.chatsKind() == Peer::ListKind::Ready && probe.contactsKind() == Peer::ListKind::Ready &&
                       !probe.chatsRefresh().running() && !probe.contactsRefresh().running();
            },
            kPeerEventDeadlineMs, "both lists applied"));
        return projection;
    }

    // Delivers `event` as the session relays a live event and lets the queued reaction run.
    void deliver(const kit::WebSocketEvent& event) {
        emit session().applicationEvent(event);
        QCoreApplication::processEvents();
    }
    // Runs the loop until the chat list has been fetched `count` times and no pass runs.
    bool chatsPassesReach(PeerProjection& projection, int count) {
        return awaitRequests("/v1/chats", count) &&
               runUntil([&] { return !PeerProjectionProbe(projection).chatsRefresh().running(); }, kPeerEventDeadlineMs,
                        "chat pass ended");
    }
};

TEST_F(PeerEventsTest, AnUnreadFrameSetsTheCountAtOnceAndAsksForAPassWithoutDelay) {
    std::unique_ptr<PeerProjection> projection = loaded();
    // A pass started by a delayed kick would not come within the deadline.
    PeerProjectionProbe(*projection).timings().peerChatsPassDelayMs = 60000;
    const int passes = requestsTo("/v1/chats");
    const qsizetype views = chatViews.size();

    deliver(unreadEvent("\"" + kChatB.toLatin1() + "\"", "3"));
    ASSERT_GT(chatViews.size(), views);
    EXPECT_EQ(unreadOf(chatViews[views], kChatB), 3) << "published before any pass";
    EXPECT_EQ(unreadOf(chatViews[views], kChatC), unreadOf(chatViews[views - 1], kChatC));
    ASSERT_TRUE(chatsPassesReach(*projection, passes + 1));
}

TEST_F(PeerEventsTest, MalformedUnreadFramesChangeNoRowButStillAskForThePass) {
    std::unique_ptr<PeerProjection> projection = loaded();
    PeerProjectionProbe(*projection).timings().peerChatsPassDelayMs = 60000;
    const std::int64_t shown = unreadOf(chatViews.last(), kChatB);
    struct Case {
        const char* name;
        kit::WebSocketEvent event;
        std::int64_t bogus;  // the count a faulty reading would show
    };
    const QByteArray chat = "\"" + kChatB.toLatin1() + "\"";
    const Case cases[] = {
        {"fractional count", unreadEvent(chat, "2.5"), 2},
        {"count written 4.0", unreadEvent(chat, "4.0"), 4},
        {"negative count", unreadEvent(chat, "-1"), -1},
        {"count as text", unreadEvent(chat, "\"3\""), 3},
        {"chat id in upper case", unreadEvent("\"" + kChatB.toUpper().toLatin1() + "\"", "5"), 5},
        {"chat id a number", unreadEvent("7", "6"), 6},
        {"no payload", kit::WebSocketEvent{QStringLiteral("chat.unread"), "{\"type\":\"chat.unread\"}"}, 0},
        {"not JSON", kit::WebSocketEvent{QStringLiteral("chat.unread"), "{\"payload\":"}, 0},
    };
    for (const Case& c : cases) {
        const int passes = requestsTo("/v1/chats");
        const qsizetype views = chatViews.size();
        deliver(c.event);
        ASSERT_TRUE(chatsPassesReach(*projection, passes + 1)) << c.name;
        for (qsizetype i = views; i < chatViews.size(); ++i) {
            EXPECT_EQ(unreadOf(chatViews[i], kChatB), shown) << c.name;
            EXPECT_NE(unreadOf(chatViews[i], kChatB), c.bogus) << c.name;
        }
    }
}

TEST_F(PeerEventsTest, EachLiveEventAsksForItsPasses) {
    timings.peerChatsPassDelayMs = 150;
    std::unique_ptr<PeerProjection> projection = loaded();
    PeerProjectionProbe probe(*projection);

    // Three presence and message events within the pause give one chat list pass.
    int chats = requestsTo("/v1/chats");
    int contacts = requestsTo("/v1/contacts");
    deliver(liveEvent(QStringLiteral("presence.update")));
    deliver(liveEvent(QStringLiteral("message.read")));
    deliver(liveEvent(QStringLiteral("presence.snapshot")));
    ASSERT_TRUE(chatsPassesReach(*projection, chats + 1));
    runFor(300);
    EXPECT_EQ(requestsTo("/v1/chats"), chats + 1);
    EXPECT_EQ(requestsTo("/v1/contacts"), contacts);

    // The contact requests snapshot asks for the contacts only.
    chats = requestsTo("/v1/chats");
    deliver(liveEvent(QStringLiteral("contact_requests.snapshot")));
    ASSERT_TRUE(awaitRequests("/v1/contacts", contacts + 1));
    EXPECT_EQ(requestsTo("/v1/chats"), chats);

    // A changed send decision asks for both at once and counts as a change of relations.
    ASSERT_TRUE(
        runUntil([&] { return !probe.contactsRefresh().running(); }, kPeerEventDeadlineMs, "contacts pass ended"));
    contacts = requestsTo("/v1/contacts");
    const std::uint64_t mutations = probe.mutationCounter();
    deliver(liveEvent(QStringLiteral("chat.message_send_decision"), "{\"chatId\":\"" + kChatB.toLatin1() + "\"}"));
    EXPECT_EQ(probe.mutationCounter(), mutations + 1);
    EXPECT_TRUE(probe.chatsRefresh().running());
    EXPECT_TRUE(probe.contactsRefresh().running());
    ASSERT_TRUE(awaitRequests("/v1/contacts", contacts + 1));
    ASSERT_TRUE(chatsPassesReach(*projection, chats + 1));

    // Types outside the table, or the right names in another case, change nothing.
    ASSERT_TRUE(
        runUntil([&] { return !probe.contactsRefresh().running(); }, kPeerEventDeadlineMs, "contacts pass ended"));
    chats = requestsTo("/v1/chats");
    contacts = requestsTo("/v1/contacts");
    const qsizetype views = chatViews.size();
    deliver(liveEvent(QStringLiteral("chat.typing")));
    deliver(liveEvent(QStringLiteral("Presence.Update")));
    deliver(liveEvent(QStringLiteral("account.message.new")));
    EXPECT_FALSE(probe.chatsRefresh().running());
    EXPECT_FALSE(probe.contactsRefresh().running());
    runFor(300);
    EXPECT_EQ(requestsTo("/v1/chats"), chats);
    EXPECT_EQ(requestsTo("/v1/contacts"), contacts);
    EXPECT_EQ(chatViews.size(), views);
}

TEST_F(PeerEventsTest, ABurstOfMessageOrTransferAnnouncementsGivesOneLocalReRead) {
    timings.peerPreviewsRereadMs = 50;
    std::unique_ptr<PeerProjection> projection = loaded();
    PeerProjectionProbe probe(*projection);
    const int passes = requestsTo("/v1/chats");
    runFor(100);
    const qsizetype views = chatViews.size();

    kit::RuntimeEvent message;
    message.kind = kit::RuntimeEventKind::Message;
    message.detail = numberOf(kit::MessageEventDetail::Incoming);
    for (int i = 0; i < 10; ++i) emit session().runtimeEvent(message);
    QCoreApplication::processEvents();
    EXPECT_TRUE(probe.previewsRefreshScheduled());
    ASSERT_TRUE(runUntil([&] { return chatViews.size() > views; }, kPeerEventDeadlineMs, "the re-read's publication"));
    runFor(200);
    EXPECT_EQ(chatViews.size(), views + 1) << "one re-read for the burst";
    EXPECT_FALSE(probe.previewsRefreshScheduled());
    EXPECT_EQ(chatViews.last().rows.size(), 2) << "the list itself is kept";

    // Announcements of other kinds re-read nothing; nothing here is fetched from the service.
    for (const kit::RuntimeEventKind kind : {kit::RuntimeEventKind::LabelOne, kit::RuntimeEventKind::LabelFour}) {
        kit::RuntimeEvent other;
        other.kind = kind;
        emit session().runtimeEvent(other);
    }
    runFor(200);
    EXPECT_EQ(chatViews.size(), views + 1);
    EXPECT_EQ(requestsTo("/v1/chats"), passes);

    // A burst of attachment transfer announcements re-reads the previews once, locally.
    kit::RuntimeEvent transfer;
    transfer.kind = kit::RuntimeEventKind::AttachmentTransfer;
    for (int i = 0; i < 10; ++i) emit session().runtimeEvent(transfer);
    ASSERT_TRUE(
        runUntil([&] { return chatViews.size() > views + 1; }, kPeerEventDeadlineMs, "the transfer's re-read"));
    runFor(200);
    EXPECT_EQ(chatViews.size(), views + 2) << "one re-read for the burst";
    EXPECT_EQ(requestsTo("/v1/chats"), passes);

    // A list that is not Ready is never re-read.
    probe.setChats(Peer::ListKind::NotCached, probe.chatEntries());
    projection->refreshPreviews();
    EXPECT_EQ(chatViews.size(), views + 2);
}

}  // namespace
}  // namespace vesk::app
