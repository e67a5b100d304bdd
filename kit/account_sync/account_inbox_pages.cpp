// The inbox pages of a drain: one "account.fetch" or "account.history" command, its reply read whole
// (account_inbox_replies.h), every envelope checked for its owner, then adopted one by one, then the runtime's
// pending inbox checked. The shared judgement of account statuses lives here too.
#include "kit/account_sync/account_inbox_context.h"

#include "kit/account_sync/account_inbox_replies.h"
#include "kit/network/net_log.h"
#include "kit/runtime/account_status.h"

namespace vesk::kit {
namespace {

// One page: the command sent, its reply read whole, then adopted and checked.
Task<AccountInboxPage> inboxPage(AccountInboxContext* context, std::int64_t afterSeq, bool historyPath) {
    if (afterSeq < 0) throw AccountInboxMalformed{};
    const QString type = historyPath ? QStringLiteral("account.history") : QStringLiteral("account.fetch");
    auto command = context->socket->sendCommand(type, accountInboxPagePayload(afterSeq), context->lease);
    const CommandReply reply = co_await command;
    const std::optional<AccountInboxPageReading> reading =
        historyPath ? readAccountHistoryPage(reply, afterSeq) : readAccountFetchPage(reply, afterSeq);
    if (!reading) throw AccountInboxMalformed{};
    AccountInboxPage page;
    page.cursor = reading->cursor;
    page.hasMore = reading->hasMore;
    adoptAccountInboxPage(context, reading->envelopes, historyPath, page);
    checkAccountInboxPending(context);
    co_return page;
}

}  // namespace

AccountDisposition checkedInboxDisposition(std::uint32_t status, AccountOperation operation) {
    const AccountDisposition disposition = classifyAccountStatus(status, numberOf(operation), false);
    switch (disposition) {
    case AccountDisposition::StaleLifecycle:
        throwFailure(WebSocketFailureKind::StaleLifecycle);
    case AccountDisposition::RetryLater:
        throwFailure(WebSocketFailureKind::TransportUnavailable);
    case AccountDisposition::RuntimeRejected:
        throwFailure(WebSocketFailureKind::RuntimeRejected);
    case AccountDisposition::Proceed:
    case AccountDisposition::NothingPending:
    case AccountDisposition::SkipItem:
    case AccountDisposition::RefuseRequest:
        break;
    }
    return disposition;
}

Task<AccountInboxPage> fetchAccountInbox(AccountInboxContext* context, std::int64_t afterSeq) {
    return inboxPage(context, afterSeq, false);
}

Task<AccountInboxPage> fetchAccountHistory(AccountInboxContext* context, std::int64_t afterSeq) {
    return inboxPage(context, afterSeq, true);
}

void adoptAccountInboxPage(AccountInboxContext* context, const QList<AccountEnvelope>& envelopes, bool historyPath,
                           AccountInboxPage& page) {
    const QString localUserId = QString::fromUtf8(context->runtime->localUserId());
    // The whole page is checked first: a page with one envelope of another owner adopts nothing.
    for (const AccountEnvelope& envelope : envelopes) {
        if (!isValidAccountEnvelope(envelope, localUserId)) throw AccountInboxMalformed{};
    }
    for (const AccountEnvelope& envelope : envelopes) {
        context->socket->checkLease(context->lease);
        const AccountAdoptOutcome adopted =
            valueOrFailure(context->runtime->adoptAccountEnvelope(envelope, historyPath, context->generation));
        if (adopted.status == numberOf(AccountStatus::Done)) {
            if (adopted.entryState == AccountInboxState::Admitted) ++page.receivedCount;
        } else {
            netLog(QStringLiteral("account inbox adopt refused status=%1").arg(adopted.status));
        }
        // Proceed and SkipItem go on; RowStep answers nothing else without raising.
        const AccountDisposition disposition = checkedInboxDisposition(adopted.status, AccountOperation::RowStep);
        if (disposition != AccountDisposition::Proceed && disposition != AccountDisposition::SkipItem) {
            throwFailure(WebSocketFailureKind::RuntimeRejected);
        }
        if (adopted.status == numberOf(AccountStatus::Exhausted)) ++page.capacitySkips;
    }
    if (page.receivedCount > 0) netLog(QStringLiteral("account inbox received count=%1").arg(page.receivedCount));
}

void checkAccountInboxPending(AccountInboxContext* context) {
    context->socket->checkLease(context->lease);
    const AccountInboxAnswer pending = valueOrFailure(context->runtime->pendingAccountInbox(
        context->generation, 0, static_cast<std::uint8_t>(AccountInboxQueue::Processing)));
    const AccountDisposition disposition = checkedInboxDisposition(pending.status, AccountOperation::Listing);
    if (disposition != AccountDisposition::Proceed && disposition != AccountDisposition::NothingPending) {
        throwFailure(WebSocketFailureKind::RuntimeRejected);
    }
}

std::int64_t accountHistoryFrontier(AccountInboxContext* context, std::optional<std::int64_t> target) {
    context->socket->checkLease(context->lease);
    const AccountHistoryAnswer answer =
        valueOrFailure(context->runtime->advanceAccountHistory(target, context->generation));
    checkedInboxDisposition(answer.status, AccountOperation::Listing);
    if (answer.status != numberOf(AccountStatus::Done)) throwFailure(WebSocketFailureKind::RuntimeRejected);
    return answer.frontier;
}

}  // namespace vesk::kit
