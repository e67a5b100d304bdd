#include "kit/runtime/live_events.h"

#include "kit/runtime/account_limits.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"


namespace vesk::kit {
namespace {

// 1..capacity bytes of a fixed array that holds no terminator, read strictly (no NUL, valid UTF-8).
std::optional<QString> countedText(const char* data, std::uint32_t length, std::uint32_t capacity) {
    if (length == 0 || length > capacity) return std::nullopt;
    return decodeRuntimeText(data, length);
}

}  // namespace

RuntimeResult<std::uint32_t> readLiveStatus(std::uint32_t returnCode, std::uint32_t status, std::uint32_t maxStatus) {
    if (returnCode != 0) return RuntimeResult<std::uint32_t>::failed(*runtime_call::returnFailure(returnCode));
    if (status < 1 || status > maxStatus) {
        return RuntimeResult<std::uint32_t>::failed(runtime_call::malformedAnswer(status));
    }
    return RuntimeResult<std::uint32_t>::success(status);
}

RuntimeResult<std::optional<CriticalApplicationEvent>> readLoadedEvent(
    const VeskRuntimeLoadApplicationEventsResultV1& result, std::uint64_t written, const QByteArray& buffer) {
    using Loaded = std::optional<CriticalApplicationEvent>;
    switch (result.status) {
    case VESK_RUNTIME_LOAD_EVENT_FOUND: {
        const std::uint64_t size = static_cast<std::uint64_t>(buffer.size());
        const std::optional<QString> cursor =
            countedText(result.resumeCursor, result.resumeCursorLength, kMaxResumeCursorBytes);
        const std::optional<QString> type = countedText(result.eventType, result.eventTypeLength, kMaxEventTypeBytes);
        if (written == 0 || written != size || written != result.payloadSize || !cursor || !type ||
            result.eventGeneration == 0) {
            return RuntimeResult<Loaded>::failed(runtime_call::malformedAnswer(result.status));
        }
        return RuntimeResult<Loaded>::success(CriticalApplicationEvent{*cursor, *type, buffer, result.eventGeneration});
    }
    case VESK_RUNTIME_LOAD_EVENT_NONE:
        return RuntimeResult<Loaded>::success(std::nullopt);
    case VESK_RUNTIME_LOAD_EVENT_STALE:
        return RuntimeResult<Loaded>::failed(runtime_call::staleGeneration());
    default:
        return RuntimeResult<Loaded>::failed(runtime_call::unexpectedStatus(result.status));
    }
}

InboundRecovery readInboundRecovery(const VeskRuntimeRecoverInboundResultV1& result) {
    switch (result.status) {
    case VESK_RUNTIME_RECOVER_RESUME:
        if (const std::optional<QString> cursor =
                countedText(result.resumeCursor, result.resumeCursorLength, kMaxResumeCursorBytes)) {
            return InboundRecovery{static_cast<std::int32_t>(InboundRecoveryOutcome::CursorKnown), *cursor, 0};
        }
        break;
    case VESK_RUNTIME_RECOVER_NO_CURSOR:
        return InboundRecovery{static_cast<std::int32_t>(InboundRecoveryOutcome::NoCursor), QString(), 0};
    case VESK_RUNTIME_RECOVER_STALE:
        return InboundRecovery{static_cast<std::int32_t>(InboundRecoveryOutcome::StaleGeneration), QString(), 0};
    default:
        break;
    }
    return InboundRecovery{static_cast<std::int32_t>(InboundRecoveryOutcome::Failed), QString(),
                           runtime_call::codeOf(result.status)};
}

}  // namespace vesk::kit
