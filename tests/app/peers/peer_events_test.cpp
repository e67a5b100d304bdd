// The people projection's reactions to the session's live events and the runtime's message
// announcements, over a real session whose lists a scripted service answers: which events ask for
// which passes (counted as list requests the service received) and the rows that follow them,
// presence passes of the contacts against the back-off, the relation counter and the avatar
// references, the unread count a "chat.unread" frame sets at once and the frames that set nothing,
// and one local re-read per burst of runtime events.
#include "app/peers/peer_probe.h"
#include "app/peers/peer_session_fixture.h"

#include "kit/runtime/runtime_event_hub.h"
#include "kit/support/event_loop.h"
#include "kit/websocket/websocket_records.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace vesk::app {
namespace {

using K = kit::NetworkStateKind;
using kit::testing::runFor;
using kit::testing::runUntil;
using testing::itemsBody;
using testing::jsonAnswer;
using testing::lowestCoarseReading;
using testing::serviceChat;
using testing::serviceContact;
using testing::serviceRequest;

constexpr int kPeerEventDeadlineMs = 10000;
using testing::parties::kChatB;
using testing::parties::kChatC;
using testing::parties::kNumberB;
using testing::parties::kNumberC;
using testing::parties::kNumberD;

kit::WebSocketEvent liveEvent(const QString& type, const QByteArray& payload = "{}") {
    return kit::WebSocketEvent{type, "{\"type\":\"" + type.toUtf8() + "\",\"payload\":" + payload + "}"};
}

kit::WebSocketEvent unreadEvent(const QByteArray& chatId, const QByteArray& count) {
    return liveEvent(QStringLiteral("chat.unread"), "{\"chatId\":" + chatId + ",\"unreadCount\":" + count + "}");
}

// The online flag each list's row for `number` shows; false without a row.
bool chatOnline(const ChatsView& view, const QString& number) {
    for (const ChatRow& row : view.rows) {
        if (row.userNumber == number) return row.online;
    }
    return false;
}
bool contactOnline(const ContactsView& view, const QString& number) {
    for (const ContactRow& row : view.contacts) {
        if (row.userNumber == number) return row.online;
    }
    return false;
}
bool requestOnline(const ContactsView& view, const QString& number) {
    for (const RequestRow& row : view.requests) {
        if (row.userNumber == number) return row.online;
    }
    return false;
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

    // The service lists B (chat and contact) and D's request with this online flag.
    void listOnline(bool online) {
        chatsAnswer = jsonAnswer(200, itemsBody({serviceChat(kChatB, kNumberB, QStringLiteral("Bea"),
                                                             QStringLiteral("2026-02-01T10:00:00Z"), online),
                                                 serviceChat(kChatC, kNumberC, QStringLiteral("Cid"),
                                                             QStringLiteral("2026-03-01T10:00:00Z"))}));
        contactsAnswer =
            jsonAnswer(200, itemsBody({serviceContact(kNumberB, QStringLiteral("Bea"), kChatB, online)}));
        requestsAnswer = jsonAnswer(200, itemsBody({serviceRequest(kNumberD, QStringLiteral("Dot"), 4, online)}));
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
    // Delivers the events of one burst: every reaction runs before any pause can end.
    void deliverBurst(const QStringList& types) {
        for (const QString& type : types) emit session().applicationEvent(liveEvent(type));
        QCoreApplication::processEvents();
    }
};

TEST_F(PeerEventsTest, ABurstGivesOnePassOfEachListItAsksForAndThePresenceRowsFollowTheirPass) {
    timings.peerListPassDelayMs = 150;
    QElapsedTimer clock;
    QHash<QByteArray, qint64> firstAsked;
    onRequest = [&](const QByteArray& target) {
        if (clock.isValid() && !firstAsked.contains(target)) firstAsked.insert(target, clock.elapsed());
    };
    listOnline(false);
    std::unique_ptr<PeerProjection> projection = loaded();
    ASSERT_TRUE(settled(*projection));
    ASSERT_FALSE(contactOnline(contactViews.last(), kNumberB));

    struct Case {
        const char* name;
        QStringList types;
        bool online;          // the service's flags before the burst
        bool contactsAsked;   // presence asks for the contacts too
    };
    const Case cases[] = {
        {"presence events", {"presence.update", "presence.snapshot", "presence.update"}, true, true},
        {"message status events",
         {"message.ack", "message.hide", "message.revoke", "message.edit", "message.delivered", "message.read"},
         false,
         false},
        {"presence among message status events", {"message.read", "presence.update", "message.delivered"}, false, true},
    };
    bool contactsShown = false;
    for (const Case& c : cases) {
        listOnline(c.online);
        const int chats = requestsTo("/v1/chats");
        const int contacts = requestsTo("/v1/contacts");
        firstAsked.clear();
        clock.start();
        deliverBurst(c.types);
        ASSERT_TRUE(chatsPassesReach(*projection, chats + 1)) << c.name;
        ASSERT_TRUE(settled(*projection)) << c.name;
        runFor(300);
        EXPECT_EQ(requestsTo("/v1/chats"), chats + 1) << c.name;
        EXPECT_EQ(requestsTo("/v1/contacts"), contacts + (c.contactsAsked ? 1 : 0)) << c.name;
        EXPECT_GE(firstAsked.value("/v1/chats"), lowestCoarseReading(timings.peerListPassDelayMs)) << c.name;
        if (c.contactsAsked) {
            EXPECT_GE(firstAsked.value("/v1/contacts"), lowestCoarseReading(timings.peerListPassDelayMs))
                << c.name << ": the contacts wait the same pause";
            contactsShown = c.online;
        }
        // Every row that shows B's or D's presence shows what its list's last pass fetched.
        EXPECT_EQ(chatOnline(chatViews.last(), kNumberB), c.online) << c.name;
        EXPECT_EQ(contactOnline(contactViews.last(), kNumberB), contactsShown) << c.name;
        EXPECT_EQ(requestOnline(contactViews.last(), kNumberD), contactsShown) << c.name;
    }
}

TEST_F(PeerEventsTest, PresenceLeavesAFailingContactsListToItsBackOff) {
    timings.peerListPassDelayMs = 20;
    timings.peerRefreshFirstRetryMs = 30000;
    timings.peerRefreshRetryCapMs = 60000;
    std::unique_ptr<PeerProjection> projection = loaded();
    PeerProjectionProbe probe(*projection);
    ASSERT_TRUE(settled(*projection));
    const ContactsView shown = contactViews.last();

    contactsAnswer = jsonAnswer(503, testing::errorBody("SERVICE_UNAVAILABLE"));
    const int contacts = requestsTo("/v1/contacts");
    deliver(liveEvent(QStringLiteral("presence.update")));
    ASSERT_TRUE(runUntil([&] { return probe.contactsRefresh().isWaiting(); }, kPeerEventDeadlineMs,
                         "the failed contacts pass backs off"));
    ASSERT_EQ(requestsTo("/v1/contacts"), contacts + 1);
    ASSERT_EQ(probe.contactsRefresh().delayMs(), 60000);

    // Presence during the back-off: the chat list follows, the contacts wait out their back-off.
    for (int round = 0; round < 3; ++round) {
        const int chats = requestsTo("/v1/chats");
        deliverBurst({QStringLiteral("presence.update"), QStringLiteral("presence.snapshot")});
        ASSERT_TRUE(chatsPassesReach(*projection, chats + 1)) << round;
    }
    runFor(300);
    EXPECT_EQ(requestsTo("/v1/contacts"), contacts + 1);
    EXPECT_TRUE(probe.contactsRefresh().isWaiting());
    EXPECT_EQ(probe.contactsRefresh().delayMs(), 60000) << "neither cut short nor doubled";
    EXPECT_EQ(contactViews.last(), shown) << "the Ready list stays as it was";
}

TEST_F(PeerEventsTest, APresencePassRunningWhenAMutationStartsIsAbandonedAndRunsAgainAfterIt) {
    timings.peerListPassDelayMs = 20;
    std::unique_ptr<PeerProjection> projection = loaded();
    PeerProjectionProbe probe(*projection);
    ASSERT_TRUE(settled(*projection));
    bool silenceContacts = true;
    respond = [&](const kit::testing::RecordedRequest& request) -> std::optional<QByteArray> {
        if (request.target == "/v1/contacts" && request.method == "GET" && silenceContacts) {
            silenceContacts = false;
            return QByteArray();  // the pass waits for an answer that never comes
        }
        if (request.target == "/v1/contacts/4200002/block") return jsonAnswer(200, "{\"ok\":true}");
        return std::nullopt;
    };
    const int contacts = requestsTo("/v1/contacts");
    deliver(liveEvent(QStringLiteral("presence.update")));
    ASSERT_TRUE(awaitRequests("/v1/contacts", contacts + 1));
    ASSERT_TRUE(probe.contactsRefresh().running());

    projection->setBlocked(kNumberB, true);
    EXPECT_FALSE(probe.contactsRefresh().running()) << "the presence pass is destroyed when the mutation starts";
    ASSERT_TRUE(settled(*projection));
    // The abandoned fetch, the mutation's own refresh, and the pass run again after the hold.
    EXPECT_EQ(requestsTo("/v1/contacts"), contacts + 3);
    EXPECT_EQ(probe.contactsAppliedCounter(), probe.mutationCounter());
    EXPECT_EQ(probe.chatsAppliedCounter(), probe.mutationCounter());
}

TEST_F(PeerEventsTest, APresencePassBegunBeforeASendDecisionChangedCountsAsStaleAndOneMoreFollows) {
    timings.peerListPassDelayMs = 20;
    std::unique_ptr<PeerProjection> projection = loaded();
    PeerProjectionProbe probe(*projection);
    ASSERT_TRUE(settled(*projection));
    const int contacts = requestsTo("/v1/contacts");
    // The send decision changes while the presence pass waits for its lists.
    int contactFetches = 0;
    onRequest = [&](const QByteArray& target) {
        if (target == "/v1/contacts" && ++contactFetches == 1) {
            emit session().applicationEvent(liveEvent(QStringLiteral("chat.message_send_decision")));
        }
    };
    // For each contacts publication: the fetches made so far and whether the list counted as current.
    QList<std::pair<int, bool>> published;
    QObject::connect(projection.get(), &PeerProjection::contactsChanged, [&] {
        published.append({requestsTo("/v1/contacts"), probe.contactsAppliedCounter() == probe.mutationCounter()});
    });
    const std::uint64_t mutations = probe.mutationCounter();

    deliver(liveEvent(QStringLiteral("presence.update")));
    ASSERT_TRUE(settled(*projection));
    EXPECT_EQ(probe.mutationCounter(), mutations + 1);
    EXPECT_EQ(requestsTo("/v1/contacts"), contacts + 2) << "the stale pass and one after the change";
    ASSERT_FALSE(published.isEmpty());
    EXPECT_TRUE(std::any_of(published.begin(), published.end(),
                            [&](const std::pair<int, bool>& entry) { return entry.first == contacts + 1; }))
        << "the stale pass published its list";
    for (const auto& [fetches, current] : published) {
        if (fetches == contacts + 1) {
            EXPECT_FALSE(current) << "the pass begun before the change is not current";
        }
    }
    EXPECT_TRUE(published.last().second);
    EXPECT_EQ(probe.chatsAppliedCounter(), probe.mutationCounter());
}

TEST_F(PeerEventsTest, EachPresencePassOfTheContactsGathersTheirPictureReferencesAgain) {
    timings.peerListPassDelayMs = 20;
    timings.peerAvatarConflictPassDelayMs = 20;
    const QString time = QStringLiteral("2026-01-02T03:04:05Z");
    const kit::AvatarReference first{QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"), 1, time};
    const kit::AvatarReference second{first.avatarId, 2, time};
    const QByteArray fetchB = "/v1/users/by-number/" + kNumberB.toLatin1() + "/avatar";
    // The chat list and the contacts disagree about B's picture.
    chatsAnswer = jsonAnswer(200, itemsBody({serviceChat(kChatB, kNumberB, QStringLiteral("Bea"),
                                                         QStringLiteral("2026-02-01T10:00:00Z"), true, first)}));
    contactsAnswer =
        jsonAnswer(200, itemsBody({serviceContact(kNumberB, QStringLiteral("Bea"), kChatB, true, second)}));
    std::unique_ptr<PeerProjection> projection = loaded();
    PeerProjectionProbe probe(*projection);
    ASSERT_TRUE(settled(*projection));
    ASSERT_EQ(probe.avatarConflicts().size(), 1);
    // (The chat list applied alone, before the contacts, wanted B for a moment.)
    const int fetches = requestsTo(fetchB);

    // A disagreement that stays asks for nothing more than the burst's own passes.
    int chats = requestsTo("/v1/chats");
    int contacts = requestsTo("/v1/contacts");
    deliverBurst({QStringLiteral("presence.update"), QStringLiteral("presence.update")});
    ASSERT_TRUE(settled(*projection));
    runFor(200);
    EXPECT_EQ(requestsTo("/v1/chats"), chats + 1);
    EXPECT_EQ(requestsTo("/v1/contacts"), contacts + 1);
    EXPECT_EQ(probe.avatarConflicts().size(), 1);
    EXPECT_EQ(requestsTo(fetchB), fetches) << "no picture while the lists disagree";

    // The contacts now agree with the chat list: the next presence pass finds it, and B's picture
    // is wanted.
    contactsAnswer =
        jsonAnswer(200, itemsBody({serviceContact(kNumberB, QStringLiteral("Bea"), kChatB, true, first)}));
    chats = requestsTo("/v1/chats");
    contacts = requestsTo("/v1/contacts");
    deliver(liveEvent(QStringLiteral("presence.update")));
    ASSERT_TRUE(awaitRequests(fetchB, fetches + 1));
    ASSERT_TRUE(settled(*projection));
    EXPECT_TRUE(probe.avatarConflicts().isEmpty());
    EXPECT_EQ(requestsTo("/v1/chats"), chats + 1);
    EXPECT_EQ(requestsTo("/v1/contacts"), contacts + 1);
}

TEST_F(PeerEventsTest, AnUnreadFrameSetsTheCountAtOnceAndAsksForAPassWithoutDelay) {
    std::unique_ptr<PeerProjection> projection = loaded();
    // A pass started by a delayed kick would not come within the deadline.
    PeerProjectionProbe(*projection).timings().peerListPassDelayMs = 60000;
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
    PeerProjectionProbe(*projection).timings().peerListPassDelayMs = 60000;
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

TEST_F(PeerEventsTest, TheOtherLiveEventsAskForTheirPasses) {
    std::unique_ptr<PeerProjection> projection = loaded();
    PeerProjectionProbe probe(*projection);

    // The contact requests snapshot asks for the contacts only.
    int chats = requestsTo("/v1/chats");
    int contacts = requestsTo("/v1/contacts");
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
