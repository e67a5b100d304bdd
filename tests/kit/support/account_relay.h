// The service's account relay as the client tests need it, one level above the runtime's own
// main-road helper: it takes a dispatched row's payload (the submission of "message.send" or
// "message.mutate") and answers the acceptance and the two account envelopes the service builds
// from it (the sender's copy and the recipient's copy), member for member as the service
// contract's relay rule writes them, in the JSON form the account sync fetches.
//
// It carries the sealed artifacts (generation, header, ciphertext, nonce) verbatim: it can neither
// read nor re-seal them. The sender's user and device come from the authenticated connection, as
// on the service; envelope ids, each account's seq and createdAt are its own.
#pragma once

#include "kit/runtime/account_outbound.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit::testing {

// The connection that sent the submission.
struct RelaySender {
    QString userId;
    QString deviceId;
};

struct RelayedSubmission {
    OutboundMessageRecord acceptance;  // what "message.ack" / "message.mutation.ack" carries
    std::int32_t revision = 0;         // an edit's new revision, 0 otherwise
    QJsonObject senderCopy;            // 24 keys, copyRole 1, owned by the sender
    QJsonObject recipientCopy;         // 24 keys, copyRole 2, owned by the logical recipient
};

class AccountRelay {
public:
    // None when the payload is not a submission object.
    std::optional<RelayedSubmission> accept(const QByteArray& payload, const RelaySender& sender);

    // The bytes of an envelope as the service writes them (compact JSON).
    static QByteArray envelopeBytes(const QJsonObject& envelope);

private:
    QString nextEnvelopeId();

    std::uint64_t ids_ = 0;
    std::uint64_t clock_ = 0;
    QHash<QString, std::int64_t> seqs_;  // each account's delivery sequence
};

}  // namespace vesk::kit::testing
