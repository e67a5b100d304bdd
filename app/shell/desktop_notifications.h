// DesktopNotifications: message alerts as freedesktop notifications (org.freedesktop.Notifications
// on the session bus), whether or not the desktop has a tray.
//
// Contract:
// - One notification per chat: a later alert for the same chat replaces it in place and keeps the
//   chat; alerts for other chats stand beside it. Each carries the program's name, its icon and
//   its desktop entry hint, the sender as the summary and the text, both as plain text: when the
//   server announces "body-markup", '&', '<' and '>' are written as entities in both, so nothing
//   in a message or a peer's chosen name reads as a link, an image or formatting.
// - Each chat's notification keeps the id of the message it shows (empty when the caller gave
//   none): `shows` tells whether it shows a message, or will once an answer is in, so a revoked
//   message's notification can be replaced or closed (`closeChat`) and no other.
// - `closeAll` and `closeChat` close notifications still open (also one whose Notify is still
//   unanswered, as soon as its id is known).
// - The server's "default" action on one of ours emits `chatActivated` with its chat and the
//   activation token the server sent with it (empty when none).
// - Every call is asynchronous: nothing here blocks the GUI thread on the bus. Without a bus or
//   without a notification server nothing is shown and nothing else changes; a server that comes
//   later is asked again at the next alert. Whenever the name changes owner (NameOwnerChanged),
//   the new server's capabilities are asked anew, and alerts wait for its answer; an answer from
//   the server that left is not used.
//
// GUI thread only.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;

namespace vesk::app {

class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotifications(QDBusConnection bus, QObject* parent = nullptr);

    void show(const QString& chat, const QString& summary, const QString& body, const QString& messageId = {});
    // The chat's notification shows (or is about to show) the message `messageId`.
    bool shows(const QString& chat, const QString& messageId) const;
    void closeChat(const QString& chat);
    void closeAll();
    // Chats with a notification shown or on its way.
    int openCount() const { return static_cast<int>(chats_.size() + waiting_.size()); }

signals:
    void chatActivated(const QString& chat, const QString& activationToken);

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);
    void activationToken(uint id, const QString& token);
    void notificationClosed(uint id, uint reason);

private:
    struct Content {
        QString summary;
        QString body;
        QString messageId;
    };
    struct Shown {
        uint id = 0;
        QString messageId;  // of the content last sent
        bool answerPending = false;
        bool closeOnAnswer = false;
        std::optional<Content> next;
    };

    void askCapabilities();
    void serverChanged();
    void capabilitiesAnswered(QDBusPendingCallWatcher* watcher, quint64 asked);
    void send(const QString& chat, const Content& content);
    void notifyAnswered(const QString& chat, QDBusPendingCallWatcher* watcher);
    void close(uint id);
    QString chatOf(uint id) const;

    QDBusConnection bus_;
    quint64 serverGeneration_ = 0;  // raised whenever the name changes owner
    bool capabilitiesAsked_ = false;
    bool capabilitiesKnown_ = false;
    bool bodyMarkup_ = false;
    // Alerts that came before the server said whether it reads markup; the latest per chat.
    QHash<QString, Content> waiting_;
    QHash<QString, Shown> chats_;
    QHash<uint, QString> tokens_;
};

// `text` with '&', '<' and '>' written as entities, for a server that reads markup.
QString escapedNotificationBody(const QString& text);

}  // namespace vesk::app
