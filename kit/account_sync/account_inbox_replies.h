// What the account inbox's commands send and what their replies must hold, as pure functions: the two page commands
// ("account.fetch" -> "account.fetched", "account.history" -> "account.history") and the two answers ("account.ack"
// -> "account.acknowledged", "account.reject" -> "account.rejected").
//
// A page is read whole: a reply of another type, a frame above kMaxAccountInboxPageFrameBytes, "envelopes" that is
// not an array of at most kAccountInboxPageLimit elements, a "hasMore" that is not a boolean, sequence numbers that
// do not rise strictly above afterSeq, or more claimed without progress makes the whole page unreadable (none). A
// history page also needs a whole "nextAfterSeq" >= afterSeq that no envelope exceeds. One element that is not an
// object parseAccountEnvelope accepts does not spoil its page: it is set apart as unreadable, and its "seq", when it
// has a whole one, still takes part in the sequence rules (so paging goes on past it). Envelopes keep the reply's
// order. Ownership and bounds (isValidAccountEnvelope) are checked by the adoption, which knows the local user.
//
// Pure; no state, no logging.
#pragma once

#include "kit/runtime/account_envelope.h"
#include "kit/websocket/command_reply.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// An element of a page that cannot be adopted, with what its answer needs as far as the element gives it (empty
// texts when it has none).
struct UnreadableAccountEnvelope {
    QString accountEnvelopeId;
    QString copyOwnerUserId;
};

// The elements of a page in reply order: the envelopes, the unreadable elements, and the whole "seq" values of both
// (an element without one has none here).
struct AccountInboxPageElements {
    QList<AccountEnvelope> envelopes;
    QList<UnreadableAccountEnvelope> unreadable;
    QList<std::int64_t> seqs;
};

// One page as read from its reply. cursor: for a fetch page the last seq of the page (afterSeq when none has one);
// for a history page the server's "nextAfterSeq".
struct AccountInboxPageReading {
    QList<AccountEnvelope> envelopes;
    QList<UnreadableAccountEnvelope> unreadable;
    std::int64_t cursor = 0;
    bool hasMore = false;
};

// The elements of a page reply of `expectedType` (the type, frame size and "envelopes" rules above); none when one
// breaks.
std::optional<AccountInboxPageElements> parseAccountInboxPage(const CommandReply& reply, const QString& expectedType);

std::optional<AccountInboxPageReading> readAccountFetchPage(const CommandReply& reply, std::int64_t afterSeq);
std::optional<AccountInboxPageReading> readAccountHistoryPage(const CommandReply& reply, std::int64_t afterSeq);

// {"afterSeq":<afterSeq>,"limit":32}
QByteArray accountInboxPagePayload(std::int64_t afterSeq);

// The reason text "account.reject" sends for a runtime reject reason (1..4); none otherwise.
std::optional<QString> accountRejectReasonText(std::uint32_t reason);

// {"accountEnvelopeId":<id>} or, with a reason, {"accountEnvelopeId":<id>,"reason":<reason>}.
QByteArray accountAnswerPayload(const QString& envelopeId, const std::optional<QString>& reasonText);

// True when `reply` answers the acknowledgement (rejection false) or the rejection of envelopeId: its type, a frame
// of at most kMaxAccountInboxAnswerFrameBytes, the same "accountEnvelopeId" and "status" "accepted" ("rejected" or
// "delivered" for a rejection).
bool isAcceptedAnswerReply(const CommandReply& reply, bool rejection, const QString& envelopeId);

}  // namespace vesk::kit
