// AppModel: the people lists and the look-up, the people commands, message alerts and peer
// notices.
#include "app/model/app_model.h"

#include "app/model/worker_queue.h"

namespace vesk::app {

QString AppModel::lookupMessage() const { return {}; }

void AppModel::refreshPeers() { queueWorker("refreshPeers"); }
void AppModel::deleteChat(const QString& conversationId) { queueWorker("deleteChat", conversationId); }
void AppModel::findContact(const QString& number) { queueWorker("findContact", number); }
void AppModel::addContact(const QString& number) { queueWorker("addContact", number); }
void AppModel::approveRequest(const QString& userNumber) { queueWorker("approveRequest", userNumber); }
void AppModel::rejectRequest(const QString& userNumber) { queueWorker("rejectRequest", userNumber); }
void AppModel::setBlocked(const QString& userNumber, bool blocked) { queueWorker("setBlocked", userNumber, blocked); }
void AppModel::deleteContact(const QString& userNumber) { queueWorker("deleteContact", userNumber); }

void AppModel::requestChat(const QString& conversationId) { Q_UNUSED(conversationId); }

void AppModel::applyChats(const ChatsView& view) { Q_UNUSED(view); }
void AppModel::applyMessageAlert(const MessageAlert& alert) { Q_UNUSED(alert); }
void AppModel::applyContacts(const ContactsView& view) { Q_UNUSED(view); }
void AppModel::applyLookup(const LookupView& view) { Q_UNUSED(view); }
void AppModel::applyPeerBusy(bool busy) { Q_UNUSED(busy); }
void AppModel::applyPeerNotice(const PeerNotice& notice) { Q_UNUSED(notice); }

}  // namespace vesk::app
