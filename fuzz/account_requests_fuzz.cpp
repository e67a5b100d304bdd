// The account entries' requests over whatever a C caller may pass: every view of a request points
// at fuzzer-chosen bytes (or is a null pointer with a length), and every number is the input's.
// The first byte picks the family: adopt, inbox, trust, recovery, outbound (create, prepare,
// attempt and acceptance; the create, read and both fail entries), mutation, attachment route; then the
// request also goes through its entry on a closing handle.
// Properties: no crash, sanitizer report or hang; a request is accepted only when every view it
// reads fits its bound and has a pointer when it has a length (inbox texts: also no NUL), and what
// is accepted holds exactly the caller's bytes; a closing handle answers 6 and leaves the prefill
// (the entry's version, the caller's size and generation, status 3) and nothing past the minimum.
#include "handle/account_ceremony_entries.h"
#include "handle/account_inbox_entries.h"
#include "handle/account_outbound_entries.h"
#include "handle/account_trust_entries.h"
#include "handle/call_slot.h"
#include "handle/runtime_handle.h"

#include "fuzz_check.h"
#include "fuzz_input.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

using namespace vesk::runtime;

namespace {

// The bytes the views of one case point at; a deque keeps them in place.
struct ViewSource {
    // Shared with the case functions, so views and numbers come from one stream; reordering the
    // reads changes what an existing corpus input means.
    FuzzInput& in;
    std::deque<std::string> texts;

    VeskRuntimeText text(std::size_t limit) {
        const std::uint8_t shape = in.u8();
        // Asking for two bytes more than the limit lets a view overshoot it. Short strings may
        // keep their bytes inside the string object, so a container that moved its elements would
        // leave earlier views dangling.
        texts.push_back(in.bytes(limit + 2));
        const std::string& bytes = texts.back();
        // One shape in eight gives a null pointer. Shape 0 with no bytes is the legal empty view,
        // while shape 16 with 5 bytes gives null with length 5 + 2 = 7, which has to be refused if
        // the view is read.
        if (shape % 8 == 0) return {nullptr, bytes.size() + (shape >> 3)};
        return {bytes.data(), bytes.size()};
    }
    VeskRuntimeBytes bytes(std::size_t limit) {
        const VeskRuntimeText t = text(limit);
        return {reinterpret_cast<const std::uint8_t*>(t.data), t.length};
    }
};

// The pointer is not looked at when the length is 0. A null view with a length must be ruled out
// beforehand, since comparing the result would read through it.
std::string_view bytesOf(const VeskRuntimeText& view) {
    return view.length == 0 ? std::string_view{} : std::string_view(view.data, view.length);
}

// An accepted view holds the caller's bytes and fitted its bound.
void checkCopied(const VeskRuntimeText& view, std::uint64_t bound, std::string_view copied, bool text) {
    // The length and pointer are checked before bytesOf builds a view over them, so a wrongly
    // accepted null view is reported as a failed property and not as a crash in the comparison.
    FUZZ_CHECK(view.length <= bound);
    FUZZ_CHECK(view.length == 0 || view.data != nullptr);
    FUZZ_CHECK(copied == bytesOf(view));
    // Only callers that pass text = true demand that the copy has no NUL; elsewhere a NUL inside
    // the view is an ordinary byte that must be copied like the others.
    FUZZ_CHECK(!text || copied.find('\0') == std::string_view::npos);
}

// Made and drained on first use and then kept for the whole process, so every input meets the same
// closing handle. It is never deleted, but the static pointer keeps it reachable.
VeskRuntimeHandle& closingHandle() {
    static VeskRuntimeHandle* handle = [] {
        auto* made = new VeskRuntimeHandle;
        drainCallSlots(*made);
        return made;
    }();
    return *handle;
}

// The entry on a closing handle: 6, and the prefill only.
template <typename Request, typename Result, typename Entry>
void checkClosing(Entry entry, const Request& request, std::uint32_t version, std::uint64_t generation) {
    // Eight bytes longer than the result, to play a caller whose struct is larger than the entry's
    // own. Each instantiation has its own static buffer, aligned for the cast below.
    alignas(8) static std::uint8_t bytes[sizeof(Result) + 8];
    // The pattern makes stray writes visible: whatever the entry leaves alone still reads 0xA5
    // afterwards.
    std::memset(bytes, 0xA5, sizeof bytes);
    // The size given is that of the whole buffer, sizeof(Result) + 8, and the entry has to hand
    // the same number back instead of its own struct size.
    const std::uint32_t header[4] = {static_cast<std::uint32_t>(sizeof bytes), version, 0, 0};
    std::memcpy(bytes, header, sizeof header);
    auto* result = reinterpret_cast<Result*>(bytes);
    // Compiled only for result types that have this field; it would otherwise enter the call
    // holding the 0xA5 pattern.
    if constexpr (requires { result->reserved2; }) result->reserved2 = 0;
    FUZZ_CHECK(entry(&closingHandle(), &request, result) == VESK_RUNTIME_RETURN_HANDLE_CLOSING);
    FUZZ_CHECK(result->size == sizeof bytes && result->version == version && result->generation == generation);
    FUZZ_CHECK(result->status == VESK_RUNTIME_ACCOUNT_INVALID);
    // The last eight bytes lie inside the size the caller gave but past the struct, and must come
    // back untouched.
    for (std::size_t i = sizeof(Result); i < sizeof bytes; ++i) FUZZ_CHECK(bytes[i] == 0xA5);
}

void adoptCase(FuzzInput& in, ViewSource& v) {
    auto r = VeskRuntimeAccountInboundRequestV2{};
    r.size = sizeof r;
    r.version = 2;
    r.generation = in.u32();
    VeskRuntimeText* views[] = {&r.accountEnvelopeId, &r.messageId, &r.clientMessageId, &r.chatId, &r.kind,
                                &r.senderUserId, &r.senderSecurityAccountId, &r.senderDeviceId,
                                &r.logicalRecipientUserId, &r.logicalRecipientSecurityAccountId,
                                &r.copyOwnerUserId, &r.copyOwnerSecurityAccountId, &r.header, &r.ciphertext,
                                &r.nonce, &r.createdAt, &r.scheme};
    // The limits lie well above the accepted bounds, 22200 against 22140 for the ciphertext and
    // 600 against 36 or 32 for the texts checked below, so both sides of each bound can be
    // reached.
    for (VeskRuntimeText* view : views) *view = v.text(view == &r.ciphertext ? 22200 : 600);
    // Gives 0, 1 or 2, of which only 2 may be accepted; delivered, drawn the same way, may be 0 or
    // 1.
    r.cryptoVersion = in.u8() % 3;
    r.copyRole = in.u32();
    r.delivered = in.u8() % 3;
    r.sequence = in.i64();
    const std::optional<AccountAdoption> adoption = adoptionOf(r);
    if (adoption) {
        checkCopied(r.accountEnvelopeId, 36, adoption->envelope.accountEnvelopeId, true);
        checkCopied(r.kind, 32, adoption->envelope.kind, true);
        // The bound follows the kind: a ciphertext of 7000 bytes is within 22140 for an
        // attachment, but over 6688 and so to be refused for any other kind.
        checkCopied(r.ciphertext, adoption->envelope.kind == "attachment" ? 22140 : 6688, adoption->envelope.ciphertext,
                    true);
        FUZZ_CHECK(bytesOf(r.scheme) == "vesk-account-v2" && r.cryptoVersion == 2 && r.delivered <= 1);
        FUZZ_CHECK(adoption->envelope.seq == r.sequence && adoption->delivered == (r.delivered == 1));
    }
    // Runs even when adoptionOf refused the request, so the closing answer has to win over any
    // complaint about the request's contents.
    checkClosing<VeskRuntimeAccountInboundRequestV2, VeskRuntimeAccountInboxResultV2>(
        vesk_runtime_handle_account_adopt_v2, r, 2, r.generation);
}

// The generation is left at zero here, and the closing check expects that zero back.
void inboxCase(FuzzInput& in, ViewSource& v) {
    auto r = VeskRuntimeAccountInboxRequestV2{};
    r.size = sizeof r;
    r.version = 2;
    r.accountEnvelopeId = v.text(40);
    r.messageId = v.text(40);
    r.sequence = in.i64();
    r.awaitingConfirmation = in.u8() % 3;
    // One request can be judged under five calls, because the call changes the rules; the closing
    // check below uses the pending entry whichever was drawn.
    const auto call = static_cast<AccountInboxCall>(in.u8() % 5);
    const std::optional<AccountInboxArguments> arguments = inboxArgumentsOf(r, call);
    if (arguments) {
        checkCopied(r.accountEnvelopeId, 36, arguments->accountEnvelopeId, true);
        checkCopied(r.messageId, 36, arguments->messageId, true);
        FUZZ_CHECK(arguments->sequence >= 0 && arguments->sequence == r.sequence);
        // Sequence 0 is acceptable for the other calls but not for advance, and a negative one is
        // refused for all of them.
        FUZZ_CHECK(call != AccountInboxCall::advance || arguments->sequence > 0);
    }
    checkClosing<VeskRuntimeAccountInboxRequestV2, VeskRuntimeAccountInboxResultV2>(
        vesk_runtime_handle_account_pending_v2, r, 2, r.generation);
}

void trustCase(FuzzInput& in, ViewSource& v) {
    auto r = VeskRuntimeAccountTrustRequestV2{};
    r.size = sizeof r;
    r.version = 2;
    r.userId = v.text(40);
    r.securityAccountId = v.text(24);
    r.capabilityBundle = v.text(2100);
    // Draws 0 to 11, so that 0, 10 and 11 fall on either side of the accepted range 1 to 9.
    r.kind = in.u8() % 12;
    const std::optional<AccountTrustCommand> command = trustCommandOf(r);
    if (command) {
        // Request kinds count from 1 and actions from 0: kind 1 must become action 0 and kind 9
        // action 8.
        FUZZ_CHECK(r.kind >= 1 && r.kind <= 9 && numberOf(command->action) == r.kind - 1);
        checkCopied(r.userId, 36, command->subjectUserId, false);
        checkCopied(r.capabilityBundle, 2048, command->capabilityBundle, false);
    }
    checkClosing<VeskRuntimeAccountTrustRequestV2, VeskRuntimeAccountTrustResultV2>(
        vesk_runtime_handle_account_trust_command_v2, r, 2, r.generation);
}

void recoveryCase(FuzzInput& in, ViewSource& v) {
    auto r = VeskRuntimeAccountCeremonyRequestV2{};
    r.size = sizeof r;
    r.version = 2;
    r.userId = v.text(40);
    r.securityAccountId = v.text(24);
    r.bundleText = v.text(2100);
    // Each byte view may run past its bound, as with 300 against 256 for the secret and 1100
    // against 1024 for the blob.
    r.secret = v.bytes(300);
    r.escrowPublicKey = v.bytes(70);
    r.escrowNonce = v.bytes(14);
    r.escrowSalt = v.bytes(18);
    r.escrowBlob = v.bytes(1100);
    r.bootstrapMode = in.u8() % 4;
    const std::optional<AccountRecoveryArguments> arguments = recoveryArgumentsOf(r);
    if (arguments) {
        // Modes 0 and 3 must be refused. The secret and the blob are compared by length alone, the
        // bundle by its bytes.
        FUZZ_CHECK(r.bootstrapMode == 1 || r.bootstrapMode == 2);
        FUZZ_CHECK(arguments->input.secret.size() == r.secret.length && r.secret.length <= 256);
        FUZZ_CHECK(arguments->input.blob.size() == r.escrowBlob.length && r.escrowBlob.length <= 1024);
        checkCopied(r.bundleText, 2048, arguments->bundle, false);
    }
    checkClosing<VeskRuntimeAccountCeremonyRequestV2, VeskRuntimeAccountCeremonyResultV2>(
        vesk_runtime_handle_account_master_recover_v2, r, 2, r.generation);
}

// Fills the request for outboundCase and also the base of a mutation request, so a change to the
// order of reads here shifts the input of both.
VeskRuntimeAccountOutboundRequestV2 outboundRequest(FuzzInput& in, ViewSource& v) {
    auto r = VeskRuntimeAccountOutboundRequestV2{};
    r.size = sizeof r;
    r.version = 2;
    r.generation = in.u32();
    r.relationRevision = in.u8() % 3;
    VeskRuntimeText* views[] = {&r.outboxId, &r.clientIntentId, &r.chatId, &r.senderUserId,
                                &r.senderSecurityAccountId, &r.intentReferenceId, &r.recipientUserId,
                                &r.recipientSecurityAccountId, &r.text, &r.optionalReferenceId, &r.capabilityText1,
                                &r.capabilityText2, &r.capabilityText3, &r.submission, &r.acceptedMessageId,
                                &r.acceptedClientMessageId, &r.acceptedChatId, &r.senderAccountEnvelopeId,
                                &r.recipientAccountEnvelopeId, &r.acceptedCreatedAt, &r.acceptedStatus};
    // The message text gets 4900 because its bound is 4868; a limit of 80 is already more than
    // twice the 36 bytes of an identifier.
    for (VeskRuntimeText* view : views) *view = v.text(view == &r.text ? 4900 : 80);
    r.capabilityFlag1 = in.u8() % 3;
    r.failure = in.u8() % 8;
    return r;
}

void outboundCase(FuzzInput& in, ViewSource& v) {
    const VeskRuntimeAccountOutboundRequestV2 r = outboundRequest(in, v);
    // The four conversions are tried independently on the same request, not as alternatives: each
    // one reads its own fields, so one request may pass several or none.
    if (const std::optional<AccountOutboundIntent> intent = outboundIntentOf(r)) {
        FUZZ_CHECK(r.relationRevision != 0 && intent->kind == "text");
        FUZZ_CHECK(intent->body.size() == r.text.length && r.text.length <= 4868);
        checkCopied(r.senderSecurityAccountId, 19, intent->senderSecurityAccountId, false);
    }
    if (const std::optional<AccountOutboundPreparation> preparation = outboundPreparationOf(r)) {
        // The flag was drawn from 0 to 2, so a request with 2 must not yield a preparation.
        FUZZ_CHECK(r.capabilityFlag1 <= 1);
        checkCopied(r.outboxId, 36, preparation->outboxId, false);
    }
    if (const std::optional<AccountOutboundAttempt> attempt = outboundAttemptOf(r)) {
        checkCopied(r.submission, 49152, attempt->submission, false);
    }
    if (const std::optional<AccountOutboundAcceptance> acceptance = outboundAcceptanceOf(r)) {
        checkCopied(r.acceptedStatus, 16, acceptance->status, false);
    }
    // The version passed is the result's, not the request's: the request says 2, while create and
    // both fail entries answer with 3 and read answers with 1.
    checkClosing<VeskRuntimeAccountOutboundRequestV2, VeskRuntimeAccountOutboundResultV3>(
        vesk_runtime_handle_account_outbound_create_v2, r, 3, r.generation);
    checkClosing<VeskRuntimeAccountOutboundRequestV2, VeskRuntimeAccountOutboundReadResultV1>(
        vesk_runtime_handle_account_outbound_read_v2, r, 1, r.generation);
    // Both fail entries, whatever failure number the caller gives (0..7 covers each one's bound).
    checkClosing<VeskRuntimeAccountOutboundRequestV2, VeskRuntimeAccountOutboundResultV3>(
        vesk_runtime_handle_account_outbound_fail_v2, r, 3, r.generation);
    checkClosing<VeskRuntimeAccountOutboundRequestV2, VeskRuntimeAccountOutboundResultV3>(
        vesk_runtime_handle_account_outbound_fail_v3, r, 3, r.generation);
}

void mutationCase(FuzzInput& in, ViewSource& v) {
    auto r = VeskRuntimeAccountMutationRequestV3{};
    r.size = sizeof r;
    r.version = 3;
    // The nested request keeps its own size and version 2 inside the version 3 request.
    r.base = outboundRequest(in, v);
    r.mutationKind = in.u8() % 4;
    r.targetMessageId = v.text(40);
    r.expectedRevision = in.i64();
    r.acceptedRevision = in.u8() % 2;
    if (const std::optional<AccountOutboundIntent> intent = mutationIntentOf(r)) {
        // Kind 1 must come out as a revoke, and every other kind that is accepted as an edit.
        FUZZ_CHECK(intent->kind == (r.mutationKind == 1 ? "revoke" : "edit"));
        FUZZ_CHECK(intent->body.size() <= 4765 && r.base.optionalReferenceId.length == 0);
        // 2147483646 is one below the largest signed 32-bit number, so the revision after it still
        // fits. A request that already carries an accepted revision must not become an intent.
        FUZZ_CHECK(r.expectedRevision <= 2147483646u && r.acceptedRevision == 0);
        checkCopied(r.targetMessageId, 36, intent->targetMessageId, false);
    }
    // The generation to be echoed is the one in the nested base.
    checkClosing<VeskRuntimeAccountMutationRequestV3, VeskRuntimeAccountOutboundResultV3>(
        vesk_runtime_handle_account_mutation_create_v3, r, 3, r.base.generation);
}

void attachmentCase(FuzzInput& in, ViewSource& v) {
    auto r = VeskRuntimeAccountAttachmentRequestV2{};
    r.size = sizeof r;
    r.version = 2;
    r.operation = in.u8() % 5;
    // A negative draw turns into a huge unsigned number: -1 becomes 18446744073709551615. The
    // route holds a signed generation that must be at least 0 and equal to the request's, so such
    // values have to be refused.
    r.routeGeneration = static_cast<std::uint64_t>(in.i64());
    r.transferId = v.text(140);
    r.afterTransferId = v.text(140);
    VeskRuntimeText* views[] = {&r.clientIntentId, &r.chatId, &r.senderUserId, &r.senderSecurityAccountId,
                                &r.intentReferenceId, &r.recipientUserId, &r.recipientSecurityAccountId,
                                &r.optionalReferenceId, &r.createdAt};
    for (VeskRuntimeText* view : views) *view = v.text(80);
    r.metadata = v.bytes(16400);
    if (const std::optional<AccountAttachmentRoute> route = attachmentRouteOf(r)) {
        // Of the operations 0 to 4 only 1 may give a route, and only while afterTransferId is
        // empty.
        FUZZ_CHECK(r.operation == 1 && r.afterTransferId.length == 0 && route->generation >= 0);
        FUZZ_CHECK(static_cast<std::uint64_t>(route->generation) == r.routeGeneration);
        checkCopied(r.transferId, 128, route->transferId, false);
        FUZZ_CHECK(route->metadata.size() == r.metadata.length && route->intent.kind == "attachment");
    }
    // Written out instead of going through checkClosing: the buffer is exactly the size of the
    // result, with no tail to watch, and there is a nested result to look at.
    alignas(8) static std::uint8_t bytes[sizeof(VeskRuntimeAccountAttachmentResultV2)];
    const std::uint32_t header[4] = {sizeof bytes, 2, 0, 0};
    std::memcpy(bytes, header, sizeof header);
    auto* result = reinterpret_cast<VeskRuntimeAccountAttachmentResultV2*>(bytes);
    FUZZ_CHECK(vesk_runtime_handle_account_attachment_v2(&closingHandle(), &r, result) ==
               VESK_RUNTIME_RETURN_HANDLE_CLOSING);
    // The outer result was announced as version 2, but the outbound result inside it must carry
    // its own version, 3.
    FUZZ_CHECK(result->status == VESK_RUNTIME_ACCOUNT_INVALID && result->outbound.version == 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    // Declared after the input it refers to and alive until the chosen case returns, so the bytes
    // behind every view outlast the entry calls.
    ViewSource views{in, {}};
    // For example, a first byte of 12 leaves 5 and runs the mutation case; a remainder of 6 falls
    // to the default, the attachment route.
    switch (in.u8() % 7) {
        case 0: adoptCase(in, views); break;
        case 1: inboxCase(in, views); break;
        case 2: trustCase(in, views); break;
        case 3: recoveryCase(in, views); break;
        case 4: outboundCase(in, views); break;
        case 5: mutationCase(in, views); break;
        default: attachmentCase(in, views); break;
    }
    return 0;
}
