/*
 * Turns a runtime event into a C record in two steps: hostShapeOf picks the kind, state and texts
 * or refuses the event, then publish lays the shape out in a payload and a record and calls the
 * host. The constructor is private and fromSink refuses a null callback, so publish calls it
 * without a test. Nothing is written to the adapter after construction, which is what lets threads
 * publish side by side.
 */
#include "handle/runtime_event_c_adapter.h"

#include "core/enum_number.h"
#include "handle/c_views.h"

#include <cstdint>
#include <string_view>

namespace vesk::runtime {
namespace {

constexpr std::uint32_t kEventVersion = 1;
constexpr std::uint32_t kSinkVersion = 1;

enum class HostEventKind : std::uint32_t {
    labelOne = VESK_RUNTIME_EVENT_KIND_LABEL_ONE,
    message = VESK_RUNTIME_EVENT_KIND_MESSAGE,
    labelFour = VESK_RUNTIME_EVENT_KIND_LABEL_FOUR,
    attachment = VESK_RUNTIME_EVENT_KIND_ATTACHMENT,
};

// State numbers have meaning only together with a kind, since each kind counts its own states from
// 1; a host must read the kind first.
enum class HostEventState : std::uint32_t {
    labelFirst = VESK_RUNTIME_EVENT_LABEL_FIRST,
    labelSecond = VESK_RUNTIME_EVENT_LABEL_SECOND,
    attachmentProgress = VESK_RUNTIME_EVENT_ATTACHMENT_PROGRESS,
    attachmentCancelled = VESK_RUNTIME_EVENT_ATTACHMENT_CANCELLED,
    attachmentState = VESK_RUNTIME_EVENT_ATTACHMENT_STATE,
    messageIncoming = VESK_RUNTIME_EVENT_MESSAGE_INCOMING,
    messageOutgoing = VESK_RUNTIME_EVENT_MESSAGE_OUTGOING,
    messageImported = VESK_RUNTIME_EVENT_MESSAGE_IMPORTED,
};

// What one event becomes at the host; views point into the event.
struct HostEventShape {
    HostEventKind kind = HostEventKind::labelOne;
    HostEventState state = HostEventState::labelFirst;
    std::string_view text;
    std::string_view text2;
};

// The label must match exactly. An unknown one gives nothing, so the event is dropped instead of
// reaching the host with a guessed state.
std::optional<HostEventState> attachmentStateOf(std::string_view label) noexcept {
    if (label == kAttachmentEventProgress) return HostEventState::attachmentProgress;
    if (label == kAttachmentEventCancelled) return HostEventState::attachmentCancelled;
    if (label == kAttachmentEventState) return HostEventState::attachmentState;
    return std::nullopt;
}

std::optional<HostEventState> messageStateOf(std::string_view label) noexcept {
    if (label == kMessageEventIncoming) return HostEventState::messageIncoming;
    if (label == kMessageEventOutgoing) return HostEventState::messageOutgoing;
    if (label == kMessageEventImported) return HostEventState::messageImported;
    return std::nullopt;
}

// Chooses the shape without copying, so the event must outlive it. Label events pass even with an
// empty label; attachment and message events need a known label and their ids.
std::optional<HostEventShape> hostShapeOf(const RuntimeEventRecord& event) noexcept {
    switch (event.kind) {
        case RuntimeEventKind::labelFourFirst:
            return HostEventShape{HostEventKind::labelFour, HostEventState::labelFirst, event.label, {}};
        case RuntimeEventKind::labelFourSecond:
            return HostEventShape{HostEventKind::labelFour, HostEventState::labelSecond, event.label, {}};
        case RuntimeEventKind::labelOneFirst:
            return HostEventShape{HostEventKind::labelOne, HostEventState::labelFirst, event.label, {}};
        case RuntimeEventKind::labelOneSecond:
            return HostEventShape{HostEventKind::labelOne, HostEventState::labelSecond, event.label, {}};
        case RuntimeEventKind::attachment: {
            const std::optional<HostEventState> state = attachmentStateOf(event.label);
            if (!state || event.firstId.empty()) return std::nullopt;
            return HostEventShape{HostEventKind::attachment, *state, event.firstId, {}};
        }
        case RuntimeEventKind::message: {
            const std::optional<HostEventState> state = messageStateOf(event.label);
            if (!state || event.firstId.empty() || event.secondId.empty()) return std::nullopt;
            return HostEventShape{HostEventKind::message, *state, event.firstId, event.secondId};
        }
    }
    // Reached only by a kind value outside the enumerators. The switch has no default, so a
    // compiler can warn when a new kind is left out.
    return std::nullopt;
}

// The views carry a length, but a host that treats the bytes as a C string would stop early:
// "ab\0cd" would be read as "ab".
bool eventTextHoldsNul(std::string_view text) noexcept {
    return text.find('\0') != std::string_view::npos;
}

}  // namespace

std::optional<RuntimeEventCAdapter> RuntimeEventCAdapter::fromSink(const VeskRuntimeEventSinkV1& sink) noexcept {
    // A larger table is accepted, since its first fields are the known ones, but the version must
    // match exactly.
    if (sink.size < sizeof(VeskRuntimeEventSinkV1) || sink.version != kSinkVersion || sink.reserved0 != 0 ||
        sink.reserved1 != 0 || sink.publish == nullptr) {
        return std::nullopt;
    }
    return RuntimeEventCAdapter(sink.userData, sink.publish);
}

void RuntimeEventCAdapter::publish(const RuntimeEventRecord& event) noexcept {
    const std::optional<HostEventShape> shape = hostShapeOf(event);
    // The drop is silent: the caller gets no answer and the host is not called. An unused text2 is
    // empty and passes the test.
    if (!shape || eventTextHoldsNul(shape->text) || eventTextHoldsNul(shape->text2)) {
        return;
    }
    // One payload struct serves all kinds, but the size told to the host depends on the kind, and
    // text2 is filled only for a message.
    const bool message = shape->kind == HostEventKind::message;
    const std::uint32_t payloadSize =
        message ? VESK_RUNTIME_EVENT_MESSAGE_PAYLOAD_SIZE : VESK_RUNTIME_EVENT_PAYLOAD_SIZE;

    // Value-initialised, so fields not set below, such as text2 of a label event, reach the host
    // as zero and not as stack leftovers.
    VeskRuntimeEventPayloadV1 payload{};
    payload.size = payloadSize;
    payload.version = kEventVersion;
    payload.kind = numberOf(shape->kind);
    payload.state = numberOf(shape->state);
    payload.text = textViewOf(shape->text);
    if (message) {
        payload.text2 = textViewOf(shape->text2);
    }

    VeskRuntimeEventV1 record{};
    record.size = sizeof(VeskRuntimeEventV1);
    record.version = kEventVersion;
    record.kind = numberOf(shape->kind);
    record.generation = event.generation;
    record.payload = &payload;
    // Must equal payload.size, which is why both come from the same variable.
    record.payloadSize = payloadSize;
    callback_(userData_, &record);
}

}  // namespace vesk::runtime
