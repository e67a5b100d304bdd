/*
 * Implements the C entry points that create, prepare, dispatch, settle, list and read outbound
 * messages, edits, revocations and attachments. Each entry goes through runAccountEntry with a
 * frame that knows its request and result versions, and its lambda copies the bounded views into
 * an owned C++ value, calls the facade and writes the answer into the fixed-size C result. A
 * request that does not parse never reaches the facade: the lambda returns written and leaves the
 * result as the frame prepared it. A record that cannot be expressed in the C result makes the
 * lambda return doesNotFit. The attempt and submission handed out with a result are what complete
 * and fail later read back from the request.
 */
#include "handle/account_outbound_entries.h"

#include "account/account_outbound_rules.h"
#include "ports/account_limits.h"

#include <array>
#include <limits>
#include <string_view>
#include <vector>

namespace vesk::runtime {
namespace {

constexpr std::uint32_t kOutboundRequestVersion = 2;
constexpr std::uint32_t kOutboundResultVersion = 3;
constexpr std::uint32_t kOutboundReadVersion = 1;
constexpr std::uint32_t kMutationRequestVersion = 3;
constexpr std::uint32_t kAttachmentVersion = 2;
// The mutation kind of a complete request. The create entry accepts just the edit and revoke
// kinds, so one request struct serves both entries without a kind being valid in the wrong one.
constexpr std::uint32_t kMutationCompleteKind = 0;
// Failures in the request count from 1 while the facade counts from 0, so a failure field left at
// zero is refused instead of being taken for the first failure.
constexpr std::uint32_t kFirstFailure = 1;
// fail_v2 takes the failures up to an uninterpreted refusal; fail_v3 also the revoked message.
constexpr std::uint32_t kLastFailureV2 = numberOf(AccountOutboundFailure::rejectionUninterpreted) + 1;
// The + 1 turns the facade's number into the request's number, as in the bound above; failWith
// takes the one off again.
constexpr std::uint32_t kLastFailureV3 = numberOf(AccountOutboundFailure::messageRevoked) + 1;

// The C header and the core each define these bounds. The request readers use the C ones, so a
// change on one side alone must stop the build, or a request could be accepted here at a length
// the core does not expect.
static_assert(VESK_RUNTIME_ACCOUNT_TEXT_MAX == kOutboundTextBodyMax);
static_assert(VESK_RUNTIME_ACCOUNT_EDIT_TEXT_MAX == kOutboundEditBodyMax);
static_assert(VESK_RUNTIME_ACCOUNT_SUBMISSION_MAX == kSubmissionJsonMax);
static_assert(VESK_RUNTIME_ACCOUNT_TRANSFER_ID_MAX == kAttachmentRouteTransferIdMaxBytes);
static_assert(VESK_RUNTIME_ACCOUNT_METADATA_MAX == kAttachmentRouteMetadataMaxBytes);
static_assert(VESK_RUNTIME_ACCOUNT_CREATED_AT_MAX == kAcceptanceCreatedAtMax);

using OutboundRequest = VeskRuntimeAccountOutboundRequestV2;
using MutationRequest = VeskRuntimeAccountMutationRequestV3;
using OutboundResult = VeskRuntimeAccountOutboundResultV3;
using OutboundRead = VeskRuntimeAccountOutboundReadResultV1;
using AttachmentRequest = VeskRuntimeAccountAttachmentRequestV2;
using AttachmentResult = VeskRuntimeAccountAttachmentResultV2;

// The record kinds in the order of their numbers (1..4).
constexpr std::array<std::string_view, 4> kRecordKinds = {kOutboundKindText, kOutboundKindAttachment,
                                                          kOutboundKindEdit, kOutboundKindRevoke};
// recordKindOf returns index + 1, so the last kind, revoke, must have the array's size as its
// number. This checks the count only; the order of the entries has to be kept by hand.
static_assert(kRecordKinds.size() == VESK_RUNTIME_OUTBOUND_REVOKE);

// The outbound entries share one request layout. The read entry answers with a smaller result of
// its own version, which is why it needs the second frame.
constexpr auto kOutboundFrame =
    commonAccountFrame<OutboundRequest, OutboundResult, kOutboundRequestVersion, kOutboundResultVersion>();
constexpr auto kOutboundReadFrame =
    commonAccountFrame<OutboundRequest, OutboundRead, kOutboundRequestVersion, kOutboundReadVersion>();

// The mutation request's own words, then its embedded outbound request's header.
constexpr AccountFrame<MutationRequest, OutboundResult> kMutationFrame{
    kMutationRequestVersion,
    kOutboundResultVersion,
    [](const MutationRequest& request, const OutboundResult& result) noexcept {
        // Only the words particular to the mutation structs are tested at this point; the embedded
        // request follows once they are zero.
        if (request.reserved2 != 0 || result.reserved1 != 0 || result.reserved2 != 0) {
            return EntryReturn::reservedNotZero;
        }
        const OutboundRequest& base = request.base;
        // The embedded request carries its own size and version, which the outer header says
        // nothing about. Size comes before version and the reserved words; a larger size is
        // accepted.
        if (base.size < sizeof(OutboundRequest)) return EntryReturn::structTooSmall;
        if (base.version != kOutboundRequestVersion) return EntryReturn::versionMismatch;
        return zeroWordsCheck(base.reserved0 == 0 && base.reserved1 == 0);
    },
    [](const MutationRequest& request, OutboundResult& result) noexcept {
        // The generation echoed to the caller is the embedded request's, the same one the mutation
        // entries pass to the facade.
        writeAccountResult(result, kOutboundResultVersion, request.base.generation, AccountAbiStatus::invalid);
    },
    [](const MutationRequest& request, OutboundResult& result) noexcept {
        writeAccountResult(result, kOutboundResultVersion, request.base.generation, AccountAbiStatus::unavailable);
    },
};

// Resets the whole attachment result, so no field of an earlier call survives, and then restores
// both headers. The invalid and the unavailable writers of the frame differ only in the status
// they pass.
void writeAttachmentPrefill(const AttachmentRequest& request, AttachmentResult& result,
                            AccountAbiStatus status) noexcept {
    // The size belongs to the caller and must be read before the assignment below wipes it.
    const std::uint32_t size = result.size;
    result = AttachmentResult{};
    result.size = size;
    result.version = kAttachmentVersion;
    result.generation = request.generation;
    result.status = numberOf(status);
    // The nested result does not pass through a frame of its own, and writeOutboundResult writes
    // no header, so its size, version and generation have to be set here for every operation,
    // including those that leave the rest of it empty.
    result.outbound.size = sizeof(OutboundResult);
    result.outbound.version = kOutboundResultVersion;
    result.outbound.generation = request.generation;
}

// Only the headers' size, version and reserved0 are checked.
constexpr AccountFrame<AttachmentRequest, AttachmentResult> kAttachmentFrame{
    kAttachmentVersion,
    kAttachmentVersion,
    [](const AttachmentRequest&, const AttachmentResult&) noexcept { return EntryReturn::ran; },
    [](const AttachmentRequest& request, AttachmentResult& result) noexcept {
        writeAttachmentPrefill(request, result, AccountAbiStatus::invalid);
    },
    [](const AttachmentRequest& request, AttachmentResult& result) noexcept {
        writeAttachmentPrefill(request, result, AccountAbiStatus::unavailable);
    },
};

// Reinterprets the text view as bytes so that the message body goes straight into SensitiveBytes,
// without an intermediate std::string. The bound and the length both count bytes, not characters.
bool copyBody(const VeskRuntimeText& view, std::uint64_t bound, SensitiveBytes& out) {
    const VeskRuntimeBytes bytes{reinterpret_cast<const std::uint8_t*>(view.data), view.length};
    return copyBoundedView(bytes, bound, out);
}

// The identifiers an intent and a route template share, read from views laid out alike.
struct IntentViews {
    // These are references into the request, so an IntentViews must not outlive it. The callers
    // build it as a temporary and use it up within the same expression.
    const VeskRuntimeText& clientIntentId;
    const VeskRuntimeText& chatId;
    const VeskRuntimeText& senderUserId;
    const VeskRuntimeText& senderSecurityAccountId;
    const VeskRuntimeText& intentReferenceId;
    const VeskRuntimeText& recipientUserId;
    const VeskRuntimeText& recipientSecurityAccountId;
    const VeskRuntimeText& optionalReferenceId;
};

// Works for the outbound and the attachment request because both name these fields alike. The
// initialisers are positional and all of one type: swapping two of them would still compile and
// would silently exchange identifiers, so the order must follow IntentViews.
template <typename Request>
IntentViews intentViewsOf(const Request& request) {
    return {request.clientIntentId,    request.chatId,          request.senderUserId,
            request.senderSecurityAccountId, request.intentReferenceId, request.recipientUserId,
            request.recipientSecurityAccountId, request.optionalReferenceId};
}

// Some request names differ from the intent's: clientIntentId becomes submissionId,
// intentReferenceId becomes senderDeviceId and optionalReferenceId becomes replyToMessageId.
// writeRecordResult applies the same mapping backwards, so the two must change together. Copying
// stops at the first view that is refused and leaves the intent partly filled; callers then
// discard it.
bool copyIntentIds(const IntentViews& views, AccountOutboundIntent& intent) {
    return copyBoundedView(views.clientIntentId, VESK_RUNTIME_ACCOUNT_ID_MAX, intent.submissionId) &&
           copyBoundedView(views.chatId, VESK_RUNTIME_ACCOUNT_ID_MAX, intent.chatId) &&
           copyBoundedView(views.senderUserId, VESK_RUNTIME_ACCOUNT_ID_MAX, intent.senderUserId) &&
           copyBoundedView(views.senderSecurityAccountId, VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX,
                           intent.senderSecurityAccountId) &&
           copyBoundedView(views.intentReferenceId, VESK_RUNTIME_ACCOUNT_ID_MAX, intent.senderDeviceId) &&
           copyBoundedView(views.recipientUserId, VESK_RUNTIME_ACCOUNT_ID_MAX, intent.recipientUserId) &&
           copyBoundedView(views.recipientSecurityAccountId, VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX,
                           intent.recipientSecurityAccountId) &&
           copyBoundedView(views.optionalReferenceId, VESK_RUNTIME_ACCOUNT_ID_MAX, intent.replyToMessageId);
}

// Judges by length alone, so a view with a data pointer but length 0 still counts as empty.
bool allEmpty(const IntentViews& views) {
    for (const VeskRuntimeText* view :
         {&views.clientIntentId, &views.chatId, &views.senderUserId, &views.senderSecurityAccountId,
          &views.intentReferenceId, &views.recipientUserId, &views.recipientSecurityAccountId,
          &views.optionalReferenceId}) {
        if (view->length != 0) return false;
    }
    return true;
}

// Shared by new messages and mutations, which differ in the text bound they pass. The kind starts
// as text, and mutationIntentOf replaces it afterwards.
std::optional<AccountOutboundIntent> requestIntentOf(const OutboundRequest& request, std::uint64_t textBound) {
    AccountOutboundIntent intent;
    // A relation revision of 0 is refused before anything is copied, so a request that leaves the
    // field zeroed cannot create an intent.
    if (request.relationRevision == 0 || !copyIntentIds(intentViewsOf(request), intent) ||
        !copyBody(request.text, textBound, intent.body)) {
        return std::nullopt;
    }
    intent.relationRevision = request.relationRevision;
    intent.kind = kOutboundKindText;
    return intent;
}

// Most entries read this field as the record to act on; the pending entry reads the same field as
// its paging cursor.
std::optional<std::string> outboxIdOf(const OutboundRequest& request) {
    std::string outboxId;
    if (!copyBoundedView(request.outboxId, VESK_RUNTIME_ACCOUNT_ID_MAX, outboxId)) return std::nullopt;
    return outboxId;
}

// The kind's number, 0 for a kind the C result has none for.
std::uint32_t recordKindOf(std::string_view kind) {
    // The edit kind, for example, stands at index 2 and is returned as 3. Because numbering starts
    // at 1, 0 stays free to mean unknown, and both result writers treat it as a record that does
    // not fit.
    for (std::size_t index = 0; index < kRecordKinds.size(); ++index) {
        if (kRecordKinds[index] == kind) return static_cast<std::uint32_t>(index + 1);
    }
    return 0;
}

// Fills the result step by step, so on false it is partly written and must not be reported as a
// success; writeOutboundResult turns that into doesNotFit.
bool writeRecordResult(const AccountOutboundRecord& record, OutboundResult& result) {
    const AccountOutboundIntent& intent = record.intent;
    result.kind = recordKindOf(intent.kind);
    // State and revision are signed in the record and unsigned in the result. They are tested
    // before the casts below, since a revision of -1 would otherwise reach the caller as
    // 18446744073709551615.
    if (result.kind == 0 || numberOf(record.state) < 0 || record.revision < 0) return false;
    result.state = static_cast<std::uint32_t>(numberOf(record.state));
    result.revision = static_cast<std::uint64_t>(record.revision);
    // A view over the body's bytes, so the body is copied only once, into the result.
    const std::string_view text(reinterpret_cast<const char*>(intent.body.data()), intent.body.size());
    if (!copyFixedText(record.outboxId, result.outboxId) || !copyFixedText(record.messageId, result.messageId) ||
        !copyFixedText(record.clientId, result.clientMessageId) ||
        !copyFixedText(intent.submissionId, result.clientIntentId) || !copyFixedText(intent.chatId, result.chatId) ||
        !copyFixedText(intent.senderUserId, result.senderUserId) ||
        !copyFixedText(intent.senderSecurityAccountId, result.senderSecurityAccountId) ||
        !copyFixedText(intent.senderDeviceId, result.intentReferenceId) ||
        !copyFixedText(intent.recipientUserId, result.recipientUserId) ||
        !copyFixedText(intent.recipientSecurityAccountId, result.recipientSecurityAccountId) ||
        !copyFixedText(text, result.text) || !copyFixedText(intent.replyToMessageId, result.optionalReferenceId)) {
        return false;
    }
    // Set after the text has been accepted into its fixed array, so the length never describes
    // text that did not fit.
    result.textLength = static_cast<std::uint32_t>(text.size());
    // A record without an acceptance is complete as it stands; hasAcceptance is then left alone.
    if (!record.acceptance) return true;
    const AccountOutboundAcceptance& acceptance = *record.acceptance;
    if (!copyFixedText(acceptance.messageId, result.acceptedMessageId) ||
        !copyFixedText(acceptance.clientMessageId, result.acceptedClientMessageId) ||
        !copyFixedText(acceptance.chatId, result.acceptedChatId) ||
        !copyFixedText(acceptance.senderAccountEnvelopeId, result.senderAccountEnvelopeId) ||
        !copyFixedText(acceptance.recipientAccountEnvelopeId, result.recipientAccountEnvelopeId) ||
        !copyFixedText(acceptance.createdAt, result.acceptedCreatedAt) ||
        !copyFixedText(acceptance.status, result.acceptedStatus)) {
        return false;
    }
    // Raised last, after all the acceptance fields have fitted, so the flag never stands beside a
    // half-copied acceptance.
    result.hasAcceptance = 1;
    return true;
}

// Writes what the caller needs to send one attempt and to settle it afterwards: outboundAttemptOf
// reads the same four values, outbox id, attempt, attempt generation and submission, from the
// later request.
bool writeSubmission(const AccountOutboundAttempt& attempt, OutboundResult& result) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(attempt.submission.data()),
                                              attempt.submission.size());
    // writeRecordResult may already have put the record's outbox id here. The array is cleared so
    // that nothing of it can remain behind the attempt's id.
    std::fill(std::begin(result.outboxId), std::end(result.outboxId), '\0');
    if (!copyFixedText(attempt.outboxId, result.outboxId) || !copyFixedBytes(bytes, result.submission)) return false;
    result.attempt = attempt.attemptSequence;
    // This is the attempt's own generation, kept apart from the request generation that is passed
    // to the facade beside it.
    result.attemptGeneration = attempt.generation;
    result.submissionLength = static_cast<std::uint32_t>(bytes.size());
    // Raised only once both the id and the submission have fitted.
    result.hasSubmission = 1;
    return true;
}

// An attachment request for `operation` names only what that operation takes.
bool attachmentShapeFits(const AttachmentRequest& request) {
    const bool bind = request.operation == VESK_RUNTIME_ATTACHMENT_BIND;
    const bool pending = request.operation == VESK_RUNTIME_ATTACHMENT_PENDING;
    // The range test relies on bind being the lowest operation number and pending the highest. The
    // attachment entry depends on it too, as it handles whatever is neither bind nor queue as
    // pending.
    if (request.operation < VESK_RUNTIME_ATTACHMENT_BIND || request.operation > VESK_RUNTIME_ATTACHMENT_PENDING) {
        return false;
    }
    // Pending pages through routes and takes only the cursor; bind and queue act on one transfer
    // and take only its id. A queue request with a 10-byte transferId and a 3-byte afterTransferId
    // is therefore refused.
    if (request.transferId.length > VESK_RUNTIME_ACCOUNT_TRANSFER_ID_MAX ||
        request.afterTransferId.length > VESK_RUNTIME_ACCOUNT_TRANSFER_ID_MAX ||
        (pending ? request.transferId.length != 0 : request.afterTransferId.length != 0)) {
        return false;
    }
    // Only bind describes a route. For queue and pending, a filled route field is refused rather
    // than ignored, so a caller who mixes up operations gets an error instead of a request that is
    // half obeyed.
    return bind || (request.routeGeneration == 0 && allEmpty(intentViewsOf(request)) &&
                    request.createdAt.length == 0 && request.metadata.length == 0);
}

}  // namespace

std::optional<AccountOutboundIntent> outboundIntentOf(const OutboundRequest& request) {
    return requestIntentOf(request, VESK_RUNTIME_ACCOUNT_TEXT_MAX);
}

// Reads both edits and revocations, which share the edit text bound. The message acted on is named
// by targetMessageId, so the reply reference must be empty, and acceptedRevision must be 0 because
// it belongs to the complete entry.
std::optional<AccountOutboundIntent> mutationIntentOf(const MutationRequest& request) {
    const bool revoke = request.mutationKind == VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE;
    const bool edit = request.mutationKind == VESK_RUNTIME_ACCOUNT_MUTATION_EDIT;
    if ((!revoke && !edit) || request.base.optionalReferenceId.length != 0 ||
        request.expectedRevision > static_cast<std::uint64_t>(kOutboundEditRevisionMax) ||
        request.acceptedRevision != 0) {
        return std::nullopt;
    }
    std::optional<AccountOutboundIntent> intent = requestIntentOf(request.base, VESK_RUNTIME_ACCOUNT_EDIT_TEXT_MAX);
    if (!intent || !copyBoundedView(request.targetMessageId, VESK_RUNTIME_ACCOUNT_ID_MAX, intent->targetMessageId)) {
        return std::nullopt;
    }
    // Replaces the text kind that requestIntentOf set. Without this the facade would be asked to
    // create an ordinary message, since both create entries call the same facade method.
    intent->kind = revoke ? kOutboundKindRevoke : kOutboundKindEdit;
    intent->expectedRevision = static_cast<std::int32_t>(request.expectedRevision);
    return intent;
}

// The request's numbered capability fields get their meaning here: texts 1 to 3 are the own
// signing, own encryption and peer bundle, flags 1 to 3 say in that order whether each is
// available, and values 1 and 2 are the expected trust revision and the capability revision.
std::optional<AccountOutboundPreparation> outboundPreparationOf(const OutboundRequest& request) {
    AccountOutboundPreparation preparation;
    AccountOutboundCapabilities& capabilities = preparation.capabilities;
    std::optional<std::string> outboxId = outboxIdOf(request);
    // Flags other than 0 and 1 are refused, so the comparisons with 1 below cannot quietly read a
    // 2 as unavailable. The bundle texts are bounded whatever their flags say.
    if (!outboxId || request.capabilityFlag1 > 1 || request.capabilityFlag2 > 1 || request.capabilityFlag3 > 1 ||
        !copyBoundedView(request.capabilityText1, VESK_RUNTIME_ACCOUNT_BUNDLE_MAX, capabilities.ownSigningBundle) ||
        !copyBoundedView(request.capabilityText2, VESK_RUNTIME_ACCOUNT_BUNDLE_MAX, capabilities.ownEncryptionBundle) ||
        !copyBoundedView(request.capabilityText3, VESK_RUNTIME_ACCOUNT_BUNDLE_MAX, capabilities.peerBundle)) {
        return std::nullopt;
    }
    preparation.outboxId = std::move(*outboxId);
    capabilities.expectedTrustRevision = request.capabilityValue1;
    capabilities.revision = request.capabilityValue2;
    capabilities.ownSigningBundleAvailable = request.capabilityFlag1 == 1;
    capabilities.ownEncryptionBundleAvailable = request.capabilityFlag2 == 1;
    capabilities.peerBundleAvailable = request.capabilityFlag3 == 1;
    return preparation;
}

// Rebuilds the attempt that complete and fail refer to. Only the sizes of the id and the
// submission are checked; whether the attempt is the current one is left to the facade.
std::optional<AccountOutboundAttempt> outboundAttemptOf(const OutboundRequest& request) {
    AccountOutboundAttempt attempt;
    std::optional<std::string> outboxId = outboxIdOf(request);
    if (!outboxId || !copyBoundedView(request.submission, VESK_RUNTIME_ACCOUNT_SUBMISSION_MAX, attempt.submission)) {
        return std::nullopt;
    }
    attempt.outboxId = std::move(*outboxId);
    attempt.attemptSequence = request.attempt;
    attempt.generation = request.attemptGeneration;
    return attempt;
}

// Checks that each text fits its bound, not that the ids match the attempt. The revision is not
// part of the base request; completeWith adds it for mutations.
std::optional<AccountOutboundAcceptance> outboundAcceptanceOf(const OutboundRequest& request) {
    AccountOutboundAcceptance acceptance;
    if (!copyBoundedView(request.acceptedMessageId, VESK_RUNTIME_ACCOUNT_ID_MAX, acceptance.messageId) ||
        !copyBoundedView(request.acceptedClientMessageId, VESK_RUNTIME_ACCOUNT_ID_MAX, acceptance.clientMessageId) ||
        !copyBoundedView(request.acceptedChatId, VESK_RUNTIME_ACCOUNT_ID_MAX, acceptance.chatId) ||
        !copyBoundedView(request.senderAccountEnvelopeId, VESK_RUNTIME_ACCOUNT_ID_MAX,
                         acceptance.senderAccountEnvelopeId) ||
        !copyBoundedView(request.recipientAccountEnvelopeId, VESK_RUNTIME_ACCOUNT_ID_MAX,
                         acceptance.recipientAccountEnvelopeId) ||
        !copyBoundedView(request.acceptedCreatedAt, VESK_RUNTIME_ACCOUNT_CREATED_AT_MAX, acceptance.createdAt) ||
        !copyBoundedView(request.acceptedStatus, VESK_RUNTIME_ACCOUNT_ACCEPTED_STATUS_MAX, acceptance.status)) {
        return std::nullopt;
    }
    return acceptance;
}

std::optional<AccountAttachmentRoute> attachmentRouteOf(const AttachmentRequest& request) {
    AccountAttachmentRoute route;
    // The operation is tested on its own because the shape check also passes queue and pending
    // requests. The generation is unsigned here but signed in the route: 9223372036854775808 would
    // turn negative in the cast below, and the pending operation refuses a negative generation on
    // the way out.
    if (request.operation != VESK_RUNTIME_ATTACHMENT_BIND || !attachmentShapeFits(request) ||
        request.routeGeneration > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        !copyBoundedView(request.transferId, VESK_RUNTIME_ACCOUNT_TRANSFER_ID_MAX, route.transferId) ||
        !copyIntentIds(intentViewsOf(request), route.intent) ||
        !copyBoundedView(request.createdAt, VESK_RUNTIME_ACCOUNT_CREATED_AT_MAX, route.createdAt) ||
        !copyBoundedView(request.metadata, VESK_RUNTIME_ACCOUNT_METADATA_MAX, route.metadata)) {
        return std::nullopt;
    }
    route.generation = static_cast<std::int64_t>(request.routeGeneration);
    // From the request the intent takes only its identifiers and this kind; body and relation
    // revision keep their defaults.
    route.intent.kind = kOutboundKindAttachment;
    return route;
}

// Reports the state of a record without its ids or text. The status is written first, and anything
// but ok ends the call there, with the remaining fields untouched.
AccountWork writeOutboundRead(const AccountOutboundResult& answer, OutboundRead& result) {
    result.status = toAbiAccountStatus(answer.status);
    if (answer.status != AccountSecurityStatus::ok) return AccountWork::written;
    // An ok answer without a record has nothing to describe, so it must not reach the caller as a
    // success.
    if (!answer.record) return AccountWork::doesNotFit;
    const AccountOutboundRecord& record = *answer.record;
    result.kind = recordKindOf(record.intent.kind);
    if (result.kind == 0 || numberOf(record.state) < 0) return AccountWork::doesNotFit;
    result.state = static_cast<std::uint32_t>(numberOf(record.state));
    // Only a failed record has an ending. Of the failure codes, just the withdrawn reason is told
    // apart; every other code is reported as refused. For other states the field is not written.
    if (record.state == AccountOutboxState::failed) {
        result.ending = record.failureCode == kOutboundWithdrawnReason ? VESK_RUNTIME_OUTBOUND_ENDING_WITHDRAWN
                                                                       : VESK_RUNTIME_OUTBOUND_ENDING_REFUSED;
    }
    return AccountWork::written;
}

// A record is written whatever the status, so a refused call can still show the caller where the
// record stands.
AccountWork writeOutboundResult(const AccountOutboundResult& answer, OutboundResult& result) {
    result.status = toAbiAccountStatus(answer.status);
    if (answer.record && !writeRecordResult(*answer.record, result)) return AccountWork::doesNotFit;
    // A submission is handed out only with an ok status. It is written after the record because
    // writeSubmission replaces the outbox id with the attempt's.
    if (answer.status == AccountSecurityStatus::ok && answer.attempt && !writeSubmission(*answer.attempt, result)) {
        return AccountWork::doesNotFit;
    }
    return AccountWork::written;
}

}  // namespace vesk::runtime

using namespace vesk::runtime;

namespace {

// An outbound entry: operation(facade, request, result) reads its own fields.
template <typename Operation>
std::uint32_t runOutbound(VeskRuntimeHandle* handle, const OutboundRequest* request, OutboundResult* result,
                          Operation operation) {
    return runAccountEntry(handle, request, result, kOutboundFrame, operation);
}

// Shared by the plain and the mutation complete entries. Attempt and acceptance must both parse
// before the facade is called; otherwise the result is left as the frame prepared it.
AccountWork completeWith(MobileAccountRuntimeFacade& facade, const OutboundRequest& base,
                         std::optional<std::int32_t> acceptedRevision, RuntimeGeneration generation,
                         OutboundResult& out) {
    const std::optional<AccountOutboundAttempt> attempt = outboundAttemptOf(base);
    std::optional<AccountOutboundAcceptance> acceptance = outboundAcceptanceOf(base);
    if (!attempt || !acceptance) return AccountWork::written;
    // Without a revision from the caller, the acceptance keeps its default one.
    if (acceptedRevision) acceptance->revision = *acceptedRevision;
    return writeOutboundResult(facade.complete(*attempt, *acceptance, generation), out);
}

// A fail whose failure lies in 1..lastFailure; any other is invalid.
AccountWork failWith(MobileAccountRuntimeFacade& facade, const OutboundRequest& in, std::uint32_t lastFailure,
                     OutboundResult& out) {
    const std::optional<AccountOutboundAttempt> attempt = outboundAttemptOf(in);
    // The range test must precede the subtraction below: request failure 1 becomes facade failure
    // 0, while an unchecked 0 would wrap round to a huge number.
    if (!attempt || in.failure < kFirstFailure || in.failure > lastFailure) return AccountWork::written;
    return writeOutboundResult(facade.fail(*attempt, in.failure - kFirstFailure, in.generation), out);
}

}  // namespace

extern "C" std::uint32_t vesk_runtime_handle_account_outbound_create_v2(VeskRuntimeHandle* handle,
                                                                        const OutboundRequest* request,
                                                                        OutboundResult* result) {
    return runOutbound(handle, request, result,
                       [](MobileAccountRuntimeFacade& facade, const OutboundRequest& in, OutboundResult& out) {
                           const std::optional<AccountOutboundIntent> intent = outboundIntentOf(in);
                           // No intent means the request was malformed. Returning written without
                           // touching the result keeps the frame's status, and the facade is not
                           // called; the other entries refuse in the same way.
                           if (!intent) return AccountWork::written;
                           return writeOutboundResult(facade.create(*intent, in.generation), out);
                       });
}

extern "C" std::uint32_t vesk_runtime_handle_account_outbound_prepare_v2(VeskRuntimeHandle* handle,
                                                                         const OutboundRequest* request,
                                                                         OutboundResult* result) {
    return runOutbound(handle, request, result,
                       [](MobileAccountRuntimeFacade& facade, const OutboundRequest& in, OutboundResult& out) {
                           const std::optional<AccountOutboundPreparation> preparation = outboundPreparationOf(in);
                           if (!preparation) return AccountWork::written;
                           return writeOutboundResult(
                               facade.prepare(preparation->outboxId, preparation->capabilities, in.generation), out);
                       });
}

extern "C" std::uint32_t vesk_runtime_handle_account_outbound_dispatch_v2(VeskRuntimeHandle* handle,
                                                                          const OutboundRequest* request,
                                                                          OutboundResult* result) {
    return runOutbound(handle, request, result,
                       [](MobileAccountRuntimeFacade& facade, const OutboundRequest& in, OutboundResult& out) {
                           // Only the outbox id and the generation are read. If the answer is ok
                           // and has an attempt, its submission and numbers go into the result,
                           // and the caller has to keep them for complete or fail.
                           const std::optional<std::string> outboxId = outboxIdOf(in);
                           if (!outboxId) return AccountWork::written;
                           return writeOutboundResult(facade.dispatch(*outboxId, in.generation), out);
                       });
}

extern "C" std::uint32_t vesk_runtime_handle_account_outbound_complete_v2(VeskRuntimeHandle* handle,
                                                                          const OutboundRequest* request,
                                                                          OutboundResult* result) {
    return runOutbound(handle, request, result,
                       [](MobileAccountRuntimeFacade& facade, const OutboundRequest& in, OutboundResult& out) {
                           // Plain messages have no accepted revision to report, unlike the
                           // mutation entry, which passes one even when it is 0.
                           return completeWith(facade, in, std::nullopt, in.generation, out);
                       });
}

extern "C" std::uint32_t vesk_runtime_handle_account_outbound_fail_v2(VeskRuntimeHandle* handle,
                                                                      const OutboundRequest* request,
                                                                      OutboundResult* result) {
    return runOutbound(handle, request, result,
                       [](MobileAccountRuntimeFacade& facade, const OutboundRequest& in, OutboundResult& out) {
                           // A failure above the v2 bound is refused here although the v3 entry
                           // would accept it; apart from that bound the two entries take the same
                           // path.
                           return failWith(facade, in, kLastFailureV2, out);
                       });
}

extern "C" std::uint32_t vesk_runtime_handle_account_outbound_fail_v3(VeskRuntimeHandle* handle,
                                                                      const OutboundRequest* request,
                                                                      OutboundResult* result) {
    return runOutbound(handle, request, result,
                       [](MobileAccountRuntimeFacade& facade, const OutboundRequest& in, OutboundResult& out) {
                           return failWith(facade, in, kLastFailureV3, out);
                       });
}

extern "C" std::uint32_t vesk_runtime_handle_account_outbound_pending_v2(VeskRuntimeHandle* handle,
                                                                         const OutboundRequest* request,
                                                                         OutboundResult* result) {
    return runOutbound(handle, request, result,
                       [](MobileAccountRuntimeFacade& facade, const OutboundRequest& in, OutboundResult& out) {
                           // The outbox id serves as a cursor here. Records come one per call, so
                           // a caller walks the list by passing the id it last received until the
                           // status is notFound.
                           const std::optional<std::string> after = outboxIdOf(in);
                           if (!after) return AccountWork::written;
                           std::vector<AccountOutboundRecord> records;
                           AccountOutboundResult answer;
                           answer.status = facade.pendingOutbound(1, *after, in.generation, records);
                           // An empty page is a success for the facade, but an ok result would
                           // suggest a record, so it is turned into notFound.
                           if (answer.status == AccountSecurityStatus::ok && records.empty()) {
                               out.status = numberOf(AccountAbiStatus::notFound);
                               return AccountWork::written;
                           }
                           // Only the record is set in the answer, never an attempt, so listing
                           // does not hand out a submission.
                           if (!records.empty()) answer.record = std::move(records.front());
                           return writeOutboundResult(answer, out);
                       });
}

extern "C" std::uint32_t vesk_runtime_handle_account_outbound_read_v2(VeskRuntimeHandle* handle,
                                                                      const OutboundRequest* request,
                                                                      OutboundRead* result) {
    return runAccountEntry(handle, request, result, kOutboundReadFrame,
                           [](MobileAccountRuntimeFacade& facade, const OutboundRequest& in, OutboundRead& out) {
                               const std::optional<std::string> outboxId = outboxIdOf(in);
                               if (!outboxId) return AccountWork::written;
                               return writeOutboundRead(facade.readOutbound(*outboxId, in.generation), out);
                           });
}

extern "C" std::uint32_t vesk_runtime_handle_account_mutation_create_v3(VeskRuntimeHandle* handle,
                                                                        const MutationRequest* request,
                                                                        OutboundResult* result) {
    return runAccountEntry(handle, request, result, kMutationFrame,
                           [](MobileAccountRuntimeFacade& facade, const MutationRequest& in, OutboundResult& out) {
                               const std::optional<AccountOutboundIntent> intent = mutationIntentOf(in);
                               if (!intent) return AccountWork::written;
                               return writeOutboundResult(facade.create(*intent, in.base.generation), out);
                           });
}

extern "C" std::uint32_t vesk_runtime_handle_account_mutation_complete_v3(VeskRuntimeHandle* handle,
                                                                          const MutationRequest* request,
                                                                          OutboundResult* result) {
    return runAccountEntry(
        handle, request, result, kMutationFrame,
        [](MobileAccountRuntimeFacade& facade, const MutationRequest& in, OutboundResult& out) {
            // A complete request must leave the create fields empty. The accepted revision may be
            // at most 2147483647, because one more would become negative in the cast below.
            if (in.mutationKind != kMutationCompleteKind || in.targetMessageId.length != 0 ||
                in.expectedRevision != 0 ||
                in.acceptedRevision > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
                return AccountWork::written;
            }
            return completeWith(facade, in.base, static_cast<std::int32_t>(in.acceptedRevision),
                                in.base.generation, out);
        });
}

extern "C" std::uint32_t vesk_runtime_handle_account_attachment_v2(VeskRuntimeHandle* handle,
                                                                   const AttachmentRequest* request,
                                                                   AttachmentResult* result) {
    return runAccountEntry(
        handle, request, result, kAttachmentFrame,
        [](MobileAccountRuntimeFacade& facade, const AttachmentRequest& in, AttachmentResult& out) {
            std::string transferId;
            std::string after;
            // The shape is checked before anything is copied, and for all operations, so the
            // branches below can rely on a known operation and on the fields that do not belong to
            // it being empty.
            if (!attachmentShapeFits(in) ||
                !copyBoundedView(in.transferId, VESK_RUNTIME_ACCOUNT_TRANSFER_ID_MAX, transferId) ||
                !copyBoundedView(in.afterTransferId, VESK_RUNTIME_ACCOUNT_TRANSFER_ID_MAX, after)) {
                return AccountWork::written;
            }
            if (in.operation == VESK_RUNTIME_ATTACHMENT_BIND) {
                // Bind reads its transfer id again as part of the route, and answers with a status
                // alone; the nested outbound result keeps just its prefilled header.
                const std::optional<AccountAttachmentRoute> route = attachmentRouteOf(in);
                if (!route) return AccountWork::written;
                out.status = toAbiAccountStatus(facade.bindAttachment(*route, in.generation));
                return AccountWork::written;
            }
            if (in.operation == VESK_RUNTIME_ATTACHMENT_QUEUE) {
                const AccountWork written = writeOutboundResult(facade.queueAttachment(transferId, in.generation),
                                                                out.outbound);
                // The nested result received the status, so it is mirrored into the outer one,
                // where callers of every operation look. The work value is returned afterwards, so
                // a record that does not fit is still reported as such.
                out.status = out.outbound.status;
                return written;
            }
            // Only pending is left at this point. It asks for one route after the cursor, like the
            // outbound pending entry, and also reports an empty page as notFound.
            std::vector<AccountAttachmentRoute> routes;
            const AccountSecurityStatus status = facade.pendingAttachments(1, after, in.generation, routes);
            out.status = toAbiAccountStatus(status);
            if (status != AccountSecurityStatus::ok) return AccountWork::written;
            if (routes.empty()) {
                out.status = numberOf(AccountAbiStatus::notFound);
                return AccountWork::written;
            }
            const AccountAttachmentRoute& first = routes.front();
            // The generation is signed in the route and unsigned in the result, so a negative one
            // is refused before the cast. Only the transfer id and this generation are returned,
            // not the route's identifiers or metadata.
            if (first.generation < 0 || !copyFixedText(first.transferId, out.transferId)) {
                return AccountWork::doesNotFit;
            }
            out.routeGeneration = static_cast<std::uint64_t>(first.generation);
            return AccountWork::written;
        });
}
