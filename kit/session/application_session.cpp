// ApplicationSession: construction, the session state, the forwarding operations and the relay of
// runtime events. The opening and closing of the local runtime are in session_runtime.cpp.
#include "kit/session/application_session.h"

#include "kit/attachment/attachment_work.h"

#include "posix/paths.h"
#include "windows/logout_layout.h"

#include <QMetaObject>

#include <utility>

namespace vesk::kit {
namespace {

// Syncing counts as connected, so attachment work already running is not stopped when a sync
// begins.
bool isConnectedKind(NetworkStateKind kind) {
    return kind == NetworkStateKind::Syncing || kind == NetworkStateKind::Connected;
}

template <typename T>
RuntimeResult<T> noRuntime() {
    return RuntimeResult<T>::failed(runtimeFailure(RuntimeFailureKind::NoRuntime));
}

// The profile folder joined with the avatar cache's folder name; empty (a cache that does
// nothing) without a logout layout or for a user id that names no profile folder.
std::string avatarCacheFolder(const AuthenticationEnvironment& environment, const QString& userId) {
    if (environment.logoutLayout == nullptr) return {};
    const std::string profile = environment.logoutLayout->profilePath(userId.toStdString());
    return profile.empty() ? std::string() : posix::joinPath(profile, kAvatarCacheFolderName);
}

}  // namespace

// Members are initialised in their declared order, not in the order written here. userId has been
// moved from by the time the avatar cache is built, so its folder is computed from userId_, which
// must stay declared before avatarCache_. The callbacks capture this and read the session's fields
// when called, so they see the runtime of that moment and not the one at construction.
ApplicationSession::ApplicationSession(const AuthenticationEnvironment& environment, Authentication& authentication,
                                       QString userId, QString clientLabel, SessionOptions options, QObject* parent)
    : QObject(parent),
      environment_(environment),
      authentication_(authentication),
      userId_(std::move(userId)),
      clientLabel_(std::move(clientLabel)),
      options_(options),
      keyLookup_{environment.endpoints, environment.networkClient},
      chatClient_{environment.endpoints, environment.networkClient, &authentication, false},
      contactClient_{environment.endpoints, environment.networkClient, &authentication, false},
      attachmentContext_{environment.endpoints, environment.networkClient, authentication},
      avatarCache_(environment.endpoints, environment.networkClient, authentication,
                   avatarCacheFolder(environment, userId_), [this] { return runtime_ != nullptr && !ending_; }),
      profile_(environment.endpoints, environment.networkClient, authentication),
      notifications_(environment.endpoints, environment.networkClient, authentication),
      abuseReports_(environment.endpoints, environment.networkClient, authentication,
                    [this](bool requireBound) { return localRuntime(requireBound); },
                    [this](const QString& number) { return chatsWith(number); }),
      chatCatalog_(&chatClient_, catalogEnvironment()),
      contactCatalog_(&contactClient_, &chatCatalog_, catalogEnvironment()),
      conversations_(conversationEnvironment()) {}

// The runtime is closed first, then both tasks are replaced by empty ones. Doing this in the body
// means it happens while all members still exist, instead of depending on the order in which they
// are destroyed.
ApplicationSession::~ApplicationSession() {
    closeLocalRuntime();
    networkTask_ = Task<>();
    readReportTask_ = Task<>();
    readReportsRunning_ = false;
}

// Hands the catalogs functions instead of pointers, because the cache and the runtime come and go
// during the session. The first one gives null while no catalog cache is open.
CatalogEnvironment ApplicationSession::catalogEnvironment() {
    return CatalogEnvironment{
        [this]() -> const CatalogCache* { return catalogCache_.get(); },
        [this](bool requireBound) { return localRuntime(requireBound); },
        [this](const LocalRuntime& local) { return isCurrent(local); },
        [this]() { authentication_.reportUnauthorized(); },
    };
}

ConversationEnvironment ApplicationSession::conversationEnvironment() {
    return ConversationEnvironment{
        [this]() { return localRuntime(false); },
        [this]() {
            // The profile is asked for on every call; without one the number is the empty string.
            const std::optional<AuthenticatedProfile> profile = authentication_.currentProfile();
            return profile ? profile->userNumber : QString();
        },
        userId_,
        [this]() { requestDelivery(); },
        [this]() { startReadReports(); },
        [this]() { return syncCounter_; },
        [this](QString id, bool isHide, std::uint64_t ticket) {
            return awaitDelivery(std::move(id), isHide, ticket);
        },
        [this]() {
            if (attachmentWork_) attachmentWork_->wake(false);
        },
    };
}

// Gives a snapshot with a borrowed runtime pointer, or nothing while the session is ending.
// Whoever keeps it across a suspension must ask isCurrent before using it again. With requireBound
// the device session must be bound as well.
std::optional<LocalRuntime> ApplicationSession::localRuntime(bool requireBound) const {
    if (!runtime_ || ending_ || (requireBound && !deviceSessionBound_)) return std::nullopt;
    return LocalRuntime{runtime_.get(), generation_, deviceId_, opening_};
}

// Reads the cached chat list only. An empty answer can mean no cache, no stored list or no chat
// with that number; the caller cannot tell these apart.
QStringList ApplicationSession::chatsWith(const QString& number) const {
    QStringList chats;
    if (!catalogCache_) return chats;
    const std::optional<QList<ChatListItem>> items = catalogCache_->readChatListCache();
    if (!items) return chats;
    for (const ChatListItem& item : *items) {
        if (item.peerNumber == number) chats.append(item.chatId);
    }
    return chats;
}

// The pointer alone is not enough, since a new runtime may be allocated at the address of a closed
// one. The opening and the generation tell the two apart.
bool ApplicationSession::isCurrent(const LocalRuntime& local) const {
    return runtime_ && local.runtime == runtime_.get() && local.opening == opening_ && local.generation == generation_ &&
           !ending_;
}

// ---- The session state ----

void ApplicationSession::applyNetworkState(const NetworkState& state) {
    // Stored first, because attachmentWorkAllowed below judges by state_ and would otherwise
    // answer for the previous state.
    state_ = state;
    if (attachmentWork_) {
        if (!attachmentWorkAllowed()) {
            attachmentWork_->stop();
        } else if (state.kind == NetworkStateKind::Connected) {
            // Only Connected wakes the work. Syncing, when allowed, neither stops nor wakes it.
            attachmentWork_->wake(false);
        }
    }
    if (state.kind == NetworkStateKind::Connected) startReadReports();
    queueStateChanged();
}

void ApplicationSession::publishNetworkState(const NetworkState& state, std::uint64_t workId) {
    // Drops a state from network work that has since been replaced: once work 5 is current, a late
    // report from work 4 changes nothing.
    if (workId == currentWorkId_) applyNetworkState(state);
}

// Every condition must hold at once. An availability that is not known yet counts as available, so
// a platform that has reported nothing does not block transfers.
bool ApplicationSession::attachmentWorkAllowed() const {
    return runtime_ && !ending_ && deviceSessionBound_ && networkAvailable_.value_or(true) &&
           isConnectedKind(state_.kind) && authentication_.bearerAuthorization().state == BearerState::Available;
}

// Queued, so listeners run from the event loop and never inside the method that changed the state.
// Two quick changes give two signals, and both listeners may then read the later state.
void ApplicationSession::queueStateChanged() {
    QMetaObject::invokeMethod(this, &ApplicationSession::stateChanged, Qt::QueuedConnection);
}

void ApplicationSession::queueDeviceSessionBoundChanged() {
    QMetaObject::invokeMethod(this, &ApplicationSession::deviceSessionBoundChanged, Qt::QueuedConnection);
}

// ---- The forwarding operations ----

RuntimeResult<RegistrationKeyAnswer> ApplicationSession::registrationKey() {
    // Does not ask for a bound device session, unlike localRuntime(true); an open runtime that is
    // not ending is enough.
    if (!runtime_ || ending_) return noRuntime<RegistrationKeyAnswer>();
    return runtime_->revealRegistrationKey(generation_);
}

RuntimeResult<RegistrationKeyAnswer> ApplicationSession::acknowledgeRegistrationKey() {
    if (!runtime_ || ending_) return noRuntime<RegistrationKeyAnswer>();
    return runtime_->acknowledgeRegistrationKey(generation_);
}

RuntimeResult<std::uint32_t> ApplicationSession::cancelAttachment(const QString& transferId) {
    if (!runtime_ || ending_) return noRuntime<std::uint32_t>();
    RuntimeResult<std::uint32_t> cancelled = runtime_->cancelAttachmentTransfer(transferId, generation_);
    // AlreadyCancelled counts too, so a repeated cancel still tells the attachment work to let go
    // of the transfer. Any other status, or a failure, goes back to the caller without touching
    // the work.
    const bool takesEffect = cancelled.value && (*cancelled.value == numberOf(AttachmentCancelStatus::Cancelled) ||
                                                 *cancelled.value == numberOf(AttachmentCancelStatus::AlreadyCancelled));
    if (takesEffect && attachmentWork_) attachmentWork_->transferCancelled(transferId);
    return cancelled;
}

// Does nothing while no attachment work exists; the request is not remembered for later.
void ApplicationSession::scheduleAttachmentWork(bool resetRetries) {
    if (attachmentWork_) attachmentWork_->wake(resetRetries);
}

// Both reach the network work only through its queue; while none runs there is nobody to tell.
void ApplicationSession::requestDelivery() { queueNetworkWorkItem(NetworkWorkItemKind::DeliveryRequested); }

void ApplicationSession::personPresenceChanged() { queueNetworkWorkItem(NetworkWorkItemKind::PresenceChanged); }

// Emitted in outbox id order, one per record; the service forgets each record it answers.
void ApplicationSession::reportRefusedDeferred() {
    // The list is taken once, before the first signal goes out.
    for (const QString& chatId : conversations_.takeRefusedDeferred()) emit deferredMutationRefused(chatId);
}

// ---- Runtime events ----

void ApplicationSession::wakeOnRuntimeEvent(const RuntimeEvent& event) {
    // Progress leaves the work asleep. As the hub admits only details 1 to 3 for this kind,
    // Cancelled and State are the ones that wake it, with its retries left as they are.
    if (event.kind == RuntimeEventKind::AttachmentTransfer &&
        event.detail != numberOf(AttachmentEventDetail::Progress) && attachmentWork_) {
        attachmentWork_->wake(false);
    }
}

}  // namespace vesk::kit
