// The answer loop of a drain: snapshots of the runtime's pending inbox records, the trust waits of each snapshot
// handed to the trust side request (one per sender and key generation), then every applied copy answered with
// "account.ack" and every rejected copy with "account.reject", one after another, each answer confirmed to the
// runtime once the service took it.
//
// Two answers are sent here without a confirmation: the rejection of an envelope the client could not read
// ("account.reject" "content_rejected"; the runtime never held it), and the answer again of a copy the runtime
// confirmed before that the service still lists (its confirmation stands; the page sends those of its copies together,
// not one reply after another).
//
// Invariants: a copy is confirmed only after its answer was accepted by the service, or refused with
// "ACCOUNT_ENVELOPE_NOT_FOUND" (the service no longer holds it); a reply that cannot be read stops the batch before
// the confirmation, so the copy stays due and is answered again later.
#include "kit/account_sync/account_inbox_context.h"

#include "kit/account_sync/account_inbox_replies.h"
#include "kit/network/net_log.h"

#include <QSet>

namespace vesk::kit {
namespace {

const QString kEnvelopeGone = QStringLiteral("ACCOUNT_ENVELOPE_NOT_FOUND");

// The confirmation's answer: counted when confirmed; status 10 neither counts nor fails.
void takeConfirmation(AccountInboxContext* context, const RuntimeResult<AccountInboxAnswer>& result) {
    const AccountInboxAnswer confirmed = runtimeValueOrThrow(result);
    const AccountDisposition disposition = checkedAccountDisposition(confirmed.status, AccountOperation::Completion);
    if (disposition == AccountDisposition::Proceed) {
        ++context->confirmedCount;
        return;
    }
    if (disposition != AccountDisposition::SkipItem) throwFailure(WebSocketFailureKind::RuntimeRejected);
}

QString answerCommand(bool rejection) {
    return rejection ? QStringLiteral("account.reject") : QStringLiteral("account.ack");
}

// The reason text of a rejection, or none for an acknowledgement; an unknown reason is Malformed.
std::optional<QString> answerReasonText(bool rejection, std::uint32_t reason) {
    if (!rejection) return std::nullopt;
    std::optional<QString> text = accountRejectReasonText(reason);
    if (!text) throw Malformed{};
    return text;
}

// Sends one answer ("account.reject" with a reason text, else "account.ack") and checks its reply: false when the
// service no longer holds the envelope. A reply that cannot be read is Malformed.
Task<bool> sendCheckedAnswer(AccountInboxContext* context, QString envelopeId, std::optional<QString> reasonText) {
    const bool rejection = reasonText.has_value();
    auto sending =
        sendAccountInboxAnswer(context, answerCommand(rejection), accountAnswerPayload(envelopeId, reasonText));
    const std::optional<CommandReply> reply = co_await sending;
    if (reply && !isAcceptedAnswerReply(*reply, rejection, envelopeId)) throw Malformed{};
    co_return reply.has_value();
}

// Sends one answer for `entry` and confirms it.
Task<void> answerEntry(AccountInboxContext* context, AccountInboxEntry entry, bool rejection) {
    auto sending = sendCheckedAnswer(context, entry.envelopeId, answerReasonText(rejection, entry.rejectReason));
    if (!co_await sending) {
        netLog(QStringLiteral("account inbox %1 obligation gone; confirming locally").arg(answerCommand(rejection)));
    }
    context->socket->checkLease(context->lease);
    takeConfirmation(context, rejection ? context->runtime->confirmAccountReject(entry, context->generation)
                                        : context->runtime->confirmAccountAck(entry, context->generation));
}

}  // namespace

Task<bool> answerAccountInbox(AccountInboxContext* context, std::int64_t from, std::int64_t upper, std::int32_t rounds,
                              std::int32_t batch) {
    std::int64_t cursor = from;
    for (std::int32_t round = 0; round < rounds; ++round) {
        auto answering = answerAccountInboxBatch(context, cursor, batch, upper);
        const AccountCopiesPass snapshot = co_await answering;
        if (snapshot.drained) co_return true;
        cursor = snapshot.cursor;
    }
    co_return false;
}

Task<AccountCopiesPass> answerAccountInboxBatch(AccountInboxContext* context, std::int64_t cursor, std::int32_t batch,
                                                std::int64_t upper) {
    AccountCopiesPass snapshot = readAccountInboxAnswers(context, cursor, batch, upper);
    if (!snapshot.trustMissing.isEmpty()) {
        QSet<QString> seen;
        for (const AccountInboxEntry& wait : snapshot.trustMissing) {
            const QString key = wait.senderUserId + QLatin1Char('/') + QString::number(wait.senderSigningGeneration);
            if (seen.contains(key)) continue;
            seen.insert(key);
            if (context->socket->inboxKeyLookupsDeferred) {
                context->keyLookupDeferred = true;
                continue;
            }
            try {
                auto resolving = resolveSenderTrust(context, wait.chatId, wait.senderUserId,
                                                    wait.senderSecurityAccountId, wait.senderSigningGeneration);
                const bool trusted = co_await resolving;
                if (!trusted) netLog(QStringLiteral("account inbox skips envelope-scoped failure"));
            } catch (const SideRequestDeferred&) {
                context->socket->inboxKeyLookupsDeferred = true;
                context->keyLookupDeferred = true;
            }
        }
        snapshot = readAccountInboxAnswers(context, cursor, batch, upper);
    }
    for (const AccountInboxEntry& entry : snapshot.toAcknowledge) {
        auto answering = answerEntry(context, entry, false);
        co_await answering;
    }
    for (const AccountInboxEntry& entry : snapshot.toReject) {
        auto answering = answerEntry(context, entry, true);
        co_await answering;
    }
    checkAccountInboxPending(context);
    co_return snapshot;
}

AccountCopiesPass readAccountInboxAnswers(AccountInboxContext* context, std::int64_t cursor, std::int32_t batch,
                                          std::int64_t upper) {
    context->socket->checkLease(context->lease);
    AccountCopiesPass snapshot =
        runtimeValueOrThrow(context->runtime->processDeferredAccountCopies(cursor, batch, upper, context->generation));
    checkedAccountDisposition(snapshot.status, AccountOperation::Listing);
    if (snapshot.status != numberOf(AccountStatus::Done)) throwFailure(WebSocketFailureKind::RuntimeRejected);
    if (snapshot.deferredCrypto > 0 || snapshot.deferredStorage > 0) {
        netLog(QStringLiteral("account inbox copies deferred crypto=%1 storage=%2")
                   .arg(snapshot.deferredCrypto)
                   .arg(snapshot.deferredStorage));
    }
    return snapshot;
}

Task<std::optional<CommandReply>> sendAccountInboxAnswer(AccountInboxContext* context, QString commandType,
                                                         QByteArray payload) {
    try {
        auto command = context->socket->sendCommand(commandType, std::move(payload), context->lease);
        CommandReply reply = co_await command;
        co_return std::optional<CommandReply>(std::move(reply));
    } catch (const WebSocketFailure& failure) {
        if (failure.kind != WebSocketFailureKind::ServerRejected || failure.detail != kEnvelopeGone) throw;
    }
    co_return std::nullopt;
}

Task<void> rejectUnreadableEnvelope(AccountInboxContext* context, QString envelopeId) {
    auto sending =
        sendCheckedAnswer(context, envelopeId, answerReasonText(true, numberOf(AccountRejectReason::Content)));
    co_await sending;
}

Task<void> answerConfirmedCopyAgain(AccountInboxContext* context, ConfirmedInboxCopy copy) {
    const bool rejection = copy.rejectReason != numberOf(AccountRejectReason::None);
    auto sending = sendCheckedAnswer(context, copy.envelopeId, answerReasonText(rejection, copy.rejectReason));
    co_await sending;
}

}  // namespace vesk::kit
