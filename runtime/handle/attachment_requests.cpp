/*
 * Turns the flat request structs of the attachment entries into commands and records, and the
 * runtime's answers into the status numbers of the C results. A reader bounds its text views
 * first, then applies the rules that tie fields together, and answers nullopt as soon as one
 * fails, so its caller gets a complete value or none. Texts are copied into strings, but
 * downloaded ciphertext stays a view of the request's memory and must be used or copied while that
 * memory lives. The status functions fold several runtime statuses into one entry number and give
 * unlisted ones a default. No state is kept between calls.
 */
#include "handle/attachment_requests.h"

#include "attachment/media_cache_rules.h"
#include "core/enum_number.h"
#include "ports/account_limits.h"
#include "ports/attachment_limits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace vesk::runtime {
namespace {

// Field bounds of the attachment requests.
constexpr std::uint64_t kRouteTransferIdMax = 128;
constexpr std::uint64_t kRouteCreatedAtMax = 64;
constexpr std::uint64_t kIdentifierMax = 36;
constexpr std::uint64_t kSecurityIdMax = 19;
constexpr std::uint64_t kSourcePathMax = 4096;
constexpr std::uint64_t kSourceIdentityMax = 512;
// An upper bound in every prepare mode, and the exact length required in reuse mode.
constexpr std::uint64_t kRequestReuseIdentityLength = 64;
// Upload and download records accept longer transfer ids than a prepare route, which stops at 128
// bytes.
constexpr std::uint64_t kRequestTransferIdMax = 256;
// Only an outer bound: parseAttachmentIdText afterwards demands exactly kAttachmentIdTextLength
// characters.
constexpr std::uint64_t kAttemptIdMax = 64;
constexpr std::uint64_t kRequestCiphertextIdentityMax = 64;
constexpr std::uint64_t kReceiptMax = 64;
constexpr std::uint64_t kErrorTextMax = 128;

// A view of at most `maximum` bytes: empty (any pointer with length 0) or a non-null pointer.
std::optional<std::string_view> boundedView(const VeskRuntimeText& view, std::uint64_t maximum) {
    // The length is compared at its full 64 bits before it is narrowed below. With a 32-bit
    // size_t, 4294967301 would otherwise wrap to 5 and pass as a short text.
    if (view.length > maximum || (view.length != 0 && view.data == nullptr)) return std::nullopt;
    if (view.length == 0) return std::string_view();
    return std::string_view(view.data, static_cast<std::size_t>(view.length));
}

// The search runs over the view's full length, so it finds a NUL in the middle, where code reading
// the text as a C string would stop and see a shorter value.
bool requestTextHoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A required text of 1..maximum bytes without NUL.
std::optional<std::string_view> requiredNulFreeText(const VeskRuntimeText& view, std::uint64_t maximum) {
    const std::optional<std::string_view> text = boundedView(view, maximum);
    if (!text || text->empty() || requestTextHoldsNul(*text)) return std::nullopt;
    return text;
}

// An optional text of at most `maximum` bytes without NUL; empty when absent.
std::optional<std::string_view> optionalNulFreeText(const VeskRuntimeText& view, std::uint64_t maximum) {
    const std::optional<std::string_view> text = boundedView(view, maximum);
    // Two outcomes must be kept apart: nullopt means the text was refused, an empty view means it
    // was not given. Callers test the optional, not emptiness.
    if (!text || requestTextHoldsNul(*text)) return std::nullopt;
    return text;
}

// Checks every view against its byte bound, copies the fields into a new route and lets isValid
// judge the finished whole. Only lengths, pointers and the generation's range are checked here, so
// an empty id gets past the bounds and is left to isValid.
std::optional<AccountAttachmentRoute> readRequestRoute(const VeskRuntimeAccountAttachmentRequestV2& nested) {
    // One row ties a request view to its byte bound and to the intent member it fills. The array
    // size must match the rows: a spare element would hold a null view, which the loop
    // dereferences.
    struct TemplateView {
        const VeskRuntimeText* view;
        std::uint64_t maximum;
        std::string AccountOutboundIntent::*field;
    };
    AccountAttachmentRoute route;
    const std::optional<std::string_view> transferId = boundedView(nested.transferId, kRouteTransferIdMax);
    // With a maximum of 0 only an empty view passes, so a route that sets afterTransferId is
    // refused.
    const std::optional<std::string_view> after = boundedView(nested.afterTransferId, 0);
    const std::optional<std::string_view> createdAt = boundedView(nested.createdAt, kRouteCreatedAtMax);
    // The generation bound protects the signed cast below: 9223372036854775808 would become
    // negative as an int64_t.
    if (!transferId || !after || !createdAt || nested.metadata.length > kAttachmentMetadataMaxBytes ||
        (nested.metadata.length != 0 && nested.metadata.data == nullptr) ||
        nested.routeGeneration > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    // The request's names differ from the intent's in places: clientIntentId fills submissionId,
    // intentReferenceId fills senderDeviceId and optionalReferenceId fills replyToMessageId. These
    // rows alone decide the pairing.
    const std::array<TemplateView, 8> views{{
        {&nested.clientIntentId, kIdentifierMax, &AccountOutboundIntent::submissionId},
        {&nested.chatId, kIdentifierMax, &AccountOutboundIntent::chatId},
        {&nested.senderUserId, kIdentifierMax, &AccountOutboundIntent::senderUserId},
        {&nested.senderSecurityAccountId, kSecurityIdMax, &AccountOutboundIntent::senderSecurityAccountId},
        {&nested.intentReferenceId, kIdentifierMax, &AccountOutboundIntent::senderDeviceId},
        {&nested.recipientUserId, kIdentifierMax, &AccountOutboundIntent::recipientUserId},
        {&nested.recipientSecurityAccountId, kSecurityIdMax, &AccountOutboundIntent::recipientSecurityAccountId},
        {&nested.optionalReferenceId, kIdentifierMax, &AccountOutboundIntent::replyToMessageId},
    }};
    for (const TemplateView& view : views) {
        const std::optional<std::string_view> text = boundedView(*view.view, view.maximum);
        if (!text) return std::nullopt;
        route.intent.*view.field = std::string(*text);
    }
    // Fixed here, not read from the request.
    route.intent.kind = "attachment";
    route.transferId = std::string(*transferId);
    route.generation = static_cast<std::int64_t>(nested.routeGeneration);
    route.createdAt = std::string(*createdAt);
    // With length 0 the data pointer may hold anything, so it is not touched.
    if (nested.metadata.length != 0) {
        route.metadata.assign(nested.metadata.data, nested.metadata.data + nested.metadata.length);
    }
    // Runs last because it needs every field in place.
    if (!route.isValid()) return std::nullopt;
    return route;
}

}  // namespace

// Reads two hex digits for each byte, high half first. Text of another length, or with upper-case
// or non-hex characters, gives nullopt.
std::optional<AttachmentId> parseAttachmentIdText(std::string_view text) {
    // This check lets the decoding go without error cases: nibble sees only 0-9 and a-f, and the
    // loop's indexes stay inside the text.
    if (!isLowercaseHexText(text, kAttachmentIdTextLength)) return std::nullopt;
    const auto nibble = [](char c) {
        // Digits sort before letters in ASCII, so one comparison separates them: '7' gives 7, and
        // 'b' gives 98 - 97 + 10 = 11.
        return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    };
    AttachmentId id{};
    for (std::size_t i = 0; i < id.size(); ++i) {
        // The shift binds tighter than the or. For "f3" this is 15 << 4 = 240, then 240 | 3 = 243.
        id[i] = static_cast<std::uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
    }
    return id;
}

// Size comes first, because a struct that is too small may not hold the fields read after it. A
// larger size passes, but the version must match exactly. Faults are reported as return codes,
// unlike the readers' nullopt.
std::uint32_t checkPrepareRouteHeader(const VeskRuntimeAccountAttachmentRequestV2& route) noexcept {
    if (route.size < sizeof(VeskRuntimeAccountAttachmentRequestV2)) return VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL;
    if (route.version != kAccountAttachmentRouteVersion) return VESK_RUNTIME_RETURN_VERSION_MISMATCH;
    if (route.reserved0 != 0) return VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO;
    return VESK_RUNTIME_RETURN_RAN;
}

// Bounds all views, applies the rules of the chosen mode, then reads the nested route. The route's
// size, version and reserved field are not looked at here; checkPrepareRouteHeader does that.
std::optional<AttachmentPrepareCommand> readPrepareRequest(const VeskRuntimePrepareAccountAttachmentRequestV2& request) {
    if (request.route.operation != kAccountAttachmentBindOperation) return std::nullopt;
    const std::optional<std::string_view> path = boundedView(request.sourcePath, kSourcePathMax);
    const std::optional<std::string_view> source = boundedView(request.sourceIdentity, kSourceIdentityMax);
    const std::optional<std::string_view> reuse = boundedView(request.reuseIdentity, kRequestReuseIdentityLength);
    const std::optional<std::string_view> attachment = boundedView(request.attachmentId, kAttachmentIdTextLength);
    if (!path || !source || !reuse || !attachment || request.byteLength > kAttachmentSourceMaxBytes) {
        return std::nullopt;
    }
    AttachmentPrepareCommand command;
    // The route carries two numbers: generation goes to the command, while routeGeneration becomes
    // the route's own generation in readRequestRoute.
    command.generation = request.route.generation;
    command.byteLength = request.byteLength;
    // True when all three reuse fields are unset. File and media cache modes refuse a request that
    // fills in any of them.
    const bool noMaterial = reuse->empty() && attachment->empty() && request.reuseDecision == 0;
    switch (request.mode) {
    case numberOf(PrepareMode::kFile):
    case numberOf(PrepareMode::kMediaCache): {
        const bool file = request.mode == numberOf(PrepareMode::kFile);
        // A path and a non-zero length must come together: a path with length 0 is refused, and so
        // is length 10 without a path. File mode needs the path and forbids a source identity.
        // Media cache mode needs the source identity, and its path may be absent.
        if (!noMaterial || path->empty() != (request.byteLength == 0) || (file && (path->empty() || !source->empty())) ||
            (!file && source->empty())) {
            return std::nullopt;
        }
        command.mode = file ? PrepareMode::kFile : PrepareMode::kMediaCache;
        break;
    }
    case numberOf(PrepareMode::kReuseMaterial): {
        // Reuse mode works from existing material, so it takes a source identity but no path or
        // length. The reuse identity must be complete and the decision inside the listed range.
        if (source->empty() || !path->empty() || request.byteLength != 0 ||
            reuse->size() != kRequestReuseIdentityLength || !isLowercaseHexText(*reuse, kRequestReuseIdentityLength) ||
            request.reuseDecision < VESK_RUNTIME_REUSE_DECISION_UPLOAD ||
            request.reuseDecision > VESK_RUNTIME_REUSE_DECISION_NOT_ASKED) {
            return std::nullopt;
        }
        // An attachment id that is empty or too short passes the earlier maximum and is refused
        // here.
        const std::optional<AttachmentId> id = parseAttachmentIdText(*attachment);
        if (!id) return std::nullopt;
        command.mode = PrepareMode::kReuseMaterial;
        command.reuseIdentity = std::string(*reuse);
        command.attachmentId = *id;
        // The request's numbering starts at UPLOAD and the enum at 0, so UPLOAD becomes 0 and the
        // next decision 1. The range check above keeps the subtraction from wrapping.
        command.decision =
            static_cast<ProductMediaReuseServerDecision>(request.reuseDecision - VESK_RUNTIME_REUSE_DECISION_UPLOAD);
        break;
    }
    default:
        return std::nullopt;
    }
    // Only these two texts need the test: by now the reuse and attachment ids are either empty or
    // proven to be hex.
    if (requestTextHoldsNul(*path) || requestTextHoldsNul(*source)) return std::nullopt;
    std::optional<AccountAttachmentRoute> route = readRequestRoute(request.route);
    if (!route) return std::nullopt;
    command.route = std::move(*route);
    // An empty text leaves the command's field at its default.
    if (!path->empty()) command.sourcePath = std::string(*path);
    if (!source->empty()) command.sourceIdentity = std::string(*source);
    return command;
}

// nullopt marks the three store and material failures, which have no prepare status of their own.
// It must not be confused with invalid, the answer for any status not listed.
std::optional<PrepareEntryStatus> prepareEntryStatusOf(AttachmentOutboundPrepareStatus status) noexcept {
    using Prepare = AttachmentOutboundPrepareStatus;
    switch (status) {
    case Prepare::kApplied: return PrepareEntryStatus::prepared;
    case Prepare::kNothingLeft: return PrepareEntryStatus::alreadyPrepared;
    case Prepare::kStaleGeneration: return PrepareEntryStatus::staleGeneration;
    case Prepare::kStorageUnavailable: return PrepareEntryStatus::storageUnavailable;
    case Prepare::kCacheMiss: return PrepareEntryStatus::mediaCacheMiss;
    case Prepare::kConflict: return PrepareEntryStatus::conflict;
    case Prepare::kNothingToRecover:
    case Prepare::kMissingTransfer: return PrepareEntryStatus::offerAgain;
    case Prepare::kStoreSourceFailed:
    case Prepare::kMaterialRetryable:
    case Prepare::kStoreFailed: return std::nullopt;
    default: return PrepareEntryStatus::invalid;
    }
}

// Builds the report that names the uploaded chunk and the outcome that says how the upload went.
// Field bounds are checked together first, and the attempt id is decoded only after they hold.
std::optional<AttachmentUploadRecord> readRecordUploadRequest(const VeskRuntimeRecordChunkUploadRequestV2& request) {
    const std::optional<std::string_view> transferId = requiredNulFreeText(request.transferId, kRequestTransferIdMax);
    const std::optional<std::string_view> attemptId = requiredNulFreeText(request.attemptId, kAttemptIdMax);
    const std::optional<std::string_view> identity =
        requiredNulFreeText(request.ciphertextIdentity, kRequestCiphertextIdentityMax);
    const std::optional<std::string_view> key = requiredNulFreeText(request.storageKey, kAttachmentStorageKeyMaxBytes);
    const std::optional<std::string_view> receipt = optionalNulFreeText(request.receipt, kReceiptMax);
    const std::optional<std::string_view> errorText = optionalNulFreeText(request.errorText, kErrorTextMax);
    // A token of 0 and an empty ciphertext are refused, and the plan must equal the one supported
    // value. The outcome range also protects the subtraction below.
    if (request.uploadToken == 0 || !transferId || !attemptId || !identity || !key || !receipt || !errorText ||
        request.ciphertextSize == 0 || request.ciphertextSize > kAttachmentEncryptedChunkMaxBytes ||
        request.plan != kAttachmentUploadPlan || request.outcome < VESK_RUNTIME_UPLOAD_OUTCOME_ACCEPTED ||
        request.outcome > VESK_RUNTIME_UPLOAD_OUTCOME_FAILED) {
        return std::nullopt;
    }
    const std::optional<AttachmentId> attempt = parseAttachmentIdText(*attemptId);
    if (!attempt) return std::nullopt;
    AttachmentUploadRecord record;
    // Filled by position, so this order must follow the member order of the report's type;
    // swapping two neighbouring integers would still compile.
    record.report = {std::string(*transferId), request.transferGeneration, request.uploadToken, *attempt,
                     request.byteLength,       request.chunkCount,         request.chunkIndex,  std::string(*identity),
                     request.ciphertextSize,   std::string(*key)};
    // Counted from ACCEPTED, so an accepted upload becomes kind 0.
    record.outcome.kind = request.outcome - VESK_RUNTIME_UPLOAD_OUTCOME_ACCEPTED;
    record.outcome.receiptIdentity = std::string(*receipt);
    record.outcome.receiptByteLength = request.receiptByteLength;
    return record;
}

// The strings in the record are its own, but ciphertext points into the request's buffer.
// recordAttachmentDownloadBody therefore copies those bytes before it calls the runtime.
std::optional<AttachmentDownloadRecord> readRecordDownloadRequest(
    const VeskRuntimeRecordAttachmentDownloadRequestV1& request) {
    const std::optional<std::string_view> transferId = requiredNulFreeText(request.transferId, kRequestTransferIdMax);
    const std::optional<std::string_view> attemptId = requiredNulFreeText(request.attemptId, kAttemptIdMax);
    const std::optional<std::string_view> errorText = optionalNulFreeText(request.errorText, kErrorTextMax);
    // A null ciphertext pointer is accepted only with length 0, in which case the record's view
    // stays empty.
    if (!transferId || !attemptId || !errorText || request.ciphertextLength > kAttachmentEncryptedChunkMaxBytes ||
        (request.ciphertextLength != 0 && request.ciphertext == nullptr) ||
        request.outcome < VESK_RUNTIME_DOWNLOAD_OUTCOME_RECEIVED || request.outcome > VESK_RUNTIME_DOWNLOAD_OUTCOME_REFUSED) {
        return std::nullopt;
    }
    const std::optional<AttachmentId> attempt = parseAttachmentIdText(*attemptId);
    if (!attempt) return std::nullopt;
    AttachmentDownloadRecord record;
    record.download = {std::string(*transferId), request.transferGeneration, *attempt, request.chunkIndex};
    // Counted from RECEIVED, which becomes 0; the range check above rules out a wrap below it.
    record.outcome = request.outcome - VESK_RUNTIME_DOWNLOAD_OUTCOME_RECEIVED;
    if (request.ciphertextLength != 0) {
        record.ciphertext = {request.ciphertext, static_cast<std::size_t>(request.ciphertextLength)};
    }
    record.errorText = std::string(*errorText);
    return record;
}

// A missing transfer reads as nothing to do now, and a retryable failure as waiting, so the client
// sees a final failure only for kFailedTerminal.
std::uint32_t nextUploadStatusOf(AttachmentUploadStepStatus status) noexcept {
    using Step = AttachmentUploadStepStatus;
    switch (status) {
    case Step::kChunkDue: return VESK_RUNTIME_UPLOAD_CHUNK_READY;
    case Step::kAllUploaded: return VESK_RUNTIME_UPLOAD_ALL_UPLOADED;
    case Step::kNothingToUpload:
    case Step::kNotFound: return VESK_RUNTIME_UPLOAD_NOTHING_NOW;
    case Step::kNotAllowed: return VESK_RUNTIME_UPLOAD_NOT_ALLOWED;
    case Step::kRetryPending:
    case Step::kFailedRetryable: return VESK_RUNTIME_UPLOAD_WAITING;
    case Step::kStaleGeneration: return VESK_RUNTIME_UPLOAD_STALE_GENERATION;
    case Step::kFailedTerminal: return VESK_RUNTIME_UPLOAD_FAILED;
    default: return VESK_RUNTIME_UPLOAD_UNFORMED;
    }
}

// Maps the same service statuses as recoverPrepareStatusOf but with another meaning: kDone and
// kPhaseAdvanced both count as recorded here, and kChunkDone says that the chunk was already
// uploaded.
std::uint32_t recordUploadStatusOf(AttachmentServiceStatus status) noexcept {
    using Service = AttachmentServiceStatus;
    switch (status) {
    case Service::kDone:
    case Service::kPhaseAdvanced: return VESK_RUNTIME_RECORD_UPLOAD_RECORDED;
    case Service::kChunkDone: return VESK_RUNTIME_RECORD_UPLOAD_ALREADY_UPLOADED;
    case Service::kRetryPending:
    case Service::kFailedRetryable: return VESK_RUNTIME_RECORD_UPLOAD_WAITING;
    case Service::kFailedTerminal: return VESK_RUNTIME_RECORD_UPLOAD_FAILED;
    case Service::kStaleGeneration: return VESK_RUNTIME_RECORD_UPLOAD_STALE_GENERATION;
    // All three mean that the report matches no work the runtime currently expects.
    case Service::kNothingToDo:
    case Service::kNotAllowed:
    case Service::kNotFound: return VESK_RUNTIME_RECORD_UPLOAD_NOT_CURRENT;
    default: return VESK_RUNTIME_RECORD_UPLOAD_INVALID;
    }
}

// Unlike recordUploadStatusOf, this keeps kDone, kChunkDone and kPhaseAdvanced apart, so the
// client can tell which kind of progress the recovery made.
std::uint32_t recoverPrepareStatusOf(AttachmentServiceStatus status) noexcept {
    using Service = AttachmentServiceStatus;
    using Entry = RecoverPrepareEntryStatus;
    switch (status) {
    case Service::kDone: return numberOf(Entry::prepared);
    case Service::kChunkDone: return numberOf(Entry::chunkDone);
    case Service::kPhaseAdvanced: return numberOf(Entry::phaseAdvanced);
    case Service::kNothingToDo:
    case Service::kNotFound: return numberOf(Entry::nothingToDo);
    case Service::kRetryPending:
    case Service::kFailedRetryable: return numberOf(Entry::waiting);
    case Service::kStaleGeneration: return numberOf(Entry::staleGeneration);
    case Service::kFailedTerminal: return numberOf(Entry::failed);
    default: return numberOf(Entry::unformed);
    }
}

// Statuses from kChunkStored to kStaleGeneration are converted by adding 1, so a status numbered 2
// in that range is reported as 3. This relies on both enums keeping the same order there; a value
// inserted into one of them shifts the rest. Statuses outside the range are mapped by name.
std::uint32_t transitionStatusOf(AttachmentInboundStatus status) noexcept {
    const auto number = static_cast<std::int32_t>(status);
    if (number >= numberOf(AttachmentInboundStatus::kChunkStored) &&
        number <= numberOf(AttachmentInboundStatus::kStaleGeneration)) {
        return static_cast<std::uint32_t>(number) + 1;
    }
    switch (status) {
    case AttachmentInboundStatus::kNotFound: return numberOf(TransitionEntryStatus::notCurrent);
    // Gives the number a pending retry gets from the add-one rule, so the client sees both as the
    // same state.
    case AttachmentInboundStatus::kFailedRetryable: return numberOf(AttachmentInboundStatus::kRetryPending) + 1;
    case AttachmentInboundStatus::kFailedTerminal: return numberOf(TransitionEntryStatus::failedTerminal);
    default: return numberOf(TransitionEntryStatus::unformed);
    }
}

// Gives only the first status of the step: for kChunkDue, advanceAttachmentDownloadBody may still
// replace it with notAllowed or unformed after checking the ids.
std::uint32_t advanceDownloadStatusOf(AttachmentDownloadStepStatus status) noexcept {
    using Step = AttachmentDownloadStepStatus;
    using Entry = AdvanceDownloadEntryStatus;
    switch (status) {
    case Step::kChunkDue: return numberOf(Entry::chunkDue);
    case Step::kAllDownloaded: return numberOf(Entry::allDownloaded);
    case Step::kNothingToDownload:
    case Step::kNotFound: return numberOf(Entry::nothingToDownload);
    case Step::kNotAllowed: return numberOf(Entry::notAllowed);
    case Step::kRetryPending:
    case Step::kFailedTerminal: return numberOf(Entry::waiting);
    case Step::kStaleGeneration: return numberOf(Entry::staleGeneration);
    case Step::kStorageFailed: return numberOf(Entry::storageFailed);
    default: return numberOf(Entry::unformed);
    }
}

// Copies at most capacity bytes and reports how many were taken: 70 bytes into a field of 64 give
// length 64. No NUL is added and the rest of the field is untouched, so readers must go by the
// length. A cut counts bytes and may split a multi-byte character.
void copyTextField(std::string_view text, char* field, std::size_t capacity, std::uint32_t& length) noexcept {
    const std::size_t taken = std::min(text.size(), capacity);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (taken != 0) std::memcpy(field, text.data(), taken);
    length = static_cast<std::uint32_t>(taken);
}

// Taking the array by reference keeps its size in the type, so sizeof yields the real capacity;
// with a plain char pointer it would yield the pointer's size.
void writeReason(std::string_view reason, char (&field)[VESK_RUNTIME_ATTACHMENT_REASON_CAPACITY],
                 std::uint32_t& length) noexcept {
    copyTextField(reason, field, sizeof field, length);
}

}  // namespace vesk::runtime
