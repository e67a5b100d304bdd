// The C entries of a conversation's read point, removal point and direct relation decision, and
// the server read points and decisions of many conversations at once.
//
// One shape for the eleven single entries: the common frame, the result header with the entry's initial status,
// the views checked in field order (the first failure leaves the initial status), one operation
// of the composition under a lease on the request's generation, and its answer mapped into the
// status. The read and removal entries pass the store's status through (a number outside the
// family's range becomes its failure status). An exception answers the entry's failure status.
// The batched decision write and read-point record check their request whole (the recipient,
// the count, the status buffer) and each record on its own: one that breaks a rule answers
// INVALID in its status.
#include <vesk/runtime.h>

#include "core/enum_number.h"
#include "handle/entry_frame.h"
#include "handle/stream_entry_support.h"

#include <algorithm>
#include <vector>

namespace vesk::runtime {
namespace {

constexpr std::uint32_t kConversationStateVersion = kConversationStreamStructVersion;

// The frame of a request whose only frame setting is its version. The single decision write builds
// its own instead, because it also passes a test of a reserved field.
template <FramedStruct Request>
constexpr RequestFrame<Request> kPlainRequest{kConversationStateVersion};

// For the entries whose result carries nothing but a status. `initial` is what the caller reads
// when the work returns early, so the early returns below need not set a status themselves.
constexpr ResultFrame<VeskRuntimeStatusResultV1> statusFrame(std::uint32_t initial) {
    return {kConversationStateVersion, &VeskRuntimeStatusResultV1::status, initial};
}

// Runs `work` and puts `failed` into the status when it throws: the frame's own catch would put
// back the initial status, which for these entries means "invalid request".
template <typename Result, typename Work>
EntryReturn guarded(Result& out, std::uint32_t failed, Work&& work) {
    try {
        work();
    } catch (...) {
        // Only the status is replaced; other result fields keep what the work had written. The
        // entries using this therefore fill such fields after their last call into the
        // composition.
        out.status = failed;
    }
    // A failure is told through the status alone: the entry itself still counts as having run.
    return EntryReturn::ran;
}

// The two enums are matched by number, not by name, so their values from done to stale must keep
// the same meaning on both sides. A value renumbered or inserted in one of them alone would pass
// the range test and reach the host as a different answer.
std::uint32_t readsStatusOf(ConversationReadStatus status) {
    const std::uint32_t number = numberOf(status);
    return number >= numberOf(ReadsStatus::done) && number <= numberOf(ReadsStatus::stale)
               ? number
               : numberOf(ReadsStatus::failed);
}

// The same match by number as readsStatusOf, for the removal family: ConversationRemovalStatus and
// RemovalStatus have to be changed together.
std::uint32_t removalStatusOf(ConversationRemovalStatus status) {
    const std::uint32_t number = numberOf(status);
    return number >= numberOf(RemovalStatus::done) && number <= numberOf(RemovalStatus::stale)
               ? number
               : numberOf(RemovalStatus::failed);
}

// Dereferences the composition without a test, so each entry checks handle->composition before it
// gets here.
ConversationStateOperations& stateOf(VeskRuntimeHandle& handle) { return handle.composition->conversationState(); }

// Mapped case by case because the two enums use different names for the same outcome. There is no
// default label, which lets a compiler warn about an unhandled new answer; until it is handled,
// such an answer leaves the switch and becomes failed.
DecisionWriteStatus decisionWriteStatusOf(DecisionWriteAnswer answer) {
    switch (answer) {
        case DecisionWriteAnswer::stored: return DecisionWriteStatus::stored;
        case DecisionWriteAnswer::same: return DecisionWriteStatus::same;
        case DecisionWriteAnswer::newerStored: return DecisionWriteStatus::newerKept;
        case DecisionWriteAnswer::conflicting: return DecisionWriteStatus::conflictKept;
        case DecisionWriteAnswer::invalid: return DecisionWriteStatus::invalid;
        case DecisionWriteAnswer::deviceMismatch: return DecisionWriteStatus::otherDevice;
        case DecisionWriteAnswer::staleGeneration: return DecisionWriteStatus::stale;
        case DecisionWriteAnswer::failed: break;
    }
    return DecisionWriteStatus::failed;
}

// The code arrives unsigned and is compared unsigned, before the callers cast it to int32. With a
// non-negative maximum, 4294967295 is refused as too large instead of slipping through as -1.
bool decisionCodeInRange(std::uint32_t code) {
    return code >= static_cast<std::uint32_t>(kRelationDecisionCodeMin) &&
           code <= static_cast<std::uint32_t>(kRelationDecisionCodeMax);
}

// A batch request's records and status words: both present, 1..maximum records, room for a status
// per record.
bool batchShaped(const void* records, std::uint64_t count, std::uint64_t maximum, const std::uint32_t* statuses,
                 std::uint64_t statusCapacity) noexcept {
    // The capacity may exceed the count: 3 records with room for 5 statuses pass, and the last two
    // words stay untouched. Room for 2 fails the whole request, so the write loop needs no bounds
    // test of its own.
    return records != nullptr && count != 0 && count <= maximum && statuses != nullptr && statusCapacity >= count;
}

// Each record's status word: its answer's for a record that was passed on (in order), `invalid`
// for one that broke a rule.
template <typename Answer, typename StatusOf>
void writeBatchStatuses(std::uint32_t* statuses, const std::vector<bool>& passedOn, const std::vector<Answer>& answers,
                        std::uint32_t invalid, StatusOf statusOf) {
    // `index` walks all records while `next` walks only the answers. With passedOn {true, false,
    // true} and answers {stored, same}, the words become stored, invalid, same. There must be
    // exactly one answer per true flag, or answers[next++] reads past the end; both callers
    // compare the sizes first.
    std::size_t next = 0;
    for (std::size_t index = 0; index < passedOn.size(); ++index) {
        statuses[index] = passedOn[index] ? statusOf(answers[next++]) : invalid;
    }
}

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

// Stores one decision for one recipient device. The request's texts are copied into strings,
// checked, then moved into the decision handed to the composition, whose answer becomes the
// status.
extern "C" std::uint32_t vesk_runtime_handle_write_direct_relation_decision_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeWriteDirectRelationDecisionRequestV1* request,
    VeskRuntimeWriteDirectRelationDecisionResultV1* result) {
    // The second member is a test of the request itself, met only when reserved2 is zero. The body
    // below does not look at that field again.
    static constexpr RequestFrame<VeskRuntimeWriteDirectRelationDecisionRequestV1> kRequest{
        kConversationStateVersion,
        [](const VeskRuntimeWriteDirectRelationDecisionRequestV1& r) noexcept { return r.reserved2 == 0; }};
    return runHandleEntry(
        handle, request, kRequest, result, statusFrame(numberOf(DecisionWriteStatus::invalid)),
        [handle, request](VeskRuntimeStatusResultV1& out) {
            // Tested outside guarded(), since stateOf() would dereference the null pointer. A
            // handle without a composition is told through the entry's return value, not through
            // the status.
            if (!handle->composition) return EntryReturn::nullPointer;
            return guarded(out, numberOf(DecisionWriteStatus::failed), [&] {
                // Each text is read only when the one before it was valid, so the last optional
                // stands for the whole chain: if conversationId holds a value, userId and deviceId
                // do too, and the moves below are sound.
                std::optional<std::string> userId = requiredText(request->recipientUserId);
                std::optional<std::string> deviceId = userId ? requiredText(request->recipientDeviceId) : std::nullopt;
                std::optional<std::string> conversationId =
                    deviceId ? requiredText(request->conversationId) : std::nullopt;
                if (!conversationId || !decisionCodeInRange(request->decisionCode)) return;
                // relationRevision and decisionVersion are passed on as they came; no range is
                // checked here. The cast to int32 keeps the code's value because
                // decisionCodeInRange has already accepted it.
                const DirectRelationDecision decision{std::move(*conversationId), std::move(*userId),
                                                      std::move(*deviceId),
                                                      static_cast<std::int32_t>(request->decisionCode),
                                                      request->relationRevision, request->decisionVersion};
                out.status = numberOf(
                    decisionWriteStatusOf(stateOf(*handle).writeDirectRelationDecision(request->generation, decision)));
            });
        });
}

// Stores many decisions for one recipient device. A fault in the shared part refuses the whole
// batch, while a fault in one record costs only that record. The status words are written at the
// very end, so they mean something only when the overall status is done.
extern "C" std::uint32_t vesk_runtime_handle_write_direct_relation_decisions_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeWriteDirectRelationDecisionsRequestV1* request,
    VeskRuntimeWriteDirectRelationDecisionsResultV1* result) {
    return runHandleEntry(
        handle, request, kPlainRequest<VeskRuntimeWriteDirectRelationDecisionsRequestV1>, result,
        statusFrame(numberOf(DecisionWritesStatus::invalid)), [handle, request](VeskRuntimeStatusResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            return guarded(out, numberOf(DecisionWritesStatus::failed), [&] {
                // These two stay const and are copied into each decision. Moving them, as the
                // single entry does, would leave every record after the first without a recipient.
                const std::optional<std::string> userId = requiredText(request->recipientUserId);
                const std::optional<std::string> deviceId =
                    userId ? requiredText(request->recipientDeviceId) : std::nullopt;
                // Returning here leaves the overall status at invalid and writes no status word,
                // as the status buffer itself may be what failed the test.
                if (!deviceId || !batchShaped(request->decisions, request->decisionCount,
                                              VESK_RUNTIME_DECISION_WRITES_MAX, request->statuses,
                                              request->statusCapacity)) {
                    return;
                }
                // `decisions` holds only the well-formed records, in request order, while `valid`
                // has one flag for every record. Together they let the answers be put back at the
                // right positions.
                std::vector<DirectRelationDecision> decisions;
                std::vector<bool> valid;
                for (std::uint64_t index = 0; index < request->decisionCount; ++index) {
                    const VeskRuntimeRelationDecisionV1& record = request->decisions[index];
                    std::optional<std::string> conversationId = requiredText(record.conversationId);
                    // reserved0 belongs to the record, not to the request, so it has to be tested
                    // here for each element.
                    const bool shaped =
                        conversationId && record.reserved0 == 0 && decisionCodeInRange(record.decisionCode);
                    // The flag is pushed before the skip. A refused record without a flag would
                    // shift the statuses of all the records after it.
                    valid.push_back(shaped);
                    if (!shaped) continue;
                    decisions.push_back(DirectRelationDecision{std::move(*conversationId), *userId, *deviceId,
                                                               static_cast<std::int32_t>(record.decisionCode),
                                                               record.relationRevision, record.decisionVersion});
                }
                // The call is made even when no record was well formed, with an empty list. An
                // empty answer then passes the size check and each record is reported invalid
                // under an overall done.
                const std::vector<DecisionWriteAnswer> answers =
                    stateOf(*handle).writeDirectRelationDecisions(request->generation, decisions);
                // Answers are matched to records by position alone, so a different count makes
                // them unusable. The batch fails before any status word is written.
                if (answers.size() != decisions.size()) {
                    out.status = numberOf(DecisionWritesStatus::failed);
                    return;
                }
                // all_of is true for an empty range, so without the first test a batch of nothing
                // but malformed records would be reported stale. When just some answers are stale,
                // the batch is not: those records carry stale in their own words.
                const bool stale =
                    !answers.empty() && std::all_of(answers.begin(), answers.end(), [](DecisionWriteAnswer answer) {
                        return answer == DecisionWriteAnswer::staleGeneration;
                    });
                if (stale) {
                    out.status = numberOf(DecisionWritesStatus::stale);
                    return;
                }
                writeBatchStatuses(request->statuses, valid, answers, numberOf(DecisionWriteStatus::invalid),
                                   [](DecisionWriteAnswer answer) { return numberOf(decisionWriteStatusOf(answer)); });
                // Done means that the words were written, not that every decision was stored; a
                // record may still say failed, conflictKept or invalid.
                out.status = numberOf(DecisionWritesStatus::done);
            });
        });
}

// Reads the decision stored for one conversation. Its code, revision and version are filled in
// only for a found answer, so the caller has to look at the status before the other fields.
extern "C" std::uint32_t vesk_runtime_handle_read_direct_relation_decision_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeReadDirectRelationDecisionRequestV1* request,
    VeskRuntimeReadDirectRelationDecisionResultV1* result) {
    static constexpr ResultFrame<VeskRuntimeReadDirectRelationDecisionResultV1> kResult{
        kConversationStateVersion, &VeskRuntimeReadDirectRelationDecisionResultV1::status,
        numberOf(DecisionReadStatus::invalid)};
    return runHandleEntry(
        handle, request, kPlainRequest<VeskRuntimeConversationRequestV1>, result, kResult,
        [handle, request](VeskRuntimeReadDirectRelationDecisionResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            return guarded(out, numberOf(DecisionReadStatus::failed), [&] {
                const std::optional<std::string> conversationId = requiredText(request->conversationId);
                if (!conversationId) return;
                const DirectRelationDecisionResult read =
                    stateOf(*handle).readDirectRelationDecision(request->generation, *conversationId);
                // Both the status and the value are required before the dereference. A found
                // status without a decision falls through to the last branch and is answered as
                // stale or failed, according to its reason.
                if (read.status == RecordLoadStatus::found && read.decision) {
                    out.decisionCode = static_cast<std::uint32_t>(read.decision->decisionCode);
                    out.relationRevision = read.decision->relationRevision;
                    out.decisionVersion = read.decision->decisionVersion;
                    out.status = numberOf(DecisionReadStatus::found);
                } else if (read.status == RecordLoadStatus::none) {
                    out.status = numberOf(DecisionReadStatus::none);
                } else {
                    // Staleness is recognised by the reason here, not by a load status. Any other
                    // reason counts as a plain failure.
                    out.status = numberOf(read.reason == kStaleGenerationReason ? DecisionReadStatus::stale
                                                                                : DecisionReadStatus::failed);
                }
            });
        });
}

// Records how far a conversation has been read, as a message id and its time. The store's own
// answer passes through readsStatusOf.
extern "C" std::uint32_t vesk_runtime_handle_record_conversation_read_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeRecordConversationReadRequestV1* request,
    VeskRuntimeRecordConversationReadResultV1* result) {
    return runHandleEntry(
        handle, request, kPlainRequest<VeskRuntimeRecordConversationReadRequestV1>, result,
        statusFrame(numberOf(ReadsStatus::invalid)), [handle, request](VeskRuntimeStatusResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            return guarded(out, numberOf(ReadsStatus::failed), [&] {
                const std::optional<std::string> conversationId = requiredText(request->conversationId);
                const std::optional<std::string> messageId =
                    conversationId ? requiredText(request->readUpToMessageId) : std::nullopt;
                // The time has its own length limit, while both ids use requiredText's default
                // one. The batch and the reported mark apply the same limit to it.
                const std::optional<std::string> at =
                    messageId ? requiredText(request->readUpToAt, kReadPointTimeMaxBytes) : std::nullopt;
                if (!at) return;
                out.status = readsStatusOf(
                    stateOf(*handle).recordConversationRead(request->generation, *conversationId, *messageId, *at));
            });
        });
}

// Records read points for many conversations. It follows the batched decision write, but the
// request has no shared recipient: each record is complete in itself.
extern "C" std::uint32_t vesk_runtime_handle_record_conversation_reads_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeRecordConversationReadsRequestV1* request,
    VeskRuntimeRecordConversationReadsResultV1* result) {
    return runHandleEntry(
        handle, request, kPlainRequest<VeskRuntimeRecordConversationReadsRequestV1>, result,
        statusFrame(numberOf(ReadsStatus::invalid)), [handle, request](VeskRuntimeStatusResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            return guarded(out, numberOf(ReadsStatus::failed), [&] {
                if (!batchShaped(request->points, request->pointCount, VESK_RUNTIME_READ_POINTS_MAX, request->statuses,
                                 request->statusCapacity)) {
                    return;
                }
                std::vector<ConversationReadPoint> points;
                std::vector<bool> valid;
                for (std::uint64_t index = 0; index < request->pointCount; ++index) {
                    const VeskRuntimeServerReadPointV1& record = request->points[index];
                    std::optional<std::string> conversationId = requiredText(record.conversationId);
                    std::optional<std::string> messageId =
                        conversationId ? requiredText(record.readUpToMessageId) : std::nullopt;
                    std::optional<std::string> at =
                        messageId ? requiredText(record.readUpToAt, kReadPointTimeMaxBytes) : std::nullopt;
                    // `at` is the last link of the chain, so its presence means that all three
                    // texts were valid. The flag goes in before the skip to keep one flag per
                    // record.
                    valid.push_back(at.has_value());
                    if (!at) continue;
                    ConversationReadPoint point;
                    point.conversation_id = std::move(*conversationId);
                    point.read_up_to_message_id = std::move(*messageId);
                    point.read_up_to_at = std::move(*at);
                    points.push_back(std::move(point));
                }
                // With no well-formed point the composition is not called at all. Such a batch
                // answers done with every word invalid, even if its generation is stale, because
                // nothing has looked at the generation.
                const std::vector<ConversationReadStatus> answers =
                    points.empty() ? std::vector<ConversationReadStatus>{}
                                   : stateOf(*handle).recordConversationReads(request->generation, points);
                // This check must come before writeBatchStatuses, which takes one answer for every
                // true flag without testing the bounds.
                if (answers.size() != points.size()) {
                    out.status = numberOf(ReadsStatus::failed);
                    return;
                }
                // Only the first answer is examined, unlike the decision batch, which wants all of
                // them stale. A stale first answer therefore discards the rest and leaves the
                // status words unwritten. The empty test comes first because front() on an empty
                // vector is undefined.
                if (!answers.empty() && answers.front() == ConversationReadStatus::staleGeneration) {
                    out.status = numberOf(ReadsStatus::stale);
                    return;
                }
                // A malformed record gets the family's invalid number, which is also the overall
                // initial status. The overall status tells the two apart: after done, an invalid
                // word speaks of that record alone.
                writeBatchStatuses(request->statuses, valid, answers, numberOf(ReadsStatus::invalid), &readsStatusOf);
                out.status = numberOf(ReadsStatus::done);
            });
        });
}

// Marks a read point as reported. The whole point is handed over, with time and message id, and
// not just the conversation.
extern "C" std::uint32_t vesk_runtime_handle_mark_conversation_read_reported_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeMarkConversationReadReportedRequestV1* request,
    VeskRuntimeMarkConversationReadReportedResultV1* result) {
    return runHandleEntry(
        handle, request, kPlainRequest<VeskRuntimeMarkConversationReadReportedRequestV1>, result,
        statusFrame(numberOf(ReadsStatus::invalid)), [handle, request](VeskRuntimeStatusResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            return guarded(out, numberOf(ReadsStatus::failed), [&] {
                std::optional<std::string> conversationId = requiredText(request->conversationId);
                std::optional<std::string> at =
                    conversationId ? requiredText(request->readUpToAt, kReadPointTimeMaxBytes) : std::nullopt;
                // The time is checked before the message id here, the reverse of the two record
                // entries. A present messageId proves that the other two texts were read, so all
                // three can be moved out below.
                std::optional<std::string> messageId = at ? requiredText(request->readUpToMessageId) : std::nullopt;
                if (!messageId) return;
                ConversationReadPoint point;
                point.conversation_id = std::move(*conversationId);
                point.read_up_to_at = std::move(*at);
                point.read_up_to_message_id = std::move(*messageId);
                out.status = readsStatusOf(stateOf(*handle).markConversationReadReported(request->generation, point));
            });
        });
}

// Reads one conversation's unread count. A count stands beside a done status only, so the caller
// must not take the number without checking the status.
extern "C" std::uint32_t vesk_runtime_handle_read_conversation_unread_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeReadConversationUnreadRequestV1* request,
    VeskRuntimeReadConversationUnreadResultV1* result) {
    static constexpr ResultFrame<VeskRuntimeReadConversationUnreadResultV1> kResult{
        kConversationStateVersion, &VeskRuntimeReadConversationUnreadResultV1::status, numberOf(ReadsStatus::invalid)};
    return runHandleEntry(
        handle, request, kPlainRequest<VeskRuntimeReadConversationUnreadRequestV1>, result, kResult,
        [handle, request](VeskRuntimeReadConversationUnreadResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            return guarded(out, numberOf(ReadsStatus::failed), [&] {
                const std::optional<std::string> conversationId = requiredText(request->conversationId);
                if (!conversationId) return;
                const ConversationUnreadResult unread =
                    stateOf(*handle).readConversationUnread(request->generation, *conversationId);
                out.status = readsStatusOf(unread.status);
                // Tests the store's own status rather than the mapped number, so a count is copied
                // only when the store really produced one.
                if (unread.status == ConversationReadStatus::done) {
                    out.unreadCount = unread.count;
                }
            });
        });
}

// Records one message of a conversation as read. Unlike the read point entries it takes no time,
// only the two ids.
extern "C" std::uint32_t vesk_runtime_handle_record_message_read_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeRecordMessageReadRequestV1* request,
    VeskRuntimeRecordMessageReadResultV1* result) {
    return runHandleEntry(
        handle, request, kPlainRequest<VeskRuntimeRecordMessageReadRequestV1>, result,
        statusFrame(numberOf(ReadsStatus::invalid)), [handle, request](VeskRuntimeStatusResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            return guarded(out, numberOf(ReadsStatus::failed), [&] {
                const std::optional<std::string> conversationId = requiredText(request->conversationId);
                const std::optional<std::string> messageId =
                    conversationId ? requiredText(request->messageId) : std::nullopt;
                if (!messageId) return;
                out.status =
                    readsStatusOf(stateOf(*handle).recordMessageRead(request->generation, *conversationId, *messageId));
            });
        });
}

extern "C" std::uint32_t vesk_runtime_handle_list_pending_conversation_reads_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeListPendingConversationReadsRequestV1* request,
    VeskRuntimeListPendingConversationReadsResultV1* result) {
    // The initial status is failed, not invalid, as the body has no request text to refuse. It
    // also makes guarded() unnecessary: when the work throws, the frame's own catch puts back
    // failed, which is the right answer here.
    static constexpr ResultFrame<VeskRuntimeListPendingConversationReadsResultV1> kResult{
        kConversationStateVersion, &VeskRuntimeListPendingConversationReadsResultV1::status,
        numberOf(ReadsStatus::failed)};
    return runHandleEntry(
        handle, request, kPlainRequest<VeskRuntimeListPendingConversationReadsRequestV1>, result, kResult,
        [handle, request](VeskRuntimeListPendingConversationReadsResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            std::vector<ConversationReadPoint> points;
            // Asks for at most one point, since the result has room for a single one.
            const ConversationReadStatus listed =
                stateOf(*handle).listPendingConversationReads(request->generation, 1, points);
            // Any answer other than done goes out through the usual mapping, with none of the text
            // fields filled.
            if (listed != ConversationReadStatus::done) {
                out.status = readsStatusOf(listed);
                return EntryReturn::ran;
            }
            if (points.empty()) {
                return EntryReturn::ran;
            }
            const ConversationReadPoint& point = points.front();
            // The tests run left to right and stop at the first failure. All three texts are
            // checked for emptiness before anything is copied, so a point with a missing part
            // never starts to fill the result.
            const bool copied = !point.conversation_id.empty() && !point.read_up_to_at.empty() &&
                                !point.read_up_to_message_id.empty() &&
                                copyFixedText(point.conversation_id, out.conversationId, out.conversationIdLength) &&
                                copyFixedText(point.read_up_to_at, out.readUpToAt, out.readUpToAtLength) &&
                                copyFixedText(point.read_up_to_message_id, out.readUpToMessageId,
                                              out.readUpToMessageIdLength);
            if (!copied) {
                // A copy can fail after earlier ones have already written their fields, for
                // instance when the time does not fit but the conversation id did. The result is
                // therefore set up anew, and the status is written after that so it is not
                // overwritten.
                writeResultHeader(out, kConversationStateVersion);
                out.status = numberOf(ReadsStatus::failed);
                return EntryReturn::ran;
            }
            out.status = numberOf(ReadsStatus::done);
            return EntryReturn::ran;
        });
}

// Presumes a conversation removed on its id alone; the request gives no time or message, unlike
// the recording entry below, which needs a removal point.
extern "C" std::uint32_t vesk_runtime_handle_presume_conversation_removal_v1(
    VeskRuntimeHandle* handle, const VeskRuntimePresumeConversationRemovalRequestV1* request,
    VeskRuntimePresumeConversationRemovalResultV1* result) {
    return runHandleEntry(
        handle, request, kPlainRequest<VeskRuntimeConversationRequestV1>, result,
        statusFrame(numberOf(RemovalStatus::invalid)), [handle, request](VeskRuntimeStatusResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            return guarded(out, numberOf(RemovalStatus::failed), [&] {
                const std::optional<std::string> conversationId = requiredText(request->conversationId);
                if (!conversationId) return;
                out.status = removalStatusOf(
                    stateOf(*handle).presumeConversationRemoval(request->generation, *conversationId));
            });
        });
}

// Records the point up to which a conversation is removed. The time is required, while the message
// id may be absent.
extern "C" std::uint32_t vesk_runtime_handle_record_conversation_removal_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeRecordConversationRemovalRequestV1* request,
    VeskRuntimeRecordConversationRemovalResultV1* result) {
    return runHandleEntry(
        handle, request, kPlainRequest<VeskRuntimeRecordConversationRemovalRequestV1>, result,
        statusFrame(numberOf(RemovalStatus::invalid)), [handle, request](VeskRuntimeStatusResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            return guarded(out, numberOf(RemovalStatus::failed), [&] {
                std::optional<std::string> conversationId = requiredText(request->conversationId);
                std::optional<std::string> at = conversationId ? requiredText(request->removedUpToAt) : std::nullopt;
                std::optional<std::string> messageId;
                // An absent message id is accepted and leaves messageId empty; a false return
                // means that the text was given but is not acceptable, and the status stays
                // invalid.
                if (!at || !optionalText(request->removedUpToMessageId, kStreamTextMaxBytes, messageId)) return;
                ConversationRemovalPoint point;
                point.conversation_id = std::move(*conversationId);
                point.removed_up_to_at = std::move(*at);
                // The point holds a plain string, so an absent id becomes the empty string. No
                // given id can look like that, since an empty view is not a valid text.
                point.removed_up_to_message_id = messageId.value_or(std::string());
                out.status = removalStatusOf(stateOf(*handle).recordConversationRemoval(request->generation, point));
            });
        });
}

// Tells whether a conversation has a stored removal.
extern "C" std::uint32_t vesk_runtime_handle_read_conversation_removal_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeReadConversationRemovalRequestV1* request,
    VeskRuntimeReadConversationRemovalResultV1* result) {
    static constexpr ResultFrame<VeskRuntimeReadConversationRemovalResultV1> kResult{
        kConversationStateVersion, &VeskRuntimeReadConversationRemovalResultV1::status,
        numberOf(RemovalStatus::invalid)};
    return runHandleEntry(
        handle, request, kPlainRequest<VeskRuntimeConversationRequestV1>, result, kResult,
        [handle, request](VeskRuntimeReadConversationRemovalResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            return guarded(out, numberOf(RemovalStatus::failed), [&] {
                const std::optional<std::string> conversationId = requiredText(request->conversationId);
                if (!conversationId) return;
                const ConversationRemovalResult read =
                    stateOf(*handle).readConversationRemoval(request->generation, *conversationId);
                out.status = removalStatusOf(read.status);
                // `removed` is also 0 after a failed or stale read, so 0 means "not removed" only
                // together with the status.
                out.removed = read.status == ConversationRemovalStatus::stored ? 1 : 0;
            });
        });
}

// Retires a conversation's removal, with an optional `laterThan` text that is handed on to the
// operation.
extern "C" std::uint32_t vesk_runtime_handle_retire_conversation_removal_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeRetireConversationRemovalRequestV1* request,
    VeskRuntimeRetireConversationRemovalResultV1* result) {
    return runHandleEntry(
        handle, request, kPlainRequest<VeskRuntimeRetireConversationRemovalRequestV1>, result,
        statusFrame(numberOf(RemovalStatus::invalid)), [handle, request](VeskRuntimeStatusResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            return guarded(out, numberOf(RemovalStatus::failed), [&] {
                const std::optional<std::string> conversationId = requiredText(request->conversationId);
                std::optional<std::string> laterThan;
                // An absent `laterThan` stays an empty optional all the way to the composition,
                // which can tell it from a given text. The recording entry instead flattens its
                // absent id to an empty string.
                if (!conversationId || !optionalText(request->laterThan, kStreamTextMaxBytes, laterThan)) return;
                out.status = removalStatusOf(
                    stateOf(*handle).retireConversationRemoval(request->generation, *conversationId, laterThan));
            });
        });
}
