// The account outbox pass: carries the runtime's pending outbound account rows (texts,
// attachments, edits, revokes) to the service over the WebSocket command channel and writes the
// service's answer back into the runtime.
//
// Contract:
// - Runs on the session thread while the socket is Ready; every runtime call is preceded by
//   checkLease on the pass's lease, and every written frame by a runtime listing (beforeSend), so
//   work begun for one connection never continues on another.
// - A row that lacks its sealed copies is prepared with the own highest active capability bundle
//   and the chat's capability bundle (fresh REST lookups, nothing cached); a prepared row is
//   dispatched (a new attempt, the runtime's payload) and sent as "message.send" or, for edits and
//   revokes, "message.mutate"; its acknowledgement completes it, a refusal parks it by its class,
//   and an acknowledgement that cannot be read parks that row alone (AcceptanceUnknown: it is sent
//   again by a later pass) while the pass goes on with the next row.
// - At most one outbox command is in flight. A pass that ends with a failure leaves every row as
//   the last successful runtime call left it; an unacknowledged row stays prepared (parked as
//   AcceptanceUnknown where possible) and is dispatched again, with a new attempt, by a later pass.
// - Raises WebSocketFailure; Malformed leaves as ProtocolViolation. A deferred key lookup sets the
//   socket's outboxKeyLookupsDeferred, logs "account outbox defers a key lookup" and ends the pass
//   with false; while the flag is set every pass ends at the first row awaiting preparation.
#pragma once

#include "kit/account_sync/key_lookups.h"
#include "kit/coroutine/task.h"
#include "kit/runtime/account_outbound.h"
#include "kit/runtime/runtime.h"
#include "kit/websocket/command_reply.h"
#include "kit/websocket/websocket.h"
#include "kit/websocket/websocket_failure.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// Why a dispatched outbox row was not accepted: the failure code of the runtime's fail request.
// AcceptanceUnknown keeps the row prepared; Uninterpreted keeps it until its 50th refusal; the
// others fail it for good. MessageRevoked is a mutation the service refused because its message
// is revoked: the runtime gives an edit of a message whose revoke it knows up as withdrawn by the
// person, and any other as InvalidInput.
enum class OutboundRejection : std::int32_t {
    AcceptanceUnknown = 1,
    GenerationWithdrawn = 2,
    IdempotencyConflict = 3,
    InvalidInput = 4,
    RelationNotAllowed = 5,
    Uninterpreted = 6,
    MessageRevoked = 7,
};

// One pass of at most rounds × rowsPerRound row visits (the sync driver: 64 × 32). True when it
// used all its rounds and moved at least one row: the driver should run another cycle at once.
// rowsPerRound outside 1..32 is a ProtocolViolation.
Task<bool> dispatchAccountOutbox(Runtime& runtime, WebSocket& socket, RuntimeGeneration generation,
                                 KeyLookupContext lookupContext, int rounds, int rowsPerRound);

// The class of a send that did not end in an acceptance; `failure` may be absent. Error codes are
// compared exactly; the message-mutation codes count only when `mutation` is set.
OutboundRejection classifyOutboundRejection(const std::optional<WebSocketFailure>& failure, bool mutation);

// What an acknowledgement of a sent row records.
struct OutboundAcceptance {
    OutboundMessageRecord record;
    std::int32_t revision = 0;  // mutations only: an edit's new revision, 0 for a revoke
};

// The acceptance a reply carries for `row` (a dispatched row of kind 1..4): "message.ack" (or
// "message.mutation.ack" for kinds 3 and 4) of at most 2304 bytes, whose payload passes
// isSentOutboundRecord (a mutation's "clientMutationId" and "mutatedAt" stand for "clientMessageId"
// and "createdAt") and, for a mutation, whose "kind" and "revision" fit the row. None otherwise.
std::optional<OutboundAcceptance> readOutboundAcceptance(const CommandReply& reply, std::uint32_t rowKind);

// The highest "active" generation of the list (the first listed of equal numbers), or none.
std::optional<AccountKeyGeneration> highestActiveGeneration(const QList<AccountKeyGeneration>& generations);

}  // namespace vesk::kit
