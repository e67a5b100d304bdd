// The C entry that quarantines a replayed record the client could not adopt, moving the device's
// resume cursor past it.
//
// reserved2 is a word of the request, checked with the request before the result. The payload is
// kept cut to its first 65536 bytes with its full length beside it: a long record is never
// refused for its size. An event type that is not a valid text is kept empty.
#include <vesk/runtime.h>

#include "core/enum_number.h"
#include "handle/entry_frame.h"
#include "handle/stream_entry_support.h"
#include "ports/inbound_limits.h"

#include <algorithm>
#include <limits>

namespace vesk::runtime {
namespace {

constexpr RequestFrame<VeskRuntimeQuarantineReplayRecordRequestV1> kQuarantineRequestFrame{
    kConversationStreamStructVersion,
    [](const VeskRuntimeQuarantineReplayRecordRequestV1& request) noexcept { return request.reserved2 == 0; }};
constexpr ResultFrame<VeskRuntimeStatusResultV1> kQuarantineResultFrame{
    kConversationStreamStructVersion, &VeskRuntimeStatusResultV1::status, numberOf(QuarantineStatus::invalid)};

constexpr auto kMaxRecordLength = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_quarantine_replay_record_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeQuarantineReplayRecordRequestV1* request,
    VeskRuntimeQuarantineReplayRecordResultV1* result) {
    return runHandleEntry(
        handle, request, kQuarantineRequestFrame, result, kQuarantineResultFrame,
        [handle, request](VeskRuntimeStatusResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            try {
                std::optional<std::string> userId = requiredText(request->recipientUserId);
                std::optional<std::string> deviceId = userId ? requiredText(request->recipientDeviceId) : std::nullopt;
                std::optional<std::string> cursor = deviceId ? requiredText(request->resumeCursor) : std::nullopt;
                if (!cursor || request->reason < kQuarantineReasonMin || request->reason > kQuarantineReasonMax ||
                    (request->payload == nullptr && request->payloadLength != 0) ||
                    request->payloadLength > kMaxRecordLength) {
                    return EntryReturn::ran;
                }
                QuarantinedReplayRecord record;
                record.recipientUserId = std::move(*userId);
                record.recipientDeviceId = std::move(*deviceId);
                record.resumeCursor = std::move(*cursor);
                record.eventType = requiredText(request->eventType).value_or(std::string());
                record.reason = request->reason;
                const std::uint64_t kept = std::min<std::uint64_t>(request->payloadLength, kQuarantinedPayloadMaxBytes);
                if (kept != 0) {
                    record.payload.assign(request->payload, request->payload + kept);
                }
                record.payloadLength = static_cast<std::int64_t>(request->payloadLength);
                record.generation = static_cast<std::int64_t>(
                    std::min<std::uint64_t>(request->generation, kMaxRecordLength));
                out.status = numberOf(handle->composition->accountFacade().quarantineReplayRecord(record)) + 1;
            } catch (...) {
                out.status = numberOf(QuarantineStatus::failed);
            }
            return EntryReturn::ran;
        });
}
