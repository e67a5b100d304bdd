/*
 * Answers desktop notification calls over D-Bus and keeps what it was sent, so that a test can
 * inspect the calls and then play the user's part. Notify and CloseNotification each append to a
 * history list and also share open_, the ids still showing. An id leaves open_ through dismiss or
 * CloseNotification, and NotificationClosed follows only if it was there, so closing twice signals
 * once.
 */
#include "app/support/fake_notification_server.h"

#include "support/private_desktop_session.h"

#include <QAtomicInt>

namespace vesk::app::testing {
namespace {

const QString kFakeNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kFakeNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// NotificationClosed's reasons: the person dismissed it, a CloseNotification call closed it.
constexpr uint kFakeDismissed = 2;
constexpr uint kFakeClosedByCall = 3;

// Qt hands back the existing connection when a name is reused, so the counter keeps two servers
// apart: the first gets suffix 0, the next 1.
QString fakeServerConnectionName() {
    static QAtomicInt made;
    return QStringLiteral("fake-notification-server-%1").arg(made.fetchAndAddRelaxed(1));
}

}  // namespace

FakeNotificationServer::FakeNotificationServer(QStringList capabilities)
    : connectionName_(fakeServerConnectionName()),
      connection_(QDBusConnection::connectToBus(QString::fromStdString(vesk::testing::privateDesktopSession()),
                                                connectionName_)),
      capabilities_(std::move(capabilities)) {
    // The object is exported before the service name is claimed, so a client that sees the name
    // can already call it. A failed step skips the later ones and leaves registered_ false.
    registered_ = connection_.isConnected() &&
                  connection_.registerObject(kFakeNotificationsPath, this,
                                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                  connection_.registerService(kFakeNotificationsService);
}

FakeNotificationServer::~FakeNotificationServer() {
    connection_.unregisterService(kFakeNotificationsService);
    connection_.unregisterObject(kFakeNotificationsPath);
    QDBusConnection::disconnectFromBus(connectionName_);
}

QList<uint> FakeNotificationServer::open() const { return open_; }

void FakeNotificationServer::invoke(uint id, const QString& action, const QString& token) {
    if (!token.isEmpty()) emit ActivationToken(id, token);
    emit ActionInvoked(id, action);
}

void FakeNotificationServer::dismiss(uint id) {
    if (open_.removeAll(id) > 0) emit NotificationClosed(id, kFakeDismissed);
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int expireTimeout) {
    // Ids start at 1. Replacing 1 while it is open answers 1 again; once it is closed, the same
    // request gets a new id.
    const uint id = replacesId != 0 && open_.contains(replacesId) ? replacesId : nextId_++;
    if (!open_.contains(id)) open_.append(id);
    notifies_.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
    return id;
}

void FakeNotificationServer::CloseNotification(uint id) {
    // Recorded even for an id that is not open, although no signal follows then.
    closes_.append(id);
    if (open_.removeAll(id) > 0) emit NotificationClosed(id, kFakeClosedByCall);
}

QStringList FakeNotificationServer::GetCapabilities() {
    ++capabilityQueries_;
    return capabilities_;
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("Halvo tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notification-server");
}

}  // namespace vesk::app::testing
