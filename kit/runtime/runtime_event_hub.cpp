/*
 * Checks a C event record, turns it into a RuntimeEvent and hands it to Qt's event loop.
 * deliverRuntimeEvent reads the hub's generation once and passes it to convert, which checks the
 * record first, then the payload against the rule of its kind, and last the texts. Only a fully
 * converted event reaches post, so the queued call owns its strings and never touches the
 * runtime's memory.
 */
#include "kit/runtime/runtime_event_hub.h"

#include "kit/numbers.h"
#include "kit/runtime/runtime_text.h"

#include <cstddef>
#include <optional>

namespace vesk::kit {
namespace {

constexpr std::uint32_t kEventVersion = 1;
// The texts of an event are read up to this many bytes; a longer one is invalid.
constexpr std::uint64_t kMaxEventTextBytes = 2147483647;
// The payload up to and including its first text, and the whole payload with the second text.
constexpr std::uint64_t kPayloadThroughPrimary = offsetof(VeskRuntimeEventPayloadV1, text) + sizeof(VeskRuntimeText);
constexpr std::uint64_t kPayloadThroughSecondary =
    offsetof(VeskRuntimeEventPayloadV1, text2) + sizeof(VeskRuntimeText);

// What a kind demands of its payload: the bytes that must be present and the largest detail
// allowed. The smallest detail is 1 for every kind.
struct KindRule {
    std::uint64_t payloadBytes = 0;
    std::int32_t highestDetail = 0;
};

// Maps by listed cases instead of casting, so an unlisted number such as 3 gives nothing and no
// invalid enum value can arise.
std::optional<RuntimeEventKind> kindOf(std::uint32_t number) noexcept {
    switch (number) {
        case numberOf(RuntimeEventKind::LabelOne): return RuntimeEventKind::LabelOne;
        case numberOf(RuntimeEventKind::Message): return RuntimeEventKind::Message;
        case numberOf(RuntimeEventKind::LabelFour): return RuntimeEventKind::LabelFour;
        case numberOf(RuntimeEventKind::AttachmentTransfer): return RuntimeEventKind::AttachmentTransfer;
        default: return std::nullopt;
    }
}

// Message and AttachmentTransfer allow details up to 3, the two label kinds up to 2. Only Message
// needs the payload to reach through its second text.
KindRule ruleOf(RuntimeEventKind kind) noexcept {
    switch (kind) {
        case RuntimeEventKind::Message: return {kPayloadThroughSecondary, numberOf(MessageEventDetail::Imported)};
        case RuntimeEventKind::AttachmentTransfer:
            return {kPayloadThroughPrimary, numberOf(AttachmentEventDetail::State)};
        case RuntimeEventKind::LabelOne:
        case RuntimeEventKind::LabelFour: break;
    }
    return {kPayloadThroughPrimary, numberOf(LabelEventDetail::Second)};
}

std::optional<QString> textOf(const VeskRuntimeText& view) {
    if (view.length > kMaxEventTextBytes) return std::nullopt;
    return decodeRuntimeText(view.data, view.length);
}

// The checked and converted event, or nothing when any rule fails.
std::optional<RuntimeEvent> convert(const VeskRuntimeEventV1& event, std::uint64_t hubGeneration) {
    // A larger size passes, a smaller one would leave fields below outside the record.
    if (event.size < sizeof(VeskRuntimeEventV1) || event.version != kEventVersion || event.reserved != 0) {
        return std::nullopt;
    }
    const std::optional<RuntimeEventKind> kind = kindOf(event.kind);
    // The test for 0 is needed on its own: a cleared hub also has generation 0, and the comparison
    // alone would let such an event through.
    if (!kind || event.generation == 0 || event.generation != hubGeneration || event.payload == nullptr) {
        return std::nullopt;
    }
    const KindRule rule = ruleOf(*kind);
    // Checked before the payload is read, because its own size field can be trusted to exist only
    // once the record vouches for enough bytes.
    if (event.payloadSize < rule.payloadBytes) return std::nullopt;
    const VeskRuntimeEventPayloadV1& payload = *event.payload;
    if (payload.size < rule.payloadBytes || payload.version != kEventVersion || payload.kind != event.kind ||
        payload.reserved0 != 0 || payload.reserved1 != 0) {
        return std::nullopt;
    }
    // For example, detail 3 is accepted for a Message but refused for LabelOne, whose highest is
    // 2.
    if (payload.state < 1 || payload.state > static_cast<std::uint32_t>(rule.highestDetail)) return std::nullopt;

    RuntimeEvent converted;
    converted.kind = *kind;
    converted.generation = event.generation;
    converted.detail = static_cast<std::int32_t>(payload.state);
    const std::optional<QString> primary = textOf(payload.text);
    switch (*kind) {
        case RuntimeEventKind::LabelOne:
        case RuntimeEventKind::LabelFour:
            // A label kind survives an unreadable text and carries an empty one; the other kinds
            // are dropped in that case.
            converted.primary = primary.value_or(QString());
            return converted;
        case RuntimeEventKind::AttachmentTransfer:
            if (!primary || primary->isEmpty()) return std::nullopt;
            converted.primary = *primary;
            return converted;
        case RuntimeEventKind::Message: {
            // The second text is read only here, since only the Message rule has made sure that
            // the payload extends that far.
            const std::optional<QString> secondary = textOf(payload.text2);
            if (!primary || primary->isEmpty() || !secondary || secondary->isEmpty()) return std::nullopt;
            converted.primary = *primary;
            converted.secondary = *secondary;
            return converted;
        }
    }
    return std::nullopt;
}

}  // namespace

RuntimeEventHub::RuntimeEventHub() {
    qRegisterMetaType<RuntimeEvent>();
}

void RuntimeEventHub::post(const RuntimeEvent& event) {
    // The lambda copies the event, and the hub is the context object, so Qt discards the call if
    // the hub is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, event] {
            if (event.generation == generation_.load()) emit runtimeEvent(event);
        },
        Qt::QueuedConnection);
}

void deliverRuntimeEvent(RuntimeEventHub& hub, const VeskRuntimeEventV1* event) noexcept {
    // Converting and queueing allocate and may throw; without the catch, noexcept would end the
    // process.
    try {
        if (event == nullptr) return;
        const std::optional<RuntimeEvent> converted = convert(*event, hub.generation());
        if (converted) hub.post(*converted);
    } catch (...) {
        // The event is lost; nothing may reach the runtime's stack.
    }
}

}  // namespace vesk::kit
