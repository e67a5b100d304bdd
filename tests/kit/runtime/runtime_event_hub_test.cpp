// Runtime events as a C caller publishes them: through the publish callback of the host table,
// checked and re-posted by the binding, and emitted by the hub only from the event loop.
#include "kit/runtime/platform_binding.h"
#include "kit/runtime/runtime_fixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::kit::testing {
namespace {

// The fixture gives the hub this generation, so an event carrying 7 can pass while 0 or 8 is
// dropped.
constexpr std::uint64_t kHubGeneration = 7;

// One C event: envelope, payload and the bytes of its two texts, all owned here.
struct CEvent {
    // The defaults form a well-formed attachment event, so a case needs to change only the field
    // it is about.
    std::uint32_t kind = VESK_RUNTIME_EVENT_KIND_ATTACHMENT;
    std::uint32_t detail = VESK_RUNTIME_EVENT_ATTACHMENT_STATE;
    std::uint64_t generation = kHubGeneration;
    std::string primary = "transfer-1";
    std::string secondary;
    std::uint32_t payloadSize = VESK_RUNTIME_EVENT_PAYLOAD_SIZE;

    VeskRuntimeEventPayloadV1 payload{};
    VeskRuntimeEventV1 record{};

    // The returned record points into this object: to payload, and through it to the two strings.
    // It is valid only while the object stays in place and its strings are unchanged, which is why
    // publish builds it anew each time and copying an event beforehand is harmless.
    const VeskRuntimeEventV1* build() {
        payload = VeskRuntimeEventPayloadV1{};
        // The same size goes into the payload and into the record below, so a short size is
        // announced consistently in both places.
        payload.size = payloadSize;
        payload.version = 1;
        payload.kind = kind;
        payload.state = detail;
        // An empty text becomes a null pointer with length 0. The length travels separately, so a
        // NUL inside the text reaches the binding instead of cutting it off.
        payload.text = VeskRuntimeText{primary.empty() ? nullptr : primary.data(), primary.size()};
        payload.text2 = VeskRuntimeText{secondary.empty() ? nullptr : secondary.data(), secondary.size()};
        record = VeskRuntimeEventV1{};
        record.size = sizeof record;
        record.version = 1;
        record.kind = kind;
        record.generation = generation;
        record.payload = &payload;
        record.payloadSize = payloadSize;
        return &record;
    }
};

CEvent messageEvent() {
    CEvent event;
    event.kind = VESK_RUNTIME_EVENT_KIND_MESSAGE;
    event.detail = VESK_RUNTIME_EVENT_MESSAGE_OUTGOING;
    event.primary = "record-1";
    event.secondary = "message-1";
    // Messages need the larger message payload size; the plain one is among the dropped cases
    // below.
    event.payloadSize = VESK_RUNTIME_EVENT_MESSAGE_PAYLOAD_SIZE;
    return event;
}

// Declaration order carries the setup: binding_ receives a pointer to the layout in folder_, so
// the folder must be built first and destroyed last, and host_ is filled from the finished
// binding.
class RuntimeEventTest : public ::testing::Test {
protected:
    RuntimeEventTest()
        : binding_(makePlatformBinding(&folder_.layout(), folder_.secretsRoot(), folder_.profile())),
          host_(binding_->fillHostCallbacks(0)) {
        // Connected without a receiver object, the lambda runs directly inside the emission, so
        // emitted_ shows exactly when the hub emits.
        QObject::connect(&binding_->hub(), &RuntimeEventHub::runtimeEvent,
                         [this](const RuntimeEvent& event) { emitted_.push_back(event); });
        binding_->hub().setGeneration(kHubGeneration);
    }

    void publish(CEvent& event) { host_.platform.events.publish(host_.platform.events.userData, event.build()); }

    // The events emitted once the queued invocations ran.
    std::vector<RuntimeEvent> delivered() {
        // Runs the queued invocations; until then a published event has not reached emitted_.
        QCoreApplication::processEvents();
        // Leaves emitted_ empty, so the next call returns only what was emitted after this one.
        return std::exchange(emitted_, {});
    }

    RuntimeProfileFolder folder_;
    std::unique_ptr<PlatformBinding> binding_;
    VeskRuntimeHostV2 host_;
    std::vector<RuntimeEvent> emitted_;
};

TEST_F(RuntimeEventTest, WellFormedEventsArriveFromTheEventLoopOnly) {
    CEvent message = messageEvent();
    publish(message);
    // Must be checked before delivered(), which runs the event loop and would hide an emission
    // made too early.
    EXPECT_TRUE(emitted_.empty()) << "nothing is emitted inside the raising call";
    const std::vector<RuntimeEvent> events = delivered();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (RuntimeEvent{RuntimeEventKind::Message, kHubGeneration,
                                       numberOf(MessageEventDetail::Outgoing), "record-1", "message-1"}));

    CEvent attachment;
    publish(attachment);
    const std::vector<RuntimeEvent> more = delivered();
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0], (RuntimeEvent{RuntimeEventKind::AttachmentTransfer, kHubGeneration,
                                     numberOf(AttachmentEventDetail::State), "transfer-1", ""}));
}

TEST_F(RuntimeEventTest, MalformedOrForeignEventsAreDropped) {
    struct Case {
        const char* name;
        CEvent event;
    };
    // Each entry starts from a well-formed event and breaks one property of it. The pointers are
    // set only when publish builds the event, so the vector may move the entries while it grows.
    std::vector<Case> cases;
    cases.push_back({"generation 0", CEvent{}});
    cases.back().event.generation = 0;
    cases.push_back({"another generation", CEvent{}});
    cases.back().event.generation = kHubGeneration + 1;
    cases.push_back({"message without secondary", messageEvent()});
    cases.back().event.secondary.clear();
    cases.push_back({"message with a short payload", messageEvent()});
    cases.back().event.payloadSize = VESK_RUNTIME_EVENT_PAYLOAD_SIZE;
    cases.push_back({"attachment detail 4", CEvent{}});
    cases.back().event.detail = 4;
    cases.push_back({"attachment without transfer id", CEvent{}});
    cases.back().event.primary.clear();
    cases.push_back({"kind 3", CEvent{}});
    cases.back().event.kind = 3;
    cases.push_back({"label kind detail 3", CEvent{}});
    cases.back().event.kind = VESK_RUNTIME_EVENT_KIND_LABEL_ONE;
    cases.back().event.detail = 3;
    cases.push_back({"primary holding a NUL", CEvent{}});
    // The explicit length 9 keeps the NUL and the text behind it; without it the string would end
    // after "tr".
    cases.back().event.primary = std::string("tr\0ansfer", 9);
    cases.push_back({"payload one byte short", CEvent{}});
    cases.back().event.payloadSize = VESK_RUNTIME_EVENT_PAYLOAD_SIZE - 1;
    for (Case& c : cases) {
        publish(c.event);
        EXPECT_TRUE(delivered().empty()) << c.name;
    }
    // The callback itself has to cope with a null record, since a C caller can pass one.
    host_.platform.events.publish(host_.platform.events.userData, nullptr);
    EXPECT_TRUE(delivered().empty()) << "null event";
}

TEST_F(RuntimeEventTest, GenerationZeroIsDroppedEvenWhileTheHubHasNone) {
    // With no generation set, a plain equality test could match 0 against "none"; the event has to
    // be dropped regardless.
    binding_->hub().clearGeneration();
    CEvent event;
    event.generation = 0;
    publish(event);
    EXPECT_TRUE(delivered().empty());
}

TEST_F(RuntimeEventTest, LabelKindsKeepTheirShapeWithAnEmptyPrimaryForBadText) {
    CEvent event;
    event.kind = VESK_RUNTIME_EVENT_KIND_LABEL_ONE;
    event.detail = VESK_RUNTIME_EVENT_LABEL_SECOND;
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte. A label event with such
    // text still arrives, with its primary emptied, whereas an attachment event with an empty
    // primary is dropped.
    event.primary = "\xC3\x28";  // not UTF-8
    publish(event);
    const std::vector<RuntimeEvent> events = delivered();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, RuntimeEventKind::LabelOne);
    EXPECT_EQ(events[0].detail, numberOf(LabelEventDetail::Second));
    EXPECT_TRUE(events[0].primary.isEmpty());

    CEvent four;
    four.kind = VESK_RUNTIME_EVENT_KIND_LABEL_FOUR;
    four.detail = VESK_RUNTIME_EVENT_LABEL_FIRST;
    four.primary = "label";
    publish(four);
    const std::vector<RuntimeEvent> more = delivered();
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].primary, "label");
}

TEST_F(RuntimeEventTest, AnEventQueuedBeforeTheGenerationChangesIsNotEmitted) {
    CEvent event;
    // The generation matches at this moment, so the event is queued; it has to be checked again
    // when the queue runs.
    publish(event);
    binding_->hub().clearGeneration();
    EXPECT_TRUE(delivered().empty());

    // Back to 7, so the second event is accepted when published and only the later change can stop
    // it.
    binding_->hub().setGeneration(kHubGeneration);
    publish(event);
    // The hub now holds a valid generation, 8, but the queued event still carries 7 and must not
    // be emitted under the new one.
    binding_->hub().setGeneration(kHubGeneration + 1);
    EXPECT_TRUE(delivered().empty());
}

}  // namespace
}  // namespace vesk::kit::testing
