// ScriptedWorker: a stand-in for the session worker, a WorkerInterface like it. It records every
// slot call it receives and every connection made to its signals, runs an optional hook inside
// the slot, and emits whatever a case posts to it, on its own thread. The session worker tests'
// WorkerSignals is one too, re-emitting a real worker's signals on the test's thread.
//
// Contract:
// - The model creates it through `factory()` and moves it to the "session" thread; the shared
//   `ScriptedWorkerLog` outlives it, so a test can read the calls and the thread the worker was
//   destroyed on after the model is gone.
// - `post` runs a function on the worker's thread (queued), so emissions reach the model exactly
//   as the real worker's do: queued, in emission order.
// - Everything in the log is guarded by its mutex; the hook runs without it.
#pragma once

#include "app/model/app_model.h"
#include "app/model/worker_interface.h"

#include <QImage>
#include <QList>
#include <QMetaMethod>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::app::testing {

struct WorkerCall {
    QString slot;            // the slot's name
    QVariantList arguments;  // copies of the arguments, in order
    QThread* thread = nullptr;  // the thread the slot ran on
};

class ScriptedWorker;

struct ScriptedWorkerLog {
    mutable QMutex mutex;
    QList<WorkerCall> calls;
    ScriptedWorker* worker = nullptr;  // set at creation, cleared at destruction
    QThread* destroyedOn = nullptr;
    bool destroyed = false;
    // Runs inside every slot, on the worker's thread, after the call is recorded.
    std::function<void(const QString& slot)> hook;
    // The worker's signals in the order connections to them were made, one entry per connection.
    QList<QMetaMethod> connections;

    QList<WorkerCall> snapshot() const;
    // The calls of one slot, in order.
    QList<WorkerCall> callsOf(const QString& slot) const;
    qsizetype count(const QString& slot) const { return callsOf(slot).size(); }
    QList<QMetaMethod> connectionOrder() const;
    bool isDestroyed() const;
};

class ScriptedWorker : public WorkerInterface {
    Q_OBJECT

public:
    explicit ScriptedWorker(std::shared_ptr<ScriptedWorkerLog> log);
    ~ScriptedWorker() override;

    // The model's worker factory over a new scripted worker logging into `log`.
    static AppModel::WorkerFactory factory(std::shared_ptr<ScriptedWorkerLog> log);

    // Runs `work` with the worker on the worker's thread.
    void post(std::function<void(ScriptedWorker&)> work);

    // The seam's 30 slots: each records its call, then runs the hook.
    void start() override;
    void setPersonPresent(bool present) override;
    void checkForUpdates() override;
    void installUpdate() override;
    void login(QString identifier, QString password) override;
    void registerAccount(QString email, QString password, QString displayName) override;
    void enterRecoveryKey(QString text) override;
    void cancelEntry() override;
    void confirmRegistrationKeySaved() override;
    void logout() override;
    void deleteAccount(QString password) override;
    void resetInstallation() override;
    void refreshPeers() override;
    void deleteChat(QString conversationId) override;
    void findContact(QString number) override;
    void addContact(QString number) override;
    void approveRequest(QString userNumber) override;
    void rejectRequest(QString userNumber) override;
    void setBlocked(QString userNumber, bool blocked) override;
    void deleteContact(QString userNumber) override;
    void openConversation(qulonglong selection, QString chat, QString title, QString peer,
                          std::optional<vesk::kit::TimelineOrderKey> edge) override;
    void conversationCommand(qulonglong selection, QString command, QString item, QString text,
                             qulonglong sequence) override;
    void conversationPhoto(qulonglong selection, QImage image) override;
    void profileCommand(qulonglong editor, bool save, QVariantMap fields) override;
    void avatarCommand(QString path) override;
    void cacheCommand(bool clear) override;
    void requestPasswordChange(qulonglong dialog, QString current, QString fresh, QString language) override;
    void confirmPasswordChange(qulonglong dialog, QString challenge, QString code) override;
    void notificationCommand(qulonglong dialog, QString chat, QString mutationId, bool muted,
                             qlonglong revision) override;
    void reportCommand(qulonglong dialog, QString reportId, QString number, int reason, QString comment,
                       QStringList messageIds) override;

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    void record(const char* slot, QVariantList arguments);

    std::shared_ptr<ScriptedWorkerLog> log_;
};

}  // namespace vesk::app::testing
