// AppModel: the people lists and the look-up, the people commands, message alerts and peer
// notices.
//
// Invariants: each view is applied whole; a chats view replaces `chats` once and a contacts view
// replaces `requests`, `contacts` and `blocked` (in that order) before one `peersChanged`, so the
// interface never sees one list of a view without the others. The unread total counts only
// non-negative unread numbers and never exceeds the largest int, whatever the rows claim. The
// model keeps no notice; list messages are kept as texts, the look-up message as its number.
#include "app/model/app_model.h"

#include "app/model/peer_text.h"
#include "app/model/worker_queue.h"

#include <QVariant>

#include <cstdint>
#include <limits>

namespace vesk::app {

namespace {

QVariantMap chatRowMap(const ChatRow& row) {
    return {
        {QStringLiteral("conversationId"), row.conversationId},
        {QStringLiteral("userNumber"), row.userNumber},
        {QStringLiteral("title"), row.title},
        {QStringLiteral("online"), row.online},
        {QStringLiteral("avatarSource"), row.avatarSource},
        {QStringLiteral("deleted"), row.deleted},
        {QStringLiteral("preview"), row.preview},
        {QStringLiteral("previewText"), row.previewText},
        {QStringLiteral("activity"), QVariant::fromValue<qint64>(row.activity)},
        {QStringLiteral("unread"), QVariant::fromValue<qint64>(row.unread)},
        {QStringLiteral("removing"), row.removing},
    };
}

QVariantMap requestRowMap(const RequestRow& row) {
    return {
        {QStringLiteral("userNumber"), row.userNumber},
        {QStringLiteral("title"), row.title},
        {QStringLiteral("online"), row.online},
        {QStringLiteral("actionable"), row.actionable},
    };
}

QVariantMap contactRowMap(const ContactRow& row) {
    return {
        {QStringLiteral("userNumber"), row.userNumber},
        {QStringLiteral("title"), row.title},
        {QStringLiteral("online"), row.online},
        {QStringLiteral("avatarSource"), row.avatarSource},
        {QStringLiteral("decision"), row.decision},
        {QStringLiteral("conversationId"), row.conversationId},
        {QStringLiteral("section"), row.section},
    };
}

QVariantMap blockedRowMap(const BlockedRow& row) {
    return {
        {QStringLiteral("userNumber"), row.userNumber},
        {QStringLiteral("title"), row.title},
    };
}

template <typename Row>
QList<QVariantMap> rowMaps(const QList<Row>& rows, QVariantMap (*toMap)(const Row&)) {
    QList<QVariantMap> maps;
    maps.reserve(rows.size());
    for (const Row& row : rows) maps.append(toMap(row));
    return maps;
}

}  // namespace

QString AppModel::lookupMessage() const { return peerText(lookupMessageCode_); }

// ---- People commands: queued as they are; the worker decides what fits its state ----

void AppModel::refreshPeers() { queueWorker(&WorkerInterface::refreshPeers); }
void AppModel::deleteChat(const QString& conversationId) {
    queueWorker(&WorkerInterface::deleteChat, conversationId);
}
void AppModel::findContact(const QString& number) { queueWorker(&WorkerInterface::findContact, number); }
void AppModel::addContact(const QString& number) { queueWorker(&WorkerInterface::addContact, number); }
void AppModel::approveRequest(const QString& userNumber) {
    queueWorker(&WorkerInterface::approveRequest, userNumber);
}
void AppModel::rejectRequest(const QString& userNumber) {
    queueWorker(&WorkerInterface::rejectRequest, userNumber);
}
void AppModel::setBlocked(const QString& userNumber, bool blocked) {
    queueWorker(&WorkerInterface::setBlocked, userNumber, blocked);
}
void AppModel::deleteContact(const QString& userNumber) {
    queueWorker(&WorkerInterface::deleteContact, userNumber);
}

void AppModel::requestChat(const QString& conversationId) {
    if (!atHome()) return;
    // All rows: a chat hidden by the search text is still a chat the balloon may open.
    const QVariantMap row = chats_.rowForKey(conversationId);
    if (row.isEmpty() || row.value(QStringLiteral("removing")).toBool()) return;
    emit chatRequested(conversationId, row.value(QStringLiteral("title")).toString(),
                       row.value(QStringLiteral("userNumber")).toString());
}

// ---- Views from the worker ----

void AppModel::applyChats(const ChatsView& view) {
    chatsKind_ = view.kind;
    chatsMessage_ = peerText(view.message);
    QList<QVariantMap> rows;
    rows.reserve(view.rows.size());
    std::int64_t unread = 0;
    constexpr std::int64_t kLargest = std::numeric_limits<int>::max();
    for (const ChatRow& row : view.rows) {
        rows.append(chatRowMap(row));
        // Capped while adding: the sum of many large counts must not wrap.
        if (row.unread > 0) unread = row.unread >= kLargest - unread ? kLargest : unread + row.unread;
    }
    unreadTotal_ = static_cast<int>(unread);
    chats_.replaceRows(std::move(rows));
    emit peersChanged();
}

void AppModel::applyContacts(const ContactsView& view) {
    contactsKind_ = view.kind;
    contactsMessage_ = peerText(view.message);
    requests_.replaceRows(rowMaps(view.requests, &requestRowMap));
    contacts_.replaceRows(rowMaps(view.contacts, &contactRowMap));
    blocked_.replaceRows(rowMaps(view.blocked, &blockedRowMap));
    emit peersChanged();
}

void AppModel::applyLookup(const LookupView& view) {
    lookupKind_ = view.kind;
    lookupQuery_ = view.query;
    lookupMessageCode_ = view.message;
    lookupTitle_ = view.title;
    lookupOnline_ = view.online;
    lookupRelation_ = view.relation;
    lookupConversationId_ = view.conversationId;
    lookupActionable_ = view.actionable;
    emit lookupChanged();
}

void AppModel::applyPeerBusy(bool busy) {
    peerBusy_ = busy;
    emit peersChanged();
}

void AppModel::applyPeerNotice(const PeerNotice& notice) { emit noticeRaised(notice.error, peerNoticeText(notice)); }

void AppModel::applyMessageAlert(const MessageAlert& alert) {
    if (!atHome()) return;
    emit messageAlert(alert.chat, alert.title, alert.preview, alert.text, alert.messageId, alert.withdraws);
}

}  // namespace vesk::app
