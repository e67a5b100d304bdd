// PeerProjection: construction, teardown, the start from the cached lists, the publications and
// the chat header. The refresh lifecycle's reactions and the two passes are in peer_refresh.cpp.
#include "app/peers/peer_projection.h"

#include "app/peers/peer_list_order.h"
#include "app/peers/peer_views.h"
#include "kit/session/application_session.h"

#include <utility>

namespace vesk::app {

// The parameters share their names with the members and are moved from, so the later initialisers
// read `this->timings`. They rely on `timings` being declared before the avatar projection and
// both lifecycles, since members are initialised in declaration order.
PeerProjection::PeerProjection(kit::ApplicationSession& session, QString ownNumber,
                               std::function<void()> sessionCheck, QObject* parent, AppTimings timings)
    : QObject(parent),
      session(session),
      ownNumber(std::move(ownNumber)),
      sessionCheck(std::move(sessionCheck)),
      timings(std::move(timings)),
      avatars(&session.avatarCache(), this->timings),
      chatsRefresh([this] { return refreshChatsPass(); }, this->timings.peerRefreshFirstRetryMs,
                   this->timings.peerRefreshRetryCapMs),
      contactsRefresh([this] { return refreshContactsPass(); }, this->timings.peerRefreshFirstRetryMs,
                      this->timings.peerRefreshRetryCapMs) {
    qRegisterMetaType<ChatsView>();
    qRegisterMetaType<ContactsView>();
    qRegisterMetaType<LookupView>();
    qRegisterMetaType<PeerNotice>();

    connect(&session, &kit::ApplicationSession::stateChanged, this, &PeerProjection::onSessionStateChanged);
    // A picture can belong to a row of either list, so both are published again. Publishing reads
    // sources back from the avatar projection, which a direct connection would do while that
    // object is still emitting.
    connect(
        &avatars, &AvatarProjection::changed, this,
        [this] {
            publishChats();
            publishContacts();
        },
        Qt::QueuedConnection);
    connect(
        &avatars, &AvatarProjection::refused, this,
        [this] {
            // `this->` picks the member, as the plain name would mean the constructor's parameter.
            // Calling an empty std::function throws, hence the test.
            if (this->sessionCheck) this->sessionCheck();
        },
        Qt::QueuedConnection);
    // ---- Live and runtime event reactions, avatar references (connections) ----
    qRegisterMetaType<kit::WebSocketEvent>();
    // A queued connection stores copies of the arguments until delivery, which needs their types
    // known to Qt's meta-object system.
    qRegisterMetaType<kit::RuntimeEvent>();
    connect(&avatars, &AvatarProjection::changed, this, &PeerProjection::publishOwnAvatar, Qt::QueuedConnection);
    connect(&session, &kit::ApplicationSession::applicationEvent, this, &PeerProjection::onLiveEvent,
            Qt::QueuedConnection);
    connect(&session, &kit::ApplicationSession::runtimeEvent, this, &PeerProjection::onRuntimeEvent,
            Qt::QueuedConnection);
    // ---- end of live and runtime event reactions, avatar references (connections) ----
}

PeerProjection::~PeerProjection() {
    alive = false;
    // Replacing the task destroys a running action's coroutine frame. The exit guard of a lookup
    // then runs and reads `alive`, so the flag has to be cleared by now or busyChanged would be
    // emitted from the destructor. The frame may also hold a RefreshHold on contactsRefresh, so it
    // goes before the lifecycles are cancelled.
    actionTask = kit::Task<void>{};
    contactsRefresh.cancel();
    chatsRefresh.cancel();
}

void PeerProjection::start() {
    const kit::CatalogResult<std::optional<QList<kit::ChatSummary>>> cachedChats =
        session.chatCatalog().cachedChats();
    // Two levels are tested: whether the catalogue gave an answer, and whether that answer holds a
    // list. Either one missing means NotCached, while a cached list with no entries is still
    // Ready.
    if (cachedChats.value && *cachedChats.value) {
        chatEntries = **cachedChats.value;
        chatsKind = Peer::ListKind::Ready;
    } else {
        chatsKind = Peer::ListKind::NotCached;
    }
    publishChats();

    const kit::CatalogResult<std::optional<kit::CachedContacts>> cachedContacts =
        session.contactCatalog().cachedContacts();
    if (cachedContacts.value && *cachedContacts.value) {
        contactsSnapshot = **cachedContacts.value;
        contactsKind = Peer::ListKind::Ready;
    } else {
        contactsKind = Peer::ListKind::NotCached;
    }
    publishContacts();

    // The flag has to fall before the session's state is looked at, because a refresh pass started
    // while it is set would only answer Deferred.
    starting = false;
    onSessionStateChanged();
}

void PeerProjection::publishChats() {
    // The wanted pictures are brought in line with the held lists first, since the view built next
    // asks for picture sources through the callback.
    syncAvatarReferences();
    emit chatsChanged(buildChatsView(chatsKind, chatsMessage, chatEntries, removingChats,
                                     [this](const QString& number) { return avatarSourceOf(number); }));
}

void PeerProjection::publishContacts() {
    syncAvatarReferences();
    emit contactsChanged(buildContactsView(contactsKind, contactsMessage, contactsSnapshot,
                                           [this](const QString& number) { return avatarSourceOf(number); }));
    // A shown person's relation follows the contacts (announced even when it did not change).
    refreshFoundLookup();
}

void PeerProjection::setLookup(const LookupView& view) {
    // The view is kept as well as emitted because refreshFoundLookup starts from the held copy
    // when the contacts change.
    lookupView = view;
    emit lookupChanged(lookupView);
}

ChatHeader PeerProjection::chatHeader(const QString& chatId, const QString& userNumber) const {
    if (chatsKind != Peer::ListKind::Ready || chatId.isEmpty() || userNumber.isEmpty()) return ChatHeader{};
    for (const kit::ChatSummary& entry : chatEntries) {
        // Both the id and the number have to match; a chat held under this id with another peer
        // gives the same default header as an unknown chat.
        if (entry.chatId != chatId || entry.peerNumber != userNumber) continue;
        ChatHeader header;
        header.found = true;
        header.deleted = entry.decision == kit::PeerDecision::AccountDeleted;
        header.title = header.deleted ? QString() : peerTitle(entry.peerDisplayName, entry.peerNumber);
        // An online flag held from an earlier pass counts only while the session is connected:
        // with peerOnline true and the connection lost, both presenceKnown and online come out
        // false. A deleted account gets no presence, title or picture.
        header.presenceKnown = presenceKnown && sessionConnected() && !header.deleted;
        header.online = header.presenceKnown && entry.peerOnline;
        header.avatarSource = header.deleted ? QString() : avatarSourceOf(userNumber);
        return header;
    }
    return ChatHeader{};
}

ChatRow PeerProjection::buildChatRow(const kit::ChatSummary& entry, bool removing) {
    // The `app::` qualifier selects the free function; without it the name would find this member,
    // which would call itself without end.
    return app::buildChatRow(entry, removing);
}

QList<ContactRow> PeerProjection::buildContactRows(const kit::CachedContacts& snapshot) {
    return app::buildContactRows(snapshot);
}

QList<ChatRow> PeerProjection::sortChatRows(QList<ChatRow> rows) {
    // The free function sorts in place, here on the by-value parameter, so a list the caller
    // passes as an lvalue keeps its own order.
    app::sortChatRows(rows);
    return rows;
}

bool PeerProjection::sessionConnected() const {
    const kit::NetworkStateKind state = session.sessionState().kind;
    // Syncing counts as connected too, so a drop from Connected to Syncing does not by itself hide
    // the presence in a chat header.
    return state == kit::NetworkStateKind::Syncing || state == kit::NetworkStateKind::Connected;
}

QString PeerProjection::avatarSourceOf(const QString& userNumber) const {
    return avatars.source(userNumber);
}

}  // namespace vesk::app
