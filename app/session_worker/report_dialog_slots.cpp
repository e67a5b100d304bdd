// The dialogs of a chat's person: notification settings and abuse reports.
#include "app/session_worker/session_worker.h"

namespace vesk::app {

void SessionWorker::notificationCommand(qulonglong, QString, QString, bool, qlonglong) {}
void SessionWorker::reportCommand(qulonglong, QString, QString, int, QString, QStringList) {}

}  // namespace vesk::app
