// The inside of one account outbox pass: its context (OutboundTransport) and the steps the pass is
// made of, each usable alone so that the round, the preparation and the send can be driven one at
// a time.
//
// Contract (beside outbox_dispatch.h):
// - The transport belongs to one pass and lives in its frame; runtime, socket, lookup endpoints
//   and network client outlive it. rowCursor starts empty, moves only past rows that are skipped
//   (prepare skipped, undispatchable, unsent, failed for good) and is cleared by a drained round.
// - The steps raise WebSocketFailure, Malformed, SideRequestDeferred and RowSkipped; only the pass
//   (dispatchAccountOutbox) turns them into its own outcome.
#pragma once

#include "kit/account_sync/account_transport.h"
#include "kit/account_sync/key_lookups.h"
#include "kit/account_sync/outbox_dispatch.h"
#include "kit/coroutine/task.h"
#include "kit/runtime/account_outbound.h"
#include "kit/runtime/account_status.h"
#include "kit/runtime/runtime.h"
#include "kit/websocket/websocket.h"

#include <QString>

#include <cstdint>

namespace vesk::kit {

struct OutboundTransport {
    std::int32_t progressCount = 0;  // rows prepared, acknowledged, or failed for good after a refusal
    Runtime& runtime;
    WebSocket& socket;
    ConnectionLease lease;
    RuntimeGeneration generation;
    KeyLookupContext lookupContext;
    QString bearerToken;  // of the leased connection, for the REST lookups; never logged
    QString rowCursor;    // the outbox id after which the next round lists rows

    // Sends a dispatched row (it carries the payload) and records the service's answer. True when
    // the runtime recorded the acceptance; false when a refusal or an unreadable acknowledgement
    // parked the row or the runtime would not record the acceptance.
    Task<bool> send(AccountOutboundRow row);
};

// One round of at most rowsPerRound (1..32) visits; true when the listing was exhausted.
Task<bool> dispatchOutboxRound(OutboundTransport& transport, int rowsPerRound);

// Prepares a row awaiting preparation with the own and the peer's capability bundles; ends
// normally when the runtime prepared it.
Task<void> prepareOutboundRow(OutboundTransport& transport, AccountOutboundRow row);

// Tells the runtime that the row cannot be prepared now, then raises RowSkipped (or the failure
// the runtime's answer calls for).
[[noreturn]] void recordUnpreparableRow(OutboundTransport& transport, const AccountOutboundRow& row);

struct ParkedRow {
    std::uint32_t status = 0;
    AccountDisposition disposition = AccountDisposition::Proceed;
};

// Records a send that did not end in an acceptance, with its class.
ParkedRow parkOutboundRow(OutboundTransport& transport, const AccountOutboundRow& row, OutboundRejection rejection);

// The answer of an outbox call, or the failure a call without value becomes, raised.
AccountOutboundAnswer takeOutboundResult(RuntimeResult<AccountOutboundAnswer> result);

}  // namespace vesk::kit
