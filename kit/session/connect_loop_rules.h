// The decisions of the connect loop that depend only on values: what a failed attempt leads to,
// what an item means to a served connection, and what an item does to a paced wait.
//
// Contract: pure functions; the coroutines of NetworkWork carry them out (network_work.cpp).
// - A failed attempt: AuthenticationRequired and InvalidAuthorization stop the work after telling
//   the authentication; AuthenticationUnavailable and TransportUnavailable back off; ClientTooOld
//   shows its state for the fixed pause; ResumeCursorReset reconnects at once; every other kind
//   waits the long pause, which path switches may shorten.
// - A served connection (attempt `attempt`, the person present at connect or not): items of other
//   attempts are ignored; a lost path leaves a healthy socket alone; a restored path reconnects
//   and resets the back-off, a switched one reconnects; a presence change reconnects only when
//   the person-present flag now differs from the one at connect.
// - A paced wait: only path changes count. A restored path ends any wait and resets the back-off;
//   a switched path ends a reconnect wait (reason Reconnecting, not stayOnSwitch) at most once per
//   switchWakeSpacingMs; everything else is dropped.
#pragma once

#include "kit/session/network_work_item.h"
#include "kit/session/session_records.h"
#include "kit/timings.h"
#include "kit/websocket/websocket_failure.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

enum class FailurePause : std::uint32_t {
    Unauthorized = 0,  // report unauthorised, publish Unauthorized, stop
    BackOff = 1,       // wait the reconnect delay (reason Reconnecting, not stayOnSwitch)
    ClientTooOld = 2,  // log, publish ClientTooOld, wait clientTooOldPauseMs unshortened
    ReconnectNow = 3,  // log, reconnect at once keeping the back-off
    LongPause = 4,     // wait the jittered otherFailurePauseMs (stayOnSwitch)
};

FailurePause failurePauseFor(WebSocketFailureKind kind);

enum class ServeAction : std::uint32_t {
    Ignore = 0,
    Sync = 1,               // a sync request of this attempt
    DeliverySync = 2,       // reset the sync retry pacing, stop its timer, clear deferrals, sync
    RetrySync = 3,          // clear deferrals, sync
    Fail = 4,               // the connection closed: raise `failure`
    Reconnect = 5,          // end the connection and connect again at once
    ReconnectResetPacing = 6,
};

struct ServeReaction {
    ServeAction action = ServeAction::Ignore;
    WebSocketFailureKind failure = WebSocketFailureKind::TransportUnavailable;  // Fail only
    QString logLine;                                                           // presence changes only

    bool operator==(const ServeReaction&) const = default;
};

ServeReaction reactWhileServing(const NetworkWorkItem& item, std::uint64_t attempt, bool presentAtConnect,
                                bool presentNow);

enum class RetryWaitAction : std::uint32_t {
    KeepWaiting = 0,
    EndResetPacing = 1,  // a restored path
    EndEarly = 2,        // a switched path; the caller records `nowMs` as the last early wake
};

RetryWaitAction reactWhileWaiting(const NetworkWorkItem& item, RetryWaitReason reason, bool stayOnSwitch,
                                  std::int64_t nowMs, std::optional<std::int64_t> lastEarlyWakeMs,
                                  const KitTimings& timings);

}  // namespace vesk::kit
