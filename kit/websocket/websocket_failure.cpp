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
    return QStringLiteral("Unknown");
}

QString failureText(const WebSocketFailure& failure) {
    const QString name = failureName(failure.kind);
    if (failure.detail.isEmpty()) return name;
    return name + QLatin1Char('(') + failure.detail + QLatin1Char(')');
}

WebSocketFailure withStorageFailure(WebSocketFailure failure, Runtime& runtime) {
    const bool runtimeMayHaveRaised = failure.kind == WebSocketFailureKind::RuntimeRejected ||
                                      failure.kind == WebSocketFailureKind::TransportUnavailable;
    if (runtimeMayHaveRaised && failure.detail.isEmpty()) failure.detail = runtime.takeStorageFailure();
    return failure;
}

void throwFailure(WebSocketFailureKind kind) { throw WebSocketFailure{kind, QString()}; }

WebSocketFailureKind runtimeCallFailureKind(const RuntimeFailure& failure) {
    if (failure.kind == RuntimeFailureKind::StaleGeneration || failure.kind == RuntimeFailureKind::NoRuntime) {
        return WebSocketFailureKind::StaleLifecycle;
    }
    return WebSocketFailureKind::RuntimeRejected;
}

}  // namespace vesk::kit
