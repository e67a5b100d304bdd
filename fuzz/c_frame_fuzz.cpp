// The C interface frame over whatever a C caller or a host may pass. The first byte picks one of:
// 0. a stop-generation and an open-generation call with fuzzer-chosen struct words (size,
//    version, reserved words, the body the result arrives with), a null or closing handle, null
//    structs and a result larger than its minimum;
// 1. a text view (pointer null or not, length, bytes, range) read by the text view rule;
// 2. a host value read by the two-call protocol from a scripted host (both answers, both lengths,
//    the bytes it copies), as a text and as a secret;
// 3. a runtime event given to the C event adapter.
// Properties: no crash, sanitizer report or hang; the return code is the first failed check in
// the fixed order (null handle, closing, request, result), a refused call leaves the result's
// bytes as they were, and a call that ran writes a well-formed header, a known status and nothing
// past the minimum; a text view is accepted exactly when it is non-null, in range, not empty and
// free of NUL, and then names the caller's bytes; a host value is read exactly when the protocol
// was followed, never with more than two calls, and equals the bytes the host copied; an event
// reaches the host exactly when the mapping allows it, as a well-formed record.
#include "handle/c_views.h"
#include "handle/call_slot.h"
#include "handle/host_value.h"
#include "handle/runtime_event_c_adapter.h"
#include "handle/runtime_handle.h"
#include "lifecycle_runtime/runtime_lifecycle.h"

#include "fuzz_check.h"
#include "fuzz_frame.h"
#include "fuzz_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace vesk::runtime;

namespace {

struct Handles {
    RuntimeLifecycle lifecycle;
    VeskRuntimeHandle serving;
    VeskRuntimeHandle closing;
    Handles() {
        serving.lifecycleCommands = lifecycle.commandHandle();
        drainCallSlots(closing);
    }
};

Handles& handles() {
    static Handles instance;
    return instance;
}

template <typename Result>
void checkWritten(const Framed<Result>& after, const std::uint8_t* before, std::uint32_t code,
                  std::uint32_t expected) {
    if (checkFrameWritten(after, before, code, expected)) {
        FUZZ_CHECK(after.value().status >= 1 && after.value().status <= 5);
    }
}

void frameCase(FuzzInput& in) {
    Handles& h = handles();
    const std::uint8_t which = in.u8();
    VeskRuntimeHandle* handle = (which & 1) ? nullptr : ((which & 2) ? &h.closing : &h.serving);
    const bool nullRequest = which & 4;
    const bool nullResult = which & 8;

    const Words requestWords = wordsFrom(in, sizeof(VeskRuntimeStopGenerationRequestV1));
    const Words stopWords = wordsFrom(in, sizeof(VeskRuntimeStopGenerationResultV1));
    const Words openWords = wordsFrom(in, sizeof(VeskRuntimeOpenGenerationResultV1));
    Framed<VeskRuntimeStopGenerationRequestV1> request(in, requestWords);
    request.get()->generation = in.u8() % 4;
    Framed<VeskRuntimeStopGenerationResultV1> stopResult(in, stopWords);
    Framed<VeskRuntimeOpenGenerationResultV1> openResult(in, openWords);

    std::uint32_t handleCode = VESK_RUNTIME_RETURN_RAN;
    if (handle == nullptr) handleCode = VESK_RUNTIME_RETURN_NULL_POINTER;
    else if (handle == &h.closing) handleCode = VESK_RUNTIME_RETURN_HANDLE_CLOSING;

    std::uint8_t before[sizeof stopResult.bytes];
    std::memcpy(before, stopResult.bytes, sizeof before);
    std::uint32_t expected = handleCode;
    if (expected == VESK_RUNTIME_RETURN_RAN) {
        expected = expectedCheck(nullRequest ? nullptr : &requestWords, sizeof(VeskRuntimeStopGenerationRequestV1));
    }
    if (expected == VESK_RUNTIME_RETURN_RAN) {
        expected = expectedCheck(nullResult ? nullptr : &stopWords, sizeof(VeskRuntimeStopGenerationResultV1));
    }
    const std::uint32_t stopped = vesk_runtime_handle_stop_generation_v1(
        handle, nullRequest ? nullptr : request.get(), nullResult ? nullptr : stopResult.get());
    if (!nullResult) checkWritten(stopResult, before, stopped, expected);
    else FUZZ_CHECK(stopped == expected);

    std::uint8_t openBefore[sizeof openResult.bytes];
    std::memcpy(openBefore, openResult.bytes, sizeof openBefore);
    expected = handleCode;
    if (expected == VESK_RUNTIME_RETURN_RAN) {
        expected = expectedCheck(nullResult ? nullptr : &openWords, sizeof(VeskRuntimeOpenGenerationResultV1));
    }
    const std::uint32_t opened =
        vesk_runtime_handle_open_generation_v1(handle, nullResult ? nullptr : openResult.get());
    if (!nullResult) {
        checkWritten(openResult, openBefore, opened, expected);
        const VeskRuntimeOpenGenerationResultV1 r = openResult.value();
        if (opened == VESK_RUNTIME_RETURN_RAN) {
            const bool carries = r.status == VESK_RUNTIME_OPEN_GENERATION_OPENED ||
                                 r.status == VESK_RUNTIME_OPEN_GENERATION_ALREADY_OPEN;
            FUZZ_CHECK(carries == (r.generation != 0));
            FUZZ_CHECK(!carries || h.lifecycle.isCurrent(r.generation));
        }
    } else {
        FUZZ_CHECK(opened == expected);
    }
    std::lock_guard lock(h.serving.callMutex);
    FUZZ_CHECK(h.serving.activeCalls == 0);
}

void viewCase(FuzzInput& in) {
    const bool nullPointer = in.u8() & 1;
    const std::uint64_t minimum = in.u8();
    const std::uint64_t maximum = in.u16();
    const std::string bytes = in.bytes();
    const std::uint64_t length = (in.u8() & 1) ? in.u16() : bytes.size();
    const VeskRuntimeText view{nullPointer ? nullptr : bytes.data(), nullPointer ? length : std::min<std::uint64_t>(length, bytes.size())};
    const std::optional<std::string_view> read = readTextView(view, minimum, maximum);
    const bool accepted = view.data != nullptr && view.length != 0 && view.length >= minimum &&
                          view.length <= maximum &&
                          std::string_view(view.data, view.length).find('\0') == std::string_view::npos;
    FUZZ_CHECK(read.has_value() == accepted);
    if (read) FUZZ_CHECK(read->data() == view.data && read->size() == view.length);
}

struct Script {
    std::int32_t answers[2];
    std::uint64_t lengths[2];
    std::string value;
    int calls = 0;
    std::string copied;  // the buffer as the host left it after the second call
};

std::int32_t scripted(void* userData, const VeskRuntimeText*, VeskRuntimeHostBuffer* buffer) {
    Script& s = *static_cast<Script*>(userData);
    const int call = s.calls++;
    FUZZ_CHECK(call < 2);
    if (call == 1) {
        const std::size_t n = std::min<std::size_t>(s.value.size(), buffer->capacity);
        std::memcpy(buffer->data, s.value.data(), n);
        s.copied.assign(reinterpret_cast<const char*>(buffer->data), buffer->capacity);
    } else {
        FUZZ_CHECK(buffer->data == nullptr && buffer->capacity == 0 && *buffer->length == 0);
    }
    *buffer->length = s.lengths[call];
    return s.answers[call];
}

void hostValueCase(FuzzInput& in) {
    Script script;
    for (int i = 0; i < 2; ++i) {
        const std::uint8_t pick = in.u8();
        script.answers[i] = (pick & 0x80) ? static_cast<std::int32_t>(in.u32()) : (pick % 9);
        script.lengths[i] = (pick & 0x40) ? in.u32() : in.u16() % 64;
    }
    script.value = in.bytes(64);
    const std::uint64_t maximum = 1 + in.u8() % 64;
    const bool asText = in.u8() & 1;

    const bool sizedOk = script.answers[0] == VESK_RUNTIME_HOST_BUFFER_TOO_SMALL && script.lengths[0] >= 1 &&
                         script.lengths[0] <= maximum;
    if (asText) {
        const HostTextValue value = readHostText(&scripted, &script, VeskRuntimeText{"n", 1}, maximum);
        FUZZ_CHECK(script.calls == (sizedOk ? 2 : 1));
        const bool filledOk = sizedOk && script.answers[1] == VESK_RUNTIME_HOST_SUCCESS &&
                              script.lengths[1] >= 1 && script.lengths[1] <= script.lengths[0];
        const std::string expect = filledOk ? script.copied.substr(0, script.lengths[1]) : std::string();
        const bool read = filledOk && expect.find('\0') == std::string::npos;
        FUZZ_CHECK((value.status == HostValueStatus::read) == read);
        FUZZ_CHECK(read ? value.text == expect : value.text.empty());
    } else {
        const HostSecretValue value = readHostSecret(&scripted, &script, VeskRuntimeText{"n", 1}, maximum);
        FUZZ_CHECK(script.calls == (sizedOk ? 2 : 1));
        const bool read = sizedOk && script.answers[1] == VESK_RUNTIME_HOST_SUCCESS && script.lengths[1] >= 1 &&
                          script.lengths[1] <= script.lengths[0];
        FUZZ_CHECK((value.status == HostValueStatus::read) == read);
        const bool missing = script.answers[0] == VESK_RUNTIME_HOST_NOT_FOUND;
        FUZZ_CHECK((value.status == HostValueStatus::notFound) == missing);
        if (read) {
            FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(value.bytes.data()), value.bytes.size()) ==
                       std::string_view(script.copied).substr(0, script.lengths[1]));
        } else {
            FUZZ_CHECK(value.bytes.empty());
        }
    }
}

struct Published {
    int count = 0;
    VeskRuntimeEventV1 record{};
    VeskRuntimeEventPayloadV1 payload{};
};

void onEvent(void* userData, const VeskRuntimeEventV1* event) {
    Published& p = *static_cast<Published*>(userData);
    ++p.count;
    p.record = *event;
    FUZZ_CHECK(event->payload != nullptr);
    p.payload = *event->payload;
    const bool message = event->kind == VESK_RUNTIME_EVENT_KIND_MESSAGE;
    for (const VeskRuntimeText* t : {&p.payload.text, message ? &p.payload.text2 : nullptr}) {
        if (t == nullptr) continue;
        FUZZ_CHECK((t->data == nullptr) == (t->length == 0));
        if (t->length != 0) {
            FUZZ_CHECK(std::string_view(t->data, t->length).find('\0') == std::string_view::npos);
        }
    }
}

void eventCase(FuzzInput& in) {
    RuntimeEventRecord event;
    const std::uint8_t pick = in.u8();
    event.kind = static_cast<RuntimeEventKind>((pick & 0x80) ? static_cast<std::int32_t>(in.u32()) : pick % 7);
    event.generation = static_cast<RuntimeGeneration>(in.i64());
    static constexpr std::string_view kWords[] = {"progress", "cancelled", "state", "incoming", "outgoing", "imported"};
    const std::uint8_t word = in.u8();
    event.label = word < 6 * 40 ? std::string(kWords[word % 6]) : in.bytes(16);
    event.firstId = in.bytes(16);
    event.secondId = in.bytes(16);

    Published published;
    VeskRuntimeEventSinkV1 sink{sizeof sink, 1, 0, 0, &published, &onEvent};
    std::optional<RuntimeEventCAdapter> adapter = RuntimeEventCAdapter::fromSink(sink);
    FUZZ_CHECK(adapter.has_value());
    adapter->publish(event);
    FUZZ_CHECK(published.count <= 1);
    if (published.count == 0) return;

    const auto kind = event.kind;
    FUZZ_CHECK(kind >= RuntimeEventKind::labelFourFirst && kind <= RuntimeEventKind::message);
    const bool message = kind == RuntimeEventKind::message;
    if (kind == RuntimeEventKind::attachment) FUZZ_CHECK(!event.firstId.empty());
    if (message) FUZZ_CHECK(!event.firstId.empty() && !event.secondId.empty());
    const std::uint32_t payloadSize =
        message ? VESK_RUNTIME_EVENT_MESSAGE_PAYLOAD_SIZE : VESK_RUNTIME_EVENT_PAYLOAD_SIZE;
    const VeskRuntimeEventV1& r = published.record;
    FUZZ_CHECK(r.size == sizeof(VeskRuntimeEventV1) && r.version == 1 && r.reserved == 0);
    FUZZ_CHECK(r.generation == event.generation && r.payloadSize == payloadSize);
    const VeskRuntimeEventPayloadV1& p = published.payload;
    FUZZ_CHECK(p.size == payloadSize && p.version == 1 && p.kind == r.kind && p.reserved0 == 0 && p.reserved1 == 0);
    FUZZ_CHECK(p.state >= 1 && p.state <= 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    switch (in.u8() % 4) {
        case 0: frameCase(in); break;
        case 1: viewCase(in); break;
        case 2: hostValueCase(in); break;
        default: eventCase(in); break;
    }
    return 0;
}
