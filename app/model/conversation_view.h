// ConversationView: the open conversation as the interface shows it: a header map of the
// conversation's state and one map per loaded item, keyed by the names the interface binds to.
// Built whole by the conversation projection and carried by value through queued signals.
//
// Header keys (19): "chatId", "title", "peer", "peerDeleted", "peerAvatarSource",
// "peerPresenceKnown", "peerOnline", "ready", "failed", "hasEarlier", "allowed", "decision" (a
// ConversationDecision number), "keyNotice", "unread", "busy", "draft", "context", "editing",
// "contextPreview".
// Row roles (28): "itemId", "messageId", "body", "outgoing", "messageState" (1 pending,
// 2 delivered or received, 3 failed, 4 removed), "timestamp", "edited", "retryPending", "kind"
// (a Peer::Preview number: 1 text, 2 photo, 3 file), "fileName", "attachment", "fileBytes",
// "fileReady", "fileFailed", "fileRetryPending", "canRequestFile", "canCancel", "thumbnail",
// "photo", "photoAspect", "replyId", "replyText", "replyDeleted", "canReply", "canEdit",
// "canHide", "canRevoke", "canReport".
#pragma once

#include "kit/runtime/local_item.h"

#include <QList>
#include <QMetaType>
#include <QVariantMap>

#include <optional>

namespace vesk::app {

struct ConversationView {
    qulonglong selection = 0;  // the selection the view belongs to
    qulonglong sequence = 0;   // the last context command the view includes; 0 before the first
    std::optional<kit::TimelineOrderKey> edge;  // the paging edge, handed back at the next opening
    QVariantMap header;
    QList<QVariantMap> rows;  // oldest first; empty until the conversation is ready

    friend bool operator==(const ConversationView&, const ConversationView&) = default;
};

}  // namespace vesk::app

Q_DECLARE_METATYPE(vesk::app::ConversationView)
