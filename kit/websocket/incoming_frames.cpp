// The rows of the frame dispatch after the handshake rows: "error" replies, "message.ack" and the
// other command replies, the mutation events, "account.message.new", and the live events.
//
// Durable records (frames with a cursor) are first made durable in the runtime (journaled,
// applied, or covered), then delivered, and only then acknowledged, and only once the resume has
// completed; a record that cannot be adopted is raised as UnadoptableReplayRecord, which
// processServerFrame quarantines and acknowledges. A failure raised here ends the attempt before
// the record's cursor is acknowledged, so the service delivers it again. Ephemeral frames go
// straight to the event sink of their connection.
#include "kit/websocket/websocket.h"

#include "kit/json/json_readers.h"
#include "kit/limits.h"
#include "kit/network/net_log.h"
#include "kit/websocket/command_replies.h"
#include "kit/websocket/live_event_rows.h"
#include "kit/websocket/session_names.h"

namespace vesk::kit {
namespace {

bool isMutationEventType(const QString& type) {
    return type == QLatin1String("message.hide") || type == QLatin1String("message.revoke") ||
           type == QLatin1String("message.edit");
}

// The replies of the account commands and of the hide and mutate commands; "message.ack" has a
// row of its own.
bool isCommandReplyType(const QString& type) {
    static const QStringList types{QStringLiteral("account.fetched"),      QStringLiteral("account.history"),
                                   QStringLiteral("account.acknowledged"), QStringLiteral("account.rejected"),
                                   QStringLiteral("message.hide.ack"),     QStringLiteral("message.mutation.ack")};
    return types.contains(type);
}

std::optional<QString> requestIdOf(const ServerFrame& frame) {
    return readJsonText(frame.object.value(QLatin1String("requestId")));
}

// Never returns, which lets callers use it as the last statement of a switch case. The callers
// here have already found a cursor, so the empty fallback is not reached through them.
[[noreturn]] void unadoptable(const ServerFrame& frame, QuarantineReason reason) {
    throw UnadoptableReplayRecord{frame.bytes, frame.type, frame.cursor.value_or(QString()), numberOf(reason)};
}

}  // namespace

// Rows are tried in order and each one returns, so a frame is handled by one row at most. The
// result is rejectCommand's for an "error" reply and false for the other rows; a type no row names
// falls through to handleLiveFrame.
bool WebSocket::dispatchFrame(const ServerFrame& frame) {
    const QString& type = frame.type;
    if (type == QLatin1String("error")) return handleErrorReply(frame);
    if (type == QLatin1String("message.ack")) {
        const std::optional<QString> requestId = requestIdOf(frame);
        // One of the two ids is enough, and only its presence is tested, not its value.
        const bool names = frame.payload.contains(QLatin1String("senderAccountEnvelopeId")) ||
                           frame.payload.contains(QLatin1String("recipientAccountEnvelopeId"));
        if (!names || !requestId) throwFailure(WebSocketFailureKind::ProtocolViolation);
        deliverCommandReply(*requestId, type, frame.payload, static_cast<std::uint64_t>(frame.bytes.size()));
        return false;
    }
    if (isMutationEventType(type)) {
        handleMutationEvent(frame);
        return false;
    }
    if (isCommandReplyType(type)) {
        const std::optional<QString> requestId = requestIdOf(frame);
        // These replies are valid only after the resume has completed; an earlier one, or one
        // without a request id to match it to its command, ends the attempt.
        if (handshakeState_ != HandshakeState::Resumed || !requestId) {
            throwFailure(WebSocketFailureKind::ProtocolViolation);
        }
        deliverCommandReply(*requestId, type, frame.payload, static_cast<std::uint64_t>(frame.bytes.size()));
        return false;
    }
    if (type == QLatin1String("account.message.new")) {
        handleAccountMessageNew(frame);
        return false;
    }
    handleLiveFrame(frame);
    return false;
}

bool WebSocket::handleErrorReply(const ServerFrame& frame) {
    const std::optional<QString> requestId = requestIdOf(frame);
    const std::optional<QString> code = readJsonText(frame.payload.value(QLatin1String("code")));
    const QJsonValue retryable = frame.payload.value(QLatin1String("retryable"));
    // The whole reply is checked before it has any effect, so a malformed one neither adopts a
    // decision nor rejects a command.
    if (handshakeState_ != HandshakeState::Resumed || !requestId || !code || !isErrorReplyCode(*code) ||
        !retryable.isBool()) {
        throwFailure(WebSocketFailureKind::ProtocolViolation);
    }
    // Adoption runs before the rejection, so the decision the refusal carries has been dealt with
    // by the time rejectCommand fails the waiting command.
    adoptRefusedSendDecision(*requestId, frame.payload, frame.connectionId);
    return rejectCommand(*requestId, *code, retryable.toBool());
}

void WebSocket::handleMutationEvent(const ServerFrame& frame) {
    if (!frame.cursor) throwFailure(WebSocketFailureKind::ProtocolViolation);
    try {
        adoptMutationEvent(frame.type, frame.payload, *frame.cursor);
    } catch (const WebSocketFailure& failure) {
        // Only a violation is a fault of the record itself, so it alone turns into a quarantined
        // record. Any other kind is rethrown and leaves the cursor unacknowledged.
        if (failure.kind != WebSocketFailureKind::ProtocolViolation) throw;
        unadoptable(frame, QuarantineReason::Malformed);
    }
    // The runtime stored the cursor together with the mutation.
    if (handshakeState_ == HandshakeState::Resumed) acknowledgeCursor(*frame.cursor, frame.connectionId);
    // A sink that is no longer current is passed over without a failure, unlike for live events,
    // because the runtime already holds the mutation.
    if (sinkIsCurrent(frame.connectionId)) deliverEvent(WebSocketEvent{frame.type, frame.bytes});
}

// Returns only when the runtime's answer counts as applied; every other outcome throws. An
// unreadable event and an answer of Violation share the kind ProtocolViolation, which
// handleMutationEvent turns into a quarantined record, while Stale, Unavailable and Refused end
// the attempt.
void WebSocket::adoptMutationEvent(const QString& type, const QJsonObject& payload, const QString& cursor) {
    const std::optional<LiveMessageMutation> mutation = readMutationEvent(type, payload, cursor, userId_, deviceId_);
    if (!mutation) throwFailure(WebSocketFailureKind::ProtocolViolation);
    const RuntimeResult<std::uint32_t> adopted = runtime_.admitLiveMutation(*mutation, generation_);
    if (!adopted.value) throwFailure(runtimeCallFailureKind(adopted.failure));
    switch (classifyMutationAdoption(*adopted.value)) {
    case MutationAdoption::Applied:
        return;
    case MutationAdoption::Stale:
        throwFailure(WebSocketFailureKind::StaleLifecycle);
    case MutationAdoption::Violation:
        throwFailure(WebSocketFailureKind::ProtocolViolation);
    case MutationAdoption::Unavailable:
        throwFailure(WebSocketFailureKind::TransportUnavailable);
    // Leaves the switch for the throw below, which only this case reaches.
    case MutationAdoption::Refused:
        break;
    }
    throwFailure(WebSocketFailureKind::RuntimeRejected);
}

// The payload is not examined and the runtime is not given the message, only its cursor. Before
// the resume has completed the cursor is neither recorded nor acknowledged, yet the event is still
// delivered if the sink is current.
void WebSocket::handleAccountMessageNew(const ServerFrame& frame) {
    if (!frame.cursor) throwFailure(WebSocketFailureKind::ProtocolViolation);
    if (handshakeState_ == HandshakeState::Resumed) {
        // The cursor is recorded as covered before it is acknowledged; if recording throws, the
        // service has not been told to move on.
        recordCoveredCursor(*frame.cursor);
        acknowledgeCursor(*frame.cursor, frame.connectionId);
    }
    if (sinkIsCurrent(frame.connectionId)) deliverEvent(WebSocketEvent{frame.type, frame.bytes});
}

// Sorts a live frame by type and cursor: unknown types are set aside or ignored, frames without a
// cursor go straight to the sink, and the rest are admitted by the runtime and delivered through
// the journal, with the contact request snapshot as the exception.
void WebSocket::handleLiveFrame(const ServerFrame& frame) {
    const QString& type = frame.type;
    const std::uint64_t connectionId = frame.connectionId;
    if (!liveEventTypes().contains(type)) {
        // A record with a cursor has to be quarantined, as skipping it would leave its cursor
        // unsettled; without a cursor there is nothing to settle and the frame is just logged and
        // dropped.
        if (frame.cursor) unadoptable(frame, QuarantineReason::UnknownType);
        netLog(QStringLiteral("ws ignored live frame of unknown type=%1").arg(type.left(kLoggedFrameTypeChars)));
        unknownLiveFrameHook_();
        return;
    }
    const WebSocketEvent event{type, frame.bytes};
    if (!frame.cursor) {
        // Ephemeral: the payload is not examined.
        if (!sinkIsCurrent(connectionId)) throwFailure(WebSocketFailureKind::ApplicationEventUnavailable);
        deliverEvent(event);
        return;
    }
    const QString& cursor = *frame.cursor;

    if (type == QLatin1String("contact_requests.snapshot")) {
        // The application fetches the requests again; the runtime keeps nothing of it.
        if (!frame.payload.value(QLatin1String("items")).isArray()) unadoptable(frame, QuarantineReason::Malformed);
        // Nothing stores the snapshot, so it must reach the sink before its cursor is recorded.
        // Without a current sink the attempt ends here with the cursor untouched.
        if (!sinkIsCurrent(connectionId)) throwFailure(WebSocketFailureKind::ApplicationEventUnavailable);
        deliverEvent(event);
        if (handshakeState_ == HandshakeState::Resumed) {
            recordCoveredCursor(cursor);
            acknowledgeCursor(cursor, connectionId);
        }
        return;
    }
    if (!validateLiveEventPayload(type, frame.payload)) unadoptable(frame, QuarantineReason::Malformed);

    RuntimeResult<std::uint32_t> admitted;
    if (type == QLatin1String("chat.message_send_decision")) {
        const DecisionEvent decision = readDecisionEvent(frame.payload);
        // validateLiveEventPayload has already required the chat id, the decision object and a
        // code text, so what fails here is a relationRevision or decisionVersion that is missing
        // or not a positive integer.
        if (decision.reading == DecisionEventReading::InvalidRecord) unadoptable(frame, QuarantineReason::Malformed);
        if (decision.reading == DecisionEventReading::UnknownDecision) {
            unadoptable(frame, QuarantineReason::UnknownDecision);
        }
        // The whole frame goes along with the decision, since the journal later hands back these
        // bytes and storedEventHolds parses them as a frame again.
        admitted = runtime_.admitSendDecision(decision.decision, decision.chatId, userId_, deviceId_, cursor,
                                              frame.bytes, generation_);
    } else {
        admitted = runtime_.admitLiveEvent(type, frame.bytes, userId_, deviceId_, cursor, generation_);
    }
    if (!admitted.value) throwFailure(runtimeCallFailureKind(admitted.failure));
    const std::uint32_t status = *admitted.value;
    // This is logged only: both statuses still classify as Journaled, so the event is delivered
    // and acknowledged as usual.
    if (isUnadoptedDecision(status)) netLog(QStringLiteral("send decision not adopted source=event outcome=%1").arg(status));

    switch (classifyLiveAdmission(status)) {
    case LiveAdmission::Behind:
        // Not journaled: delivered straight away, then handled as a journaled record.
        if (!sinkIsCurrent(connectionId)) throwFailure(WebSocketFailureKind::ApplicationEventUnavailable);
        // The drain below cannot deliver this event because the journal does not hold it, so it is
        // delivered here first.
        deliverEvent(event);
        [[fallthrough]];
    case LiveAdmission::Journaled:
        // Delivers the event just journaled together with any left over from earlier. It runs
        // before the acknowledgement so that a failure thrown while delivering leaves the cursor
        // unacknowledged. If the drain stops early at a refused release, the event is still in the
        // journal and acknowledging it loses nothing.
        drainCriticalEvents(connectionId);
        if (handshakeState_ == HandshakeState::Resumed) acknowledgeCursor(cursor, connectionId);
        return;
    case LiveAdmission::Invalid:
        unadoptable(frame, QuarantineReason::Malformed);
    case LiveAdmission::Stale:
        throwFailure(WebSocketFailureKind::StaleLifecycle);
    case LiveAdmission::Refused:
        break;
    }
    throwFailure(WebSocketFailureKind::RuntimeRejected);
}

}  // namespace vesk::kit
