/*
 * Carries the account inbox calls across the C boundary: adopting an inbound envelope, processing
 * it, fetching a pending copy, confirming it, reading or advancing the history frontier, and
 * disclosing report keys. Each entry hands runAccountEntry a frame and a piece of work that turns
 * the request into owned arguments, calls the facade once and writes the answer into the result. A
 * request refused at the argument step answers written without reaching the facade, so the
 * prefilled INVALID status is what the caller sees. The writers set the status first and check the
 * whole answer before they fill other fields; an answer that does not fit makes the frame rewrite
 * the result as UNAVAILABLE.
 */
#include "handle/account_inbox_entries.h"

#include "ports/account_limits.h"

#include <array>
#include <string_view>
#include <vector>

namespace vesk::runtime {
namespace {

constexpr std::uint32_t kInboxVersion = 2;
constexpr std::string_view kAccountScheme = "vesk-account-v2";
constexpr std::uint32_t kAccountCryptoVersion = 2;
constexpr std::string_view kAttachmentKind = "attachment";

// The length of padded base64: each started group of 3 bytes takes 4 characters. The division must
// come before the multiplication to round up to whole groups: 5016 bytes give 1672 groups and 6688
// characters, 16603 bytes give 5535 groups and 22140 characters.
constexpr std::uint64_t base64Length(std::uint64_t bytes) { return (bytes + 2) / 3 * 4; }
static_assert(VESK_RUNTIME_ACCOUNT_CIPHERTEXT_MAX == base64Length(5016));
static_assert(VESK_RUNTIME_ACCOUNT_ATTACHMENT_CIPHERTEXT_MAX == base64Length(16603));
// These tie the bounds of the C header to the runtime's own limits, so changing one side alone
// stops the build instead of letting the two drift apart.
static_assert(VESK_RUNTIME_ACCOUNT_HEADER_MAX == kAccountInboundHeaderMax);
static_assert(VESK_RUNTIME_ACCOUNT_NONCE_MAX == kAccountInboundNonceChars);
static_assert(VESK_RUNTIME_ACCOUNT_CREATED_AT_MAX == kAccountInboundCreatedAtMax);
static_assert(VESK_RUNTIME_ACCOUNT_DISCLOSURE_KEY_LENGTH == kAccountReportContentKeyBytes);
// writeInboxResult hands the state out as its plain number, with no mapping table, so the C
// constant has to equal the enumerator.
static_assert(VESK_RUNTIME_INBOX_REJECT_CONFIRMED == numberOf(AccountInboxState::rejectConfirmed));

using InboundRequest = VeskRuntimeAccountInboundRequestV2;
using InboxRequest = VeskRuntimeAccountInboxRequestV2;
using InboxResult = VeskRuntimeAccountInboxResultV2;
using DisclosureRequest = VeskRuntimeAccountReportDisclosureRequestV2;
using DisclosureResult = VeskRuntimeAccountReportDisclosureResultV2;

// Adoption has its own request type but shares the result type with the other inbox calls, hence
// two frames that differ only in the request. Both check the reserved words and answer code 4
// before any work below runs.
constexpr auto kInboundFrame = commonAccountFrame<InboundRequest, InboxResult, kInboxVersion, kInboxVersion>();
constexpr auto kInboxFrame = commonAccountFrame<InboxRequest, InboxResult, kInboxVersion, kInboxVersion>();
constexpr auto kDisclosureFrame =
    commonAccountFrame<DisclosureRequest, DisclosureResult, kInboxVersion, kInboxVersion>();

// The reasons that block a recipient copy because its sender is not trusted.
constexpr std::array<std::string_view, 3> kSenderTrustReasons = {"sender_trust_missing", "account_revoked",
                                                                 "signer_revoked"};
// The rejection reasons, in the order of their numbers (1..4).
constexpr std::array<std::string_view, 4> kRejectionReasons = {"signature_rejected", "authentication_rejected",
                                                               "content_rejected", "mutation_rejected"};
// The public number of a reason is its index plus one, so inserting or reordering entries
// renumbers them for callers. The assertion catches a changed count but not a changed order.
static_assert(kRejectionReasons.size() == VESK_RUNTIME_REJECTION_MUTATION);

// "content_rejected" sits at index 2 and gives 3. An unknown reason gives 0, which
// writeInboxResult takes for a rejected record as an answer that does not fit.
std::uint32_t rejectionOf(std::string_view reason) {
    for (std::size_t index = 0; index < kRejectionReasons.size(); ++index) {
        if (kRejectionReasons[index] == reason) return static_cast<std::uint32_t>(index + 1);
    }
    return 0;
}

// The match is on the exact text. A reason outside the list is no error here: a blocked copy
// carrying one is still written, with senderTrustBlocked 0.
bool isSenderTrustReason(std::string_view reason) {
    for (std::string_view known : kSenderTrustReasons) {
        if (known == reason) return true;
    }
    return false;
}

// One view of the envelope, in table order.
struct EnvelopeText {
    // Member pointers pair the request's view with the envelope's string, so one loop can copy
    // every row under its own bound.
    VeskRuntimeText InboundRequest::*view;
    std::string AccountInboundEnvelopeV2::*field;
    std::uint64_t bound;
};

// Two texts are left out on purpose: the scheme is only compared and not kept, and the bound of
// the ciphertext depends on the kind copied here. The array size must match the number of rows,
// because a missing row would be filled with null member pointers, and the loop in adoptionOf
// would dereference them.
constexpr std::array<EnvelopeText, 15> kEnvelopeTexts = {{
    {&InboundRequest::accountEnvelopeId, &AccountInboundEnvelopeV2::accountEnvelopeId, VESK_RUNTIME_ACCOUNT_ID_MAX},
    {&InboundRequest::messageId, &AccountInboundEnvelopeV2::messageId, VESK_RUNTIME_ACCOUNT_ID_MAX},
    {&InboundRequest::clientMessageId, &AccountInboundEnvelopeV2::clientMessageId, VESK_RUNTIME_ACCOUNT_ID_MAX},
    {&InboundRequest::chatId, &AccountInboundEnvelopeV2::chatId, VESK_RUNTIME_ACCOUNT_ID_MAX},
    {&InboundRequest::senderUserId, &AccountInboundEnvelopeV2::senderUserId, VESK_RUNTIME_ACCOUNT_ID_MAX},
    {&InboundRequest::senderSecurityAccountId, &AccountInboundEnvelopeV2::senderSecurityAccountId,
     VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX},
    {&InboundRequest::senderDeviceId, &AccountInboundEnvelopeV2::senderDeviceId, VESK_RUNTIME_ACCOUNT_ID_MAX},
    {&InboundRequest::logicalRecipientUserId, &AccountInboundEnvelopeV2::logicalRecipientUserId,
     VESK_RUNTIME_ACCOUNT_ID_MAX},
    {&InboundRequest::logicalRecipientSecurityAccountId, &AccountInboundEnvelopeV2::logicalRecipientSecurityAccountId,
     VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX},
    {&InboundRequest::copyOwnerUserId, &AccountInboundEnvelopeV2::copyOwnerUserId, VESK_RUNTIME_ACCOUNT_ID_MAX},
    {&InboundRequest::copyOwnerSecurityAccountId, &AccountInboundEnvelopeV2::copyOwnerSecurityAccountId,
     VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX},
    {&InboundRequest::header, &AccountInboundEnvelopeV2::header, VESK_RUNTIME_ACCOUNT_HEADER_MAX},
    {&InboundRequest::nonce, &AccountInboundEnvelopeV2::nonce, VESK_RUNTIME_ACCOUNT_NONCE_MAX},
    {&InboundRequest::createdAt, &AccountInboundEnvelopeV2::createdAt, VESK_RUNTIME_ACCOUNT_CREATED_AT_MAX},
    {&InboundRequest::kind, &AccountInboundEnvelopeV2::kind, VESK_RUNTIME_ACCOUNT_KIND_MAX},
}};

// Tests for exactly the maximum length, so an empty or shorter id fails. This is stricter than the
// bounded copies of a request, which accept any length up to the maximum.
bool isInboxId(const std::string& text) { return text.size() == VESK_RUNTIME_ACCOUNT_ID_MAX; }

}  // namespace

// Builds an envelope that owns all its text, so nothing in it points into the caller's memory once
// this returns. The first check that fails ends the work with none, and the partly filled adoption
// is dropped.
std::optional<AccountAdoption> adoptionOf(const InboundRequest& request) {
    // Through the entries a nonzero reserved2 has already been answered with code 4 by the frame;
    // the test here covers a direct caller. delivered is a flag in a wider word, so 2 or more is
    // refused and not read as true.
    if (request.delivered > 1 || request.reserved2 != 0 || request.cryptoVersion != kAccountCryptoVersion) {
        return std::nullopt;
    }
    std::string scheme;
    // The bound is the length of the expected text, 15 characters, so a longer scheme is refused
    // without being copied. A shorter or empty one passes the copy and fails the comparison.
    if (!copyBoundedText(request.scheme, kAccountScheme.size(), scheme) || scheme != kAccountScheme) {
        return std::nullopt;
    }
    AccountAdoption adoption;
    AccountInboundEnvelopeV2& envelope = adoption.envelope;
    for (const EnvelopeText& text : kEnvelopeTexts) {
        // Only the length, the pointer and NUL bytes are checked here. An empty text passes and
        // reaches the facade as an empty string.
        if (!copyBoundedText(request.*text.view, text.bound, envelope.*text.field)) return std::nullopt;
    }
    // This has to follow the loop, which fills envelope.kind. Only the exact kind "attachment"
    // gets the larger bound of 22140 characters; every other kind, the empty one included, is held
    // to 6688.
    const std::uint64_t ciphertextBound = envelope.kind == kAttachmentKind
                                              ? VESK_RUNTIME_ACCOUNT_ATTACHMENT_CIPHERTEXT_MAX
                                              : VESK_RUNTIME_ACCOUNT_CIPHERTEXT_MAX;
    if (!copyBoundedText(request.ciphertext, ciphertextBound, envelope.ciphertext)) return std::nullopt;
    envelope.copyRole = request.copyRole;
    envelope.senderSigningGeneration = request.senderSigningGeneration;
    // envelopeGeneration belongs to the envelope. It is separate from request.generation, which
    // adoptWithin passes to the facade as its own argument and the frame echoes in the result.
    envelope.generation = request.envelopeGeneration;
    envelope.seq = request.sequence;
    adoption.delivered = request.delivered == 1;
    return adoption;
}

// One request layout serves five calls, so a field that the given call does not use must be empty
// or zero. A filled one refuses the whole request instead of being ignored.
std::optional<AccountInboxArguments> inboxArgumentsOf(const InboxRequest& request, AccountInboxCall call) {
    AccountInboxArguments arguments;
    // These limits hold for every call: no negative sequence, a flag of 0 or 1, and ids within
    // their bound. Both ids are copied even for calls that take none, because the later check
    // needs to see whether they are empty.
    if (request.reserved2 != 0 || request.sequence < 0 || request.awaitingConfirmation > 1 ||
        !copyBoundedText(request.accountEnvelopeId, VESK_RUNTIME_ACCOUNT_ID_MAX, arguments.accountEnvelopeId) ||
        !copyBoundedText(request.messageId, VESK_RUNTIME_ACCOUNT_ID_MAX, arguments.messageId)) {
        return std::nullopt;
    }
    arguments.sequence = request.sequence;
    arguments.awaitingConfirmation = request.awaitingConfirmation == 1;
    // What each call may carry: process the envelope id; confirm both ids and a sequence; pending
    // a sequence and the flag; advance a sequence; frontier nothing. A new call has to be added to
    // these conditions, or every field it fills is refused.
    const bool namesCopy = call == AccountInboxCall::process || call == AccountInboxCall::confirm;
    const bool namesMessage = call == AccountInboxCall::confirm;
    const bool takesSequence =
        call == AccountInboxCall::pending || call == AccountInboxCall::confirm || call == AccountInboxCall::advance;
    const bool takesFlag = call == AccountInboxCall::pending;
    // Process with sequence 7 is refused, since it takes no sequence. Advance is the one call
    // whose field is mandatory: its sequence must be above 0, while pending and confirm may pass
    // 0. An empty id is not refused here for process or confirm.
    if ((!namesCopy && !arguments.accountEnvelopeId.empty()) || (!namesMessage && !arguments.messageId.empty()) ||
        (!takesSequence && arguments.sequence != 0) || (call == AccountInboxCall::advance && arguments.sequence == 0) ||
        (!takesFlag && arguments.awaitingConfirmation)) {
        return std::nullopt;
    }
    return arguments;
}

// A null record means that there is only a status to report, and the other fields keep their
// prefill. A record is written whatever the status is, so a status other than OK can come with a
// filled copy.
AccountWork writeInboxResult(AccountSecurityStatus status, const AccountInboundRecord* record, InboxResult& result) {
    result.status = toAbiAccountStatus(status);
    if (record == nullptr) return AccountWork::written;
    const AccountInboundEnvelopeV2& envelope = record->envelope;
    // The cast would turn a negative state into a large number, so fits tests the signed value
    // below, and state is stored only after that.
    const std::uint32_t state = static_cast<std::uint32_t>(numberOf(record->state));
    const bool rejected = record->state == AccountInboxState::rejected ||
                          record->state == AccountInboxState::rejectConfirmed;
    // The reason is looked up only for the two rejected states. For other states the rejection
    // stays 0, even if the record carries a reason.
    const std::uint32_t rejection = rejected ? rejectionOf(record->reason) : 0;
    // Everything that could refuse the record is gathered here, ahead of the first field written.
    // The four ids need their exact length, the security account id may be shorter but not empty,
    // and a rejected record needs a reason with a number.
    const bool fits = isInboxId(envelope.accountEnvelopeId) && isInboxId(envelope.messageId) &&
                      isInboxId(envelope.chatId) && isInboxId(envelope.senderUserId) &&
                      !envelope.senderSecurityAccountId.empty() &&
                      envelope.senderSecurityAccountId.size() <= VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX &&
                      numberOf(record->state) >= 0 && (!rejected || rejection != 0);
    if (!fits) return AccountWork::doesNotFit;
    result.inboxState = state;
    result.sequence = envelope.seq;
    // copyFixedText writes no terminator; the text ends at the zeros the prefill left, so these
    // fields must not be written before this point.
    copyFixedText(envelope.accountEnvelopeId, result.accountEnvelopeId);
    copyFixedText(envelope.messageId, result.messageId);
    copyFixedText(envelope.chatId, result.chatId);
    copyFixedText(envelope.senderUserId, result.senderUserId);
    copyFixedText(envelope.senderSecurityAccountId, result.senderSecurityAccountId);
    result.senderSigningGeneration = envelope.senderSigningGeneration;
    result.copyRole = envelope.copyRole;
    // All three conditions are needed. A recipient copy that is blocked with "signer_revoked"
    // gives 1; the same reason on another copy role, or in another state, gives 0.
    result.senderTrustBlocked = envelope.copyRole == numberOf(AccountCopyRole::recipient) &&
                                        record->state == AccountInboxState::blocked &&
                                        isSenderTrustReason(record->reason)
                                    ? 1
                                    : 0;
    result.rejection = rejection;
    return AccountWork::written;
}

// With a status other than OK only the status is written, so entryCount stays at the prefilled 0
// and no key is handed out.
AccountWork writeDisclosureResult(const AccountReportDisclosureResult& answer, DisclosureResult& result) {
    result.status = toAbiAccountStatus(answer.status);
    if (answer.status != AccountSecurityStatus::ok) return AccountWork::written;
    const std::vector<AccountReportDisclosureEntry>& entries = answer.entries;
    // An OK answer without entries counts as not fitting, so a caller that reads OK can rely on at
    // least one key. The upper limit is the size of the result's own array.
    if (entries.empty() || entries.size() > std::size(result.entries)) return AccountWork::doesNotFit;
    // All entries are checked in a pass of their own before the first is copied, so one bad entry
    // at the end cannot leave earlier keys in the result. The key length is compared exactly
    // because copyFixedBytes would accept a shorter key.
    for (const AccountReportDisclosureEntry& entry : entries) {
        if (!isInboxId(entry.accountEnvelopeId) || entry.contentKey.size() != kAccountReportContentKeyBytes) {
            return AccountWork::doesNotFit;
        }
    }
    for (std::size_t index = 0; index < entries.size(); ++index) {
        copyFixedText(entries[index].accountEnvelopeId, result.entries[index].envelopeId);
        copyFixedBytes(entries[index].contentKey.bytes(), result.entries[index].disclosureKey);
    }
    // Slots from entryCount on are not touched and keep what the prefill put there.
    result.entryCount = static_cast<std::uint32_t>(entries.size());
    return AccountWork::written;
}

}  // namespace vesk::runtime

using namespace vesk::runtime;

namespace {

// Both adoption entries come through here and differ only in the pendingBound they give the
// facade; checks, conversion and result are the same.
std::uint32_t adoptWithin(VeskRuntimeHandle* handle, const InboundRequest* request, InboxResult* result,
                          std::uint64_t pendingBound) {
    return runAccountEntry(handle, request, result, kInboundFrame,
                           [pendingBound](MobileAccountRuntimeFacade& facade, const InboundRequest& in,
                                          InboxResult& out) {
                               const std::optional<AccountAdoption> adoption = adoptionOf(in);
                               if (!adoption) return AccountWork::written;
                               const AccountSecurityResult answer =
                                   facade.adopt(adoption->envelope, in.generation, pendingBound, adoption->delivered);
                               // The pointer refers to the record inside answer, which lives until
                               // the writer has returned. An answer without a record becomes null
                               // and yields the status alone.
                               return writeInboxResult(answer.status, answer.record ? &*answer.record : nullptr, out);
                           });
}

// An inbox entry: the request read for `call`, then operation(facade, arguments, generation, result).
template <typename Operation>
std::uint32_t runInbox(VeskRuntimeHandle* handle, const InboxRequest* request, InboxResult* result,
                       AccountInboxCall call, Operation operation) {
    // operation is captured by reference, which holds because runAccountEntry runs the work before
    // it returns. Work that outlived the call would need its own copy.
    return runAccountEntry(handle, request, result, kInboxFrame,
                           [call, &operation](MobileAccountRuntimeFacade& facade, const InboxRequest& in,
                                              InboxResult& out) {
                               const std::optional<AccountInboxArguments> arguments = inboxArgumentsOf(in, call);
                               if (!arguments) return AccountWork::written;
                               return operation(facade, *arguments, in.generation, out);
                           });
}

// The record is borrowed from answer only while writeInboxResult runs; the fields are copied into
// out, so the answer may be a temporary.
AccountWork writeAnswer(const AccountSecurityResult& answer, InboxResult& out) {
    return writeInboxResult(answer.status, answer.record ? &*answer.record : nullptr, out);
}

// The two confirmations differ only in the operation.
using ConfirmOperation = AccountSecurityResult (MobileAccountRuntimeFacade::*)(std::string_view, std::string_view,
                                                                               std::int64_t, RuntimeGeneration);

// Both operations have the same signature, so the compiler cannot notice an acknowledgement passed
// where a rejection is meant; the member named by the entry is the only thing that tells them
// apart.
std::uint32_t confirmWith(VeskRuntimeHandle* handle, const InboxRequest* request, InboxResult* result,
                          ConfirmOperation operation) {
    return runInbox(handle, request, result, AccountInboxCall::confirm,
                    [operation](MobileAccountRuntimeFacade& facade, const AccountInboxArguments& arguments,
                                RuntimeGeneration generation, InboxResult& out) {
                        // The envelope id goes first and the message id second. Both are string
                        // views, so swapping them would still compile.
                        return writeAnswer((facade.*operation)(arguments.accountEnvelopeId, arguments.messageId,
                                                               arguments.sequence, generation),
                                           out);
                    });
}

// The frontier travels in the result's sequence field, with no record fields beside it. It is
// written only with OK; otherwise sequence stays at the prefilled 0, which is then not to be read
// as a frontier.
AccountWork writeFrontier(AccountSecurityStatus status, std::int64_t frontier, InboxResult& out) {
    out.status = toAbiAccountStatus(status);
    if (status == AccountSecurityStatus::ok) out.sequence = frontier;
    return AccountWork::written;
}

}  // namespace

extern "C" std::uint32_t vesk_runtime_handle_account_adopt_v2(VeskRuntimeHandle* handle,
                                                              const InboundRequest* request, InboxResult* result) {
    return adoptWithin(handle, request, result, kAdoptPendingBound);
}

extern "C" std::uint32_t vesk_runtime_handle_account_adopt_extended_v2(VeskRuntimeHandle* handle,
                                                                       const InboundRequest* request,
                                                                       InboxResult* result) {
    return adoptWithin(handle, request, result, kAdoptExtendedPendingBound);
}

extern "C" std::uint32_t vesk_runtime_handle_account_process_v2(VeskRuntimeHandle* handle,
                                                                const InboxRequest* request, InboxResult* result) {
    return runInbox(handle, request, result, AccountInboxCall::process,
                    [](MobileAccountRuntimeFacade& facade, const AccountInboxArguments& arguments,
                       RuntimeGeneration generation, InboxResult& out) {
                        return writeAnswer(facade.process(arguments.accountEnvelopeId, generation), out);
                    });
}

extern "C" std::uint32_t vesk_runtime_handle_account_pending_v2(VeskRuntimeHandle* handle,
                                                                const InboxRequest* request, InboxResult* result) {
    return runInbox(handle, request, result, AccountInboxCall::pending,
                    [](MobileAccountRuntimeFacade& facade, const AccountInboxArguments& arguments,
                       RuntimeGeneration generation, InboxResult& out) {
                        std::vector<AccountInboundRecord> records;
                        const AccountSecurityStatus status = facade.pendingInbox(
                            arguments.awaitingConfirmation, 1, generation, records, arguments.sequence);
                        // An OK status with no record is turned into NOT_FOUND. An OK from this
                        // entry therefore comes with a copy, and a caller can stop fetching on
                        // NOT_FOUND without inspecting the ids.
                        if (status == AccountSecurityStatus::ok && records.empty()) {
                            out.status = numberOf(AccountAbiStatus::notFound);
                            return AccountWork::written;
                        }
                        // The result has room for one copy, so only the first record is written.
                        // Other statuses pass through as they are, usually leaving the prefill for
                        // the remaining fields.
                        return writeInboxResult(status, records.empty() ? nullptr : &records.front(), out);
                    });
}

extern "C" std::uint32_t vesk_runtime_handle_account_confirm_ack_v2(VeskRuntimeHandle* handle,
                                                                    const InboxRequest* request, InboxResult* result) {
    return confirmWith(handle, request, result, &MobileAccountRuntimeFacade::confirmAck);
}

extern "C" std::uint32_t vesk_runtime_handle_account_confirm_reject_v2(VeskRuntimeHandle* handle,
                                                                       const InboxRequest* request,
                                                                       InboxResult* result) {
    return confirmWith(handle, request, result, &MobileAccountRuntimeFacade::confirmReject);
}

extern "C" std::uint32_t vesk_runtime_handle_account_history_frontier_v2(VeskRuntimeHandle* handle,
                                                                         const InboxRequest* request,
                                                                         InboxResult* result) {
    // The arguments go unnamed because the frontier call accepts none: inboxArgumentsOf has
    // already refused a request with an id, a sequence or the flag set.
    return runInbox(handle, request, result, AccountInboxCall::frontier,
                    [](MobileAccountRuntimeFacade& facade, const AccountInboxArguments&, RuntimeGeneration generation,
                       InboxResult& out) {
                        std::int64_t frontier = 0;
                        const AccountSecurityStatus status = facade.historyFrontier(generation, frontier);
                        return writeFrontier(status, frontier, out);
                    });
}

extern "C" std::uint32_t vesk_runtime_handle_account_history_advance_v2(VeskRuntimeHandle* handle,
                                                                        const InboxRequest* request,
                                                                        InboxResult* result) {
    return runInbox(handle, request, result, AccountInboxCall::advance,
                    [](MobileAccountRuntimeFacade& facade, const AccountInboxArguments& arguments,
                       RuntimeGeneration generation, InboxResult& out) {
                        // The caller gets back the frontier that the facade reports, not an echo
                        // of the sequence it asked for.
                        std::int64_t frontier = 0;
                        const AccountSecurityStatus status =
                            facade.advanceHistoryFrontier(arguments.sequence, generation, frontier);
                        return writeFrontier(status, frontier, out);
                    });
}

extern "C" std::uint32_t vesk_runtime_handle_account_report_disclosure_v2(VeskRuntimeHandle* handle,
                                                                          const DisclosureRequest* request,
                                                                          DisclosureResult* result) {
    return runAccountEntry(handle, request, result, kDisclosureFrame,
                           [](MobileAccountRuntimeFacade& facade, const DisclosureRequest& in, DisclosureResult& out) {
                               std::string messageId;
                               // The copy refuses an id that is too long and isInboxId one that is
                               // too short or empty, so only an id of the exact length reaches the
                               // facade. Otherwise the prefilled INVALID stands.
                               if (!copyBoundedText(in.messageId, VESK_RUNTIME_ACCOUNT_ID_MAX, messageId) ||
                                   !isInboxId(messageId)) {
                                   return AccountWork::written;
                               }
                               return writeDisclosureResult(facade.discloseForReport(messageId, in.generation), out);
                           });
}
