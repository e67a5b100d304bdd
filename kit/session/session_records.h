// The small records of the application session: the options the session worker passes in, and the
// session state that stateChanged announces.
#pragma once

#include "kit/numbers.h"
#include "kit/timings.h"

#include <QString>

#include <cstdint>

namespace vesk::kit {

// Passed by value to ApplicationSession. The connect loop hands clientBuild (sent as "clientBuild"
// in the session handshake) and the timings to every WebSocket it builds.
struct SessionOptions {
    std::int32_t clientBuild = 2;
    WebSocketTimings timings;
};

// The session state. Only kind says what the other fields mean: detail is the device id of
// RuntimeOpen; reason, attempt and delayMs belong to WaitingToRetry; failure is the text of Failed.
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
