/*
 * Turns a failure kind, or one queued item plus the facts the caller holds, into an action value
 * for the connect loop to carry out. Nothing is remembered between calls, so the attempt number,
 * both presence flags and the time of the last early wake must be passed in afresh.
 */
#include "kit/session/connect_loop_rules.h"

namespace vesk::kit {

FailurePause failurePauseFor(WebSocketFailureKind kind) {
    switch (kind) {
    case WebSocketFailureKind::AuthenticationRequired:
    case WebSocketFailureKind::InvalidAuthorization:
        return FailurePause::Unauthorized;
    case WebSocketFailureKind::AuthenticationUnavailable:
    case WebSocketFailureKind::TransportUnavailable:
        return FailurePause::BackOff;
    case WebSocketFailureKind::ClientTooOld:
        return FailurePause::ClientTooOld;
    case WebSocketFailureKind::ResumeCursorReset:
        return FailurePause::ReconnectNow;
    // Kinds without a case of their own land here, so a newly added kind gets the long pause until
    // it is listed above.
    default:
        return FailurePause::LongPause;
    }
}

ServeReaction reactWhileServing(const NetworkWorkItem& item, std::uint64_t attempt, bool presentAtConnect,
                                bool presentNow) {
    // Sync requests, retry timers and closures carry their attempt in `value`: while attempt 5 is
    // served, a late closure from attempt 4 is ignored instead of failing the new connection. The
    // other kinds don't consult it.
    const bool ofThisAttempt = static_cast<std::uint64_t>(item.value) == attempt;
    switch (item.kind) {
    case NetworkWorkItemKind::SyncRequested:
        return {ofThisAttempt ? ServeAction::Sync : ServeAction::Ignore, {}, {}};
    case NetworkWorkItemKind::DeliveryRequested:
        return {ServeAction::DeliverySync, {}, {}};
    case NetworkWorkItemKind::RetryTimerFired:
        return {ofThisAttempt ? ServeAction::RetrySync : ServeAction::Ignore, {}, {}};
    case NetworkWorkItemKind::ConnectionClosed:
        if (!ofThisAttempt) return {};
        return {ServeAction::Fail, item.failureKind, {}};
    case NetworkWorkItemKind::PathChanged:
        if (item.pathChange == NetworkPathChange::Restored) return {ServeAction::ReconnectResetPacing, {}, {}};
        if (item.pathChange == NetworkPathChange::Switched) return {ServeAction::Reconnect, {}, {}};
        return {};
    case NetworkWorkItemKind::PresenceChanged:
        // Compares with the flag at connect, not the previous item, so someone who left and came
        // back before this item is handled causes no reconnect.
        if (presentNow == presentAtConnect) return {};
        return {ServeAction::Reconnect, {},
                QStringLiteral("person %1; replacing the socket")
                    .arg(presentAtConnect ? QStringLiteral("left") : QStringLiteral("came"))};
    }
    return {};
}

RetryWaitAction reactWhileWaiting(const NetworkWorkItem& item, RetryWaitReason reason, bool stayOnSwitch,
                                  std::int64_t nowMs, std::optional<std::int64_t> lastEarlyWakeMs,
                                  const KitTimings& timings) {
    if (item.kind != NetworkWorkItemKind::PathChanged) return RetryWaitAction::KeepWaiting;
    if (item.pathChange == NetworkPathChange::Restored) return RetryWaitAction::EndResetPacing;
    // No earlier wake counts as spaced. With a spacing of 10000 and a last wake at 50000, a switch
    // at 59999 keeps waiting and one at 60000 may end the wait.
    const bool spaced = !lastEarlyWakeMs || nowMs - *lastEarlyWakeMs >= timings.switchWakeSpacingMs;
    if (item.pathChange == NetworkPathChange::Switched && reason == RetryWaitReason::Reconnecting && !stayOnSwitch &&
        spaced) {
        return RetryWaitAction::EndEarly;
    }
    return RetryWaitAction::KeepWaiting;
}

}  // namespace vesk::kit
