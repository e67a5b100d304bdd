// ContactsView: incoming contact requests, contacts and blocked people as the interface shows
// them, published by the people projection and carried by value through queued signals.
#pragma once

#include "app/model/peer.h"

#include <QList>
#include <QMetaType>
#include <QString>

namespace vesk::app {

struct RequestRow {
    QString userNumber;
    QString title;  // the trimmed display name, or the number
    bool online = false;
    bool actionable = false;  // the request's relation revision is above 0

    friend bool operator==(const RequestRow&, const RequestRow&) = default;
};

struct ContactRow {
    QString userNumber;
    QString title;  // the trimmed display name, or the number (never the alias)
    bool online = false;
    int decision = 0;        // a Peer::Decision number
    QString conversationId;  // may be empty
    QString section;         // the heading the contact is listed under
    QString avatarSource;

    friend bool operator==(const ContactRow&, const ContactRow&) = default;
};

struct BlockedRow {
    QString userNumber;
    QString title;

    friend bool operator==(const BlockedRow&, const BlockedRow&) = default;
};

struct ContactsView {
    Peer::ListKind kind = Peer::ListKind::Loading;
    PeerText message = PeerText::None;  // shown only with Failed
    QList<RequestRow> requests;         // the three lists are empty unless kind is Ready
    QList<ContactRow> contacts;
    QList<BlockedRow> blocked;

    friend bool operator==(const ContactsView&, const ContactsView&) = default;
};

}  // namespace vesk::app

Q_DECLARE_METATYPE(vesk::app::ContactsView)
