// Reads the members of a PeerProjection that no public operation shows, for the people tests.
#pragma once

#include "app/peers/peer_projection.h"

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

private:
    PeerProjection& projection_;
};

}  // namespace vesk::app
