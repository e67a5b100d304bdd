// SessionWorker: construction, destruction, the snapshot, the account task, the values derived
// from the open session, the two teardown operations, the session check and the slot catalogue.
// The restore is in session_restore.cpp.
#include "app/session_worker/session_worker.h"

#include "app/alerts/message_alerts.h"
#include "app/conversation/conversation_projection.h"
#include "app/peers/peer_projection.h"
#include "app/photos/photo_store.h"
#include "kit/auth/authentication.h"
#include "kit/http/network_client.h"
#include "kit/session/application_session.h"
#include "kit/updates/updates.h"

#include "posix/data_protection.h"
#include "windows/auth_record_store.h"

#include <QMetaObject>

#include <utility>

namespace vesk::app {

using Connection = AppModel::Connection;
using Root = AppModel::Root;
using Message = AppModel::Message;

AppModel::Connection connectionForSessionState(int sessionState, bool deviceSessionBound) {
    switch (sessionState) {
    case 3:
        return Connection::Enrolling;
    case 4:
        return Connection::Waiting;
    case 5:
        return Connection::Connecting;
    case 6:
        return Connection::Syncing;
    case 7:
        return Connection::Connected;
    case 8:
        return Connection::UpdateRequired;
    case 9:
        return Connection::SignInAgain;
    case 10:
        return Connection::Failed;
    default:
        return deviceSessionBound ? Connection::Bound : Connection::Offline;
    }
}

void registerWorkerQueuedTypes() {
    qRegisterMetaType<AppSnapshot>();
    qRegisterMetaType<AppModel::InstanceLock>();
    qRegisterMetaType<kit::UpdateState>();
    qRegisterMetaType<ChatsView>();
    qRegisterMetaType<ContactsView>();
    qRegisterMetaType<LookupView>();
    qRegisterMetaType<PeerNotice>();
    qRegisterMetaType<ConversationView>();
    qRegisterMetaType<MessageAlert>();
    qRegisterMetaType<std::optional<kit::TimelineOrderKey>>();
}

SessionWorker::SessionWorker(windows_platform::DataDirectoryLayout paths, kit::ApiEndpoints endpoints,
                             kit::ExtraTrust extraTrust, std::shared_ptr<PhotoStore> photos,
                             bool personPresent, std::optional<kit::UpdateSource> updateSource,
                             AppTimings timings)
    : paths_(std::move(paths)),
      endpoints_(std::move(endpoints)),
      extraTrust_(std::move(extraTrust)),
      photos_(std::move(photos)),
      personPresent_(personPresent),
      timings_(std::move(timings)),
      updateSource_(std::move(updateSource)) {
    registerWorkerQueuedTypes();
}

SessionWorker::~SessionWorker() {
    // The running flow goes first: it may be awaiting the session or the authentication.
    accountTask_ = kit::Task<>{};
    closeSession();
}

// ---- The snapshot ----

void SessionWorker::publishSnapshot(const AppSnapshot& next) {
    snapshot_ = next;
    emit snapshotChanged(snapshot_);
    // The people lists show the signed-in person's own picture under the published reference.
    if (peers_) peers_->setOwnAvatar(snapshot_.profile.avatar);
}

void SessionWorker::publishFresh(Root root, Message message) {
    AppSnapshot fresh;
    fresh.root = numberIn(root);
    fresh.message = numberIn(message);
    publishSnapshot(fresh);
}

// ---- The account task ----

void SessionWorker::runAccountTask(kit::Task<> task) {
    // The assignment destroys the running flow at its suspension point before the new one starts.
    accountTask_ = std::move(task);
    accountTask_.start();
}

// ---- Values derived from the open session ----

int SessionWorker::connectionState() const {
    if (!session_) return numberIn(Connection::Offline);
    return numberIn(connectionForSessionState(kit::numberOf(session_->sessionState().kind),
                                              session_->isDeviceSessionBound()));
}

bool SessionWorker::resetOffered() const {
    return session_ && authentication_ && authentication_->deviceId().isEmpty() &&
           session_->registrationUnconfirmed();
}

bool SessionWorker::sessionEnded() const {
    if (authentication_->bearerAuthorization().state == kit::BearerState::SignedOut) return true;
    return authentication_->isSignInRefused();
}

// ---- Teardown ----

void SessionWorker::cancelDialogWork() {
    profileTask_ = kit::Task<>{};
    profileEditor_ = 0;
    loadedProfile_ = QJsonObject{};
    if (avatarTask_.valid() && !avatarTask_.finished()) {
        avatarTask_ = kit::Task<>{};
        emit avatarChange(false, QString());
    }
    passwordTask_ = kit::Task<>{};
    notificationTask_ = kit::Task<>{};
    if (alerts_ && !pendingMuteChat_.isEmpty()) alerts_->forgetMuteState(pendingMuteChat_);
    pendingMuteChat_.clear();
    reportTask_ = kit::Task<>{};
}

void SessionWorker::closeSession() {
    cancelDialogWork();
    closeConversation();
    if (photos_) photos_->clear();
    accountCheckTask_ = kit::Task<>{};
    if (peers_) {
        // The alerts observe the people projection's chat list: they go first.
        alerts_.reset();
        peers_.reset();
        // The interface's people lists are fed only by these signals: they are emptied before
        // another account can appear.
        emit chatsChanged(ChatsView{});
        emit contactsChanged(ContactsView{});
        emit lookupChanged(LookupView{});
        emit peerBusyChanged(false);
        emit ownAvatarChanged(QString());
    }
    alerts_.reset();
    session_.reset();
}

// ---- The session check ----

void SessionWorker::scheduleSessionCheck() {
    // Posted, so the check never runs inside the code that asked for it.
    QMetaObject::invokeMethod(this, &SessionWorker::runSessionCheck, Qt::QueuedConnection);
}

void SessionWorker::runSessionCheck() {
    if (deletingAccount_) {
        // The account deletion decides once its requests have been answered.
        sessionCheckDeferred_ = true;
        return;
    }
    // A running logout decides itself; without a session there is nothing to settle.
    if (session_ && authentication_ && !leaving_) runAccountTask(settleEndedSession());
}

// ---- Slots ----

void SessionWorker::start() {
    // The program's start or the person's Retry: a keyring that refused the data-protection key
    // earlier in this run (locked, its prompt dismissed) may be asked once more by this restore.
    posix::allowKeyringPromptAgain();
    runAccountTask(restoreSession(numberIn(Message::None)));
}

void SessionWorker::setPersonPresent(bool present) {
    if (present == personPresent_) return;
    personPresent_ = present;
    if (network_) network_->active = present;
    if (session_) session_->personPresenceChanged();
}

void SessionWorker::refreshPeers() {
    if (peers_) peers_->refreshLists();
}

// The people actions are in peer_action_slots.cpp, the conversation in conversation_slots.cpp,
// the media cache in media_cache_slot.cpp, the profile, picture, update and password commands in
// account_dialog_slots.cpp, the report and notification dialogs in report_dialog_slots.cpp; the
// account slots in sign_in_flows.cpp and account_ending.cpp.

}  // namespace vesk::app
