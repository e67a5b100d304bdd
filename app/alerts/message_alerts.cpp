/*
 * Turns successive chat list views into alerts. Each Ready view first brings the waiting alerts up
 * to date, then checks the alerts already shown, and last looks for rows with a newer key. Such a
 * row alerts at once when its chat's mute state is stored; otherwise its alert waits while a
 * coroutine reads the states one by one. New alerts and rewordings pass through emitAlert, which
 * records what was shown, and followShown compares later rows with that record.
 */
#include "app/alerts/message_alerts.h"

#include "kit/runtime/local_item.h"

#include <utility>

namespace vesk::app {
namespace {

MessageAlert alertOf(const ChatRow& row) {
    return MessageAlert{row.conversationId, row.title, row.preview, row.previewText, row.newestMessageId, {}};
}

// Clears the chat whose read is in flight on every way out of the read, an exception included,
// so that a failed read never keeps its chat out of the queue for good.
class ReadingChat {
public:
    ReadingChat(QString& slot, const QString& chat) : slot_(slot) { slot_ = chat; }
    ~ReadingChat() { slot_.clear(); }
    ReadingChat(const ReadingChat&) = delete;
    ReadingChat& operator=(const ReadingChat&) = delete;

private:
    QString& slot_;
};

}  // namespace

MessageAlerts::MessageAlerts(ReadSettings readSettings, std::function<void()> afterRead, QObject* parent)
    : QObject(parent), readSettings_(std::move(readSettings)), afterRead_(std::move(afterRead)) {
    // Registered so that the alert signal can also be delivered through queued connections, which
    // copy their arguments by type.
    qRegisterMetaType<MessageAlert>();
}

MessageAlerts::~MessageAlerts() {
    // The read goes first: its frame refers to the members below and may not emit any more.
    drainTask_ = kit::Task<void>();
}

void MessageAlerts::observeChats(const ChatsView& view) {
    if (view.kind != Peer::ListKind::Ready) return;
    // Copied before the flag is set, so the first Ready view still records its keys in the loop
    // below but stops short of alerting.
    const bool wasPrimed = primed_;
    primed_ = true;

    // Waiting alerts follow the rows: one whose row left, is being removed, or moved to another
    // latest key is dropped; the others take the row's current title and preview.
    if (!pendingAlerts_.isEmpty()) {
        // Built anew from the rows, so an alert is dropped simply by not being copied. Its chat
        // may stay in readQueue_; that read then finds nothing waiting.
        QHash<QString, PendingAlert> refreshed;
        for (const ChatRow& row : view.rows) {
            const auto waiting = pendingAlerts_.constFind(row.conversationId);
            if (waiting == pendingAlerts_.constEnd() || row.removing || !row.latestKey) continue;
            if (*row.latestKey != waiting->key) continue;
            refreshed.insert(row.conversationId, PendingAlert{alertOf(row), waiting->key});
        }
        pendingAlerts_ = std::move(refreshed);
    }
    followShown(view);

    for (const ChatRow& row : view.rows) {
        if (!row.latestKey || row.removing) continue;
        const auto seen = seenKeys_.constFind(row.conversationId);
        if (seen != seenKeys_.constEnd() && kit::compareOrderKeys(*row.latestKey, *seen) <= 0) continue;
        // Recorded before the unread test, so a key first seen on a read row is spent: if the same
        // key returns with unread 1, it compares equal and gives no alert.
        seenKeys_.insert(row.conversationId, *row.latestKey);
        if (!wasPrimed || row.unread <= 0) continue;

        const MessageAlert alert = alertOf(row);
        const auto state = muteStates_.constFind(row.conversationId);
        if (state != muteStates_.constEnd()) {
            // The state can become known through noteMuteState while an older alert still waits
            // for its read. That alert is removed, or the drain would emit it after this newer
            // one.
            pendingAlerts_.remove(row.conversationId);
            if (!state->muted) emitAlert(alert, *row.latestKey);
            continue;
        }
        pendingAlerts_.insert(row.conversationId, PendingAlert{alert, *row.latestKey});
        // A chat whose read is in flight is not queued again: when the answer comes, drainQueue
        // takes whichever alert is waiting by then, so the newer one is served by the same read.
        if (row.conversationId != readingChat_ && !readQueue_.contains(row.conversationId)) {
            readQueue_.append(row.conversationId);
        }
        startDrain();
    }
}

void MessageAlerts::emitAlert(const MessageAlert& alert, const QByteArray& key) {
    if (alert.messageId.isEmpty()) {
        // Without a message id there is nothing to compare later rows with, so the chat is no
        // longer followed.
        shownAlerts_.remove(alert.chat);
    } else {
        shownAlerts_.insert(alert.chat, ShownAlert{alert.messageId, key, alert.preview, alert.text});
    }
    emit this->alert(alert);
}

void MessageAlerts::followShown(const ChatsView& view) {
    if (shownAlerts_.isEmpty()) return;
    for (const ChatRow& row : view.rows) {
        const auto shown = shownAlerts_.constFind(row.conversationId);
        if (shown == shownAlerts_.constEnd()) continue;
        const auto state = muteStates_.constFind(row.conversationId);
        const bool muted = state != muteStates_.constEnd() && state->muted;
        const bool tells = row.latestKey && row.unread > 0 && !row.removing && !muted;
        if (row.newestMessageId == shown->messageId) {
            // An edit of the shown message: its notification, while open, shows the new words.
            if (!tells || (row.preview == shown->preview && row.previewText == shown->text)) continue;
            MessageAlert edited = alertOf(row);
            edited.withdraws = shown->messageId;
            // An edit keeps the key of the shown message, so a later newest item is still measured
            // against the message itself.
            emitAlert(edited, shown->key);
            continue;
        }
        // Only a newer item ends the watch quietly. When the row falls back to an older item, the
        // shown message is gone and the code below withdraws it.
        if (row.newestKey && kit::compareOrderKeys(*row.newestKey, shown->key) > 0) {
            shownAlerts_.erase(shown);
            continue;
        }
        // Copied because the entry is erased below before the closing alert takes the id.
        const QString gone = shown->messageId;
        if (tells) {
            MessageAlert next = alertOf(row);
            next.withdraws = gone;
            emitAlert(next, *row.latestKey);
            continue;
        }
        shownAlerts_.erase(shown);
        MessageAlert closing;
        closing.chat = row.conversationId;
        closing.title = row.title;
        closing.preview = static_cast<int>(numberOf(Peer::Preview::NoPreview));
        closing.withdraws = gone;
        emit alert(closing);
    }
}

void MessageAlerts::noteMuteState(const kit::NotificationSetting& setting) {
    const auto stored = muteStates_.constFind(setting.chatId);
    // Only a strictly older revision is refused: with 5 stored, 4 is ignored and another 5
    // replaces it.
    if (stored != muteStates_.constEnd() && stored->revision > setting.revision) return;
    muteStates_.insert(setting.chatId, MuteState{setting.muted, setting.revision});
}

void MessageAlerts::forgetMuteState(const QString& chatId) {
    muteStates_.remove(chatId);
    // Only a read in flight can bring an answer from before this call. A chat still queued is read
    // afterwards, so it needs no mark.
    if (!readingChat_.isEmpty() && chatId == readingChat_) readInvalidated_ = true;
}

void MessageAlerts::startDrain() {
    // A running drain tests the queue again after each read and so picks up chats added meanwhile.
    // Replacing its task here would abandon the read it waits for.
    if (drainTask_.valid() && !drainTask_.finished()) return;
    drainTask_ = drainQueue();
    drainTask_.start();
}

kit::Task<void> MessageAlerts::drainQueue() {
    while (!readQueue_.isEmpty()) {
        const QString chat = readQueue_.takeFirst();
        readInvalidated_ = false;
        kit::NotificationResult result;
        {
            // The block ends the mark as soon as the answer is in, so a view observed during the
            // calls below can queue this chat again.
            const ReadingChat reading(readingChat_, chat);
            kit::Task<kit::NotificationResult> read = readSettings_(chat);
            result = co_await read;
        }

        if (result.setting) {
            const bool invalidated = std::exchange(readInvalidated_, false);
            const kit::NotificationSetting& setting = *result.setting;
            const auto stored = muteStates_.constFind(setting.chatId);
            if (!invalidated && (stored == muteStates_.constEnd() || stored->revision <= setting.revision)) {
                muteStates_.insert(setting.chatId, MuteState{setting.muted, setting.revision});
            }
        }

        const auto waiting = pendingAlerts_.find(chat);
        if (waiting != pendingAlerts_.end()) {
            const PendingAlert pending = *waiting;
            pendingAlerts_.erase(waiting);
            // Looked up afresh instead of taken from the answer, so a newer state noted during the
            // read decides, even when the answer itself was not stored.
            const auto state = muteStates_.constFind(chat);
            if (state != muteStates_.constEnd() && !state->muted) emitAlert(pending.alert, pending.key);
        }

        if (afterRead_) afterRead_();
    }
}

}  // namespace vesk::app
