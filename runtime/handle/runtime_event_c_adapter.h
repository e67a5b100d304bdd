// The runtime's event sink on this host: each runtime event becomes a small versioned C record
// handed synchronously to the host's publish callback.
//
// The records and the text bytes they point at live on the stack of publish and in the event
// itself, so they are valid only during the host call; the host copies what it keeps. The adapter
// holds nothing but the host's two pointers, takes no lock and may publish from several threads at
// once.
//
// Mapping (runtime kind -> C kind, state, texts; an event that does not fit is dropped):
//   0, 1 -> 4, state 1 or 2, the label;  2, 3 -> 1, state 1 or 2, the label (empty: null view);
//   4 (attachment) -> 5, state 1 "progress", 2 "cancelled", 3 "state", firstId (not empty);
//   5 (message) -> 2, state 1 "incoming", 2 "outgoing", 3 "imported", firstId and secondId (both
//   not empty), payload 56 bytes.
// A text holding a NUL byte is never put in a view: its event is dropped.
#pragma once

#include <vesk/runtime.h>

#include "ports/runtime_event_sink.h"

#include <optional>

namespace vesk::runtime {

class RuntimeEventCAdapter final : public RuntimeEventSink {
public:
    // An adapter only for a sink table of at least 32 bytes, version 1, zero reserved words and a
    // publish callback; nothing otherwise.
    static std::optional<RuntimeEventCAdapter> fromSink(const VeskRuntimeEventSinkV1& sink) noexcept;

    void publish(const RuntimeEventRecord& event) noexcept override;

private:
    RuntimeEventCAdapter(void* userData, VeskRuntimePublishCallback callback) noexcept
        : userData_(userData), callback_(callback) {}

    void* userData_;
    VeskRuntimePublishCallback callback_;
};

}  // namespace vesk::runtime
