// Runtime events reaching the host's publish callback as C records.
#include "handle/runtime_event_c_adapter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

// What the host saw during one publish call, copied out as a host must.
struct Seen {
    // The copied record still holds the callback's payload pointer. Checks made after the call
    // read the payload member below instead.
    VeskRuntimeEventV1 record{};
    VeskRuntimeEventPayloadV1 payload{};
    std::optional<std::string> text;  // nothing for a null view
    // Stays empty for kinds other than message, because recordEvent does not read the second text
    // for them.
    std::optional<std::string> text2;
};

// Keeps a null view apart from an empty string, and requires a null view to have length 0. Copying
// by length means a NUL inside the text would not cut it short.
std::optional<std::string> copyOf(const VeskRuntimeText& view) {
    if (view.data == nullptr) {
        EXPECT_EQ(view.length, 0u);
        return std::nullopt;
    }
    return std::string(view.data, view.length);
}

// The callback behind sinkInto: publish on the adapter ends here, and userData is the test's
// vector. Everything is copied during the call, so the checks do not depend on the event's memory
// afterwards.
void recordEvent(void* userData, const VeskRuntimeEventV1* event) {
    Seen seen;
    seen.record = *event;
    seen.payload = *event->payload;
    seen.text = copyOf(event->payload->text);
    // The second text belongs to the message payload, which has a size constant of its own, so the
    // kind is checked before text2 is read.
    if (event->payload->kind == VESK_RUNTIME_EVENT_KIND_MESSAGE) {
        seen.text2 = copyOf(event->payload->text2);
    }
    static_cast<std::vector<Seen>*>(userData)->push_back(seen);
}

// Value initialisation zeroes the reserved words, which fromSink insists on. The sink keeps only a
// pointer to the vector, so the vector must outlive every adapter made from the sink.
VeskRuntimeEventSinkV1 sinkInto(std::vector<Seen>& seen) {
    VeskRuntimeEventSinkV1 sink{};
    sink.size = sizeof sink;
    sink.version = 1;
    sink.userData = &seen;
    sink.publish = &recordEvent;
    return sink;
}

TEST(RuntimeEventCAdapter, IsMadeOnlyFromAWellFormedSink) {
    std::vector<Seen> seen;
    const VeskRuntimeEventSinkV1 good = sinkInto(seen);
    // Shows that the unchanged sink is accepted, so each refusal below is due to its single fault.
    EXPECT_TRUE(RuntimeEventCAdapter::fromSink(good).has_value());

    // One fault per entry: a size one byte short, version 2, either reserved word set, and no
    // callback.
    std::vector<void (*)(VeskRuntimeEventSinkV1&)> faults = {
        [](VeskRuntimeEventSinkV1& s) { s.size = sizeof s - 1; },
        [](VeskRuntimeEventSinkV1& s) { s.version = 2; },
        [](VeskRuntimeEventSinkV1& s) { s.reserved0 = 1; },
        [](VeskRuntimeEventSinkV1& s) { s.reserved1 = 1; },
        [](VeskRuntimeEventSinkV1& s) { s.publish = nullptr; },
    };
    for (std::size_t i = 0; i < faults.size(); ++i) {
        // A fresh copy each time keeps the faults from adding up.
        VeskRuntimeEventSinkV1 sink = good;
        faults[i](sink);
        EXPECT_FALSE(RuntimeEventCAdapter::fromSink(sink).has_value()) << "fault " << i;
    }
}

TEST(RuntimeEventCAdapter, MapsEachRuntimeEventOrDropsIt) {
    // What the host should see of a delivered event. An empty text here means a null view, not an
    // empty string.
    struct Expected {
        std::uint32_t kind;
        std::uint32_t state;
        std::optional<std::string> text;
        std::optional<std::string> text2;
    };
    struct Case {
        const char* name;
        RuntimeEventRecord event;
        std::optional<Expected> expected;  // nothing: dropped
    };
    // Two kinds of nothing: dropped means that no event arrives at all, none that an event arrives
    // with that text null.
    const auto dropped = std::nullopt;
    const std::optional<std::string> none;
    // A record holds the kind, the generation, a word and two ids. Labels pass the word on as text
    // and ignore the ids, so "x" and "y" vanish. Attachments turn the word into the state and send
    // the first id. Messages turn it into the direction and need both ids. An empty label still
    // arrives, as a null text, while an empty id drops the event. Words match by exact case:
    // "Incoming" is dropped. The NUL case gives length 3 because a plain literal would end at "c".
    const std::vector<Case> cases = {
        {"label of kind 0", {RuntimeEventKind::labelFourFirst, 7, "word", "", ""},
         Expected{VESK_RUNTIME_EVENT_KIND_LABEL_FOUR, VESK_RUNTIME_EVENT_LABEL_FIRST, "word", none}},
        {"empty label arrives as a null text", {RuntimeEventKind::labelFourFirst, 7, "", "x", "y"},
         Expected{VESK_RUNTIME_EVENT_KIND_LABEL_FOUR, VESK_RUNTIME_EVENT_LABEL_FIRST, none, none}},
        {"kind 1", {RuntimeEventKind::labelFourSecond, 7, "w", "", ""},
         Expected{VESK_RUNTIME_EVENT_KIND_LABEL_FOUR, VESK_RUNTIME_EVENT_LABEL_SECOND, "w", none}},
        {"kind 2", {RuntimeEventKind::labelOneFirst, 7, "w", "", ""},
         Expected{VESK_RUNTIME_EVENT_KIND_LABEL_ONE, VESK_RUNTIME_EVENT_LABEL_FIRST, "w", none}},
        {"kind 3", {RuntimeEventKind::labelOneSecond, 7, "w", "", ""},
         Expected{VESK_RUNTIME_EVENT_KIND_LABEL_ONE, VESK_RUNTIME_EVENT_LABEL_SECOND, "w", none}},
        {"attachment progress", {RuntimeEventKind::attachment, 7, "progress", "transfer-1", ""},
         Expected{VESK_RUNTIME_EVENT_KIND_ATTACHMENT, VESK_RUNTIME_EVENT_ATTACHMENT_PROGRESS, "transfer-1", none}},
        {"attachment cancelled", {RuntimeEventKind::attachment, 7, "cancelled", "transfer-1", ""},
         Expected{VESK_RUNTIME_EVENT_KIND_ATTACHMENT, VESK_RUNTIME_EVENT_ATTACHMENT_CANCELLED, "transfer-1", none}},
        {"attachment state", {RuntimeEventKind::attachment, 7, "state", "transfer-1", "ignored"},
         Expected{VESK_RUNTIME_EVENT_KIND_ATTACHMENT, VESK_RUNTIME_EVENT_ATTACHMENT_STATE, "transfer-1", none}},
        {"progress with an empty id is dropped", {RuntimeEventKind::attachment, 7, "progress", "", ""}, dropped},
        {"attachment with another word is dropped", {RuntimeEventKind::attachment, 7, "done", "t", ""}, dropped},
        {"incoming message", {RuntimeEventKind::message, 7, "incoming", "conversation", "message"},
         Expected{VESK_RUNTIME_EVENT_KIND_MESSAGE, VESK_RUNTIME_EVENT_MESSAGE_INCOMING, "conversation", "message"}},
        {"outgoing message", {RuntimeEventKind::message, 7, "outgoing", "c", "m"},
         Expected{VESK_RUNTIME_EVENT_KIND_MESSAGE, VESK_RUNTIME_EVENT_MESSAGE_OUTGOING, "c", "m"}},
        {"imported message", {RuntimeEventKind::message, 7, "imported", "c", "m"},
         Expected{VESK_RUNTIME_EVENT_KIND_MESSAGE, VESK_RUNTIME_EVENT_MESSAGE_IMPORTED, "c", "m"}},
        {"another direction is dropped", {RuntimeEventKind::message, 7, "Incoming", "c", "m"}, dropped},
        {"message without its second id is dropped", {RuntimeEventKind::message, 7, "incoming", "c", ""}, dropped},
        {"message without its first id is dropped", {RuntimeEventKind::message, 7, "incoming", "", "m"}, dropped},
        {"an id holding a NUL is dropped",
         {RuntimeEventKind::message, 7, "incoming", std::string("c\0d", 3), "m"}, dropped},
        {"an unknown kind is dropped", {static_cast<RuntimeEventKind>(6), 7, "w", "a", "b"}, dropped},
        {"a negative kind is dropped", {static_cast<RuntimeEventKind>(-1), 7, "w", "a", "b"}, dropped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the adapter, so it is destroyed after it; the sink points into this
        // vector.
        std::vector<Seen> seen;
        std::optional<RuntimeEventCAdapter> adapter = RuntimeEventCAdapter::fromSink(sinkInto(seen));
        ASSERT_TRUE(adapter);
        adapter->publish(c.event);
        // Dropping is silent: the callback is not called, and publish has already returned when
        // this is checked.
        if (!c.expected) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        const Expected& want = *c.expected;
        // Must stop the test on a mismatch, because front() on an empty vector is undefined.
        ASSERT_EQ(seen.size(), 1u);
        const Seen& got = seen.front();
        const bool message = want.kind == VESK_RUNTIME_EVENT_KIND_MESSAGE;
        // The expected size depends on the kind, and the record's payloadSize and the payload's
        // own size must both equal it.
        const std::uint32_t payloadSize =
            message ? VESK_RUNTIME_EVENT_MESSAGE_PAYLOAD_SIZE : VESK_RUNTIME_EVENT_PAYLOAD_SIZE;
        EXPECT_EQ(got.record.size, sizeof(VeskRuntimeEventV1));
        EXPECT_EQ(got.record.version, 1u);
        EXPECT_EQ(got.record.kind, want.kind);
        EXPECT_EQ(got.record.reserved, 0u);
        EXPECT_EQ(got.record.generation, 7u) << "the raising operation's generation";
        EXPECT_EQ(got.record.payloadSize, payloadSize);
        EXPECT_EQ(got.payload.size, payloadSize);
        EXPECT_EQ(got.payload.version, 1u);
        EXPECT_EQ(got.payload.kind, want.kind);
        EXPECT_EQ(got.payload.reserved0, 0u);
        EXPECT_EQ(got.payload.state, want.state);
        EXPECT_EQ(got.payload.reserved1, 0u);
        EXPECT_EQ(got.text, want.text);
        // For other kinds recordEvent left text2 unread, so comparing it would say nothing about
        // the adapter.
        if (message) {
            EXPECT_EQ(got.text2, want.text2);
        }
    }
}

}  // namespace
}  // namespace vesk::runtime
