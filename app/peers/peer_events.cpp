// PeerProjection: the reactions to the session's live events and to the runtime's change
// announcements. Live events mostly ask the refresh lifecycles for a pass (message and presence
// events after a short pause, so that a burst gives one pass of each list it asks for; presence
// asks for both, since chat, contact and request rows each show the online flag their list's last
// pass fetched); "chat.unread" also sets a count at once; message and attachment transfer
// announcements of the runtime lead to one local re-read of the chats' newest items per burst,
// whose answer replaces what the entries held (a revoked or hidden newest item gives way to the
// newest one still shown, and the revoked time read with it keeps the service's time of a revoked
// message off the row).
#include "app/peers/peer_projection.h"

#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/session/application_session.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QTimer>

namespace vesk::app {
namespace {

const QString kUnreadEvent = QStringLiteral("chat.unread");
const QString kSendDecisionEvent = QStringLiteral("chat.message_send_decision");
const QString kContactRequestsEvent = QStringLiteral("contact_requests.snapshot");

// Events that change a message's status: the chat rows follow them through a chat list pass.
const QSet<QString>& messageStatusEvents() {
    static const QSet<QString> names{
        QStringLiteral("message.ack"),  QStringLiteral("message.hide"),      QStringLiteral("message.revoke"),
        QStringLiteral("message.edit"), QStringLiteral("message.delivered"), QStringLiteral("message.read"),
    };
    return names;
}

// Events that change a person's online flag: every row that shows it follows through its list's pass.
const QSet<QString>& presenceEvents() {
    static const QSet<QString> names{QStringLiteral("presence.snapshot"), QStringLiteral("presence.update")};
    return names;
}

}  // namespace

void PeerProjection::onLiveEvent(const kit::WebSocketEvent& event) {
    if (messageStatusEvents().contains(event.type)) {
        chatsRefresh.want();
        chatsRefresh.kick(timings.peerListPassDelayMs);
    } else if (presenceEvents().contains(event.type)) {
        // A kick meets a run that is backing off, held or already delaying and only marks it wanted.
        chatsRefresh.want();
        chatsRefresh.kick(timings.peerListPassDelayMs);
        contactsRefresh.want();
        contactsRefresh.kick(timings.peerListPassDelayMs);
    } else if (event.type == kUnreadEvent) {
        applyUnreadEvent(event.payload);
        chatsRefresh.want();
        chatsRefresh.kick(0);
    } else if (event.type == kSendDecisionEvent) {
        // A relation changed: until both lists are fetched again only the own picture is wanted.
        ++mutationCounter;
        avatarConflicts.clear();
        applyAvatarReferences({}, gatherAvatarReferences().agreed());
        chatsRefresh.want();
        chatsRefresh.kick(0);
        contactsRefresh.want();
        contactsRefresh.kick(0);
    } else if (event.type == kContactRequestsEvent) {
        contactsRefresh.want();
        contactsRefresh.kick(0);
    }
}

void PeerProjection::applyUnreadEvent(const QByteArray& frame) {
    const std::optional<QJsonObject> object = kit::parseJsonObject(frame);
    const QJsonObject payload = object ? object->value(QStringLiteral("payload")).toObject() : QJsonObject();
    const QJsonValue chatId = payload.value(QStringLiteral("chatId"));
    const std::optional<std::int64_t> count = kit::readJsonNonNegativeInteger(payload.value(QStringLiteral("unreadCount")));
    if (!chatId.isString() || !count || chatsKind != Peer::ListKind::Ready) return;
    const QString chat = chatId.toString();
    for (kit::ChatSummary& entry : chatEntries) {
        if (entry.chatId == chat) entry.unreadCount = *count;
    }
    publishChats();
}

void PeerProjection::onRuntimeEvent(const kit::RuntimeEvent& event) {
    // A transfer that progressed or ended changes its attachment message's preview as well.
    const bool changesPreviews =
        event.kind == kit::RuntimeEventKind::Message || event.kind == kit::RuntimeEventKind::AttachmentTransfer;
    if (!changesPreviews || previewsRefreshScheduled) return;
    previewsRefreshScheduled = true;
    QTimer::singleShot(timings.peerPreviewsRereadMs, this, [this] {
        previewsRefreshScheduled = false;
        refreshPreviews();
    });
}

void PeerProjection::refreshPreviews() {
    if (chatsKind != Peer::ListKind::Ready || chatEntries.isEmpty()) return;
    QList<QString> chatIds;
    chatIds.reserve(chatEntries.size());
    for (const kit::ChatSummary& entry : chatEntries) chatIds.append(entry.chatId);
    const kit::CatalogResult<QHash<QString, kit::ChatLocalSummary>> local =
        session.chatCatalog().localSummaries(chatIds);
    if (!local.value) return;

    for (kit::ChatSummary& entry : chatEntries) {
        const auto found = local.value->constFind(entry.chatId);
        if (found == local.value->constEnd()) continue;
        // The answer is the newest item the history still shows, read now on this thread: an item
        // the entry holds with a greater key was revoked or hidden since, and goes with its words.
        entry.latestItem = found->latestItem;
        entry.revokedAt = found->revokedAt;
        if (found->unreadCount) entry.unreadCount = *found->unreadCount;
    }
    publishChats();
}

}  // namespace vesk::app
