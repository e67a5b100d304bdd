// The conversation slots: opening a chat and passing the interface's commands to its projection.
//
// Invariants: at most one ConversationProjection exists, and only while a session and the people
// projection exist; every command is checked against the open projection's selection, so an
// answer of a closed conversation never reaches the next one.
#include "app/session_worker/session_worker.h"

#include "app/conversation/conversation_projection.h"
#include "app/peers/peer_projection.h"
#include "kit/http/value_checks.h"

namespace vesk::app {

using Root = AppModel::Root;

void SessionWorker::openConversation(qulonglong selection, QString chat, QString title, QString peer,
                                     std::optional<kit::TimelineOrderKey> edge) {
    closeConversation();
    // Checked before anything is read: the ids reach the runtime's queries.
    if (!sessionOpen() || !peers_ || !snapshot_.is(Root::Home) || !kit::isUuidText(chat) ||
        (!peer.isEmpty() && !kit::isCanonicalDecimal(peer))) {
        return;
    }
    conversation_ = std::make_unique<ConversationProjection>(*session_, *peers_, selection, std::move(chat),
                                                             std::move(title), std::move(peer), std::move(edge),
                                                             photos_, timings_);
    ConversationProjection* open = conversation_.get();
    connect(open, &ConversationProjection::changed, this, &SessionWorker::conversationChanged);
    connect(open, &ConversationProjection::notice, this, &SessionWorker::conversationNotice);
    connect(open, &ConversationProjection::scrollToBottom, this, &SessionWorker::conversationScroll);
    connect(open, &ConversationProjection::fileSaved, this, &SessionWorker::conversationFileSaved);
    open->start();
}

void SessionWorker::conversationCommand(qulonglong selection, QString command, QString item, QString text,
                                        qulonglong sequence) {
    if (!conversation_ || conversation_->selection() != selection) return;
    conversation_->command(command, item, text, sequence);
}

void SessionWorker::conversationPhoto(qulonglong selection, QImage image) {
    if (!conversation_ || conversation_->selection() != selection) return;
    conversation_->sendPhoto(QString(), image);
}

void SessionWorker::closeConversation() { conversation_.reset(); }

void SessionWorker::closeConversationOf(const QString& chatId) {
    if (!conversation_ || conversation_->chatId() != chatId) return;
    ConversationView closed;
    closed.selection = conversation_->selection();
    closeConversation();
    emit conversationChanged(closed);
}

}  // namespace vesk::app
