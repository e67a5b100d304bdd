// The account transport's own failures and its one way of judging runtime answers, shared by the
// outbox pass, the hide pass and the inbox drain.
//
// Contract:
// - Malformed, SideRequestDeferred and RowSkipped are thrown by value inside the account sync's
//   coroutines and never leave a pass as such: a pass turns Malformed into the WebSocketFailure
//   ProtocolViolation (empty detail), ends quietly on SideRequestDeferred, and moves past the row
//   on RowSkipped.
// - checkedAccountDisposition and runtimeValueOrThrow raise WebSocketFailure: StaleLifecycle for
//   a stale runtime, TransportUnavailable for an unavailable one, RuntimeRejected otherwise.
#pragma once

#include "kit/runtime/account_status.h"
#include "kit/runtime/runtime_result.h"
#include "kit/websocket/websocket_failure.h"

#include <cstdint>
#include <utility>

namespace vesk::kit {

// An answer or record that breaks the protocol.
struct Malformed {};
// A REST key lookup cannot be made now; try again on a later sync.
struct SideRequestDeferred {};
// The current row cannot be handled now; the round moves past it.
struct RowSkipped {};

// classifyAccountStatus (status, operation, finalClass), then: StaleLifecycle raises
// StaleLifecycle, RetryLater raises TransportUnavailable, RuntimeRejected raises RuntimeRejected;
// Proceed, NothingPending, SkipItem and RefuseRequest are returned.
AccountDisposition checkedAccountDisposition(std::uint32_t status, AccountOperation operation,
                                             bool finalClass = false);

// The value of a runtime call, or the failure it becomes (runtimeCallFailureKind: StaleLifecycle
// for a stale generation or no runtime, RuntimeRejected otherwise) raised.
template <typename T>
T runtimeValueOrThrow(RuntimeResult<T> result) {
    if (!result.value) throwFailure(runtimeCallFailureKind(result.failure));
    return std::move(*result.value);
}

}  // namespace vesk::kit
