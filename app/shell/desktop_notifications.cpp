/*
 * Turns chat alerts into asynchronous D-Bus calls and matches the answers and signals back to
 * chats. An alert passes through show, waits in waiting_ until the server's capabilities are
 * known, and then goes out through send. For each chat at most one Notify is unanswered at a time;
 * whatever happens meanwhile is noted in its Shown record and carried out by notifyAnswered. The
 * server knows notifications by number, so chatOf translates its signals back to a chat. A new
 * name owner starts the capability question over, with a generation number telling old answers
 * from new ones.
 */
#include "app/shell/desktop_notifications.h"

#include "app/shell/desktop_id.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QVariantMap>

namespace vesk::app {
namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotificationsInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

QDBusMessage notificationsCall(const QString& method) {
    return QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsInterface, method);
}

}  // namespace

// One pass over the input, so the ampersand of an entity just written is not escaped again: a<b&c
// gives a&lt;b&amp;c.
QString escapedNotificationBody(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&')) escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<')) escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>')) escaped += QStringLiteral("&gt;");
        else escaped += c;
    }
    return escaped;
}

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(bus) {
    // Without a bus no signal is connected and nothing is asked; show returns early on the same
    // test, so both maps stay empty.
    if (!bus_.isConnected()) return;
    bus_.connect(kNotificationsService, kNotificationsPath, kNotificationsInterface, QStringLiteral("ActionInvoked"),
                 this, SLOT(actionInvoked(uint, QString)));
    bus_.connect(kNotificationsService, kNotificationsPath, kNotificationsInterface, QStringLiteral("ActivationToken"),
                 this, SLOT(activationToken(uint, QString)));
    bus_.connect(kNotificationsService, kNotificationsPath, kNotificationsInterface,
                 QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
    // Another server may take the name (NameOwnerChanged): what it reads is asked anew.
    auto* owner = new QDBusServiceWatcher(kNotificationsService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopNotifications::serverChanged);
    askCapabilities();
}

void DesktopNotifications::askCapabilities() {
    // Raised before the answer is in, so that show does not send a second question while this one
    // is under way.
    capabilitiesAsked_ = true;
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(notificationsCall(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, asked = serverGeneration_](QDBusPendingCallWatcher* finished) {
                capabilitiesAnswered(finished, asked);
            });
}

void DesktopNotifications::serverChanged() {
    // An answer still on its way may come from the server that left: it is not used.
    ++serverGeneration_;
    // Alerts in waiting_ are kept, and from here on new ones join them until the new server has
    // answered.
    capabilitiesKnown_ = false;
    bodyMarkup_ = false;
    askCapabilities();
}

void DesktopNotifications::capabilitiesAnswered(QDBusPendingCallWatcher* watcher, quint64 asked) {
    watcher->deleteLater();
    // Returns before any flag is touched, since those now belong to the newer question. For
    // example, an answer asked in generation 0 is ignored once the owner change has made it 1.
    if (asked != serverGeneration_) return;
    const QDBusPendingReply<QStringList> reply = *watcher;
    // No server (or a broken one): these alerts are dropped; the next one asks again, for a
    // server that starts later.
    if (reply.isError()) {
        capabilitiesAsked_ = false;
        waiting_.clear();
        return;
    }
    // Has to be set before the loop below, or show would put every alert back into waiting_.
    capabilitiesKnown_ = true;
    bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
    const QHash<QString, Content> waiting = std::exchange(waiting_, {});
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) show(it.key(), it->summary, it->body, it->messageId);
}

void DesktopNotifications::show(const QString& chat, const QString& summary, const QString& body,
                                const QString& messageId) {
    if (!bus_.isConnected()) return;
    // The summary is a peer's chosen name: text as much as the body is.
    const Content content{bodyMarkup_ ? escapedNotificationBody(summary) : summary,
                          bodyMarkup_ ? escapedNotificationBody(body) : body, messageId};
    if (!capabilitiesKnown_) {
        // Stores the raw text, not content: show runs again for it once bodyMarkup_ is known, and
        // text escaped here would then be escaped twice.
        waiting_.insert(chat, {summary, body, messageId});
        if (!capabilitiesAsked_) askCapabilities();
        return;
    }
    // Creates the record on a chat's first alert, with id 0 meaning that no notification is known
    // yet.
    Shown& shown = chats_[chat];
    if (shown.answerPending) {
        // Replaced once the server has said which notification to replace.
        shown.next = content;
        // A new alert after closeChat takes the close back; the notification is replaced instead.
        shown.closeOnAnswer = false;
        return;
    }
    send(chat, content);
}

void DesktopNotifications::send(const QString& chat, const Content& content) {
    Shown& shown = chats_[chat];
    shown.answerPending = true;
    shown.messageId = content.messageId;
    QDBusMessage notify = notificationsCall(QStringLiteral("Notify"));
    const QString id = QString::fromLatin1(kDesktopId);
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), id},
        {QStringLiteral("category"), QStringLiteral("im.received")},
    };
    // The second argument is the notification to replace, where 0 asks for a new one. The final -1
    // leaves the display time to the server.
    notify << QStringLiteral("Halvo") << shown.id << id << content.summary << content.body
           << QStringList{kDefaultAction, QCoreApplication::translate("Strings", "Open")} << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, chat](QDBusPendingCallWatcher* finished) { notifyAnswered(chat, finished); });
}

void DesktopNotifications::notifyAnswered(const QString& chat, QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    auto it = chats_.find(chat);
    if (it == chats_.end()) return;
    it->answerPending = false;
    // On an error the former id stays, so a failed replacement leaves the older notification
    // tracked and closable.
    if (!reply.isError()) it->id = reply.value();
    if (it->closeOnAnswer) {
        // An id of 0 here means no Notify has succeeded for this record, so there is nothing to
        // close.
        if (it->id != 0) close(it->id);
        chats_.erase(it);
        return;
    }
    if (it->next) {
        // Empties the queue before sending, or the next answer would send the same content again.
        // Alerts A, B and C in quick succession give A at once, B overwritten by C, and C sent as
        // the replacement of A's id.
        const Content next = *std::exchange(it->next, std::nullopt);
        send(chat, next);
        return;
    }
    // The first Notify failed and nothing is queued; dropping the record keeps openCount from
    // counting a notification that does not exist.
    if (it->id == 0) chats_.erase(it);
}

// Looks at the newest content first: a waiting alert, then one queued behind an answer, then the
// one last sent. A chat due to be closed shows nothing.
bool DesktopNotifications::shows(const QString& chat, const QString& messageId) const {
    const auto waiting = waiting_.constFind(chat);
    if (waiting != waiting_.constEnd()) return waiting->messageId == messageId;
    const auto shown = chats_.constFind(chat);
    if (shown == chats_.constEnd() || shown->closeOnAnswer) return false;
    return (shown->next ? shown->next->messageId : shown->messageId) == messageId;
}

void DesktopNotifications::closeChat(const QString& chat) {
    waiting_.remove(chat);
    const auto it = chats_.find(chat);
    if (it == chats_.end()) return;
    if (it->answerPending) {
        // The id may still be unknown, so the record stays and notifyAnswered does the closing.
        // Queued content is dropped with it.
        it->closeOnAnswer = true;
        it->next.reset();
        return;
    }
    close(it->id);
    chats_.erase(it);
}

void DesktopNotifications::closeAll() {
    waiting_.clear();
    // Goes over a copy of the keys, because closeChat erases from the hash.
    for (const QString& chat : chats_.keys()) closeChat(chat);
}

void DesktopNotifications::close(uint id) {
    tokens_.remove(id);
    QDBusMessage message = notificationsCall(QStringLiteral("CloseNotification"));
    message << id;
    // The answer carries nothing; an error means it was gone already.
    bus_.asyncCall(message);
}

QString DesktopNotifications::chatOf(uint id) const {
    for (auto it = chats_.cbegin(); it != chats_.cend(); ++it) {
        // Records whose first Notify is unanswered all have id 0, so 0 must not match any of them.
        if (it->id == id && id != 0) return it.key();
    }
    return {};
}

void DesktopNotifications::actionInvoked(uint id, const QString& action) {
    const QString chat = chatOf(id);
    if (chat.isEmpty() || action != kDefaultAction) return;
    // The token, if there is one, came in an earlier signal. Taking it out keeps a later action on
    // the same notification from reusing it; without one the result is empty.
    emit chatActivated(chat, tokens_.take(id));
}

void DesktopNotifications::activationToken(uint id, const QString& token) {
    // Tokens for ids that are not ours are ignored, so the map does not grow with other programs'
    // notifications.
    if (!chatOf(id).isEmpty()) tokens_.insert(id, token);
}

void DesktopNotifications::notificationClosed(uint id, uint) {
    tokens_.remove(id);
    const QString chat = chatOf(id);
    if (chat.isEmpty()) return;
    auto it = chats_.find(chat);
    // A notification being replaced stays ours.
    if (!it->answerPending) chats_.erase(it);
}

}  // namespace vesk::app
