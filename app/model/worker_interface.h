// WorkerInterface: the seam between the application model and its worker on the "session"
// thread. It declares the worker's 21 signals (the only way the worker answers) and its 30 slots
// (the only way the model asks), in the worker's declaration order: signals first, then slots.
// `SessionWorker` is the program's worker; tests give a scripted one. The compiler checks every
// request and every connection of the model against these declarations.
//
// Contract:
// - The signals are declared here once; a derived class emits them and never declares signals or
//   slots of the seam again (a redeclared signal would be a second signal that nobody connects).
// - A derived class overrides every slot as a plain member function; calls arrive through the
//   model's queued function objects (AppModel::queueWorker), on the worker's thread, with their
//   own copies of the arguments.
// - Values travel by value in both directions; 64-bit counters as qulonglong / qlonglong.
#pragma once

#include "app/model/app_model.h"
#include "app/model/chats_view.h"
#include "app/model/contacts_view.h"
#include "app/model/conversation_view.h"
#include "app/model/lookup_view.h"
#include "app/model/message_alert.h"
#include "app/model/peer_notice.h"
#include "kit/runtime/local_item.h"
#include "kit/updates/update_state.h"

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace vesk::app {

class WorkerInterface : public QObject {
    Q_OBJECT

public:
    ~WorkerInterface() override = default;
    WorkerInterface(const WorkerInterface&) = delete;
    WorkerInterface& operator=(const WorkerInterface&) = delete;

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
    // The moment the worker takes the data folder's instance lock (before it opens anything the
    // folder keeps), learns that another program holds it, or ends up without it.
    void instanceLockChanged(vesk::app::AppModel::InstanceLock lock);

public slots:
    virtual void start() = 0;
    virtual void setPersonPresent(bool present) = 0;
    virtual void checkForUpdates() = 0;
    virtual void installUpdate() = 0;
    virtual void login(QString identifier, QString password) = 0;
    virtual void registerAccount(QString email, QString password, QString displayName) = 0;
    virtual void enterRecoveryKey(QString text) = 0;
    virtual void cancelEntry() = 0;
    virtual void confirmRegistrationKeySaved() = 0;
    virtual void logout() = 0;
    virtual void deleteAccount(QString password) = 0;
    virtual void resetInstallation() = 0;
    virtual void refreshPeers() = 0;
    virtual void deleteChat(QString conversationId) = 0;
    virtual void findContact(QString number) = 0;
    virtual void addContact(QString number) = 0;
    virtual void approveRequest(QString userNumber) = 0;
    virtual void rejectRequest(QString userNumber) = 0;
    virtual void setBlocked(QString userNumber, bool blocked) = 0;
    virtual void deleteContact(QString userNumber) = 0;
    virtual void openConversation(qulonglong selection, QString chat, QString title, QString peer,
                                  std::optional<vesk::kit::TimelineOrderKey> edge) = 0;
    virtual void conversationCommand(qulonglong selection, QString command, QString item, QString text,
                                     qulonglong sequence) = 0;
    virtual void conversationPhoto(qulonglong selection, QImage image) = 0;
    virtual void profileCommand(qulonglong editor, bool save, QVariantMap fields) = 0;
    virtual void avatarCommand(QString path) = 0;
    virtual void cacheCommand(bool clear) = 0;
    virtual void requestPasswordChange(qulonglong dialog, QString current, QString fresh, QString language) = 0;
    virtual void confirmPasswordChange(qulonglong dialog, QString challenge, QString code) = 0;
    virtual void notificationCommand(qulonglong dialog, QString chat, QString mutationId, bool muted,
                                     qlonglong revision) = 0;
    virtual void reportCommand(qulonglong dialog, QString reportId, QString number, int reason, QString comment,
                               QStringList messageIds) = 0;

protected:
    // Without a parent: the model moves the worker to the "session" thread.
    WorkerInterface() = default;
};

}  // namespace vesk::app

Q_DECLARE_METATYPE(std::optional<vesk::kit::TimelineOrderKey>)
