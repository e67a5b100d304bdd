// The steps of one account inbox drain (drainAccountInbox, account_inbox_drain.h) and the state they share. The drain
// owns the context and passes it by pointer to every step it awaits; none of it survives the drain.
//
// Files: account_inbox_drain.cpp (the drain), account_inbox_pages.cpp (fetch and history pages, their adoption, the
// post-page check and the history frontier), account_inbox_answers.cpp (the answer loop, its batches and the
// answers), sender_trust.cpp (the trust side request).
//
// Failures (account_transport.h): every step raises WebSocketFailure for the connection's, the command channel's and
// the runtime's failures; Malformed for a page or reply that cannot be read as a whole, or a record the runtime
// answers out of its rules (the drain ends there with Unreadable); resolveSenderTrust raises SideRequestDeferred
// when the capability lookup is to be retried later (the answer batch catches it). Every runtime call is preceded by
// checkLease on the context's lease; a call that gives no value is StaleLifecycle for a closed runtime or a stale
// generation, RuntimeRejected otherwise.
//
// Session thread only; one step runs at a time, but for the answers again of one page's confirmed copies, which are in
// flight together (they change nothing in the context) and all end before their page does; the context is never
// shared between drains.
#pragma once

#include "kit/account_sync/account_inbox_replies.h"
#include "kit/account_sync/account_transport.h"
#include "kit/account_sync/key_lookups.h"
#include "kit/coroutine/task.h"
#include "kit/runtime/runtime.h"
#include "kit/websocket/command_reply.h"
#include "kit/websocket/websocket.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

struct AccountInboxContext {
    std::int32_t confirmedCount = 0;  // answers the runtime confirmed with status 1
    bool keyLookupDeferred = false;   // a sender key lookup was put off during the drain
    Runtime* runtime = nullptr;
    WebSocket* socket = nullptr;
    ConnectionLease lease;
    RuntimeGeneration generation;
    KeyLookupContext keyLookup;
};

// The outcome of one fetch or history page (see AccountInboxPageReading for the cursor).
struct AccountInboxPage {
    std::int64_t cursor = 0;
    bool hasMore = false;
    std::int32_t capacitySkips = 0;  // envelopes refused because the runtime's pending inbox is full
    std::int32_t receivedCount = 0;  // envelopes newly admitted
    std::int32_t firstRejects = 0;   // unreadable envelopes rejected that the connection's memory did not hold
    // No element of a non-empty page was new to take: each was passed over (unreadable or of another owner and not
    // answered, or skipped by the runtime for a reason other than capacity) or a copy this device had confirmed
    // before, answered again. Such a page changes nothing in the runtime, so it does not count towards the drain's
    // page bound.
    bool nothingToTake = false;
};

// A copy this device settled and confirmed before (state Acknowledged or RejectConfirmed) that a fetch page lists
// again: the service lost the answer, so it is answered again as then; its confirmation stands.
struct ConfirmedInboxCopy {
    QString envelopeId;
    std::uint32_t rejectReason = 0;  // AccountRejectReason of a rejected copy; None: it was acknowledged
};

// What a page leaves to answer beside the answer loop, none of it confirmed to the runtime: the ids of unreadable
// copies to reject, and the confirmed copies listed again.
struct AccountInboxPageAnswers {
    QList<QString> unreadable;
    QList<ConfirmedInboxCopy> confirmed;
};

// ---- Pages (account_inbox_pages.cpp) ----

// One "account.fetch" / "account.history" page at afterSeq: sent, read, adopted, then checked.
Task<AccountInboxPage> fetchAccountInbox(AccountInboxContext* context, std::int64_t afterSeq);
Task<AccountInboxPage> fetchAccountHistory(AccountInboxContext* context, std::int64_t afterSeq);

// Adopts the page's envelopes in order (the fetch path's pending bound, or the history path's), counting capacity
// skips and new admissions into `page` and noting there whether the page had nothing new to take. An envelope that
// breaks isValidAccountEnvelope against the local user is not adopted; with the page's unreadable elements it is
// contained to itself, and one log line counts them. Answers what to answer at once, on a fetch page only (history
// lists envelopes already answered; a pending one comes by fetch as well): the unreadable ones with a lower-case UUID
// id on a copy owned by the local user (the others are skipped), and the copies the runtime answers as confirmed
// before (one log line counts them). Copies the runtime holds in any other state are left to the answer loop, never
// answered early.
AccountInboxPageAnswers adoptAccountInboxPage(AccountInboxContext* context, const AccountInboxPageReading& reading,
                                              bool historyPath, AccountInboxPage& page);

// The runtime's pending inbox still answers (status 1 or 2).
void checkAccountInboxPending(AccountInboxContext* context);

// Reads the history frontier (no value) or advances it to `target`; answers the frontier.
std::int64_t accountHistoryFrontier(AccountInboxContext* context, std::optional<std::int64_t> target);

// ---- Answers (account_inbox_answers.cpp) ----

// Up to `rounds` batches from `from` to `upper`: true once a snapshot is complete, false when the rounds ran out.
Task<bool> answerAccountInbox(AccountInboxContext* context, std::int64_t from, std::int64_t upper, std::int32_t rounds,
                              std::int32_t batch);

// One snapshot of at most `batch` pending records after `cursor` up to `upper`: trust waits resolved, then every
// acknowledgement and rejection answered and confirmed.
Task<AccountCopiesPass> answerAccountInboxBatch(AccountInboxContext* context, std::int64_t cursor, std::int32_t batch,
                                                std::int64_t upper);

// One snapshot of the runtime, its deferrals logged.
AccountCopiesPass readAccountInboxAnswers(AccountInboxContext* context, std::int64_t cursor, std::int32_t batch,
                                          std::int64_t upper);

// Sends one answer; answers its reply, or none when the service no longer holds the envelope.
Task<std::optional<CommandReply>> sendAccountInboxAnswer(AccountInboxContext* context, QString commandType,
                                                         QByteArray payload);

// Answers an envelope the runtime never held (it could not be read) with "account.reject" "content_rejected";
// nothing is confirmed locally, and "ACCOUNT_ENVELOPE_NOT_FOUND" ends it as well. A reply that cannot be read is
// Malformed.
Task<void> rejectUnreadableEnvelope(AccountInboxContext* context, QString envelopeId);

// Answers a confirmed copy listed again as it was answered then: "account.ack", or "account.reject" with its reason
// (an unknown reason is Malformed). The service takes a repeated answer as it took the first (a repeated ack answers
// "accepted", a reject of an acknowledged envelope "delivered"); nothing is confirmed again, and
// "ACCOUNT_ENVELOPE_NOT_FOUND" ends it as well. A reply that cannot be read is Malformed. Changes nothing in the
// context, so the page runs those of its copies together.
Task<void> answerConfirmedCopyAgain(AccountInboxContext* context, ConfirmedInboxCopy copy);

// ---- Trust side request (sender_trust.cpp) ----

// Hands the chat capability of the sender's key generation to the runtime as a trust command: true when the runtime
// accepted it, false when this copy cannot be helped now.
Task<bool> resolveSenderTrust(AccountInboxContext* context, QString chatId, QString senderUserId, QString senderNumber,
                              std::int64_t accountGeneration);

}  // namespace vesk::kit
