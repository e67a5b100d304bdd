/*
 * Takes outbound account messages through the C runtime: an intent becomes an outbox row, which is
 * prepared, dispatched to obtain its payload, then completed or failed. Each operation is one
 * AccountOutboundRequest, built by a factory that checks nothing. runAccountOutbound validates the
 * request, turns it into the C structs, calls the matching entry and reads the answer back against
 * the request. A row from one answer feeds the next request: its preparation goes into Prepare,
 * its dispatch sequence, generation and payload into the settling call. An answer that echoes
 * another generation than the request's is refused.
 */
#include "kit/runtime/account_outbound.h"

#include "kit/http/value_checks.h"
#include "kit/numbers.h"
#include "kit/runtime/account_limits.h"
#include "kit/runtime/account_status.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"

#include <QJsonValue>
#include <QLatin1String>

namespace vesk::kit {
namespace {

using Op = AccountOutboundOperation;

const QLatin1String kSentStatus("sent");

// The limits count UTF-8 bytes while QString::size() counts UTF-16 units, so the text is converted
// first: "é" is one unit but two bytes.
qsizetype outboundUtf8Size(const QString& text) { return text.toUtf8().size(); }

bool isEmptyOrUuid(const QString& text) { return text.isEmpty() || isUuidText(text); }

// The kind stays a plain number in the request, so a value that names no operation simply matches
// none of them here.
bool is(std::int32_t kind, Op op) { return kind == static_cast<std::int32_t>(op); }

// True for revoke and edit intents. A number outside the intent kinds would also pass, so it
// relies on OutboundIntent::isValid having run first.
bool isMutationCreate(const AccountOutboundRequest& request) {
    return is(request.kind, Op::Create) &&
           request.intent.kind != static_cast<std::int32_t>(OutboundIntentKind::Message);
}

// The C mutation kind of a revoke or edit intent.
std::uint32_t mutationKindOf(std::int32_t intentKind) {
    return intentKind == static_cast<std::int32_t>(OutboundIntentKind::Edit)
               ? static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_MUTATION_EDIT)
               : static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE);
}

// The row kind a create must answer for an intent kind.
AccountOutboundKind rowKindOf(std::int32_t intentKind) {
    switch (static_cast<OutboundIntentKind>(intentKind)) {
    case OutboundIntentKind::Revoke:
        return AccountOutboundKind::Revoke;
    case OutboundIntentKind::Edit:
        return AccountOutboundKind::Edit;
    case OutboundIntentKind::Message:
        break;
    }
    // Message shares this return with numbers outside the enum; isValid has refused the latter
    // before a request is sent.
    return AccountOutboundKind::Text;
}

// What a row must show before it can be settled: the state, attempt, generation and payload that a
// Dispatch answer gives it. The kind's range is tested before the payload size, because
// maxOutboundPayloadBytes answers for unknown kinds too.
bool isDispatchedRow(const AccountOutboundRow& row) {
    return row.state == static_cast<std::int32_t>(AccountOutboundState::Prepared) && row.dispatchSequence != 0 &&
           row.dispatchGeneration != 0 && row.kind >= numberOf(AccountOutboundKind::Text) &&
           row.kind <= numberOf(AccountOutboundKind::Revoke) && !row.payload.isEmpty() &&
           row.payload.size() <= maxOutboundPayloadBytes(row.kind);
}

// The two states in which a row still waits for its material. readRow demands preparation details
// for them, and a Prepare request is valid for no other state.
bool needsPreparation(std::int32_t state) {
    return state == static_cast<std::int32_t>(AccountOutboundState::Created) ||
           state == static_cast<std::int32_t>(AccountOutboundState::PreparationFailed);
}

std::optional<AccountOutboundPreparation> readPreparation(const VeskRuntimeAccountOutboundResultV3& r) {
    const std::optional<QString> chatId = fixedArrayText(r.chatId, sizeof r.chatId);
    const std::optional<QString> recipientUserId = fixedArrayText(r.recipientUserId, sizeof r.recipientUserId);
    const std::optional<QString> recipientNumber =
        fixedArrayText(r.recipientSecurityAccountId, sizeof r.recipientSecurityAccountId);
    // The recipient's user id may be empty, but the number may not. Revision 0 is refused here, as
    // it is again when the Prepare request is validated.
    if (r.revision == 0 || !chatId || !recipientUserId || !recipientNumber || !isUuidText(*chatId) ||
        !isEmptyOrUuid(*recipientUserId) || recipientNumber->isEmpty() ||
        outboundUtf8Size(*recipientNumber) > kMaxSecurityAccountIdBytes) {
        return std::nullopt;
    }
    return AccountOutboundPreparation{r.revision, *chatId, *recipientUserId, *recipientNumber};
}

// The row of a status-1 answer, or none when it breaks a rule of the request's kind.
std::optional<AccountOutboundRow> readRow(const VeskRuntimeAccountOutboundResultV3& r,
                                          const AccountOutboundRequest& request, std::uint64_t generation) {
    const std::optional<QString> outboxId = fixedArrayText(r.outboxId, sizeof r.outboxId);
    const std::optional<QString> submissionId = fixedArrayText(r.clientIntentId, sizeof r.clientIntentId);
    const std::optional<QString> messageId = fixedArrayText(r.messageId, sizeof r.messageId);
    // The ranges are tested on the unsigned values, before the state is cast to a signed number
    // below, so a huge state cannot turn into a small or negative one.
    const bool stateFits = r.state >= static_cast<std::uint32_t>(AccountOutboundState::Created) &&
                           r.state <= static_cast<std::uint32_t>(AccountOutboundState::Completed);
    const bool kindFits =
        r.kind >= numberOf(AccountOutboundKind::Text) && r.kind <= numberOf(AccountOutboundKind::Revoke);
    // The length is checked against the row's own kind, which is tighter than the general bound in
    // readAccountOutboundResult: 40000 bytes pass there (49152) but are refused here for a text
    // row (32768).
    if (!stateFits || !kindFits || r.hasSubmission > 1 || r.submissionLength > maxOutboundPayloadBytes(r.kind) ||
        !outboxId || !submissionId || !messageId || !isUuidText(*outboxId) || !isUuidText(*submissionId) ||
        !isUuidText(*messageId)) {
        return std::nullopt;
    }
    AccountOutboundRow row;
    row.outboxId = *outboxId;
    row.state = static_cast<std::int32_t>(r.state);
    row.dispatchSequence = r.attempt;
    row.dispatchGeneration = r.attemptGeneration;
    row.kind = r.kind;
    row.submissionId = *submissionId;
    row.messageId = *messageId;

    const std::int32_t op = request.kind;
    if (is(op, Op::Create)) {
        // The submission id echoes the intent's id; the runtime draws the client message id itself.
        if (row.submissionId != request.intent.clientMessageId ||
            row.kind != numberOf(rowKindOf(request.intent.kind))) {
            return std::nullopt;
        }
    } else if (is(op, Op::Pending)) {
        // The row must sort strictly after the cursor. An empty cursor sorts before any id, so it
        // accepts the first row; a repeated or earlier row is malformed, which keeps a walk over
        // the queue moving forward.
        if (!(row.outboxId > request.id)) return std::nullopt;
    } else if (row.outboxId != request.rowId()) {
        return std::nullopt;
    }
    // Dispatch is the one operation whose answer carries a payload. The attempt must be nonzero
    // and belong to the request's generation, since the settling call sends both back.
    if (is(op, Op::Dispatch)) {
        if (row.state != static_cast<std::int32_t>(AccountOutboundState::Prepared) || r.hasSubmission != 1 ||
            r.attempt == 0 || r.attemptGeneration != generation || r.submissionLength == 0) {
            return std::nullopt;
        }
        // QByteArray copies the bytes here, so the row stays usable after the result struct is
        // released.
        row.payload =
            QByteArray(reinterpret_cast<const char*>(r.submission), static_cast<qsizetype>(r.submissionLength));
    } else if (r.hasSubmission != 0 || r.submissionLength != 0) {
        return std::nullopt;
    }
    const bool completion = is(op, Op::Complete) || is(op, Op::CompleteMutation);
    // A completion must leave the row Completed with its acceptance recorded; hasAcceptance is not
    // looked at for other operations.
    if (completion) {
        if (row.state != static_cast<std::int32_t>(AccountOutboundState::Completed) || r.hasAcceptance != 1) {
            return std::nullopt;
        }
    } else if (needsPreparation(row.state)) {
        // The details are read only in the states that need them, so a row in another state leaves
        // preparation empty and cannot be used for Prepare.
        row.preparation = readPreparation(r);
        if (!row.preparation) return std::nullopt;
    }
    return row;
}

}  // namespace

// Any kind other than Text gets the larger bound, unknown ones included, so callers check the
// kind's range as well.
std::int64_t maxOutboundPayloadBytes(std::uint32_t kind) {
    return kind == numberOf(AccountOutboundKind::Text) ? kMaxTextPayloadBytes : kMaxSubmissionPayloadBytes;
}

bool OutboundIntent::isValid() const {
    // Rules shared by the three intent kinds. Sender and recipient must differ, and a NUL
    // character is refused wherever it stands in the text.
    if (!isUuidText(clientMessageId) || !isUuidText(chatId) || !isUuidText(senderUserId) ||
        !isUuidText(senderDeviceId) || !isCanonicalDecimal(senderNumber) || !isCanonicalDecimal(recipientNumber) ||
        senderNumber == recipientNumber || relationRevision == 0 || text.contains(QChar(u'\0'))) {
        return false;
    }
    const qsizetype textBytes = outboundUtf8Size(text);
    // There is no default case: a number outside the enum leaves the switch and is refused by the
    // final return.
    switch (static_cast<OutboundIntentKind>(kind)) {
    case OutboundIntentKind::Message:
        // The text is bounded in bytes, not characters: 2434 two-byte characters make 4868 bytes
        // and fit, one more does not. A reply id is optional, while the fields of a mutation must
        // stay unset.
        return textBytes >= 1 && textBytes <= kMaxMessageTextBytes && isEmptyOrUuid(replyToMessageId) &&
               targetMessageId.isEmpty() && expectedRevision == 0;
    case OutboundIntentKind::Revoke:
        // A revoke names only its target: replacement text, a reply id or an expected revision
        // makes the intent invalid.
        return text.isEmpty() && replyToMessageId.isEmpty() && isUuidText(targetMessageId) && expectedRevision == 0;
    case OutboundIntentKind::Edit:
        return textBytes >= 1 && textBytes <= kMaxEditTextBytes && replyToMessageId.isEmpty() &&
               isUuidText(targetMessageId) && expectedRevision >= 1 && expectedRevision <= kMaxExpectedRevision;
    }
    return false;
}

AccountOutboundRequest AccountOutboundRequest::create(const OutboundIntent& intent) {
    AccountOutboundRequest request;
    request.kind = static_cast<std::int32_t>(Op::Create);
    request.intent = intent;
    return request;
}

// The cursor is the outbox id of the last row seen; an empty one starts at the beginning of the
// queue.
AccountOutboundRequest AccountOutboundRequest::pending(const QString& cursor) {
    AccountOutboundRequest request;
    request.kind = static_cast<std::int32_t>(Op::Pending);
    request.id = cursor;
    return request;
}

AccountOutboundRequest AccountOutboundRequest::dispatch(const QString& outboxId) {
    AccountOutboundRequest request;
    request.kind = static_cast<std::int32_t>(Op::Dispatch);
    request.id = outboxId;
    return request;
}

// The row must come from an answer that carried its preparation, because accountOutboundCall sends
// that relation revision back along with the material.
AccountOutboundRequest AccountOutboundRequest::prepare(const AccountOutboundRow& row, const QString& primary,
                                                       const QString& secondary, bool firstFlag, bool secondFlag,
                                                       std::uint64_t number) {
    AccountOutboundRequest request;
    request.kind = static_cast<std::int32_t>(Op::Prepare);
    request.row = row;
    request.preparedPrimary = primary;
    request.preparedSecondary = secondary;
    request.preparedFirstFlag = firstFlag;
    request.preparedSecondFlag = secondFlag;
    request.preparedNumber = number;
    return request;
}

// Pass the row as Dispatch returned it: its attempt, generation and payload are sent again, and a
// row without them fails validation.
AccountOutboundRequest AccountOutboundRequest::complete(const AccountOutboundRow& row,
                                                        const OutboundMessageRecord& sent) {
    AccountOutboundRequest request;
    request.kind = static_cast<std::int32_t>(Op::Complete);
    request.row = row;
    request.sent = sent;
    return request;
}

// Built on complete() and then relabelled, so the kind has to be overwritten after that call.
AccountOutboundRequest AccountOutboundRequest::completeMutation(const AccountOutboundRow& row,
                                                                const OutboundMessageRecord& sent,
                                                                std::int32_t revision) {
    AccountOutboundRequest request = complete(row, sent);
    request.kind = static_cast<std::int32_t>(Op::CompleteMutation);
    request.mutationRevision = revision;
    return request;
}

AccountOutboundRequest AccountOutboundRequest::fail(const AccountOutboundRow& row, std::int32_t failureCode) {
    AccountOutboundRequest request;
    request.kind = static_cast<std::int32_t>(Op::Fail);
    request.row = row;
    request.failureCode = failureCode;
    return request;
}

// For Pending this is the cursor rather than a row's own id. Create fills in neither id nor row,
// so it gets the row's default outbox id.
QString AccountOutboundRequest::rowId() const {
    return is(kind, Op::Pending) || is(kind, Op::Dispatch) ? id : row.outboxId;
}

std::optional<OutboundMessageRecord> outboundMessageJson(const QJsonObject& object) {
    OutboundMessageRecord record;
    const std::pair<const char*, QString*> fields[] = {
        {"messageId", &record.messageId},
        {"clientMessageId", &record.clientMessageId},
        {"chatId", &record.chatId},
        {"senderAccountEnvelopeId", &record.senderAccountEnvelopeId},
        {"recipientAccountEnvelopeId", &record.recipientAccountEnvelopeId},
        {"createdAt", &record.createdAt},
        {"status", &record.status},
    };
    // Only presence and type are checked: a missing key reads as undefined, which is not a string,
    // and ends the read. Whether the texts are valid ids is left to isSentOutboundRecord.
    for (const auto& [key, target] : fields) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString()) return std::nullopt;
        *target = value.toString();
    }
    return record;
}

// createdAt is bounded in length but not parsed, and an empty one passes. The status must match
// "sent" exactly, including case.
bool isSentOutboundRecord(const OutboundMessageRecord& record) {
    return isUuidText(record.messageId) && isUuidText(record.clientMessageId) && isUuidText(record.chatId) &&
           isUuidText(record.senderAccountEnvelopeId) && isUuidText(record.recipientAccountEnvelopeId) &&
           outboundUtf8Size(record.createdAt) <= kMaxCreatedAtBytes && record.status == kSentStatus;
}

bool isValidOutboundRequest(const AccountOutboundRequest& request) {
    const std::int32_t op = request.kind;
    // Create and Pending are decided before the row id check below, since a new intent has no row
    // yet and a first Pending has an empty cursor.
    if (is(op, Op::Create)) return request.intent.isValid();
    if (is(op, Op::Pending)) return isEmptyOrUuid(request.id);
    if (op < static_cast<std::int32_t>(Op::Create) || op > static_cast<std::int32_t>(Op::Fail)) return false;
    if (!isUuidText(request.rowId())) return false;
    if (is(op, Op::Prepare)) {
        const AccountOutboundRow& row = request.row;
        // The number must be nonzero exactly when at least one flag is set: no flags with 0
        // passes, as does one flag with 5, while one flag with 0 or no flags with 5 is refused.
        const bool flagged = request.preparedFirstFlag || request.preparedSecondFlag;
        return needsPreparation(row.state) && row.preparation && row.preparation->relationRevision != 0 &&
               flagged == (request.preparedNumber != 0) &&
               outboundUtf8Size(request.preparedPrimary) <= kMaxPreparedMaterialBytes &&
               outboundUtf8Size(request.preparedSecondary) <= kMaxPreparedMaterialBytes;
    }
    if (is(op, Op::Dispatch)) return true;
    // Complete, mutation complete and fail settle a dispatched row.
    if (!isDispatchedRow(request.row)) return false;
    if (is(op, Op::Fail)) return request.failureCode >= 1 && request.failureCode <= kMaxSendFailureCode;
    if (!isSentOutboundRecord(request.sent)) return false;
    if (is(op, Op::Complete)) return true;
    // Only CompleteMutation gets this far. Revision 0 is accepted, but a text row is not, because
    // it has no mutation to complete.
    return request.mutationRevision >= 0 && (request.row.kind == numberOf(AccountOutboundKind::Edit) ||
                                             request.row.kind == numberOf(AccountOutboundKind::Revoke));
}

// The C structs point at texts held by `views`, so `views` must outlive the runtime call made with
// the returned value.
OutboundCall accountOutboundCall(const AccountOutboundRequest& request, std::uint64_t generation, RequestTexts& views) {
    OutboundCall call;
    VeskRuntimeAccountOutboundRequestV2& b = call.base;
    runtime_call::fillHeader(b, 2);
    b.generation = generation;
    b.outboxId = views.text(request.rowId());
    const std::int32_t op = request.kind;
    if (is(op, Op::Create)) {
        const OutboundIntent& intent = request.intent;
        b.clientIntentId = views.text(intent.clientMessageId);
        b.chatId = views.text(intent.chatId);
        b.senderUserId = views.text(intent.senderUserId);
        b.senderSecurityAccountId = views.text(intent.senderNumber);
        b.intentReferenceId = views.text(intent.senderDeviceId);
        // The intent identifies the recipient by number, so the user id goes out as an explicit
        // empty view.
        b.recipientUserId = VeskRuntimeText{nullptr, 0};
        b.recipientSecurityAccountId = views.text(intent.recipientNumber);
        b.text = views.text(intent.text);
        b.optionalReferenceId = views.text(intent.replyToMessageId);
        b.relationRevision = intent.relationRevision;
    }
    if (is(op, Op::Prepare)) {
        // The primary text fills the first two capability slots and the first flag covers both;
        // the secondary text and flag fill the third. The second value is not material but the
        // relation revision the row was read with.
        b.capabilityText1 = views.text(request.preparedPrimary);
        b.capabilityText2 = views.text(request.preparedPrimary);
        b.capabilityText3 = views.text(request.preparedSecondary);
        b.capabilityFlag1 = b.capabilityFlag2 = request.preparedFirstFlag ? 1u : 0u;
        b.capabilityFlag3 = request.preparedSecondFlag ? 1u : 0u;
        b.capabilityValue1 = request.preparedNumber;
        b.capabilityValue2 = request.row.preparation ? request.row.preparation->relationRevision : 0;
    }
    if (is(op, Op::Complete) || is(op, Op::CompleteMutation)) {
        b.acceptedMessageId = views.text(request.sent.messageId);
        b.acceptedClientMessageId = views.text(request.sent.clientMessageId);
        b.acceptedChatId = views.text(request.sent.chatId);
        b.senderAccountEnvelopeId = views.text(request.sent.senderAccountEnvelopeId);
        b.recipientAccountEnvelopeId = views.text(request.sent.recipientAccountEnvelopeId);
        b.acceptedCreatedAt = views.text(request.sent.createdAt);
        b.acceptedStatus = views.text(request.sent.status);
    }
    // All three settling operations identify the attempt by its sequence, generation and exact
    // payload bytes. The failure code is copied for completions too, where the factories leave it
    // at its default.
    if (is(op, Op::Complete) || is(op, Op::CompleteMutation) || is(op, Op::Fail)) {
        b.attempt = request.row.dispatchSequence;
        b.attemptGeneration = request.row.dispatchGeneration;
        b.submission = views.textOfBytes(request.row.payload);
        b.failure = static_cast<std::uint32_t>(request.failureCode);
    }
    if (isMutationCreate(request) || is(op, Op::CompleteMutation)) {
        VeskRuntimeAccountMutationRequestV3& m = call.mutation;
        runtime_call::fillHeader(m, 3);
        m.mutationKind = isMutationCreate(request) ? mutationKindOf(request.intent.kind) : 0u;
        // This copies the base, so it has to stay after the last assignment to `b`; a field set
        // later would be missing from the mutation request.
        m.base = b;
        m.targetMessageId = views.text(request.intent.targetMessageId);
        m.expectedRevision = static_cast<std::uint64_t>(request.intent.expectedRevision);
        m.acceptedRevision = static_cast<std::uint32_t>(request.mutationRevision);
        call.usesMutation = true;
    }
    return call;
}

RuntimeResult<AccountOutboundAnswer> readAccountOutboundResult(std::uint32_t returnCode,
                                                               const VeskRuntimeAccountOutboundResultV3& result,
                                                               const AccountOutboundRequest& request,
                                                               std::uint64_t generation) {
    // The result struct is not looked at when the entry itself reports a failure.
    if (returnCode != 0) {
        return RuntimeResult<AccountOutboundAnswer>::failed(*runtime_call::returnFailure(returnCode));
    }
    // These checks hold for any status, and the length bound comes before readRow copies payload
    // bytes.
    if (result.submissionLength > kMaxSubmissionPayloadBytes || !isAccountStatus(result.status) ||
        result.generation != generation) {
        return RuntimeResult<AccountOutboundAnswer>::failed(runtime_call::malformedAnswer(result.status));
    }
    // Another known status is an answer, not a failure: the caller gets it as a success without a
    // row and must look at the status.
    if (result.status != numberOf(AccountStatus::Done)) {
        return RuntimeResult<AccountOutboundAnswer>::success(AccountOutboundAnswer{result.status, std::nullopt});
    }
    std::optional<AccountOutboundRow> row = readRow(result, request, generation);
    if (!row) return RuntimeResult<AccountOutboundAnswer>::failed(runtime_call::malformedAnswer(1));
    return RuntimeResult<AccountOutboundAnswer>::success(AccountOutboundAnswer{result.status, std::move(row)});
}

RuntimeResult<AccountOutboundAnswer> Runtime::runAccountOutbound(const AccountOutboundRequest& request,
                                                                 RuntimeGeneration generation) {
    using Result = RuntimeResult<AccountOutboundAnswer>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isValidOutboundRequest(request)) return Result::failed(runtime_call::invalidInput());
    // A stale generation is reported as a status, and the runtime is not called.
    if (checkGeneration(generation)) {
        return Result::success(AccountOutboundAnswer{numberOf(AccountStatus::StaleGeneration), std::nullopt});
    }
    // Declared in this scope so that the texts live until the entry has returned.
    RequestTexts texts;
    const OutboundCall call = accountOutboundCall(request, generation.value, texts);
    const auto result = runtime_call::framedOnHeap<VeskRuntimeAccountOutboundResultV3>(3);
    std::uint32_t returned = 0;
    switch (static_cast<Op>(request.kind)) {
    case Op::Create:
        // Messages use the outbound entry and its base struct; revokes and edits use the mutation
        // entry with the wider struct.
        returned = call.usesMutation ? entries_.accountMutationCreateV3(handle_, &call.mutation, result.get())
                                     : entries_.accountOutboundCreateV2(handle_, &call.base, result.get());
        break;
    case Op::Pending:
        returned = entries_.accountOutboundPendingV2(handle_, &call.base, result.get());
        break;
    case Op::Dispatch:
        returned = entries_.accountOutboundDispatchV2(handle_, &call.base, result.get());
        break;
    case Op::Prepare:
        returned = entries_.accountOutboundPrepareV2(handle_, &call.base, result.get());
        break;
    case Op::Complete:
        returned = entries_.accountOutboundCompleteV2(handle_, &call.base, result.get());
        break;
    case Op::CompleteMutation:
        // accountOutboundCall fills the mutation struct for this operation whatever the row's
        // kind, so usesMutation needs no test here.
        returned = entries_.accountMutationCompleteV3(handle_, &call.mutation, result.get());
        break;
    case Op::Fail:
        returned = entries_.accountOutboundFailV3(handle_, &call.base, result.get());
        break;
    }
    return readAccountOutboundResult(returned, *result, request, generation.value);
}

RuntimeResult<AccountOutboundRecordRead> readAccountOutboundReadResult(
    std::uint32_t returnCode, const VeskRuntimeAccountOutboundReadResultV1& result, std::uint64_t generation) {
    using Result = RuntimeResult<AccountOutboundRecordRead>;
    if (returnCode != 0) return Result::failed(*runtime_call::returnFailure(returnCode));
    if (!isAccountStatus(result.status) || result.generation != generation) {
        return Result::failed(runtime_call::malformedAnswer(result.status));
    }
    AccountOutboundRecordRead read;
    read.status = result.status;
    // For any other status only the status is set; state, kind and ending keep their defaults and
    // say nothing about the row.
    if (result.status != numberOf(AccountStatus::Done)) return Result::success(read);
    const bool stateFits = result.state >= static_cast<std::uint32_t>(AccountOutboundState::Created) &&
                           result.state <= static_cast<std::uint32_t>(AccountOutboundState::Completed);
    const bool kindFits =
        result.kind >= numberOf(AccountOutboundKind::Text) && result.kind <= numberOf(AccountOutboundKind::Revoke);
    const bool givenUp = result.state == static_cast<std::uint32_t>(AccountOutboundState::Failed);
    // State and ending must agree: a Failed row ends as Refused or Withdrawn, a row in another
    // state has None. Completed with Refused is therefore malformed, as is Failed with None.
    const bool endingFits = givenUp ? result.ending == numberOf(AccountOutboundEnding::Refused) ||
                                          result.ending == numberOf(AccountOutboundEnding::Withdrawn)
                                    : result.ending == numberOf(AccountOutboundEnding::None);
    if (!stateFits || !kindFits || !endingFits) return Result::failed(runtime_call::malformedAnswer(result.status));
    read.state = static_cast<std::int32_t>(result.state);
    read.kind = result.kind;
    read.ending = static_cast<AccountOutboundEnding>(result.ending);
    return Result::success(read);
}

RuntimeResult<AccountOutboundRecordRead> Runtime::readAccountOutbound(const QString& outboxId,
                                                                      RuntimeGeneration generation) {
    using Result = RuntimeResult<AccountOutboundRecordRead>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isUuidText(outboxId)) return Result::failed(runtime_call::invalidInput());
    if (checkGeneration(generation)) {
        AccountOutboundRecordRead stale;
        stale.status = numberOf(AccountStatus::StaleGeneration);
        return Result::success(stale);
    }
    RequestTexts texts;
    // The read entry takes the request's outbox id alone and changes nothing; the dispatch form is
    // only the request that carries an outbox id.
    AccountOutboundRequest request = AccountOutboundRequest::dispatch(outboxId);
    const OutboundCall call = accountOutboundCall(request, generation.value, texts);
    // Unlike the outbound result, this one yields no payload and is kept on the stack.
    auto result = runtime_call::framed<VeskRuntimeAccountOutboundReadResultV1>(1);
    const std::uint32_t returned = entries_.accountOutboundReadV2(handle_, &call.base, &result);
    return readAccountOutboundReadResult(returned, result, generation.value);
}

// Walks the queue row by row and returns true at the first row that is neither Failed nor
// Completed. False does not prove the queue is settled: it is also the answer to a failed call, a
// stale generation, or 1024 finished rows in a row.
bool Runtime::pendingAccountOutbound(RuntimeGeneration generation) {
    QString cursor;
    for (int walked = 0; walked < kMaxPendingOutboundWalk; ++walked) {
        const RuntimeResult<AccountOutboundAnswer> answer =
            runAccountOutbound(AccountOutboundRequest::pending(cursor), generation);
        if (!answer.value || answer.value->status != numberOf(AccountStatus::Done) || !answer.value->row) return false;
        const AccountOutboundRow& row = *answer.value->row;
        const auto state = static_cast<AccountOutboundState>(row.state);
        if (state != AccountOutboundState::Failed && state != AccountOutboundState::Completed) return true;
        // The next call must answer with a larger id than this one, or readRow refuses it, so the
        // walk cannot circle over the same rows.
        cursor = row.outboxId;
    }
    return false;
}

}  // namespace vesk::kit
