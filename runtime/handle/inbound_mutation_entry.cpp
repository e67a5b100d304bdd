// The C entry that hands the runtime a hide, revoke or edit frame of the service's stream.
//
// The frame's shape is checked strictly before the runtime is called, so a malformed frame never
// reaches the store: reserved2 (return code 4 with the header written), the views in offset
// order, the lower-case UUIDs, then the rules of the mutation kind. A hide is taken only as the
// person's own (actor = recipient user); the composition then requires that user to be this
// account's. A revoke or an edit is the peer's: its author comes from the session that carries
// it, never from the record's actor. The result copies the outcome: status = kind + 1, revision, whether the target
// message is shown, and the decryption's code.
#include <vesk/runtime.h>

#include "core/enum_number.h"
#include "core/text_values.h"
#include "handle/entry_frame.h"
#include "handle/stream_entry_support.h"
#include "ports/runtime_read_model_records.h"

namespace vesk::runtime {
namespace {

constexpr std::uint32_t kInboundMutationVersion = kConversationStreamStructVersion;
constexpr std::uint32_t kInboundEditExpectedRevisionMax = 2147483646;
constexpr std::uint64_t kMutatedAtMaxBytes = 128;
constexpr std::uint64_t kArtifactMaxBytes = 65534;

constexpr RequestFrame<VeskRuntimeApplyMessageMutationRequestV1> kInboundMutationRequestFrame{kInboundMutationVersion};
constexpr ResultFrame<VeskRuntimeApplyMessageMutationResultV1> kInboundMutationResultFrame{
    kInboundMutationVersion, &VeskRuntimeApplyMessageMutationResultV1::status, numberOf(ApplyMutationStatus::invalid)};

struct FrameTexts {
    std::string resumeCursor;
    std::string conversationId;
    std::string messageId;
    std::string mutationId;
    std::string actorUserId;
    std::optional<std::string> senderDeviceId;
    std::string recipientUserId;
    std::string recipientDeviceId;
    std::string mutatedAt;
};

std::optional<FrameTexts> frameTexts(const VeskRuntimeApplyMessageMutationRequestV1& request) {
    FrameTexts texts;
    const struct {
        const VeskRuntimeText& view;
        std::string& out;
        std::uint64_t maximum;
    } leading[] = {{request.resumeCursor, texts.resumeCursor, kStreamTextMaxBytes},
                   {request.conversationId, texts.conversationId, kStreamTextMaxBytes},
                   {request.messageId, texts.messageId, kStreamTextMaxBytes},
                   {request.mutationId, texts.mutationId, kStreamTextMaxBytes},
                   {request.actorUserId, texts.actorUserId, kStreamTextMaxBytes}};
    for (const auto& field : leading) {
        std::optional<std::string> text = requiredText(field.view, field.maximum);
        if (!text) return std::nullopt;
        field.out = std::move(*text);
    }
    if (!optionalText(request.senderDeviceId, kStreamTextMaxBytes, texts.senderDeviceId)) return std::nullopt;
    std::optional<std::string> recipientUserId = requiredText(request.recipientUserId);
    std::optional<std::string> recipientDeviceId = recipientUserId ? requiredText(request.recipientDeviceId) : std::nullopt;
    std::optional<std::string> mutatedAt =
        recipientDeviceId ? requiredText(request.mutatedAt, kMutatedAtMaxBytes) : std::nullopt;
    if (!mutatedAt) return std::nullopt;
    texts.recipientUserId = std::move(*recipientUserId);
    texts.recipientDeviceId = std::move(*recipientDeviceId);
    texts.mutatedAt = std::move(*mutatedAt);
    const bool uuids = isLowercaseUuidText(texts.conversationId) && isLowercaseUuidText(texts.messageId) &&
                       isLowercaseUuidText(texts.mutationId) && isLowercaseUuidText(texts.recipientDeviceId) &&
                       (!texts.senderDeviceId || isLowercaseUuidText(*texts.senderDeviceId));
    return uuids ? std::optional<FrameTexts>(std::move(texts)) : std::nullopt;
}

bool kindRulesHold(const VeskRuntimeApplyMessageMutationRequestV1& request, const FrameTexts& texts) {
    const bool payloadAbsent = request.payload.data == nullptr && request.payload.length == 0;
    const bool payloadPresent =
        request.payload.data != nullptr && request.payload.length >= 1 && request.payload.length <= kArtifactMaxBytes;
    switch (request.mutationKind) {
        case VESK_RUNTIME_MUTATION_HIDE:
            return request.expectedRevision == 0 && request.revision == 0 && payloadAbsent && !texts.senderDeviceId &&
                   texts.actorUserId == texts.recipientUserId;
        case VESK_RUNTIME_MUTATION_REVOKE:
            return request.expectedRevision == 0 && request.revision == 0 && texts.senderDeviceId && payloadPresent;
        case VESK_RUNTIME_MUTATION_EDIT:
            return request.expectedRevision >= 1 && request.expectedRevision <= kInboundEditExpectedRevisionMax &&
                   request.revision == request.expectedRevision + 1 && texts.senderDeviceId && payloadPresent;
        default: return false;
    }
}

EntryReturn applyFrame(VeskRuntimeHandle& handle, const VeskRuntimeApplyMessageMutationRequestV1& request,
                       VeskRuntimeApplyMessageMutationResultV1& out) {
    std::optional<FrameTexts> texts = frameTexts(request);
    if (!texts || !kindRulesHold(request, *texts)) return EntryReturn::ran;
    MessageMutationCommand command;
    command.mutationId = texts->mutationId;
    command.conversationId = texts->conversationId;
    command.messageId = texts->messageId;
    command.kind = static_cast<std::int32_t>(request.mutationKind - VESK_RUNTIME_MUTATION_HIDE);
    // A hide is the person's own (its actor was checked above); the author of a revoke or an edit
    // is the peer at the other end of the session that carries it, set by the mutation service,
    // never the record's actor.
    command.authorDirection = numberOf(request.mutationKind == VESK_RUNTIME_MUTATION_HIDE
                                           ? ProjectionDirection::outgoing
                                           : ProjectionDirection::incoming);
    command.expectedRevision = request.mutationKind == VESK_RUNTIME_MUTATION_EDIT ? request.expectedRevision : 0;
    command.mutatedAt = texts->mutatedAt;
    command.generation = static_cast<std::int64_t>(request.generation);
    MutationResumePosition position{texts->recipientUserId, texts->recipientDeviceId, texts->resumeCursor};
    InboundMutationOperations& operations = handle.composition->inboundMutations();
    InboundMutationResult outcome;
    if (request.mutationKind == VESK_RUNTIME_MUTATION_HIDE) {
        outcome = operations.hideLocalMessage(request.generation, command, position);
    } else {
        AuthenticatedMutationRequest authenticated;
        authenticated.command = std::move(command);
        authenticated.sessionKey = makeDirectSessionKey(*texts->senderDeviceId, texts->recipientDeviceId);
        authenticated.envelope.assign(request.payload.data, request.payload.data + request.payload.length);
        authenticated.position = std::move(position);
        outcome = operations.applyInboundMessageMutation(request.generation, authenticated);
    }
    out.status = numberOf(outcome.status) + 1;
    out.revision = outcome.revision;
    out.flag = outcome.targetShown ? 1 : 0;
    out.detail = static_cast<std::uint32_t>(outcome.cryptoCode);
    return EntryReturn::ran;
}

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_apply_message_mutation_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeApplyMessageMutationRequestV1* request,
    VeskRuntimeApplyMessageMutationResultV1* result) {
    return runHandleEntry(handle, request, kInboundMutationRequestFrame, result, kInboundMutationResultFrame,
                          [handle, request](VeskRuntimeApplyMessageMutationResultV1& out) {
                              if (request->reserved2 != 0) return EntryReturn::reservedNotZero;
                              if (!handle->composition) return EntryReturn::nullPointer;
                              try {
                                  return applyFrame(*handle, *request, out);
                              } catch (...) {
                                  writeResultHeader(out, kInboundMutationVersion);
                                  out.status = numberOf(ApplyMutationStatus::failed);
                                  return EntryReturn::ran;
                              }
                          });
}
