// WebSocketFailure: how the WebSocket and every operation that runs over it report a problem. It
// is raised (thrown by value) inside the WebSocket's coroutines and frame handlers and carried to
// the awaiting caller by Task; the connection's own slots catch it, so none crosses the event
// loop.
//
// failureText is the failure's one text form: the kind's name, followed by "(" detail ")" when
// the detail is not empty ("ServerRejected(ACCOUNT_FEATURE_DISABLED)"). Log lines carry it; it
// never holds a token.
//
// withStorageFailure gives a failure that a runtime answer may have raised (RuntimeRejected or
// TransportUnavailable) and that has no detail of its own the runtime's storage failure as its
// detail, when the runtime kept one since it was last taken ("RuntimeRejected(database or disk is
// full)"): the runtime's answers carry no reason, and a full disk or an I/O error would otherwise
// leave the log with a bare kind. The text is only ever SQLite's fixed error text.
#pragma once

#include "kit/numbers.h"
#include "kit/runtime/runtime_result.h"

#include <QString>

namespace vesk::kit {

class Runtime;

struct WebSocketFailure {
    WebSocketFailureKind kind = WebSocketFailureKind::TransportUnavailable;
    QString detail;

    bool operator==(const WebSocketFailure&) const = default;
};

// The kind's name ("AuthenticationRequired" .. "ResumeCursorReset"); "Unknown" outside them.
QString failureName(WebSocketFailureKind kind);

QString failureText(const WebSocketFailure& failure);

// `failure`, with the runtime's storage failure as its detail when the rule above gives it one
// (which takes that failure from the runtime).
WebSocketFailure withStorageFailure(WebSocketFailure failure, Runtime& runtime);

// Raises {kind, empty detail}.
[[noreturn]] void throwFailure(WebSocketFailureKind kind);

// The kind a runtime call that gave no value becomes: StaleLifecycle when the runtime is closed
// or the generation is out of date, RuntimeRejected for every other failure.
WebSocketFailureKind runtimeCallFailureKind(const RuntimeFailure& failure);

}  // namespace vesk::kit
