// ScriptedWorker: recording of slot calls and connections, and posting work to the worker's thread.
#include "app/support/scripted_worker.h"

#include <QMetaObject>
#include <QMutexLocker>

#include <utility>

namespace vesk::app::testing {

// Returns a copy made under the lock, so the caller can walk it while the worker's thread goes on
// appending.
QList<WorkerCall> ScriptedWorkerLog::snapshot() const {
    QMutexLocker lock(&mutex);
    return calls;
}

// Takes the mutex itself, and count() goes through here, so neither may be called with the mutex
// already held: it is not recursive and the thread would wait for itself.
QList<WorkerCall> ScriptedWorkerLog::callsOf(const QString& slot) const {
    QList<WorkerCall> found;
    QMutexLocker lock(&mutex);
    for (const WorkerCall& call : calls) {
        if (call.slot == slot) {
            found.append(call);
        }
    }
    return found;
}

QList<QMetaMethod> ScriptedWorkerLog::connectionOrder() const {
    QMutexLocker lock(&mutex);
    return connections;
}

bool ScriptedWorkerLog::isDestroyed() const {
    QMutexLocker lock(&mutex);
    return destroyed;
}

// The parameter has been moved from by the time the body runs, so the body goes through log_. From
// here on ScriptedModel::send can find the worker in the log.
ScriptedWorker::ScriptedWorker(std::shared_ptr<ScriptedWorkerLog> log) : log_(std::move(log)) {
    QMutexLocker lock(&log_->mutex);
    log_->worker = this;
}

ScriptedWorker::~ScriptedWorker() {
    // All three fields change under one lock, so a reader that sees destroyed set also finds the
    // worker pointer cleared and the thread filled in.
    QMutexLocker lock(&log_->mutex);
    log_->worker = nullptr;
    log_->destroyedOn = QThread::currentThread();
    log_->destroyed = true;
}

AppModel::WorkerFactory ScriptedWorker::factory(std::shared_ptr<ScriptedWorkerLog> log) {
    // The photo store is not used. The log is copied into the worker, not moved, so the factory
    // keeps its own share and can be called again, with each worker writing to the same log.
    return [log = std::move(log)](std::shared_ptr<PhotoStore>) -> std::unique_ptr<WorkerInterface> {
        return std::make_unique<ScriptedWorker>(log);
    };
}

// Queued even when called on the worker's own thread, so the work never runs inside the slot that
// posts it. With the worker as context object, Qt drops the call if the worker is destroyed first.
void ScriptedWorker::post(std::function<void(ScriptedWorker&)> work) {
    QMetaObject::invokeMethod(
        this, [this, work = std::move(work)] { work(*this); }, Qt::QueuedConnection);
}

// Qt calls this on the thread that makes the connection, which need not be the worker's, hence the
// lock. Disconnecting removes nothing from the list.
void ScriptedWorker::connectNotify(const QMetaMethod& signal) {
    QMutexLocker lock(&log_->mutex);
    log_->connections.append(signal);
}

// Every slot below ends here. The hook is copied under the lock and called after it is released,
// so a hook may query the log, and it already finds the current call there.
void ScriptedWorker::record(const char* slot, QVariantList arguments) {
    std::function<void(const QString&)> hook;
    {
        QMutexLocker lock(&log_->mutex);
        log_->calls.append(WorkerCall{QString::fromLatin1(slot), std::move(arguments), QThread::currentThread()});
        hook = log_->hook;
    }
    // Calling an empty std::function would throw, and a log starts without a hook.
    if (hook) {
        hook(QString::fromLatin1(slot));
    }
}

void ScriptedWorker::start() { record("start", {}); }
void ScriptedWorker::setPersonPresent(bool present) { record("setPersonPresent", {present}); }
void ScriptedWorker::checkForUpdates() { record("checkForUpdates", {}); }
void ScriptedWorker::installUpdate() { record("installUpdate", {}); }
void ScriptedWorker::login(QString identifier, QString password) { record("login", {identifier, password}); }
void ScriptedWorker::registerAccount(QString email, QString password, QString displayName) {
    record("registerAccount", {email, password, displayName});
}
void ScriptedWorker::enterRecoveryKey(QString text) { record("enterRecoveryKey", {text}); }
void ScriptedWorker::cancelEntry() { record("cancelEntry", {}); }
void ScriptedWorker::confirmRegistrationKeySaved() { record("confirmRegistrationKeySaved", {}); }
void ScriptedWorker::logout() { record("logout", {}); }
void ScriptedWorker::deleteAccount(QString password) { record("deleteAccount", {password}); }
void ScriptedWorker::resetInstallation() { record("resetInstallation", {}); }
void ScriptedWorker::refreshPeers() { record("refreshPeers", {}); }
void ScriptedWorker::deleteChat(QString conversationId) { record("deleteChat", {conversationId}); }
void ScriptedWorker::findContact(QString number) { record("findContact", {number}); }
void ScriptedWorker::addContact(QString number) { record("addContact", {number}); }
void ScriptedWorker::approveRequest(QString userNumber) { record("approveRequest", {userNumber}); }
void ScriptedWorker::rejectRequest(QString userNumber) { record("rejectRequest", {userNumber}); }
void ScriptedWorker::setBlocked(QString userNumber, bool blocked) { record("setBlocked", {userNumber, blocked}); }
void ScriptedWorker::deleteContact(QString userNumber) { record("deleteContact", {userNumber}); }
void ScriptedWorker::openConversation(qulonglong selection, QString chat, QString title, QString peer,
                                      std::optional<vesk::kit::TimelineOrderKey> edge) {
    // QVariant has no implicit conversion from this optional, so fromValue wraps it. An empty edge
    // still takes the fifth place, and a test reads it back with value() of the same optional
    // type.
    record("openConversation", {selection, chat, title, peer, QVariant::fromValue(edge)});
}
void ScriptedWorker::conversationCommand(qulonglong selection, QString command, QString item, QString text,
                                         qulonglong sequence) {
    record("conversationCommand", {selection, command, item, text, sequence});
}
void ScriptedWorker::conversationPhoto(qulonglong selection, QImage image) {
    record("conversationPhoto", {selection, image});
}
void ScriptedWorker::profileCommand(qulonglong editor, bool save, QVariantMap fields) {
    // The map goes in as a single value, so the call has three arguments however many fields it
    // carries.
    record("profileCommand", {editor, save, fields});
}
void ScriptedWorker::avatarCommand(QString path) { record("avatarCommand", {path}); }
void ScriptedWorker::cacheCommand(bool clear) { record("cacheCommand", {clear}); }
void ScriptedWorker::requestPasswordChange(qulonglong dialog, QString current, QString fresh, QString language) {
    record("requestPasswordChange", {dialog, current, fresh, language});
}
void ScriptedWorker::confirmPasswordChange(qulonglong dialog, QString challenge, QString code) {
    record("confirmPasswordChange", {dialog, challenge, code});
}
void ScriptedWorker::notificationCommand(qulonglong dialog, QString chat, QString mutationId, bool muted,
                                         qlonglong revision) {
    record("notificationCommand", {dialog, chat, mutationId, muted, revision});
}
void ScriptedWorker::reportCommand(qulonglong dialog, QString reportId, QString number, int reason, QString comment,
                                   QStringList messageIds) {
    // The ids stay together as one string list in the sixth place; they are not spread over
    // further arguments.
    record("reportCommand", {dialog, reportId, number, reason, comment, messageIds});
}

}  // namespace vesk::app::testing
