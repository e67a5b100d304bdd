// AppModel: the one object the interface sees. It lives on the GUI thread, owns the five lists the
// interface reads and the "session" thread with the session worker, forwards every request to the
// worker as a queued invocation and applies the worker's queued answers.
//
// This header also holds the three numbering spaces the session worker publishes in its snapshot
// and the interface compares: the page (`Root`), what the page says (`Message`) and the state of
// the network session (`Connection`); and what the worker knows of the data folder's instance
// lock (`InstanceLock`), which the desktop shell follows. Numbers are written out; code compares
// names.
//
// Contract:
// - Every property, invokable and signal belongs to the GUI thread; nothing blocks. A request for
//   the worker is queued with copies of its arguments; answers arrive only as queued signals.
// - The worker is any WorkerInterface (app/model/worker_interface.h): the session worker, or a
//   scripted stand-in in tests. Requests name its slots by member pointer (worker_queue.h); its
//   21 signals are connected by member pointer, in the order of the model's slots below.
// - Stale answers are dropped: a dialog answer counts only when its token equals the dialog's
//   current token and the root is Home; a conversation answer only for the current selection; a
//   saved file only for the current request generation. A snapshot that leaves Home clears the
//   four dialog maps, the avatar state, the saved positions and the open conversation, raising
//   the tokens and the selection.
// - `instanceLock` is what the worker last told of the instance lock (Untried until it tells);
//   `instanceLockChanged` is emitted only when that changes.
// - Destruction asks the session thread to quit and waits for it without a time limit; the worker
//   is deleted on that thread when it finishes. Then the members go in reverse declaration order,
//   the thread object last.
//
// The model's work is spread over files by concern: app_model.cpp (wiring, snapshot, dialog
// answers), app_model_lists.cpp (lists and views, peer texts), app_model_conversation.cpp
// (conversation and attachment commands), app_model_account.cpp (account, dialogs, updates).
#pragma once

#include "app/model/chats_view.h"
#include "app/model/contacts_view.h"
#include "app/model/conversation_view.h"
#include "app/model/lookup_view.h"
#include "app/model/message_alert.h"
#include "app/model/peer.h"
#include "app/model/peer_notice.h"
#include "app/model/rows_model.h"
#include "app/model/secret_clipboard.h"
#include "app/timings.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"
#include "kit/numbers.h"
#include "kit/runtime/local_item.h"
#include "kit/updates/update_source.h"
#include "kit/updates/update_state.h"

#include "windows/data_directory.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace vesk::app {

class PhotoStore;
class WorkerInterface;
struct AppSnapshot;

class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(vesk::app::AppModel::Root root READ root NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(vesk::app::AppModel::Message message READ message NOTIFY changed)
    Q_PROPERTY(vesk::app::AppModel::Connection connection READ connection NOTIFY changed)
    Q_PROPERTY(QString userNumber READ userNumber NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString registrationKey READ registrationKey NOTIFY changed)
    Q_PROPERTY(bool canReset READ canReset NOTIFY changed)
    Q_PROPERTY(vesk::app::RowsModel* chats READ chats CONSTANT)
    Q_PROPERTY(vesk::app::RowsModel* requests READ requests CONSTANT)
    Q_PROPERTY(vesk::app::RowsModel* contacts READ contacts CONSTANT)
    Q_PROPERTY(vesk::app::RowsModel* blocked READ blocked CONSTANT)
    Q_PROPERTY(vesk::app::Peer::ListKind chatsKind READ chatsKind NOTIFY peersChanged)
    Q_PROPERTY(QString chatsMessage READ chatsMessage NOTIFY peersChanged)
    Q_PROPERTY(vesk::app::Peer::ListKind contactsKind READ contactsKind NOTIFY peersChanged)
    Q_PROPERTY(QString contactsMessage READ contactsMessage NOTIFY peersChanged)
    Q_PROPERTY(bool peerBusy READ peerBusy NOTIFY peersChanged)
    Q_PROPERTY(vesk::app::Peer::LookupKind lookupKind READ lookupKind NOTIFY lookupChanged)
    Q_PROPERTY(QString lookupQuery READ lookupQuery NOTIFY lookupChanged)
    Q_PROPERTY(QString lookupMessage READ lookupMessage NOTIFY lookupChanged)
    Q_PROPERTY(QString lookupTitle READ lookupTitle NOTIFY lookupChanged)
    Q_PROPERTY(bool lookupOnline READ lookupOnline NOTIFY lookupChanged)
    Q_PROPERTY(vesk::app::Peer::Relation lookupRelation READ lookupRelation NOTIFY lookupChanged)
    Q_PROPERTY(QString lookupConversationId READ lookupConversationId NOTIFY lookupChanged)
    Q_PROPERTY(bool lookupActionable READ lookupActionable NOTIFY lookupChanged)
    Q_PROPERTY(vesk::app::RowsModel* messages READ messages CONSTANT)
    Q_PROPERTY(QVariantMap conversation READ conversation NOTIFY conversationChanged)
    Q_PROPERTY(QVariantMap profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(QVariantMap password READ password NOTIFY passwordChanged)
    Q_PROPERTY(QVariantMap notifications READ notifications NOTIFY notificationsChanged)
    Q_PROPERTY(QVariantMap report READ report NOTIFY reportChanged)
    Q_PROPERTY(double cacheBytes READ cacheBytes NOTIFY cacheChanged)
    Q_PROPERTY(bool cacheBusy READ cacheBusy NOTIFY cacheChanged)
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY avatarChanged)
    Q_PROPERTY(bool hasAvatar READ hasAvatar NOTIFY changed)
    Q_PROPERTY(bool avatarBusy READ avatarBusy NOTIFY avatarChanged)
    Q_PROPERTY(QString avatarError READ avatarError NOTIFY avatarChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(int build READ build CONSTANT)
    Q_PROPERTY(bool updatesOffered READ updatesOffered CONSTANT)
    // Declared constant, yet read afresh each time: the file may appear or go while the program runs.
    Q_PROPERTY(bool licensesOffered READ licensesOffered CONSTANT)
    Q_PROPERTY(QVariantMap update READ update NOTIFY updateChanged)

public:
    // Which page the interface shows.
    enum class Root : std::uint32_t {
        Restoring = 0,
        RestoreFailed = 1,
        SignedOut = 2,
        RecoveryKey = 3,
        RegistrationKey = 4,
        Home = 5,
    };
    Q_ENUM(Root)

    // What the page says; None for nothing.
    enum class Message : std::uint32_t {
        None = 0,
        RestoreFailed = 1,
        LocalDataFailed = 2,
        NetworkNeeded = 3,
        InvalidInput = 4,
        InvalidCredentials = 5,
        Suspended = 6,
        EmailExists = 7,
        RateLimited = 8,
        ServerUnavailable = 9,
        SecureStorage = 10,
        Generic = 11,
        KeyMalformed = 12,
        WrongKey = 13,
        EntryUnavailable = 14,
        RestartRequired = 15,
        RetryLater = 16,
        PasswordRequired = 17,
        KeyNotEnrolled = 18,
        AlreadyRunning = 19,
        LogoutNeedsBinding = 20,
        ResetFailed = 21,
        AccountDeleteWrongPassword = 22,
        AccountDeleteFailed = 23,
        AccountDeleted = 24,
    };
    Q_ENUM(Message)

    // The state of the network session as the interface shows it.
    enum class Connection : std::uint32_t {
        Offline = 0,
        Enrolling = 1,
        Waiting = 2,
        Bound = 3,
        SignInAgain = 4,
        Failed = 5,
        Connecting = 6,
        Syncing = 7,
        Connected = 8,
        UpdateRequired = 9,
    };
    Q_ENUM(Connection)

    // What the worker knows of the data folder's instance lock: only the program holding it may
    // be found by a later start.
    enum class InstanceLock : std::uint32_t {
        Untried = 0,        // not tried yet
        Held = 1,           // this program holds it
        HeldElsewhere = 2,  // another program holds it ("Halvo is already running.")
        NotHeld = 3,        // nobody here holds it: the data folder could not be opened or reset
    };
    Q_ENUM(InstanceLock)

    // The reason QML gives when an interface file tries to create one.
    static constexpr char kUncreatableReason[] = "The program creates its model itself.";

    // Makes the worker on the GUI thread, without a parent, from the shared photo store; the model
    // moves it to the session thread. Tests give a scripted worker this way.
    using WorkerFactory = std::function<std::unique_ptr<WorkerInterface>(std::shared_ptr<PhotoStore> photos)>;

    // The program's model: the worker is a SessionWorker made from copies of these values.
    // `extraTrust` is what the test seams trust besides the system's roots, and for which hosts.
    AppModel(windows_platform::DataDirectoryLayout layout, kit::ApiEndpoints endpoints,
             kit::ExtraTrust extraTrust, bool personPresent,
             std::optional<kit::UpdateSource> updateSource, QObject* parent = nullptr);
    // A model over the worker `makeWorker` gives; `updatesOffered` stands for the update source.
    // Of `timings` the model itself uses only its own block (the worker is made by the factory).
    AppModel(const WorkerFactory& makeWorker, bool updatesOffered, AppTimings timings = {},
             QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // ---- Properties ----
    Root root() const;
    bool busy() const;
    Message message() const;
    Connection connection() const;
    QString userNumber() const;
    QString displayName() const;
    QString email() const;
    QString registrationKey() const;
    bool canReset() const;
    RowsModel* chats() { return &chats_; }
    RowsModel* requests() { return &requests_; }
    RowsModel* contacts() { return &contacts_; }
    RowsModel* blocked() { return &blocked_; }
    Peer::ListKind chatsKind() const { return chatsKind_; }
    QString chatsMessage() const { return chatsMessage_; }
    Peer::ListKind contactsKind() const { return contactsKind_; }
    QString contactsMessage() const { return contactsMessage_; }
    bool peerBusy() const { return peerBusy_; }
    Peer::LookupKind lookupKind() const { return lookupKind_; }
    QString lookupQuery() const { return lookupQuery_; }
    QString lookupMessage() const;
    QString lookupTitle() const { return lookupTitle_; }
    bool lookupOnline() const { return lookupOnline_; }
    Peer::Relation lookupRelation() const { return lookupRelation_; }
    QString lookupConversationId() const { return lookupConversationId_; }
    bool lookupActionable() const { return lookupActionable_; }
    RowsModel* messages() { return &messages_; }
    QVariantMap conversation() const { return conversation_; }
    QVariantMap profile() const { return profile_; }
    QVariantMap password() const { return password_; }
    QVariantMap notifications() const { return notifications_; }
    QVariantMap report() const { return report_; }
    double cacheBytes() const { return static_cast<double>(cacheBytes_); }
    bool cacheBusy() const { return cacheBusy_; }
    QString avatarSource() const { return avatarSource_; }
    bool hasAvatar() const;
    bool avatarBusy() const { return avatarBusy_; }
    QString avatarError() const { return avatarError_; }
    QString version() const;
    int build() const;
    bool updatesOffered() const { return updatesOffered_; }
    bool licensesOffered() const;
    QVariantMap update() const { return update_; }

    // ---- Invokables: account, dialogs, updates ----
    Q_INVOKABLE void openProfile();
    Q_INVOKABLE void saveProfile(const QVariantMap& fields);
    Q_INVOKABLE void closeProfile();
    Q_INVOKABLE void openPassword();
    Q_INVOKABLE void requestPasswordChange(const QString& current, const QString& fresh);
    Q_INVOKABLE void confirmPasswordChange(const QString& code);
    Q_INVOKABLE void closePassword();
    Q_INVOKABLE void loadNotifications(const QString& chat);
    Q_INVOKABLE void setMuted(const QString& chat, bool muted, double revision, const QString& mutationId);
    Q_INVOKABLE void closeNotifications();
    Q_INVOKABLE void sendReport(const QString& reportId, const QString& number, int reason,
                                const QString& comment, const QStringList& messageIds);
    Q_INVOKABLE void closeReport();
    Q_INVOKABLE QString freshId() const;
    Q_INVOKABLE void measureCache();
    Q_INVOKABLE void clearCache();
    Q_INVOKABLE void chooseAvatar(const QUrl& file);
    Q_INVOKABLE void removeAvatar();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void login(const QString& identifier, const QString& password);
    Q_INVOKABLE void registerAccount(const QString& email, const QString& password, const QString& displayName);
    Q_INVOKABLE void enterRecoveryKey(const QString& text);
    Q_INVOKABLE void cancelEntry();
    Q_INVOKABLE void confirmRegistrationKeySaved();
    Q_INVOKABLE void logout();
    Q_INVOKABLE void deleteAccount(const QString& password);
    Q_INVOKABLE void resetInstallation();
    Q_INVOKABLE void openLicenses();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void installUpdate();
    Q_INVOKABLE int passwordBytes(const QString& password) const;

    // ---- Invokables: people ----
    Q_INVOKABLE void refreshPeers();
    Q_INVOKABLE void deleteChat(const QString& conversationId);
    Q_INVOKABLE void findContact(const QString& number);
    Q_INVOKABLE void addContact(const QString& number);
    Q_INVOKABLE void approveRequest(const QString& userNumber);
    Q_INVOKABLE void rejectRequest(const QString& userNumber);
    Q_INVOKABLE void setBlocked(const QString& userNumber, bool blocked);
    Q_INVOKABLE void deleteContact(const QString& userNumber);

    // ---- Invokables: conversation and attachments ----
    Q_INVOKABLE void copyToClipboard(const QString& text);
    // Copies a secret marked for clipboard histories and password managers to skip; it is taken
    // off the clipboard after AppTimings::secretClipboardClearMs and when the root leaves
    // RegistrationKey, in both cases only while the clipboard still holds it (SecretClipboard).
    Q_INVOKABLE void copySecretToClipboard(const QString& text);
    Q_INVOKABLE void openConversation(const QString& chat, const QString& title, const QString& peer);
    Q_INVOKABLE void saveConversationPosition(const QString& chat, const QString& item, double offset, bool bottom);
    Q_INVOKABLE void conversationCommand(const QString& command, const QString& item = QString(),
                                         const QString& text = QString());
    Q_INVOKABLE QString conversationToken() const;
    Q_INVOKABLE void attachmentCommand(const QString& token, const QString& command, const QString& item,
                                       const QUrl& file);
    Q_INVOKABLE QUrl attachmentSaveSuggestion(const QString& item) const;
    Q_INVOKABLE bool pasteConversationImage(const QString& token);

    // ---- For callers inside the program ----
    // Queues the person-present flag for the worker; keeps nothing. Called by the desktop shell.
    void setPersonPresent(bool present);
    // Asks the interface to open a chat of the chat list (a clicked message balloon).
    void requestChat(const QString& conversationId);
    // The sum of the chat list's unread counts, capped at the largest int.
    int unreadTotal() const { return unreadTotal_; }
    // The photo store the image provider serves from.
    std::shared_ptr<PhotoStore> photoStore() const { return photos_; }
    // What the worker last told of the instance lock; read by the desktop shell.
    InstanceLock instanceLock() const { return instanceLock_; }

signals:
    void changed();
    void profileChanged();
    void avatarChanged();
    void cacheChanged();
    void cacheCleared(bool done);
    void passwordChanged();
    void notificationsChanged();
    void reportChanged();
    void peersChanged();
    void lookupChanged();
    void conversationChanged();
    void conversationNotice(QString code, bool error);
    void conversationScroll();
    void conversationRowsChanging();
    void conversationRowsChanged();
    void noticeRaised(bool error, QString text);
    // `messageId` is the message shown; a non-empty `withdraws` takes back the alert of that
    // message (revoked or hidden), showing this one in its place, or nothing when messageId is empty.
    void messageAlert(QString chat, QString title, int preview, QString text, QString messageId = {},
                      QString withdraws = {});
    void updateChanged();
    void updateInstalling();
    void chatRequested(QString conversationId, QString title, QString userNumber);
    void instanceLockChanged();

private slots:
    // The worker's 21 signals, delivered queued on the GUI thread (connected in this order).
    void applySnapshot(const vesk::app::AppSnapshot& snapshot);
    void applyConversationView(const vesk::app::ConversationView& view);
    void applyProfileAnswer(qulonglong editor, const QVariantMap& state);
    void applyPasswordAnswer(qulonglong dialog, const QVariantMap& state);
    void applyNotificationAnswer(qulonglong dialog, const QVariantMap& state);
    void applyReportAnswer(qulonglong dialog, const QString& error);
    void applyCacheCleared(bool done);
    void applyCacheMeasured(qlonglong bytes);
    void applyOwnAvatar(const QString& source);
    void applyAvatarChange(bool busy, const QString& error);
    void applyConversationNotice(qulonglong selection, const QString& code, bool error);
    void applyConversationScroll(qulonglong selection);
    void applyConversationFileSaved(qulonglong selection, const QString& path, bool open,
                                    qulonglong requestGeneration);
    void applyChats(const vesk::app::ChatsView& view);
    void applyUpdate(const vesk::kit::UpdateState& state);
    void applyMessageAlert(const vesk::app::MessageAlert& alert);
    void applyContacts(const vesk::app::ContactsView& view);
    void applyLookup(const vesk::app::LookupView& view);
    void applyPeerBusy(bool busy);
    void applyPeerNotice(const vesk::app::PeerNotice& notice);
    void applyInstanceLock(vesk::app::AppModel::InstanceLock lock);

private:
    // Tests read the worker pointer through it, on the GUI thread.
    friend class AppModelProbe;
    // Tests queue every worker slot through it, on the GUI thread.
    friend class AppModelWorkerProbe;

    // A reading position kept per chat: the viewport map ("item", "offset", "bottom") and the
    // history edge when it was saved.
    struct SavedPosition {
        QVariantMap viewport;
        std::optional<kit::TimelineOrderKey> edge;
    };

    // The most reading positions kept; the least recently saved goes first.
    static constexpr qsizetype kSavedPositionLimit = 8;

    // Queues the worker's slot `slot` with copies of `args`, each of its parameter's type
    // (defined in worker_queue.h).
    template <typename... Params>
    void queueWorker(void (WorkerInterface::*slot)(Params...), std::type_identity_t<std::decay_t<Params>>... args);

    bool atHome() const;
    // Replaces the open conversation's rows. The previous rows are released on the session
    // thread: a long history's maps, freed here, would cost the interface a frame each page.
    void replaceMessages(QList<QVariantMap> rows);
    // The `update` map of an update state.
    static QVariantMap updateMap(const kit::UpdateState& state);
    // Step 1 of applying a snapshot away from Home: drops the signed-in session's dialog,
    // avatar and conversation state.
    void dropSessionState();

    // Declared first: destroyed last, after the worker it ran has been deleted.
    QThread thread_;
    std::shared_ptr<PhotoStore> photos_;
    bool updatesOffered_ = false;
    WorkerInterface* worker_ = nullptr;  // lives on thread_; deleted there when the thread finishes
    std::unique_ptr<AppSnapshot> snapshot_;
    InstanceLock instanceLock_ = InstanceLock::Untried;

    // The five lists, created in this order.
    RowsModel chats_;
    RowsModel requests_;
    RowsModel contacts_;
    RowsModel blocked_;
    RowsModel messages_;

    // People.
    Peer::ListKind chatsKind_ = Peer::ListKind::Loading;
    QString chatsMessage_;
    int unreadTotal_ = 0;
    Peer::ListKind contactsKind_ = Peer::ListKind::Loading;
    QString contactsMessage_;
    bool peerBusy_ = false;
    Peer::LookupKind lookupKind_ = Peer::LookupKind::Idle;
    QString lookupQuery_;
    PeerText lookupMessageCode_ = PeerText::None;
    QString lookupTitle_;
    bool lookupOnline_ = false;
    Peer::Relation lookupRelation_ = Peer::Relation::Stranger;
    QString lookupConversationId_;
    bool lookupActionable_ = false;

    // Conversation.
    QVariantMap conversation_;
    std::uint64_t selection_ = 0;
    std::uint64_t commandSequence_ = 0;
    std::uint64_t draftSequence_ = 0;
    // Raised by logout, reset and account deletion; saved files of an older generation are dropped.
    std::uint64_t requestGeneration_ = 0;
    QHash<QString, SavedPosition> savedPositions_;
    QStringList positionOrder_;  // chats with a saved position, least recently saved first
    std::optional<kit::TimelineOrderKey> historyEdge_;

    // Dialogs: each map is empty while its dialog is closed; answers carry the token.
    QVariantMap profile_;
    std::uint64_t profileToken_ = 0;
    QVariantMap password_;
    std::uint64_t passwordToken_ = 0;
    QVariantMap notifications_;
    std::uint64_t notificationsToken_ = 0;
    QVariantMap report_;
    std::uint64_t reportToken_ = 0;

    // Cache, own avatar, update.
    qint64 cacheBytes_ = -1;
    bool cacheBusy_ = false;
    QString avatarSource_;
    bool avatarBusy_ = false;
    QString avatarError_;
    QVariantMap update_;

    // The recovery key copied from the registration-key page.
    SecretClipboard secretClipboard_;
};

// The number of a value of these spaces as the snapshot carries it (an int).
template <typename Enum>
    requires std::is_enum_v<Enum>
constexpr int numberIn(Enum value) noexcept {
    return static_cast<int>(kit::numberOf(value));
}

static_assert(numberIn(AppModel::Root::Restoring) == 0);
static_assert(numberIn(AppModel::Root::RestoreFailed) == 1);
static_assert(numberIn(AppModel::Root::SignedOut) == 2);
static_assert(numberIn(AppModel::Root::RecoveryKey) == 3);
static_assert(numberIn(AppModel::Root::RegistrationKey) == 4);
static_assert(numberIn(AppModel::Root::Home) == 5);

static_assert(numberIn(AppModel::Message::None) == 0);
static_assert(numberIn(AppModel::Message::RestoreFailed) == 1);
static_assert(numberIn(AppModel::Message::LocalDataFailed) == 2);
static_assert(numberIn(AppModel::Message::NetworkNeeded) == 3);
static_assert(numberIn(AppModel::Message::InvalidInput) == 4);
static_assert(numberIn(AppModel::Message::InvalidCredentials) == 5);
static_assert(numberIn(AppModel::Message::Suspended) == 6);
static_assert(numberIn(AppModel::Message::EmailExists) == 7);
static_assert(numberIn(AppModel::Message::RateLimited) == 8);
static_assert(numberIn(AppModel::Message::ServerUnavailable) == 9);
static_assert(numberIn(AppModel::Message::SecureStorage) == 10);
static_assert(numberIn(AppModel::Message::Generic) == 11);
static_assert(numberIn(AppModel::Message::KeyMalformed) == 12);
static_assert(numberIn(AppModel::Message::WrongKey) == 13);
static_assert(numberIn(AppModel::Message::EntryUnavailable) == 14);
static_assert(numberIn(AppModel::Message::RestartRequired) == 15);
static_assert(numberIn(AppModel::Message::RetryLater) == 16);
static_assert(numberIn(AppModel::Message::PasswordRequired) == 17);
static_assert(numberIn(AppModel::Message::KeyNotEnrolled) == 18);
static_assert(numberIn(AppModel::Message::AlreadyRunning) == 19);
static_assert(numberIn(AppModel::Message::LogoutNeedsBinding) == 20);
static_assert(numberIn(AppModel::Message::ResetFailed) == 21);
static_assert(numberIn(AppModel::Message::AccountDeleteWrongPassword) == 22);
static_assert(numberIn(AppModel::Message::AccountDeleteFailed) == 23);
static_assert(numberIn(AppModel::Message::AccountDeleted) == 24);

static_assert(numberIn(AppModel::Connection::Offline) == 0);
static_assert(numberIn(AppModel::Connection::Enrolling) == 1);
static_assert(numberIn(AppModel::Connection::Waiting) == 2);
static_assert(numberIn(AppModel::Connection::Bound) == 3);
static_assert(numberIn(AppModel::Connection::SignInAgain) == 4);
static_assert(numberIn(AppModel::Connection::Failed) == 5);
static_assert(numberIn(AppModel::Connection::Connecting) == 6);
static_assert(numberIn(AppModel::Connection::Syncing) == 7);
static_assert(numberIn(AppModel::Connection::Connected) == 8);
static_assert(numberIn(AppModel::Connection::UpdateRequired) == 9);

static_assert(numberIn(AppModel::InstanceLock::Untried) == 0);
static_assert(numberIn(AppModel::InstanceLock::Held) == 1);
static_assert(numberIn(AppModel::InstanceLock::HeldElsewhere) == 2);
static_assert(numberIn(AppModel::InstanceLock::NotHeld) == 3);

}  // namespace vesk::app

// AppSnapshot names the enumerations above, so its header can only follow the class; the model's
// slot that takes it needs it complete in the generated meta-object code.
#include "app/session_worker/app_snapshot.h"  // IWYU pragma: export
