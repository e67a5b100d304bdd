/*
 * Checks a server answer against one outbox entry, then either schedules a retry in memory or
 * records the acceptance through the store. entryMismatch runs first and any result from it ends
 * the call, so neither path touches an entry the request does not match. The accepted path
 * prepares the new entry as a separate copy, which replaces the caller's only once the store
 * reports the row completed, now or earlier.
 */
#include "direct_runtime/outbox_completion_processor.h"

#include "core/enum_number.h"

#include <optional>
#include <string>

namespace vesk::runtime {
namespace {

using CompletionResult = OutboxCompletionResult;
using StoreResult = OutboxCompletionStoreResult;

bool completionEntryInState(const OutboxEntry& entry, OutboxEntryState state) { return entry.state == numberOf(state); }

// Whether the request names the entry, and whether the entry's state allows the answer; empty
// when both hold.
std::optional<CompletionResult> entryMismatch(const OutboxEntry& entry, const OutboxCompletionRequest& request) {
    if (request.outboxId != entry.outboxId) return CompletionResult::anotherEntry;
    // Tested before the message ids, so an answer for the right outbox id but another generation
    // reports generationMismatch even if its message ids differ too.
    if (request.generation != entry.generation) return CompletionResult::generationMismatch;
    if (request.clientMessageId != entry.clientMessageId || request.conversationId != entry.conversationId) {
        return CompletionResult::anotherEntry;
    }
    // An already accepted entry may be accepted again: the repeat reaches the store, and
    // alreadyCompleted counts as recorded. A refusal is taken only while sendable, so a late one
    // cannot pull an accepted entry back into retry.
    const bool allowed = request.accepted ? completionEntryInState(entry, OutboxEntryState::kPrepared) ||
                                                completionEntryInState(entry, OutboxEntryState::kSendable) ||
                                                completionEntryInState(entry, OutboxEntryState::kAccepted)
                                          : completionEntryInState(entry, OutboxEntryState::kSendable);
    if (!allowed) return CompletionResult::notAllowed;
    return std::nullopt;
}

}  // namespace

OutboxCompletionResult OutboxCompletionProcessor::complete(PreparedOutboxEntry& entry,
                                                           const OutboxCompletionRequest& request) {
    if (const std::optional<CompletionResult> mismatch = entryMismatch(entry, request)) {
        return *mismatch;
    }
    if (!request.accepted) {
        // The ciphertext stays in place here; the send pipeline clears it before it encrypts the
        // entry again.
        entry.state = numberOf(OutboxEntryState::kRetryWaiting);
        entry.retryPending = true;
        entry.lastErrorCode = request.failureReason.value_or("ack_retryable_failure");
        return CompletionResult::retryScheduled;
    }
    PreparedOutboxEntry accepted = entry;
    accepted.state = numberOf(OutboxEntryState::kAccepted);
    accepted.retryPending = false;
    accepted.lastErrorCode.reset();

    const OutboxCompletion record{request.outboxId,       request.conversationId,
                                  request.clientMessageId, request.serverMessageId,
                                  request.serverEnvelopeId, static_cast<std::int64_t>(request.generation)};
    // Only an acceptance needs the server ids, so this check sits after the refusal path.
    if (record.outboxId.empty() || record.conversationId.empty() || record.clientMessageId.empty() ||
        record.serverMessageId.empty() || record.serverEnvelopeId.empty()) {
        return CompletionResult::notAllowed;
    }
    switch (store_.completeOutboxEntry(record)) {
        case StoreResult::completed:
        case StoreResult::alreadyCompleted:
            entry = std::move(accepted);
            return CompletionResult::recorded;
        case StoreResult::outboxEntryMissing:
            return CompletionResult::noOutboxRow;
        case StoreResult::completionConflict:
            return CompletionResult::conflict;
        case StoreResult::generationMismatch:
            return CompletionResult::generationMismatch;
        case StoreResult::invalidCompletion:
            return CompletionResult::notAllowed;
        case StoreResult::storageFailed:
            break;
    }
    return CompletionResult::storeFailed;
}

}  // namespace vesk::runtime
