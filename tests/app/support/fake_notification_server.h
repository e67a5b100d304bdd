// FakeNotificationServer: a small org.freedesktop.Notifications server on the private session
// bus (support/private_desktop_session.h), on a connection of its own, that records Notify and
// CloseNotification (and how often it was asked for its capabilities) and lets a test play the server's signals (an action chosen with its
// activation token, a notification closed). It answers in the test's event loop, so the code
// under test must call it asynchronously, as the program does.
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace vesk::app::testing {

struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
    uint id = 0;  // the id the server answered with
};

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Registers on the bus at `address` (empty: the private desktop session); `capabilities` are
    // what GetCapabilities answers.
    explicit FakeNotificationServer(QStringList capabilities = {QStringLiteral("body"), QStringLiteral("actions"),
                                                                QStringLiteral("body-markup")});
    ~FakeNotificationServer() override;

    bool registered() const { return registered_; }
    const QList<NotifyCall>& notifies() const { return notifies_; }
    const QList<uint>& closes() const { return closes_; }
    int capabilityQueries() const { return capabilityQueries_; }
    // The ids shown and not closed since.
    QList<uint> open() const;

    // The person chose the notification's `action`; a non-empty token comes first, as servers send it.
    void invoke(uint id, const QString& action, const QString& token = {});
    // The person closed the notification.
    void dismiss(uint id);

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& actionKey);
    void ActivationToken(uint id, const QString& token);
    void NotificationClosed(uint id, uint reason);

private:
    QString connectionName_;
    QDBusConnection connection_;
    QStringList capabilities_;
    QList<NotifyCall> notifies_;
    QList<uint> closes_;
    QList<uint> open_;
    uint nextId_ = 1;
    int capabilityQueries_ = 0;
    bool registered_ = false;
};

}  // namespace vesk::app::testing
