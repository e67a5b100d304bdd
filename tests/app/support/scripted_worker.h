// ScriptedWorker: a stand-in for the session worker with the same 30 slots and 20 signals (a
// conformance test compares the two meta-objects). It records every slot call it receives, runs
// an optional hook inside the slot, and emits whatever a case posts to it, on its own thread.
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
#include "app/session_worker/session_worker.h"

#include <QImage>
#include <QList>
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

    QList<WorkerCall> snapshot() const;
    // The calls of one slot, in order.
    QList<WorkerCall> callsOf(const QString& slot) const;
    qsizetype count(const QString& slot) const { return callsOf(slot).size(); }
    bool isDestroyed() const;
};

class ScriptedWorker : public QObject {
    Q_OBJECT

public:
    explicit ScriptedWorker(std::shared_ptr<ScriptedWorkerLog> log);
    ~ScriptedWorker() override;

    // The model's worker factory over a new scripted worker logging into `log`.
    static AppModel::WorkerFactory factory(std::shared_ptr<ScriptedWorkerLog> log);

    // Runs `work` with the worker on the worker's thread.
    void post(std::function<void(ScriptedWorker&)> work);

signals:
    void snapshotChanged(vesk::app::AppSnapshot snapshot);
    void profileChanged(qulonglong editor, QVariantMap state);
    void ownAvatarChanged(QString source);
    void avatarChange(bool busy, QString error);
    void cacheMeasured(qlonglong bytes);
    void cacheCleared(bool done);
    void passwordChange(qulonglong dialog, QVariantMap state);
    void notificationAnswer(qulonglong dialog, QVariantMap state);
    void reportAnswer(qulonglong dialog, QString error);
    void chatsChanged(vesk::app::ChatsView view);
    void contactsChanged(vesk::app::ContactsView view);
    void lookupChanged(vesk::app::LookupView view);
    void peerBusyChanged(bool busy);
    void peerNotice(vesk::app::PeerNotice notice);
    void conversationChanged(vesk::app::ConversationView view);
    void conversationNotice(qulonglong selection, QString code, bool error);
    void conversationScroll(qulonglong selection);
    void conversationFileSaved(qulonglong selection, QString path, bool open, qulonglong requestGeneration);
    void messageAlert(vesk::app::MessageAlert alert);
    void updateChanged(vesk::kit::UpdateState state);

public slots:
    void start();
    void setPersonPresent(bool present);
    void checkForUpdates();
    void installUpdate();
    void login(QString identifier, QString password);
    void registerAccount(QString email, QString password, QString displayName);
    void enterRecoveryKey(QString text);
    void cancelEntry();
    void confirmRegistrationKeySaved();
    void logout();
    void deleteAccount(QString password);
    void resetInstallation();
    void refreshPeers();
    void deleteChat(QString conversationId);
    void findContact(QString number);
    void addContact(QString number);
    void approveRequest(QString userNumber);
    void rejectRequest(QString userNumber);
    void setBlocked(QString userNumber, bool blocked);
    void deleteContact(QString userNumber);
    void openConversation(qulonglong selection, QString chat, QString title, QString peer,
                          std::optional<vesk::kit::TimelineOrderKey> edge);
    void conversationCommand(qulonglong selection, QString command, QString item, QString text,
                             qulonglong sequence);
    void conversationPhoto(qulonglong selection, QImage image);
    void profileCommand(qulonglong editor, bool save, QVariantMap fields);
    void avatarCommand(QString path);
    void cacheCommand(bool clear);
    void requestPasswordChange(qulonglong dialog, QString current, QString fresh, QString language);
    void confirmPasswordChange(qulonglong dialog, QString challenge, QString code);
    void notificationCommand(qulonglong dialog, QString chat, QString mutationId, bool muted, qlonglong revision);
    void reportCommand(qulonglong dialog, QString reportId, QString number, int reason, QString comment,
                       QStringList messageIds);

private:
    void record(const char* slot, QVariantList arguments);

    std::shared_ptr<ScriptedWorkerLog> log_;
};

}  // namespace vesk::app::testing
