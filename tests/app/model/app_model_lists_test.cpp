// The model's people lists, look-up, notices and alerts, over the real AppModel and a scripted
// worker on the real session thread.
#include "app/model/app_model.h"
#include "app/model/peer_text.h"
#include "app/support/scripted_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <limits>

namespace vesk::app {
namespace {

using testing::ScriptedModel;
using testing::ScriptedWorker;

// Both derived texts come from the id, so chat("c1", 2) has the number "number-c1" and the title
// "Title c1". The tests below spell those strings out, so a changed prefix has to be changed there
// too. Fields not set here keep the defaults of ChatRow.
ChatRow chat(const char* id, std::int64_t unread, bool removing = false) {
    ChatRow row;
    row.conversationId = QString::fromLatin1(id);
    row.userNumber = QStringLiteral("number-") + row.conversationId;
    row.title = QStringLiteral("Title ") + row.conversationId;
    row.unread = unread;
    row.removing = removing;
    return row;
}

// The rows are taken by value and moved into the view. The message keeps its default, since a
// ready list has nothing to report.
ChatsView readyChats(QList<ChatRow> rows) {
    ChatsView view;
    view.kind = Peer::ListKind::Ready;
    view.rows = std::move(rows);
    return view;
}

// Every test starts from a new model that has already reached Home. A failed assertion in SetUp
// stops the test body from running, so the tests need not check the starting root themselves.
class ModelLists : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scripted_.sendRoot(AppModel::Root::Home)); }

    // The lambda holds its own copy of the view, so the worker's emission does not depend on the
    // caller's object. Callers assert the returned value before they read the model, because their
    // expectations mean nothing if the view was not delivered.
    bool sendChats(const ChatsView& view) {
        return scripted_.send([view](ScriptedWorker& worker) { emit worker.chatsChanged(view); });
    }
    // One contacts view carries requests, contacts and blocked people together, so there is no way
    // here to send one of the three lists alone.
    bool sendContacts(const ContactsView& view) {
        return scripted_.send([view](ScriptedWorker& worker) { emit worker.contactsChanged(view); });
    }

    AppModel& model() { return scripted_.model(); }

    ScriptedModel scripted_;
};

TEST_F(ModelLists, ChatListBecomesRowsAndACappedUnreadTotal) {
    // The unread counts are 64-bit, one for each chat row, while the expected total is an int. The
    // cases are about what happens between those two widths.
    struct Case {
        QList<std::int64_t> unread;
        int total;
    };
    // Both limits are held as 64-bit values, so they can stand in the unread lists without
    // narrowing. The cast to int is made just where the expected total is written.
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    constexpr std::int64_t kLongMax = std::numeric_limits<std::int64_t>::max();
    // A total stops at the largest int: kIntMax and 5 give kIntMax, not a wrapped negative number.
    // A negative count adds nothing, so -3 and 4 give 4 rather than 1. The pair kIntMax - 1 and 1
    // lands exactly on the limit, where an off-by-one in the cap would show.
    const Case cases[] = {
        {{}, 0},
        {{kIntMax, 5}, static_cast<int>(kIntMax)},
        {{-3, 4}, 4},
        {{kLongMax, kLongMax, 1}, static_cast<int>(kIntMax)},  // a 64-bit sum would overflow
        {{kIntMax - 1, 1}, static_cast<int>(kIntMax)},
        {{2, 0, 3}, 5},
    };
    // The cases share one model, so each list also has to replace the one before it. If totals
    // added up across views, the case 2, 0, 3 would not come out as 5 after the capped case before
    // it.
    for (const Case& c : cases) {
        QList<ChatRow> rows;
        for (qsizetype index = 0; index < c.unread.size(); ++index) {
            // The temporary byte array lives until the end of this full expression. That is long
            // enough, because chat() copies the characters into a QString before it returns.
            rows.append(chat(QByteArray::number(index).constData(), c.unread.at(index)));
        }
        // A new spy for each case counts the announcements of that view alone, so the expected
        // count stays 1 however many cases have run.
        QSignalSpy peers(&model(), &AppModel::peersChanged);
        ASSERT_TRUE(sendChats(readyChats(rows)));
        EXPECT_EQ(model().unreadTotal(), c.total) << ::testing::PrintToString(c.unread);
        EXPECT_EQ(peers.count(), 1);
        // This has to be a fatal check, because the loop below reads rows by index and would
        // otherwise ask for rows that are not there.
        ASSERT_EQ(model().chats()->count(), rows.size());
        for (qsizetype index = 0; index < rows.size(); ++index) {
            // A negative count is left out of the total but shown as it came.
            EXPECT_EQ(model().chats()->row(static_cast<int>(index)).value(QStringLiteral("unread")).toLongLong(),
                      c.unread.at(index));
        }
    }
}

TEST_F(ModelLists, ChatRowCarriesEveryEntryAndTheListItsState) {
    ChatRow row = chat("c1", 2);
    row.online = true;
    row.deleted = true;
    // The preview kind travels as a plain int in the row, and the interface is expected to get
    // that same int back, not an enum value.
    row.preview = static_cast<int>(numberOf(Peer::Preview::Photo));
    row.previewText = QStringLiteral("hi");
    row.activity = 1700000000123;
    row.avatarSource = QStringLiteral("data:image/png;base64,AA==");
    // The key is set here but has no entry in the expected map. Since the whole map is compared,
    // the test fails if the key ever shows up in the row given to the interface.
    row.latestKey = QByteArray("key");
    ASSERT_TRUE(sendChats(readyChats({row})));
    const QVariantMap shown = model().chats()->row(0);
    const QVariantMap expected{
        {QStringLiteral("conversationId"), QStringLiteral("c1")},
        {QStringLiteral("userNumber"), QStringLiteral("number-c1")},
        {QStringLiteral("title"), QStringLiteral("Title c1")},
        {QStringLiteral("online"), true},
        {QStringLiteral("avatarSource"), row.avatarSource},
        {QStringLiteral("deleted"), true},
        {QStringLiteral("preview"), row.preview},
        {QStringLiteral("previewText"), QStringLiteral("hi")},
        {QStringLiteral("activity"), QVariant::fromValue<qint64>(1700000000123)},
        {QStringLiteral("unread"), QVariant::fromValue<qint64>(2)},
        {QStringLiteral("removing"), false},
    };
    // Comparing the whole map catches an extra entry as well as a missing or wrong one, so a new
    // field in the shown row has to be added to the expected map.
    EXPECT_EQ(shown, expected);
    // QVariant can compare numbers of different types as equal, so the type is checked separately.
    // The value 1700000000123 needs more than 32 bits, and a narrower type would lose part of it.
    EXPECT_EQ(shown.value(QStringLiteral("activity")).typeId(), QMetaType::LongLong);

    // The failed view has no rows, and it replaces the ready one completely: the row sent before
    // goes away and the unread total falls from 2 to 0. The message arrives as a PeerText value
    // and is read back as a sentence.
    ChatsView failed;
    failed.kind = Peer::ListKind::Failed;
    failed.message = PeerText::ChatListRateLimited;
    ASSERT_TRUE(sendChats(failed));
    EXPECT_EQ(model().chatsKind(), Peer::ListKind::Failed);
    EXPECT_EQ(model().chatsMessage(), QStringLiteral("Too many requests. Retry later."));
    EXPECT_EQ(model().chats()->count(), 0);
    EXPECT_EQ(model().unreadTotal(), 0);
}

TEST_F(ModelLists, ContactsViewReplacesAllThreeListsWithOneNotice) {
    // The first view gives each of the three lists one row, so the second view can show that lists
    // with unchanged content are replaced as well.
    ContactsView view;
    view.kind = Peer::ListKind::Ready;
    view.requests = {RequestRow{QStringLiteral("r1"), QStringLiteral("Rita"), true, true}};
    view.contacts = {ContactRow{QStringLiteral("k1"), QStringLiteral("Karl"), false,
                                static_cast<int>(numberOf(Peer::Decision::RequestPending)), QStringLiteral("chat-k1"),
                                QStringLiteral("K"), QString()}};
    view.blocked = {BlockedRow{QStringLiteral("b1"), QStringLiteral("Bert")}};
    ASSERT_TRUE(sendContacts(view));
    EXPECT_EQ(model().requests()->row(0),
              (QVariantMap{{QStringLiteral("userNumber"), QStringLiteral("r1")},
                           {QStringLiteral("title"), QStringLiteral("Rita")},
                           {QStringLiteral("online"), true},
                           {QStringLiteral("actionable"), true}}));
    EXPECT_EQ(model().contacts()->row(0).value(QStringLiteral("decision")).toInt(),
              static_cast<int>(numberOf(Peer::Decision::RequestPending)));
    EXPECT_EQ(model().contacts()->row(0).value(QStringLiteral("conversationId")), QStringLiteral("chat-k1"));
    EXPECT_EQ(model().blocked()->row(0).value(QStringLiteral("title")), QStringLiteral("Bert"));

    // Only the contacts change; every list is still replaced, and the interface hears once.
    view.contacts.front().title = QStringLiteral("Karla");
    // The spies are made after the first view, so they count the second one alone. The row counts
    // stay at 1 throughout, which means that countChanged here marks a replaced list and not a
    // different number of rows.
    QSignalSpy peers(&model(), &AppModel::peersChanged);
    QSignalSpy requestsReplaced(model().requests(), &RowsModel::countChanged);
    QSignalSpy contactsReplaced(model().contacts(), &RowsModel::countChanged);
    QSignalSpy blockedReplaced(model().blocked(), &RowsModel::countChanged);
    ASSERT_TRUE(sendContacts(view));
    EXPECT_EQ(peers.count(), 1);
    EXPECT_EQ(requestsReplaced.count(), 1);
    EXPECT_EQ(contactsReplaced.count(), 1);
    EXPECT_EQ(blockedReplaced.count(), 1);
    EXPECT_EQ(model().contacts()->row(0).value(QStringLiteral("title")), QStringLiteral("Karla"));

    ContactsView failed;
    failed.kind = Peer::ListKind::Failed;
    failed.message = PeerText::ContactsUnavailable;
    ASSERT_TRUE(sendContacts(failed));
    EXPECT_EQ(model().contactsKind(), Peer::ListKind::Failed);
    EXPECT_EQ(model().contactsMessage(), QStringLiteral("Contacts are temporarily unavailable."));
    // A count cannot be negative, so a sum of zero proves that each of the three lists is empty.
    EXPECT_EQ(model().requests()->count() + model().contacts()->count() + model().blocked()->count(), 0);
}

TEST_F(ModelLists, RequestChatOpensOnlyAChatThatStays) {
    // The three chats differ in one respect each: "kept" passes the filter set next, "going" is
    // being removed, and "hidden" is an ordinary chat that the filter leaves out.
    ASSERT_TRUE(sendChats(readyChats({chat("kept", 0), chat("going", 0, true), chat("hidden", 0)})));
    model().chats()->setFilter(QStringLiteral("Title kept"));
    ASSERT_EQ(model().chats()->count(), 1);

    QSignalSpy requested(&model(), &AppModel::chatRequested);
    model().requestChat(QStringLiteral("going"));
    model().requestChat(QStringLiteral("unknown"));
    // Neither a chat that is being removed nor an id missing from the list raises the signal. The
    // request is dropped without any answer to the caller.
    EXPECT_EQ(requested.count(), 0);
    model().requestChat(QStringLiteral("hidden"));  // the search filter does not matter
    ASSERT_EQ(requested.count(), 1);
    // The caller passes nothing but the id. The title and the number in the signal are looked up
    // by the model, even for a row the filter hides.
    EXPECT_EQ(requested.front(), (QVariantList{QStringLiteral("hidden"), QStringLiteral("Title hidden"),
                                               QStringLiteral("number-hidden")}));

    // Changing the root does not empty the chat list, so "kept" is still known to the model. The
    // count staying at 1 therefore shows that being away from Home is enough to refuse the
    // request.
    ASSERT_TRUE(scripted_.sendRoot(AppModel::Root::SignedOut));
    model().requestChat(QStringLiteral("kept"));
    EXPECT_EQ(requested.count(), 1);
}

TEST_F(ModelLists, LookupNoticesAndAlertsReachTheInterface) {
    EXPECT_EQ(model().lookupRelation(), Peer::Relation::Stranger);
    EXPECT_EQ(model().lookupMessage(), QString());

    LookupView found;
    found.kind = Peer::LookupKind::Found;
    found.query = QStringLiteral("123");
    found.title = QStringLiteral("Nina");
    found.online = true;
    found.relation = Peer::Relation::ContactOpen;
    found.conversationId = QStringLiteral("chat-n");
    found.actionable = true;
    // The view fills seven properties, yet one lookupChanged is expected for the whole of it.
    QSignalSpy lookup(&model(), &AppModel::lookupChanged);
    ASSERT_TRUE(scripted_.send([found](ScriptedWorker& worker) { emit worker.lookupChanged(found); }));
    EXPECT_EQ(lookup.count(), 1);
    EXPECT_EQ(model().lookupKind(), Peer::LookupKind::Found);
    EXPECT_EQ(model().lookupQuery(), QStringLiteral("123"));
    EXPECT_EQ(model().lookupTitle(), QStringLiteral("Nina"));
    EXPECT_TRUE(model().lookupOnline());
    EXPECT_EQ(model().lookupRelation(), Peer::Relation::ContactOpen);
    EXPECT_EQ(model().lookupConversationId(), QStringLiteral("chat-n"));
    EXPECT_TRUE(model().lookupActionable());

    LookupView failed;
    failed.kind = Peer::LookupKind::LookupFailed;
    failed.message = PeerText::LookupOffline;
    ASSERT_TRUE(scripted_.send([failed](ScriptedWorker& worker) { emit worker.lookupChanged(failed); }));
    EXPECT_EQ(model().lookupMessage(), QStringLiteral("Couldn't search. Check your connection."));

    QSignalSpy notices(&model(), &AppModel::noticeRaised);
    // The expected text is built by peerNoticeText, the function that joins the two parts, so this
    // checks that the notice is passed on and not how it is worded.
    const PeerNotice notice{true, PeerText::ContactListRefreshFailed, PeerText::ContactRequestSent};
    ASSERT_TRUE(scripted_.send([notice](ScriptedWorker& worker) { emit worker.peerNotice(notice); }));
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.front(), (QVariantList{true, peerNoticeText(notice)}));

    // The busy flag has no signal of its own. It is announced through peersChanged, like the
    // people lists.
    QSignalSpy peers(&model(), &AppModel::peersChanged);
    ASSERT_TRUE(scripted_.send([](ScriptedWorker& worker) { emit worker.peerBusyChanged(true); }));
    EXPECT_TRUE(model().peerBusy());
    EXPECT_EQ(peers.count(), 1);

    QSignalSpy alerts(&model(), &AppModel::messageAlert);
    // The two message ids are different so that a swap of messageId and withdraws would show in
    // the compared argument list.
    const MessageAlert alert{QStringLiteral("chat-n"), QStringLiteral("Nina"), 1, QStringLiteral("hello"),
                             QStringLiteral("message-2"), QStringLiteral("message-1")};
    ASSERT_TRUE(scripted_.send([alert](ScriptedWorker& worker) { emit worker.messageAlert(alert); }));
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.front(),
              (QVariantList{alert.chat, alert.title, alert.preview, alert.text, alert.messageId, alert.withdraws}));
    // The same alert is sent again away from Home and must be dropped, so the count stays at 1.
    ASSERT_TRUE(scripted_.sendRoot(AppModel::Root::SignedOut));
    ASSERT_TRUE(scripted_.send([alert](ScriptedWorker& worker) { emit worker.messageAlert(alert); }));
    EXPECT_EQ(alerts.count(), 1);
}

// The model clears nothing of the people state by itself when the session closes: the worker's
// empty views do.
TEST_F(ModelLists, SignOutEmptiesThePeopleStateThroughTheWorkersEmptyViews) {
    ContactsView contacts;
    contacts.kind = Peer::ListKind::Ready;
    contacts.contacts = {ContactRow{}};
    contacts.contacts.front().userNumber = QStringLiteral("k1");
    contacts.requests = {RequestRow{}};
    contacts.requests.front().userNumber = QStringLiteral("r1");
    contacts.blocked = {BlockedRow{QStringLiteral("b1"), QStringLiteral("Bert")}};
    LookupView found;
    found.kind = Peer::LookupKind::Found;
    found.relation = Peer::Relation::Incoming;
    ASSERT_TRUE(sendChats(readyChats({chat("c1", 7)})));
    // The remaining people state is filled with non-default values in one go, so that the empty
    // values expected at the end cannot be left over from the start.
    ASSERT_TRUE(scripted_.send([contacts, found](ScriptedWorker& worker) {
        emit worker.contactsChanged(contacts);
        emit worker.lookupChanged(found);
        emit worker.peerBusyChanged(true);
        emit worker.ownAvatarChanged(QStringLiteral("data:image/png;base64,AA=="));
    }));

    ASSERT_TRUE(scripted_.sendRoot(AppModel::Root::SignedOut));
    // The row, the total of 7 and the busy flag all survive the root change. Code that shows these
    // lists after sign-out cannot rely on the root alone to have emptied them.
    EXPECT_EQ(model().chats()->count(), 1);
    EXPECT_EQ(model().unreadTotal(), 7);
    EXPECT_TRUE(model().peerBusy());

    // Default-built views do the clearing. Their default kinds are what the model reports
    // afterwards: Loading for the chats and Idle for the look-up, with the relation going from
    // Incoming back to Stranger.
    ASSERT_TRUE(scripted_.send([](ScriptedWorker& worker) {
        emit worker.chatsChanged(ChatsView{});
        emit worker.contactsChanged(ContactsView{});
        emit worker.lookupChanged(LookupView{});
        emit worker.peerBusyChanged(false);
        emit worker.ownAvatarChanged(QString());
    }));
    EXPECT_EQ(model().chats()->count() + model().requests()->count() + model().contacts()->count() +
                  model().blocked()->count(),
              0);
    EXPECT_EQ(model().unreadTotal(), 0);
    EXPECT_EQ(model().chatsKind(), Peer::ListKind::Loading);
    EXPECT_FALSE(model().peerBusy());
    EXPECT_EQ(model().lookupKind(), Peer::LookupKind::Idle);
    EXPECT_EQ(model().lookupRelation(), Peer::Relation::Stranger);
    EXPECT_EQ(model().avatarSource(), QString());
}

TEST_F(ModelLists, PeopleCommandsGoOutAsTheyCame) {
    // The model neither trims nor checks these arguments: " 12 " keeps its spaces and an empty
    // number is still sent on. Any such check has to be made elsewhere.
    model().refreshPeers();
    model().deleteChat(QStringLiteral("c1"));
    model().findContact(QStringLiteral(" 12 "));
    model().addContact(QString());
    model().approveRequest(QStringLiteral("u1"));
    model().rejectRequest(QStringLiteral("u2"));
    model().setBlocked(QStringLiteral("u3"), true);
    model().deleteContact(QStringLiteral("u4"));
    // Queued calls run in the order they were made, so once the last one is logged the seven
    // before it have been logged too.
    ASSERT_TRUE(scripted_.waitForCalls(QStringLiteral("deleteContact"), 1));
    QList<QPair<QString, QVariantList>> calls;
    // The model queues start by itself, so that call is left out before the comparison. The order
    // of the remaining calls is compared as well as their arguments.
    for (const auto& call : scripted_.log().snapshot()) {
        if (call.slot != QLatin1String("start")) calls.append({call.slot, call.arguments});
    }
    const QList<QPair<QString, QVariantList>> expected = {
        {QStringLiteral("refreshPeers"), {}},
        {QStringLiteral("deleteChat"), {QStringLiteral("c1")}},
        {QStringLiteral("findContact"), {QStringLiteral(" 12 ")}},
        {QStringLiteral("addContact"), {QString()}},
        {QStringLiteral("approveRequest"), {QStringLiteral("u1")}},
        {QStringLiteral("rejectRequest"), {QStringLiteral("u2")}},
        {QStringLiteral("setBlocked"), {QStringLiteral("u3"), true}},
        {QStringLiteral("deleteContact"), {QStringLiteral("u4")}},
    };
    EXPECT_EQ(calls, expected);
}

}  // namespace
}  // namespace vesk::app
