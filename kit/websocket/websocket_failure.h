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
// leave the log with a bare kind. The text is only ever SQLite's fixed error text. The runtime
// hands each storage failure out once, so the first line that tells of a refusal takes it and
// the failure it raises carries it on: to the WebSocket's close, the connect loop's line and the
// session state of the wait that follows (storageReason).
#pragma once

#include "kit/runtime/runtime_result.h"

#include <QString>

#include <cstdint>

namespace vesk::kit {

// Why a WebSocket attempt or an operation over it failed (WebSocketFailure::kind); the name is
// also the failure's text form (failureText).
enum class WebSocketFailureKind : std::int32_t {
    AuthenticationRequired = 0,       // no signed-in token; the upgrade was refused with 401
    AuthenticationUnavailable = 1,    // the authorization provider is closing
    InvalidAuthorization = 2,         // the token is not an opaque token
    TransportUnavailable = 3,         // the connection failed, dropped or could not be written
    ProtocolViolation = 4,            // a frame broke the protocol
    IncompatibleCapabilities = 5,     // the server lacks a required capability
    ClientTooOld = 6,                 // the server refused this build
    ApplicationEventUnavailable = 7,  // an event had to be delivered while no sink was current
    ServerRejected = 8,               // the server refused a command for good
    RuntimeRejected = 9,              // the runtime refused a call
    StaleLifecycle = 10,              // a connection id or lease is not current, or the runtime is gone
    ResumeUnavailable = 11,           // the server could not resume
    ResumeRejected = 12,              // the server rejected the resume
    ResumeCursorReset = 13,           // the offered cursor was refused and has been forgotten
};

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

// `failure` with `reason` as its detail under the same rule, for a reason taken already.
WebSocketFailure withStorageReason(WebSocketFailure failure, const QString& reason);

// The store's reason that rule gave `failure`: its detail for the two kinds the rule fills, empty
// for every other kind (whose detail, a server's code, is not the store's).
QString storageReason(const WebSocketFailure& failure);

// " reason=<reason>" for a log line that tells of a runtime refusal, empty when there is none.
QString reasonField(const QString& reason);

// Raises {kind, empty detail}.
[[noreturn]] void throwFailure(WebSocketFailureKind kind);

// The kind a runtime call that gave no value becomes: StaleLifecycle when the runtime is closed
// or the generation is out of date, RuntimeRejected for every other failure.
WebSocketFailureKind runtimeCallFailureKind(const RuntimeFailure& failure);

}  // namespace vesk::kit
