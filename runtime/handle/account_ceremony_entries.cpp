/*
 * Carries device enrolment, master key recovery, the registration key and recovery key parsing
 * across the C boundary. The two ceremony entries share one frame: the request's views are copied
 * into owned arguments under fixed limits, the facade does the work, and a writer puts the answer
 * into the caller's fixed-size result. The registration key entry checks its own frame, and the
 * parser needs no handle. The return value tells whether the call ran; the outcome of the work is
 * in the result's status.
 */
#include "handle/account_ceremony_entries.h"

#include "crypto/account/account_keys.h"
#include "ports/account_limits.h"

#include <array>
#include <utility>

namespace vesk::runtime {
namespace {

constexpr std::uint32_t kAccountCeremonyVersion = 2;
constexpr std::uint32_t kRegistrationKeyVersion = 1;

// The parser writes a secret straight into a caller's buffer sized by the C constant, and the
// bootstrap mode is cast from its C number, so these pairs must stay equal.
static_assert(VESK_RUNTIME_RECOVERY_SECRET_LENGTH == crypto::kRecoverySecretLength);
static_assert(VESK_RUNTIME_BOOTSTRAP_REGISTRATION == numberOf(AccountBootstrapMode::registering));
static_assert(VESK_RUNTIME_BOOTSTRAP_RECOVERY == numberOf(AccountBootstrapMode::recovering));

using CeremonyRequest = VeskRuntimeAccountCeremonyRequestV2;
using CeremonyResult = VeskRuntimeAccountCeremonyResultV2;

constexpr auto kCeremonyFrame = commonAccountFrame<CeremonyRequest, CeremonyResult, kAccountCeremonyVersion, kAccountCeremonyVersion>();

// The preparation's kinds 0..9, in order: the status and outcome each is written as.
struct PreparationAnswer {
    AccountAbiStatus status;
    std::uint32_t outcome;
};
// The position is the kind's number, so reordering rows changes what callers are told. Kinds 4 and
// 5 share the conflict status and differ only in outcome; only kinds 0 and 1 are ok and go on to
// carry a body.
constexpr std::array<PreparationAnswer, 10> kPreparationAnswers = {{
    {AccountAbiStatus::ok, VESK_RUNTIME_ENROLLMENT_READY},
    {AccountAbiStatus::ok, VESK_RUNTIME_ENROLLMENT_COMPLETED},
    {AccountAbiStatus::missingDeviceIdentity, VESK_RUNTIME_ENROLLMENT_MISSING_DEVICE_IDENTITY},
    {AccountAbiStatus::invalid, VESK_RUNTIME_ENROLLMENT_INVALID_REQUEST},
    {AccountAbiStatus::conflict, VESK_RUNTIME_ENROLLMENT_INTENT_CONFLICT},
    {AccountAbiStatus::conflict, VESK_RUNTIME_ENROLLMENT_REJECTED},
    {AccountAbiStatus::rejectedPermanently, VESK_RUNTIME_ENROLLMENT_REJECTED_PERMANENTLY},
    {AccountAbiStatus::unavailable, VESK_RUNTIME_ENROLLMENT_FAILED},
    {AccountAbiStatus::failed, VESK_RUNTIME_ENROLLMENT_SECRET_FAILED},
    {AccountAbiStatus::staleGeneration, VESK_RUNTIME_ENROLLMENT_STALE_GENERATION},
}};

constexpr std::int32_t kRegistrationKeyStatusMax = 5;  // the operation's statuses 0..5
constexpr std::int32_t kEnrollmentSummaryMax = 3;

}  // namespace

// Gives nothing for a mode other than the two known ones or when either id is refused by its
// bounded copy. Both argument builders below start from it, so they share these checks.
std::optional<AccountBootstrap> ceremonyBootstrapOf(const CeremonyRequest& request) {
    if (request.bootstrapMode != VESK_RUNTIME_BOOTSTRAP_REGISTRATION &&
        request.bootstrapMode != VESK_RUNTIME_BOOTSTRAP_RECOVERY) {
        return std::nullopt;
    }
    AccountBootstrap bootstrap;
    if (!copyBoundedView(request.userId, VESK_RUNTIME_ACCOUNT_ID_MAX, bootstrap.userId) ||
        !copyBoundedView(request.securityAccountId, VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX, bootstrap.securityId)) {
        return std::nullopt;
    }
    // Only the two tested numbers reach this cast, and the assertions above tie them to the
    // enumerators.
    bootstrap.mode = static_cast<AccountBootstrapMode>(request.bootstrapMode);
    return bootstrap;
}

// Here the request's general fields take on a specific meaning: enrollmentText is the account id
// and secret is the key material. One refused view rejects the whole request, so no partly filled
// arguments get out.
std::optional<AccountEnrollmentArguments> enrollmentArgumentsOf(const CeremonyRequest& request) {
    std::optional<AccountBootstrap> bootstrap = ceremonyBootstrapOf(request);
    AccountEnrollmentArguments arguments;
    EnrollmentPreparationRequest& preparation = arguments.request;
    if (!bootstrap ||
        !copyBoundedView(request.enrollmentText, VESK_RUNTIME_ACCOUNT_ENROLLMENT_TEXT_MAX, preparation.accountId) ||
        !copyBoundedView(request.secret, VESK_RUNTIME_ACCOUNT_SECRET_MAX, preparation.keyMaterial)) {
        return std::nullopt;
    }
    preparation.escrowKdfVersion = request.escrowKdfVersion;
    preparation.generation = request.generation;
    arguments.bootstrap = std::move(*bootstrap);
    return arguments;
}

// Builds the recovery input from the escrow views, each copied under its own limit, with the
// bundle kept beside it.
std::optional<AccountRecoveryArguments> recoveryArgumentsOf(const CeremonyRequest& request) {
    std::optional<AccountBootstrap> bootstrap = ceremonyBootstrapOf(request);
    AccountRecoveryArguments arguments;
    AccountRecoveryInput& input = arguments.input;
    if (!bootstrap || !copyBoundedView(request.bundleText, VESK_RUNTIME_ACCOUNT_BUNDLE_MAX, arguments.bundle) ||
        !copyBoundedView(request.secret, VESK_RUNTIME_ACCOUNT_SECRET_MAX, input.secret) ||
        !copyBoundedView(request.escrowPublicKey, VESK_RUNTIME_ACCOUNT_PUBLIC_KEY_LENGTH, input.publicKey) ||
        !copyBoundedView(request.escrowNonce, VESK_RUNTIME_ACCOUNT_ESCROW_NONCE_MAX, input.nonce) ||
        !copyBoundedView(request.escrowSalt, VESK_RUNTIME_ACCOUNT_ESCROW_SALT_MAX, input.salt) ||
        !copyBoundedView(request.escrowBlob, VESK_RUNTIME_ACCOUNT_ESCROW_BLOB_MAX, input.blob)) {
        return std::nullopt;
    }
    // This is the escrow's own generation; the request's plain generation is passed to the facade
    // separately by the entry.
    input.generation = request.escrowGeneration;
    input.kdfVersion = request.escrowKdfVersion;
    // Has to be read before the bootstrap is moved from on the next line. The recovery is thereby
    // always for the user named in the bootstrap.
    input.accountId = bootstrap->userId;
    arguments.bootstrap = std::move(*bootstrap);
    return arguments;
}

// Writes the status first and adds the bundle and escrow only for ok; any other answer leaves
// those fields alone.
AccountWork writeRecoveryResult(const AccountKeyCeremonyResult& answer, CeremonyResult& result) {
    result.status = toAbiAccountStatus(answer.status);
    if (answer.status != AccountSecurityStatus::ok) return AccountWork::written;
    const std::span<const std::uint8_t> bundle(reinterpret_cast<const std::uint8_t*>(answer.capabilityBundle.data()),
                                               answer.capabilityBundle.size());
    const AccountMasterEscrow& escrow = answer.escrow;
    // All five sizes are tested before the first copy, so an oversized part never leaves a
    // half-written bundle or escrow, and each copy below stays inside its array.
    if (bundle.size() > std::size(result.bundle) || escrow.publicKey.size() > std::size(result.escrowPublicKey) ||
        escrow.nonce.size() > std::size(result.escrowNonce) || escrow.salt.size() > std::size(result.escrowSalt) ||
        escrow.blob.size() > std::size(result.escrowBlob)) {
        return AccountWork::doesNotFit;
    }
    std::copy(bundle.begin(), bundle.end(), result.bundle);
    // Each length tells the caller how many bytes of the fixed array count.
    result.bundleLength = static_cast<std::uint32_t>(bundle.size());
    result.escrowGeneration = escrow.generation;
    result.escrowKdfVersion = escrow.kdfVersion;
    copyFixedBytes(escrow.publicKey, result.escrowPublicKey);
    result.escrowPublicKeyLength = static_cast<std::uint32_t>(escrow.publicKey.size());
    copyFixedBytes(escrow.nonce, result.escrowNonce);
    result.escrowNonceLength = static_cast<std::uint32_t>(escrow.nonce.size());
    copyFixedBytes(escrow.salt, result.escrowSalt);
    result.escrowSaltLength = static_cast<std::uint32_t>(escrow.salt.size());
    copyFixedBytes(escrow.blob, result.escrowBlob);
    result.escrowBlobLength = static_cast<std::uint32_t>(escrow.blob.size());
    return AccountWork::written;
}

AccountWork writeEnrollmentPreparation(std::int32_t kind, std::string_view deviceId, std::string_view body,
                                       std::uint64_t revision, CeremonyResult& result) {
    // The negative test must come before the conversion to size_t. An unknown kind leaves the
    // result as it was passed in.
    if (kind < 0 || static_cast<std::size_t>(kind) >= kPreparationAnswers.size()) return AccountWork::written;
    const PreparationAnswer& answer = kPreparationAnswers[static_cast<std::size_t>(kind)];
    result.status = numberOf(answer.status);
    result.outcome = answer.outcome;
    // Refusals are told by status and outcome alone; id, body and revision are not written.
    if (answer.status != AccountAbiStatus::ok) return AccountWork::written;
    // The device id must have exactly the full length, as no length is reported for it, while the
    // body may be shorter because its length is.
    if (deviceId.size() != VESK_RUNTIME_ACCOUNT_ID_MAX || body.size() > std::size(result.enrollmentBody)) {
        return AccountWork::doesNotFit;
    }
    copyFixedText(deviceId, result.enrollmentId);
    std::copy(body.begin(), body.end(), result.enrollmentBody);
    result.enrollmentTextLength = static_cast<std::uint32_t>(body.size());
    result.enrollmentValue = revision;
    return AccountWork::written;
}

// Reports the operation's status shifted up by one: 0 becomes 1 and 5 becomes 6. A status outside
// 0..5 keeps the one the entry prefilled.
void writeRegistrationKey(std::int32_t status, std::string_view keyText, std::int32_t summary,
                          VeskRuntimeRegistrationKeyResultV1& result) noexcept {
    // Set before the status is checked, so it is reported for every status. Summary 2 is written
    // as 2, while 4 or -1 becomes 0.
    result.keyState = summary >= 1 && summary <= kEnrollmentSummaryMax ? static_cast<std::uint32_t>(summary) : 0;
    if (status < 0 || status > kRegistrationKeyStatusMax) return;
    result.status = static_cast<std::uint32_t>(status) + 1;
    if (result.status != VESK_RUNTIME_REGISTRATION_KEY_REVEALED) return;
    // A key that cannot be copied turns the answer into a failure, so revealed is never reported
    // without its key.
    if (!copyFixedText(keyText, result.registrationKey)) result.status = VESK_RUNTIME_REGISTRATION_KEY_FAILURE;
}

}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_account_enrollment_prepare_v2(VeskRuntimeHandle* handle,
                                                                           const CeremonyRequest* request,
                                                                           CeremonyResult* result) {
    return runAccountEntry(handle, request, result, kCeremonyFrame,
                           [](MobileAccountRuntimeFacade& facade, const CeremonyRequest& in, CeremonyResult& out) {
                               const std::optional<AccountEnrollmentArguments> arguments = enrollmentArgumentsOf(in);
                               if (!arguments) return AccountWork::written;
                               const EnrollmentPreparation prepared =
                                   facade.beginDeviceEnrollment(arguments->request, arguments->bootstrap);
                               // The result's revision is unsigned, so -1 would wrap to
                               // 18446744073709551615. This is tested before the kind, so it
                               // applies to refusals too.
                               if (prepared.revision < 0) return AccountWork::doesNotFit;
                               return writeEnrollmentPreparation(numberOf(prepared.kind), prepared.deviceId,
                                                                 prepared.requestBody,
                                                                 static_cast<std::uint64_t>(prepared.revision), out);
                           });
}

// Its own frame: no reserved words in the header, every null pointer answered together, and the
// statuses of the registration key.
extern "C" std::uint32_t vesk_runtime_handle_account_registration_key_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeRegistrationKeyRequestV1* request,
    VeskRuntimeRegistrationKeyResultV1* result) {
    if (handle == nullptr || request == nullptr || result == nullptr) return numberOf(EntryReturn::nullPointer);
    // The size is checked before any other field is read, as a shorter struct may not contain
    // them. A larger one is accepted.
    if (request->size < sizeof *request || result->size < sizeof *result) return numberOf(EntryReturn::structTooSmall);
    if (request->version != kRegistrationKeyVersion || result->version != kRegistrationKeyVersion) {
        return numberOf(EntryReturn::versionMismatch);
    }
    if (request->reserved != 0) return numberOf(EntryReturn::reservedNotZero);
    // Clears the whole result, so a field the call does not set reads as zero. The caller's size
    // is saved first because the assignment would wipe it.
    const auto prefill = [result](std::uint32_t status) noexcept {
        const std::uint32_t size = result->size;
        *result = VeskRuntimeRegistrationKeyResultV1{};
        result->size = size;
        result->version = kRegistrationKeyVersion;
        result->status = status;
    };
    // Invalid is the answer unless something later replaces it; the mode check below and an
    // out-of-range status both rely on that.
    prefill(VESK_RUNTIME_REGISTRATION_KEY_INVALID);
    if (request->mode != VESK_RUNTIME_REGISTRATION_KEY_REVEAL && request->mode != VESK_RUNTIME_REGISTRATION_KEY_ACKNOWLEDGE) {
        return numberOf(EntryReturn::ran);
    }
    // No exception may leave a C entry. The second prefill also wipes anything already written, a
    // key included, before failure is reported.
    try {
        return withAccountFacade(handle, [request, result](MobileAccountRuntimeFacade& facade) {
            // Only two modes get this far, so the flag is false for reveal and true for
            // acknowledge.
            const RegistrationKeyResult answer =
                facade.registrationKey(request->mode != VESK_RUNTIME_REGISTRATION_KEY_REVEAL, request->generation);
            writeRegistrationKey(numberOf(answer.status), answer.keyText.view(), numberOf(answer.summary), *result);
        });
    } catch (...) {
        prefill(VESK_RUNTIME_REGISTRATION_KEY_FAILURE);
        return numberOf(EntryReturn::ran);
    }
}

extern "C" std::uint32_t vesk_runtime_handle_account_master_recover_v2(VeskRuntimeHandle* handle,
                                                                       const CeremonyRequest* request,
                                                                       CeremonyResult* result) {
    return runAccountEntry(handle, request, result, kCeremonyFrame,
                           [](MobileAccountRuntimeFacade& facade, const CeremonyRequest& in, CeremonyResult& out) {
                               const std::optional<AccountRecoveryArguments> arguments = recoveryArgumentsOf(in);
                               // Malformed arguments end here without reaching the facade, and
                               // this callback writes nothing to the result.
                               if (!arguments) return AccountWork::written;
                               return writeRecoveryResult(facade.recover(arguments->bootstrap, arguments->input,
                                                                         arguments->bundle, in.generation),
                                                          out);
                           });
}

// The caller's secret buffer must hold VESK_RUNTIME_RECOVERY_SECRET_LENGTH bytes. Success has to
// be read from the status, since the return value is the same for a key that does not parse.
extern "C" std::uint32_t vesk_runtime_parse_recovery_key(const VeskRuntimeText* text, std::uint8_t* secret,
                                                         std::uint32_t* status) {
    if (secret == nullptr || status == nullptr) return numberOf(EntryReturn::nullPointer);
    // Done before the text is looked at, so an early return leaves zeros and an invalid status,
    // not the caller's old bytes.
    std::fill(secret, secret + VESK_RUNTIME_RECOVERY_SECRET_LENGTH, std::uint8_t{0});
    *status = VESK_RUNTIME_ACCOUNT_INVALID;
    // A null pointer with length 0 passes as an empty text and is left to the parser to judge.
    if (text == nullptr || (text->data == nullptr && text->length != 0)) return numberOf(EntryReturn::ran);
    namespace crypto = vesk::crypto;
    const crypto::CryptoByteSpan bytes{reinterpret_cast<const std::uint8_t*>(text->data),
                                       static_cast<std::size_t>(text->length)};
    if (crypto::recoveryKeyParse(bytes, secret) == crypto::kCryptoOk) *status = VESK_RUNTIME_ACCOUNT_OK;
    return numberOf(EntryReturn::ran);
}
