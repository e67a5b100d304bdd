// The conversation stream entries (events, conversation state, resume cursor, quarantine, history
// page, message lookup, chat summaries of both versions, message mutations) over whatever a C
// caller may pass, on one open, bound handle over the test host: Bob's of the account road, whose
// store holds, put there through the real account entries, a chat (kRoadChatId) with a text from
// Alice and a newer one she revoked, so the chat summaries and their revoked times have a chat to
// read (the seeds chat-summaries-v1 and -v2 ask for it). The first byte picks the entry; the
// input fills the request's and the result's words and fields, every view points into the input's
// own bytes (or is null) with a length the input chooses, an array of views has a count the input
// chooses (at times past the entry's limit) and views of the same kind, every output buffer is
// real memory of the capacity the request names, and the generation is mostly the current one so
// calls reach the store.
// Properties: no crash, sanitizer report or hang; a request or result whose header is refused
// answers the frame's code and leaves the result as it was; a call that ran writes a well-formed
// header, a status within the entry's range and nothing past the result's minimum.
#include "runtime/handle/account_c_road.h"

#include "fuzz_check.h"
#include "fuzz_frame.h"
#include "fuzz_input.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace vesk::runtime::testing;

namespace {

// The road for the whole process; the entries run on Bob's handle.
struct Runtime {
    CRoad road{[](const std::string& failure) { FUZZ_SET_UP(false, failure.c_str()); }};
    VeskRuntimeHandle* handle = nullptr;
    std::uint64_t generation = 0;

    Runtime() {
        FUZZ_SET_UP(road.open(), "the account road");
        const auto kept = road.alice.sendText(road.bob, "words kept");
        road.deliver(*kept, kept->messageId);
        const auto revoked = road.alice.sendText(road.bob, "words revoked");
        road.deliver(*revoked, revoked->messageId);
        const auto revoke =
            road.alice.sendMutation(road.bob, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, revoked->messageId, 0, "");
        road.deliver(*revoke, revoked->messageId);
        const CProfile::ChatSummary summary = road.bob.chatSummary();
        FUZZ_SET_UP(summary.itemMessageId == kept->messageId && !summary.revokedAt.empty(),
                    "a chat whose newest text is revoked");
        handle = road.bob.handle();
        generation = road.bob.generation();
    }
};

Runtime& runtime() {
    static Runtime instance;
    return instance;
}

using Call = std::uint32_t (*)(VeskRuntimeHandle*, const void*, void*);

// An output buffer of a request: the pointer's offset and its capacity's offset.
struct Buffer {
    std::size_t pointer;
    std::size_t capacity;
    std::size_t elementSize;
};

// An input array of records: the pointer's offset, its count's offset, the record's size and the
// offsets of the text views inside a record (its other bytes come from the input).
struct ViewArray {
    std::size_t pointer;
    std::size_t count;
    std::size_t elementSize;
    std::vector<std::size_t> views;
};

struct Entry {
    Call call;
    std::size_t requestSize;
    std::size_t resultSize;
    std::vector<std::size_t> views;          // offsets of text and byte views
    std::vector<Buffer> buffers;             // caller-owned output buffers
    std::vector<std::size_t> lengthOutputs;  // offsets of u64* outputs
    std::uint32_t maxStatus;
    std::vector<ViewArray> viewArrays = {};
    std::uint32_t version = 1;  // of the request and the result
};

#define VESK_ENTRY(function, Request, Result)                                                         \
    [](VeskRuntimeHandle* h, const void* q, void* r) {                                             \
        return function(h, static_cast<const Request*>(q), static_cast<Result*>(r));               \
    },                                                                                             \
        sizeof(Request), sizeof(Result)

const std::vector<Entry>& entries() {
    static const std::vector<Entry> table = {
        {VESK_ENTRY(vesk_runtime_handle_admit_live_event_v1, VeskRuntimeAdmitLiveEventRequestV1,
                    VeskRuntimeAdmitLiveEventResultV1), {24, 40, 56, 72, 88}, {}, {}, 11},
        {VESK_ENTRY(vesk_runtime_handle_admit_send_decision_v1, VeskRuntimeAdmitSendDecisionRequestV1,
                    VeskRuntimeAdmitSendDecisionResultV1), {48, 64, 80, 96, 112}, {}, {}, 11},
        {VESK_ENTRY(vesk_runtime_handle_load_application_events_v1, VeskRuntimeLoadApplicationEventsRequestV1,
                    VeskRuntimeLoadApplicationEventsResultV1), {24, 40}, {{56, 64, 1}}, {72}, 5},
        {VESK_ENTRY(vesk_runtime_handle_release_application_event_v1, VeskRuntimeReleaseApplicationEventRequestV1,
                    VeskRuntimeReleaseApplicationEventResultV1), {32, 48, 64}, {}, {}, 5},
        {VESK_ENTRY(vesk_runtime_handle_write_direct_relation_decision_v1,
                    VeskRuntimeWriteDirectRelationDecisionRequestV1, VeskRuntimeWriteDirectRelationDecisionResultV1),
         {48, 64, 80}, {}, {}, 8},
        {VESK_ENTRY(vesk_runtime_handle_write_direct_relation_decisions_v1,
                    VeskRuntimeWriteDirectRelationDecisionsRequestV1, VeskRuntimeWriteDirectRelationDecisionsResultV1),
         {24, 40}, {{72, 80, sizeof(std::uint32_t)}}, {}, 4,
         {{56, 64, sizeof(VeskRuntimeRelationDecisionV1), {24}}}},
        {VESK_ENTRY(vesk_runtime_handle_read_direct_relation_decision_v1, VeskRuntimeReadDirectRelationDecisionRequestV1,
                    VeskRuntimeReadDirectRelationDecisionResultV1), {24}, {}, {}, 5},
        {VESK_ENTRY(vesk_runtime_handle_record_conversation_read_v1, VeskRuntimeRecordConversationReadRequestV1,
                    VeskRuntimeRecordConversationReadResultV1), {24, 40, 56}, {}, {}, 6},
        {VESK_ENTRY(vesk_runtime_handle_record_conversation_reads_v1, VeskRuntimeRecordConversationReadsRequestV1,
                    VeskRuntimeRecordConversationReadsResultV1), {}, {{40, 48, sizeof(std::uint32_t)}}, {}, 6,
         {{24, 32, sizeof(VeskRuntimeServerReadPointV1), {0, 16, 32}}}},
        {VESK_ENTRY(vesk_runtime_handle_mark_conversation_read_reported_v1,
                    VeskRuntimeMarkConversationReadReportedRequestV1, VeskRuntimeMarkConversationReadReportedResultV1),
         {24, 40, 56}, {}, {}, 6},
        {VESK_ENTRY(vesk_runtime_handle_read_conversation_unread_v1, VeskRuntimeReadConversationUnreadRequestV1,
                    VeskRuntimeReadConversationUnreadResultV1), {24}, {}, {}, 6},
        {VESK_ENTRY(vesk_runtime_handle_record_message_read_v1, VeskRuntimeRecordMessageReadRequestV1,
                    VeskRuntimeRecordMessageReadResultV1), {24, 40}, {}, {}, 6},
        {VESK_ENTRY(vesk_runtime_handle_list_pending_conversation_reads_v1,
                    VeskRuntimeListPendingConversationReadsRequestV1, VeskRuntimeListPendingConversationReadsResultV1),
         {}, {}, {}, 6},
        {VESK_ENTRY(vesk_runtime_handle_presume_conversation_removal_v1,
                    VeskRuntimePresumeConversationRemovalRequestV1, VeskRuntimePresumeConversationRemovalResultV1),
         {24}, {}, {}, 5},
        {VESK_ENTRY(vesk_runtime_handle_record_conversation_removal_v1, VeskRuntimeRecordConversationRemovalRequestV1,
                    VeskRuntimeRecordConversationRemovalResultV1), {24, 40, 56}, {}, {}, 5},
        {VESK_ENTRY(vesk_runtime_handle_read_conversation_removal_v1, VeskRuntimeReadConversationRemovalRequestV1,
                    VeskRuntimeReadConversationRemovalResultV1), {24}, {}, {}, 5},
        {VESK_ENTRY(vesk_runtime_handle_retire_conversation_removal_v1, VeskRuntimeRetireConversationRemovalRequestV1,
                    VeskRuntimeRetireConversationRemovalResultV1), {24, 40}, {}, {}, 5},
        {VESK_ENTRY(vesk_runtime_handle_advance_resume_cursor_v1, VeskRuntimeAdvanceResumeCursorRequestV1,
                    VeskRuntimeAdvanceResumeCursorResultV1), {32, 48, 64}, {}, {}, 8},
        {VESK_ENTRY(vesk_runtime_handle_recover_inbound_v1, VeskRuntimeRecoverInboundRequestV1,
                    VeskRuntimeRecoverInboundResultV1), {24, 40}, {}, {}, 7},
        {VESK_ENTRY(vesk_runtime_handle_quarantine_replay_record_v1, VeskRuntimeQuarantineReplayRecordRequestV1,
                    VeskRuntimeQuarantineReplayRecordResultV1), {32, 48, 64, 80, 96}, {}, {}, 7},
        {VESK_ENTRY(vesk_runtime_handle_read_history_page_v1, VeskRuntimeReadHistoryPageRequestV1,
                    VeskRuntimeReadHistoryPageResultV1), {24, 40},
         {{64, 72, sizeof(VeskRuntimeHistoryItemV1)}, {80, 88, 1}}, {96}, 6},
        {VESK_ENTRY(vesk_runtime_handle_look_up_message_v1, VeskRuntimeLookUpMessageRequestV1,
                    VeskRuntimeLookUpMessageResultV1), {24}, {}, {}, 5},
        {VESK_ENTRY(vesk_runtime_handle_read_chat_summaries_v1, VeskRuntimeReadChatSummariesRequestV1,
                    VeskRuntimeReadChatSummariesResultV1), {},
         {{40, 48, sizeof(VeskRuntimeChatSummaryV1)}, {56, 64, 1}}, {72}, 5,
         {{24, 32, sizeof(VeskRuntimeText), {0}}}},
        {VESK_ENTRY(vesk_runtime_handle_read_chat_summaries_v2, VeskRuntimeReadChatSummariesRequestV2,
                    VeskRuntimeReadChatSummariesResultV2), {},
         {{40, 48, sizeof(VeskRuntimeChatSummaryV2)}, {56, 64, 1}}, {72}, 5,
         {{24, 32, sizeof(VeskRuntimeText), {0}}}, 2},
        {VESK_ENTRY(vesk_runtime_handle_create_message_mutation_v1, VeskRuntimeCreateMessageMutationRequestV1,
                    VeskRuntimeCreateMessageMutationResultV1), {40, 56, 72, 88, 104, 120, 136, 152}, {}, {}, 7},
        {VESK_ENTRY(vesk_runtime_handle_list_outbound_message_mutations_v1,
                    VeskRuntimeListOutboundMessageMutationsRequestV1, VeskRuntimeListOutboundMessageMutationsResultV1),
         {24}, {{40, 48, 1}}, {56}, 5},
        {VESK_ENTRY(vesk_runtime_handle_complete_outbound_message_mutation_v1,
                    VeskRuntimeCompleteOutboundMessageMutationRequestV1,
                    VeskRuntimeCompleteOutboundMessageMutationResultV1), {48, 64, 80, 96}, {}, {}, 9},
        {VESK_ENTRY(vesk_runtime_handle_apply_message_mutation_v1, VeskRuntimeApplyMessageMutationRequestV1,
                    VeskRuntimeApplyMessageMutationResultV1), {40, 56, 72, 88, 104, 120, 136, 152, 168, 184}, {}, {},
         11},
    };
    return table;
}

void put(std::vector<std::uint8_t>& bytes, std::size_t offset, const void* value, std::size_t size) {
    std::memcpy(bytes.data() + offset, value, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Runtime& rt = runtime();
    FUZZ_SET_UP(rt.handle != nullptr, "an open handle");
    FuzzInput in(data, size);
    const Entry& entry = entries()[in.u8() % entries().size()];

    // The views' bytes: one pool the views point into; kept alive for the call.
    const std::string pool = in.bytes(70000);
    std::vector<std::uint8_t> request(entry.requestSize + kTail);
    for (std::uint8_t& b : request) b = in.u8();
    const Words requestWords = wordsFrom(in, static_cast<std::uint32_t>(entry.requestSize), entry.version);
    put(request, 0, &requestWords, sizeof requestWords);
    if ((in.u8() & 3) != 0) put(request, 16, &rt.generation, sizeof rt.generation);
    for (const std::size_t offset : entry.views) {
        const std::uint8_t shape = in.u8();
        const std::uint64_t length = (shape & 1) ? in.u32() : std::min<std::uint64_t>(in.u16(), pool.size());
        const char* pointer = (shape & 2) ? nullptr : pool.data();
        const std::uint64_t bounded = pointer == nullptr ? length : std::min<std::uint64_t>(length, pool.size());
        put(request, offset, &pointer, sizeof pointer);
        put(request, offset + 8, &bounded, sizeof bounded);
    }
    std::vector<std::vector<std::uint8_t>> arrays;
    for (const ViewArray& array : entry.viewArrays) {
        const std::uint64_t count = in.u8() % 112;
        std::vector<std::uint8_t>& records = arrays.emplace_back(count * array.elementSize);
        for (std::uint8_t& byte : records) byte = (in.u8() & 3) == 0 ? in.u8() % 6 : 0;
        for (std::uint64_t index = 0; index < count; ++index) {
            for (const std::size_t offset : array.views) {
                const std::uint8_t shape = in.u8();
                const std::size_t start = std::min<std::size_t>(in.u8(), pool.size());
                const char* pointer = (shape & 7) == 0 ? nullptr : pool.data() + start;
                const std::uint64_t length =
                    pointer == nullptr ? (shape & 8) : std::min<std::uint64_t>(in.u8(), pool.size() - start);
                put(records, index * array.elementSize + offset, &pointer, sizeof pointer);
                put(records, index * array.elementSize + offset + 8, &length, sizeof length);
            }
        }
        const std::uint8_t* pointer = (in.u8() & 15) == 0 ? nullptr : records.data();
        put(request, array.pointer, &pointer, sizeof pointer);
        put(request, array.count, &count, sizeof count);
    }
    std::array<std::vector<std::uint8_t>, 2> outputs;
    for (std::size_t i = 0; i < entry.buffers.size(); ++i) {
        const Buffer& buffer = entry.buffers[i];
        const std::uint64_t count = in.u16() % 80;
        outputs[i].assign(count * buffer.elementSize, 0);
        std::uint8_t* pointer = (in.u8() & 7) == 0 ? nullptr : outputs[i].data();
        const std::uint64_t capacity = pointer == nullptr ? (in.u8() & 1) * count : count;
        put(request, buffer.pointer, &pointer, sizeof pointer);
        put(request, buffer.capacity, &capacity, sizeof capacity);
    }
    std::uint64_t length = 0;
    for (const std::size_t offset : entry.lengthOutputs) {
        std::uint64_t* pointer = (in.u8() & 15) == 0 ? nullptr : &length;
        put(request, offset, &pointer, sizeof pointer);
    }

    std::vector<std::uint8_t> result(entry.resultSize + kTail);
    for (std::uint8_t& b : result) b = in.u8();
    const Words resultWords = wordsFrom(in, static_cast<std::uint32_t>(entry.resultSize), entry.version);
    put(result, 0, &resultWords, sizeof resultWords);
    const std::vector<std::uint8_t> before = result;

    const std::uint32_t code = entry.call(rt.handle, request.data(), result.data());
    const std::uint32_t requestCheck =
        expectedCheck(&requestWords, static_cast<std::uint32_t>(entry.requestSize), entry.version);
    if (requestCheck != VESK_RUNTIME_RETURN_RAN) {
        FUZZ_CHECK(code == requestCheck);
    }
    if (code != VESK_RUNTIME_RETURN_RAN) {
        if (code != VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO) {
            FUZZ_CHECK(result == before);
        }
        return 0;
    }
    Words written;
    std::memcpy(&written, result.data(), sizeof written);
    FUZZ_CHECK(written.size == resultWords.size && written.version == entry.version && written.reserved0 == 0 &&
               written.reserved1 == 0);
    std::uint32_t status = 0;
    std::memcpy(&status, result.data() + 16, sizeof status);
    FUZZ_CHECK(status >= 1 && status <= entry.maxStatus);
    FUZZ_CHECK(std::memcmp(result.data() + entry.resultSize, before.data() + entry.resultSize, kTail) == 0);
    return 0;
}
