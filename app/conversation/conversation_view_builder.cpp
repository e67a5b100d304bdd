// ConversationProjection: building the whole ConversationView from the projection's members and
// the chat list's facts about the peer. Every build replaces the header and all rows; nothing is
// compared with the previous view.
#include "app/conversation/conversation_projection.h"

#include "app/peers/peer_projection.h"

#include <QHash>

namespace vesk::app {

// Combines the projection's own state with what the chat list knows of the peer. A peer missing
// from the list still gets a full header: the title kept here, no avatar and no presence.
QVariantMap ConversationProjection::buildHeader() const {
    const kit::LocalItem* contextItem = context.isEmpty() ? nullptr : findItem(context);
    const ChatHeader listed = peers.chatHeader(chat, peer);
    // Deletion can be learned from the chat list or from the send decision. Either one blanks the
    // title, avatar and presence below, even while the list still holds them.
    const bool peerDeleted = (listed.found && listed.deleted) || decision == kit::SendDecisionCode::AccountDeleted;
    const bool presenceKnown = !peerDeleted && listed.found && listed.presenceKnown;
    // The cast carries the number over unchanged, so ConversationDecision has to use the same
    // numbers as SendDecisionCode. With no decision yet the header says Unknown.
    const ConversationDecision shown =
        decision ? static_cast<ConversationDecision>(kit::numberOf(*decision)) : ConversationDecision::Unknown;

    QVariantMap header;
    header.insert(QStringLiteral("chatId"), chat);
    header.insert(QStringLiteral("title"), peerDeleted ? QString() : (listed.found ? listed.title : title));
    header.insert(QStringLiteral("peer"), peer);
    header.insert(QStringLiteral("peerDeleted"), peerDeleted);
    header.insert(QStringLiteral("peerAvatarSource"), listed.found && !peerDeleted ? listed.avatarSource : QString());
    header.insert(QStringLiteral("peerPresenceKnown"), presenceKnown);
    header.insert(QStringLiteral("peerOnline"), presenceKnown && listed.online);
    header.insert(QStringLiteral("ready"), ready);
    header.insert(QStringLiteral("failed"), failed);
    header.insert(QStringLiteral("hasEarlier"), ready && hasEarlier);
    // An empty decision compares unequal to Allowed, so sending stays off until a decision exists.
    header.insert(QStringLiteral("allowed"), decision == kit::SendDecisionCode::Allowed);
    header.insert(QStringLiteral("decision"), static_cast<int>(kit::numberOf(shown)));
    header.insert(QStringLiteral("keyNotice"), keyNotice.has_value());
    header.insert(QStringLiteral("unread"), qlonglong{unread});
    header.insert(QStringLiteral("busy"), busy);
    header.insert(QStringLiteral("draft"), draft);
    header.insert(QStringLiteral("context"), context);
    header.insert(QStringLiteral("editing"), editRevision > 0);
    // Empty also when a context is set but findItem no longer finds its item.
    header.insert(QStringLiteral("contextPreview"), contextItem ? quotedText(*contextItem) : QString());
    return header;
}

void ConversationProjection::buildView() {
    view.edge = edge;
    view.header = buildHeader();
    view.rows.clear();
    // Until the projection is ready the rows stay empty, yet the view is still emitted, so the
    // interface gets the header's ready and failed flags.
    if (ready) {
        // A later item with the same message id replaces an earlier one.
        QHash<QString, const kit::LocalItem*> byMessageId;
        byMessageId.reserve(static_cast<qsizetype>(items.size()));
        for (const kit::LocalItem& item : items) {
            // Items without a message id would all share the empty key, so they are left out. The
            // pointers refer into `items` and are used only within this call.
            if (!item.messageId.isEmpty()) byMessageId.insert(item.messageId, &item);
        }
        view.rows.reserve(static_cast<qsizetype>(items.size()));
        for (const kit::LocalItem& item : items) {
            const PhotoState* photo = nullptr;
            // A removed item gets no photo, even if its state is still in photoStates.
            if (item.attachment && item.messageState != kit::ItemState::Removed) {
                const auto found = photoStates.constFind(item.attachment->transferId);
                if (found != photoStates.constEnd()) photo = &found.value();
            }
            // A reply whose target is not among the items gets a null pointer here.
            const kit::LocalItem* replied =
                item.replyToMessageId.isEmpty() ? nullptr : byMessageId.value(item.replyToMessageId, nullptr);
            view.rows.append(conversationRow(item, replied, photo, decision));
        }
    }
    emit changed(view);
}

}  // namespace vesk::app
