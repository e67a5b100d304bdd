#include "store/outbound_mutation_rows.h"

#include "core/enum_number.h"
#include "ports/message_limits.h"

#include <limits>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

enum Column : int {
    kMutationId, kConversationId, kMessageId, kKind, kExpectedRevision, kReplacement, kRecipientUserNumber,
    kSenderDeviceId, kRecipientDeviceId, kSessionKey, kUsedAt, kGeneration, kState, kRetryPending, kLastErrorCode,
    kArtifact,
};


bool isTextOrNull(const sqlite::Statement& row, int column) {
    const int type = row.columnType(column);
    return type == SQLITE_TEXT || type == SQLITE_NULL;
}

bool isBlobOrNull(const sqlite::Statement& row, int column) {
    const int type = row.columnType(column);
    return type == SQLITE_BLOB || type == SQLITE_NULL;
}

}  // namespace

std::optional<OutboundMessageMutation> readOutboundMessageMutationRow(const sqlite::Statement& row) {
    for (int column : {kMutationId, kConversationId, kMessageId, kUsedAt}) {
        if (row.columnType(column) != SQLITE_TEXT) {
            return std::nullopt;
        }
    }
    for (int column : {kRecipientUserNumber, kSenderDeviceId, kRecipientDeviceId, kLastErrorCode}) {
        if (!isTextOrNull(row, column)) {
            return std::nullopt;
        }
    }
    for (int column : {kReplacement, kSessionKey, kArtifact}) {
        if (!isBlobOrNull(row, column)) {
            return std::nullopt;
        }
    }
    const std::optional<std::int64_t> kind = row.integerColumnIn(kKind, 0, numberOf(MessageMutationKind::edit));
    const std::optional<std::int64_t> expected = row.integerColumnIn(kExpectedRevision, 0, kMessageRevisionMax);
    const std::optional<std::int64_t> generation =
        row.integerColumnIn(kGeneration, 1, std::numeric_limits<std::int64_t>::max());
    const std::optional<std::int64_t> state =
        row.integerColumnIn(kState, 0, numberOf(OutboundMessageMutationState::kFailed));
    const std::optional<std::int64_t> retry = row.integerColumnIn(kRetryPending, 0, 1);
    if (!kind || !expected || !generation || !state || !retry) {
        return std::nullopt;
    }

    OutboundMessageMutation mutation;
    mutation.command.mutationId = row.columnText(kMutationId);
    mutation.command.conversationId = row.columnText(kConversationId);
    mutation.command.messageId = row.columnText(kMessageId);
    mutation.usedAt = row.columnText(kUsedAt);
    mutation.recipientUserNumber = row.columnOptionalText(kRecipientUserNumber);
    mutation.senderDeviceId = row.columnOptionalText(kSenderDeviceId);
    mutation.recipientDeviceId = row.columnOptionalText(kRecipientDeviceId);
    mutation.lastErrorCode = row.columnOptionalText(kLastErrorCode);
    if (!row.columnIsNull(kSessionKey)) {
        mutation.sessionKey = row.columnBytes(kSessionKey);
    }
    mutation.authenticatedArtifact = row.columnBytes(kArtifact);
    SensitiveBytes replacement(row.columnBytes(kReplacement));  // message text: wiped on every path
    if (!row.ok() || mutation.command.mutationId.empty() || mutation.command.conversationId.empty() ||
        mutation.command.messageId.empty() || mutation.usedAt.empty()) {
        return std::nullopt;
    }

    const bool failed = *state == numberOf(OutboundMessageMutationState::kFailed);
    const bool retryShape = *retry == 0 ? (!mutation.lastErrorCode || failed) : isPresentNonEmpty(mutation.lastErrorCode);
    const bool bound = mutation.isBound();
    const bool waiting = mutation.isRecipientOnly() && *state == numberOf(OutboundMessageMutationState::kPending);
    const bool hide = *kind == numberOf(MessageMutationKind::hide);
    const bool edit = *kind == numberOf(MessageMutationKind::edit);
    bool formShape = false;
    if (hide) {
        formShape = *expected == 0 && replacement.empty() && !mutation.recipientUserNumber &&
                    !mutation.senderDeviceId && !mutation.recipientDeviceId && !mutation.sessionKey &&
                    mutation.authenticatedArtifact.empty();
    } else if (bound || waiting) {
        formShape = edit ? *expected > 0 && !replacement.empty() && replacement.size() <= kMessageEditReplacementMaxBytes
                         : *expected == 0 && replacement.empty();
    }
    bool stateShape = true;
    if (*state == numberOf(OutboundMessageMutationState::kPending)) {
        stateShape = mutation.authenticatedArtifact.empty();
    } else if (*state == numberOf(OutboundMessageMutationState::kPrepared)) {
        stateShape = hide || !mutation.authenticatedArtifact.empty();
    }
    if (!retryShape || !formShape || !stateShape) {
        return std::nullopt;
    }
    mutation.command.kind = static_cast<std::int32_t>(*kind);
    mutation.command.authorDirection = 0;
    mutation.command.expectedRevision = static_cast<std::uint32_t>(*expected);
    mutation.command.replacementPlaintext = std::move(replacement);
    mutation.command.mutatedAt = mutation.usedAt;
    mutation.command.generation = *generation;
    mutation.state = static_cast<std::int32_t>(*state);
    mutation.retryPending = *retry == 1;
    return mutation;
}

}  // namespace vesk::runtime
