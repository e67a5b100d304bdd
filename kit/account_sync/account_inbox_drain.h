// The receiving half of the account sync: one drain of the account inbox over a Ready WebSocket.
//
// A drain pulls the service's queued envelopes in "account.fetch" pages (from sequence 0, or from where the drain
// before it stopped at the overall page cap), adopts each into the runtime, answers what the runtime settled
// ("account.ack" or "account.reject") and confirms every answer to the runtime, resolving the trust of new senders on
// the way with one chat capability lookup per sender and key generation; once a full pass from sequence 0 has drained
// and answered the fetch pages it backfills older envelopes with "account.history" pages from the runtime's history
// frontier.
//
// Contract:
// - A lazy coroutine on the session thread; the runtime, the socket and the lookup context outlive it. The account
//   sync driver awaits one drain at a time.
// - The drain works under one ConnectionLease taken when it starts (the socket must be Ready); a lost or replaced
//   connection ends it with the connection's failure, at the latest at the lease check before each runtime call and
//   at the end.
// - An envelope that breaks a rule (unreadable, of another owner, out of bounds) is contained to itself: answered
//   with "account.reject" "content_rejected" when a fetch page brought it as a copy of the local user's with a
//   lower-case UUID id, otherwise skipped; the rest of its page is adopted and paging goes on past its seq.
// - It ends with its outcome (Unreadable for a page or an answer reply that cannot be read as a whole: nothing of a
//   broken page is adopted, the connection stays), or raises a WebSocketFailure: the failure of a command (refusal,
//   timeout, loss), AuthenticationRequired when a key lookup was refused as unauthorised, StaleLifecycle /
//   TransportUnavailable / RuntimeRejected for the runtime's answers. Whatever was adopted and confirmed before a
//   failure stays so; nothing is confirmed that was not answered.
// - A copy this device settled and confirmed before (applied and acknowledged, or rejected) that a fetch page lists
//   again is answered again as then ("account.ack", or "account.reject" with its reason; both idempotent at the
//   service) and not confirmed again. Copies pending, blocked, deferred or waiting for trust are answered only by the
//   answer loop, once settled.
// - maxPages bounds the fetch pages and, separately, the history pages; a fetch page with nothing new to take (every
//   element unreadable or another owner's and not answered, skipped by the runtime other than for capacity, or a
//   confirmed copy answered again) does not count, so the drain still reaches the end of a listing that such
//   envelopes fill; kMaxAccountInboxFetchPagesPerDrain fetch pages in all end it whatever it counted. Fetch pages
//   that run out while the service lists more end the drain Progressed when it did something new (a copy newly
//   admitted, an answer confirmed, an unreadable copy rejected that no drain on this connection since the start of
//   the full pass before the current one had rejected: RejectedInboxCopies, whatever kind of drain each was), else
//   MoreListed; never Settled. maxAnswerRounds batches of at most answerBatch (1..32) pending records make one answer
//   loop. The driver passes 64, 64, 32.
// - The fetch cursor (AccountInboxFetchResume) is taken when the drain starts: only a drain that ends with its
//   outcome after stopping at kMaxAccountInboxFetchPagesPerDrain puts its cursor back, and the next drain fetches on
//   from there, so an inbox longer than the cap is read to its end over several drains. Every other end (the
//   listing's end, the counted bound, an unreadable reply, a failure) leaves 0. A drain that began past 0 answers
//   only records above its start, asks no history and never ends Settled, even at the end of the listing: it ends
//   as pages that ran out do (Progressed when it did something new, else MoreListed), so a full pass from 0 follows
//   and takes what lies before the cursor (copies that became takeable, records settled since). Only a full pass
//   asks history and may end Settled.
#pragma once

#include "kit/account_sync/key_lookups.h"
#include "kit/coroutine/task.h"
#include "kit/runtime/runtime.h"
#include "kit/websocket/websocket.h"

#include <cstdint>

namespace vesk::kit {

// How one account inbox drain ended (AccountInboxDrainOutcome::kind).
enum class AccountInboxDrainKind : std::int32_t {
    Settled = 0,              // nothing is left to do now
    Progressed = 1,           // an answer confirmed, or the listing not read whole after something new: pass again
    SettledKeysDeferred = 2,  // as Settled, but a sender key lookup was put off
    HistoryAdvanced = 3,      // the history frontier moved but history is not complete
    Unreadable = 4,           // a page or answer reply could not be read: the drain stopped; retried later
    MoreListed = 5,           // the listing was not read whole (pages ran out, or began past 0), nothing new: paced
};

// Where the next drain of one runtime's inbox starts its fetch pages: 0, or the cursor of a drain that stopped at the
// overall page cap. Held in memory by the owner of the runtime for as long as that runtime is open, across its
// connections (the service lists the account's inbox, not a connection's); a new runtime starts at 0. Nothing stores
// it: a lost cursor costs one full pass, never an envelope.
struct AccountInboxFetchResume {
    std::int64_t afterSeq = 0;
};

struct AccountInboxDrainOutcome {
    AccountInboxDrainKind kind = AccountInboxDrainKind::Settled;
    // Set only with HistoryAdvanced: a sender key lookup was put off during the drain.
    bool keyLookupDeferred = false;

    bool operator==(const AccountInboxDrainOutcome&) const = default;
};

// `resume` outlives the drain, as the runtime and the socket do.
Task<AccountInboxDrainOutcome> drainAccountInbox(Runtime& runtime, WebSocket& socket, RuntimeGeneration generation,
                                                 KeyLookupContext keyLookup, AccountInboxFetchResume& resume,
                                                 std::int32_t maxPages, std::int32_t maxAnswerRounds,
                                                 std::int32_t answerBatch);

}  // namespace vesk::kit
