// The session handshake and the resume cursor. After the upgrade the client sends one
// "session.resume" (required and offered capabilities, build, the stored cursor when there is
// one); the server answers one outcome, may replay durable records, then "session.ready" naming
// the capabilities it honours. Only an accepted "session.ready" after "session.resume.complete"
// makes the WebSocket Ready.
//
// Invariants: the cursor is an opaque text the client never parses; it changes only through the
// runtime (advanceResumeCursor), so a failure never leaves a half-written cursor. It is reset
// only when the server refuses a cursor that was offered, never because a frame was unreadable.
// "0" is stored but never acknowledged.
#include "kit/websocket/websocket.h"

#include "kit/json/json_readers.h"
#include "kit/network/net_log.h"
#include "kit/websocket/session_names.h"

#include <vesk/runtime.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace vesk::kit {
namespace {

QString compactText(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace

QString WebSocket::sessionResumeFrame() const {
    QJsonObject payload;
    payload.insert(QLatin1String("requiredCapabilities"), QJsonArray::fromStringList(requiredCapabilityNames()));
    payload.insert(QLatin1String("capabilities"), QJsonArray::fromStringList(offeredCapabilityNames()));
    payload.insert(QLatin1String("clientBuild"), clientBuild_);
    // With no stored cursor the member is left out, not sent empty or null. The same
    // offeredCursor_ later decides whether a refusal resets the position.
    if (offeredCursor_) payload.insert(QLatin1String("resumeCursor"), *offeredCursor_);
    QJsonObject frame;
    frame.insert(QLatin1String("type"), QStringLiteral("session.resume"));
    frame.insert(QLatin1String("payload"), payload);
    return compactText(frame);
}

// Returns true just for an accepted session.ready, which handleIncomingMessage takes as the sign
// to become Ready. handleResumeUnavailable and handleResumeRejected leave by throwing on every
// path, so control reaches handleSessionReady for session.ready alone.
bool WebSocket::handleHandshakeFrame(const ServerFrame& frame) {
    if (frame.type == QLatin1String("session.resume.complete")) {
        handleResumeComplete(frame);
        return false;
    }
    if (frame.type == QLatin1String("session.resume.unavailable")) handleResumeUnavailable(frame);
    if (frame.type == QLatin1String("session.resume.rejected")) handleResumeRejected(frame);
    return handleSessionReady(frame);
}

void WebSocket::handleResumeComplete(const ServerFrame& frame) {
    const QJsonValue resumed = frame.payload.value(QLatin1String("resumed"));
    if (handshakeState_ != HandshakeState::AwaitingOutcome || !resumed.isBool()) {
        throwFailure(WebSocketFailureKind::ProtocolViolation);
    }
    const std::optional<QString> cursor = readJsonText(frame.payload.value(QLatin1String("resumeCursor")));
    // The flag and the cursor must agree: true needs a cursor, false needs none. So resumed true
    // without a cursor fails, and so does resumed false with the cursor "0".
    if (resumed.toBool() != cursor.has_value()) throwFailure(WebSocketFailureKind::ProtocolViolation);
    // The runtime stores the position before the server is told of it; the other way round, a
    // failed store would leave the server with a position the client does not hold. The state
    // moves last, so a throw from either call leaves the handshake unfinished.
    recordResumeBoundary(ResumeBoundary::Resumed, cursor);
    if (cursor) acknowledgeCursor(*cursor, frame.connectionId);
    handshakeState_ = HandshakeState::Resumed;
}

void WebSocket::handleResumeUnavailable(const ServerFrame& frame) {
    const std::optional<QString> code = readJsonText(frame.payload.value(QLatin1String("code")));
    if (handshakeState_ != HandshakeState::AwaitingOutcome || !code) {
        throwFailure(WebSocketFailureKind::ProtocolViolation);
    }
    // Set first because every path below throws; a later outcome or session.ready on this
    // connection would then fail its state check.
    handshakeState_ = HandshakeState::Refused;
    resetRefusedCursor();
    // Reached only when no cursor was offered: otherwise resetRefusedCursor has already thrown.
    recordResumeBoundary(ResumeBoundary::Unavailable, std::nullopt);
    throwFailure(WebSocketFailureKind::ResumeUnavailable);
}

void WebSocket::handleResumeRejected(const ServerFrame& frame) {
    const std::optional<QString> code = readJsonText(frame.payload.value(QLatin1String("code")));
    if (handshakeState_ != HandshakeState::AwaitingOutcome || !code) {
        throwFailure(WebSocketFailureKind::ProtocolViolation);
    }
    handshakeState_ = HandshakeState::Refused;
    // These codes, and CLIENT_TOO_OLD below, concern the client and not its position, so they
    // throw before resetRefusedCursor and no Reset is recorded, even if a cursor was offered. Any
    // other code is taken as a refusal of the cursor.
    if (*code == QLatin1String("INCOMPATIBLE_CAPABILITIES") || *code == QLatin1String("INVALID_CAPABILITIES")) {
        recordResumeBoundary(ResumeBoundary::Rejected, std::nullopt);
        throwFailure(WebSocketFailureKind::IncompatibleCapabilities);
    }
    if (*code == QLatin1String("CLIENT_TOO_OLD")) {
        recordResumeBoundary(ResumeBoundary::Rejected, std::nullopt);
        throwFailure(WebSocketFailureKind::ClientTooOld);
    }
    resetRefusedCursor();
    recordResumeBoundary(ResumeBoundary::Rejected, std::nullopt);
    throwFailure(WebSocketFailureKind::ResumeRejected);
}

bool WebSocket::handleSessionReady(const ServerFrame& frame) {
    const bool complete = namesRequiredCapabilities(frame.payload);
    // The state is judged before the capabilities: a session.ready ahead of
    // session.resume.complete is a ProtocolViolation even if its list is incomplete too.
    if (handshakeState_ != HandshakeState::Resumed) throwFailure(WebSocketFailureKind::ProtocolViolation);
    if (!complete) throwFailure(WebSocketFailureKind::IncompatibleCapabilities);
    return true;
}

void WebSocket::acknowledgeCursor(const QString& cursor, std::uint64_t connectionId) {
    if (cursor == QLatin1String("0")) return;
    if (connection_ == nullptr) throwFailure(WebSocketFailureKind::TransportUnavailable);
    QJsonObject payload;
    payload.insert(QLatin1String("resumeCursor"), cursor);
    QJsonObject frame;
    frame.insert(QLatin1String("type"), QStringLiteral("session.cursor.ack"));
    frame.insert(QLatin1String("payload"), payload);
    if (!sendText(compactText(frame))) {
        // Looked at again after the failed send, as connection_ may be gone by now. The hint waits
        // for takeTransportHint and is not set when the server ended the connection.
        if (connection_ != nullptr && !connection_->byServer) {
            transportHint_ = numberOf(TransportHint::TransportFailed);
        }
        throwFailure(WebSocketFailureKind::TransportUnavailable);
    }
    // The text was sent, but the caller may go on only while its own connection is the current
    // one.
    expectConnection(connectionId);
}

// The boundary travels to the runtime as its number, unchanged.
static_assert(numberOf(ResumeBoundary::Resumed) == VESK_RUNTIME_BOUNDARY_COVERED &&
              numberOf(ResumeBoundary::Unavailable) == VESK_RUNTIME_BOUNDARY_RESUME_UNAVAILABLE &&
              numberOf(ResumeBoundary::Rejected) == VESK_RUNTIME_BOUNDARY_RESUME_REJECTED &&
              numberOf(ResumeBoundary::Reset) == VESK_RUNTIME_BOUNDARY_REPLAY_RESET);

// Hands the runtime one boundary together with the generation this WebSocket was built for. A
// position behind the stored one is refused here as RuntimeRejected, while recordCoveredCursor
// accepts it.
void WebSocket::recordResumeBoundary(ResumeBoundary kind, const std::optional<QString>& cursor) {
    const RuntimeResult<std::uint32_t> advanced =
        runtime_.advanceResumeCursor(numberOf(kind), userId_, deviceId_, cursor.value_or(QString()), generation_);
    if (!advanced.value) throwFailure(runtimeCallFailureKind(advanced.failure));
    const std::uint32_t status = *advanced.value;
    if (status == VESK_RUNTIME_ADVANCE_MOVED || status == VESK_RUNTIME_ADVANCE_UNCHANGED) return;
    if (status == VESK_RUNTIME_ADVANCE_STALE) throwFailure(WebSocketFailureKind::StaleLifecycle);
    const WebSocketFailure refused = withStorageFailure({WebSocketFailureKind::RuntimeRejected, QString()}, runtime_);
    netLog(QStringLiteral("ws resume boundary rejected status=%1%2").arg(status).arg(reasonField(refused.detail)));
    throw refused;
}

// Differs from recordResumeBoundary in one status: REGRESSION returns normally, so a record
// delivered again after its position was passed does not drop the connection.
void WebSocket::recordCoveredCursor(const QString& cursor) {
    const RuntimeResult<std::uint32_t> advanced = runtime_.advanceResumeCursor(
        numberOf(ResumeBoundary::Resumed), userId_, deviceId_, cursor, generation_);
    if (!advanced.value) throwFailure(runtimeCallFailureKind(advanced.failure));
    const std::uint32_t status = *advanced.value;
    // A later stored position (regression) means the record is covered already.
    if (status == VESK_RUNTIME_ADVANCE_MOVED || status == VESK_RUNTIME_ADVANCE_UNCHANGED ||
        status == VESK_RUNTIME_ADVANCE_REGRESSION) {
        return;
    }
    if (status == VESK_RUNTIME_ADVANCE_STALE) throwFailure(WebSocketFailureKind::StaleLifecycle);
    const WebSocketFailure refused = withStorageFailure({WebSocketFailureKind::RuntimeRejected, QString()}, runtime_);
    netLog(QStringLiteral("ws covered cursor rejected status=%1%2").arg(status).arg(reasonField(refused.detail)));
    throw refused;
}

void WebSocket::resetRefusedCursor() {
    if (!offeredCursor_) return;
    netLog(QStringLiteral("ws resume cursor refused; resetting"));
    // The offered cursor goes along with Reset, so the runtime learns which position was refused.
    // Should this call fail, its own failure is thrown in place of ResumeCursorReset.
    recordResumeBoundary(ResumeBoundary::Reset, offeredCursor_);
    throwFailure(WebSocketFailureKind::ResumeCursorReset);
}

}  // namespace vesk::kit
