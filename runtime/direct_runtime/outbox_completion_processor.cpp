#include "direct_runtime/outbox_completion_processor.h"

#include "core/enum_number.h"

#include <optional>
#include <string>

namespace vesk::runtime {
namespace {

using Result = OutboxCompletionResult;
using StoreResult = OutboxCompletionStoreResult;

bool inState(const OutboxEntry& entry, OutboxEntryState state) { return entry.state == numberOf(state); }

// Whether the request names the entry, and whether the entry's state allows the answer; empty
// when both hold.
std::optional<Result> entryMismatch(const OutboxEntry& entry, const OutboxCompletionRequest& request) {
    if (request.outboxId != entry.outboxId) return Result::anotherEntry;
    if (request.generation != entry.generation) return Result::generationMismatch;
    if (request.clientMessageId != entry.clientMessageId || request.conversationId != entry.conversationId) {
        return Result::anotherEntry;
    }
    const bool allowed = request.accepted ? inState(entry, OutboxEntryState::kPrepared) ||
                                                inState(entry, OutboxEntryState::kSendable) ||
                                                inState(entry, OutboxEntryState::kAccepted)
                                          : inState(entry, OutboxEntryState::kSendable);
    if (!allowed) return Result::notAllowed;
    return std::nullopt;
}

}  // namespace

OutboxCompletionResult OutboxCompletionProcessor::complete(PreparedOutboxEntry& entry,
                                                           const OutboxCompletionRequest& request) {
    if (const std::optional<Result> mismatch = entryMismatch(entry, request)) {
        return *mismatch;
    }
    if (!request.accepted) {
        entry.state = numberOf(OutboxEntryState::kRetryWaiting);
        entry.retryPending = true;
        entry.lastErrorCode = request.failureReason.value_or("ack_retryable_failure");
        return Result::retryScheduled;
    }
    PreparedOutboxEntry accepted = entry;
    accepted.state = numberOf(OutboxEntryState::kAccepted);
    accepted.retryPending = false;
    accepted.lastErrorCode.reset();

    const OutboxCompletion record{request.outboxId,       request.conversationId,
                                  request.clientMessageId, request.serverMessageId,
                                  request.serverEnvelopeId, static_cast<std::int64_t>(request.generation)};
    if (record.outboxId.empty() || record.conversationId.empty() || record.clientMessageId.empty() ||
        record.serverMessageId.empty() || record.serverEnvelopeId.empty()) {
        return Result::notAllowed;
    }
    switch (store_.completeOutboxEntry(record)) {
        case StoreResult::completed:
        case StoreResult::alreadyCompleted:
            entry = std::move(accepted);
            return Result::recorded;
        case StoreResult::outboxEntryMissing:
            return Result::noOutboxRow;
        case StoreResult::completionConflict:
            return Result::conflict;
        case StoreResult::generationMismatch:
            return Result::generationMismatch;
        case StoreResult::invalidCompletion:
            return Result::notAllowed;
        case StoreResult::storageFailed:
            break;
    }
    return Result::storeFailed;
}

}  // namespace vesk::runtime
