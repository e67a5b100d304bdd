// The resume cursor, inbound recovery (both versions) and replay quarantine entries through the C
// interface.
#include "runtime/handle/stream_entry_fixture.h"

#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// Drives three C entry points for one recipient device: moving the stored resume cursor, asking
// for inbound recovery, and quarantining a replay record. Each helper fills a framed request with
// the fixture's generation, user and device, makes the call and hands back the status or the whole
// result. The cursor and records persist behind handle_, so the order of calls in a test matters:
// an advance is judged against the cursor an earlier one left. The return code and the result's
// status are separate answers. Stale checks come last, since stopGeneration() ends the generation
// that the requests name.
class ResumeEntries : public StreamEntryTest {
protected:
    // Hands back result.status and asserts nothing itself, because the table includes calls that
    // are refused. A caller that also cares about the return code passes code.
    std::uint32_t advance(std::uint32_t boundary, std::optional<std::string> cursor, std::uint32_t reserved2 = 0,
                          std::uint32_t* code = nullptr) {
        auto request = framed<VeskRuntimeAdvanceResumeCursorRequestV1>();
        request.generation = generation_;
        request.boundary = boundary;
        request.reserved2 = reserved2;
        request.recipientUserId = textView(userId_);
        request.recipientDeviceId = textView(deviceId_);
        cursor_ = cursor;
        // The view is a pointer and a length, so the string has to live until the call returns;
        // the member holds it. With no cursor the field stays as framed left it.
        if (cursor_) request.resumeCursor = textView(*cursor_);
        auto result = framed<VeskRuntimeAdvanceResumeCursorResultV1>();
        const std::uint32_t returned = vesk_runtime_handle_advance_resume_cursor_v1(handle_, &request, &result);
        if (code != nullptr) *code = returned;
        return result.status;
    }
    // Requires return code 0, so "no cursor" and "stale" reach the caller as statuses of a
    // successful call.
    VeskRuntimeRecoverInboundResultV1 recover() {
        auto request = framed<VeskRuntimeRecoverInboundRequestV1>();
        request.generation = generation_;
        request.recipientUserId = textView(userId_);
        request.recipientDeviceId = textView(deviceId_);
        auto result = framed<VeskRuntimeRecoverInboundResultV1>();
        EXPECT_EQ(vesk_runtime_handle_recover_inbound_v1(handle_, &request, &result), 0U);
        return result;
    }
    // Version 2: version 1's answer with the counts of skipped and failed envelopes.
    VeskRuntimeRecoverInboundResultV2 recoverWithCounts(std::uint32_t version = 2, std::uint32_t expectedCode = 0) {
        auto request = framed<VeskRuntimeRecoverInboundRequestV2>();
        // Only the request's version varies; the result stays at 2 below, so a version mismatch
        // can come from the request alone.
        request.version = version;
        request.generation = generation_;
        request.recipientUserId = textView(userId_);
        request.recipientDeviceId = textView(deviceId_);
        auto result = framed<VeskRuntimeRecoverInboundResultV2>();
        result.version = 2;
        result.skippedEnvelopes = 7;  // written over by a run
        EXPECT_EQ(vesk_runtime_handle_recover_inbound_v2(handle_, &request, &result), expectedCode);
        return result;
    }
    // A null device means the fixture's own. The return code must be 0 even for a refused record:
    // the reason for refusal is in the status.
    std::uint32_t quarantine(const std::string& cursor, const std::vector<std::uint8_t>& payload,
                             const std::string* device = nullptr) {
        auto request = framed<VeskRuntimeQuarantineReplayRecordRequestV1>();
        request.generation = generation_;
        request.reason = 2;
        request.recipientUserId = textView(userId_);
        request.recipientDeviceId = textView(device != nullptr ? *device : deviceId_);
        request.resumeCursor = textView(cursor);
        // 11 is the length of "chat.unread" without its terminating NUL.
        request.eventType = VeskRuntimeText{"chat.unread", 11};
        request.payload = payload.data();
        request.payloadLength = payload.size();
        auto result = framed<VeskRuntimeQuarantineReplayRecordResultV1>();
        EXPECT_EQ(vesk_runtime_handle_quarantine_replay_record_v1(handle_, &request, &result), 0U);
        return result.status;
    }

    std::optional<std::string> cursor_;
};

// The rows share one handle and run in order, so reordering them changes the expected statuses.
TEST_F(ResumeEntries, AdvanceTable) {
    struct Case {
        std::uint32_t boundary;
        std::optional<std::string> cursor;
        std::uint32_t status;
    };
    // Cursors compare as numbers: "15" moves past "9" though it sorts before it as text, and "014"
    // counts as 14, a regression from 15. "12a" is no number and fails. A replay reset needs a
    // cursor, and "14" changes nothing because 15 is stored. Boundary 5 is refused although 16
    // would be a step forward.
    const Case cases[] = {
        {VESK_RUNTIME_BOUNDARY_COVERED, "9", VESK_RUNTIME_ADVANCE_MOVED},
        {VESK_RUNTIME_BOUNDARY_COVERED, "15", VESK_RUNTIME_ADVANCE_MOVED},
        {VESK_RUNTIME_BOUNDARY_COVERED, "15", VESK_RUNTIME_ADVANCE_UNCHANGED},
        {VESK_RUNTIME_BOUNDARY_COVERED, "014", VESK_RUNTIME_ADVANCE_REGRESSION},
        {VESK_RUNTIME_BOUNDARY_COVERED, "12a", VESK_RUNTIME_ADVANCE_FAILED},
        {VESK_RUNTIME_BOUNDARY_RESUME_REJECTED, std::nullopt, VESK_RUNTIME_ADVANCE_UNCHANGED},
        {VESK_RUNTIME_BOUNDARY_REPLAY_RESET, std::nullopt, VESK_RUNTIME_ADVANCE_INVALID},
        {VESK_RUNTIME_BOUNDARY_REPLAY_RESET, "14", VESK_RUNTIME_ADVANCE_UNCHANGED},
        {5, "16", VESK_RUNTIME_ADVANCE_INVALID},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(advance(c.boundary, c.cursor), c.status) << c.boundary << " " << c.cursor.value_or("-");
    }
    std::uint32_t code = 0;
    // Cursor 20 would be a valid move from 15, so only reserved2 can cause the refusal.
    EXPECT_EQ(advance(VESK_RUNTIME_BOUNDARY_COVERED, "20", 1, &code),
              static_cast<std::uint32_t>(VESK_RUNTIME_ADVANCE_INVALID));
    EXPECT_EQ(code, static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO))
        << "reserved2 answers 4 after the header was written";

    // Still 15: neither the failed rows nor the refused 20 reached the stored cursor.
    const VeskRuntimeRecoverInboundResultV1 recovered = recover();
    ASSERT_EQ(recovered.status, static_cast<std::uint32_t>(VESK_RUNTIME_RECOVER_RESUME));
    EXPECT_EQ(std::string(recovered.resumeCursor, recovered.resumeCursorLength), "15");

    const VeskRuntimeRecoverInboundResultV2 counted = recoverWithCounts();
    ASSERT_EQ(counted.status, static_cast<std::uint32_t>(VESK_RUNTIME_RECOVER_RESUME));
    EXPECT_EQ(std::string(counted.resumeCursor, counted.resumeCursorLength), "15");
    EXPECT_EQ(counted.skippedEnvelopes, 0U);
    EXPECT_EQ(counted.failedEnvelopes, 0U);
    EXPECT_EQ(recoverWithCounts(1, VESK_RUNTIME_RETURN_VERSION_MISMATCH).skippedEnvelopes, 7U)
        << "a request of version 1 is refused before the result is written";
}

// A reset naming exactly the stored cursor takes effect, unlike the "14" against 15 in the table
// above.
TEST_F(ResumeEntries, ReplayResetWithTheStoredCursorClearsTheDevicesConversationState) {
    addMessage("conv", "m1", "2024-05-01T10:00:00.000000Z");
    ASSERT_EQ(advance(VESK_RUNTIME_BOUNDARY_COVERED, "15"), static_cast<std::uint32_t>(VESK_RUNTIME_ADVANCE_MOVED));
    // Plants one row in each table, so the zero counts after the reset prove a deletion.
    exec("INSERT INTO runtime_conversation_reads VALUES('conv', '2024-05-01T10:00:00.000000Z', 'm1', 1, 0);"
         "INSERT INTO runtime_direct_relation_decisions(conversation_id,recipient_user_id,recipient_device_id,"
         "decision_code,relation_revision,decision_version) VALUES('conv','" + userId_ + "','" + deviceId_ +
         "',1,1,1);");
    // The reset answers "moved" although it leaves no cursor behind; recover() below shows that
    // the cursor is gone.
    EXPECT_EQ(advance(VESK_RUNTIME_BOUNDARY_REPLAY_RESET, "15"), static_cast<std::uint32_t>(VESK_RUNTIME_ADVANCE_MOVED));
    EXPECT_EQ(count("SELECT count(*) FROM runtime_conversation_reads"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_direct_relation_decisions"), 0);
    EXPECT_EQ(recover().status, static_cast<std::uint32_t>(VESK_RUNTIME_RECOVER_NO_CURSOR))
        << "nothing pending and no cursor";
    stopGeneration();
    EXPECT_EQ(advance(VESK_RUNTIME_BOUNDARY_COVERED, "30"), static_cast<std::uint32_t>(VESK_RUNTIME_ADVANCE_STALE));
    EXPECT_EQ(recover().status, static_cast<std::uint32_t>(VESK_RUNTIME_RECOVER_STALE));
}

TEST_F(ResumeEntries, QuarantineTable) {
    // 70000 bytes exceed the 65536 that are kept. The record is still stored, cut by 4464 bytes,
    // and payload_length keeps the original size.
    const std::vector<std::uint8_t> big(70000, 7);
    ASSERT_EQ(quarantine("1", big), static_cast<std::uint32_t>(VESK_RUNTIME_QUARANTINE_STORED));
    EXPECT_EQ(count("SELECT length(payload) FROM runtime_quarantined_replay_records"), 65536);
    EXPECT_EQ(count("SELECT payload_length FROM runtime_quarantined_replay_records"), 70000);
    // A cursor equal to the last stored one is refused; it has to be strictly greater.
    EXPECT_EQ(quarantine("1", {1}), static_cast<std::uint32_t>(VESK_RUNTIME_QUARANTINE_CURSOR_NOT_AFTER));
    const std::string otherDevice = "another-device";
    // This refusal does not use up cursor 2: the loop below stores a record under it.
    EXPECT_EQ(quarantine("2", {1}, &otherDevice), static_cast<std::uint32_t>(VESK_RUNTIME_QUARANTINE_OTHER_DEVICE));
    // Adds 256 records to the one under cursor 1, 257 in all, one more than are kept. Passing from
    // 9 to 10 also needs numeric order.
    for (int cursor = 2; cursor <= 257; ++cursor) {
        ASSERT_EQ(quarantine(std::to_string(cursor), {1}), static_cast<std::uint32_t>(VESK_RUNTIME_QUARANTINE_STORED));
    }
    EXPECT_EQ(count("SELECT count(*) FROM runtime_quarantined_replay_records"), 256);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_quarantined_replay_records WHERE resume_cursor='1'"), 0)
        << "the 257th record drops the oldest";

    auto request = framed<VeskRuntimeQuarantineReplayRecordRequestV1>();
    request.reserved2 = 1;
    // With a null result there is nowhere to put a status, so the return code is the whole answer.
    EXPECT_EQ(vesk_runtime_handle_quarantine_replay_record_v1(handle_, &request, nullptr),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO))
        << "reserved2 is a word of the request, checked before the result";
    stopGeneration();
    // 300 lies after 257 and would be accepted in a running generation, which leaves the stopped
    // generation as the cause.
    EXPECT_EQ(quarantine("300", {1}), static_cast<std::uint32_t>(VESK_RUNTIME_QUARANTINE_STALE));
}

}  // namespace
}  // namespace vesk::runtime::testing
