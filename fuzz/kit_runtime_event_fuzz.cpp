// Runtime events as the runtime's publish callback hands them to the client layer, over arbitrary
// envelope words, payload bytes and texts. The payload is allocated with exactly the size the
// envelope declares, so any read past what was declared is a sanitizer report.
// Properties: no crash or report; an event is emitted only from the event loop, never inside
// deliverRuntimeEvent; an emitted event has kind 1, 2, 4 or 5, the hub's generation, a detail in
// its kind's range and texts without NUL; a message carries two non-empty texts, a transfer event
// a non-empty transfer id and no second text, the label kinds no second text.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kit/runtime/runtime_event_hub.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vesk::kit;

namespace {

constexpr std::uint64_t kHubGeneration = 41;

struct Harness {
    Harness() : application(argc, argv) {
        hub.setGeneration(kHubGeneration);
        QObject::connect(&hub, &RuntimeEventHub::runtimeEvent,
                         [this](const RuntimeEvent& event) { emitted.push_back(event); });
    }

    int argc = 1;
    char name[5] = "fuzz";
    char* argv[2] = {name, nullptr};
    QCoreApplication application;
    RuntimeEventHub hub;
    std::vector<RuntimeEvent> emitted;
};

Harness& harness() {
    static Harness instance;
    return instance;
}

// A text view over bytes the case keeps: null, or the bytes with their length or a shorter one.
VeskRuntimeText textOf(FuzzInput& in, std::string& keep) {
    keep = in.bytes(96);
    const std::uint8_t mode = in.u8();
    if (mode % 4 == 0) return VeskRuntimeText{nullptr, mode % 8 == 0 ? 0u : keep.size() + 1};
    const std::uint64_t length = mode % 4 == 1 ? keep.size() / 2 : keep.size();
    return VeskRuntimeText{keep.data(), length};
}

bool holdsNul(const QString& text) {
    return text.contains(QChar(0));
}

void checkEvent(const RuntimeEvent& event) {
    FUZZ_CHECK(event.generation == kHubGeneration);
    FUZZ_CHECK(!holdsNul(event.primary) && !holdsNul(event.secondary));
    switch (event.kind) {
        case RuntimeEventKind::Message:
            FUZZ_CHECK(event.detail >= 1 && event.detail <= 3);
            FUZZ_CHECK(!event.primary.isEmpty() && !event.secondary.isEmpty());
            return;
        case RuntimeEventKind::AttachmentTransfer:
            FUZZ_CHECK(event.detail >= 1 && event.detail <= 3);
            FUZZ_CHECK(!event.primary.isEmpty() && event.secondary.isEmpty());
            return;
        case RuntimeEventKind::LabelOne:
        case RuntimeEventKind::LabelFour:
            FUZZ_CHECK(event.detail >= 1 && event.detail <= 2);
            FUZZ_CHECK(event.secondary.isEmpty());
            return;
    }
    FUZZ_CHECK(false && "an emitted kind outside 1, 2, 4 and 5");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = harness();
    FuzzInput in(data, size);

    VeskRuntimeEventV1 envelope{};
    envelope.size = in.u8() % 2 == 0 ? static_cast<std::uint32_t>(sizeof envelope) : in.u32();
    envelope.version = in.u8() % 4 == 0 ? in.u32() : 1;
    envelope.kind = in.u8() % 8;
    envelope.reserved = in.u8() % 8 == 0 ? in.u32() : 0;
    const std::uint8_t generationMode = in.u8();
    envelope.generation = generationMode % 4 == 0 ? 0 : generationMode % 4 == 1 ? kHubGeneration + 1 : kHubGeneration;

    const std::size_t declared = in.u8() % 72;
    VeskRuntimeEventPayloadV1 payload{};
    payload.size = in.u8() % 2 == 0 ? static_cast<std::uint32_t>(declared) : in.u8();
    payload.version = in.u8() % 8 == 0 ? in.u32() : 1;
    payload.kind = in.u8() % 8 == 0 ? in.u32() : envelope.kind;
    payload.reserved0 = in.u8() % 8 == 0 ? in.u32() : 0;
    payload.state = in.u8() % 6;
    payload.reserved1 = in.u8() % 8 == 0 ? in.u32() : 0;
    std::string primary;
    std::string secondary;
    payload.text = textOf(in, primary);
    payload.text2 = textOf(in, secondary);
    // Only the declared bytes exist (operator new[] aligns them for the struct): a payload shorter
    // than the struct is cut off, and reading beyond it is a report.
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[declared == 0 ? 1 : declared]);
    std::memcpy(bytes.get(), &payload, std::min(declared, sizeof payload));
    envelope.payload = in.u8() % 16 == 0 ? nullptr : reinterpret_cast<const VeskRuntimeEventPayloadV1*>(bytes.get());
    envelope.payloadSize = declared;

    deliverRuntimeEvent(h.hub, &envelope);
    FUZZ_CHECK(h.emitted.empty());
    bytes.reset();  // the record lives only during the publish call
    QCoreApplication::processEvents();
    FUZZ_CHECK(h.emitted.size() <= 1);
    for (const RuntimeEvent& event : h.emitted) checkEvent(event);
    h.emitted.clear();
    return 0;
}
