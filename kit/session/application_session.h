// ApplicationSession: the client layer's object for one signed-in session. It owns the feature
// clients, the chat and contact catalogues and the conversation service for its whole life, and
// while the local runtime is open the Runtime, the AttachmentWork and the CatalogCache of the
// profile. It holds the session state and relays the runtime's change announcements.
//
// Contract:
// - Everything runs on the session thread: the constructor, every operation, every task and every
//   runtime callback. No lock is taken; no operation blocks or suspends except the Tasks.
// - stateChanged and deviceSessionBoundChanged are never emitted inside the operation that changes
//   the session: each change queues one emission on the session's thread, so a listener reads the
//   members as they are when the emission arrives (after closeLocalRuntime both find Closed).
//   applicationEvent, runtimeEvent and deferredMutationRefused are emitted directly.
// - Once each account sync has completed, the conversation service's deferred edits and revokes
//   are read again: deferredMutationRefused names the chat of each one a round gave up since
//   (a final refusal, or its limit of rejections), once.
// - The runtime, the attachment work and the catalogue cache exist together: one successful open
//   creates all three, one close destroys them (attachment work, then the cache, then the runtime).
//   generation and opening are non-zero and deviceId non-empty exactly while they exist; opening
//   counts the runtime opens of the whole process and never repeats, since the generation starts
//   again at 1 for every new runtime and the new facade may take the freed one's address.
// - currentWorkId grows on every open and close (and whenever network work starts); work begun
//   under an older id no longer changes the session.
// - Without a runtime, or once ending is set, the forwarding operations answer failure kind
//   NoRuntime and never touch the runtime; localRuntime is then empty and every LocalRuntime
//   handed out earlier stops being current.
// - Destruction closes the runtime first (as closeLocalRuntime), then the remaining members go in
//   reverse order of declaration; the emissions queued by that close are dropped with the object.
//
// Secrets: the registration key travels only in the RegistrationKeyAnswer, which wipes itself;
// the session logs nothing.
#pragma once

// moc cannot read the standard coroutine header; the generated code needs none of these.
#ifndef Q_MOC_RUN
#include "kit/account/abuse_reports.h"
#include "kit/account/conversation_notifications.h"
#include "kit/account/profile_client.h"
#include "kit/account_sync/key_lookups.h"
#include "kit/attachment/attachment_exchange.h"
#include "kit/auth/authentication.h"
#include "kit/auth/authentication_environment.h"
#include "kit/avatar/avatar_cache.h"
#include "kit/catalog/catalog_cache.h"
#include "kit/catalog/catalog_environment.h"
#include "kit/catalog/chat_catalog.h"
#include "kit/catalog/chat_client.h"
#include "kit/catalog/contact_catalog.h"
#include "kit/catalog/contact_client.h"
#include "kit/conversation/conversation_environment.h"
#include "kit/conversation/conversation_service.h"
#include "kit/coroutine/task.h"
#include "kit/runtime/registration_key_answer.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_event_hub.h"
#include "kit/runtime/runtime_result.h"
#include "kit/session/network_work_item.h"
#include "kit/session/session_records.h"
#include "kit/websocket/websocket_records.h"
#endif
// ---- Network work ----
#ifndef Q_MOC_RUN
#include "kit/network/reachability_source.h"
#include "kit/random_source.h"
#include "kit/session/account_sync_passes.h"
#endif
// ---- end network work ----

#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vesk::kit {

// What ApplicationSession::openLocalRuntime answered.
enum class OpenFailure : std::int32_t {
    None = 0,           // the runtime is open (state RuntimeOpen)
    Refused = 1,        // ending, already open, or overtaken by a newer open or close
    SignedOut = 2,      // no signed-in profile (state Unauthorized)
    OwnerMismatch = 3,  // the signed-in profile is another user's (Failed "profile owner mismatch")
    Busy = 4,           // the profile's runtime is in use elsewhere (state Idle)
    Failed = 5,         // not created ("create N") or not prepared ("bootstrap") (state Failed)
};

// What ApplicationSession::logOut answered.
enum class LogoutOutcome : std::int32_t {
    Completed = 0,     // logged out: the ordered logout was carried out, or the unbound logout accepted
    Unreachable = 1,   // the ordered logout got no answer; the runtime is closed, the journal entry waits
    Failed = 2,        // refused or not carried out
    NeedsBinding = 3,  // no bound device and the registration is not unconfirmed: the work restarted
};

class AttachmentWork;

namespace testing {
class SessionProbe;
}  // namespace testing

class ApplicationSession final : public QObject {
    Q_OBJECT

public:
    using OpenFailure = vesk::kit::OpenFailure;

    // The session worker passes the signed-in profile's user id, the label "Halvo Windows" and no
    // parent. `environment` and `authentication` are not owned and outlive the session. Builds
    // every client, catalogue and the conversation service; opens nothing, emits nothing.
    ApplicationSession(const AuthenticationEnvironment& environment, Authentication& authentication, QString userId,
                       QString clientLabel, SessionOptions options, QObject* parent = nullptr);
    ~ApplicationSession() override;
    ApplicationSession(const ApplicationSession&) = delete;
    ApplicationSession& operator=(const ApplicationSession&) = delete;

    // ---- The local runtime (session_runtime.cpp) ----

    // Opens the profile's runtime under the data folder's secrets root, prepares it and builds the
    // attachment work and the catalogue cache. openTimeoutMs goes unchanged to openRuntime (the
    // worker passes 250 and retries a Busy answer itself).
    OpenFailure openLocalRuntime(std::uint32_t openTimeoutMs);
    // Takes everything of the open runtime down in its fixed order; a second call right after the
    // first does nothing.
    void closeLocalRuntime();

    // {runtime, generation, deviceId} while a runtime is open, the session is not ending and, when
    // requireBound, the device session is bound; otherwise empty.
    std::optional<LocalRuntime> localRuntime(bool requireBound) const;

    // ---- The forwarding operations ----

    RuntimeResult<RegistrationKeyAnswer> registrationKey();
    RuntimeResult<RegistrationKeyAnswer> acknowledgeRegistrationKey();
    // The runtime's cancel status; 1 and 2 also make the attachment work drop the transfer's pass.
    RuntimeResult<std::uint32_t> cancelAttachment(const QString& transferId);
    void scheduleAttachmentWork(bool resetRetries);
    // Ask the network work for a delivery round, and tell it the person's presence changed; both
    // do nothing while no network work runs.
    void requestDelivery();
    void personPresenceChanged();
    // Starts the read-report task unless it runs, or when there is no open, bound runtime.
    void startReadReports();
    // Waits until a delivery round begun after `ticket` has settled `id` (tracked: a hide's
    // mutation id, else an outbox row id); Unsettled without usable network work.
    Task<Delivery> awaitDelivery(QString id, bool tracked, std::uint64_t ticket);

    // ---- The session state ----

    // Stores the state, stops or wakes the attachment work, starts read reports on Connected and
    // queues stateChanged.
    void applyNetworkState(const NetworkState& state);
    // applyNetworkState only when workId is still currentWorkId.
    void publishNetworkState(const NetworkState& state, std::uint64_t workId);
    // The gate of the attachment work: a runtime, not ending, a bound device session, the network
    // not known to be down, state Syncing or Connected, and a bearer token available.
    bool attachmentWorkAllowed() const;

    // ---- Accessors (read-only views of the members; the clients and catalogues are the session's
    // own, handed out for their operations) ----

    const NetworkState& sessionState() const noexcept { return state_; }
    bool isDeviceSessionBound() const noexcept { return deviceSessionBound_; }
    std::optional<bool> networkPathAvailable() const noexcept { return networkAvailable_; }
    bool isEnding() const noexcept { return ending_; }
    std::uint64_t currentWorkId() const noexcept { return currentWorkId_; }
    const QString& userId() const noexcept { return userId_; }
    ConversationService& conversations() noexcept { return conversations_; }
    ChatCatalog& chatCatalog() noexcept { return chatCatalog_; }
    ContactCatalog& contactCatalog() noexcept { return contactCatalog_; }
    ChatClient& chatClient() noexcept { return chatClient_; }
    ContactClient& contactClient() noexcept { return contactClient_; }
    // The people's pictures of this profile ("avatars-v1" in the profile folder), usable while the
    // local runtime is open and the session is not ending; also the context of the avatar calls.
    AvatarCache& avatarCache() noexcept { return avatarCache_; }
    // ---- Abuse reports ----
    // The abuse reports client of the report dialog; it reads the evidence from this session's
    // runtime and takes the chats with a person from the cached chat list.
    AbuseReports& abuseReports() noexcept { return abuseReports_; }
    // ---- end abuse reports ----
    // The chats' notification settings client of the settings dialog; the message alerts make
    // their own so that neither blocks the other.
    ConversationNotifications& notificationSettings() noexcept { return notifications_; }
    // The profile client of the profile editor.
    ProfileClient& profileClient() noexcept { return profile_; }

signals:
    void stateChanged();
    void deviceSessionBoundChanged();
    void applicationEvent(const vesk::kit::WebSocketEvent& event);
    void runtimeEvent(const vesk::kit::RuntimeEvent& event);
    // An edit or revoke of `chatId` whose wait had answered Pending was given up for good.
    void deferredMutationRefused(const QString& chatId);

private:
    friend class testing::SessionProbe;

    // The four functions each catalogue is given, bound to this session.
    CatalogEnvironment catalogEnvironment();
    ConversationEnvironment conversationEnvironment();
    // True while `local` names this session's runtime, its opening and its generation and the
    // session is not ending.
    bool isCurrent(const LocalRuntime& local) const;
    // The ids of the cached chat list's chats with the person `number` (abuse reports).
    QStringList chatsWith(const QString& number) const;
    // Queues one emission of the signal on this object's thread.
    void queueStateChanged();
    void queueDeviceSessionBoundChanged();
    // Wakes the attachment work for a message event that is not an incoming one.
    void wakeOnRuntimeEvent(const RuntimeEvent& event);
    // After a completed sync: deferredMutationRefused for each deferred record given up since.
    void reportRefusedDeferred();
    // The runtime just opened: prepares it and answers its device id, or none (then "bootstrap").
    std::optional<QString> prepareRuntime(Runtime& runtime, RuntimeGeneration generation,
                                          const AuthenticatedProfile& profile);

    // Members in declaration order; destruction runs in reverse (the runtime's members go before
    // the conversation service, the catalogues and the clients).
    const AuthenticationEnvironment& environment_;
    Authentication& authentication_;
    QString userId_;
    QString clientLabel_;
    SessionOptions options_;
    KeyLookupContext keyLookup_;
    ChatClient chatClient_;
    ContactClient contactClient_;
    AttachmentHttpContext attachmentContext_;
    AvatarCache avatarCache_;
    ProfileClient profile_;
    ConversationNotifications notifications_;
    AbuseReports abuseReports_;  // abuse reports
    ChatCatalog chatCatalog_;
    ContactCatalog contactCatalog_;
    ConversationService conversations_;
    std::unique_ptr<Runtime> runtime_;
    // Where the next inbox drain of the open runtime fetches from; survives its connections, and
    // each runtime opened starts at 0.
    AccountInboxFetchResume inboxFetchResume_;
    std::unique_ptr<AttachmentWork> attachmentWork_;
    std::unique_ptr<CatalogCache> catalogCache_;
    RuntimeGeneration generation_;
    std::uint64_t opening_ = 0;
    QString deviceId_;
    NetworkState state_;
    bool deviceSessionBound_ = false;
    bool ending_ = false;
    std::uint64_t currentWorkId_ = 0;
    std::optional<bool> networkAvailable_;
    std::uint64_t syncCounter_ = 0;
    std::uint64_t lastCompletedSync_ = 0;
    QHash<QString, std::int32_t> deliveryOutcomes_;
    bool readReportsRunning_ = false;
    Task<> readReportTask_;
    Task<> networkTask_;
    // The runtime's C entries openLocalRuntime opens with: the real ones (tests replace single
    // entries to give answers the real runtime cannot).
    RuntimeEntries runtimeEntries_;

    // ---- Network work (network_work.h, network_work.cpp, session_network.cpp) ----
public:
    class NetworkWork;

    // Starts a new network work, destroying the running one first: Enrolling is published and the
    // work runs until its first suspension before this returns. False, changing nothing, without a
    // runtime or device id, or once ending.
    bool startNetworkWork();
    // Starts the network work again after the registration key was confirmed: only from Failed,
    // once the last work has ended, and when its enrolment was not rejected.
    bool resumeAfterRegistrationKey();
    // Whether the last network work ended (Failed) on an enrolment the service rejected: the
    // runtime's record is in state Rejected or RejectedPermanently. The session worker uses it,
    // with a missing device id, to offer the installation reset.
    bool registrationUnconfirmed();

    // The account sync's counters: the tickets handed out (one when a sync begins, one more when a
    // round takes a delivery request), and the ticket of the last sync that completed.
    std::uint64_t syncCounter() const noexcept { return syncCounter_; }
    std::uint64_t lastCompletedSync() const noexcept { return lastCompletedSync_; }

    // What each network work is built with: the path monitor's reachability source (the program's
    // QNetworkInformation source by default; tests script one), the random source of its jitter,
    // and the account sync's passes. Set before startNetworkWork; a running work keeps its own.
    struct NetworkSeams {
        ReachabilitySource* reachability = networkInformationSource();
        RandomSource* random = &systemRandomSource();
        AccountSyncPasses passes = accountSyncPasses();
    };
    void setNetworkSeams(NetworkSeams seams) { networkSeams_ = std::move(seams); }

private:
    void beginNetworkWork();
    bool networkTaskEnded() const;
    // The runtime's enrolment record is in state Rejected or RejectedPermanently.
    bool enrollmentRejected();
    // Appends an item of `kind` to the running work's queue and wakes it; nothing without a work.
    void queueNetworkWorkItem(NetworkWorkItemKind kind);

    NetworkWork* networkWork_ = nullptr;  // set by the running work, cleared when it ends
    NetworkSeams networkSeams_;
    // ---- end network work ----

    // ---- Logout (session_logout.cpp) ----
public:
    using LogoutOutcome = vesk::kit::LogoutOutcome;

    // Ends the session on this device and at the service. A bound device leaves in order: every
    // task of the session stops, the authentication drains, the runtime gives the logout
    // transcript, the ordered logout is sent and the journal carries out the answer. A device
    // never bound (registration unconfirmed) closes the runtime and tells the service. Once begun
    // the session is ending for good: it never reopens its runtime, and the caller destroys or
    // replaces it. Failed at once without a runtime or device id, or when a logout already began.
    Task<LogoutOutcome> logOut();

private:
    Task<LogoutOutcome> completeOrderedLogout(LogoutTranscript transcript, OrderedLogoutHttpResponse::Answer answer);
    Task<LogoutOutcome> logOutUnboundSession();
    // ---- end logout ----

    // ---- Read reports (session_read_reports.cpp) ----
    // The read-report task begun under `workId`: reports the runtime's unreported read points,
    // oldest first, until none is left; clears readReportsRunning however it ends.
    Task<> reportReadPoints(std::uint64_t workId);
    // ---- end read reports ----
};

}  // namespace vesk::kit
