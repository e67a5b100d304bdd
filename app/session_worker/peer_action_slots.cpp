// The people actions: contact mutations, lookup by number and chat removal.
#include "app/session_worker/session_worker.h"

namespace vesk::app {

void SessionWorker::deleteChat(QString) {}
void SessionWorker::findContact(QString) {}
void SessionWorker::addContact(QString) {}
void SessionWorker::approveRequest(QString) {}
void SessionWorker::rejectRequest(QString) {}
void SessionWorker::setBlocked(QString, bool) {}
void SessionWorker::deleteContact(QString) {}

}  // namespace vesk::app
