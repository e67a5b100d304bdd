/*
 * Drives the runtime's account inbox and checks what it answers. The Runtime methods build a C
 * request, call one entry point and pass the raw result to a reader, which turns it into a typed
 * answer or a malformed-answer failure. runAccountCopiesPass works on top of this through a step
 * callback: it walks two queues in seq order, processes waiting copies and collects those whose
 * acknowledgement or rejection is due. The readers and the pass hold no state of their own; the
 * caller carries the position between passes in the cursor.
 */
#include "kit/runtime/account_inbox.h"

#include "kit/http/value_checks.h"
#include "kit/runtime/account_limits.h"
#include "kit/runtime/account_status.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"

namespace vesk::kit {
namespace {

// The highest known state. Numbers above it are refused before a state is cast to the enum, so a
// new last state has to be entered here too.
constexpr std::uint32_t kMaxInboxState = numberOf(AccountInboxState::RejectConfirmed);
constexpr std::uint32_t kDone = numberOf(AccountStatus::Done);
constexpr std::uint32_t kNotFound = numberOf(AccountStatus::NotFound);
// The interface's "invalid" return code, reported for an inbox operation the facade does not know.
constexpr std::uint32_t kInvalidReturn = 8;

// A rejection reason of 1..4 in the rejected states (5, 6), none in every other.
bool rejectionFits(const VeskRuntimeAccountInboxResultV2& r) {
    // The two rejected states are the highest numbers, so one comparison finds them. Callers check
    // the upper bound first; without that, an unknown state 7 would count as rejected.
    const bool rejected = r.inboxState >= numberOf(AccountInboxState::Rejected);
    return rejected ? (r.rejection >= numberOf(AccountRejectReason::Signature) &&
                       r.rejection <= numberOf(AccountRejectReason::Mutation))
                    : r.rejection == numberOf(AccountRejectReason::None);
}

// The entry of a result whose state is not 0, or none when it breaks its bounds.
std::optional<AccountInboxEntry> readEntry(const VeskRuntimeAccountInboxResultV2& r) {
    // A usable entry has a seq of at least 1, so even a pass that starts at cursor 0 can move past
    // it.
    if (r.inboxState > kMaxInboxState || r.sequence <= 0) return std::nullopt;
    if (!rejectionFits(r)) return std::nullopt;
    const bool roleFits =
        r.copyRole == numberOf(AccountCopyRole::Sender) || r.copyRole == numberOf(AccountCopyRole::Recipient);
    // The trust flag must be exactly 0 or 1; it is turned into a bool further down, where a 2
    // would silently read as false.
    if (!roleFits || r.senderSigningGeneration == 0 || r.senderTrustBlocked > 1) {
        return std::nullopt;
    }
    const std::optional<QString> envelopeId = fixedArrayText(r.accountEnvelopeId, sizeof r.accountEnvelopeId);
    const std::optional<QString> messageId = fixedArrayText(r.messageId, sizeof r.messageId);
    const std::optional<QString> chatId = fixedArrayText(r.chatId, sizeof r.chatId);
    const std::optional<QString> senderUserId = fixedArrayText(r.senderUserId, sizeof r.senderUserId);
    const std::optional<QString> senderNumber =
        fixedArrayText(r.senderSecurityAccountId, sizeof r.senderSecurityAccountId);
    // One unreadable text fails the whole entry, and this check has to precede the dereferences
    // below.
    if (!envelopeId || !messageId || !chatId || !senderUserId || !senderNumber) return std::nullopt;
    if (!isUuidText(*envelopeId) || !isUuidText(*messageId) || !isUuidText(*chatId) || !isUuidText(*senderUserId) ||
        !isCanonicalDecimal(*senderNumber)) {
        return std::nullopt;
    }
    AccountInboxEntry entry;
    entry.envelopeId = *envelopeId;
    entry.messageId = *messageId;
    entry.seq = r.sequence;
    entry.state = static_cast<AccountInboxState>(r.inboxState);
    entry.chatId = *chatId;
    entry.senderUserId = *senderUserId;
    entry.senderSecurityAccountId = *senderNumber;
    entry.senderSigningGeneration = r.senderSigningGeneration;
    entry.copyRole = r.copyRole;
    entry.trustMissing = r.senderTrustBlocked == 1;
    entry.rejectReason = r.rejection;
    return entry;
}

// Compares identity and leaves the state out, because processing is expected to change the state
// of the same entry.
bool sameEntry(const AccountInboxEntry& a, const AccountInboxEntry& b) {
    return a.envelopeId == b.envelopeId && a.messageId == b.messageId && a.seq == b.seq;
}

// Closes a pass early or at its end while keeping its cursor, lists and counters, so the caller
// can still act on the work already done.
AccountCopiesPass ended(AccountCopiesPass pass, std::uint32_t status, bool drained) {
    pass.status = status;
    pass.drained = drained;
    return pass;
}

}  // namespace

// The parameter names are neutral because each operation uses the fields differently. Pending puts
// the cursor in `number` and the queue in `mode`; Process sends an envelope id; the confirmations
// send both ids and the seq.
VeskRuntimeAccountInboxRequestV2 accountInboxRequest(std::uint64_t generation, const QString& firstText,
                                                     const QString& secondText, std::int64_t number, std::uint8_t mode,
                                                     RequestTexts& views) {
    auto r = runtime_call::framed<VeskRuntimeAccountInboxRequestV2>(2);
    r.generation = generation;
    r.accountEnvelopeId = views.text(firstText);
    r.messageId = views.text(secondText);
    r.sequence = number;
    r.awaitingConfirmation = mode;
    return r;
}

RuntimeResult<AccountInboxAnswer> readAccountInboxResult(std::uint32_t returnCode,
                                                         const VeskRuntimeAccountInboxResultV2& result,
                                                         std::uint64_t generation) {
    // The result is read only after return code 0; with another code its fields are not looked at.
    if (returnCode != 0) return RuntimeResult<AccountInboxAnswer>::failed(*runtime_call::returnFailure(returnCode));
    // The runtime has to repeat the generation it was asked about, so an answer that belongs to
    // another generation is not taken for this one.
    if (!isAccountStatus(result.status) || result.generation != generation) {
        return RuntimeResult<AccountInboxAnswer>::failed(runtime_call::malformedAnswer(result.status));
    }
    AccountInboxAnswer answer{result.status, std::nullopt};
    // State 0 means there is no entry, so the remaining fields are left unchecked and the answer
    // carries the status alone.
    if (result.inboxState == numberOf(AccountInboxState::None))
        return RuntimeResult<AccountInboxAnswer>::success(answer);
    answer.entry = readEntry(result);
    if (!answer.entry) return RuntimeResult<AccountInboxAnswer>::failed(runtime_call::malformedAnswer(result.status));
    return RuntimeResult<AccountInboxAnswer>::success(std::move(answer));
}

RuntimeResult<AccountAdoptOutcome> readAccountAdoptResult(std::uint32_t returnCode,
                                                          const VeskRuntimeAccountInboxResultV2& result) {
    if (returnCode != 0) return RuntimeResult<AccountAdoptOutcome>::failed(*runtime_call::returnFailure(returnCode));
    // Adoption needs just the status, state and reason, so the identifiers in the result are not
    // checked here. The state bound comes before rejectionFits, which depends on it.
    if (!isAccountStatus(result.status) || result.inboxState > kMaxInboxState || !rejectionFits(result)) {
        return RuntimeResult<AccountAdoptOutcome>::failed(runtime_call::malformedAnswer(result.status));
    }
    return RuntimeResult<AccountAdoptOutcome>::success(
        AccountAdoptOutcome{result.status, static_cast<AccountInboxState>(result.inboxState), result.rejection});
}

RuntimeResult<AccountHistoryAnswer> readAccountHistoryResult(std::uint32_t returnCode,
                                                             const VeskRuntimeAccountInboxResultV2& result,
                                                             std::uint64_t generation,
                                                             std::optional<std::int64_t> target) {
    if (returnCode != 0) return RuntimeResult<AccountHistoryAnswer>::failed(*runtime_call::returnFailure(returnCode));
    const bool done = result.status == kDone;
    // When a target was given, Done promises that the history reached it. With target 50, a Done
    // answer of 49 is malformed, while 50 or 60 is accepted. Without a target any sequence from 0
    // up passes.
    if (!isAccountStatus(result.status) || result.generation != generation || result.sequence < 0 ||
        (target && done && result.sequence < *target)) {
        return RuntimeResult<AccountHistoryAnswer>::failed(runtime_call::malformedAnswer(result.status));
    }
    // The sequence has meaning with Done alone; for other statuses 0 is returned in its place.
    return RuntimeResult<AccountHistoryAnswer>::success(
        AccountHistoryAnswer{result.status, done ? result.sequence : 0});
}

// Handles at most `limit` entries with a seq above `after` and up to `upTo`. Each round asks both
// queues for their next entry after the cursor and takes the lower one. With seq 5 waiting in
// processing and seq 3 in answers, the first round handles 3 and moves the cursor to 3, and the
// next one handles 5. A failed step or malformed answer returns a failure without the lists,
// whereas an unexpected status returns the pass as far as it got.
RuntimeResult<AccountCopiesPass> runAccountCopiesPass(std::int64_t after, int limit, std::int64_t upTo,
                                                      const AccountInboxStep& step) {
    using Pass = AccountCopiesPass;
    const auto malformed = [] { return RuntimeResult<Pass>::failed(runtime_call::malformedAnswer(0)); };
    Pass pass;
    pass.cursor = after;
    for (int iteration = 0; iteration < limit; ++iteration) {
        const RuntimeResult<AccountInboxAnswer> processing =
            step(AccountInboxOperation::Pending, QString(), pass.cursor, AccountInboxQueue::Processing);
        if (!processing.value) return RuntimeResult<Pass>::failed(processing.failure);
        const RuntimeResult<AccountInboxAnswer> answers =
            step(AccountInboxOperation::Pending, QString(), pass.cursor, AccountInboxQueue::Answers);
        if (!answers.value) return RuntimeResult<Pass>::failed(answers.failure);
        for (const AccountInboxAnswer* answer : {&*processing.value, &*answers.value}) {
            // NotFound just means that this queue has nothing after the cursor. Another status,
            // such as a stale generation, ends the pass; the processing queue is looked at first,
            // so its status wins when both report one.
            if (answer->status != kDone && answer->status != kNotFound) {
                return RuntimeResult<Pass>::success(ended(std::move(pass), answer->status, false));
            }
        }
        const AccountInboxAnswer& first = *processing.value;
        const AccountInboxAnswer& second = *answers.value;
        // Both queues are empty after the cursor, so the range is finished and the pass counts as
        // drained.
        if (first.status == kNotFound && second.status == kNotFound) {
            return RuntimeResult<Pass>::success(ended(std::move(pass), kDone, true));
        }
        // Done without an entry contradicts itself, and the selection below would dereference an
        // empty optional.
        if ((first.status == kDone && !first.entry) || (second.status == kDone && !second.entry)) return malformed();

        // The lower seq first; on equal seq the processing queue's entry.
        const AccountInboxEntry* next = nullptr;
        if (first.status == kDone) next = &*first.entry;
        // The strict comparison keeps the processing entry when both queues give the same seq.
        if (second.status == kDone && (next == nullptr || second.entry->seq < next->seq)) next = &*second.entry;
        const AccountInboxEntry entry = *next;
        // Each entry has to lie beyond the cursor. Otherwise the cursor could stand still or move
        // back, and the same entry would be handled again until the limit ran out.
        if (entry.seq <= pass.cursor) return malformed();
        // The lower of the two seqs is already past the range, so nothing inside it is left. The
        // cursor stays at the last handled entry and not at upTo.
        if (entry.seq > upTo) return RuntimeResult<Pass>::success(ended(std::move(pass), kDone, true));

        // The state decides, not the queue the entry came from: a copy that is already applied or
        // rejected needs no processing, just its answer to the service.
        if (entry.state == AccountInboxState::Applied) {
            pass.toAcknowledge.append(entry);
        } else if (entry.state == AccountInboxState::Rejected) {
            pass.toReject.append(entry);
        } else {
            const RuntimeResult<AccountInboxAnswer> processed =
                step(AccountInboxOperation::Process, entry.envelopeId, 0, AccountInboxQueue::Processing);
            if (!processed.value) return RuntimeResult<Pass>::failed(processed.failure);
            const AccountInboxAnswer& answer = *processed.value;
            switch (static_cast<AccountStatus>(answer.status)) {
            case AccountStatus::Done:
                // The answer must describe the very copy that was sent for processing; a different
                // one would put the wrong acknowledgement on the list.
                if (!answer.entry || !sameEntry(*answer.entry, entry)) return malformed();
                if (answer.entry->state == AccountInboxState::Applied) {
                    pass.toAcknowledge.append(*answer.entry);
                } else if (answer.entry->state == AccountInboxState::Rejected) {
                    pass.toReject.append(*answer.entry);
                } else if (answer.entry->state != AccountInboxState::Acknowledged &&
                           answer.entry->state != AccountInboxState::RejectConfirmed) {
                    return malformed();
                }
                break;
            case AccountStatus::NotFound:
            case AccountStatus::StaleGeneration:
                // Returns before the cursor moves, so a later pass started from the returned
                // cursor can meet this entry again.
                return RuntimeResult<Pass>::success(ended(std::move(pass), answer.status, false));
            case AccountStatus::Refused:
                // A refused copy stays open, but the pass goes on. When the entry says that trust
                // in the sender is missing, it is also listed so that the caller can tell this
                // case apart.
                ++pass.unsettled;
                if (answer.entry && answer.entry->trustMissing) pass.trustMissing.append(*answer.entry);
                break;
            case AccountStatus::Failed:
                // Counted twice on purpose: unsettled is the total of open copies, and the
                // deferred counters tell how many of them had this cause.
                ++pass.unsettled;
                ++pass.deferredCrypto;
                break;
            case AccountStatus::Unavailable:
                ++pass.unsettled;
                ++pass.deferredStorage;
                break;
            case AccountStatus::Invalid:
            case AccountStatus::Conflict:
            case AccountStatus::Rejected:
            case AccountStatus::Exhausted:
                // These outcomes leave the copy open without a more exact cause, so they raise the
                // total alone.
                ++pass.unsettled;
                break;
            default:  // 11 and anything else
                // An unexpected status stops the pass before the cursor moves, so the entry is not
                // skipped.
                return RuntimeResult<Pass>::success(ended(std::move(pass), answer.status, false));
            }
        }
        // Also moves past copies left unsettled, so one of them does not hold up those behind it.
        // Meeting it again takes a pass that starts below its seq.
        pass.cursor = entry.seq;
    }
    // The limit ran out before the end was seen, so drained is false even if nothing is left. With
    // limit 2 and exactly two entries, the next pass from this cursor finds both queues empty and
    // reports drained.
    return RuntimeResult<Pass>::success(ended(std::move(pass), kDone, false));
}

// Common path of the pending, process and confirm operations. The checks run in a fixed order
// (runtime present, number not negative, generation current), so the first that fails determines
// the answer.
RuntimeResult<AccountInboxAnswer> Runtime::runAccountInbox(std::uint32_t operation, const QString& firstText,
                                                           const QString& secondText, std::int64_t number,
                                                           std::uint8_t mode, RuntimeGeneration generation) {
    using Result = RuntimeResult<AccountInboxAnswer>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (number < 0) return Result::failed(runtime_call::invalidInput());
    if (checkGeneration(generation)) {
        // Reported as a status inside a success, which lets a running copies pass end with its
        // lists kept.
        return Result::success(AccountInboxAnswer{numberOf(AccountStatus::StaleGeneration), std::nullopt});
    }
    decltype(entries_.accountPendingV2) entry = nullptr;
    // An operation number outside the named ones matches no case and leaves `entry` null, which is
    // caught below before the call.
    switch (static_cast<AccountInboxOperation>(operation)) {
    case AccountInboxOperation::Pending:
        entry = entries_.accountPendingV2;
        break;
    case AccountInboxOperation::Process:
        entry = entries_.accountProcessV2;
        break;
    case AccountInboxOperation::ConfirmAck:
        entry = entries_.accountConfirmAckV2;
        break;
    case AccountInboxOperation::ConfirmReject:
        entry = entries_.accountConfirmRejectV2;
        break;
    }
    if (entry == nullptr) return Result::failed(*runtime_call::returnFailure(kInvalidReturn));
    // Holds the texts that the request refers to, so it must live until the entry point has
    // returned.
    RequestTexts texts;
    const VeskRuntimeAccountInboxRequestV2 request =
        accountInboxRequest(generation.value, firstText, secondText, number, mode, texts);
    auto result = runtime_call::framed<VeskRuntimeAccountInboxResultV2>(2);
    // `result` is bound by reference, so the reader sees the fields filled in by the call even if
    // that argument is evaluated first.
    return readAccountInboxResult(entry(handle_, &request, &result), result, generation.value);
}

RuntimeResult<AccountInboxAnswer> Runtime::pendingAccountInbox(RuntimeGeneration generation, std::int64_t afterSeq,
                                                               std::uint8_t mode) {
    return runAccountInbox(numberOf(AccountInboxOperation::Pending), QString(), QString(), afterSeq, mode, generation);
}

RuntimeResult<AccountInboxAnswer> Runtime::confirmAccountAck(const AccountInboxEntry& entry,
                                                             RuntimeGeneration generation) {
    // Sends the full identity of the entry, the same three values that sameEntry compares; the
    // mode has no role here and is 0.
    return runAccountInbox(numberOf(AccountInboxOperation::ConfirmAck), entry.envelopeId, entry.messageId, entry.seq, 0,
                           generation);
}

RuntimeResult<AccountInboxAnswer> Runtime::confirmAccountReject(const AccountInboxEntry& entry,
                                                                RuntimeGeneration generation) {
    return runAccountInbox(numberOf(AccountInboxOperation::ConfirmReject), entry.envelopeId, entry.messageId, entry.seq,
                           0, generation);
}

RuntimeResult<AccountCopiesPass> Runtime::processDeferredAccountCopies(std::int64_t after, int limit, std::int64_t upTo,
                                                                       RuntimeGeneration generation) {
    using Result = RuntimeResult<AccountCopiesPass>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    // upTo may equal after. The range is then empty: an entry found after the cursor lies above
    // upTo, so the pass ends as drained without processing anything.
    if (after < 0 || upTo < after || limit < 1 || limit > kMaxCopiesPassLimit) {
        return Result::failed(runtime_call::invalidInput());
    }
    // Each step goes through runAccountInbox and so checks the generation again. If it becomes
    // stale midway, the pass ends with StaleGeneration and keeps what it has collected.
    return runAccountCopiesPass(after, limit, upTo,
                                [this, generation](AccountInboxOperation operation, const QString& envelopeId,
                                                   std::int64_t seq, AccountInboxQueue queue) {
                                    return runAccountInbox(numberOf(operation), envelopeId, QString(), seq,
                                                           static_cast<std::uint8_t>(queue), generation);
                                });
}

// With a target it asks the runtime to advance the history to that seq; without one it asks for
// the present frontier.
RuntimeResult<AccountHistoryAnswer> Runtime::advanceAccountHistory(std::optional<std::int64_t> target,
                                                                   RuntimeGeneration generation) {
    using Result = RuntimeResult<AccountHistoryAnswer>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    // A target must be positive, because 0 is what the request carries when there is none.
    if (target && *target <= 0) return Result::failed(runtime_call::invalidInput());
    if (checkGeneration(generation)) {
        return Result::success(AccountHistoryAnswer{numberOf(AccountStatus::StaleGeneration), 0});
    }
    RequestTexts texts;
    const VeskRuntimeAccountInboxRequestV2 request =
        accountInboxRequest(generation.value, QString(), QString(), target.value_or(0), 0, texts);
    auto result = runtime_call::framed<VeskRuntimeAccountInboxResultV2>(2);
    // Both entries share one request and result type, so the reader is given `target` to know
    // whether Done has to reach it.
    const auto entry = target ? entries_.accountHistoryAdvanceV2 : entries_.accountHistoryFrontierV2;
    return readAccountHistoryResult(entry(handle_, &request, &result), result, generation.value, target);
}

}  // namespace vesk::kit
