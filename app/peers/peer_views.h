// The builders of the people views: one row per catalogue record, and the whole ChatsView and
// ContactsView from the held lists, each in the order the interface shows (peer_list_order.h).
//
// Contract:
// - A row's title is the display name trimmed, or the number when that leaves nothing; a chat whose
//   peer's account is deleted has an empty title. The alias is never shown.
// - A chat's activity is the later of its last-message time and its latest local item's time
//   (milliseconds since 1970 UTC); an unreadable or missing time counts as 0 and never fails a row.
//   The last-message time counts only when it is later than the chat's newest revoked message the
//   runtime knows (the service still names a revoked message's time): a chat whose newest messages
//   were revoked shows the time of the newest one still shown, or 0 without one, while a message
//   the service knows of and this device has not fetched yet still raises it.
// - A chat's latestKey is present only for a received incoming latest item.
// - A contact decision outside the shared numbering reads as NotAuthorized.
// - A view carries rows only when its kind is Ready; requests and blocked people keep the
//   catalogue's order, chats and contacts are sorted whole on every build.
//
// Pure; the avatar sources come from the caller.
#pragma once

#include "app/model/chats_view.h"
#include "app/model/contacts_view.h"
#include "kit/catalog/catalog_cache_records.h"
#include "kit/catalog/chat_catalog.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace vesk::app {

// The picture of the person with a number, as a data URL or empty.
using AvatarSourceOf = std::function<QString(const QString& userNumber)>;

// The display name trimmed, or `number` when that leaves nothing.
QString peerTitle(const QString& displayName, const QString& number);

// The row of one chat, without its picture.
ChatRow buildChatRow(const kit::ChatSummary& entry, bool removing);
RequestRow buildRequestRow(const kit::ContactRequestRecord& request);
// The row of one contact with its heading, without its picture.
ContactRow buildContactRow(const kit::ContactRecord& contact);
BlockedRow buildBlockedRow(const kit::BlockedUserRecord& blocked);
// The contacts' rows in contact order, without pictures.
QList<ContactRow> buildContactRows(const kit::CachedContacts& snapshot);

ChatsView buildChatsView(Peer::ListKind kind, PeerText message, const QList<kit::ChatSummary>& entries,
                         const QSet<QString>& removing, const AvatarSourceOf& avatarSource);
ContactsView buildContactsView(Peer::ListKind kind, PeerText message, const kit::CachedContacts& snapshot,
                               const AvatarSourceOf& avatarSource);

}  // namespace vesk::app
