// The inbox pages of a drain: one "account.fetch" or "account.history" command, its reply read whole
// (account_inbox_replies.h), then every envelope checked for its owner and bounds and the good ones adopted one by
// one, the ones that break a rule answered or skipped on their own, the copies confirmed before answered again (all of
// the page's at once, each reply checked), then the runtime's pending inbox checked.
//
// Invariants: one unreadable envelope never stops its page: the rest is adopted, the cursor passes it by its seq. Only
// a copy the runtime answers as settled and confirmed (Acknowledged, RejectConfirmed) is answered from a page;
// pending, blocked, deferred and trust-waiting copies wait for the answer loop.
#include "kit/account_sync/account_inbox_context.h"

#include "kit/account_sync/account_inbox_replies.h"
#include "kit/coroutine/await_all.h"
#include "kit/http/value_checks.h"
#include "kit/network/net_log.h"

#include <QSet>

#include <vector>

namespace vesk::kit {
namespace {

// One page: the command sent, its reply read whole, then adopted and checked.
Task<AccountInboxPage> inboxPage(AccountInboxContext* context, std::int64_t afterSeq, bool historyPath) {
    if (afterSeq < 0) throw Malformed{};
    const QString type = historyPath ? QStringLiteral("account.history") : QStringLiteral("account.fetch");
    auto command = context->socket->sendCommand(type, accountInboxPagePayload(afterSeq), context->lease);
    const CommandReply reply = co_await command;
    const std::optional<AccountInboxPageReading> reading =
        historyPath ? readAccountHistoryPage(reply, afterSeq) : readAccountFetchPage(reply, afterSeq);
    if (!reading) throw Malformed{};
    AccountInboxPage page;
    page.cursor = reading->cursor;
    page.hasMore = reading->hasMore;
    const AccountInboxPageAnswers due = adoptAccountInboxPage(context, *reading, historyPath, page);
    for (const QString& envelopeId : due.unreadable) {
        auto rejecting = rejectUnreadableEnvelope(context, envelopeId);
        co_await rejecting;
        RejectedInboxCopies& rejected = context->socket->inboxRejectedUnreadable;
        if (!rejected.contains(envelopeId)) ++page.firstRejects;
        rejected.add(envelopeId);
    }
    // Answered again all at once, each reply checked: nothing waits on them but the end of the page (no confirmation
    // follows), so a page costs one round trip, not one per copy. At most a page's worth (kAccountInboxPageLimit)
    // is in flight, well within the socket's kMaxWaitingCommands; the first that fails ends the others here.
    std::vector<Task<void>> answersAgain;
    answersAgain.reserve(static_cast<std::size_t>(due.confirmed.size()));
    for (const ConfirmedInboxCopy& copy : due.confirmed) answersAgain.push_back(answerConfirmedCopyAgain(context, copy));
    auto answeringAgain = awaitAll(std::move(answersAgain));
    co_await answeringAgain;
    checkAccountInboxPending(context);
    co_return page;
}

}  // namespace

Task<AccountInboxPage> fetchAccountInbox(AccountInboxContext* context, std::int64_t afterSeq) {
    return inboxPage(context, afterSeq, false);
}

Task<AccountInboxPage> fetchAccountHistory(AccountInboxContext* context, std::int64_t afterSeq) {
    return inboxPage(context, afterSeq, true);
}

AccountInboxPageAnswers adoptAccountInboxPage(AccountInboxContext* context, const AccountInboxPageReading& reading,
                                              bool historyPath, AccountInboxPage& page) {
    const QString localUserId = QString::fromUtf8(context->runtime->localUserId());
    QList<UnreadableAccountEnvelope> unreadable = reading.unreadable;
    QSet<QString> adoptedIds;
    qsizetype runtimeSkips = 0;
    AccountInboxPageAnswers due;
    for (const AccountEnvelope& envelope : reading.envelopes) {
        if (!isValidAccountEnvelope(envelope, localUserId)) {
            unreadable.append({envelope.accountEnvelopeId, envelope.copyOwnerUserId});
            continue;
        }
        adoptedIds.insert(envelope.accountEnvelopeId);
        context->socket->checkLease(context->lease);
        const AccountAdoptOutcome adopted =
            runtimeValueOrThrow(context->runtime->adoptAccountEnvelope(envelope, historyPath, context->generation));
        QString reason;  // the store's, when its storage refused the adoption
        if (adopted.status == numberOf(AccountStatus::Done)) {
            if (adopted.entryState == AccountInboxState::Admitted) ++page.receivedCount;
            // The service lists a copy whose answer it took before: it lost that answer, and would list the copy on
            // every drain.
            const bool confirmed = adopted.entryState == AccountInboxState::Acknowledged ||
                                   adopted.entryState == AccountInboxState::RejectConfirmed;
            if (confirmed && !historyPath) due.confirmed.append({envelope.accountEnvelopeId, adopted.rejectReason});
        } else {
            reason = context->runtime->takeStorageFailure();
            netLog(QStringLiteral("account inbox adopt refused status=%1%2").arg(adopted.status).arg(reasonField(reason)));
        }
        // Proceed and SkipItem go on; RowStep answers nothing else without raising.
        AccountDisposition disposition = AccountDisposition::Proceed;
        try {
            disposition = checkedAccountDisposition(adopted.status, AccountOperation::RowStep);
        } catch (const WebSocketFailure& raised) {
            throw withStorageReason(raised, reason);
        }
        if (disposition != AccountDisposition::Proceed && disposition != AccountDisposition::SkipItem) {
            throw withStorageReason({WebSocketFailureKind::RuntimeRejected, QString()}, reason);
        }
        if (adopted.status == numberOf(AccountStatus::Exhausted)) {
            ++page.capacitySkips;
        } else if (disposition == AccountDisposition::SkipItem) {
            ++runtimeSkips;
        }
    }
    if (page.receivedCount > 0) netLog(QStringLiteral("account inbox received count=%1").arg(page.receivedCount));
    if (!due.confirmed.isEmpty()) {
        netLog(QStringLiteral("account inbox answers confirmed copies again count=%1").arg(due.confirmed.size()));
    }

    // Only a fetched copy of our own with a well-formed id is answered: the service would refuse any other, a copy
    // of another owner is not ours to reject, history lists envelopes already answered (a pending one comes by fetch
    // as well), and an id a readable envelope of the page carries is that envelope's to answer.
    QList<QString>& toReject = due.unreadable;
    for (const UnreadableAccountEnvelope& envelope : unreadable) {
        if (!historyPath && isUuidText(envelope.accountEnvelopeId) && envelope.copyOwnerUserId == localUserId &&
            !adoptedIds.contains(envelope.accountEnvelopeId) && !toReject.contains(envelope.accountEnvelopeId)) {
            toReject.append(envelope.accountEnvelopeId);
        }
    }
    if (!unreadable.isEmpty()) {
        netLog(QStringLiteral("account inbox skips unreadable envelopes count=%1 rejected=%2")
                   .arg(unreadable.size())
                   .arg(toReject.size()));
    }
    const qsizetype elements = reading.envelopes.size() + reading.unreadable.size();
    const qsizetype passedOver = runtimeSkips + unreadable.size() - toReject.size() + due.confirmed.size();
    page.nothingToTake = elements > 0 && passedOver == elements;
    return due;
}

void checkAccountInboxPending(AccountInboxContext* context) {
    context->socket->checkLease(context->lease);
    const AccountInboxAnswer pending = runtimeValueOrThrow(context->runtime->pendingAccountInbox(
        context->generation, 0, static_cast<std::uint8_t>(AccountInboxQueue::Processing)));
    const AccountDisposition disposition = checkedAccountDisposition(pending.status, AccountOperation::Listing);
    if (disposition != AccountDisposition::Proceed && disposition != AccountDisposition::NothingPending) {
        throwFailure(WebSocketFailureKind::RuntimeRejected);
    }
}

std::int64_t accountHistoryFrontier(AccountInboxContext* context, std::optional<std::int64_t> target) {
    context->socket->checkLease(context->lease);
    const AccountHistoryAnswer answer =
        runtimeValueOrThrow(context->runtime->advanceAccountHistory(target, context->generation));
    checkedAccountDisposition(answer.status, AccountOperation::Listing);
    if (answer.status != numberOf(AccountStatus::Done)) throwFailure(WebSocketFailureKind::RuntimeRejected);
    return answer.frontier;
}

}  // namespace vesk::kit
