/*
 * Sends the runtime's outbound message hides one at a time and reports each outcome back before
 * listing the next. One lease taken at the start covers the whole pass and is checked around each
 * command. The returned map holds the completion status per mutation id, or 0 when the
 * acknowledgement did not match or the runtime call gave no value; skipped hides are not in it. A
 * raised failure ends the pass without a map.
 */
#include "kit/account_sync/hide_dispatch.h"

#include "kit/account_sync/account_transport.h"
#include "kit/limits.h"
#include "kit/numbers.h"
#include "kit/websocket/command_replies.h"
#include "kit/websocket/websocket_failure.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>
#include <utility>

namespace vesk::kit {
namespace {

const QString kHideCommand = QStringLiteral("message.hide");
const QString kHideAck = QStringLiteral("message.hide.ack");

// Unsettled hides in a row that end a pass.
constexpr int kUnsettledStreakLimit = 2;

bool idMatches(const QJsonObject& payload, QLatin1String name, const QString& expected) {
    const QJsonValue value = payload.value(name);
    // Only the reply's id is lowered, so the expected id must already be in lower case to match.
    return value.isString() && value.toString().toLower() == expected;
}

QByteArray hidePayload(const OutboundMessageMutation& mutation) {
    QJsonObject payload;
    payload.insert(QStringLiteral("chatId"), mutation.conversationId);
    payload.insert(QStringLiteral("clientMutationId"), mutation.mutationId);
    payload.insert(QStringLiteral("messageId"), mutation.messageId);
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

bool isSettled(std::int32_t status) {
    return status == static_cast<std::int32_t>(numberOf(MutationCompletion::Applied)) ||
           status == static_cast<std::int32_t>(numberOf(MutationCompletion::MarkedFailed)) ||
           status == static_cast<std::int32_t>(numberOf(MutationCompletion::AlreadySettled));
}

}  // namespace

bool isHideAcknowledgement(const CommandReply& reply, const OutboundMessageMutation& mutation) {
    if (reply.type != kHideAck || reply.frameBytes > kMaxAccountReplyFrameBytes) return false;
    if (!idMatches(reply.payload, QLatin1String("chatId"), mutation.conversationId) ||
        !idMatches(reply.payload, QLatin1String("messageId"), mutation.messageId) ||
        !idMatches(reply.payload, QLatin1String("clientMutationId"), mutation.mutationId)) {
        return false;
    }
    const QJsonValue mutatedAt = reply.payload.value(QLatin1String("mutatedAt"));
    // The time is not parsed: any non-empty text without a NUL character passes.
    return mutatedAt.isString() && !mutatedAt.toString().isEmpty() && !mutatedAt.toString().contains(QChar(0));
}

QString hideRefusalCode(const QString& code) {
    // Gives a refusal without a code some text to report, whereas an accepted hide is completed
    // with an empty code.
    if (code.isEmpty()) return QStringLiteral("UNKNOWN");
    return code.left(kMaxHideErrorCodeChars);
}

Task<HideSettlements> dispatchMessageHides(Runtime& runtime, WebSocket& socket, RuntimeGeneration generation,
                                           QSet<QString> skip) {
    const ConnectionLease lease = socket.acquireLease();
    QString cursor;
    int visited = 0;
    int unsettledStreak = 0;
    HideSettlements result;

    while (visited < kMaxHidesPerPass) {
        socket.checkLease(lease);
        const std::optional<OutboundMessageMutation> listed =
            runtimeValueOrThrow(runtime.listOutboundMessageMutations(cursor, generation));
        if (!listed) break;
        const OutboundMessageMutation mutation = *listed;
        // Moved before the outcome is known, so the next listing goes on from this mutation even
        // if it stays unsettled.
        cursor = mutation.mutationId;
        if (skip.contains(mutation.mutationId)) {
            // Skipped hides use up the pass's limit too, which bounds the loop when everything
            // listed is in the skip set. They leave the unsettled streak as it is.
            ++visited;
            continue;
        }

        MutationResult outcome = MutationResult::Accepted;
        QString code;
        bool ackValid = true;
        try {
            Task<CommandReply> command = socket.sendCommand(kHideCommand, hidePayload(mutation), lease);
            const CommandReply reply = co_await command;
            ackValid = isHideAcknowledgement(reply, mutation);
        } catch (const WebSocketFailure& failure) {
            // Only a server refusal is an outcome of this one hide; another failure, such as a
            // lost connection, goes on to the caller and the runtime is told nothing about the
            // hide.
            if (failure.kind != WebSocketFailureKind::ServerRejected) throw;
            outcome = isAccountUnavailableCode(failure.detail) ? MutationResult::RetryLater : MutationResult::Refused;
            code = hideRefusalCode(failure.detail);
        }

        // The connection may have changed while the reply was awaited, so the lease is checked
        // again before the runtime records the outcome.
        socket.checkLease(lease);
        std::int32_t status = 0;
        if (ackValid) {
            const RuntimeResult<std::uint32_t> settled =
                runtime.completeOutboundMessageMutation(mutation, numberOf(outcome), code, generation);
            if (settled.value) {
                if (*settled.value == numberOf(MutationCompletion::Stale)) {
                    throwFailure(WebSocketFailureKind::StaleLifecycle);
                }
                status = static_cast<std::int32_t>(*settled.value);
            }
        }
        result.insert(mutation.mutationId, status);
        // Ends the pass at once, without waiting for a streak; the status is already in the map
        // for the caller.
        if (status == static_cast<std::int32_t>(numberOf(MutationCompletion::RetryKept))) break;
        if (isSettled(status)) {
            // Only consecutive unsettled hides count: unsettled, applied, unsettled runs the
            // streak 1, 0, 1 and goes on, while two unsettled in a row reach 2 and end the pass.
            unsettledStreak = 0;
        } else if (++unsettledStreak >= kUnsettledStreakLimit) {
            break;
        }
        ++visited;
    }
    co_return result;
}

}  // namespace vesk::kit
