// LookupView: the state of the lookup of a person by number, published by the people projection.
// The default value is the idle view (empty query, relation Stranger).
#pragma once

#include "app/model/peer.h"

#include <QMetaType>
#include <QString>

namespace vesk::app {

struct LookupView {
    Peer::LookupKind kind = Peer::LookupKind::Idle;
    QString query;                      // the trimmed number this view is about
    PeerText message = PeerText::None;  // the failure text with LookupFailed, else None
    QString title;                      // Found: the trimmed display name, or the number
    bool online = false;                // Found: the service's presence flag
    Peer::Relation relation = Peer::Relation::Stranger;  // Stranger unless Found
    QString conversationId;             // ContactOpen: the chat with the contact
    bool actionable = false;            // Incoming: the request can be answered

    friend bool operator==(const LookupView&, const LookupView&) = default;
};

}  // namespace vesk::app

Q_DECLARE_METATYPE(vesk::app::LookupView)
