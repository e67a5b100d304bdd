// The people actions of three session workers (A, B, C), each on its own data folder and signed
// in against the loopback service: A finds B and asks; B approves; both list each other with one
// chat; C's request to A is declined; A blocks and unblocks B, deletes the contact C, and removes
// the chat with B from its list and the service. Deleting a chat closes it first when it is open,
// also when the removal is refused; an id not of the list's form closes nothing and sends nothing.
// Every row that shows a contact's presence follows that contact's programs starting, quitting and
// logging out, and a burst of presence frames gives one pass of each list.
#include "app/session_worker/worker_fixture.h"

#include "app/peers/peer_probe.h"
#include "kit/support/event_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using testing::OpenedFolder;
using testing::WorkerRun;
using Message = AppModel::Message;
using Root = AppModel::Root;
using T = PeerText;

constexpr int kLivePeerActionDeadlineMs = 30000;

struct Party {
    windows_platform::testing::PlatformFolder base;
    windows_platform::DataDirectoryLayout paths = windows_platform::layoutInBase(base.root());
    QString number;
    QString userId;
    std::unique_ptr<WorkerRun> run;
};

template <typename View>
View lastOf(WorkerRun& run, const char* signal) {
    const QSignalSpy& spy = run.seen().spy(signal);
    return spy.isEmpty() ? View{} : spy.last().at(0).value<View>();
}

const ContactRow* contactOf(const ContactsView& view, const QString& number) {
    for (const ContactRow& row : view.contacts) {
        if (row.userNumber == number) return &row;
    }
    return nullptr;
}

const ChatRow* chatOf(const ChatsView& view, const QString& number) {
    for (const ChatRow& row : view.rows) {
        if (row.userNumber == number) return &row;
    }
    return nullptr;
}

class PeerActionsLiveTest : public testing::LiveWorkerTest {
protected:
    void TearDown() override {
        for (Party* party : {&a, &b, &c}) {
            if (party->run) party->run->stop();
        }
        LiveWorkerTest::TearDown();
    }

    // An enrolled account on the party's folder and its worker at Home, connected, lists Ready.
    void atHome(Party& party) {
        {
            const OpenedFolder folder(party.paths);
            const kit::AuthenticationEnvironment environment = folder.environment(&endpoints(), client());
            kit::Authentication authentication(environment);
            ASSERT_TRUE(authentication.loadSignInRecord());
            const std::optional<kit::AuthenticatedProfile> account = enrol(environment, authentication);
            ASSERT_TRUE(account);
            party.number = account->userNumber;
            party.userId = account->userId;
        }
        party.run = std::make_unique<WorkerRun>(inputsFromEnvironment(&party.paths));
        party.run->post([](SessionWorker& worker) { worker.start(); });
        ASSERT_TRUE(party.run->seen().waitForPage(Root::RegistrationKey, Message::None, kLivePeerActionDeadlineMs));
        party.run->post([](SessionWorker& worker) { worker.confirmRegistrationKeySaved(); });
        ASSERT_TRUE(party.run->seen().waitForPage(Root::Home, Message::None, kLivePeerActionDeadlineMs));
        connectedWithContacts(party);
    }

    // The party's program, quit before, starts again on its folder: restored to Home, connected.
    void startAgain(Party& party) {
        party.run = std::make_unique<WorkerRun>(inputsFromEnvironment(&party.paths));
        party.run->post([](SessionWorker& worker) { worker.start(); });
        ASSERT_TRUE(party.run->seen().waitForPage(Root::Home, Message::None, kLivePeerActionDeadlineMs));
        connectedWithContacts(party);
    }

    void connectedWithContacts(Party& party) {
        ASSERT_TRUE(contactsWhere(party, [](const ContactsView& view) { return view.kind == Peer::ListKind::Ready; }));
        ASSERT_TRUE(kit::testing::runUntil(
            [&] { return party.run->seen().lastSnapshot().connection == numberIn(AppModel::Connection::Connected); },
            kLivePeerActionDeadlineMs, "connected"));
    }

    // The party's program quits: its worker and connection end.
    static void quit(Party& party) {
        party.run->stop();
        party.run.reset();
    }

    // Both of the party's rows for `number`, the chat's and the contact's, show it `online`.
    bool showsOnline(Party& party, const QString& number, bool online) {
        return kit::testing::runUntil(
            [&] {
                const ChatRow* chat = chatOf(lastOf<ChatsView>(*party.run, "chatsChanged"), number);
                const ContactRow* contact = contactOf(lastOf<ContactsView>(*party.run, "contactsChanged"), number);
                return chat && contact && chat->online == online && contact->online == online;
            },
            kLivePeerActionDeadlineMs, online ? "chat and contact rows online" : "chat and contact rows offline");
    }

    // Runs the event loop until neither of the party's list lifecycles runs or wants a pass.
    bool listsAtRest(Party& party) {
        return kit::testing::runUntil(
            [&] {
                return party.run->onWorker([](SessionWorker& worker) {
                    const PeerProjectionProbe probe(*SessionWorkerProbe::peers(worker));
                    return !probe.chatsRefresh().running() && !probe.contactsRefresh().running() &&
                           !probe.chatsRefresh().isWanted() && !probe.contactsRefresh().isWanted();
                });
            },
            kLivePeerActionDeadlineMs, "lists at rest");
    }

    // Runs `act` on the party's worker and waits for the action's end (busy true, then false).
    void act(Party& party, const std::function<void(SessionWorker&)>& action) {
        const int busyBefore = party.run->seen().count("peerBusyChanged");
        party.run->post(action);
        ASSERT_TRUE(kit::testing::runUntil(
            [&] {
                const QSignalSpy& spy = party.run->seen().spy("peerBusyChanged");
                return spy.size() >= busyBefore + 2 && !spy.last().at(0).toBool();
            },
            kLivePeerActionDeadlineMs, "action ended"));
    }

    PeerNotice lastNotice(Party& party) { return lastOf<PeerNotice>(*party.run, "peerNotice"); }

    bool contactsWhere(Party& party, const std::function<bool(const ContactsView&)>& holds) {
        return kit::testing::runUntil([&] { return holds(lastOf<ContactsView>(*party.run, "contactsChanged")); },
                                      kLivePeerActionDeadlineMs, "contacts");
    }
    bool chatsWhere(Party& party, const std::function<bool(const ChatsView&)>& holds) {
        return kit::testing::runUntil([&] { return holds(lastOf<ChatsView>(*party.run, "chatsChanged")); },
                                      kLivePeerActionDeadlineMs, "chats");
    }
    // Asks the party's worker to fetch both lists again, then waits for `holds`.
    bool refreshedContacts(Party& party, const std::function<bool(const ContactsView&)>& holds) {
        party.run->post([](SessionWorker& worker) { worker.refreshPeers(); });
        return contactsWhere(party, holds);
    }

    // The number of the last request the service received so far (every test of the process
    // shares the service, so only what comes after a mark is read).
    qint64 receivedMark() {
        const std::optional<kit::HttpAnswer> received = control("GET", QStringLiteral("received?after=999999999999"));
        if (!received) return -1;
        return QJsonDocument::fromJson(received->body).object().value(QLatin1String("last")).toInteger(-1);
    }

    // The `method` requests to `path` the service received after `mark`, from the bearer `token`
    // when one is given.
    int requestsReceived(qint64 mark, const QString& method, const QString& path, const QString& token = {}) {
        const std::optional<kit::HttpAnswer> received =
            control("GET", QStringLiteral("received?after=%1").arg(mark));
        if (!received) return -1;
        int count = 0;
        const QString bearer = QStringLiteral("Bearer ") + token;
        const QJsonArray items = QJsonDocument::fromJson(received->body).object().value(QLatin1String("items")).toArray();
        for (const QJsonValue& item : items) {
            const QJsonObject request = item.toObject();
            if (request.value(QLatin1String("method")).toString() != method ||
                request.value(QLatin1String("path")).toString() != path) {
                continue;
            }
            bool fromToken = token.isEmpty();
            for (const QJsonValue& header : request.value(QLatin1String("headers")).toArray()) {
                const QJsonArray pair = header.toArray();
                fromToken = fromToken || (pair.at(0).toString().compare(QLatin1String("Authorization"),
                                                                        Qt::CaseInsensitive) == 0 &&
                                          pair.at(1).toString() == bearer);
            }
            if (fromToken) ++count;
        }
        return count;
    }
    // The DELETE requests of the chat the service received after `mark`.
    int chatDeletesReceived(qint64 mark, const QString& chatId) {
        return requestsReceived(mark, QStringLiteral("DELETE"), QStringLiteral("/v1/chats/") + chatId);
    }

    Party a;
    Party b;
    Party c;
};

TEST_F(PeerActionsLiveTest, RequestsApprovalsRefusalsBlocksDeletionsAndAChatRemoval) {
    atHome(a);
    atHome(b);
    atHome(c);
    ASSERT_FALSE(HasFatalFailure());

    // A finds B: a stranger, whom A asks.
    a.run->post([&](SessionWorker& worker) { worker.findContact(QStringLiteral(" ") + b.number); });
    ASSERT_TRUE(kit::testing::runUntil(
        [&] { return lastOf<LookupView>(*a.run, "lookupChanged").kind == Peer::LookupKind::Found; },
        kLivePeerActionDeadlineMs, "B found"));
    const LookupView found = lastOf<LookupView>(*a.run, "lookupChanged");
    EXPECT_EQ(found.query, b.number);
    EXPECT_EQ(found.relation, Peer::Relation::Stranger);
    act(a, [&](SessionWorker& worker) { worker.addContact(b.number); });
    EXPECT_EQ(lastNotice(a), (PeerNotice{false, T::ContactRequestSent, T::None}));
    const ContactsView aPending = lastOf<ContactsView>(*a.run, "contactsChanged");
    ASSERT_TRUE(contactOf(aPending, b.number));
    EXPECT_EQ(contactOf(aPending, b.number)->decision, static_cast<int>(numberOf(Peer::Decision::RequestPending)));
    EXPECT_EQ(lastOf<LookupView>(*a.run, "lookupChanged").relation, Peer::Relation::ContactPending)
        << "the shown person follows the contacts";

    // B sees the request and approves it.
    ASSERT_TRUE(refreshedContacts(b, [&](const ContactsView& view) {
        return view.requests.size() == 1 && view.requests[0].userNumber == a.number && view.requests[0].actionable;
    }));
    act(b, [&](SessionWorker& worker) { worker.approveRequest(a.number); });
    EXPECT_EQ(lastNotice(b), (PeerNotice{false, T::RequestApproved, T::None}));
    const ContactsView bContacts = lastOf<ContactsView>(*b.run, "contactsChanged");
    EXPECT_TRUE(bContacts.requests.isEmpty());
    const ContactRow* aAtB = contactOf(bContacts, a.number);
    ASSERT_TRUE(aAtB);
    EXPECT_EQ(aAtB->decision, static_cast<int>(numberOf(Peer::Decision::Allowed)));
    const QString chat = aAtB->conversationId;
    ASSERT_FALSE(chat.isEmpty());

    // Both list each other as contacts with that one chat.
    ASSERT_TRUE(refreshedContacts(a, [&](const ContactsView& view) {
        const ContactRow* row = contactOf(view, b.number);
        return row && row->conversationId == chat &&
               row->decision == static_cast<int>(numberOf(Peer::Decision::Allowed));
    }));
    ASSERT_TRUE(chatsWhere(a, [&](const ChatsView& view) {
        return view.rows.size() == 1 && view.rows[0].conversationId == chat && view.rows[0].userNumber == b.number;
    }));
    ASSERT_TRUE(chatsWhere(b, [&](const ChatsView& view) {
        return view.rows.size() == 1 && view.rows[0].conversationId == chat && view.rows[0].userNumber == a.number;
    }));

    // C asks A; A declines.
    act(c, [&](SessionWorker& worker) { worker.addContact(a.number); });
    EXPECT_EQ(lastNotice(c), (PeerNotice{false, T::ContactRequestSent, T::None}));
    ASSERT_TRUE(refreshedContacts(a, [&](const ContactsView& view) {
        return view.requests.size() == 1 && view.requests[0].userNumber == c.number;
    }));
    act(a, [&](SessionWorker& worker) { worker.rejectRequest(c.number); });
    EXPECT_EQ(lastNotice(a), (PeerNotice{false, T::RequestRejected, T::None}));
    EXPECT_TRUE(lastOf<ContactsView>(*a.run, "contactsChanged").requests.isEmpty());
    // Declining again finds no request to answer.
    a.run->post([&](SessionWorker& worker) { worker.rejectRequest(c.number); });
    ASSERT_TRUE(kit::testing::runUntil([&] { return lastNotice(a).code == T::RequestUpdateFailed; },
                                       kLivePeerActionDeadlineMs, "refused"));

    // A blocks and unblocks B.
    act(a, [&](SessionWorker& worker) { worker.setBlocked(b.number, true); });
    EXPECT_EQ(lastNotice(a), (PeerNotice{false, T::UserBlocked, T::None}));
    const ContactsView blocked = lastOf<ContactsView>(*a.run, "contactsChanged");
    ASSERT_EQ(blocked.blocked.size(), 1);
    EXPECT_EQ(blocked.blocked[0].userNumber, b.number);
    act(a, [&](SessionWorker& worker) { worker.setBlocked(b.number, false); });
    EXPECT_EQ(lastNotice(a), (PeerNotice{false, T::UserUnblocked, T::None}));
    EXPECT_TRUE(lastOf<ContactsView>(*a.run, "contactsChanged").blocked.isEmpty());

    // C becomes A's contact, then A deletes the contact C: no success notice, C leaves the list.
    act(a, [&](SessionWorker& worker) { worker.addContact(c.number); });
    EXPECT_EQ(lastNotice(a), (PeerNotice{false, T::ContactRequestSent, T::None}));
    ASSERT_TRUE(refreshedContacts(c, [&](const ContactsView& view) {
        return view.requests.size() == 1 && view.requests[0].userNumber == a.number;
    }));
    act(c, [&](SessionWorker& worker) { worker.approveRequest(a.number); });
    ASSERT_TRUE(refreshedContacts(a, [&](const ContactsView& view) { return contactOf(view, c.number) != nullptr; }));
    const int noticesBefore = a.run->seen().count("peerNotice");
    act(a, [&](SessionWorker& worker) { worker.deleteContact(c.number); });
    EXPECT_EQ(a.run->seen().count("peerNotice"), noticesBefore);
    EXPECT_FALSE(contactOf(lastOf<ContactsView>(*a.run, "contactsChanged"), c.number));

    // A removes the chat with B: it leaves A's list, and the service got the removal.
    ASSERT_TRUE(chatsWhere(a, [&](const ChatsView& view) {
        for (const ChatRow& row : view.rows) {
            if (row.conversationId == chat) return true;
        }
        return false;
    }));
    const qint64 mark = receivedMark();
    ASSERT_GE(mark, 0);
    act(a, [&](SessionWorker& worker) { worker.deleteChat(chat); });
    EXPECT_EQ(a.run->seen().count("peerNotice"), noticesBefore) << "a removal that went through says nothing";
    ASSERT_TRUE(chatsWhere(a, [&](const ChatsView& view) {
        for (const ChatRow& row : view.rows) {
            if (row.conversationId == chat) return false;
        }
        return view.kind == Peer::ListKind::Ready;
    }));
    EXPECT_EQ(chatDeletesReceived(mark, chat), 1);
    // B's list keeps the chat: the removal was A's alone.
    EXPECT_TRUE(chatsWhere(b, [&](const ChatsView& view) { return view.rows.size() == 1; }));
}

TEST_F(PeerActionsLiveTest, EveryRowThatShowsAContactsPresenceFollowsItsProgramsStartsQuitsAndLogOut) {
    atHome(a);
    atHome(b);
    ASSERT_FALSE(HasFatalFailure());
    act(a, [&](SessionWorker& worker) { worker.addContact(b.number); });
    ASSERT_TRUE(refreshedContacts(b, [&](const ContactsView& view) {
        return view.requests.size() == 1 && view.requests[0].userNumber == a.number && view.requests[0].actionable;
    }));
    act(b, [&](SessionWorker& worker) { worker.approveRequest(a.number); });
    ASSERT_TRUE(refreshedContacts(a, [&](const ContactsView& view) {
        const ContactRow* row = contactOf(view, b.number);
        return row && row->decision == static_cast<int>(numberOf(Peer::Decision::Allowed));
    }));

    // A starts while B is offline: both of A's rows for B show B offline.
    quit(b);
    quit(a);
    startAgain(a);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(showsOnline(a, b.number, false));

    // B starts: A's contact row for B turns online as its chat row does, and follows B's quitting
    // and starting again.
    startAgain(b);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(showsOnline(a, b.number, true));
    quit(b);
    ASSERT_TRUE(showsOnline(a, b.number, false));
    startAgain(b);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(showsOnline(a, b.number, true));
    ASSERT_TRUE(showsOnline(b, a.number, true));

    // A burst of presence frames within A's pause gives one pass of each list. (The pause is long
    // here so that the three pushes surely fall into it.)
    a.run->onWorker([](SessionWorker& worker) {
        PeerProjectionProbe(*SessionWorkerProbe::peers(worker)).timings().peerListPassDelayMs = 2000;
    });
    ASSERT_TRUE(listsAtRest(a));
    const QString token = a.run->onWorker([](SessionWorker& worker) {
        return SessionWorkerProbe::authentication(worker)->bearerAuthorization().token;
    });
    ASSERT_FALSE(token.isEmpty());
    const qint64 mark = receivedMark();
    ASSERT_GE(mark, 0);
    for (int i = 0; i < 3; ++i) {
        const std::optional<kit::HttpAnswer> pushed =
            control("POST", QStringLiteral("events"),
                    QJsonObject{{"userId", a.userId},
                                {"type", "presence.update"},
                                {"payload", QJsonObject{{"number", b.number}, {"online", true}}},
                                {"durable", false}});
        ASSERT_TRUE(pushed && pushed->status == 200);
    }
    ASSERT_TRUE(kit::testing::runUntil(
        [&] { return requestsReceived(mark, QStringLiteral("GET"), QStringLiteral("/v1/contacts"), token) >= 1; },
        kLivePeerActionDeadlineMs, "A's contacts pass"));
    ASSERT_TRUE(listsAtRest(a));
    kit::testing::runFor(500);
    EXPECT_EQ(requestsReceived(mark, QStringLiteral("GET"), QStringLiteral("/v1/contacts"), token), 1);
    EXPECT_EQ(requestsReceived(mark, QStringLiteral("GET"), QStringLiteral("/v1/chats"), token), 1);

    // A logs out: both of B's rows for A show A offline.
    a.run->post([](SessionWorker& worker) { worker.logout(); });
    ASSERT_TRUE(a.run->seen().waitForPage(Root::SignedOut, Message::None, kLivePeerActionDeadlineMs));
    EXPECT_TRUE(showsOnline(b, a.number, false));
}

TEST_F(PeerActionsLiveTest, DeletingTheOpenChatClosesItEvenWhenTheRemovalIsRefused) {
    atHome(a);
    ASSERT_FALSE(HasFatalFailure());
    const QString chat = QStringLiteral("0c0c0c0c-0000-4000-8000-0000000000e1");
    const QString peer = QStringLiteral("4200009");
    const auto closedViews = [&](qulonglong selection) {
        int count = 0;
        for (const QList<QVariant>& emission : a.run->seen().spy("conversationChanged")) {
            const ConversationView view = emission.at(0).value<ConversationView>();
            count += view.selection == selection && view.header.isEmpty() ? 1 : 0;
        }
        return count;
    };

    const qint64 mark = receivedMark();
    ASSERT_GE(mark, 0);
    // An id not of the list's form: refused at once; the open chat stays open and nothing is sent.
    a.run->post([&](SessionWorker& worker) { worker.openConversation(1, chat, QStringLiteral("Eve"), peer, {}); });
    const QStringList bad{chat.toUpper(), QLatin1Char('{') + chat + QLatin1Char('}'), QStringLiteral("../x")};
    for (const QString& id : bad) a.run->post([id](SessionWorker& worker) { worker.deleteChat(id); });
    ASSERT_TRUE(kit::testing::runUntil([&] { return a.run->seen().count("peerNotice") == 3; },
                                       kLivePeerActionDeadlineMs, "refused"));
    EXPECT_EQ(lastNotice(a), (PeerNotice{true, T::ChatDeleteFailed, T::None}));
    EXPECT_EQ(a.run->seen().count("peerBusyChanged"), 0);
    EXPECT_EQ(closedViews(1), 0);
    EXPECT_TRUE(a.run->onWorker([](SessionWorker& worker) { return SessionWorkerProbe::hasConversation(worker); }));

    // A lookup holds the people actions, so the removal is refused; the chat is closed first anyway.
    a.run->post([&](SessionWorker& worker) {
        worker.findContact(peer);
        worker.deleteChat(chat);
    });
    ASSERT_TRUE(kit::testing::runUntil([&] { return lastNotice(a) == PeerNotice{true, T::ActionBusy, T::None}; },
                                       kLivePeerActionDeadlineMs, "busy"));
    ASSERT_TRUE(kit::testing::runUntil([&] { return closedViews(1) == 1; }, kLivePeerActionDeadlineMs, "closed"));
    EXPECT_FALSE(a.run->onWorker([](SessionWorker& worker) { return SessionWorkerProbe::hasConversation(worker); }));
    EXPECT_EQ(chatDeletesReceived(mark, chat), 0);
    int anyDelete = 0;
    for (const QString& id : bad) anyDelete += chatDeletesReceived(mark, id);
    EXPECT_EQ(anyDelete, 0);
}

}  // namespace
}  // namespace vesk::app
