// ChatsView: the chat list as the interface shows it, published by the people projection and
// carried by value through queued signals to the application model.
#pragma once

#include "app/model/peer.h"
#include "kit/runtime/local_item.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::app {

// One chat of the list. Every field but latestKey, newestKey and newestMessageId becomes a row
// entry of the same name.
struct ChatRow {
    QString conversationId;
    QString userNumber;
    QString title;  // empty when deleted; else the trimmed display name, or the number
    bool online = false;
    bool deleted = false;               // the peer's decision is AccountDeleted
    int preview = 0;                    // a Peer::Preview number
    QString previewText;                // the latest item's body when preview is Text
    std::int64_t activity = 0;          // ms since 1970-01-01 UTC; 0 when unknown
    std::int64_t unread = 0;
    // The latest item's order key, only when it is a received incoming message.
    std::optional<kit::TimelineOrderKey> latestKey;
    // The latest item's order key and message id, whatever its direction and state; absent and
    // empty without a latest item (the id also for an item that has none yet).
    std::optional<kit::TimelineOrderKey> newestKey;
    QString newestMessageId;
    bool removing = false;  // a removal of the chat is under way
    QString avatarSource;   // a data URL, or empty

    friend bool operator==(const ChatRow&, const ChatRow&) = default;
};

struct ChatsView {
    Peer::ListKind kind = Peer::ListKind::Loading;
    PeerText message = PeerText::None;  // shown only with Failed
    QList<ChatRow> rows;                // empty unless kind is Ready

    friend bool operator==(const ChatsView&, const ChatsView&) = default;
};

}  // namespace vesk::app

Q_DECLARE_METATYPE(vesk::app::ChatsView)
