// The people projection of a real signed-in session against the loopback service: A is a contact
// of B and D, C has asked A; A's views show the contacts, C's request and the chats with their
// decisions, a text from B moves B's chat to the top, a dropped connection ends with both lists
// refreshed, and the next projection shows the cached lists before it asks the service.
#include "app/peers/peer_probe.h"

#include "kit/catalog/contact_client.h"
#include "kit/catalog/relation_changes.h"
#include "kit/session/network_session_fixture.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_message.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using K = kit::NetworkStateKind;
using kit::testing::runFor;
using kit::testing::runUntil;

constexpr int kLivePeerProjectionDeadlineMs = 30000;

class PeerProjectionLive : public kit::testing::NetworkSessionTest {
protected:
    void SetUp() override {
        NetworkSessionTest::SetUp();
        previous_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        projection.reset();
        NetworkSessionTest::TearDown();
        QLocale::setDefault(previous_);
    }

    template <typename T>
    T run(kit::Task<T> task) {
        if (!kit::testing::runTask(task, kLivePeerProjectionDeadlineMs, "service call") || !task.result()) return T{};
        return *task.result();
    }

    // `asker` asks A by number; true when the service took the request.
    bool ask(kit::testing::EnrolledAccount& asker, const QString& number) {
        kit::ContactClient contacts{&endpoints(), client(), &asker.authentication(), false};
        const kit::ContactChangeResult added = run(kit::addContactByNumber(contacts, number, 0));
        EXPECT_TRUE(added.success) << numberOf(added.outcome);
        return added.success;
    }

    void watch(PeerProjection& peers) {
        QObject::connect(&peers, &PeerProjection::chatsChanged, [this](const ChatsView& view) { chats.append(view); });
        QObject::connect(&peers, &PeerProjection::contactsChanged,
                         [this](const ContactsView& view) { contacts.append(view); });
    }

    static const ContactRow* contactOf(const ContactsView& view, const QString& number) {
        for (const ContactRow& row : view.contacts) {
            if (row.userNumber == number) return &row;
        }
        return nullptr;
    }

    static QStringList chatNumbers(const ChatsView& view) {
        QStringList numbers;
        for (const ChatRow& row : view.rows) numbers.append(row.userNumber);
        return numbers;
    }

    // Declared in creation order and destroyed after TearDown, so each restores the protection key
    // of the one made before it.
    std::unique_ptr<kit::testing::EnrolledAccount> bea;
    std::unique_ptr<kit::testing::EnrolledAccount> cid;
    std::unique_ptr<kit::testing::EnrolledAccount> dot;
    std::unique_ptr<PeerProjection> projection;
    QList<ChatsView> chats;
    QList<ContactsView> contacts;

private:
    QLocale previous_;
};

TEST_F(PeerProjectionLive, ContactsRequestsAndChatsFollowTheServiceThroughMessagesAndADrop) {
    bea = kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Bea"));
    ASSERT_TRUE(bea);
    cid = kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Cid"));
    ASSERT_TRUE(cid);
    dot = kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Dot"));
    ASSERT_TRUE(dot);
    prepareParties(1);
    kit::testing::SessionParty* anna = openParty(0, QStringLiteral("Anna"), kit::testing::shortNetworkTimings());
    ASSERT_TRUE(anna);
    ASSERT_TRUE(anna->session->startNetworkWork());
    ASSERT_TRUE(reaches(*anna, K::Connected));
    const QString annaNumber = anna->profile.userNumber;
    const QString beaNumber = bea->profile().userNumber;
    const QString cidNumber = cid->profile().userNumber;
    const QString dotNumber = dot->profile().userNumber;

    // B and D ask A and A approves both; C's request stays pending.
    ASSERT_TRUE(ask(*bea, annaNumber));
    ASSERT_TRUE(ask(*dot, annaNumber));
    kit::ContactClient& annaContacts = anna->session->contactClient();
    const kit::ContactRequestListResult requests = run(kit::fetchContactRequests(annaContacts));
    ASSERT_TRUE(requests.requests && requests.requests->size() == 2);
    for (const kit::ContactRequestRecord& request : *requests.requests) {
        ASSERT_TRUE(run(kit::approveContactRequest(annaContacts, request.userNumber, request.relationRevision)).success);
    }
    ASSERT_TRUE(ask(*cid, annaNumber));
    const kit::ContactListResult annaList = run(kit::fetchContacts(annaContacts));
    ASSERT_TRUE(annaList.contacts);
    QString beaChat;
    QString dotChat;
    for (const kit::ContactRecord& contact : *annaList.contacts) {
        if (contact.userNumber == beaNumber) beaChat = contact.conversationId;
        if (contact.userNumber == dotNumber) dotChat = contact.conversationId;
    }
    ASSERT_FALSE(beaChat.isEmpty());
    ASSERT_FALSE(dotChat.isEmpty());
    // D wrote last so far.
    ASSERT_TRUE(kit::testing::sendLiveMessage(*client(), service().baseUrl(), dot->token(),
                                              kit::testing::LiveMessageRoute{dotChat, dotNumber, anna->profile.userId,
                                                                             annaNumber}));

    projection = std::make_unique<PeerProjection>(*anna->session, annaNumber, [] {});
    watch(*projection);
    projection->start();  // connected already: both lists are fetched at once
    ASSERT_TRUE(runUntil(
        [&] { return !chats.isEmpty() && chats.last().kind == Peer::ListKind::Ready && !contacts.isEmpty() &&
                     contacts.last().kind == Peer::ListKind::Ready; },
        kLivePeerProjectionDeadlineMs, "both lists Ready"));
    const ContactsView shown = contacts.last();
    ASSERT_EQ(shown.requests.size(), 1);
    EXPECT_EQ(shown.requests[0].userNumber, cidNumber);
    EXPECT_EQ(shown.requests[0].title, QStringLiteral("Cid"));
    EXPECT_TRUE(shown.requests[0].actionable);
    const ContactRow* beaRow = contactOf(shown, beaNumber);
    ASSERT_TRUE(beaRow);
    EXPECT_EQ(beaRow->decision, static_cast<int>(numberOf(Peer::Decision::Allowed)));
    EXPECT_EQ(beaRow->conversationId, beaChat);
    EXPECT_EQ(beaRow->section, QStringLiteral("B"));
    EXPECT_EQ(chatNumbers(chats.last()), (QStringList{dotNumber, beaNumber}));
    const ChatHeader header = projection->chatHeader(beaChat, beaNumber);
    EXPECT_TRUE(header.found);
    EXPECT_EQ(header.title, QStringLiteral("Bea"));
    EXPECT_TRUE(header.presenceKnown);

    // B writes: B's chat goes to the top once the list is fetched again.
    ASSERT_TRUE(kit::testing::sendLiveMessage(*client(), service().baseUrl(), bea->token(),
                                              kit::testing::LiveMessageRoute{beaChat, beaNumber, anna->profile.userId,
                                                                             annaNumber}));
    projection->refreshLists();
    ASSERT_TRUE(runUntil(
        [&] {
            return chatNumbers(chats.last()) == QStringList{beaNumber, dotNumber};
        },
        kLivePeerProjectionDeadlineMs, "B's chat on top"));

    // The service drops A's connection: 7 → 5 → 6 → 7, then both lists once.
    runFor(500);
    const qsizetype chatsBefore = chats.size();
    const qsizetype contactsBefore = contacts.size();
    const qsizetype statesBefore = anna->states.size();
    ASSERT_TRUE(control("POST", QStringLiteral("devices/%1/drop").arg(anna->session->localRuntime(true)->deviceId)));
    ASSERT_TRUE(runUntil([&] { return anna->states.size() >= statesBefore + 3 && anna->states.last().kind == K::Connected; },
                         kLivePeerProjectionDeadlineMs, "reconnected"));
    // The connect loop may pause (4) before it connects again.
    const QList<K> path = kinds(*anna).mid(statesBefore);
    EXPECT_EQ(path.mid(path.size() - 3), (QList<K>{K::Connecting, K::Syncing, K::Connected}));
    // Both lists are fetched again and the lifecycles come to rest. (Live events of the reconnect
    // may ask for further passes; the scripted tests count the passes exactly.)
    PeerProjectionProbe probe(*projection);
    ASSERT_TRUE(runUntil(
        [&] {
            return chats.size() > chatsBefore && contacts.size() > contactsBefore && !probe.chatsRefresh().running() &&
                   !probe.contactsRefresh().running() && !probe.chatsRefresh().isWanted() &&
                   !probe.contactsRefresh().isWanted();
        },
        kLivePeerProjectionDeadlineMs, "both lists refreshed"));
    EXPECT_TRUE(probe.presenceKnown());
    EXPECT_EQ(chatNumbers(chats.last()), (QStringList{beaNumber, dotNumber}));

    // The next projection of this profile shows the cache files before it asks the service.
    const ChatsView lastChats = chats.last();
    const ContactsView lastContacts = contacts.last();
    projection.reset();
    chats.clear();
    contacts.clear();
    projection = std::make_unique<PeerProjection>(*anna->session, annaNumber, [] {});
    watch(*projection);
    projection->start();  // the cached views are published inside the call, before any pass
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(chats[0], lastChats);
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].kind, Peer::ListKind::Ready);
    EXPECT_EQ(contacts[0].contacts, lastContacts.contacts);
    EXPECT_EQ(contacts[0].blocked, lastContacts.blocked);
    // The cache file keeps no relation revision, so a cached request cannot be answered until the
    // service's list arrives.
    ASSERT_EQ(contacts[0].requests.size(), 1);
    EXPECT_EQ(contacts[0].requests[0], (RequestRow{cidNumber, QStringLiteral("Cid"), lastContacts.requests[0].online, false}));
}

}  // namespace
}  // namespace vesk::app
