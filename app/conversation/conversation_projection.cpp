// ConversationProjection: construction and teardown, the triggers, the refresh with its context
// check, the key poll, the command dispatcher and the busy hold. The view is built in
// conversation_view_builder.cpp, photos are loaded in conversation_photos.cpp.
#include "app/conversation/conversation_projection.h"

#include "app/peers/peer_projection.h"
#include "app/photos/photo_store.h"
#include "kit/session/application_session.h"

#include <QUuid>

#include <utility>

namespace vesk::app {

// Keeps one open chat's state current and publishes it as views. Incoming signals merely start a
// timer; the timer and several commands lead to refresh, which takes the send decision, items,
// unread count and key notice from the service, then checks the reply or edit context, then
// photos, then builds the view. Commands that touch only the draft or context skip the load and
// publish at once. Submit, hide and revoke run as one coroutine at a time, kept in `task` and
// gated by `busy`. A successful load replaces `items`, so a pointer from findItem must not be held
// across a refresh.
ConversationProjection::ConversationProjection(kit::ApplicationSession& session, PeerProjection& peers,
                                               qulonglong selection, QString chat, QString title, QString peer,
                                               std::optional<kit::TimelineOrderKey> edge,
                                               std::shared_ptr<PhotoStore> photoStore, AppTimings timings)
    : session(session),
      peers(peers),
      chat(std::move(chat)),
      title(std::move(title)),
      peer(std::move(peer)),
      edge(std::move(edge)),
      timings(std::move(timings)),
      photoStore(std::move(photoStore)) {
    qRegisterMetaType<ConversationView>();
    // The selection is stored only inside the view, where selection() and emitNotice read it;
    // assigning a whole new view would lose it.
    view.selection = selection;

    refreshTimer.setSingleShot(true);
    // `this->` matters here: the plain name is the constructor's parameter, which the initializer
    // list has already moved from.
    refreshTimer.setInterval(this->timings.conversationRefreshMs);
    connect(&refreshTimer, &QTimer::timeout, this, [this] { refresh(0); });
    photoTimer.setSingleShot(true);
    photoTimer.setInterval(this->timings.conversationPhotoPassMs);
    // A photo pass changes no items, so it republishes without a load. loadPhotos starts this
    // timer again itself while photos are left.
    connect(&photoTimer, &QTimer::timeout, this, [this] {
        loadPhotos();
        buildView();
    });
    // Not single-shot, unlike the other two: once start() has run, it repeats until the destructor
    // stops it.
    keyTimer.setInterval(this->timings.conversationKeyPollMs);
    connect(&keyTimer, &QTimer::timeout, this, &ConversationProjection::pollKeyNotice);

    // The slot takes no arguments, so Qt drops whatever the signals carry. Five signals share the
    // one timer, and a mixed burst of them still costs a single load.
    connect(&session, &kit::ApplicationSession::runtimeEvent, this, &ConversationProjection::scheduleRefresh);
    connect(&session, &kit::ApplicationSession::applicationEvent, this, &ConversationProjection::scheduleRefresh);
    connect(&session, &kit::ApplicationSession::stateChanged, this, &ConversationProjection::scheduleRefresh);
    connect(&session, &kit::ApplicationSession::deferredMutationRefused, this,
            &ConversationProjection::deferredRefused);
    connect(&peers, &PeerProjection::chatsChanged, this, &ConversationProjection::scheduleRefresh);
    connect(&peers, &PeerProjection::contactsChanged, this, &ConversationProjection::scheduleRefresh);
}

ConversationProjection::~ConversationProjection() {
    // Must come before the task is reset: destroying a suspended coroutine runs its BusyHold
    // destructor, which reads this flag to decide whether to publish.
    alive = false;
    refreshTimer.stop();
    keyTimer.stop();
    photoTimer.stop();
    // Done here and not left to member destruction, so the coroutine's locals are unwound while
    // the whole object still exists.
    task = kit::Task<>{};
}

void ConversationProjection::start() {
    refresh(0);
    keyTimer.start();
}

void ConversationProjection::scheduleRefresh() {
    // Never restarted: a burst of events gives one refresh one interval after its first event.
    if (!refreshTimer.isActive()) refreshTimer.start();
}

// ---- The refresh ----

void ConversationProjection::refresh(int earlier) {
    // The rows are rebuilt at the end whatever the load gives; dropping them first keeps them out of
    // the load's peak (a long history is held once as items and once as rows).
    view.rows = {};
    kit::ConversationService& service = session.conversations();
    // Renewed before checkContext, which judges the context's item by it. It is replaced even when
    // the load below fails, so old items can be judged under a new decision.
    decision = service.sendDecision(chat);

    kit::RuntimeResult<kit::ConversationWindow> load = service.loadConversation(chat, edge, earlier);
    if (load.succeeded()) {
        kit::ConversationWindow& window = *load.value;
        // A plain refresh keeps the oldest end where the person left it; new items add at the newest end.
        if (!edge || earlier > 0) edge = window.oldestOrderKey;
        items = std::move(window.items);
        // Every item names this chat: one shared text in place of a copy per item.
        for (kit::LocalItem& item : items) item.conversationId = chat;
        hasEarlier = window.hasMore;
        ready = true;
        ++loadGeneration;
        failed = false;
    } else {
        failed = true;
    }

    const kit::RuntimeResult<std::optional<std::int64_t>> count = service.hasUnread(chat);
    // There are two levels of optional: the result's value and the count in it. A failed read and
    // an answer without a count both leave the previous number standing.
    if (count.succeeded() && count.value->has_value()) unread = **count.value;

    // A chat without a known peer has no key to watch.
    if (!peer.isEmpty()) {
        kit::RuntimeResult<std::optional<kit::PeerKeyNotice>> notice = service.readPeerTrust(peer);
        // A successful answer without a notice clears the old one; a failed read keeps it.
        if (notice.succeeded()) keyNotice = std::move(*notice.value);
    }

    // Runs after the items are replaced and before the view is built, so that no view is published
    // with a context whose target has just gone.
    checkContext();
    loadPhotos();
    buildView();
}

void ConversationProjection::checkContext() {
    if (context.isEmpty()) return;
    const kit::LocalItem* target = findItem(context);
    // An `editRevision` of 0 marks a reply, any other value an edit begun at that revision. If an
    // edit began at revision 1 and a load brings the item at revision 2, the context is dropped,
    // because the text being edited is no longer the current one. The draft itself is kept.
    const bool keep = target != nullptr && (editRevision == 0 ? canReply(*target)
                                                               : canEdit(*target) && target->revision == editRevision);
    if (keep) return;
    context.clear();
    editRevision = 0;
}

const kit::LocalItem* ConversationProjection::findItem(const QString& itemId) const {
    if (!ready) return nullptr;
    for (const kit::LocalItem& item : items) {
        if (item.itemId == itemId) return &item;
    }
    return nullptr;
}

QString ConversationProjection::replyTarget() const {
    if (context.isEmpty()) return {};
    // The context holds an item id while replies and edits name a message id, so it is looked up
    // on each call; an item no longer loaded gives an empty result.
    const kit::LocalItem* target = findItem(context);
    return target ? target->messageId : QString();
}

void ConversationProjection::pollKeyNotice() {
    if (peer.isEmpty()) return;
    kit::RuntimeResult<std::optional<kit::PeerKeyNotice>> notice = session.conversations().readPeerTrust(peer);
    // A failed poll changes nothing and publishes nothing; the next tick tries again.
    if (!notice.succeeded()) return;
    keyNotice = std::move(*notice.value);
    buildView();
}

// ---- The dispatcher ----

void ConversationProjection::publish(qulonglong sequence) {
    // Refreshes leave this number alone, so later views repeat the one from the last context
    // command.
    view.sequence = sequence;
    buildView();
}

void ConversationProjection::emitNotice(const char* code) {
    const QString text = QString::fromLatin1(code);
    emit notice(view.selection, text, text != QLatin1String(ConversationNoticeCode::kPending));
}

void ConversationProjection::command(const QString& word, const QString& itemId, const QString& text,
                                     qulonglong sequence) {
    if (word == QLatin1String("draft")) {
        draft = text;
        publish(sequence);
        return;
    }
    if (word == QLatin1String("discard")) {
        draft.clear();
        context.clear();
        editRevision = 0;
        publish(sequence);
        return;
    }
    if (word == QLatin1String("refresh")) {
        refresh(0);
        return;
    }
    if (word == QLatin1String("retryDelivery")) {
        session.requestDelivery();
        return;
    }
    if (word == QLatin1String("earlier")) {
        // Moves the paging edge back by one page; later plain refreshes then load from that new
        // edge, so the added history stays.
        if (ready && hasEarlier) refresh(1);
        return;
    }
    if (word == QLatin1String("dismissKey")) {
        if (!keyNotice) return;
        const kit::RuntimeResult<bool> dismissed = session.conversations().dismissKeyNotice(peer, *keyNotice);
        // Both a failed call and a successful one answering false count as a failure. The refresh
        // below runs either way and reads the stored notice again.
        if (!(dismissed.succeeded() && *dismissed.value)) emitNotice(ConversationNoticeCode::kKeyFailed);
        refresh(0);
        return;
    }
    if (word == QLatin1String("submit")) {
        // The trim is only a test that keeps a blank draft from being sent; the draft is not
        // changed. An absent decision compares unequal to Allowed and so blocks sending.
        if (!busy && ready && decision == kit::SendDecisionCode::Allowed && !draft.trimmed().isEmpty()) {
            runTask(sendDraft());
        }
        return;
    }
    if (word == QLatin1String("sendPhoto")) {
        sendPhoto(text, QImage());
        return;
    }
    if (word == QLatin1String("sendFile")) {
        // An open edit blocks sending a file, but a reply context does not, since it leaves
        // `editRevision` at 0.
        if (!busy && editRevision == 0 && ready) sendFile(text);
        return;
    }

    const bool fileWord = word == QLatin1String("saveFile") || word == QLatin1String("openFile") ||
                          word == QLatin1String("requestFile") || word == QLatin1String("cancelFile");
    if (fileWord) {
        // The file's state may have moved since the last view: act on a fresh load.
        refresh(0);
        // A failed load leaves the older items in place, so without this check the command would
        // act on the outdated state the refresh was meant to replace.
        if (failed) {
            emitNotice(ConversationNoticeCode::kFileFailed);
            return;
        }
    } else if (word != QLatin1String("read") && word != QLatin1String("reply") && word != QLatin1String("edit") &&
               word != QLatin1String("hide") && word != QLatin1String("revoke")) {
        return;
    }

    // Looked up only after the possible refresh above, which would have left an earlier pointer
    // dangling.
    const kit::LocalItem* target = findItem(itemId);
    if (target == nullptr) return;
    if (fileWord) {
        if (target->attachment && target->messageState != kit::ItemState::Removed) {
            fileCommand(word, *target, text, sequence);
        }
        return;
    }
    if (word == QLatin1String("read")) {
        markRead(*target);
    } else if (word == QLatin1String("reply")) {
        if (!canReply(*target)) return;
        context = target->itemId;
        editRevision = 0;
        publish(sequence);
    } else if (word == QLatin1String("edit")) {
        if (!canEdit(*target)) return;
        context = target->itemId;
        // Remembered so that checkContext can notice a change to the message during the edit. The
        // current draft is replaced by the message's text.
        editRevision = target->revision;
        draft = target->body;
        publish(sequence);
    } else {
        // Only "hide" and "revoke" can reach this branch, as unknown words returned earlier. The
        // coroutine takes its own copy of the item, because a refresh may replace the loaded ones
        // while it is suspended.
        const bool revoke = word == QLatin1String("revoke");
        if (busy || !(revoke ? canRevoke(*target) : canHide(*target))) return;
        runTask(removeMessage(*target, revoke));
    }
}

void ConversationProjection::runTask(kit::Task<> next) {
    // Callers test `busy` first: assigning over a coroutine that is still running would destroy it
    // midway. It is stored before it starts, so the destructor can reach it from its first
    // suspension on.
    task = std::move(next);
    task.start();
}

QString ConversationProjection::newSubmissionId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// ---- The busy hold ----

ConversationProjection::BusyHold::BusyHold(ConversationProjection& owner) : owner(owner) {
    owner.busy = true;
    owner.buildView();
}

ConversationProjection::BusyHold::~BusyHold() {
    // After release() the flag is no longer this hold's to clear.
    if (!held) return;
    // An escaping exception or a destroyed coroutine: without this, sending would stay disabled.
    owner.busy = false;
    if (owner.alive) owner.buildView();
}

void ConversationProjection::BusyHold::release() {
    held = false;
    owner.busy = false;
}

}  // namespace vesk::app
