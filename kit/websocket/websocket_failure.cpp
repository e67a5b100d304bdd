/*
 * Turns WebSocket failures into log text and moves the store's reason for a refusal from one
 * failure to the next. A reason enters through withStorageFailure, which takes it from the
 * runtime, is read back with storageReason, and is put on a later failure by withStorageReason.
 * These three share one test of the kind, so a server's code in the detail is not passed on as a
 * storage reason.
 */
#include "kit/websocket/websocket_failure.h"

#include "kit/runtime/runtime.h"

namespace vesk::kit {

QString failureName(WebSocketFailureKind kind) {
    switch (kind) {
    case WebSocketFailureKind::AuthenticationRequired: return QStringLiteral("AuthenticationRequired");
    case WebSocketFailureKind::AuthenticationUnavailable: return QStringLiteral("AuthenticationUnavailable");
    case WebSocketFailureKind::InvalidAuthorization: return QStringLiteral("InvalidAuthorization");
    case WebSocketFailureKind::TransportUnavailable: return QStringLiteral("TransportUnavailable");
    case WebSocketFailureKind::ProtocolViolation: return QStringLiteral("ProtocolViolation");
    case WebSocketFailureKind::IncompatibleCapabilities: return QStringLiteral("IncompatibleCapabilities");
    case WebSocketFailureKind::ClientTooOld: return QStringLiteral("ClientTooOld");
    case WebSocketFailureKind::ApplicationEventUnavailable: return QStringLiteral("ApplicationEventUnavailable");
    case WebSocketFailureKind::ServerRejected: return QStringLiteral("ServerRejected");
    case WebSocketFailureKind::RuntimeRejected: return QStringLiteral("RuntimeRejected");
    case WebSocketFailureKind::StaleLifecycle: return QStringLiteral("StaleLifecycle");
    case WebSocketFailureKind::ResumeUnavailable: return QStringLiteral("ResumeUnavailable");
    case WebSocketFailureKind::ResumeRejected: return QStringLiteral("ResumeRejected");
    case WebSocketFailureKind::ResumeCursorReset: return QStringLiteral("ResumeCursorReset");
    }
    // Reached only by a number cast to the enum that matches no enumerator; with no default label,
    // compilers can warn when a new kind lacks a case.
    return QStringLiteral("Unknown");
}

QString failureText(const WebSocketFailure& failure) {
    const QString name = failureName(failure.kind);
    if (failure.detail.isEmpty()) return name;
    return name + QLatin1Char('(') + failure.detail + QLatin1Char(')');
}

namespace {

// Filling and reading the detail both depend on this test, so a kind added here changes both.
bool runtimeMayHaveRaised(WebSocketFailureKind kind) {
    return kind == WebSocketFailureKind::RuntimeRejected || kind == WebSocketFailureKind::TransportUnavailable;
}

}  // namespace

WebSocketFailure withStorageFailure(WebSocketFailure failure, Runtime& runtime) {
    // The take comes last because it uses up the runtime's stored text: a failure of another kind,
    // or one with a detail, leaves it for a later call.
    if (runtimeMayHaveRaised(failure.kind) && failure.detail.isEmpty()) failure.detail = runtime.takeStorageFailure();
    return failure;
}

WebSocketFailure withStorageReason(WebSocketFailure failure, const QString& reason) {
    if (runtimeMayHaveRaised(failure.kind) && failure.detail.isEmpty()) failure.detail = reason;
    return failure;
}

QString storageReason(const WebSocketFailure& failure) {
    // ServerRejected with detail ACCOUNT_FEATURE_DISABLED gives an empty string here, while
    // RuntimeRejected gives its detail unchanged.
    return runtimeMayHaveRaised(failure.kind) ? failure.detail : QString();
}

QString reasonField(const QString& reason) {
    // The leading space lets callers append the result directly, with or without a reason.
    return reason.isEmpty() ? QString() : QStringLiteral(" reason=") + reason;
}

void throwFailure(WebSocketFailureKind kind) { throw WebSocketFailure{kind, QString()}; }

WebSocketFailureKind runtimeCallFailureKind(const RuntimeFailure& failure) {
    if (failure.kind == RuntimeFailureKind::StaleGeneration || failure.kind == RuntimeFailureKind::NoRuntime) {
        return WebSocketFailureKind::StaleLifecycle;
    }
    return WebSocketFailureKind::RuntimeRejected;
}

}  // namespace vesk::kit
