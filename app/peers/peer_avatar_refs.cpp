// PeerProjection: which people's pictures the avatar projection is asked for, and the signed-in
// person's own picture.
//
// Rules: a person's picture is wanted only while no relation changed since both lists were fetched
// (the three counters agree), only from a Ready list whose decision for the person is Allowed, and
// only when every list naming the person carries the same reference; a person this account blocked
// never gets one. A disagreement shows no picture and asks each list for one more pass, once per new
// disagreement. The own number always takes the own reference, whatever a list says. A picture
// not wanted for a while keeps its cached file as long as the lists still give its reference.
#include "app/peers/peer_projection.h"

#include <utility>

namespace vesk::app {

PeerProjection::AvatarGathering PeerProjection::gatherAvatarReferences() const {
    AvatarGathering gathering;
    if (chatsKind == Peer::ListKind::Ready) {
        for (const kit::ChatSummary& entry : chatEntries) {
            noteAvatarReference(gathering, entry.peerNumber,
                                entry.decision == kit::PeerDecision::Allowed ? entry.peerAvatar : std::nullopt);
        }
    }
    if (contactsKind == Peer::ListKind::Ready) {
        for (const kit::ContactRecord& contact : contactsSnapshot.contacts) {
            noteAvatarReference(gathering, contact.userNumber,
                                contact.decision == kit::PeerDecision::Allowed ? contact.avatar : std::nullopt);
        }
    }
    // Blocked people are known even from a list that is not shown; they override every other list.
    for (const kit::BlockedUserRecord& blocked : contactsSnapshot.blocked) {
        gathering.references.insert(blocked.userNumber, std::nullopt);
    }
    return gathering;
}

QHash<QString, kit::AvatarReference> PeerProjection::AvatarGathering::agreed() const {
    QHash<QString, kit::AvatarReference> agreed;
    for (auto it = references.constBegin(); it != references.constEnd(); ++it) {
        if (it.value()) agreed.insert(it.key(), *it.value());
    }
    return agreed;
}

void PeerProjection::syncAvatarReferences() {
    AvatarGathering gathering = gatherAvatarReferences();
    if (mutationCounter != chatsAppliedCounter || mutationCounter != contactsAppliedCounter) {
        applyAvatarReferences({}, gathering.agreed());
        return;
    }

    bool newConflict = false;
    for (const QString& conflict : std::as_const(gathering.conflicts)) {
        if (!avatarConflicts.contains(conflict)) {
            newConflict = true;
            break;
        }
    }
    if (newConflict) {
        chatsRefresh.want();
        chatsRefresh.kick(timings.peerAvatarConflictPassDelayMs);
        contactsRefresh.want();
        contactsRefresh.kick(timings.peerAvatarConflictPassDelayMs);
    }
    avatarConflicts = std::move(gathering.conflicts);

    const QHash<QString, kit::AvatarReference> wanted = gathering.agreed();
    applyAvatarReferences(wanted, wanted);
}

void PeerProjection::noteAvatarReference(AvatarGathering& gathering, const QString& number,
                                         const std::optional<kit::AvatarReference>& reference) {
    const auto stored = gathering.references.find(number);
    if (stored == gathering.references.end()) {
        gathering.references.insert(number, reference);
        return;
    }
    if (*stored == reference) return;
    gathering.conflicts.insert(number + QLatin1Char('/') + describeAvatarReference(*stored) + QLatin1Char('/') +
                               describeAvatarReference(reference));
    // A third list naming the person compares with no reference.
    *stored = std::nullopt;
}

QString PeerProjection::describeAvatarReference(const std::optional<kit::AvatarReference>& reference) {
    if (!reference) return QStringLiteral("none");
    return reference->avatarId + QLatin1Char(':') + QString::number(reference->avatarRevision) + QLatin1Char(':') +
           reference->avatarUpdatedAt;
}

void PeerProjection::applyAvatarReferences(QHash<QString, kit::AvatarReference> wanted,
                                           const QHash<QString, kit::AvatarReference>& listed) {
    if (ownAvatar) {
        wanted.insert(ownNumber, *ownAvatar);
    } else {
        wanted.remove(ownNumber);
    }
    avatars.reconcile(wanted, listed);
    publishOwnAvatar();
}

void PeerProjection::publishOwnAvatar() {
    const QString source = ownAvatar ? avatars.source(ownNumber) : QString();
    if (source == ownAvatarSource) return;
    ownAvatarSource = source;
    emit ownAvatarChanged(ownAvatarSource);
}

void PeerProjection::setOwnAvatar(const std::optional<kit::AvatarReference>& reference) {
    if (reference == ownAvatar) return;
    ownAvatar = reference;
    syncAvatarReferences();
}

}  // namespace vesk::app
