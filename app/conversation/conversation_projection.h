// ConversationProjection: the open chat on the "session" thread. It reads the conversation from
// the local runtime through the session's ConversationService, publishes it as ConversationView
// records and carries out the interface's conversation commands: the composer's draft, reply and
// edit context, sending, hiding and revoking, paging, read marking, attachment files and the
// peer's key-change notice.
//
// Contract:
// - The session worker owns at most one, made by openConversation with checked arguments and
//   deleted when another chat opens, when the open chat is deleted and when the session closes.
//   The session and the peer projection outlive it. Construction fetches and emits nothing;
//   start performs the first load, which publishes the first view.
// - Every record and signal carries the selection fixed at construction; the worker forwards only
//   commands of that selection.
// - A deferred edit or revoke of this chat that a later round gives up raises "refused" once.
// - Runtime events, live events, session state changes and list changes start the 50 ms
//   single-shot refresh unless it is already running: a burst gives one refresh 50 ms after its
//   first event. The key notice is polled every 2000 ms; photos left over by a pass follow 10 ms
//   later. (All from AppTimings.)
// - Every refresh and every context command rebuilds and emits the whole view; equal views are
//   emitted again. Only "draft", "discard", "reply" and "edit" change the view's sequence.
// - A load that fails keeps the items of the last successful one; `ready` never goes back.
// - `busy` is held by a BusyHold inside the submit and removal coroutines and is cleared on every
//   way out of them, an escaping exception and the coroutine's destruction included; it gates
//   "submit", "sendFile", "sendPhoto", "hide" and "revoke" only.
// - The destructor clears `alive` first, stops the timers and destroys the coroutine in `task`:
//   nothing it would have reported is emitted.
// - Commands naming an item that is not loaded, failing their gate, or of an unknown word do
//   nothing and raise no notice; every failure reported is one of the notice codes below.
//
// Concurrency: session thread only; the signal connections to the worker are direct. The
// PhotoStore is the one object shared with another thread and guards itself.
#pragma once

#include "app/conversation/conversation_rows.h"
#include "app/conversation/photo_state.h"
#include "app/model/conversation_view.h"
#include "app/timings.h"
#include "kit/conversation/conversation_outcomes.h"
#include "kit/runtime/local_item.h"
#include "kit/runtime/peer_key_notice.h"

// moc cannot read the standard coroutine header; the generated code does not need Task.
#ifndef Q_MOC_RUN
#include "kit/coroutine/task.h"
#endif

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vesk::kit {
class ApplicationSession;
}  // namespace vesk::kit

namespace vesk::app {

class PeerProjection;
class PhotoStore;

// The notice codes the interface turns into texts; every code but "pending" is an error.
namespace ConversationNoticeCode {
inline constexpr char kPending[] = "pending";
inline constexpr char kRefused[] = "refused";
inline constexpr char kActionFailed[] = "actionFailed";
inline constexpr char kInvalidText[] = "invalidText";
inline constexpr char kSendFailed[] = "sendFailed";
inline constexpr char kKeyFailed[] = "keyFailed";
inline constexpr char kInvalidFile[] = "invalidFile";
inline constexpr char kFileTooLarge[] = "fileTooLarge";
inline constexpr char kFileUnconfirmed[] = "fileUnconfirmed";
inline constexpr char kFileFailed[] = "fileFailed";
inline constexpr char kPhotoFailed[] = "photoFailed";
inline constexpr char kFileSaveFailed[] = "fileSaveFailed";
}  // namespace ConversationNoticeCode

class ConversationProjection : public QObject {
    Q_OBJECT

public:
    // `chat` is a lower-case UUID and `peer` empty or a canonical number (the worker checked
    // both); `edge` is the paging edge the interface kept for the chat, if any.
    ConversationProjection(kit::ApplicationSession& session, PeerProjection& peers, qulonglong selection,
                           QString chat, QString title, QString peer, std::optional<kit::TimelineOrderKey> edge,
                           std::shared_ptr<PhotoStore> photoStore, AppTimings timings = {});
    ~ConversationProjection() override;
    ConversationProjection(const ConversationProjection&) = delete;
    ConversationProjection& operator=(const ConversationProjection&) = delete;

    // The first load (which publishes the first view), then the key poll.
    void start();
    // Reloads the conversation (earlier 1: one more page of history) and publishes the view.
    void refresh(int earlier);
    // The interface's command words; see the dispatcher in conversation_projection.cpp.
    void command(const QString& word, const QString& itemId, const QString& text, qulonglong sequence);
    // A photo to send: from the file at `path`, or, when `path` is empty, the pasted `image`.
    void sendPhoto(const QString& path, const QImage& image);

    qulonglong selection() const noexcept { return view.selection; }
    const QString& chatId() const noexcept { return chat; }

    // The loaded item with this item id (exact comparison); nullptr when not ready or absent. The
    // pointer is valid until the next load.
    const kit::LocalItem* findItem(const QString& itemId) const;
    bool canReply(const kit::LocalItem& item) const { return itemCanReply(item, decision); }
    bool canEdit(const kit::LocalItem& item) const { return itemCanEdit(item, decision); }
    bool canHide(const kit::LocalItem& item) const { return itemCanHide(item, decision); }
    bool canRevoke(const kit::LocalItem& item) const { return itemCanRevoke(item, decision); }

signals:
    void changed(vesk::app::ConversationView view);
    void notice(qulonglong selection, QString code, bool error);
    void scrollToBottom(qulonglong selection);
    void fileSaved(qulonglong selection, QString path, bool open, qulonglong requestGeneration);

private:
    // Tests read the members and call the private operations through it.
    friend class ConversationProjectionProbe;

    // Holds `busy` for one submit or removal coroutine: taking it sets `busy` and publishes (the
    // interface shows the conversation busy); release() clears it without publishing, for the
    // normal end that refreshes next. A hold destroyed while still held (an exception escaped, or
    // the coroutine was destroyed) clears `busy` and publishes only while the projection is alive.
    class BusyHold {
    public:
        explicit BusyHold(ConversationProjection& owner);
        ~BusyHold();
        BusyHold(const BusyHold&) = delete;
        BusyHold& operator=(const BusyHold&) = delete;
        void release();

    private:
        ConversationProjection& owner;
        bool held = true;
    };

    // ---- State, commands and the key poll (conversation_projection.cpp) ----
    // Starts the refresh timer unless it is running; the events' payloads are not looked at.
    void scheduleRefresh();
    void pollKeyNotice();
    // Drops the reply or edit context when its target is gone or no longer allows it.
    void checkContext();
    // Sets the view's sequence and publishes.
    void publish(qulonglong sequence);
    // The message id of the context's item, or empty: the reply target of a new message and the
    // edited message of an edit.
    QString replyTarget() const;
    void emitNotice(const char* code);
    // A fresh lower-case UUID without braces: client message ids and mutation ids.
    static QString newSubmissionId();
    // Moves a new coroutine into `task` (destroying the finished one held there) and starts it.
    void runTask(kit::Task<> next);

    // ---- The view (conversation_view_builder.cpp, conversation_photos.cpp) ----
    void buildView();
    QVariantMap buildHeader() const;
    // One photo pass: reads at most kPhotoReadsPerPass photo files and schedules the next pass
    // when photos are left.
    void loadPhotos();

    // ---- Sending and changing messages (conversation_sending.cpp) ----
    kit::Task<> sendDraft();
    kit::Task<> removeMessage(kit::LocalItem item, bool revoke);
    // "sendFile" with the local file at `path`.
    void sendFile(const QString& path);
    void attachmentSubmitted(kit::AttachmentSendOutcome result);
    void mutationAnswered(kit::MutationOutcome code);
    // A deferred edit or revoke of `chatId` was given up for good: the refusal's notice when it is
    // this chat's.
    void deferredRefused(const QString& chatId);

    // ---- Paging, read marking and attachment files (conversation_files.cpp) ----
    // "read" for a loaded item (a copy: the refresh that follows replaces the loaded items).
    void markRead(kit::LocalItem target);
    // "saveFile", "openFile", "requestFile" or "cancelFile" for a loaded attachment item not in
    // state 4, after the dispatcher's refresh succeeded. `path` is the target of save and open;
    // `sequence` is echoed by fileSaved.
    void fileCommand(const QString& word, kit::LocalItem target, const QString& path, qulonglong sequence);

    kit::ApplicationSession& session;
    PeerProjection& peers;
    QString chat;
    QString title;
    QString peer;
    ConversationView view;
    // The items of the last successful load, ascending by order key. Moved out of the loaded
    // window, never copied.
    std::vector<kit::LocalItem> items;
    bool hasEarlier = false;
    bool ready = false;
    std::optional<kit::TimelineOrderKey> edge;
    std::optional<kit::TimelineOrderKey> readKey;
    SendDecision decision;
    std::optional<kit::PeerKeyNotice> keyNotice;
    QString draft;
    QString context;
    std::uint32_t editRevision = 0;
    bool busy = false;
    bool failed = false;
    qint64 unread = 0;
    AppTimings timings;
    QTimer refreshTimer;
    QTimer keyTimer;
    QTimer photoTimer;
    std::shared_ptr<PhotoStore> photoStore;
    QHash<QString, PhotoState> photoStates;
    qint64 loadGeneration = 0;
    bool alive = true;
    // Declared last: destroyed first, so a running coroutine never outlives what it uses.
    kit::Task<> task;
};

}  // namespace vesk::app
