// MessageAlert: one desktop alert for a message that arrived in a chat, or the taking back of an
// earlier one whose message the chat no longer shows; carried by value to the interface thread.
#pragma once

#include <QMetaType>
#include <QString>

namespace vesk::app {

struct MessageAlert {
    QString chat;   // the chat's conversation id
    QString title;  // the chat's title as its row shows it
    int preview = 0;  // a Peer::Preview number
    QString text;     // the row's preview text, unchanged
    QString messageId;  // the message shown; empty for a take-back with nothing to show instead
    // Not empty: the message of an earlier alert that was revoked, hidden or edited. Its
    // notification, if still open, shows this alert instead, or closes when messageId is empty.
    QString withdraws;

    friend bool operator==(const MessageAlert&, const MessageAlert&) = default;
};

}  // namespace vesk::app

Q_DECLARE_METATYPE(vesk::app::MessageAlert)
