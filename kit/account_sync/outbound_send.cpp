// Sending one dispatched outbox row and recording the service's answer: the acknowledgement
// completes the row, a refusal parks it by its class, an acknowledgement the runtime calls invalid
// fails the row for good (InvalidInput), an acknowledgement that cannot be read parks that row
// alone as AcceptanceUnknown (kept prepared, sent again later), anything else parks it as
// AcceptanceUnknown before the failure ends the pass.
#include "kit/account_sync/outbound_transport.h"
#include "kit/account_sync/outbox_dispatch.h"

#include "kit/json/json_readers.h"
#include "kit/limits.h"
#include "kit/network/net_log.h"
#include "kit/runtime/account_status.h"
#include "kit/websocket/command_replies.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>
#include <utility>

namespace vesk::kit {
namespace {

const QString kSendCommand = QStringLiteral("message.send");
const QString kMutateCommand = QStringLiteral("message.mutate");
// The acknowledgement type must fit the row's kind: readOutboundAcceptance refuses a "message.ack"
// for an edit or a revoke.
const QString kSendAck = QStringLiteral("message.ack");
const QString kMutationAck = QStringLiteral("message.mutation.ack");

bool isMutationKind(std::uint32_t kind) {
    return kind == numberOf(AccountOutboundKind::Edit) || kind == numberOf(AccountOutboundKind::Revoke);
}

// A mutation acknowledgement's "revision": absent or null is 0, else a JSON integer 0..2147483647.
std::optional<std::int32_t> readRevision(const QJsonValue& value) {
    if (value.isUndefined() || value.isNull()) return 0;
    const std::optional<std::int64_t> revision = readJsonNonNegativeInteger(value);
    // The bound also makes the narrowing cast below lossless: 2147483647 fits in 32 bits,
    // 2147483648 is refused.
    if (!revision || *revision > kMaxAccountGeneration) return std::nullopt;
    return static_cast<std::int32_t>(*revision);
}

bool isOneOf(const QString& code, std::initializer_list<const char*> codes) {
    for (const char* candidate : codes) {
        if (code == QLatin1String(candidate)) return true;
    }
    return false;
}

}  // namespace

// Maps a failed send to the class the row is parked with. The codes are compared exactly and only
// for ServerRejected; after any other failure it is unknown whether the service took the row,
// hence AcceptanceUnknown.
OutboundRejection classifyOutboundRejection(const std::optional<WebSocketFailure>& failure, bool mutation) {
    if (!failure || failure->kind != WebSocketFailureKind::ServerRejected) return OutboundRejection::AcceptanceUnknown;
    const QString& code = failure->detail;
    // A refusal without a code, or with an account-unavailable one, says nothing final about the
    // row, so it shares the class of an unknown outcome.
    if (code.isEmpty() || isAccountUnavailableCode(code)) return OutboundRejection::AcceptanceUnknown;
    if (code == QLatin1String("ACCOUNT_GENERATION_WITHDRAWN")) return OutboundRejection::GenerationWithdrawn;
    if (code == QLatin1String("IDEMPOTENCY_CONFLICT")) return OutboundRejection::IdempotencyConflict;
    if (code == QLatin1String("INVALID_INPUT")) return OutboundRejection::InvalidInput;
    if (isOneOf(code, {"RELATION_REVISION_CONFLICT", "CHAT_ACCESS_DENIED", "NOT_AUTHORIZED", "BLOCKED", "REQUEST_PENDING"})) {
        return OutboundRejection::RelationNotAllowed;
    }
    if (mutation && code == QLatin1String("MESSAGE_REVOKED")) return OutboundRejection::MessageRevoked;
    // These codes have a meaning for edits and revokes only; "MESSAGE_NOT_FOUND" on a plain send
    // falls through to Uninterpreted.
    if (mutation &&
        isOneOf(code, {"MESSAGE_NOT_FOUND", "MESSAGE_MUTATION_FORBIDDEN", "REVISION_CONFLICT", "MESSAGE_NOT_EDITABLE"})) {
        return OutboundRejection::InvalidInput;
    }
    return OutboundRejection::Uninterpreted;
}

// Turns a reply into the record the runtime completes the row with, or nullopt when anything about
// it does not fit. send raises Malformed on nullopt, which parks the row as AcceptanceUnknown.
std::optional<OutboundAcceptance> readOutboundAcceptance(const CommandReply& reply, std::uint32_t rowKind) {
    const bool mutation = isMutationKind(rowKind);
    if (reply.frameBytes > kMaxAccountReplyFrameBytes) return std::nullopt;
    if (reply.type != (mutation ? kMutationAck : kSendAck)) return std::nullopt;

    // A copy, so the fields inserted below do not alter the reply.
    QJsonObject payload = reply.payload;
    std::int32_t revision = 0;
    if (mutation) {
        const std::optional<std::int32_t> read = readRevision(payload.value(QLatin1String("revision")));
        const QJsonValue kind = payload.value(QLatin1String("kind"));
        if (!read || !kind.isString()) return std::nullopt;
        const bool edit = rowKind == numberOf(AccountOutboundKind::Edit);
        // An edit needs a revision of at least 1 and a revoke exactly 0. As a missing revision
        // reads as 0, it passes for a revoke and fails for an edit.
        if (edit && (kind.toString() != QLatin1String("edit") || *read == 0)) return std::nullopt;
        if (!edit && (kind.toString() != QLatin1String("revoke") || *read != 0)) return std::nullopt;
        revision = *read;
        // Both acknowledgements share one reader: the change's id and time stand for the message's.
        payload.insert(QStringLiteral("clientMessageId"), payload.value(QLatin1String("clientMutationId")));
        payload.insert(QStringLiteral("createdAt"), payload.value(QLatin1String("mutatedAt")));
    }
    const std::optional<OutboundMessageRecord> record = outboundMessageJson(payload);
    if (!record || !isSentOutboundRecord(*record)) return std::nullopt;
    return OutboundAcceptance{*record, revision};
}

// Records the rejection class through a fail request and returns the runtime's status with its
// disposition, both of which send needs to decide whether the row counts as progress.
ParkedRow parkOutboundRow(OutboundTransport& transport, const AccountOutboundRow& row, OutboundRejection rejection) {
    transport.socket.checkLease(transport.lease);
    const AccountOutboundAnswer answer = takeOutboundResult(transport.runtime.runAccountOutbound(
        AccountOutboundRequest::fail(row, static_cast<std::int32_t>(numberOf(rejection))), transport.generation));
    const AccountDisposition disposition = checkedAccountDisposition(
        answer.status, AccountOperation::FailureRecord, rejection != OutboundRejection::AcceptanceUnknown);
    // With either of these dispositions the step raises RuntimeRejected instead of returning a
    // parked row.
    if (disposition == AccountDisposition::NothingPending || disposition == AccountDisposition::RefuseRequest) {
        throwFailure(WebSocketFailureKind::RuntimeRejected);
    }
    return ParkedRow{answer.status, disposition};
}

// The try block either returns or leaves exactly one mark behind: failure, malformed or
// invalidAcceptance. The code after it parks the row according to that mark. Exceptions of other
// types pass through without parking.
Task<bool> OutboundTransport::send(AccountOutboundRow row) {
    const bool mutation = isMutationKind(row.kind);
    std::optional<WebSocketFailure> failure;
    bool malformed = false;
    bool invalidAcceptance = false;
    try {
        // Makes the same check as prepareOutboundRow does between its lookups: a pending listing
        // whose rows are ignored and whose status is judged.
        const auto beforeSend = [this] {
            const AccountOutboundAnswer listed =
                takeOutboundResult(runtime.runAccountOutbound(AccountOutboundRequest::pending(QString()), generation));
            checkedAccountDisposition(listed.status, AccountOperation::Listing);
        };
        Task<CommandReply> command =
            socket.sendCommand(mutation ? kMutateCommand : kSendCommand, row.payload, lease, beforeSend);
        const CommandReply reply = co_await command;
        const std::optional<OutboundAcceptance> acceptance = readOutboundAcceptance(reply, row.kind);
        // Caught further down in this function, so an unreadable acknowledgement parks this row
        // and does not end the pass.
        if (!acceptance) throw Malformed{};

        // The lease was last known good before the await, so it is checked again before the
        // runtime is called.
        socket.checkLease(lease);
        const AccountOutboundRequest completion =
            mutation ? AccountOutboundRequest::completeMutation(row, acceptance->record, acceptance->revision)
                     : AccountOutboundRequest::complete(row, acceptance->record);
        const AccountOutboundAnswer completed = takeOutboundResult(runtime.runAccountOutbound(completion, generation));
        // The service answers a re-send with the same acknowledgement, so one the runtime refuses as
        // invalid would come back on every pass: it refuses the row, not the connection.
        invalidAcceptance = completed.status == numberOf(AccountStatus::Invalid);
        // An Invalid status bypasses the disposition check, so that the row is parked as
        // InvalidInput below instead of raising here.
        if (!invalidAcceptance) {
            const AccountDisposition disposition =
                checkedAccountDisposition(completed.status, AccountOperation::Completion);
            if (disposition == AccountDisposition::Proceed) co_return true;
            // Raised inside the try, so the handler below catches it: the row is parked as
            // AcceptanceUnknown first and the failure is raised again afterwards.
            if (disposition != AccountDisposition::SkipItem) throwFailure(WebSocketFailureKind::RuntimeRejected);
            netLog(QStringLiteral("account outbox skips unrecorded acceptance"));
            // The runtime would not record the acceptance; the row is left as it is, without
            // parking and without counting as progress.
            co_return false;
        }
    } catch (const WebSocketFailure& raised) {
        failure = raised;
    } catch (const Malformed&) {
        malformed = true;
    }

    if (malformed) {
        // The service may well have taken the row: it stays prepared and is sent again by a later pass, whose
        // acknowledgement settles it; the rows behind it go on now.
        parkOutboundRow(*this, row, OutboundRejection::AcceptanceUnknown);
        netLog(QStringLiteral("account outbox parks unreadable acknowledgement"));
        co_return false;
    }
    OutboundRejection rejection = OutboundRejection::InvalidInput;
    ParkedRow parked;
    // Without the malformed mark, either this flag or failure is set, which is why the other
    // branch may dereference failure.
    if (invalidAcceptance) {
        parked = parkOutboundRow(*this, row, rejection);
        netLog(QStringLiteral("account outbox parks invalid acceptance failure=%1").arg(numberOf(rejection)));
    } else {
        rejection = classifyOutboundRejection(failure, mutation);
        parked = parkOutboundRow(*this, row, rejection);
        // Parking comes first so that the row's state is recorded before the pass ends. A refusal
        // "BLOCKED" parks as RelationNotAllowed and returns false; a failure of another kind parks
        // as AcceptanceUnknown and is raised again.
        if (failure->kind != WebSocketFailureKind::ServerRejected) throw *failure;
        netLog(QStringLiteral("account outbox parks rejected intent failure=%1").arg(numberOf(rejection)));
    }
    // Progress needs both the Refused status and Proceed; a row parked with another status, or for
    // an unreadable acknowledgement, leaves the count alone.
    if (parked.status == numberOf(AccountStatus::Refused) && parked.disposition == AccountDisposition::Proceed) {
        ++progressCount;
    }
    co_return false;
}

}  // namespace vesk::kit
