// AppModel: the account requests, the four dialogs (profile, password, chat mute setting, abuse
// report), the own avatar, the media cache, updates and the about values.
//
// Every dialog is a map plus a token: a request changes the map at once and is queued with the
// current token; the worker's answer is merged only while the token still matches (app_model.cpp).
// A request whose state does not allow it (another root, busy, dialog closed or busy, missing
// input) changes nothing and queues nothing.
#include "app/model/app_model.h"

#include "app/model/worker_queue.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <cmath>

namespace vesk::app {
namespace {

// The about values.
constexpr char kVersion[] = "0.1.0";
constexpr int kBuild = 2;

// The licence notice, beside the program's executable.
QString licenceNoticePath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/licenses/NOTICE.txt");
}

// Map keys of the dialogs.
const QString kBusy = QStringLiteral("busy");
const QString kReady = QStringLiteral("ready");
const QString kError = QStringLiteral("error");
const QString kChallenge = QStringLiteral("challenge");
const QString kSent = QStringLiteral("sent");
const QString kChat = QStringLiteral("chat");

// A closed dialog is an empty map, and a missing key reads as false, so it counts as not busy.
// Callers that need an open dialog must test for that separately.
bool isBusy(const QVariantMap& dialog) { return dialog.value(kBusy).toBool(); }

// A mute revision the worker can carry: a number from 0 below 2^63 (NaN fails both tests).
bool isRevision(double revision) { return revision >= 0 && revision < 9223372036854775808.0; }

}  // namespace

QString AppModel::version() const { return QString::fromLatin1(kVersion); }
int AppModel::build() const { return kBuild; }
// Looked up on disk at each call; a missing file or a directory of that name gives false.
bool AppModel::licensesOffered() const { return QFileInfo(licenceNoticePath()).isFile(); }

QVariantMap AppModel::updateMap(const kit::UpdateState& state) {
    QString kind;
    switch (state.kind) {
    case kit::UpdateKind::Fetching: kind = QStringLiteral("fetching"); break;
    case kit::UpdateKind::Ready: kind = QStringLiteral("ready"); break;
    case kit::UpdateKind::Installing: kind = QStringLiteral("installing"); break;
    // Every other kind, including one added to the enum later, is shown as "none" until it gets
    // its own case.
    default: kind = QStringLiteral("none"); break;
    }
    // The two sizes become doubles, which hold whole numbers exactly up to 2^53.
    return {
        {QStringLiteral("kind"), kind},
        {QStringLiteral("version"), state.version},
        {QStringLiteral("received"), static_cast<double>(state.received)},
        {QStringLiteral("size"), static_cast<double>(state.size)},
        {QStringLiteral("asking"), state.asking},
        {QStringLiteral("failed"), state.failed},
        {QStringLiteral("installFailed"), state.installFailed},
    };
}

// ---- Profile ----

void AppModel::openProfile() {
    // A profile that is already loaded may be opened again: it drops back to not ready and is
    // fetched anew. Only a request still running blocks this.
    if (!atHome() || busy() || isBusy(profile_)) return;
    ++profileToken_;
    profile_ = {{kBusy, true}, {kReady, false}};
    emit profileChanged();
    // The false flag with an empty map asks for a load; saveProfile passes true with the fields.
    queueWorker(&WorkerInterface::profileCommand, profileToken_, false, QVariantMap());
}

void AppModel::saveProfile(const QVariantMap& fields) {
    // Ready is false after openProfile and absent after closeProfile, so nothing can be saved
    // before a load has been answered.
    if (!atHome() || busy() || !profile_.value(kReady).toBool() || isBusy(profile_)) return;
    // Inserting into the map, not replacing it, keeps the loaded fields and the ready flag while
    // the save runs. The token stays the same because the save belongs to the same opening.
    profile_.insert(kBusy, true);
    profile_.insert(kError, QString());
    emit profileChanged();
    queueWorker(&WorkerInterface::profileCommand, profileToken_, true, fields);
}

void AppModel::closeProfile() {
    // An answer still on its way now carries an old token and cannot fill the closed dialog again.
    ++profileToken_;
    profile_.clear();
    emit profileChanged();
    // The avatar error goes away with the dialog, but avatarBusy_ stays, so a running avatar
    // request still blocks the next one.
    if (!avatarError_.isEmpty()) {
        avatarError_.clear();
        emit avatarChanged();
    }
}

// ---- Password ----

void AppModel::openPassword() {
    ++passwordToken_;
    // These entries also mark the dialog as open: requestPasswordChange refuses an empty map.
    password_ = {{kBusy, false}, {kChallenge, QString()}, {kError, QString()}};
    emit passwordChanged();
}

void AppModel::requestPasswordChange(const QString& current, const QString& fresh) {
    if (!atHome() || busy() || password_.isEmpty() || isBusy(password_)) return;
    // The result of an earlier request must not stand beside the new one. The stored challenge is
    // left alone here.
    password_.remove(kSent);
    password_.insert(kBusy, true);
    password_.insert(kError, QString());
    emit passwordChanged();
    queueWorker(&WorkerInterface::requestPasswordChange, passwordToken_, current, fresh,
                QLocale::system().bcp47Name());
}

void AppModel::confirmPasswordChange(const QString& code) {
    // The challenge is empty both when the dialog is closed and before a request has supplied one,
    // so this one value covers both cases.
    const QString challenge = password_.value(kChallenge).toString();
    if (!atHome() || busy() || challenge.isEmpty() || isBusy(password_)) return;
    password_.remove(kSent);
    password_.insert(kBusy, true);
    password_.insert(kError, QString());
    emit passwordChanged();
    queueWorker(&WorkerInterface::confirmPasswordChange, passwordToken_, challenge, code);
}

void AppModel::closePassword() {
    ++passwordToken_;
    password_.clear();
    emit passwordChanged();
}

// ---- Chat mute setting ----

void AppModel::loadNotifications(const QString& chat) {
    if (!atHome() || chat.isEmpty()) return;
    // Another chat starts a new map under a new token, so a late answer for the previous chat is
    // dropped. Loading the same chat again keeps the known values and the token.
    if (notifications_.value(kChat).toString() != chat) {
        ++notificationsToken_;
        notifications_ = {{kChat, chat}};
    }
    notifications_.insert(kBusy, true);
    emit notificationsChanged();
    // The empty mutation id tells a load from a write; setMuted refuses an empty id for its part.
    queueWorker(&WorkerInterface::notificationCommand, notificationsToken_, chat, QString(), false, 0);
}

void AppModel::setMuted(const QString& chat, bool muted, double revision, const QString& mutationId) {
    // An empty chat would match the closed dialog's missing "chat": only a loaded chat is written.
    if (!atHome() || chat.isEmpty() || notifications_.value(kChat).toString() != chat || isBusy(notifications_) ||
        mutationId.isEmpty() || !isRevision(revision)) {
        return;
    }
    notifications_.insert(kBusy, true);
    emit notificationsChanged();
    // The fraction is cut off, so 7.9 is sent as 7. The range test above must come first, since
    // converting a double that does not fit the integer is undefined.
    queueWorker(&WorkerInterface::notificationCommand, notificationsToken_, chat, mutationId, muted,
                static_cast<qlonglong>(std::trunc(revision)));
}

void AppModel::closeNotifications() {
    ++notificationsToken_;
    notifications_.clear();
    emit notificationsChanged();
}

// ---- Abuse report ----

void AppModel::sendReport(const QString& reportId, const QString& number, int reason, const QString& comment,
                          const QStringList& messageIds) {
    if (!atHome() || isBusy(report_)) return;
    // Each send takes its own token because no separate call opens this dialog.
    ++reportToken_;
    report_ = {{kBusy, true}, {kSent, false}, {kError, QString()}};
    emit reportChanged();
    queueWorker(&WorkerInterface::reportCommand, reportToken_, reportId, number, reason, comment,
                messageIds);
}

void AppModel::closeReport() {
    // Closing while a report is being sent only discards the answer; the queued command is not
    // withdrawn.
    ++reportToken_;
    report_.clear();
    emit reportChanged();
}

// The result has 36 characters: 32 hexadecimal digits and four hyphens.
QString AppModel::freshId() const { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// ---- Media cache ----

void AppModel::measureCache() {
    // Measuring and clearing share one busy flag, so neither can be queued while the other runs.
    if (!atHome() || cacheBusy_) return;
    cacheBusy_ = true;
    emit cacheChanged();
    queueWorker(&WorkerInterface::cacheCommand, false);
}

void AppModel::clearCache() {
    if (!atHome() || cacheBusy_) return;
    cacheBusy_ = true;
    emit cacheChanged();
    queueWorker(&WorkerInterface::cacheCommand, true);
}

// ---- Own avatar ----

void AppModel::chooseAvatar(const QUrl& file) {
    // An empty path asks the worker to remove the avatar: a file URL without a path is no choice.
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    // Choosing and removing share avatarBusy_. A URL that is not a local file gives an empty path
    // and is ignored.
    if (!atHome() || busy() || avatarBusy_ || path.isEmpty()) return;
    avatarBusy_ = true;
    avatarError_.clear();
    emit avatarChanged();
    queueWorker(&WorkerInterface::avatarCommand, path);
}

void AppModel::removeAvatar() {
    if (!atHome() || busy() || avatarBusy_ || !hasAvatar()) return;
    avatarBusy_ = true;
    avatarError_.clear();
    emit avatarChanged();
    queueWorker(&WorkerInterface::avatarCommand, QString());
}

// ---- Account ----

void AppModel::retry() { queueWorker(&WorkerInterface::start); }

// Queued in any state and without a token, unlike the dialog requests.
void AppModel::login(const QString& identifier, const QString& password) {
    queueWorker(&WorkerInterface::login, identifier, password);
}

void AppModel::registerAccount(const QString& email, const QString& password, const QString& displayName) {
    queueWorker(&WorkerInterface::registerAccount, email, password, displayName);
}

void AppModel::enterRecoveryKey(const QString& text) { queueWorker(&WorkerInterface::enterRecoveryKey, text); }
void AppModel::cancelEntry() { queueWorker(&WorkerInterface::cancelEntry); }
void AppModel::confirmRegistrationKeySaved() { queueWorker(&WorkerInterface::confirmRegistrationKeySaved); }

void AppModel::logout() {
    closeProfile();
    // Conversation tokens taken earlier stop matching: with selection 3, "3/7" becomes "3/8", so a
    // file dialog still open from before can no longer queue its command.
    ++requestGeneration_;
    queueWorker(&WorkerInterface::logout);
}

void AppModel::resetInstallation() {
    closeProfile();
    ++requestGeneration_;
    queueWorker(&WorkerInterface::resetInstallation);
}

void AppModel::deleteAccount(const QString& password) {
    // The checks come before closeProfile, so a refused call leaves the profile dialog open.
    if (!atHome() || busy() || password.isEmpty()) return;
    closeProfile();
    // Raised when the request is queued, not when it succeeds, so older conversation tokens stay
    // invalid even if the deletion fails.
    ++requestGeneration_;
    queueWorker(&WorkerInterface::deleteAccount, password);
}

// Counts UTF-8 bytes, not characters: "pässword" has 8 characters but gives 9.
int AppModel::passwordBytes(const QString& password) const { return static_cast<int>(password.toUtf8().size()); }

// ---- About and updates ----

void AppModel::openLicenses() {
    const QString path = licenceNoticePath();
    // Checked again at the click, as the file may have gone since licensesOffered was read; then
    // nothing happens.
    if (QFileInfo(path).isFile()) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void AppModel::checkForUpdates() { queueWorker(&WorkerInterface::checkForUpdates); }
void AppModel::installUpdate() { queueWorker(&WorkerInterface::installUpdate); }

void AppModel::applyUpdate(const kit::UpdateState& state) {
    // The map is replaced before either signal, so a receiver of updateInstalling already reads
    // the new state. That signal is sent for each state of kind Installing, even a repeated one.
    update_ = updateMap(state);
    emit updateChanged();
    if (state.kind == kit::UpdateKind::Installing) emit updateInstalling();
}

}  // namespace vesk::app
