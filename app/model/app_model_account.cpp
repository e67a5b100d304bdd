// AppModel: the account requests, the four dialogs, the own avatar, the media cache, updates and
// the about values.
#include "app/model/app_model.h"

#include "app/model/worker_queue.h"

namespace vesk::app {

QString AppModel::version() const { return QStringLiteral("0.1.0"); }
int AppModel::build() const { return 2; }
bool AppModel::licensesOffered() const { return false; }

QVariantMap AppModel::updateMap(const kit::UpdateState& state) {
    Q_UNUSED(state);
    return {};
}

void AppModel::openProfile() {}
void AppModel::saveProfile(const QVariantMap& fields) { Q_UNUSED(fields); }

void AppModel::closeProfile() {
    ++profileToken_;
    profile_.clear();
    emit profileChanged();
    if (!avatarError_.isEmpty()) {
        avatarError_.clear();
        emit avatarChanged();
    }
}

void AppModel::openPassword() {}
void AppModel::requestPasswordChange(const QString& current, const QString& fresh) {
    Q_UNUSED(current);
    Q_UNUSED(fresh);
}
void AppModel::confirmPasswordChange(const QString& code) { Q_UNUSED(code); }
void AppModel::closePassword() {}
void AppModel::loadNotifications(const QString& chat) { Q_UNUSED(chat); }
void AppModel::setMuted(const QString& chat, bool muted, double revision, const QString& mutationId) {
    Q_UNUSED(chat);
    Q_UNUSED(muted);
    Q_UNUSED(revision);
    Q_UNUSED(mutationId);
}
void AppModel::closeNotifications() {}
void AppModel::sendReport(const QString& reportId, const QString& number, int reason, const QString& comment,
                          const QStringList& messageIds) {
    Q_UNUSED(reportId);
    Q_UNUSED(number);
    Q_UNUSED(reason);
    Q_UNUSED(comment);
    Q_UNUSED(messageIds);
}
void AppModel::closeReport() {}
QString AppModel::freshId() const { return {}; }
void AppModel::measureCache() {}
void AppModel::clearCache() {}
void AppModel::chooseAvatar(const QUrl& file) { Q_UNUSED(file); }
void AppModel::removeAvatar() {}
void AppModel::retry() { queueWorker("start"); }
void AppModel::login(const QString& identifier, const QString& password) {
    queueWorker("login", identifier, password);
}
void AppModel::registerAccount(const QString& email, const QString& password, const QString& displayName) {
    queueWorker("registerAccount", email, password, displayName);
}
void AppModel::enterRecoveryKey(const QString& text) { queueWorker("enterRecoveryKey", text); }
void AppModel::cancelEntry() { queueWorker("cancelEntry"); }
void AppModel::confirmRegistrationKeySaved() { queueWorker("confirmRegistrationKeySaved"); }
void AppModel::logout() { queueWorker("logout"); }
void AppModel::deleteAccount(const QString& password) { Q_UNUSED(password); }
void AppModel::resetInstallation() { queueWorker("resetInstallation"); }
void AppModel::openLicenses() {}
void AppModel::checkForUpdates() { queueWorker("checkForUpdates"); }
void AppModel::installUpdate() { queueWorker("installUpdate"); }
int AppModel::passwordBytes(const QString& password) const { return static_cast<int>(password.toUtf8().size()); }

void AppModel::applyUpdate(const kit::UpdateState& state) { Q_UNUSED(state); }

}  // namespace vesk::app
