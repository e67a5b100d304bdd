// PeerProjection: the reaction to the session's state, the explicit refresh of both lists and the
// two refresh passes with what they share with the chat removal and the contact mutations
// (applying a fetched chat list or contacts snapshot, showing a failed first load).
//
// Invariants: a pass answers Deferred without touching its list when it cannot run now (starting,
// not connected, no runtime, the projection going, the sign-in refused); a failure is shown only
// while the list has never been Ready; presenceKnown is set only by a list fetched within one
// connection (connectionEpoch unchanged while it was fetched).
#include "app/peers/peer_projection.h"

#include "app/peers/contact_outcome_text.h"
#include "kit/session/application_session.h"

namespace vesk::app {

namespace {

using Outcome = RefreshLifecycle::Outcome;
using State = kit::NetworkStateKind;

PeerText chatFailureText(const kit::CatalogFailure& failure) {
    if (failure.source == kit::CatalogSource::ChatRequest) {
        if (failure.chat == kit::ChatFailure::RateLimited) return PeerText::ChatListRateLimited;
        if (failure.chat == kit::ChatFailure::Unavailable) return PeerText::ChatListUnavailable;
    }
    return PeerText::ChatListFailed;
}

bool signInRefused(const kit::CatalogFailure& failure) {
    return failure.source == kit::CatalogSource::ChatRequest &&
           (failure.chat == kit::ChatFailure::UnusableToken || failure.chat == kit::ChatFailure::Unauthorized);
}

}  // namespace

void PeerProjection::refreshLists() {
    avatars.retryFailed();
    chatsRefresh.refreshNow();
    contactsRefresh.refreshNow();
}

void PeerProjection::onSessionStateChanged() {
    const State state = session.sessionState().kind;
    const bool connected = state == State::Syncing || state == State::Connected;
    avatars.setEnabled(connected);
    if (!connected) {
        ++connectionEpoch;
        presenceKnown = false;
    }
    if (state == State::WaitingToRetry || state == State::Connecting) {
        wasOffline = true;
        return;
    }
    if (state != State::Connected) return;
    if (wasOffline) catchUpPending = true;
    wasOffline = false;
    if (starting) return;  // start calls this again once the cached lists are shown
    if (catchUpPending) {
        catchUpPending = false;
        chatsRefresh.want();
        chatsRefresh.kick(timings.peerListPassDelayMs);
        contactsRefresh.want();
        contactsRefresh.kick(0);
    }
    if (chatsRefresh.takeDeferred()) chatsRefresh.kick(0);
    if (contactsRefresh.takeDeferred()) contactsRefresh.kick(0);
}

kit::Task<Outcome> PeerProjection::refreshChatsPass() {
    if (starting || !sessionConnected() || !alive) co_return Outcome::Deferred;
    if (chatsKind != Peer::ListKind::Ready) {
        chatsKind = Peer::ListKind::Loading;
        publishChats();
    }
    const std::uint64_t epoch = connectionEpoch;
    const std::uint64_t mutations = mutationCounter;
    kit::Task<kit::CatalogResult<kit::ChatCatalogSnapshot>> refresh = session.chatCatalog().refresh();
    const kit::CatalogResult<kit::ChatCatalogSnapshot> result = co_await refresh;
    if (!alive) co_return Outcome::Deferred;
    if (result.value && result.value->chats) {
        chatsAppliedCounter = mutations;
        applyChats(*result.value->chats, epoch);
        co_return Outcome::Applied;
    }
    if (result.failure.source == kit::CatalogSource::Local) co_return Outcome::Deferred;
    if (signInRefused(result.failure)) {
        if (sessionCheck) sessionCheck();
        co_return Outcome::Deferred;
    }
    markChatsFailed(chatFailureText(result.failure));
    co_return Outcome::Failed;
}

kit::Task<Outcome> PeerProjection::refreshContactsPass() {
    if (starting || !sessionConnected() || !alive) co_return Outcome::Deferred;
    if (contactsKind != Peer::ListKind::Ready) {
        contactsKind = Peer::ListKind::Loading;
        publishContacts();
    }
    const std::uint64_t mutations = mutationCounter;
    kit::Task<kit::CatalogResult<kit::ContactCatalogSnapshot>> refresh = session.contactCatalog().refresh();
    const kit::CatalogResult<kit::ContactCatalogSnapshot> result = co_await refresh;
    if (!alive) co_return Outcome::Deferred;
    if (result.value) {
        applyContacts(*result.value, mutations);
        co_return Outcome::Applied;
    }
    if (result.failure.source == kit::CatalogSource::Local) co_return Outcome::Deferred;
    const bool contactCall = result.failure.source == kit::CatalogSource::ContactRequest;
    if (contactCall && (result.failure.contact == kit::ContactOutcome::UnusableToken ||
                        result.failure.contact == kit::ContactOutcome::Unauthorized)) {
        if (sessionCheck) sessionCheck();
        co_return Outcome::Deferred;
    }
    if (contactsKind != Peer::ListKind::Ready) {
        contactsKind = Peer::ListKind::Failed;
        contactsMessage = contactCall ? contactOutcomeText(result.failure.contact) : PeerText::ContactsUpdateFailed;
        publishContacts();
    }
    co_return Outcome::Failed;
}

void PeerProjection::applyChats(QList<kit::ChatSummary> entries, std::uint64_t epoch) {
    chatEntries = std::move(entries);
    presenceKnown = sessionConnected() && connectionEpoch == epoch;
    chatsKind = Peer::ListKind::Ready;
    publishChats();
}

void PeerProjection::applyContacts(const kit::ContactCatalogSnapshot& snapshot, std::uint64_t mutations) {
    contactsAppliedCounter = mutations;
    contactsSnapshot = kit::CachedContacts{snapshot.contacts, snapshot.incomingRequests, snapshot.blocked};
    contactsKind = Peer::ListKind::Ready;
    publishContacts();
}

void PeerProjection::markChatsFailed(PeerText message) {
    if (chatsKind == Peer::ListKind::Ready) return;
    chatsKind = Peer::ListKind::Failed;
    chatsMessage = message;
    publishChats();
}

}  // namespace vesk::app
