// Reads the members of a PeerProjection that no public operation shows, for the people tests.
#pragma once

#include "app/peers/peer_projection.h"

#include <utility>

namespace vesk::app {

class PeerProjectionProbe {
public:
    explicit PeerProjectionProbe(PeerProjection& projection) : projection_(projection) {}

    Peer::ListKind chatsKind() const { return projection_.chatsKind; }
    Peer::ListKind contactsKind() const { return projection_.contactsKind; }
    PeerText chatsMessage() const { return projection_.chatsMessage; }
    PeerText contactsMessage() const { return projection_.contactsMessage; }
    const QList<kit::ChatSummary>& chatEntries() const { return projection_.chatEntries; }
    std::uint64_t connectionEpoch() const { return projection_.connectionEpoch; }
    bool presenceKnown() const { return projection_.presenceKnown; }
    RefreshLifecycle& chatsRefresh() const { return projection_.chatsRefresh; }
    RefreshLifecycle& contactsRefresh() const { return projection_.contactsRefresh; }

    // ---- Event reactions and avatar references ----
    // Shows `entries` as the chat list of kind `kind` (a pass or the cache would).
    void setChats(Peer::ListKind kind, QList<kit::ChatSummary> entries) const {
        projection_.chatsKind = kind;
        projection_.chatEntries = std::move(entries);
    }
    void setContacts(Peer::ListKind kind, kit::CachedContacts snapshot) const {
        projection_.contactsKind = kind;
        projection_.contactsSnapshot = std::move(snapshot);
    }
    const kit::CachedContacts& contactsSnapshot() const { return projection_.contactsSnapshot; }
    // Both lists count as fetched after the last change of relations.
    void markListsApplied() const {
        projection_.chatsAppliedCounter = projection_.mutationCounter;
        projection_.contactsAppliedCounter = projection_.mutationCounter;
    }
    std::uint64_t mutationCounter() const { return projection_.mutationCounter; }
    // The relation changes both lists' last applied fetches had seen; equal to mutationCounter when current.
    std::uint64_t chatsAppliedCounter() const { return projection_.chatsAppliedCounter; }
    std::uint64_t contactsAppliedCounter() const { return projection_.contactsAppliedCounter; }
    const QSet<QString>& avatarConflicts() const { return projection_.avatarConflicts; }
    bool previewsRefreshScheduled() const { return projection_.previewsRefreshScheduled; }
    AppTimings& timings() const { return projection_.timings; }
    // ---- end of event reactions and avatar references ----

    // ---- People actions ----
    bool busy() const { return projection_.busy; }
    bool lookupRunning() const { return projection_.lookupRunning; }
    std::optional<std::int64_t> foundRelationRevision() const { return projection_.foundRelationRevision; }
    const QSet<QString>& removingChats() const { return projection_.removingChats; }
    const LookupView& lookupView() const { return projection_.lookupView; }
    // ---- end of people actions ----

private:
    PeerProjection& projection_;
};

}  // namespace vesk::app
