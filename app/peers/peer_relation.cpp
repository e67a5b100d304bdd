/*
 * Scans the held contact lists from front to back and returns at the first entry with an equal
 * number. Blocked people are scanned before requests and requests before contacts, so a number
 * present in several lists gets the answer of the earliest scan. A matching contact goes through
 * contactRelation, which turns its send decision and chat id into a relation.
 */
#include "app/peers/peer_relation.h"

namespace vesk::app {

namespace {

Peer::Relation contactRelation(const kit::ContactRecord& contact) {
    switch (contact.decision) {
    case kit::PeerDecision::RequestPending:
        return Peer::Relation::ContactPending;
    case kit::PeerDecision::NotAuthorized:
        return Peer::Relation::ContactNoAccess;
    case kit::PeerDecision::Blocked:
    case kit::PeerDecision::AccountDeleted:
        return Peer::Relation::ContactUnavailable;
    case kit::PeerDecision::Allowed:
        return contact.conversationId.isEmpty() ? Peer::Relation::ContactAlready : Peer::Relation::ContactOpen;
    }
    // A decision outside the shared numbering reads as NotAuthorized, as in the contact rows.
    return Peer::Relation::ContactNoAccess;
}

}  // namespace

PeerRelation relationOf(const QString& number, const QString& ownNumber, Peer::ListKind contactsKind,
                        const kit::CachedContacts& lists) {
    if (number == ownNumber) return PeerRelation{Peer::Relation::Own, {}, false};
    // Until the lists are Ready, a missing number proves nothing, so they are not searched. The
    // own-number test stands above because it needs no list.
    if (contactsKind != Peer::ListKind::Ready) return PeerRelation{};
    for (const kit::BlockedUserRecord& blocked : lists.blocked) {
        if (blocked.userNumber == number) return PeerRelation{Peer::Relation::BlockedByMe, {}, false};
    }
    for (const kit::ContactRequestRecord& request : lists.incomingRequests) {
        if (request.userNumber == number) {
            return PeerRelation{Peer::Relation::Incoming, {}, request.relationRevision > 0};
        }
    }
    for (const kit::ContactRecord& contact : lists.contacts) {
        if (contact.userNumber != number) continue;
        const Peer::Relation relation = contactRelation(contact);
        // The chat id leaves only with ContactOpen: a RequestPending contact that holds one still
        // answers ContactPending with an empty id.
        return PeerRelation{relation, relation == Peer::Relation::ContactOpen ? contact.conversationId : QString(),
                            false};
    }
    return PeerRelation{};
}

}  // namespace vesk::app
