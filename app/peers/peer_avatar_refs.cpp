// PeerProjection: which people's pictures the avatar projection is asked for. The people of the
// Ready lists whose decision is Allowed, under the reference their list carries; never a person
// this account blocked. (The avatar references' full rules, with disagreements between the lists
// and the signed-in person's own picture, extend this file.)
#include "app/peers/peer_projection.h"

namespace vesk::app {

void PeerProjection::syncAvatarReferences() {
    QHash<QString, kit::AvatarReference> wanted;
    if (chatsKind == Peer::ListKind::Ready) {
        for (const kit::ChatSummary& entry : chatEntries) {
            if (entry.decision == kit::PeerDecision::Allowed && entry.peerAvatar) {
                wanted.insert(entry.peerNumber, *entry.peerAvatar);
            }
        }
    }
    if (contactsKind == Peer::ListKind::Ready) {
        for (const kit::ContactRecord& contact : contactsSnapshot.contacts) {
            if (contact.decision == kit::PeerDecision::Allowed && contact.avatar) {
                wanted.insert(contact.userNumber, *contact.avatar);
            }
        }
    }
    for (const kit::BlockedUserRecord& blocked : contactsSnapshot.blocked) wanted.remove(blocked.userNumber);
    avatars.reconcile(wanted);
}

}  // namespace vesk::app
