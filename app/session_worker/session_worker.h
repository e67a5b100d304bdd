// SessionWorker: the one object of the application layer on the "session" thread, through which
// the application model reaches the client layer. The model creates it (no parent) on the GUI
// thread, moves it to the "session" thread and from then on reaches it only through queued
// invocations of its 30 slots; the worker answers only through its 21 signals. Both are those of
// WorkerInterface (app/model/worker_interface.h), declared there once.
//
// Contract:
// - It owns every client-layer object of the installation and of the signed-in person: the data
//   folder with ".instance.lock", the sign-in store, the network client, the update checker, the
//   authentication and the open session. The constructor creates none of them: the restore does
//   (`start`), each at most once per worker except the authentication (one per restore) and the
//   session (one per opening).
// - `snapshotChanged` is emitted by publishSnapshot only, once per publication, equal snapshots
//   included.
// - `instanceLockChanged` is emitted by reportInstanceLock only, when what the worker knows of the
//   instance lock changes: Held as soon as the data folder is open under it, before the sign-in
//   store is opened or any protected value read (which may wait for the keyring's unlock
//   prompt); HeldElsewhere or NotHeld when an open or a reset ends without it. A reset keeps
//   Held while it lets the lock go and takes it again at once.
// - Account flows (restore, sign-in, logout, ...) are coroutines held in accountTask_: starting
//   one destroys the running one at its suspension point, and a destroyed flow emits nothing.
//   Each dialog has a task member of its own, replaced the same way. Flags a flow sets are cleared
//   by a guard on every way out of it, destruction included.
// - A slot whose guard fails returns at once and emits nothing, except avatarCommand
//   (avatarChange(false, "")) and cacheCommand (cacheMeasured(-1)), which always answer.
// - Code that learns that the sign-in is no longer valid closes nothing itself: it calls
//   scheduleSessionCheck, which posts the check to the worker's own event queue.
// - No worker code reads the environment: the endpoints and the extra certificate authorities
//   are given by `main` through the application model.
//
// Destruction (on the "session" thread): the running account flow is destroyed first, then the
// session is closed, then the members go in reverse declaration order, the data folder (and with
// it ".instance.lock") among the last and the network client after everything that uses it.
//
// Concurrency: everything runs on the "session" thread; no lock is taken. Values cross to the GUI
// thread only as copies inside queued signals.
#pragma once

#include "app/model/chats_view.h"
#include "app/model/contacts_view.h"
#include "app/model/conversation_view.h"
#include "app/model/lookup_view.h"
#include "app/model/message_alert.h"
#include "app/model/peer_notice.h"
#include "app/model/worker_interface.h"
#include "app/session_worker/app_snapshot.h"
#include "app/session_worker/installer_launcher.h"
#include "app/timings.h"
#include "kit/auth/authentication_environment.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"
#include "kit/runtime/local_item.h"
#include "kit/updates/update_source.h"
#include "kit/updates/update_state.h"

// moc cannot read the standard coroutine header; the generated code does not need Task.
#ifndef Q_MOC_RUN
#include "kit/coroutine/task.h"
#endif

#include "windows/data_directory.h"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

namespace vesk::windows_platform {
class AuthRecordStore;
}  // namespace vesk::windows_platform

namespace vesk::kit {
class ApplicationSession;
class Authentication;
class NetworkClient;
class Updates;
}  // namespace vesk::kit

namespace vesk::app {

class ConversationProjection;
class MessageAlerts;
class PeerProjection;
class PhotoStore;

// The label this client gives the service for itself and its devices. The service relies on the
// value, which stays what it has always been.
inline constexpr char kClientLabel[] = "Halvo Windows";

// The build number the service and the update feed compare.
inline constexpr std::int64_t kClientBuild = 2;

// The connection the interface shows for a session state (0..12) of an open session.
AppModel::Connection connectionForSessionState(int sessionState, bool deviceSessionBound);

// Registers the records the worker's queued signals and slots carry by value (the snapshot, the
// instance lock's state, the views, the alerts, the update state, a history edge). The worker and
// its callers both call it; registering twice is harmless.
void registerWorkerQueuedTypes();

class SessionWorker final : public WorkerInterface {
    Q_OBJECT

public:
    // `extraTrust` is what the test seams trust besides the system's roots, and for which hosts
    // (read by the program's start); `timings` every delay of the worker.
    SessionWorker(windows_platform::DataDirectoryLayout paths, kit::ApiEndpoints endpoints,
                  kit::ExtraTrust extraTrust, std::shared_ptr<PhotoStore> photos, bool personPresent,
                  std::optional<kit::UpdateSource> updateSource, AppTimings timings = {});
    ~SessionWorker() override;
    SessionWorker(const SessionWorker&) = delete;
    SessionWorker& operator=(const SessionWorker&) = delete;

    // The seam's 30 slots (WorkerInterface), each guarded as its file says.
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

private:
    // Tests read the members and call the private operations through it, on the worker's thread.
    friend class SessionWorkerProbe;

    void publishSnapshot(const AppSnapshot& next);
    // A fresh snapshot: the default one with `root` and `message` set.
    void publishFresh(AppModel::Root root, AppModel::Message message);
    void runAccountTask(kit::Task<> task);
    kit::Task<> restoreSession(int message);
    kit::Task<> enterSignedInState(int message);
    kit::Task<> openSession(kit::AuthenticatedProfile profile);
    void publishSessionRoot(const kit::AuthenticatedProfile& profile, int message);
    void onSessionStateChanged();
    kit::Task<> refreshAccountSummary();
    // Replaces accountCheckTask_ with a new account check and starts it.
    void startAccountCheck();
    kit::Task<> settleEndedSession();

    // Sign-in, registration and key entry (sign_in_flows.cpp). The password and the key text live
    // in the flow's frame only and are overwritten when it ends, however it ends.
    kit::Task<> submitCredentials(bool registration, QString first, QString password, QString displayName);
    kit::Task<> recoverWithKey(QString text);

    // Logout, account deletion and installation reset (account_ending.cpp).
    kit::Task<> signOut(int message);
    kit::Task<> removeAccount(QString password);
    kit::Task<> eraseInstallation();
    void closeSession();
    void cancelDialogWork();
    int connectionState() const;
    bool resetOffered() const;
    bool sessionEnded() const;
    void scheduleSessionCheck();
    void runSessionCheck();

    bool sessionOpen() const { return session_ != nullptr; }

    // ---- The open conversation (conversation_slots.cpp) ----
    // Deletes the open conversation, if any; its running coroutine is destroyed without a notice.
    void closeConversation();
    // When the open conversation is the chat `chatId`: deletes it and publishes an empty view with
    // its selection, so the interface leaves it. Used before the chat is deleted.
    void closeConversationOf(const QString& chatId);
    // ---- end of the open conversation ----

    // The restore's steps that open what the installation keeps, each at most once per worker.
    void openInstallation(bool& alreadyRunning);
    // Tells the model what the worker now knows of the instance lock, when that changed.
    void reportInstanceLock(AppModel::InstanceLock lock);

    // ---- The notification settings and abuse report dialogs (report_dialog_slots.cpp) ----
    kit::Task<> notificationFlow(qulonglong dialog, QString chat, QString mutationId, bool muted, qlonglong revision);
    kit::Task<> reportFlow(qulonglong dialog, QString reportId, QString number, int reason, QString comment,
                           QStringList messageIds);
    // ---- end notification settings and abuse report dialogs ----

    windows_platform::DataDirectoryLayout paths_;
    kit::ApiEndpoints endpoints_;
    kit::ExtraTrust extraTrust_;
    std::shared_ptr<PhotoStore> photos_;
    bool personPresent_;
    AppTimings timings_;
    std::unique_ptr<kit::NetworkClient> network_;
    std::unique_ptr<windows_platform::DataDirectory> dataDirectory_;
    AppModel::InstanceLock instanceLock_ = AppModel::InstanceLock::Untried;
    std::unique_ptr<windows_platform::AuthRecordStore> signInStore_;
    std::optional<kit::UpdateSource> updateSource_;
    std::unique_ptr<kit::Updates> updates_;
    kit::AuthenticationEnvironment environment_;
    std::unique_ptr<kit::Authentication> authentication_;
    std::unique_ptr<kit::ApplicationSession> session_;
    // The people lists of the open session; exists exactly while a session is open.
    std::unique_ptr<PeerProjection> peers_;
    // Exists exactly while a session is open.
    std::unique_ptr<MessageAlerts> alerts_;
    // ---- The open conversation ----
    // The open chat; only while a session and the people projection exist (it refers to both).
    std::unique_ptr<ConversationProjection> conversation_;
    // ---- end of the open conversation ----
    AppSnapshot snapshot_;
    bool leaving_ = false;
    bool deletingAccount_ = false;
    bool sessionCheckDeferred_ = false;
    bool accountSummaryStale_ = false;
    bool notificationReading_ = false;
    QString pendingMuteChat_;
    kit::Task<> accountCheckTask_;
    kit::Task<> profileTask_;
    kit::Task<> avatarTask_;
    kit::Task<> passwordTask_;
    kit::Task<> notificationTask_;
    kit::Task<> reportTask_;
    // Calls of openLocalRuntime made by the current opening (tests read it).
    int localRuntimeCalls_ = 0;
    std::uint64_t profileEditor_ = 0;
    QJsonObject loadedProfile_;
    // ---- Settings commands: the profile editor, the own picture, the installer launcher and the
    // password dialog (account_dialog_slots.cpp, profile_editor.cpp, own_avatar_change.cpp,
    // password_dialog.cpp) ----
    // The gate of the signed-in dialogs: an open session, the Home root, a snapshot that is not
    // busy and no logout or reset under way.
    bool dialogGateOpen() const;
    // The signed-in identity as the authentication holds it, without its picture reference.
    kit::AuthenticatedProfile profileWithoutAvatar() const;
    kit::Task<> editProfile(std::uint64_t editor, bool save, QVariantMap fields);
    kit::Task<> changeAvatar(QString path);
    kit::Task<> passwordRequestFlow(std::uint64_t dialog, QString current, QString fresh, QString language);
    kit::Task<> passwordConfirmFlow(std::uint64_t dialog, QString challenge, QString code);
    // What the update checker starts a verified installer with; tests replace it before `start`.
    InstallerLauncher installerLauncher_ = launchInstaller;
    // ---- end settings commands ----

    // Declared last: destroyed first, so a running flow never outlives what it uses.
    kit::Task<> accountTask_;
};

}  // namespace vesk::app

