// The live and critical event entries through the C interface: admissions in cursor order,
// loading into the caller's buffer, releasing by the event's generation, and the checks that
// answer before the runtime is reached.
#include "runtime/handle/stream_entry_fixture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// Drives the event entries through the C interface against a real handle supplied by the fixture.
// Each helper builds a framed request, expects the call itself to return 0, and hands back the
// status in the result; the return value reports a malformed frame, while the status reports what
// became of the event. Events pass through three steps: admission stores one under a rising
// cursor, loading shows the earliest without removing it, and releasing removes it. The tests
// therefore depend on order, and a cursor has to be higher than those admitted before it.
class ApplicationEventEntries : public StreamEntryTest {
protected:
    // A null device means the bound device; a test passes another id to see it refused. The
    // request holds views of the arguments, which is enough because they are used just for the
    // length of this call.
    std::uint32_t admitLive(const std::string& cursor, const std::string& type, const std::vector<std::uint8_t>& payload,
                            const std::string* device = nullptr) {
        auto request = framed<VeskRuntimeAdmitLiveEventRequestV1>();
        request.generation = generation_;
        request.recipientUserId = textView(userId_);
        request.recipientDeviceId = textView(device != nullptr ? *device : deviceId_);
        request.resumeCursor = textView(cursor);
        request.eventType = textView(type);
        request.payload = VeskRuntimeBytes{payload.data(), payload.size()};
        auto result = framed<VeskRuntimeAdmitLiveEventResultV1>();
        EXPECT_EQ(vesk_runtime_handle_admit_live_event_v1(handle_, &request, &result), 0U);
        return result.status;
    }

    // Every decision goes to the same conversation, so the versions of successive calls compete
    // with each other.
    std::uint32_t admitDecision(const std::string& cursor, std::int64_t version, std::uint32_t code = 2) {
        auto request = framed<VeskRuntimeAdmitSendDecisionRequestV1>();
        request.generation = generation_;
        request.relationRevision = 1;
        request.decisionVersion = version;
        request.decisionCode = code;
        request.recipientUserId = textView(userId_);
        request.recipientDeviceId = textView(deviceId_);
        request.resumeCursor = textView(cursor);
        request.conversationId = textView(conversation_);
        request.payload = VeskRuntimeBytes{payload_.data(), payload_.size()};
        auto result = framed<VeskRuntimeAdmitSendDecisionResultV1>();
        EXPECT_EQ(vesk_runtime_handle_admit_send_decision_v1(handle_, &request, &result), 0U);
        return result.status;
    }

    struct Loaded {
        VeskRuntimeLoadApplicationEventsResultV1 result = framed<VeskRuntimeLoadApplicationEventsResultV1>();
        // Starts at 99 so that a call which never writes the length can be told from one that
        // reports 0.
        std::uint64_t length = 99;
        std::vector<std::uint8_t> buffer;
        // Uses the reported length and does not look for a terminator.
        std::string cursor() const { return {result.resumeCursor, result.resumeCursorLength}; }
    };
    Loaded load(std::uint64_t capacity) {
        Loaded loaded;
        // The zero fill lets a test see whether anything was copied after a refused load.
        loaded.buffer.assign(capacity, 0);
        auto request = framed<VeskRuntimeLoadApplicationEventsRequestV1>();
        request.generation = generation_;
        request.recipientUserId = textView(userId_);
        request.recipientDeviceId = textView(deviceId_);
        // With no capacity the buffer pointer is null on purpose, and not whatever an empty vector
        // happens to return.
        request.payloadBuffer = capacity == 0 ? nullptr : loaded.buffer.data();
        request.payloadCapacity = capacity;
        request.payloadLength = &loaded.length;
        EXPECT_EQ(vesk_runtime_handle_load_application_events_v1(handle_, &request, &loaded.result), 0U);
        return loaded;
    }

    // Two generations are sent: the caller's current one, and the one the event was stored under
    // as load reported it.
    std::uint32_t release(const std::string& cursor, std::uint64_t eventGeneration) {
        auto request = framed<VeskRuntimeReleaseApplicationEventRequestV1>();
        request.generation = generation_;
        request.eventGeneration = eventGeneration;
        request.recipientUserId = textView(userId_);
        request.recipientDeviceId = textView(deviceId_);
        request.resumeCursor = textView(cursor);
        auto result = framed<VeskRuntimeReleaseApplicationEventResultV1>();
        EXPECT_EQ(vesk_runtime_handle_release_application_event_v1(handle_, &request, &result), 0U);
        return result.status;
    }

    std::string conversation_ = "conversation-1";
    std::vector<std::uint8_t> payload_ = {1, 2, 3};
};

TEST_F(ApplicationEventEntries, AdmissionsTable) {
    const std::vector<std::uint8_t> other = {9};
    const std::string otherDevice = "another-device";
    struct Case {
        const char* name;
        std::function<std::uint32_t()> call;
        std::uint32_t status;
    };
    // The rows share one journal and must run in this order. Cursor 9 is stored, repeated, then
    // refused with another payload. 10 follows 9, which holds for numbers but not for text. The
    // refused rows leave cursor 11 free, so decision version 5 can still take it. Version 3 then
    // arrives at 12: its event is stored, but the conversation keeps version 5.
    const Case cases[] = {
        {"first", [&] { return admitLive("9", "chat.unread", payload_); }, VESK_RUNTIME_ADMIT_STORED},
        {"again", [&] { return admitLive("9", "chat.unread", payload_); }, VESK_RUNTIME_ADMIT_ALREADY_STORED},
        {"other payload", [&] { return admitLive("9", "chat.unread", other); }, VESK_RUNTIME_ADMIT_CURSOR_TAKEN},
        {"10 after 9", [&] { return admitLive("10", "message.read", payload_); }, VESK_RUNTIME_ADMIT_STORED},
        {"8 before 10", [&] { return admitLive("8", "message.read", payload_); }, VESK_RUNTIME_ADMIT_CURSOR_NOT_AFTER},
        {"type in another case", [&] { return admitLive("11", "Chat.Unread", payload_); }, VESK_RUNTIME_ADMIT_INVALID},
        {"payload of 65537", [&] { return admitLive("11", "chat.unread", std::vector<std::uint8_t>(65537, 1)); },
         VESK_RUNTIME_ADMIT_INVALID},
        {"empty payload", [&] { return admitLive("11", "chat.unread", {}); }, VESK_RUNTIME_ADMIT_INVALID},
        {"another device", [&] { return admitLive("11", "chat.unread", payload_, &otherDevice); },
         VESK_RUNTIME_ADMIT_OTHER_DEVICE},
        {"decision code 6", [&] { return admitDecision("11", 1, 6); }, VESK_RUNTIME_ADMIT_INVALID},
        {"decision version 0", [&] { return admitDecision("11", 0); }, VESK_RUNTIME_ADMIT_INVALID},
        {"decision 5", [&] { return admitDecision("11", 5); }, VESK_RUNTIME_ADMIT_STORED},
        {"lower decision version", [&] { return admitDecision("12", 3); },
         VESK_RUNTIME_ADMIT_STORED_NEWER_DECISION_KEPT},
    };
    // The calls are made here and not while the table is built, so each row sees what the rows
    // before it left behind.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.status) << c.name;
    }
    EXPECT_EQ(count("SELECT cursor FROM runtime_resume_cursors"), 12) << "the lower decision still moved the cursor";
    EXPECT_EQ(count("SELECT decision_version FROM runtime_direct_relation_decisions"), 5);

    // Once the generation has stopped, cursor 13 answers stale and adds nothing: the journal still
    // holds the four events at 9, 10, 11 and 12.
    stopGeneration();
    EXPECT_EQ(admitLive("13", "chat.unread", payload_), static_cast<std::uint32_t>(VESK_RUNTIME_ADMIT_STALE));
    EXPECT_EQ(count("SELECT count(*) FROM runtime_critical_application_events"), 4);
}

TEST_F(ApplicationEventEntries, LoadAndReleaseInCursorOrder) {
    // 12 and 100 are chosen because text order would put "100" first, so loading "12" first proves
    // that cursors are compared as numbers.
    ASSERT_EQ(admitLive("12", "chat.unread", payload_), static_cast<std::uint32_t>(VESK_RUNTIME_ADMIT_STORED));
    ASSERT_EQ(admitLive("100", "message.read", payload_), static_cast<std::uint32_t>(VESK_RUNTIME_ADMIT_STORED));

    // One byte short of the three needed. The size is reported in both places so the caller can
    // try again with a larger buffer, and the event stays stored for that.
    const Loaded short_ = load(payload_.size() - 1);
    EXPECT_EQ(short_.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_LOAD_EVENT_BUFFER_TOO_SMALL));
    EXPECT_EQ(short_.result.payloadSize, payload_.size());
    EXPECT_EQ(short_.length, payload_.size());
    EXPECT_EQ(short_.buffer, std::vector<std::uint8_t>(payload_.size() - 1, 0)) << "nothing copied";

    const Loaded first = load(64);
    ASSERT_EQ(first.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_LOAD_EVENT_FOUND));
    EXPECT_EQ(first.cursor(), "12");
    EXPECT_EQ(std::string(first.result.eventType, first.result.eventTypeLength), "chat.unread");
    EXPECT_EQ(first.result.eventGeneration, generation_);
    // The buffer has 64 bytes and the payload 3, so just the start is compared.
    EXPECT_EQ(std::vector<std::uint8_t>(first.buffer.begin(), first.buffer.begin() + 3), payload_);

    // Releasing needs the cursor and the event's generation to match. A wrong generation leaves
    // the event in place, the right one removes it, and a second release then finds nothing.
    // Generation 0 is answered as a failure and not as a missing event.
    EXPECT_EQ(release("12", generation_ + 1), static_cast<std::uint32_t>(VESK_RUNTIME_RELEASE_EVENT_OTHER_GENERATION));
    EXPECT_EQ(load(64).cursor(), "12") << "released with another generation, it stays";
    EXPECT_EQ(release("12", generation_), static_cast<std::uint32_t>(VESK_RUNTIME_RELEASE_EVENT_RELEASED));
    EXPECT_EQ(release("12", generation_), static_cast<std::uint32_t>(VESK_RUNTIME_RELEASE_EVENT_NOT_STORED));
    EXPECT_EQ(release("12", 0), static_cast<std::uint32_t>(VESK_RUNTIME_RELEASE_EVENT_FAILED));
    EXPECT_EQ(load(64).cursor(), "100");
    ASSERT_EQ(release("100", generation_), static_cast<std::uint32_t>(VESK_RUNTIME_RELEASE_EVENT_RELEASED));
    EXPECT_EQ(load(64).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_LOAD_EVENT_NONE));

    // Event 100 is already gone, yet the answer is stale and not "not stored": the generation is
    // checked before the journal.
    stopGeneration();
    EXPECT_EQ(load(64).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_LOAD_EVENT_STALE));
    EXPECT_EQ(release("100", generation_), static_cast<std::uint32_t>(VESK_RUNTIME_RELEASE_EVENT_STALE));
}

// The journal and the cursor check this device on every call; the identity is asked of the host
// once a generation, not once a call.
TEST_F(ApplicationEventEntries, ADrainReadsTheDeviceIdentityOnceAGeneration) {
    // Handles 21 events, each admitted, loaded and released before the next: twenty live ones from
    // `first` on, then a decision at first + 20. Calls must use rising starting values at least 21
    // apart, because cursors may not go back.
    const auto drain = [&](int first) {
        for (int cursor = first; cursor < first + 20; ++cursor) {
            const std::string text = std::to_string(cursor);
            // An assertion inside a lambda leaves just the lambda and not the test, so after a
            // failure the counts below are still compared.
            ASSERT_EQ(admitLive(text, "chat.unread", payload_), static_cast<std::uint32_t>(VESK_RUNTIME_ADMIT_STORED));
            const Loaded loaded = load(64);
            // Getting this very cursor back also shows that every earlier event has been released.
            ASSERT_EQ(loaded.cursor(), text);
            ASSERT_EQ(release(text, generation_), static_cast<std::uint32_t>(VESK_RUNTIME_RELEASE_EVENT_RELEASED));
        }
        const std::string decision = std::to_string(first + 20);
        // The starting cursor doubles as the decision version, so it rises with each drain: 100,
        // 200, 300. A version that did not rise would not be answered with plain STORED.
        ASSERT_EQ(admitDecision(decision, first), static_cast<std::uint32_t>(VESK_RUNTIME_ADMIT_STORED));
        ASSERT_EQ(load(64).cursor(), decision);
        ASSERT_EQ(release(decision, generation_), static_cast<std::uint32_t>(VESK_RUNTIME_RELEASE_EVENT_RELEASED));
    };
    // Taken after the fixture has bound the handle, so the read done at bind is part of the
    // baseline.
    const int bound = identityReads();
    drain(100);
    EXPECT_EQ(identityReads(), bound) << "the identity saved at bind serves the whole drain";

    nextGeneration();
    // Read after the switch, so any reads made by nextGeneration itself are left out and just
    // those caused by the drains count.
    const int beforeNext = identityReads();
    drain(200);
    // Keeps the number measured and does not demand an exact one: the first drain may read the
    // identity as often as it needs, but the second must add nothing.
    const int readInNext = identityReads() - beforeNext;
    EXPECT_GT(readInNext, 0) << "a new generation reads the identity afresh";
    drain(300);
    EXPECT_EQ(identityReads() - beforeNext, readInNext) << "and then keeps it";
}

TEST_F(ApplicationEventEntries, FrameChecksComeFirst) {
    auto request = framed<VeskRuntimeAdmitSendDecisionRequestV1>();
    // One reserved word that is not zero is enough to refuse the frame, although the request's ids
    // and payload are empty too; the frame is judged before its contents.
    request.reserved2 = 1;
    auto result = framed<VeskRuntimeAdmitSendDecisionResultV1>();
    // A value chosen so that any write to the result would show. When the frame is refused, the
    // caller has just the return value to go by.
    result.status = 77;
    EXPECT_EQ(vesk_runtime_handle_admit_send_decision_v1(handle_, &request, &result),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO));
    EXPECT_EQ(result.status, 77U) << "the result is not touched";
    EXPECT_EQ(vesk_runtime_handle_admit_live_event_v1(nullptr, nullptr, nullptr),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_NULL_POINTER));
    // This local hides the load helper for the rest of the test, so the entry is called directly.
    auto load = framed<VeskRuntimeLoadApplicationEventsRequestV1>();
    auto loaded = framed<VeskRuntimeLoadApplicationEventsResultV1>();
    // One byte less than the full struct is refused, so the entry does not write past what the
    // caller says it has allocated.
    loaded.size = sizeof loaded - 1;
    EXPECT_EQ(vesk_runtime_handle_load_application_events_v1(handle_, &load, &loaded),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL));
}

}  // namespace
}  // namespace vesk::runtime::testing
