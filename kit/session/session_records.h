// The small records of the application session: the options the session worker passes in, and the
// session state that stateChanged announces.
#pragma once

#include "kit/timings.h"

#include <QString>

#include <cstdint>

namespace vesk::kit {

// The kind of the session's state record (NetworkState::kind), announced by stateChanged.
enum class NetworkStateKind : std::int32_t {
    Idle = 0,            // no runtime open or opening (the start; also after a busy open)
    OpeningRuntime = 1,  // the local runtime is being opened
    RuntimeOpen = 2,     // open, network work not started; detail is the device id
    Enrolling = 3,       // network work started or restarted: its enrolment step
    WaitingToRetry = 4,  // a pause between connection attempts (reason, attempt, delayMs)
    Connecting = 5,      // a connection attempt runs
    Syncing = 6,         // connected, account sync running
    Connected = 7,       // connected and in step
    ClientTooOld = 8,    // the service refuses this client build
    Unauthorized = 9,    // no signed-in profile, or the service refused the sign-in
    Failed = 10,         // failure holds the text ("profile owner mismatch", "bootstrap", "create N", ...)
    Closing = 11,        // the local runtime is being closed
    Closed = 12,         // the local runtime is closed
};

// Why the network work waits before its next try (NetworkState::reason of WaitingToRetry).
enum class RetryWaitReason : std::int32_t {
    Enrolling = 0,     // between enrolment tries
    Reconnecting = 1,  // between connection attempts
};

// Passed by value to ApplicationSession. The connect loop hands clientBuild (sent as "clientBuild"
// in the session handshake) and the timings to every WebSocket it builds.
struct SessionOptions {
    std::int32_t clientBuild = 2;
    WebSocketTimings timings;
};

// The session state. Only kind says what the other fields mean: detail is the device id of
// RuntimeOpen; reason, attempt and delayMs belong to WaitingToRetry; failure is the text of Failed,
// and of a WaitingToRetry after a failure of the runtime's storage the store's reason ("database
// or disk is full"), empty for any other wait. The kinds, and so what the window shows, do not
// depend on it.
struct NetworkState {
    NetworkStateKind kind = NetworkStateKind::Idle;
    QString detail;
    std::int32_t reason = 0;
    std::int32_t attempt = 0;
    std::int64_t delayMs = 0;
    QString failure;

    bool operator==(const NetworkState&) const = default;
};

// A state of that kind, every other field at its default.
inline NetworkState networkStateOf(NetworkStateKind kind) {
    NetworkState state;
    state.kind = kind;
    return state;
}

}  // namespace vesk::kit
