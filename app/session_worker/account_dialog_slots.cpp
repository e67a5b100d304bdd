// The settings commands: updates, the profile editor, the own picture and the password change.
#include "app/session_worker/session_worker.h"

#include "kit/updates/updates.h"

namespace vesk::app {

void SessionWorker::checkForUpdates() {
    if (updates_) updates_->checkNow();
}

void SessionWorker::installUpdate() {
    if (updates_) updates_->install();
}

void SessionWorker::profileCommand(qulonglong, bool, QVariantMap) {}

void SessionWorker::avatarCommand(QString) {
    emit avatarChange(false, QString());
}

void SessionWorker::requestPasswordChange(qulonglong, QString, QString, QString) {}
void SessionWorker::confirmPasswordChange(qulonglong, QString, QString) {}

}  // namespace vesk::app
