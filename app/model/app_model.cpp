// AppModel: construction and destruction with the session thread, the wiring of the worker's
// signals, the snapshot and its properties, the dialog answers with their tokens, and the answers
// that only pass values on (cache, own avatar, conversation notices and scroll requests).
#include "app/model/app_model.h"

#include "app/model/list_roles.h"
#include "app/model/worker_interface.h"
#include "app/model/worker_queue.h"
#include "app/photos/photo_store.h"
#include "app/session_worker/session_worker.h"

#include <QtGlobal>

#include <utility>

namespace vesk::app {

namespace {

// Queued signals carry these by value; tests read them out of QVariants. A scripted worker
// registers none of them itself.
void registerQueuedTypes() {
    registerWorkerQueuedTypes();
    qRegisterMetaType<AppModel::Root>();
    qRegisterMetaType<AppModel::Message>();
    qRegisterMetaType<AppModel::Connection>();
    qRegisterMetaType<AppModel::InstanceLock>();
}

// The returned factory owns copies of its settings. It passes them to the worker without moving
// them out, so it can be called more than once; only the photo store pointer is handed over.
AppModel::WorkerFactory sessionWorkerFactory(windows_platform::DataDirectoryLayout layout, kit::ApiEndpoints endpoints,
                                             kit::ExtraTrust extraTrust, bool personPresent,
                                             std::optional<kit::UpdateSource> updateSource) {
    return [layout = std::move(layout), endpoints = std::move(endpoints),
            extraTrust = std::move(extraTrust), personPresent,
            updateSource = std::move(updateSource)](
               std::shared_ptr<PhotoStore> photos) -> std::unique_ptr<WorkerInterface> {
        return std::make_unique<SessionWorker>(layout, endpoints, extraTrust, std::move(photos), personPresent,
                                               updateSource);
    };
}

}  // namespace

// The update source is used twice: whole for the worker, and as a plain yes or no for
// updatesOffered.
AppModel::AppModel(windows_platform::DataDirectoryLayout layout, kit::ApiEndpoints endpoints,
                   kit::ExtraTrust extraTrust, bool personPresent,
                   std::optional<kit::UpdateSource> updateSource, QObject* parent)
    : AppModel(sessionWorkerFactory(std::move(layout), std::move(endpoints), std::move(extraTrust),
                                    personPresent, updateSource),
               updateSource.has_value(), AppTimings{}, parent) {}

// The steps in the body are ordered: register types, make the worker, move it to its thread,
// connect, and only then start the thread.
AppModel::AppModel(const WorkerFactory& makeWorker, bool updatesOffered, AppTimings timings, QObject* parent)
    : QObject(parent),
      photos_(std::make_shared<PhotoStore>()),
      updatesOffered_(updatesOffered),
      snapshot_(std::make_unique<AppSnapshot>()),
      chats_(list_roles::chatRoles(), list_roles::kChatKey, list_roles::peerFilterRoles()),
      requests_(list_roles::requestRoles(), list_roles::kRequestKey, list_roles::peerFilterRoles()),
      contacts_(list_roles::contactRoles(), list_roles::kContactKey, list_roles::peerFilterRoles()),
      blocked_(list_roles::blockedRoles(), list_roles::kBlockedKey, list_roles::peerFilterRoles()),
      messages_(list_roles::messageRoles(), list_roles::kMessageKey, {}),
      secretClipboard_(timings.secretClipboardClearMs) {
    // Queued delivery copies arguments through the meta-type system, so the types have to be known
    // before a signal crosses threads.
    registerQueuedTypes();
    std::unique_ptr<WorkerInterface> worker = makeWorker(photos_);
    // Qt refuses to move an object that has a parent to another thread.
    Q_ASSERT(worker != nullptr && worker->parent() == nullptr);
    // Until the worker reports, `update` shows the map of a default-constructed state.
    update_ = updateMap(kit::UpdateState{});

    thread_.setObjectName(QStringLiteral("session"));
    worker->moveToThread(&thread_);
    worker_ = worker.release();
    // From release() on no smart pointer owns the worker; this connection is what deletes it. The
    // receiver lives on the session thread, so the deletion happens there as that thread finishes.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);

    // The model is the context of every connection: emitted on the session thread, each signal is
    // delivered queued here, in emission order.
    connect(worker_, &WorkerInterface::snapshotChanged, this, &AppModel::applySnapshot);
    connect(worker_, &WorkerInterface::conversationChanged, this, &AppModel::applyConversationView);
    connect(worker_, &WorkerInterface::profileChanged, this, &AppModel::applyProfileAnswer);
    connect(worker_, &WorkerInterface::passwordChange, this, &AppModel::applyPasswordAnswer);
    connect(worker_, &WorkerInterface::notificationAnswer, this, &AppModel::applyNotificationAnswer);
    connect(worker_, &WorkerInterface::reportAnswer, this, &AppModel::applyReportAnswer);
    connect(worker_, &WorkerInterface::cacheCleared, this, &AppModel::applyCacheCleared);
    connect(worker_, &WorkerInterface::cacheMeasured, this, &AppModel::applyCacheMeasured);
    connect(worker_, &WorkerInterface::ownAvatarChanged, this, &AppModel::applyOwnAvatar);
    connect(worker_, &WorkerInterface::avatarChange, this, &AppModel::applyAvatarChange);
    connect(worker_, &WorkerInterface::conversationNotice, this, &AppModel::applyConversationNotice);
    connect(worker_, &WorkerInterface::conversationScroll, this, &AppModel::applyConversationScroll);
    connect(worker_, &WorkerInterface::conversationFileSaved, this, &AppModel::applyConversationFileSaved);
    connect(worker_, &WorkerInterface::chatsChanged, this, &AppModel::applyChats);
    connect(worker_, &WorkerInterface::updateChanged, this, &AppModel::applyUpdate);
    connect(worker_, &WorkerInterface::messageAlert, this, &AppModel::applyMessageAlert);
    connect(worker_, &WorkerInterface::contactsChanged, this, &AppModel::applyContacts);
    connect(worker_, &WorkerInterface::lookupChanged, this, &AppModel::applyLookup);
    connect(worker_, &WorkerInterface::peerBusyChanged, this, &AppModel::applyPeerBusy);
    connect(worker_, &WorkerInterface::peerNotice, this, &AppModel::applyPeerNotice);
    connect(worker_, &WorkerInterface::instanceLockChanged, this, &AppModel::applyInstanceLock);

    // Started after every connection is made, so no signal from the worker's start is missed.
    thread_.start();
    queueWorker(&WorkerInterface::start);
}

AppModel::~AppModel() {
    // The worker may be inside a slot; its deletion runs on its own thread once the loop ends.
    thread_.quit();
    // A slot that is still running must return first. Going on without the wait would destroy a
    // running QThread, which Qt treats as fatal.
    thread_.wait();
}

// ---- The snapshot ----

AppModel::Root AppModel::root() const { return static_cast<Root>(snapshot_->root); }
bool AppModel::busy() const { return snapshot_->busy; }
AppModel::Message AppModel::message() const { return static_cast<Message>(snapshot_->message); }
AppModel::Connection AppModel::connection() const { return static_cast<Connection>(snapshot_->connection); }
QString AppModel::userNumber() const { return snapshot_->profile.userNumber; }
QString AppModel::displayName() const { return snapshot_->profile.displayName; }
QString AppModel::email() const { return snapshot_->profile.email; }
QString AppModel::registrationKey() const { return snapshot_->registrationKey; }
bool AppModel::hasAvatar() const { return snapshot_->profile.avatar.has_value(); }

// An explicit offer from the worker wins on any page. Otherwise only RestoreFailed allows a reset,
// and not for two messages: with Generic the result is true, with AlreadyRunning or NetworkNeeded
// it is false.
bool AppModel::canReset() const {
    if (snapshot_->resetOffered) {
        return true;
    }
    return snapshot_->is(Root::RestoreFailed) && !snapshot_->says(Message::AlreadyRunning) &&
           !snapshot_->says(Message::NetworkNeeded);
}

bool AppModel::atHome() const { return snapshot_->is(Root::Home); }

// The order matters: session state is dropped and the old page compared with the new one while
// snapshot_ still holds the previous values. Only then is it overwritten and `changed` emitted,
// without checking whether anything differs.
void AppModel::applySnapshot(const AppSnapshot& snapshot) {
    if (!snapshot.is(Root::Home)) {
        dropSessionState();
    }
    // The key's page goes: its key does not stay behind on the clipboard.
    if (snapshot_->is(Root::RegistrationKey) && !snapshot.is(Root::RegistrationKey)) {
        secretClipboard_.clearIfStillHeld();
    }
    *snapshot_ = snapshot;
    emit changed();
}

void AppModel::applyInstanceLock(InstanceLock lock) {
    if (lock == instanceLock_) return;
    instanceLock_ = lock;
    emit instanceLockChanged();
}

// Runs for every snapshot away from Home, so each block first checks that it has something to
// drop; repeated snapshots then emit no needless signals.
void AppModel::dropSessionState() {
    if (!profile_.isEmpty()) {
        closeProfile();
    }
    if (!password_.isEmpty()) {
        // Raising the token makes an answer already on its way stale: one sent for token 4 no
        // longer matches once the token is 5.
        ++passwordToken_;
        password_.clear();
        emit passwordChanged();
    }
    if (avatarBusy_ || !avatarError_.isEmpty()) {
        avatarBusy_ = false;
        avatarError_.clear();
        emit avatarChanged();
    }
    if (!notifications_.isEmpty()) {
        ++notificationsToken_;
        notifications_.clear();
        emit notificationsChanged();
    }
    if (!report_.isEmpty()) {
        ++reportToken_;
        report_.clear();
        emit reportChanged();
    }
    // No property shows the saved positions or the edge, so they go without a check or a signal.
    // positionOrder_ lists the chats in savedPositions_, so the two are cleared together.
    savedPositions_.clear();
    positionOrder_.clear();
    historyEdge_.reset();
    if (!conversation_.isEmpty()) {
        // Notices and scroll requests still queued for the old selection no longer match and are
        // dropped.
        ++selection_;
        conversation_.clear();
        // Map and rows are both emptied before conversationChanged, so its handlers don't find old
        // rows beside an empty conversation.
        replaceMessages({});
        emit conversationChanged();
    }
}

// ---- Dialog answers: applied only for the current token while at Home ----

namespace {

// Received values win and keys that were not received stay: {busy: true, code: 1} merged with
// {busy: false} gives {busy: false, code: 1}.
void merge(QVariantMap& into, const QVariantMap& received) {
    for (auto it = received.cbegin(); it != received.cend(); ++it) {
        into.insert(it.key(), it.value());
    }
}

}  // namespace

// The answer may arrive after the editor was closed or the session left Home; the token catches
// the first case, atHome() the second. The password, notification and report answers below are
// guarded the same way.
void AppModel::applyProfileAnswer(qulonglong editor, const QVariantMap& state) {
    if (editor != profileToken_ || !atHome()) {
        return;
    }
    merge(profile_, state);
    emit profileChanged();
}

void AppModel::applyPasswordAnswer(qulonglong dialog, const QVariantMap& state) {
    if (dialog != passwordToken_ || !atHome()) {
        return;
    }
    // merge() never removes a key, so a `sent` from an earlier step would outlive an answer that
    // doesn't mention it.
    password_.remove(QStringLiteral("sent"));
    merge(password_, state);
    emit passwordChanged();
}

void AppModel::applyNotificationAnswer(qulonglong dialog, const QVariantMap& state) {
    if (dialog != notificationsToken_ || !atHome()) {
        return;
    }
    merge(notifications_, state);
    emit notificationsChanged();
}

void AppModel::applyReportAnswer(qulonglong dialog, const QString& error) {
    if (dialog != reportToken_ || !atHome()) {
        return;
    }
    // Replaced whole, not merged, so nothing of the request's state remains. An empty error means
    // success: "" gives sent = true, any other text gives sent = false with that text as the
    // error.
    report_ = QVariantMap{{QStringLiteral("busy"), false},
                          {QStringLiteral("sent"), error.isEmpty()},
                          {QStringLiteral("error"), error}};
    emit reportChanged();
}

// ---- Answers passed on ----

void AppModel::applyCacheCleared(bool done) { emit cacheCleared(done); }

void AppModel::applyCacheMeasured(qlonglong bytes) {
    // A size measured for a session that has since left Home is discarded; -1 is also the value
    // before any measurement. The busy flag is cleared either way, or it would stay set after such
    // an answer.
    cacheBytes_ = atHome() ? bytes : -1;
    cacheBusy_ = false;
    emit cacheChanged();
}

void AppModel::applyOwnAvatar(const QString& source) {
    // An unchanged source emits nothing, sparing the interface a needless update of the avatar.
    if (source == avatarSource_) {
        return;
    }
    avatarSource_ = source;
    emit avatarChanged();
}

void AppModel::applyAvatarChange(bool busy, const QString& error) {
    // Both values are taken as sent, so an empty error clears the one shown before.
    avatarBusy_ = busy;
    avatarError_ = error;
    emit avatarChanged();
}

void AppModel::applyConversationNotice(qulonglong selection, const QString& code, bool error) {
    // Raising selection_ is enough to silence the previous conversation: its late notices are
    // dropped here and its scroll requests below.
    if (selection == selection_) {
        emit conversationNotice(code, error);
    }
}

void AppModel::applyConversationScroll(qulonglong selection) {
    if (selection == selection_) {
        emit conversationScroll();
    }
}

// ---- Requests for callers inside the program ----

void AppModel::setPersonPresent(bool present) { queueWorker(&WorkerInterface::setPersonPresent, present); }

}  // namespace vesk::app
