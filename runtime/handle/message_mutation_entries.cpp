// The C entries of outbound message mutations: create a hide, revoke or edit; list the next
// prepared one to send; record the service's answer to it.
//
// Create and complete check reserved2 and reserved3 once the result header is written (return
// code 4), then every field; a field error leaves the initial status. The mutation id is echoed
// whenever the runtime answered. List requires its payload-length pointer (return code 1) and
// copies a payload only when the caller's buffer holds all of it.
#include <vesk/runtime.h>

#include "core/enum_number.h"
#include "core/sensitive_bytes.h"
#include "handle/entry_frame.h"
#include "handle/stream_entry_support.h"
#include "ports/message_limits.h"

#include <algorithm>
#include <cstring>

namespace vesk::runtime {
namespace {

constexpr std::uint32_t kMessageMutationVersion = kConversationStreamStructVersion;
// One below the largest signed 32-bit value (2147483647), so an accepted revision plus one still
// fits in a std::int32_t.
constexpr std::uint32_t kOutboundEditExpectedRevisionMax = 2147483646;
constexpr std::uint64_t kMutationTimeMaxBytes = 128;
constexpr std::uint64_t kMutationErrorCodeMaxBytes = 128;

constexpr RequestFrame<VeskRuntimeCreateMessageMutationRequestV1> kCreateRequestFrame{kMessageMutationVersion};
// Starting at invalid lets the entry body return on a bad field without writing a status. Only a
// runtime answer or an exception replaces it.
constexpr ResultFrame<VeskRuntimeCreateMessageMutationResultV1> kCreateResultFrame{
    kMessageMutationVersion, &VeskRuntimeCreateMessageMutationResultV1::status,
    numberOf(CreateMutationStatus::invalid)};
constexpr RequestFrame<VeskRuntimeListOutboundMessageMutationsRequestV1> kListRequestFrame{
    kMessageMutationVersion, nullptr,
    [](const VeskRuntimeListOutboundMessageMutationsRequestV1& request) noexcept {
        // listNext writes through payloadLength before it looks at anything else, so the frame has
        // to refuse a null pointer before the body runs.
        return request.payloadLength != nullptr;
    }};
// List starts at failed, not invalid: a malformed cursor and an exception both leave this status
// in place.
constexpr ResultFrame<VeskRuntimeListOutboundMessageMutationsResultV1> kListResultFrame{
    kMessageMutationVersion, &VeskRuntimeListOutboundMessageMutationsResultV1::status,
    numberOf(ListMutationStatus::failed)};
constexpr RequestFrame<VeskRuntimeCompleteOutboundMessageMutationRequestV1> kCompleteMutationRequestFrame{
    kMessageMutationVersion};
constexpr ResultFrame<VeskRuntimeCompleteOutboundMessageMutationResultV1> kCompleteMutationResultFrame{
    kMessageMutationVersion, &VeskRuntimeCompleteOutboundMessageMutationResultV1::status,
    numberOf(CompleteMutationStatus::invalid)};

// A required lower-case UUID text.
std::optional<std::string> uuidText(const VeskRuntimeText& view) {
    std::optional<std::string> text = requiredText(view);
    // Upper-case hex digits are refused, not folded, so one id cannot reach the runtime in two
    // spellings.
    return text && isLowercaseUuidText(*text) ? text : std::nullopt;
}

// An optional lower-case UUID text: false when present and not one.
bool optionalUuidText(const VeskRuntimeText& view, std::optional<std::string>& out) {
    // An absent text returns true and leaves `out` empty, so callers must look at `out` to tell
    // absent from present. False means the whole request is refused.
    return optionalText(view, kStreamTextMaxBytes, out) && (!out || isLowercaseUuidText(*out));
}

// The request's mutation, or nothing when a field or a kind rule is broken.
std::optional<OutboundMessageMutation> mutationOf(const VeskRuntimeCreateMessageMutationRequestV1& request) {
    // Works from cheap checks to costly ones: kind, revision, ids, texts, then the recipient rules
    // that depend on the kind. The command is filled only after all of them pass, so a refused
    // request never yields a partly built mutation.
    const bool hide = request.kind == numberOf(MutationKindNumber::hide);
    const bool edit = request.kind == numberOf(MutationKindNumber::edit);
    if (!hide && !edit && request.kind != numberOf(MutationKindNumber::revoke)) return std::nullopt;
    // An edit names the revision it replaces, from 1 up to the limit; a hide or revoke must leave
    // the field at 0. So an edit with 0 or 2147483647 is refused, an edit with 2147483646 passes,
    // and a revoke with 1 is refused.
    if (edit ? request.expectedRevision == 0 || request.expectedRevision > kOutboundEditExpectedRevisionMax
             : request.expectedRevision != 0) {
        return std::nullopt;
    }
    OutboundMessageMutation mutation;
    // Each id is read only when the one before it was good, so testing mutationId alone below
    // proves all three are present. The dereferences further down rely on this chain.
    std::optional<std::string> conversationId = uuidText(request.conversationId);
    std::optional<std::string> messageId = conversationId ? uuidText(request.messageId) : std::nullopt;
    std::optional<std::string> mutationId = messageId ? uuidText(request.mutationId) : std::nullopt;
    if (!mutationId || !optionalUuidText(request.senderDeviceId, mutation.senderDeviceId) ||
        !optionalUuidText(request.recipientDeviceId, mutation.recipientDeviceId)) {
        return std::nullopt;
    }
    std::optional<std::string> usedAt = requiredText(request.usedAt, kMutationTimeMaxBytes);
    // Stays empty when the text breaks its kind's rule, which the check below turns into a
    // refusal. A present but empty string is the valid value for a hide or revoke.
    std::optional<std::string> replacement;
    if (edit) {
        // Only an edit carries text. For the other kinds both the pointer and the length must be
        // zero; a non-null pointer with length 0 is refused too.
        replacement = requiredText(request.replacementText, kMessageBodyMaxBytes);
    } else if (request.replacementText.data == nullptr && request.replacementText.length == 0) {
        replacement = std::string();
    }
    if (!usedAt || !replacement ||
        !optionalText(request.recipientUserNumber, kStreamTextMaxBytes, mutation.recipientUserNumber)) {
        return std::nullopt;
    }
    const bool bothDevices = mutation.senderDeviceId && mutation.recipientDeviceId;
    const bool anyDevice = mutation.senderDeviceId || mutation.recipientDeviceId;
    // A hide names no recipient at all. A revoke or edit needs both device ids or a recipient user
    // number: a sender device alone is refused, while a sender device with a user number passes,
    // though without a session key.
    if (hide ? anyDevice || mutation.recipientUserNumber.has_value()
             : !bothDevices && !mutation.recipientUserNumber.has_value()) {
        return std::nullopt;
    }
    // The direct session key is made from the pair, so it is set only when both device ids are
    // known. A mutation addressed by user number alone keeps the default session key.
    if (bothDevices) {
        const std::string key = makeDirectSessionKey(*mutation.senderDeviceId, *mutation.recipientDeviceId);
        mutation.sessionKey = std::vector<std::uint8_t>(key.begin(), key.end());
    }
    MessageMutationCommand& command = mutation.command;
    command.mutationId = std::move(*mutationId);
    command.conversationId = std::move(*conversationId);
    command.messageId = std::move(*messageId);
    // Request kinds are rebased so that hide becomes 0, the numbering the command uses.
    // writeListed adds the same number back, so the two conversions must change together.
    command.kind = static_cast<std::int32_t>(request.kind - numberOf(MutationKindNumber::hide));
    command.authorDirection = 0;
    command.expectedRevision = request.expectedRevision;
    command.replacementPlaintext = SensitiveBytes(std::vector<std::uint8_t>(replacement->begin(), replacement->end()));
    // Copied here because usedAt is moved into the mutation two statements below; moving it first
    // would leave this time unspecified.
    command.mutatedAt = *usedAt;
    command.generation = static_cast<std::int64_t>(request.generation);
    mutation.usedAt = std::move(*usedAt);
    // The split matches carriesArtifact in writeListed: a hide, listed without an artifact, starts
    // prepared, while a revoke or edit, listed with one, starts pending.
    mutation.state = numberOf(hide ? OutboundMessageMutationState::kPrepared : OutboundMessageMutationState::kPending);
    return mutation;
}

// The listed mutation's fields; false (nothing kept) when an id does not fit its 64 bytes.
bool writeListed(const OutboundMessageMutation& mutation, VeskRuntimeListOutboundMessageMutationsResultV1& out) {
    const MessageMutationCommand& command = mutation.command;
    const auto nonEmptyFits = [](std::string_view text) {
        return !text.empty() && text.size() <= VESK_RUNTIME_MUTATION_ID_CAPACITY;
    };
    // Every check comes before the first copy, so a false return has touched no field. A device id
    // may be absent, but a present one must not be empty. The kind and generation are signed in
    // the command and unsigned in the result, so a negative value would otherwise come out as a
    // huge number.
    if (!nonEmptyFits(command.mutationId) || !nonEmptyFits(command.conversationId) ||
        !nonEmptyFits(command.messageId) || (mutation.senderDeviceId && !nonEmptyFits(*mutation.senderDeviceId)) ||
        (mutation.recipientDeviceId && !nonEmptyFits(*mutation.recipientDeviceId)) || command.kind < 0 ||
        command.kind > numberOf(MessageMutationKind::edit) || command.generation < 0) {
        return false;
    }
    copyFixedText(command.mutationId, out.mutationId, out.mutationIdLength);
    copyFixedText(command.conversationId, out.conversationId, out.conversationIdLength);
    copyFixedText(command.messageId, out.messageId, out.messageIdLength);
    if (mutation.senderDeviceId) copyFixedText(*mutation.senderDeviceId, out.senderDeviceId, out.senderDeviceIdLength);
    if (mutation.recipientDeviceId) {
        copyFixedText(*mutation.recipientDeviceId, out.recipientDeviceId, out.recipientDeviceIdLength);
    }
    out.kind = static_cast<std::uint32_t>(command.kind) + numberOf(MutationKindNumber::hide);
    out.expectedRevision = command.expectedRevision;
    out.carriesArtifact = command.kind == numberOf(MessageMutationKind::hide) ? 0 : 1;
    out.generation = static_cast<std::uint64_t>(command.generation);
    // Set before the caller's buffer is looked at, so the result gives the payload's size with a
    // too-small answer as well as with found.
    out.payloadLength = mutation.authenticatedArtifact.size();
    return true;
}

// Answers one mutation per call, the cursor choosing where the listing goes on. A caller may ask
// with capacity 0 to learn the payload size, then ask again with the same cursor and a large
// enough buffer. The length is cleared first, so the answers without a mutation report 0 and not a
// leftover value.
EntryReturn listNext(VeskRuntimeHandle& handle, const VeskRuntimeListOutboundMessageMutationsRequestV1& request,
                     VeskRuntimeListOutboundMessageMutationsResultV1& out) {
    *request.payloadLength = 0;
    std::optional<std::string> cursor;
    if (!optionalUuidText(request.cursor, cursor)) return EntryReturn::ran;
    const OutboundMessageMutationLoadResult listed =
        handle.composition->messageMutations().listOutboundMessageMutations(request.generation, cursor);
    if (listed.status == RecordLoadStatus::none) {
        out.status = numberOf(ListMutationStatus::none);
        return EntryReturn::ran;
    }
    // A found status without a mutation counts as a failure, since everything below dereferences
    // it. Stale is told apart from other failures only by the reason text.
    if (listed.status != RecordLoadStatus::found || !listed.mutation) {
        out.status = numberOf(listed.reason == kStaleGenerationReason ? ListMutationStatus::stale
                                                                      : ListMutationStatus::failed);
        return EntryReturn::ran;
    }
    if (!writeListed(*listed.mutation, out)) {
        writeResultHeader(out, kMessageMutationVersion);
        out.status = numberOf(ListMutationStatus::failed);
        return EntryReturn::ran;
    }
    const std::vector<std::uint8_t>& payload = listed.mutation->authenticatedArtifact;
    *request.payloadLength = payload.size();
    // With a 300-byte payload and a capacity of 256, the length reads 300, the status is
    // bufferTooSmall and no byte is copied; the ids and other fields stay filled in. An empty
    // payload passes with a null buffer and capacity 0.
    if (request.payloadCapacity < payload.size() || (request.payloadBuffer == nullptr && !payload.empty())) {
        out.status = numberOf(ListMutationStatus::bufferTooSmall);
        return EntryReturn::ran;
    }
    // memcpy must not be given a null pointer even for zero bytes, and both pointers may be null
    // when the payload is empty.
    if (!payload.empty()) std::memcpy(request.payloadBuffer, payload.data(), payload.size());
    out.status = numberOf(ListMutationStatus::found);
    return EntryReturn::ran;
}

// The request's completion, or nothing when a field or an outcome rule is broken.
std::optional<OutboundMessageMutationResolution> resolutionOf(
    const VeskRuntimeCompleteOutboundMessageMutationRequestV1& request) {
    // Two generations are needed: the one the call runs under and the one of the mutation being
    // completed. Neither may be 0. The range test relies on the outcome numbers running without a
    // gap from accepted to rejected.
    if (request.generation == 0 || request.mutationGeneration == 0 ||
        request.outcome < VESK_RUNTIME_MUTATION_OUTCOME_ACCEPTED ||
        request.outcome > VESK_RUNTIME_MUTATION_OUTCOME_REJECTED) {
        return std::nullopt;
    }
    std::optional<std::string> mutationId = uuidText(request.mutationId);
    // Read only after a good mutation id, so the messageId test below covers both ids.
    std::optional<std::string> messageId = mutationId ? uuidText(request.messageId) : std::nullopt;
    std::optional<std::string> editedAt;
    std::optional<std::string> errorCode;
    if (!messageId || !optionalText(request.serverEditedAt, kMutationTimeMaxBytes, editedAt) ||
        !optionalText(request.errorCode, kMutationErrorCodeMaxBytes, errorCode)) {
        return std::nullopt;
    }
    const bool accepted = request.outcome == VESK_RUNTIME_MUTATION_OUTCOME_ACCEPTED;
    // An accepted outcome may carry an edit time and a revision but no error code. Any other
    // outcome must carry an error code and neither of the two: a rejection with serverRevision 4
    // is refused, as is an acceptance with an error code.
    if (accepted ? errorCode.has_value() : !errorCode || editedAt || request.serverRevision != 0) {
        return std::nullopt;
    }
    // The outcome is rebased so that accepted becomes 0. Absent texts become empty strings, which
    // the outcome rule above makes unambiguous for the error code: empty exactly when the mutation
    // was accepted, provided optionalText reports an empty text as absent.
    return OutboundMessageMutationResolution{std::move(*mutationId),
                                             std::move(*messageId),
                                             request.mutationGeneration,
                                             request.outcome - VESK_RUNTIME_MUTATION_OUTCOME_ACCEPTED,
                                             request.serverRevision,
                                             editedAt.value_or(std::string()),
                                             errorCode.value_or(std::string())};
}

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_create_message_mutation_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeCreateMessageMutationRequestV1* request,
    VeskRuntimeCreateMessageMutationResultV1* result) {
    return runHandleEntry(
        handle, request, kCreateRequestFrame, result, kCreateResultFrame,
        [handle, request](VeskRuntimeCreateMessageMutationResultV1& out) {
            if (request->reserved2 != 0 || request->reserved3 != 0) return EntryReturn::reservedNotZero;
            if (!handle->composition) return EntryReturn::nullPointer;
            try {
                const std::optional<OutboundMessageMutation> mutation = mutationOf(*request);
                // The return code still says the entry ran; the refusal shows only in the status,
                // which is still invalid. Callers must check both.
                if (!mutation) return EntryReturn::ran;
                const OutboundMessageMutationResult created =
                    handle->composition->messageMutations().createMessageMutation(request->generation, *mutation);
                // The runtime's status n is reported as n + 1, so its 0 becomes 1. The public
                // status numbers must keep the same order as the runtime's enum.
                out.status = static_cast<std::uint32_t>(numberOf(created.status)) + 1;
                // Only a newly created mutation reports its generation; other answers carry just
                // the status and the mutation id.
                if (created.status == OutboundMessageMutationStatus::kCreated) {
                    out.generation = request->generation;
                }
                copyFixedText(mutation->command.mutationId, out.mutationId, out.mutationIdLength);
            } catch (...) {
                // Exceptions must not cross the C boundary. The answer is failed, not invalid,
                // because an exception says nothing about whether the request was well formed.
                out.status = numberOf(CreateMutationStatus::failed);
            }
            return EntryReturn::ran;
        });
}

extern "C" std::uint32_t vesk_runtime_handle_list_outbound_message_mutations_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeListOutboundMessageMutationsRequestV1* request,
    VeskRuntimeListOutboundMessageMutationsResultV1* result) {
    return runHandleEntry(handle, request, kListRequestFrame, result, kListResultFrame,
                          [handle, request](VeskRuntimeListOutboundMessageMutationsResultV1& out) {
                              if (!handle->composition) return EntryReturn::nullPointer;
                              // In listNext each status write is followed directly by its return,
                              // so an exception from the cursor or the load finds the initial
                              // failed status and a payload length of 0.
                              try {
                                  return listNext(*handle, *request, out);
                              } catch (...) {
                                  return EntryReturn::ran;  // the status written so far stays
                              }
                          });
}

extern "C" std::uint32_t vesk_runtime_handle_complete_outbound_message_mutation_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeCompleteOutboundMessageMutationRequestV1* request,
    VeskRuntimeCompleteOutboundMessageMutationResultV1* result) {
    return runHandleEntry(
        handle, request, kCompleteMutationRequestFrame, result, kCompleteMutationResultFrame,
        [handle, request](VeskRuntimeCompleteOutboundMessageMutationResultV1& out) {
            if (request->reserved2 != 0 || request->reserved3 != 0) return EntryReturn::reservedNotZero;
            if (!handle->composition) return EntryReturn::nullPointer;
            try {
                const std::optional<OutboundMessageMutationResolution> resolution = resolutionOf(*request);
                if (!resolution) return EntryReturn::ran;
                // The call's own generation goes beside the resolution, which holds the mutation's
                // generation; swapping them would still compile.
                const OutboundMessageMutationResolveResult resolved =
                    handle->composition->messageMutations().completeOutboundMessageMutation(request->generation,
                                                                                            *resolution);
                out.status = static_cast<std::uint32_t>(numberOf(resolved.status)) + 1;
                // Echoed for whatever status the runtime gave, unlike the generation in create, so
                // the caller can match the answer to the mutation it completed.
                out.mutationGeneration = request->mutationGeneration;
                copyFixedText(resolution->mutationId, out.mutationId, out.mutationIdLength);
            } catch (...) {
                out.status = numberOf(CompleteMutationStatus::failed);
            }
            return EntryReturn::ran;
        });
}
