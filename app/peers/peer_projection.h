// PeerProjection: what the open session knows about other people, as the records the interface
// shows: the chat list (ChatsView), the contact requests, contacts and blocked people
// (ContactsView), the lookup by number (LookupView), notices about people actions, a busy flag and
// the signed-in person's picture.
//
// Contract:
// - One instance per open session, made by the session worker on the "session" thread right after
//   the session's local runtime is open; the worker connects the six signals, then calls start.
//   Nothing is fetched or emitted during construction.
// - start shows the cached lists (kind Ready from a cache, NotCached without one), then reacts to
//   the session's current state once; until then every refresh pass answers Deferred.
// - Each publication rebuilds the whole view from the held lists and emits it whole; rows appear
//   only while the list's kind is Ready. A Ready list never returns to Loading or Failed: a failed
//   refresh after a success changes nothing shown.
// - The two lists are refreshed by one RefreshLifecycle each: the first time the session reaches
//   Connected (7), and again after a reconnect that went through Waiting (4) or Connecting (5);
//   7 → 6 → 7 refreshes only passes that were parked. A pass that finds the session not connected,
//   the projection starting, no runtime, or the sign-in refused answers Deferred; the sign-in
//   refused also calls sessionCheck. Failures back off by doubling (AppTimings).
// - chatHeader answers from the held chat list only; it never fetches.
// - The people actions (a contact mutation, a lookup, a chat removal) run one at a time: `busy`
//   gates them and actionTask holds the running one; each holds the lifecycle of the list whose
//   client it uses, so no refresh pass meets its call. A refused action is one failure notice
//   (a LookupFailed view for a lookup) and changes nothing else.
// - The destructor clears `alive` first, then destroys the action task and both lifecycles' runs:
//   their clean-up emits nothing.
//
// Concurrency: session thread only. The avatar projection's signals, the live events and the
// runtime events arrive through queued connections, so no reaction runs inside the emitting call;
// the session's stateChanged is connected directly (it is itself queued by the session). No lock.
#pragma once

#include "app/avatars/avatar_projection.h"
#include "app/model/chats_view.h"
#include "app/model/contacts_view.h"
#include "app/model/lookup_view.h"
#include "app/model/peer_notice.h"
#include "app/peers/chat_header.h"
#include "app/timings.h"
#include "kit/catalog/catalog_cache_records.h"
#include "kit/catalog/chat_catalog.h"
#include "kit/catalog/contact_catalog.h"
#include "kit/json/avatar_reference.h"

// moc cannot read the standard coroutine header; the generated code needs neither.
#ifndef Q_MOC_RUN
#include "app/peers/refresh_lifecycle.h"
#include "kit/coroutine/task.h"
#endif

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace vesk::kit {
class ApplicationSession;
}  // namespace vesk::kit
// The records of the live and runtime events the projection reacts to.
namespace vesk::kit {
struct WebSocketEvent;
struct RuntimeEvent;
}  // namespace vesk::kit

namespace vesk::app {

class PeerProjection : public QObject {
    Q_OBJECT

public:
    // `ownNumber` is the signed-in person's user number; `sessionCheck` (may be empty) is called
    // whenever the service says the sign-in is no longer valid. The session outlives the projection.
    PeerProjection(kit::ApplicationSession& session, QString ownNumber, std::function<void()> sessionCheck,
                   QObject* parent = nullptr, AppTimings timings = {});
    ~PeerProjection() override;
    PeerProjection(const PeerProjection&) = delete;
    PeerProjection& operator=(const PeerProjection&) = delete;

    // Shows the cached lists and reacts to the session's current state; called once, after wiring.
    void start();
    // Build and emit the current view.
    void publishChats();
    void publishContacts();
    // Stores the view and emits lookupChanged with it.
    void setLookup(const LookupView& view);
    // Asks both lists to refresh at once (a back-off wait is cut short; the back-off is kept) and
    // the pictures whose last fetch failed to be tried again; loaded ones are not asked again.
    void refreshLists();
    // The reaction to the session's state; connected to stateChanged and called once by start.
    void onSessionStateChanged();
    // The chat list's facts about the peer of the chat `chatId` with `userNumber`.
    ChatHeader chatHeader(const QString& chatId, const QString& userNumber) const;

    // The row builders and the chat order, as the views use them.
    static ChatRow buildChatRow(const kit::ChatSummary& entry, bool removing);
    static QList<ContactRow> buildContactRows(const kit::CachedContacts& snapshot);
    static QList<ChatRow> sortChatRows(QList<ChatRow> rows);

    // ---- Live and runtime event reactions, avatar references (public) ----
    // A live event of the session: message events ask for a chat list pass after a short pause,
    // presence events for a pass of both lists after the same pause; "chat.unread" sets the count
    // at once and asks for a pass now; "chat.message_send_decision" wants only the own picture
    // until both lists were fetched again and asks for both; "contact_requests.snapshot" asks for
    // the contacts. Others do nothing.
    void onLiveEvent(const vesk::kit::WebSocketEvent& event);
    // A message or attachment transfer announcement of the runtime schedules one re-read of the
    // chats' newest items, so a burst gives one read; other kinds do nothing.
    void onRuntimeEvent(const vesk::kit::RuntimeEvent& event);
    // Re-reads each chat's newest shown local item, its newest revoked message's time and unread
    // count and publishes the chat list; the item read replaces the one held, also an older one
    // (the held one was revoked or hidden since). Nothing without a Ready, non-empty list.
    void refreshPreviews();
    // The signed-in person's picture, given with every published snapshot.
    void setOwnAvatar(const std::optional<vesk::kit::AvatarReference>& reference);
    // ---- end of live and runtime event reactions, avatar references (public) ----

    // ---- People actions: contact mutations, lookup by number, chat removal (public) ----
    // One action runs at a time under `busy`; results arrive as notice, busyChanged, lookupChanged
    // and the list signals. Refusals raise one failure notice (detail None) and change nothing.
    // Sends a contact request to `number` (trimmed); the revision of a lookup of that same number is
    // reused, any other number is looked up first.
    void addContact(const QString& number);
    // Accept or decline the incoming request of `userNumber` at its held relation revision.
    void approve(const QString& userNumber);
    void reject(const QString& userNumber);
    void setBlocked(const QString& userNumber, bool blocked);
    // Removes the contact at the relation revision the service lists now; no success notice.
    void deleteContact(const QString& userNumber);
    // Starts a lookup of `number` (trimmed), cancelling a running one; blanks return to Idle.
    void findContact(const QString& number);
    // Removes the chat from the service and the list. An id that is not a lower-case UUID text is
    // refused before anything is recorded or sent.
    void deleteChat(const QString& chatId);
    // ---- end of people actions (public) ----

signals:
    void chatsChanged(vesk::app::ChatsView view);
    void contactsChanged(vesk::app::ContactsView view);
    void lookupChanged(vesk::app::LookupView view);
    void busyChanged(bool busy);
    void notice(vesk::app::PeerNotice notice);
    void ownAvatarChanged(QString source);

private:
    // Tests read the members and call the private operations through it.
    friend class PeerProjectionProbe;

    // The two refresh passes and what they share with the chat removal.
    kit::Task<RefreshLifecycle::Outcome> refreshChatsPass();
    kit::Task<RefreshLifecycle::Outcome> refreshContactsPass();
    void applyChats(QList<kit::ChatSummary> entries, std::uint64_t epoch);
    // Shows a fetched contacts snapshot (Ready) requested when mutationCounter was `mutations`.
    void applyContacts(const kit::ContactCatalogSnapshot& snapshot, std::uint64_t mutations);
    void markChatsFailed(PeerText message);
    // The session is in a connected state (6 or 7).
    bool sessionConnected() const;
    QString avatarSourceOf(const QString& userNumber) const;

    // Makes the avatar projection want the pictures of the people the lists name.
    void syncAvatarReferences();

    kit::ApplicationSession& session;
    QString ownNumber;
    std::function<void()> sessionCheck;
    AppTimings timings;
    AvatarProjection avatars;
    std::optional<kit::AvatarReference> ownAvatar;
    QString ownAvatarSource;
    std::uint64_t mutationCounter = 0;
    std::uint64_t chatsAppliedCounter = 0;
    std::uint64_t contactsAppliedCounter = 0;
    QSet<QString> avatarConflicts;
    Peer::ListKind chatsKind = Peer::ListKind::Loading;
    PeerText chatsMessage = PeerText::None;
    QList<kit::ChatSummary> chatEntries;
    std::uint64_t connectionEpoch = 0;
    bool presenceKnown = false;
    QSet<QString> removingChats;
    Peer::ListKind contactsKind = Peer::ListKind::Loading;
    PeerText contactsMessage = PeerText::None;
    kit::CachedContacts contactsSnapshot;
    LookupView lookupView;
    std::optional<std::int64_t> foundRelationRevision;
    bool alive = true;
    bool starting = true;
    bool catchUpPending = false;
    bool wasOffline = true;
    bool previewsRefreshScheduled = false;
    bool busy = false;
    bool lookupRunning = false;
    RefreshLifecycle chatsRefresh;
    RefreshLifecycle contactsRefresh;
    kit::Task<void> actionTask;

    // ---- Live and runtime event reactions, avatar references (private) ----
    // One gathering of the lists' references: per number the agreed reference (none when a list
    // says none or two lists disagree), and the texts of the disagreements found.
    struct AvatarGathering {
        QHash<QString, std::optional<kit::AvatarReference>> references;
        QSet<QString> conflicts;
        // The people with a reference every list agrees on.
        QHash<QString, kit::AvatarReference> agreed() const;
    };
    // The references of the held lists, whatever the relation counters say.
    AvatarGathering gatherAvatarReferences() const;
    static void noteAvatarReference(AvatarGathering& gathering, const QString& number,
                                    const std::optional<kit::AvatarReference>& reference);
    // "none", or "<id>:<revision>:<updatedAt>".
    static QString describeAvatarReference(const std::optional<kit::AvatarReference>& reference);
    // Wants `wanted` plus the own picture, keeping the cached files of the `listed` people (what
    // the held lists agree on), then publishes the own picture's source.
    void applyAvatarReferences(QHash<QString, kit::AvatarReference> wanted,
                               const QHash<QString, kit::AvatarReference>& listed);
    // Emits ownAvatarChanged when the own picture's source changed.
    void publishOwnAvatar();
    // Sets the count of the chat a "chat.unread" frame names, when the frame is well formed.
    void applyUnreadEvent(const QByteArray& frame);
    // ---- end of live and runtime event reactions, avatar references (private) ----

    // ---- People actions: contact mutations, lookup by number, chat removal (private) ----
    // What a contact action answers: none for success, a text for a failure, PeerText::None for a
    // failure already handed to sessionCheck (nothing is said).
    using ContactAction = std::function<kit::Task<std::optional<PeerText>>()>;
    // The connection precondition of every action: NoConnection while the network path is known to
    // be lost, ConnectionRecovering unless the device session is bound and the session connected.
    std::optional<PeerText> connectionRefusal() const;
    void raiseRefusal(PeerText code);
    // Sets `busy` and announces it.
    void takeBusy();
    // approve and reject: the request's revision is checked before the busy flag.
    void answerRequest(const QString& userNumber, bool accept);
    // Stores `task` in actionTask (destroying the one held before) and starts it.
    void startAction(kit::Task<void> task);
    kit::Task<void> mutateContacts(PeerText label, PeerText success, bool refreshChats, ContactAction action);
    kit::Task<void> lookUp(QString query);
    kit::Task<void> removeChat(QString chatId);
    // The shown Found lookup with its relation read again from the held lists.
    void refreshFoundLookup();
    // ---- end of people actions (private) ----
};

}  // namespace vesk::app
