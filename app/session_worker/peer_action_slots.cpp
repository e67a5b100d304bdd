// The people actions: contact mutations, lookup by number and chat removal. Each slot hands the
// request to the open session's people projection and does nothing while no session is open.
#include "app/session_worker/session_worker.h"

#include "app/peers/peer_projection.h"
#include "kit/http/value_checks.h"

namespace vesk::app {

void SessionWorker::deleteChat(QString conversationId) {
    // Only an id of the chat list's form gets as far as closing the conversation or the catalogue.
    if (!kit::isUuidText(conversationId)) {
        if (peers_) emit peerNotice(PeerNotice{true, PeerText::ChatDeleteFailed, PeerText::None});
        return;
    }
    // The conversation goes first, also when the removal is then refused.
    closeConversationOf(conversationId);
    if (peers_) peers_->deleteChat(conversationId);
}

void SessionWorker::findContact(QString number) {
    if (peers_) peers_->findContact(number);
}

void SessionWorker::addContact(QString number) {
    if (peers_) peers_->addContact(number);
}

void SessionWorker::approveRequest(QString userNumber) {
    if (peers_) peers_->approve(userNumber);
}

void SessionWorker::rejectRequest(QString userNumber) {
    if (peers_) peers_->reject(userNumber);
}

void SessionWorker::setBlocked(QString userNumber, bool blocked) {
    if (peers_) peers_->setBlocked(userNumber, blocked);
}

void SessionWorker::deleteContact(QString userNumber) {
    if (peers_) peers_->deleteContact(userNumber);
}

}  // namespace vesk::app
