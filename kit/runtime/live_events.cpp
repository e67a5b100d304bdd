/*
 * Hands live events, send decisions, message mutations and cursor moves to the runtime and checks
 * its answers. The calls that answer with a bare status share statusCall: each passes a `fill` for
 * its own request fields, and readLiveStatus checks the status that comes back. The batch write,
 * the event load and the inbound recovery frame their own calls; the last two leave the answer to
 * readLoadedEvent and readInboundRecovery. A stale generation is an ordinary status or outcome,
 * except in the event load, where it is a failure.
 */
#include "kit/runtime/live_events.h"

#include "kit/runtime/account_limits.h"
#include "kit/runtime/conversation_limits.h"
#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"

#include <vector>

namespace vesk::kit {
namespace {

// 1..capacity bytes of a fixed array that holds no terminator, read strictly (no NUL, valid UTF-8).
std::optional<QString> countedText(const char* data, std::uint32_t length, std::uint32_t capacity) {
    // Both bounds are tested before the decoder reads a byte, since the length comes from the
    // runtime. Length 0 gives no value instead of an empty text, so callers can treat a missing
    // text as a malformed answer.
    if (length == 0 || length > capacity) return std::nullopt;
    return decodeRuntimeText(data, length);
}

// The frame of the status-only wrappers: no handle, then a stale generation answered with the
// entry's own stale status; else a version-1 request with the generation and what `fill` adds, and
// a version-1 result whose status must lie in 1..maxStatus.
template <typename Request, typename Result, typename Entry, typename Fill>
RuntimeResult<std::uint32_t> statusCall(VeskRuntimeHandle* handle, bool stale, std::uint32_t staleStatus,
                                        std::uint64_t generation, Entry entry, std::uint32_t maxStatus,
                                        const Fill& fill) {
    // The missing handle comes first, so it is reported as a failure even when the generation is
    // stale too.
    if (handle == nullptr) return RuntimeResult<std::uint32_t>::failed(runtime_call::noRuntime());
    // Answers without calling the entry. The caller sees the same status whether the generation
    // was found stale here or by the runtime, so it needs one branch for both.
    if (stale) return RuntimeResult<std::uint32_t>::success(staleStatus);
    // `fill` makes the request's texts and bytes through this object, so it must stay alive until
    // the entry has returned.
    RequestTexts texts;
    auto request = runtime_call::framed<Request>(1);
    request.generation = generation;
    // Runs after the frame and the generation are set, so a `fill` adds only the fields of its own
    // request.
    fill(request, texts);
    auto result = runtime_call::framed<Result>(1);
    const std::uint32_t returned = entry(handle, &request, &result);
    return readLiveStatus(returned, result.status, maxStatus);
}

}  // namespace

// Success here means that the runtime gave a known status, not that the work was done. Several
// callers pass their entry's FAILED status as maxStatus, so that status reaches them as a success
// value and they must look at it.
RuntimeResult<std::uint32_t> readLiveStatus(std::uint32_t returnCode, std::uint32_t status, std::uint32_t maxStatus) {
    // The return code is judged before the status. The dereference relies on returnFailure giving
    // a failure for every code other than 0.
    if (returnCode != 0) return RuntimeResult<std::uint32_t>::failed(*runtime_call::returnFailure(returnCode));
    // With a maxStatus of 5, the statuses 1 to 5 pass, while 0 and 6 are malformed. A status added
    // at the end of the runtime's list is therefore refused until the caller's maximum is raised.
    if (status < 1 || status > maxStatus) {
        return RuntimeResult<std::uint32_t>::failed(runtime_call::malformedAnswer(status));
    }
    return RuntimeResult<std::uint32_t>::success(status);
}

// Judges the final answer of an event load. `written` and `buffer` must come from the same call as
// `result`, because a found event is accepted only when their sizes agree.
RuntimeResult<std::optional<CriticalApplicationEvent>> readLoadedEvent(
    const VeskRuntimeLoadApplicationEventsResultV1& result, std::uint64_t written, const QByteArray& buffer) {
    using Loaded = std::optional<CriticalApplicationEvent>;
    switch (result.status) {
    case VESK_RUNTIME_LOAD_EVENT_FOUND: {
        const std::uint64_t size = static_cast<std::uint64_t>(buffer.size());
        const std::optional<QString> cursor =
            countedText(result.resumeCursor, result.resumeCursorLength, kMaxResumeCursorBytes);
        const std::optional<QString> type = countedText(result.eventType, result.eventTypeLength, kMaxEventTypeBytes);
        // The written count, the buffer and the stated payload size must be one and the same
        // non-zero number: 300 bytes made, 300 written, 300 stated. A "found" answer to the call
        // without a buffer cannot pass, as the buffer's size is then 0.
        if (written == 0 || written != size || written != result.payloadSize || !cursor || !type ||
            result.eventGeneration == 0) {
            return RuntimeResult<Loaded>::failed(runtime_call::malformedAnswer(result.status));
        }
        return RuntimeResult<Loaded>::success(CriticalApplicationEvent{*cursor, *type, buffer, result.eventGeneration});
    }
    case VESK_RUNTIME_LOAD_EVENT_NONE:
        // No stored event is a normal answer, so it is a success without a value.
        return RuntimeResult<Loaded>::success(std::nullopt);
    case VESK_RUNTIME_LOAD_EVENT_STALE:
        return RuntimeResult<Loaded>::failed(runtime_call::staleGeneration());
    // A "buffer too small" that is still the status after the load's last call ends here.
    default:
        return RuntimeResult<Loaded>::failed(runtime_call::unexpectedStatus(result.status));
    }
}

// Has no failure path of its own: each status becomes an outcome. The two answers that come from a
// finished recovery also carry the counts of skipped and failed envelopes.
InboundRecovery readInboundRecovery(const VeskRuntimeRecoverInboundResultV2& result) {
    switch (result.status) {
    case VESK_RUNTIME_RECOVER_RESUME:
        // A resume answer whose cursor is empty, too long or not decodable leaves the switch and
        // becomes Failed, so CursorKnown always comes with a usable cursor.
        if (const std::optional<QString> cursor =
                countedText(result.resumeCursor, result.resumeCursorLength, kMaxResumeCursorBytes)) {
            return InboundRecovery{static_cast<std::int32_t>(InboundRecoveryOutcome::CursorKnown), *cursor, 0,
                                   result.skippedEnvelopes, result.failedEnvelopes};
        }
        break;
    case VESK_RUNTIME_RECOVER_NO_CURSOR:
        return InboundRecovery{static_cast<std::int32_t>(InboundRecoveryOutcome::NoCursor), QString(), 0,
                               result.skippedEnvelopes, result.failedEnvelopes};
    case VESK_RUNTIME_RECOVER_STALE:
        return InboundRecovery{static_cast<std::int32_t>(InboundRecoveryOutcome::StaleGeneration), QString(), 0};
    default:
        break;
    }
    // Reached by unknown statuses and by a resume without a readable cursor; the code is made from
    // the status in both cases.
    return InboundRecovery{static_cast<std::int32_t>(InboundRecoveryOutcome::Failed), QString(),
                           runtime_call::codeOf(result.status)};
}

// Offers one event with its payload to the runtime, addressed to a user and device and tied to a
// resume cursor. Returns the runtime's admit status, or the stale status without a call.
RuntimeResult<std::uint32_t> Runtime::admitLiveEvent(const QString& eventType, const QByteArray& payload,
                                                     const QString& userId, const QString& deviceId,
                                                     const QString& resumeCursor, RuntimeGeneration generation) {
    // Captures by reference, which holds because statusCall runs `fill` before it returns and does
    // not keep it.
    const auto fill = [&](VeskRuntimeAdmitLiveEventRequestV1& request, RequestTexts& texts) {
        request.recipientUserId = texts.text(userId);
        request.recipientDeviceId = texts.text(deviceId);
        request.resumeCursor = texts.text(resumeCursor);
        request.eventType = texts.text(eventType);
        request.payload = texts.bytes(payload);
    };
    // has_value() reduces the check to yes or no: a failure of checkGeneration, whatever its
    // detail, is answered as stale.
    return statusCall<VeskRuntimeAdmitLiveEventRequestV1, VeskRuntimeAdmitLiveEventResultV1>(
        handle_, checkGeneration(generation).has_value(), VESK_RUNTIME_ADMIT_STALE, generation.value,
        entries_.admitLiveEventV1, VESK_RUNTIME_ADMIT_STORED_CONFLICTING_DECISION_KEPT, fill);
}

// Sends a decision both as separate fields and as its payload bytes. It has the same stale status
// and the same highest status as admitLiveEvent, so one handler can read the answers of both.
RuntimeResult<std::uint32_t> Runtime::admitSendDecision(const SendDecision& decision, const QString& chatId,
                                                        const QString& userId, const QString& deviceId,
                                                        const QString& resumeCursor, const QByteArray& payload,
                                                        RuntimeGeneration generation) {
    const auto fill = [&](VeskRuntimeAdmitSendDecisionRequestV1& request, RequestTexts& texts) {
        request.relationRevision = static_cast<std::int64_t>(decision.relationRevision);
        request.decisionVersion = static_cast<std::int64_t>(decision.decisionVersion);
        request.decisionCode = static_cast<std::uint32_t>(decision.code);
        request.recipientUserId = texts.text(userId);
        request.recipientDeviceId = texts.text(deviceId);
        request.resumeCursor = texts.text(resumeCursor);
        request.conversationId = texts.text(chatId);
        request.payload = texts.bytes(payload);
    };
    return statusCall<VeskRuntimeAdmitSendDecisionRequestV1, VeskRuntimeAdmitSendDecisionResultV1>(
        handle_, checkGeneration(generation).has_value(), VESK_RUNTIME_ADMIT_STALE, generation.value,
        entries_.admitSendDecisionV1, VESK_RUNTIME_ADMIT_STORED_CONFLICTING_DECISION_KEPT, fill);
}

// Writes a decision without a resume cursor or payload, unlike admitSendDecision. Its answers are
// decision-write statuses, which must not be read as admit statuses.
RuntimeResult<std::uint32_t> Runtime::writeDirectRelationDecision(const SendDecision& decision, const QString& chatId,
                                                                  const QString& userId, const QString& deviceId,
                                                                  RuntimeGeneration generation) {
    const auto fill = [&](VeskRuntimeWriteDirectRelationDecisionRequestV1& request, RequestTexts& texts) {
        request.relationRevision = static_cast<std::int64_t>(decision.relationRevision);
        request.decisionVersion = static_cast<std::int64_t>(decision.decisionVersion);
        request.decisionCode = static_cast<std::uint32_t>(decision.code);
        request.recipientUserId = texts.text(userId);
        request.recipientDeviceId = texts.text(deviceId);
        request.conversationId = texts.text(chatId);
    };
    return statusCall<VeskRuntimeWriteDirectRelationDecisionRequestV1, VeskRuntimeWriteDirectRelationDecisionResultV1>(
        handle_, checkGeneration(generation).has_value(), VESK_RUNTIME_DECISION_WRITE_STALE, generation.value,
        entries_.writeDirectRelationDecisionV1, VESK_RUNTIME_DECISION_WRITE_FAILED, fill);
}

// Writes several decisions for one user and device in a single call and returns one status for
// each write. Either the whole list of statuses is valid or the call fails.
RuntimeResult<std::vector<std::uint32_t>> Runtime::writeDirectRelationDecisions(
    const std::vector<SendDecisionWrite>& writes, const QString& userId, const QString& deviceId,
    RuntimeGeneration generation) {
    using Result = RuntimeResult<std::vector<std::uint32_t>>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    // An empty batch is invalid input, not a success with nothing in it. The upper bound also
    // limits how many records and texts are made below.
    if (writes.empty() || writes.size() > kDecisionWritesPerCall) return Result::failed(runtime_call::invalidInput());
    // Made before the check because two paths return it: the generation found stale here, and the
    // runtime answering that the batch is stale. For 3 writes it holds the stale status 3 times.
    const std::vector<std::uint32_t> allStale(writes.size(), VESK_RUNTIME_DECISION_WRITE_STALE);
    if (checkGeneration(generation)) return Result::success(allStale);
    RequestTexts texts;
    // Sized in full at once and not grown later, so the pointer put into the request stays valid.
    std::vector<VeskRuntimeRelationDecisionV1> records(writes.size(), VeskRuntimeRelationDecisionV1{});
    for (std::size_t index = 0; index < writes.size(); ++index) {
        const SendDecision& decision = writes[index].decision;
        records[index].relationRevision = static_cast<std::int64_t>(decision.relationRevision);
        records[index].decisionVersion = static_cast<std::int64_t>(decision.decisionVersion);
        records[index].decisionCode = static_cast<std::uint32_t>(decision.code);
        records[index].conversationId = texts.text(writes[index].chatId);
    }
    // 0 lies outside the valid range on purpose: a slot the runtime leaves unwritten is caught by
    // the check at the end. Three writes answered as 1, 1 and nothing leave 1, 1, 0, and the batch
    // is refused as malformed.
    std::vector<std::uint32_t> statuses(writes.size(), 0);
    auto request = runtime_call::framed<VeskRuntimeWriteDirectRelationDecisionsRequestV1>(1);
    request.generation = generation.value;
    request.recipientUserId = texts.text(userId);
    request.recipientDeviceId = texts.text(deviceId);
    request.decisions = records.data();
    request.decisionCount = records.size();
    request.statuses = statuses.data();
    request.statusCapacity = statuses.size();
    auto result = runtime_call::framed<VeskRuntimeWriteDirectRelationDecisionsResultV1>(1);
    const std::uint32_t returned = entries_.writeDirectRelationDecisionsV1(handle_, &request, &result);
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    // This status speaks for the call as a whole. Only "done" makes the single statuses worth
    // reading; a stale answer replaces them with the prepared list.
    switch (result.status) {
    case VESK_RUNTIME_DECISION_WRITES_DONE:
        break;
    case VESK_RUNTIME_DECISION_WRITES_STALE:
        return Result::success(allStale);
    default:
        return Result::failed(runtime_call::unexpectedStatus(result.status));
    }
    for (const std::uint32_t status : statuses) {
        // One status outside the range refuses the whole batch. A write that the runtime itself
        // reports as failed is inside the range and reaches the caller in its slot.
        if (status < 1 || status > VESK_RUNTIME_DECISION_WRITE_FAILED) {
            return Result::failed(runtime_call::malformedAnswer(result.status));
        }
    }
    return Result::success(std::move(statuses));
}

// Passes an edit or other change of one message on to the runtime. The expected revision and the
// new one both travel with it, and the comparison is left to the entry.
RuntimeResult<std::uint32_t> Runtime::admitLiveMutation(const LiveMessageMutation& mutation,
                                                        RuntimeGeneration generation) {
    const auto fill = [&](VeskRuntimeApplyMessageMutationRequestV1& request, RequestTexts& texts) {
        request.mutationKind = mutation.kind;
        request.expectedRevision = mutation.expectedRevision;
        request.revision = mutation.revision;
        request.resumeCursor = texts.text(mutation.resumeCursor);
        request.conversationId = texts.text(mutation.chatId);
        request.messageId = texts.text(mutation.messageId);
        request.mutationId = texts.text(mutation.clientMutationId);
        request.actorUserId = texts.text(mutation.actorUserId);
        request.senderDeviceId = texts.text(mutation.senderDeviceId);
        // The mutation's userId and deviceId are the recipient's. The one who made the change is
        // named by actorUserId and senderDeviceId above, so the two pairs must not be swapped.
        request.recipientUserId = texts.text(mutation.userId);
        request.recipientDeviceId = texts.text(mutation.deviceId);
        request.mutatedAt = texts.text(mutation.mutationTime);
        request.payload = texts.bytes(mutation.bytes);
    };
    return statusCall<VeskRuntimeApplyMessageMutationRequestV1, VeskRuntimeApplyMessageMutationResultV1>(
        handle_, checkGeneration(generation).has_value(), VESK_RUNTIME_APPLY_MUTATION_STALE, generation.value,
        entries_.applyMessageMutationV1, VESK_RUNTIME_APPLY_MUTATION_FAILED, fill);
}

// Moves the stored resume position for one user and device. `mode` is converted without a range
// check, so the caller must pass a value the entry knows.
RuntimeResult<std::uint32_t> Runtime::advanceResumeCursor(std::int32_t mode, const QString& userId,
                                                          const QString& deviceId, const QString& resumeCursor,
                                                          RuntimeGeneration generation) {
    const auto fill = [&](VeskRuntimeAdvanceResumeCursorRequestV1& request, RequestTexts& texts) {
        request.boundary = static_cast<std::uint32_t>(mode);
        request.recipientUserId = texts.text(userId);
        request.recipientDeviceId = texts.text(deviceId);
        request.resumeCursor = texts.text(resumeCursor);
    };
    return statusCall<VeskRuntimeAdvanceResumeCursorRequestV1, VeskRuntimeAdvanceResumeCursorResultV1>(
        handle_, checkGeneration(generation).has_value(), VESK_RUNTIME_ADVANCE_STALE, generation.value,
        entries_.advanceResumeCursorV1, VESK_RUNTIME_ADVANCE_FAILED, fill);
}

// Tells the runtime that a loaded event is no longer needed. Only the event's generation and
// cursor are sent, so the event must be passed as loadCriticalApplicationEvents returned it; its
// type and payload play no part.
RuntimeResult<std::uint32_t> Runtime::releaseCriticalApplicationEvent(const CriticalApplicationEvent& event,
                                                                      const QString& userId, const QString& deviceId,
                                                                      RuntimeGeneration generation) {
    const auto fill = [&](VeskRuntimeReleaseApplicationEventRequestV1& request, RequestTexts& texts) {
        // The event's own number, not the runtime's generation, which statusCall sets in a
        // separate field.
        request.eventGeneration = event.generation;
        request.recipientUserId = texts.text(userId);
        request.recipientDeviceId = texts.text(deviceId);
        request.resumeCursor = texts.text(event.resumeCursor);
    };
    return statusCall<VeskRuntimeReleaseApplicationEventRequestV1, VeskRuntimeReleaseApplicationEventResultV1>(
        handle_, checkGeneration(generation).has_value(), VESK_RUNTIME_RELEASE_EVENT_STALE, generation.value,
        entries_.releaseApplicationEventV1, VESK_RUNTIME_RELEASE_EVENT_FAILED, fill);
}

// Hands over a replayed record together with the reason it was set aside. The payload goes as raw
// bytes and is not parsed here.
RuntimeResult<std::uint32_t> Runtime::quarantineReplayRecord(const QByteArray& payload, const QString& eventType,
                                                             std::int32_t reason, const QString& userId,
                                                             const QString& deviceId, const QString& resumeCursor,
                                                             RuntimeGeneration generation) {
    const auto fill = [&](VeskRuntimeQuarantineReplayRecordRequestV1& request, RequestTexts& texts) {
        request.reason = static_cast<std::uint32_t>(reason);
        request.recipientUserId = texts.text(userId);
        request.recipientDeviceId = texts.text(deviceId);
        request.resumeCursor = texts.text(resumeCursor);
        // A type the runtime could not keep as a text travels as the empty type.
        request.eventType = texts.text(eventType.contains(QChar(u'\0')) ? QString() : eventType);
        // This request has separate fields for pointer and length, so the byte view is taken
        // apart. The bytes are still obtained through `texts`, as in the other calls.
        const VeskRuntimeBytes bytes = texts.bytes(payload);
        request.payload = bytes.data;
        request.payloadLength = bytes.length;
    };
    return statusCall<VeskRuntimeQuarantineReplayRecordRequestV1, VeskRuntimeQuarantineReplayRecordResultV1>(
        handle_, checkGeneration(generation).has_value(), VESK_RUNTIME_QUARANTINE_STALE, generation.value,
        entries_.quarantineReplayRecordV1, VESK_RUNTIME_QUARANTINE_FAILED, fill);
}

// Loads at most one stored event in up to two calls: the first offers no buffer and learns the
// payload's size, the second fetches it.
RuntimeResult<std::optional<CriticalApplicationEvent>> Runtime::loadCriticalApplicationEvents(
    const QString& userId, const QString& deviceId, RuntimeGeneration generation) {
    using Result = RuntimeResult<std::optional<CriticalApplicationEvent>>;
    // Here a stale generation is a failure, while the status calls above return it as a success
    // value.
    if (const std::optional<RuntimeFailure> failure = checkGeneration(generation)) return Result::failed(*failure);
    RequestTexts texts;
    QByteArray buffer;
    std::uint64_t written = 0;
    auto request = runtime_call::framed<VeskRuntimeLoadApplicationEventsRequestV1>(1);
    request.generation = generation.value;
    request.recipientUserId = texts.text(userId);
    request.recipientDeviceId = texts.text(deviceId);
    // The runtime reports the written length through this pointer, outside the result. The request
    // is used for both calls, so `written` must outlive them both.
    request.payloadLength = &written;
    auto result = runtime_call::framed<VeskRuntimeLoadApplicationEventsResultV1>(1);
    if (const auto failure =
            runtime_call::returnFailure(entries_.loadApplicationEventsV1(handle_, &request, &result))) {
        return Result::failed(*failure);
    }
    // Only a stated length within the bound is fetched, with a buffer of exactly that length.
    if (result.status == VESK_RUNTIME_LOAD_EVENT_BUFFER_TOO_SMALL && result.payloadSize >= 1 &&
        result.payloadSize <= kMaxEventPayloadBytes) {
        // The size has been checked against the bound before this allocation. The bytes start
        // uninitialized, and readLoadedEvent accepts them only when the written count equals the
        // buffer's full size.
        buffer = QByteArray(static_cast<qsizetype>(result.payloadSize), Qt::Uninitialized);
        request.payloadBuffer = reinterpret_cast<std::uint8_t*>(buffer.data());
        request.payloadCapacity = static_cast<std::uint64_t>(buffer.size());
        // The count and the result are both reset, so nothing from the first answer can make the
        // second look complete.
        written = 0;
        result = runtime_call::framed<VeskRuntimeLoadApplicationEventsResultV1>(1);
        if (const auto failure =
                runtime_call::returnFailure(entries_.loadApplicationEventsV1(handle_, &request, &result))) {
            return Result::failed(*failure);
        }
    }
    // If no second call was made, the buffer is still empty, and a stated size of 0 or above the
    // bound ends as an unexpected status.
    return readLoadedEvent(result, written, buffer);
}

// Asks the runtime to recover its inbound state and say where to resume. The result fails only for
// a missing runtime or a bad return code; otherwise the outcome field tells what happened.
RuntimeResult<InboundRecovery> Runtime::recoverInbound(const QString& userId, const QString& deviceId,
                                                       RuntimeGeneration generation) {
    using Result = RuntimeResult<InboundRecovery>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    // Gives the same outcome as a stale answer from the runtime, without making the call.
    if (checkGeneration(generation)) {
        return Result::success(
            InboundRecovery{static_cast<std::int32_t>(InboundRecoveryOutcome::StaleGeneration), QString(), 0});
    }
    RequestTexts texts;
    // The request and the result are both framed as version 2, unlike the other calls here; the
    // version has to match the V2 types and the V2 entry.
    auto request = runtime_call::framed<VeskRuntimeRecoverInboundRequestV2>(2);
    request.generation = generation.value;
    request.recipientUserId = texts.text(userId);
    request.recipientDeviceId = texts.text(deviceId);
    auto result = runtime_call::framed<VeskRuntimeRecoverInboundResultV2>(2);
    if (const auto failure = runtime_call::returnFailure(entries_.recoverInboundV2(handle_, &request, &result))) {
        return Result::failed(*failure);
    }
    return Result::success(readInboundRecovery(result));
}

}  // namespace vesk::kit
