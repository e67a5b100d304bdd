// ChatHeader: what the chat list knows of the peer of one open conversation, for the conversation
// view's header (PeerProjection::chatHeader). When `found` is false no matching chat is listed and
// the other fields carry nothing.
#pragma once

#include <QString>

namespace vesk::app {

struct ChatHeader {
    QString title;          // the trimmed display name, or the number; empty when deleted
    bool deleted = false;   // the chat's send decision is AccountDeleted
    bool online = false;    // false whenever presenceKnown is false
    bool presenceKnown = false;  // the presence flag is current
    QString avatarSource;   // a data URL, or empty (always empty when deleted)
    bool found = false;

    friend bool operator==(const ChatHeader&, const ChatHeader&) = default;
};

}  // namespace vesk::app
