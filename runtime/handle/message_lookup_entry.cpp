// The C entry that finds the shown timeline item of one message id: its conversation, direction
// and stored sender, in one indexed read whatever the age of the message.
//
// The frame zeroes the result from 16 before anything is read; the three answers are written only
// with FOUND. An id or sender longer than the result's text fields cannot come from the service's
// UUID texts and answers FAILED rather than a cut text.
#include <vesk/runtime.h>

#include "composition/history_page_operation.h"
#include "core/enum_number.h"
#include "handle/entry_frame.h"
#include "handle/stream_entry_support.h"

#include <string>

namespace vesk::runtime {
namespace {

constexpr RequestFrame<VeskRuntimeLookUpMessageRequestV1> kMessageLookupRequestFrame{
    kConversationStreamStructVersion};
constexpr ResultFrame<VeskRuntimeLookUpMessageResultV1> kMessageLookupResultFrame{
    kConversationStreamStructVersion, &VeskRuntimeLookUpMessageResultV1::status,
    numberOf(MessageLookupStatus::invalid)};

MessageLookupStatus messageLookupAnswer(VeskRuntimeHandle& handle, const VeskRuntimeLookUpMessageRequestV1& request,
                                        VeskRuntimeLookUpMessageResultV1& out) {
    const std::optional<std::string> messageId = requiredText(request.messageId);
    if (!messageId) return MessageLookupStatus::invalid;
    const LocalMessageLookupResult found = handle.composition->localMessageLookup(request.generation, *messageId);
    switch (found.status) {
        case LocalHistoryPageStatus::ok: break;
        case LocalHistoryPageStatus::invalid: return MessageLookupStatus::invalid;
        case LocalHistoryPageStatus::staleGeneration: return MessageLookupStatus::stale;
        case LocalHistoryPageStatus::failed: return MessageLookupStatus::failed;
    }
    if (!found.origin) return MessageLookupStatus::none;
    const LocalMessageOrigin& origin = *found.origin;
    const std::string sender = origin.senderUserId.value_or(std::string());
    // Both fit or neither is written: the frame zeroed the fields, and a cut text is never given.
    if (origin.conversationId.size() > sizeof out.conversationId || sender.size() > sizeof out.senderUserId) {
        return MessageLookupStatus::failed;
    }
    copyFixedText(origin.conversationId, out.conversationId, out.conversationIdLength);
    copyFixedText(sender, out.senderUserId, out.senderUserIdLength);
    out.direction = origin.direction == ProjectionDirection::incoming ? VESK_RUNTIME_HISTORY_DIRECTION_INCOMING
                                                                      : VESK_RUNTIME_HISTORY_DIRECTION_OUTGOING;
    return MessageLookupStatus::found;
}

}  // namespace
}  // namespace vesk::runtime

extern "C" std::uint32_t vesk_runtime_handle_look_up_message_v1(VeskRuntimeHandle* handle,
                                                                const VeskRuntimeLookUpMessageRequestV1* request,
                                                                VeskRuntimeLookUpMessageResultV1* result) {
    namespace runtime = vesk::runtime;
    return runtime::runHandleEntry(
        handle, request, runtime::kMessageLookupRequestFrame, result, runtime::kMessageLookupResultFrame,
        [handle, request](VeskRuntimeLookUpMessageResultV1& out) {
            if (!handle->composition) return runtime::EntryReturn::nullPointer;
            try {
                out.status = runtime::numberOf(runtime::messageLookupAnswer(*handle, *request, out));
            } catch (...) {
                out.status = runtime::numberOf(runtime::MessageLookupStatus::failed);
            }
            return runtime::EntryReturn::ran;
        });
}
