// The C entries of live and critical application events: admit a live frame, admit a send
// decision, load the oldest kept event, release a handled one.
//
// Every entry runs in the common frame; the views are checked in field order and the first
// failure leaves the entry's invalid status. The admits call the account facade (which holds
// cursorMutex); load and release call the composition's event operations. An exception inside an
// admit answers "failed", inside load or release the initial status.
#include <vesk/runtime.h>

#include "core/enum_number.h"
#include "handle/entry_frame.h"
#include "handle/stream_entry_support.h"

#include <array>
#include <cstring>
#include <string_view>

namespace vesk::runtime {
namespace {

// A live frame's type must equal one of these names in full. The send decision is listed too, but
// when it arrives through the live entry its relationDecision is not filled in; only the send
// decision entry does that.
constexpr std::array<std::string_view, 5> kLiveEventTypes = {
    "chat.unread", "contact_requests.snapshot", "chat.message_send_decision", "message.delivered", "message.read"};

constexpr RequestFrame<VeskRuntimeAdmitLiveEventRequestV1> kAdmitLiveRequestFrame{kConversationStreamStructVersion};
// This request has one more reserved word than the frame's common header check covers, so the
// extra check is passed in as a function.
constexpr RequestFrame<VeskRuntimeAdmitSendDecisionRequestV1> kAdmitDecisionRequestFrame{
    kConversationStreamStructVersion,
    [](const VeskRuntimeAdmitSendDecisionRequestV1& request) noexcept { return request.reserved2 == 0; }};
// Shared by both admits. Because the status starts as invalid, a body can return as soon as a view
// fails without writing anything itself.
constexpr ResultFrame<VeskRuntimeStatusResultV1> kAdmitResultFrame{
    kConversationStreamStructVersion, &VeskRuntimeStatusResultV1::status, numberOf(AdmitEventStatus::invalid)};
constexpr RequestFrame<VeskRuntimeLoadApplicationEventsRequestV1> kLoadEventsRequestFrame{
    kConversationStreamStructVersion};
// Load has no status of its own for a malformed request: a bad view, a missing length pointer and
// an exception all leave this failed.
constexpr ResultFrame<VeskRuntimeLoadApplicationEventsResultV1> kLoadEventsResultFrame{
    kConversationStreamStructVersion, &VeskRuntimeLoadApplicationEventsResultV1::status,
    numberOf(LoadEventStatus::failed)};
constexpr RequestFrame<VeskRuntimeReleaseApplicationEventRequestV1> kReleaseRequestFrame{
    kConversationStreamStructVersion};
constexpr ResultFrame<VeskRuntimeStatusResultV1> kReleaseResultFrame{
    kConversationStreamStructVersion, &VeskRuntimeStatusResultV1::status, numberOf(ReleaseEventStatus::failed)};

// Translates the facade's verdict into the number the C caller sees. persistFailed leaves the
// switch and shares the final failed with any value that matches no case, so a kind added without
// a case here is reported as failed.
AdmitEventStatus admitStatusOf(CriticalEventAcceptanceKind kind) {
    using Kind = CriticalEventAcceptanceKind;
    switch (kind) {
        case Kind::stored: return AdmitEventStatus::stored;
        case Kind::storedNewerDecisionKept: return AdmitEventStatus::storedNewerDecisionKept;
        case Kind::storedConflictingDecisionKept: return AdmitEventStatus::storedConflictingDecisionKept;
        case Kind::alreadyStored: return AdmitEventStatus::alreadyStored;
        case Kind::conflict: return AdmitEventStatus::cursorTaken;
        case Kind::cursorRegression: return AdmitEventStatus::cursorNotAfter;
        case Kind::invalid: return AdmitEventStatus::invalid;
        case Kind::missingDeviceIdentity: return AdmitEventStatus::noDeviceIdentity;
        case Kind::recipientDeviceMismatch: return AdmitEventStatus::otherDevice;
        case Kind::staleGeneration: return AdmitEventStatus::stale;
        case Kind::persistFailed: break;
    }
    return AdmitEventStatus::failed;
}

// The views every admit carries, in field order; false at the first invalid one.
bool readEventViews(const VeskRuntimeText& user, const VeskRuntimeText& device, const VeskRuntimeText& cursor,
                    CriticalApplicationEvent& event) {
    // Each view is read only if the one before it passed, so a present resumeCursor proves that
    // all three are present and the dereferences below are valid.
    std::optional<std::string> userId = requiredText(user);
    std::optional<std::string> deviceId = userId ? requiredText(device) : std::nullopt;
    std::optional<std::string> resumeCursor = deviceId ? requiredText(cursor) : std::nullopt;
    if (!resumeCursor) {
        return false;
    }
    // The event is filled only after the last check; on failure the caller's event is left as it
    // was.
    event.recipientUserId = std::move(*userId);
    event.recipientDeviceId = std::move(*deviceId);
    event.resumeCursor = std::move(*resumeCursor);
    return true;
}

EntryReturn admit(VeskRuntimeHandle& handle, const CriticalApplicationEvent& event, VeskRuntimeStatusResultV1& out) {
    // The exception is caught here and not left to the frame, because the frame would keep the
    // initial invalid and the caller would take a failure in the facade for a malformed request.
    try {
        out.status = numberOf(admitStatusOf(handle.composition->accountFacade().acceptCriticalApplicationEvent(event).kind));
    } catch (...) {
        out.status = numberOf(AdmitEventStatus::failed);
    }
    // The return value says only that the body ran; whether the event was accepted is told by the
    // status alone.
    return EntryReturn::ran;
}

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_admit_live_event_v1(VeskRuntimeHandle* handle,
                                                                 const VeskRuntimeAdmitLiveEventRequestV1* request,
                                                                 VeskRuntimeAdmitLiveEventResultV1* result) {
    return runHandleEntry(handle, request, kAdmitLiveRequestFrame, result, kAdmitResultFrame,
                          [handle, request](VeskRuntimeStatusResultV1& out) {
                              // A handle that is not open is reported through the return value,
                              // not the status, so the caller sees it apart from a refused event.
                              if (!handle->composition) return EntryReturn::nullPointer;
                              CriticalApplicationEvent event;
                              if (!readEventViews(request->recipientUserId, request->recipientDeviceId,
                                                  request->resumeCursor, event)) {
                                  return EntryReturn::ran;
                              }
                              // The type has a byte limit of its own, and the payload is copied
                              // only once the type has been read.
                              const std::optional<std::string> type =
                                  requiredText(request->eventType, kEventTypeMaxBytes);
                              std::optional<std::vector<std::uint8_t>> payload =
                                  type ? requiredBytes(request->payload, kEventPayloadMaxBytes) : std::nullopt;
                              // The payload test must stay on the left: a present payload proves
                              // that type is present, which makes the dereference in the search
                              // valid.
                              if (!payload || std::find(kLiveEventTypes.begin(), kLiveEventTypes.end(), *type) ==
                                                  kLiveEventTypes.end()) {
                                  return EntryReturn::ran;
                              }
                              event.eventType = *type;
                              event.payload = std::move(*payload);
                              event.generation = request->generation;
                              return admit(*handle, event, out);
                          });
}

extern "C" std::uint32_t vesk_runtime_handle_admit_send_decision_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeAdmitSendDecisionRequestV1* request,
    VeskRuntimeAdmitSendDecisionResultV1* result) {
    return runHandleEntry(
        handle, request, kAdmitDecisionRequestFrame, result, kAdmitResultFrame,
        [handle, request](VeskRuntimeStatusResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            CriticalApplicationEvent event;
            if (!readEventViews(request->recipientUserId, request->recipientDeviceId, request->resumeCursor, event)) {
                return EntryReturn::ran;
            }
            // The same chaining as in readEventViews: a bad conversation id skips the payload
            // copy, and the single payload test below covers both views.
            std::optional<std::string> conversationId = requiredText(request->conversationId);
            std::optional<std::vector<std::uint8_t>> payload =
                conversationId ? requiredBytes(request->payload, kEventPayloadMaxBytes) : std::nullopt;
            // The limits are cast to unsigned so that both sides of the comparison have the same
            // type. The code must be in range before it is cast to a signed number further down.
            if (!payload || request->decisionCode < static_cast<std::uint32_t>(kRelationDecisionCodeMin) ||
                request->decisionCode > static_cast<std::uint32_t>(kRelationDecisionCodeMax)) {
                return EntryReturn::ran;
            }
            // The type is fixed by this entry and not taken from the request, so a caller cannot
            // attach decision fields to another event type.
            event.eventType = kMessageSendDecisionEventType;
            event.payload = std::move(*payload);
            event.generation = request->generation;
            // The conversation id is moved, but the recipient ids are copied because the event
            // still needs its own. The decision and the event therefore name the same user and
            // device.
            event.relationDecision =
                DirectRelationDecision{std::move(*conversationId), event.recipientUserId, event.recipientDeviceId,
                                       static_cast<std::int32_t>(request->decisionCode), request->relationRevision,
                                       request->decisionVersion};
            return admit(*handle, event, out);
        });
}

extern "C" std::uint32_t vesk_runtime_handle_load_application_events_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeLoadApplicationEventsRequestV1* request,
    VeskRuntimeLoadApplicationEventsResultV1* result) {
    return runHandleEntry(
        handle, request, kLoadEventsRequestFrame, result, kLoadEventsResultFrame,
        [handle, request](VeskRuntimeLoadApplicationEventsResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            // A null buffer is allowed only with capacity 0, which lets a caller ask for the size
            // first: a payload of 300 bytes then answers bufferTooSmall with the length set to
            // 300. The length pointer itself is required.
            if (request->payloadLength == nullptr ||
                (request->payloadBuffer == nullptr && request->payloadCapacity != 0)) {
                return EntryReturn::ran;
            }
            *request->payloadLength = 0;
            // The length has just been set to 0, so every exit before the payload size is known
            // leaves the caller with 0 and not an old value.
            const std::optional<std::string> userId = requiredText(request->recipientUserId);
            const std::optional<std::string> deviceId = userId ? requiredText(request->recipientDeviceId) : std::nullopt;
            if (!deviceId) {
                return EntryReturn::ran;
            }
            const CriticalApplicationEventResult loaded =
                handle->composition->conversationState().loadApplicationEvent(request->generation, *userId, *deviceId);
            // An empty store is a normal answer, kept apart from failed so that the caller can
            // stop asking without treating it as an error.
            if (loaded.status == RecordLoadStatus::none) {
                out.status = numberOf(LoadEventStatus::none);
                return EntryReturn::ran;
            }
            // A found status without an event counts as failed. Stale is reported only when the
            // load failed with the stale generation reason; any other reason becomes failed.
            if (loaded.status != RecordLoadStatus::found || !loaded.event) {
                const bool stale = loaded.status == RecordLoadStatus::failed && loaded.reason == kStaleGenerationReason;
                out.status = numberOf(stale ? LoadEventStatus::stale : LoadEventStatus::failed);
                return EntryReturn::ran;
            }
            const CriticalApplicationEvent& event = *loaded.event;
            // The stored event is checked again before it is handed out. The copies are the last
            // terms, so they run only for an event whose other fields passed.
            if (event.resumeCursor.empty() || event.eventType.empty() || event.payload.empty() ||
                event.payload.size() > kEventPayloadMaxBytes || event.generation == 0 ||
                !copyFixedText(event.resumeCursor, out.resumeCursor, out.resumeCursorLength) ||
                !copyFixedText(event.eventType, out.eventType, out.eventTypeLength)) {
                // The cursor may already be in the result when the event type turns out not to
                // fit, so the result is started again from its header before the failure is set.
                writeResultHeader(out, kConversationStreamStructVersion);
                out.status = numberOf(LoadEventStatus::failed);
                return EntryReturn::ran;
            }
            // Generation and size are written before the capacity is compared, so a caller whose
            // buffer is too small still learns what to allocate. With 256 bytes of room for a
            // 300-byte payload it gets the cursor, the type and the size 300, but no part of the
            // payload.
            out.eventGeneration = event.generation;
            out.payloadSize = event.payload.size();
            *request->payloadLength = event.payload.size();
            if (request->payloadCapacity < event.payload.size()) {
                out.status = numberOf(LoadEventStatus::bufferTooSmall);
                return EntryReturn::ran;
            }
            // The buffer cannot be null here: the payload is not empty and the capacity is at
            // least its size, while a null buffer was accepted only with capacity 0.
            std::memcpy(request->payloadBuffer, event.payload.data(), event.payload.size());
            out.status = numberOf(LoadEventStatus::found);
            return EntryReturn::ran;
        });
}

extern "C" std::uint32_t vesk_runtime_handle_release_application_event_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeReleaseApplicationEventRequestV1* request,
    VeskRuntimeReleaseApplicationEventResultV1* result) {
    return runHandleEntry(
        handle, request, kReleaseRequestFrame, result, kReleaseResultFrame,
        [handle, request](VeskRuntimeStatusResultV1& out) {
            if (!handle->composition) return EntryReturn::nullPointer;
            const std::optional<std::string> userId = requiredText(request->recipientUserId);
            const std::optional<std::string> deviceId = userId ? requiredText(request->recipientDeviceId) : std::nullopt;
            const std::optional<std::string> cursor = deviceId ? requiredText(request->resumeCursor) : std::nullopt;
            // The event generation is the one load reported in eventGeneration. Load refuses an
            // event whose generation is 0, so a 0 here cannot name an event it handed out.
            if (!cursor || request->eventGeneration == 0) {
                return EntryReturn::ran;
            }
            // Two generations are passed: the caller's present one first, then the one the event
            // was stored under. The status starts as failed, so a value without a case is also
            // reported as failed.
            switch (handle->composition->conversationState().releaseApplicationEvent(
                request->generation, *userId, *deviceId, *cursor, request->eventGeneration)) {
                case ApplicationEventRelease::released: out.status = numberOf(ReleaseEventStatus::released); break;
                case ApplicationEventRelease::notStored: out.status = numberOf(ReleaseEventStatus::notStored); break;
                case ApplicationEventRelease::otherGeneration:
                    out.status = numberOf(ReleaseEventStatus::otherGeneration);
                    break;
                case ApplicationEventRelease::staleGeneration: out.status = numberOf(ReleaseEventStatus::stale); break;
                case ApplicationEventRelease::refused: out.status = numberOf(ReleaseEventStatus::failed); break;
            }
            return EntryReturn::ran;
        });
}
