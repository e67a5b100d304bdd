// The row and view builders of the people lists (see the header).
#include "app/peers/peer_views.h"

#include "app/peers/peer_list_order.h"
#include "kit/http/value_checks.h"

#include <algorithm>

namespace vesk::app {

namespace {

// Milliseconds since 1970 UTC. The 0 for a missing or unreadable time loses to a real later time
// in buildChatRow's maximum, so one bad text cannot spoil the row.
std::int64_t timeOrZero(const QString& text) {
    if (text.isEmpty()) return 0;
    return kit::parseRfc3339(text).value_or(0);
}

// The switch has no default, so a value outside the listed decisions falls through to the last
// return. Known values keep the kit number while the fallback takes its number from
// Peer::Decision, so the two numberings must stay equal.
int decisionNumber(kit::PeerDecision decision) {
    switch (decision) {
    case kit::PeerDecision::Allowed:
    case kit::PeerDecision::RequestPending:
    case kit::PeerDecision::NotAuthorized:
    case kit::PeerDecision::Blocked:
    case kit::PeerDecision::AccountDeleted:
        return static_cast<int>(kit::numberOf(decision));
    }
    return static_cast<int>(numberOf(Peer::Decision::NotAuthorized));
}

}  // namespace

QString peerTitle(const QString& displayName, const QString& number) {
    const QString trimmed = displayName.trimmed();
    return trimmed.isEmpty() ? number : trimmed;
}

ChatRow buildChatRow(const kit::ChatSummary& entry, bool removing) {
    ChatRow row;
    row.conversationId = entry.chatId;
    row.userNumber = entry.peerNumber;
    row.deleted = entry.decision == kit::PeerDecision::AccountDeleted;
    // Skipping peerTitle for a deleted account also skips its fallback to the number, which would
    // otherwise appear as the title. The row still carries the number in userNumber.
    row.title = row.deleted ? QString() : peerTitle(entry.peerDisplayName, entry.peerNumber);
    row.online = entry.peerOnline;
    std::int64_t itemTime = 0;
    if (const std::optional<kit::LocalItem>& item = entry.latestItem) {
        // An attachment decides the preview before the body is looked at, so previewText stays
        // unset for a photo or file even when the item has a body.
        if (item->attachment) {
            row.preview = static_cast<int>(numberOf(item->attachment->metadata.kind == kit::AttachmentKind::Image
                                                        ? Peer::Preview::Photo
                                                        : Peer::Preview::File));
        } else {
            row.preview = static_cast<int>(numberOf(Peer::Preview::Text));
            row.previewText = item->body;
        }
        // An outgoing or unsettled latest item leaves latestKey unset, while newestKey and
        // newestMessageId below are taken from the item whatever its direction or state.
        if (item->direction == kit::ItemDirection::Incoming && item->messageState == kit::ItemState::Settled) {
            row.latestKey = item->orderKey;
        }
        row.newestKey = item->orderKey;
        row.newestMessageId = item->messageId;
        itemTime = timeOrZero(item->createdAt);
    } else {
        row.preview = static_cast<int>(numberOf(Peer::Preview::NoPreview));
    }
    std::int64_t serviceTime = timeOrZero(entry.lastMessageAt);
    // The comparison includes equality because the service may still name the revoked message's
    // own time. With a last message and a revocation both at 10:05 and a local item at 10:00,
    // serviceTime drops to 0 and activity becomes 10:00; a last message at 10:07 would stay and
    // win.
    if (!entry.revokedAt.isEmpty() && serviceTime <= timeOrZero(entry.revokedAt)) serviceTime = 0;
    row.activity = std::max(serviceTime, itemTime);
    row.unread = entry.unreadCount;
    row.removing = removing;
    return row;
}

RequestRow buildRequestRow(const kit::ContactRequestRecord& request) {
    // The last value is the same test relationOf uses for an incoming request, so both must change
    // together: revision 0 gives a row that is not actionable.
    return RequestRow{request.userNumber, peerTitle(request.displayName, request.userNumber), request.online,
                      request.relationRevision > 0};
}

ContactRow buildContactRow(const kit::ContactRecord& contact) {
    ContactRow row;
    row.userNumber = contact.userNumber;
    row.title = peerTitle(contact.displayName, contact.userNumber);
    row.online = contact.online;
    row.decision = decisionNumber(contact.decision);
    row.conversationId = contact.conversationId;
    // Needs row.title to be set first: a contact without a display name gets its heading from the
    // number.
    row.section = contactSection(row.title);
    return row;
}

BlockedRow buildBlockedRow(const kit::BlockedUserRecord& blocked) {
    return BlockedRow{blocked.userNumber, peerTitle(blocked.displayName, blocked.userNumber)};
}

QList<ContactRow> buildContactRows(const kit::CachedContacts& snapshot) {
    QList<ContactRow> rows;
    rows.reserve(snapshot.contacts.size());
    for (const kit::ContactRecord& contact : snapshot.contacts) rows.append(buildContactRow(contact));
    sortContactRows(rows);
    return rows;
}

ChatsView buildChatsView(Peer::ListKind kind, PeerText message, const QList<kit::ChatSummary>& entries,
                         const QSet<QString>& removing, const AvatarSourceOf& avatarSource) {
    ChatsView view{kind, message, {}};
    // Entries held while the list is loading or failed are ignored, but kind and message still
    // reach the caller.
    if (kind != Peer::ListKind::Ready) return view;
    view.rows.reserve(entries.size());
    for (const kit::ChatSummary& entry : entries) {
        ChatRow row = buildChatRow(entry, removing.contains(entry.chatId));
        // Called once per entry, so the caller must pass a callable that is set: invoking an empty
        // std::function throws.
        row.avatarSource = avatarSource(entry.peerNumber);
        view.rows.append(std::move(row));
    }
    sortChatRows(view.rows);
    return view;
}

ContactsView buildContactsView(Peer::ListKind kind, PeerText message, const kit::CachedContacts& snapshot,
                               const AvatarSourceOf& avatarSource) {
    ContactsView view{kind, message, {}, {}, {}};
    if (kind != Peer::ListKind::Ready) return view;
    view.requests.reserve(snapshot.incomingRequests.size());
    for (const kit::ContactRequestRecord& request : snapshot.incomingRequests) {
        view.requests.append(buildRequestRow(request));
    }
    view.contacts = buildContactRows(snapshot);
    // Pictures are looked up by each row's own number, not by its position in the snapshot, so
    // filling them in after the sort cannot mismatch them.
    for (ContactRow& row : view.contacts) row.avatarSource = avatarSource(row.userNumber);
    view.blocked.reserve(snapshot.blocked.size());
    for (const kit::BlockedUserRecord& blocked : snapshot.blocked) view.blocked.append(buildBlockedRow(blocked));
    return view;
}

}  // namespace vesk::app
