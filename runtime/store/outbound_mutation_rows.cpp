/*
 * Turns one stored row of an outbound message mutation into an OutboundMessageMutation, or into
 * nothing when the row breaks a rule. Decoding runs in three passes: column types and integer
 * ranges are checked first, then the values are copied out and the required texts tested for
 * emptiness, and last the combination of kind, route, state and retry flag is judged. The
 * command's remaining fields are filled after all three have passed, so a caller never sees a
 * half-checked mutation. The statement must already stand on a row whose columns follow the enum's
 * order.
 */
#include "store/outbound_mutation_rows.h"

#include "core/enum_number.h"
#include "ports/message_limits.h"

#include <limits>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

// Positions in the SELECT list of HALVO_OUTBOUND_MUTATION_COLUMNS, counted from 0 by the enum
// itself. Moving a name here or a column there without the other makes later reads take the wrong
// column. The list's columns 16 and 17 have no name here, as the decoder does not read them.
enum MutationColumn : int {
    kMutationId, kMutationConversationId, kMutationMessageId, kMutationKind, kMutationExpectedRevision,
    kMutationReplacement, kMutationRecipientUserNumber, kMutationSenderDeviceId, kMutationRecipientDeviceId,
    kMutationSessionKey, kMutationUsedAt, kMutationGeneration, kMutationState, kMutationRetryPending,
    kMutationLastErrorCode, kMutationArtifact,
};

bool isMutationTextOrNull(const sqlite::Statement& row, int column) {
    const int type = row.columnType(column);
    return type == SQLITE_TEXT || type == SQLITE_NULL;
}

bool isMutationBlobOrNull(const sqlite::Statement& row, int column) {
    const int type = row.columnType(column);
    return type == SQLITE_BLOB || type == SQLITE_NULL;
}

}  // namespace

std::optional<OutboundMessageMutation> readOutboundMessageMutationRow(const sqlite::Statement& row) {
    // Types are checked before any value is fetched, because SQLite converts on request: an
    // integer 7 in mutation_id could otherwise come back as the text 7.
    for (int column : {kMutationId, kMutationConversationId, kMutationMessageId, kMutationUsedAt}) {
        if (row.columnType(column) != SQLITE_TEXT) {
            return std::nullopt;
        }
    }
    for (int column :
         {kMutationRecipientUserNumber, kMutationSenderDeviceId, kMutationRecipientDeviceId, kMutationLastErrorCode}) {
        if (!isMutationTextOrNull(row, column)) {
            return std::nullopt;
        }
    }
    for (int column : {kMutationReplacement, kMutationSessionKey, kMutationArtifact}) {
        if (!isMutationBlobOrNull(row, column)) {
            return std::nullopt;
        }
    }
    const std::optional<std::int64_t> kind = row.integerColumnIn(kMutationKind, 0, numberOf(MessageMutationKind::edit));
    const std::optional<std::int64_t> expected = row.integerColumnIn(kMutationExpectedRevision, 0, kMessageRevisionMax);
    const std::optional<std::int64_t> generation =
        row.integerColumnIn(kMutationGeneration, 1, std::numeric_limits<std::int64_t>::max());
    const std::optional<std::int64_t> state =
        row.integerColumnIn(kMutationState, 0, numberOf(OutboundMessageMutationState::kFailed));
    const std::optional<std::int64_t> retry = row.integerColumnIn(kMutationRetryPending, 0, 1);
    if (!kind || !expected || !generation || !state || !retry) {
        return std::nullopt;
    }

    OutboundMessageMutation mutation;
    mutation.command.mutationId = row.columnText(kMutationId);
    mutation.command.conversationId = row.columnText(kMutationConversationId);
    mutation.command.messageId = row.columnText(kMutationMessageId);
    mutation.usedAt = row.columnText(kMutationUsedAt);
    mutation.recipientUserNumber = row.columnOptionalText(kMutationRecipientUserNumber);
    mutation.senderDeviceId = row.columnOptionalText(kMutationSenderDeviceId);
    mutation.recipientDeviceId = row.columnOptionalText(kMutationRecipientDeviceId);
    mutation.lastErrorCode = row.columnOptionalText(kMutationLastErrorCode);
    // NULL leaves sessionKey unset, which the form check for a hide relies on.
    if (!row.columnIsNull(kMutationSessionKey)) {
        mutation.sessionKey = row.columnBytes(kMutationSessionKey);
    }
    mutation.authenticatedArtifact = row.columnBytes(kMutationArtifact);
    SensitiveBytes replacement(row.columnBytes(kMutationReplacement));  // message text: wiped on every path
    if (!row.ok() || mutation.command.mutationId.empty() || mutation.command.conversationId.empty() ||
        mutation.command.messageId.empty() || mutation.usedAt.empty()) {
        return std::nullopt;
    }

    const bool failed = *state == numberOf(OutboundMessageMutationState::kFailed);
    // With retry 0 an error code is allowed on a failed mutation alone; with retry 1 a non-empty
    // code is required. State 0 with retry 0 and a code is thus rejected, while state 3 with the
    // same values passes.
    const bool retryShape = *retry == 0 ? (!mutation.lastErrorCode || failed) : isPresentNonEmpty(mutation.lastErrorCode);
    const bool bound = mutation.isBound();
    const bool waiting = mutation.isRecipientOnly() && *state == numberOf(OutboundMessageMutationState::kPending);
    const bool hide = *kind == numberOf(MessageMutationKind::hide);
    const bool edit = *kind == numberOf(MessageMutationKind::edit);
    // Stays false for a revoke or edit whose route is neither bound nor waiting, so a route with
    // one device id missing is refused.
    bool formShape = false;
    if (hide) {
        formShape = *expected == 0 && replacement.empty() && !mutation.recipientUserNumber &&
                    !mutation.senderDeviceId && !mutation.recipientDeviceId && !mutation.sessionKey &&
                    mutation.authenticatedArtifact.empty();
    } else if (bound || waiting) {
        formShape = edit ? *expected > 0 && !replacement.empty() && replacement.size() <= kMessageEditReplacementMaxBytes
                         : *expected == 0 && replacement.empty();
    }
    // Starts true because completed and failed rows have no artifact rule of their own here.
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
