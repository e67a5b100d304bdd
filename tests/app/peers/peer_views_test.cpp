// The rows and views of the people lists built from catalogue records: titles, previews, the alert
// key, activity from unreadable times and beside a revoked newest message, decisions outside the
// numbering, and views that carry rows only when Ready, requests and blocked people in the
// catalogue's order.
#include "app/peers/peer_views.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

constexpr char kLater[] = "2026-03-01T10:00:00Z";
// The same instant as kLater in milliseconds since the Unix epoch; the two must be changed
// together.
constexpr std::int64_t kLaterMs = 1772359200000;
constexpr char kEarlier[] = "2026-02-01T10:00:00Z";

// The peer number is derived from the chat id, so id "2" gives number "42002", which later shows
// that pictures are asked for by number and not by chat id. Without a time the entry has no
// activity of its own.
kit::ChatSummary entry(const QString& chatId, const QString& name, const QString& lastMessageAt = {}) {
    kit::ChatSummary summary;
    summary.chatId = chatId;
    summary.peerNumber = QStringLiteral("4200") + chatId;
    summary.peerDisplayName = name;
    summary.peerOnline = true;
    summary.unreadCount = 4;
    summary.lastMessageAt = lastMessageAt;
    summary.decision = kit::PeerDecision::Allowed;
    return summary;
}

// Gives either an attachment or a text, not both. The spaces around the text are deliberate: the
// preview must keep them, while titles are trimmed.
kit::LocalItem item(kit::ItemDirection direction, kit::ItemState state, const QString& createdAt,
                    std::optional<kit::AttachmentKind> attachment = std::nullopt) {
    kit::LocalItem local;
    local.itemId = QStringLiteral("item");
    local.orderKey = QByteArray("\x01\x02", 2);
    local.direction = direction;
    local.messageState = state;
    local.createdAt = createdAt;
    if (attachment) {
        kit::LocalAttachment file;
        file.metadata.kind = *attachment;
        local.attachment = file;
    } else {
        local.body = QStringLiteral("  hello  ");
    }
    return local;
}

TEST(PeerViewsTest, AChatRowShowsTitleDeletionAndTheLatestItem) {
    using D = kit::ItemDirection;
    using S = kit::ItemState;
    // text says whether previewText must be the item's body, or empty when false; key says whether
    // the row must carry latestKey.
    struct Case {
        const char* what;
        std::optional<kit::LocalItem> latest;
        Peer::Preview preview;
        bool text;
        bool key;
    };
    // Among these cases only incoming, settled items have a key, the photo as much as the text;
    // outgoing, removed and pending ones do not. A removed item still shows its text as preview,
    // so the preview and the key have to be decided separately.
    const QList<Case> cases{
        {"no local item", std::nullopt, Peer::Preview::NoPreview, false, false},
        {"received text", item(D::Incoming, S::Settled, kEarlier), Peer::Preview::Text, true, true},
        {"outgoing text", item(D::Outgoing, S::Settled, kEarlier), Peer::Preview::Text, true, false},
        {"removed incoming", item(D::Incoming, S::Removed, kEarlier), Peer::Preview::Text, true, false},
        {"photo", item(D::Incoming, S::Settled, kEarlier, kit::AttachmentKind::Image), Peer::Preview::Photo, false, true},
        {"file", item(D::Incoming, S::Pending, kEarlier, kit::AttachmentKind::File), Peer::Preview::File, false, false},
    };
    for (const Case& c : cases) {
        // The entry's time is a month after the item's, so the expected activity is the entry's in
        // all cases, with or without an item.
        kit::ChatSummary summary = entry(QStringLiteral("1"), QStringLiteral("  Bea  "), QString::fromLatin1(kLater));
        summary.latestItem = c.latest;
        // The second argument comes back as row.removing; it is supplied by the caller and is not
        // part of the summary.
        const ChatRow row = buildChatRow(summary, true);
        EXPECT_EQ(row.title, QStringLiteral("Bea")) << c.what;
        // The row stores the preview as a plain int, hence the conversion of the enumerator
        // through numberOf.
        EXPECT_EQ(row.preview, static_cast<int>(numberOf(c.preview))) << c.what;
        EXPECT_EQ(row.previewText, c.text ? QStringLiteral("  hello  ") : QString()) << c.what;
        EXPECT_EQ(row.latestKey.has_value(), c.key) << c.what;
        EXPECT_EQ(row.activity, kLaterMs) << c.what << ": the later of the two times";
        EXPECT_EQ(row.unread, 4);
        EXPECT_TRUE(row.removing);
    }

    // A name of spaces and tabs trims to nothing, so the title falls back to the number "42002".
    // For a deleted account that fallback must not happen: the title stays empty and the deleted
    // flag tells the view what to show.
    kit::ChatSummary blank = entry(QStringLiteral("2"), QStringLiteral(" \t "));
    EXPECT_EQ(buildChatRow(blank, false).title, blank.peerNumber);
    blank.decision = kit::PeerDecision::AccountDeleted;
    const ChatRow deleted = buildChatRow(blank, false);
    EXPECT_TRUE(deleted.deleted);
    EXPECT_TRUE(deleted.title.isEmpty());
}

TEST(PeerViewsTest, ActivityIsTheLaterKnownTimeAndUnreadableTimesCountAsZero) {
    // "yesterday" cannot be parsed, and with no item there is no other time, which leaves 0. The
    // next two steps make one side readable at a time, so a bad time on either side must not hide
    // the good one on the other.
    kit::ChatSummary summary = entry(QStringLiteral("1"), QStringLiteral("Bea"), QStringLiteral("yesterday"));
    EXPECT_EQ(buildChatRow(summary, false).activity, 0);
    summary.latestItem = item(kit::ItemDirection::Outgoing, kit::ItemState::Pending, QString::fromLatin1(kLater));
    EXPECT_EQ(buildChatRow(summary, false).activity, kLaterMs) << "the item's time alone";
    summary.lastMessageAt = QString::fromLatin1(kLater);
    summary.latestItem->createdAt = QStringLiteral("not a time");
    EXPECT_EQ(buildChatRow(summary, false).activity, kLaterMs) << "the entry's time alone";
}

// The service names a revoked message's time as the chat's last one: that time, or an older one
// from a list fetched earlier, gives way to the newest shown item's; a later one is a message this
// device has not fetched yet and still counts.
TEST(PeerViewsTest, TheServiceTimeCountsOnlyWhenLaterThanTheNewestRevokedMessage) {
    // Lies between kEarlier and kLater, so the service's time can be placed before, at or after
    // the revocation.
    constexpr char kRevoked[] = "2026-02-15T10:00:00Z";
    constexpr std::int64_t kEarlierMs = 1769940000000;
    constexpr std::int64_t kRevokedMs = 1771149600000;
    // revokedAt is the time of the newest revoked message, empty when there is none; hasItem says
    // whether a shown item dated kEarlier is left.
    struct Case {
        const char* what;
        const char* lastMessageAt;
        const char* revokedAt;
        bool hasItem;
        std::int64_t activity;
    };
    // In the first case the service's 15 February is not later than the revoked 15 February, so it
    // is dropped and the item's 1 February gives 1769940000000. In the fourth, 1 March is later
    // and wins with 1772359200000. An empty or unreadable revoked time drops nothing, so 15
    // February stands and beats the item.
    const Case cases[] = {
        {"the revoked message's time", kRevoked, kRevoked, true, kEarlierMs},
        {"an older list's time", kEarlier, kRevoked, true, kEarlierMs},
        {"nothing shown is left", kRevoked, kRevoked, false, 0},
        {"a newer message not fetched yet", kLater, kRevoked, true, kLaterMs},
        {"no revoked message", kRevoked, "", true, kRevokedMs},
        {"an unreadable revoked time", kRevoked, "not a time", true, kRevokedMs},
    };
    for (const Case& c : cases) {
        kit::ChatSummary summary = entry(QStringLiteral("1"), QStringLiteral("Bea"), QString::fromLatin1(c.lastMessageAt));
        summary.revokedAt = QString::fromLatin1(c.revokedAt);
        // Without an item latestItem stays empty; once the service's time is dropped too, no time
        // is left and the activity is 0.
        if (c.hasItem) {
            summary.latestItem = item(kit::ItemDirection::Incoming, kit::ItemState::Settled, QString::fromLatin1(kEarlier));
        }
        EXPECT_EQ(buildChatRow(summary, false).activity, c.activity) << c.what;
    }
}

TEST(PeerViewsTest, ContactRequestAndBlockedRowsReadTheirRecords) {
    // The record is filled by position, so a change in its member order changes what this test
    // checks. The blank name and the alias are both given to show which fallback the title takes.
    kit::ContactRecord contact{QStringLiteral("4200009"), QStringLiteral("  "), QStringLiteral("Alias"), true,
                               static_cast<kit::PeerDecision>(7), 2, 3, QStringLiteral("chat-9"), std::nullopt};
    const ContactRow row = buildContactRow(contact);
    EXPECT_EQ(row.title, QStringLiteral("4200009")) << "the number, never the alias";
    // The title is the number here and starts with a digit, which puts the row in the "#" section
    // and not under a letter.
    EXPECT_EQ(row.section, QStringLiteral("#"));
    // An unknown value maps to the decision that grants nothing, so a number this build does not
    // know cannot make a contact look allowed. Blocked, checked below, is known and passes
    // through.
    EXPECT_EQ(row.decision, static_cast<int>(numberOf(Peer::Decision::NotAuthorized))) << "7 is outside the numbering";
    EXPECT_EQ(row.conversationId, QStringLiteral("chat-9"));
    contact.decision = kit::PeerDecision::Blocked;
    EXPECT_EQ(buildContactRow(contact).decision, static_cast<int>(numberOf(Peer::Decision::Blocked)));

    // The last member is the relation revision. With 0 the row is not actionable and with 1 it is,
    // which pins the boundary from both sides; relationOf treats revision 0 the same way.
    kit::ContactRequestRecord request{QStringLiteral("4200010"), QStringLiteral(" Cleo "), true, QString(), 0};
    EXPECT_EQ(buildRequestRow(request), (RequestRow{QStringLiteral("4200010"), QStringLiteral("Cleo"), true, false}));
    request.relationRevision = 1;
    EXPECT_TRUE(buildRequestRow(request).actionable);

    // With an empty name the blocked row also takes the number as its title, and the "A" in the
    // next member is not used.
    EXPECT_EQ(buildBlockedRow(kit::BlockedUserRecord{QStringLiteral("4200011"), QString(), QStringLiteral("A"), QString()}),
              (BlockedRow{QStringLiteral("4200011"), QStringLiteral("4200011")}));
}

TEST(PeerViewsTest, ViewsCarryRowsOnlyWhenReadyAndKeepTheCataloguesOrderOfRequestsAndBlocked) {
    // A default-constructed QLocale is a copy of the current default, so it must be taken before
    // setDefault(). The default belongs to the whole process and is put back at the end so that
    // later tests do not inherit it; fixing it keeps locale-dependent results the same on all
    // machines.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The older chat is listed first on purpose: the Ready view must turn the order round, and an
    // unsorted one would fail.
    const QList<kit::ChatSummary> entries{entry(QStringLiteral("1"), QStringLiteral("Old"), QString::fromLatin1(kEarlier)),
                                          entry(QStringLiteral("2"), QStringLiteral("New"), QString::fromLatin1(kLater))};
    const AvatarSourceOf picture = [](const QString& number) { return QStringLiteral("data:") + number; };

    // The entries are passed in for these kinds as well, so the empty rows show that the kind
    // drops them, while the message text is carried through.
    for (const Peer::ListKind kind : {Peer::ListKind::Loading, Peer::ListKind::NotCached, Peer::ListKind::Failed}) {
        const ChatsView view = buildChatsView(kind, PeerText::ChatListFailed, entries, {}, picture);
        EXPECT_EQ(view, (ChatsView{kind, PeerText::ChatListFailed, {}}));
    }
    // The set holds the ids of chats being removed. Id "1" is the older chat, so after sorting the
    // mark must be found on the second row: it follows the id and not the position.
    const ChatsView chats = buildChatsView(Peer::ListKind::Ready, PeerText::None, entries, {QStringLiteral("1")}, picture);
    // ASSERT stops the test here, because indexing a shorter list below would be out of range.
    ASSERT_EQ(chats.rows.size(), 2);
    EXPECT_EQ(chats.rows[0].title, QStringLiteral("New"));
    EXPECT_EQ(chats.rows[0].avatarSource, QStringLiteral("data:42002"));
    EXPECT_FALSE(chats.rows[0].removing);
    EXPECT_TRUE(chats.rows[1].removing);

    kit::CachedContacts snapshot;
    // The names in each of the three lists run against the alphabet. Contacts are sorted by title,
    // so Abe comes before Zoe; requests and blocked people keep this order, so Zed and Yan stay
    // first.
    snapshot.incomingRequests = {{QStringLiteral("3"), QStringLiteral("Zed"), false, {}, 1},
                                 {QStringLiteral("4"), QStringLiteral("Amy"), false, {}, 1}};
    snapshot.contacts = {{QStringLiteral("5"), QStringLiteral("Zoe"), {}, false, kit::PeerDecision::Allowed, 1, 1, {}, {}},
                         {QStringLiteral("6"), QStringLiteral("Abe"), {}, false, kit::PeerDecision::Allowed, 1, 1, {}, {}}};
    snapshot.blocked = {{QStringLiteral("7"), QStringLiteral("Yan"), {}, {}}, {QStringLiteral("8"), QStringLiteral("Bo"), {}, {}}};
    EXPECT_EQ(buildContactsView(Peer::ListKind::NotCached, PeerText::None, snapshot, picture),
              (ContactsView{Peer::ListKind::NotCached, PeerText::None, {}, {}, {}}));
    const ContactsView contacts = buildContactsView(Peer::ListKind::Ready, PeerText::None, snapshot, picture);
    ASSERT_EQ(contacts.requests.size(), 2);
    EXPECT_EQ(contacts.requests[0].title, QStringLiteral("Zed"));
    ASSERT_EQ(contacts.contacts.size(), 2);
    EXPECT_EQ(contacts.contacts[0].title, QStringLiteral("Abe"));
    EXPECT_EQ(contacts.contacts[0].avatarSource, QStringLiteral("data:6"));
    ASSERT_EQ(contacts.blocked.size(), 2);
    EXPECT_EQ(contacts.blocked[0].title, QStringLiteral("Yan"));
    QLocale::setDefault(previous);
}

}  // namespace
}  // namespace vesk::app
