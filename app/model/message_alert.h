// MessageAlert: one desktop alert for a message that arrived in a chat; carried by value to the
// interface thread.
#pragma once

#include <QMetaType>
#include <QString>

namespace vesk::app {

struct MessageAlert {
    QString chat;   // the chat's conversation id
    QString title;  // the chat's title as its row shows it
    int preview = 0;  // a Peer::Preview number
    QString text;     // the row's preview text, unchanged

    friend bool operator==(const MessageAlert&, const MessageAlert&) = default;
};

}  // namespace vesk::app

Q_DECLARE_METATYPE(vesk::app::MessageAlert)
