// The relation rule: what a person found by number is to the signed-in account, read from the
// held contact lists. The first matching rule wins:
//   1. the signed-in person's own number: Own (whatever the lists say or whether they are known);
//   2. the contacts list is not Ready: Stranger;
//   3. a blocked entry: BlockedByMe;
//   4. an incoming request: Incoming, actionable when its relation revision is above 0;
//   5. a contact, by its send decision: RequestPending → ContactPending, NotAuthorized →
//      ContactNoAccess, Blocked or AccountDeleted → ContactUnavailable, Allowed → ContactOpen with
//      the contact's chat id, or ContactAlready when it has none;
//   6. otherwise Stranger.
// Each list is searched from its start; the first entry with an equal number decides.
//
// Pure.
#pragma once

#include "app/model/peer.h"
#include "kit/catalog/catalog_cache_records.h"

#include <QString>

namespace vesk::app {

struct PeerRelation {
    Peer::Relation relation = Peer::Relation::Stranger;
    QString conversationId;   // ContactOpen only
    bool actionable = false;  // Incoming only

    friend bool operator==(const PeerRelation&, const PeerRelation&) = default;
};

PeerRelation relationOf(const QString& number, const QString& ownNumber, Peer::ListKind contactsKind,
                        const kit::CachedContacts& lists);

}  // namespace vesk::app
