// The device enrolment operations of the account facade: begin (an account enrolment with escrow),
// load (a plain one), completion, the registration key and the device identity.
//
// Invariants: an intent, once stored, is never rewritten here: later calls hand out the stored
// body, so every attempt posts byte-identical bodies; nothing here deletes a record. The
// registration key lives only in the secure key storage: every copy in memory (the drawn bytes,
// the loaded key, its text form) is in a wiping buffer. Each operation runs under its own lease on
// the caller's generation and takes no lock of its own.
#include "account_runtime/mobile_account_runtime_facade.h"

#include "account_runtime/account_master_escrow.h"
#include "core/enum_number.h"
#include "crypto/account/account_keys.h"
#include "crypto/wipe.h"
#include "crypto_engine/crypto_core_handle.h"
#include "enrollment/device_enrollment_error.h"
#include "enrollment/device_identity_resolver.h"
#include "enrollment/enrollment_request_body.h"
#include "ports/secure_storage_limits.h"

#include <array>
#include <vector>

namespace vesk::runtime {
namespace {

using Kind = EnrollmentPreparationKind;
using CompletionStatus = EnrollmentCompletionStatus;

constexpr std::string_view kStaleGeneration = "stale_generation";
constexpr std::size_t kPersonSecretMinBytes = 8;
constexpr std::size_t kPersonSecretMaxBytes = 256;
// Length of the text form that is handed out. The buffer in registrationKey is one byte larger,
// and that byte is not part of the key text.
constexpr std::size_t kRecoveryKeyTextBytes = 19;

// Builds an answer with neither request body nor revision. Both keep their defaults unless
// fromRecord or a caller fills them in, so a refusal built here gives nothing that could be
// posted.
EnrollmentPreparation enrollmentAnswer(Kind kind, std::string_view reason, RuntimeGeneration generation,
                                       std::string_view deviceId = {}) {
    EnrollmentPreparation out;
    out.kind = kind;
    out.reason = std::string(reason);
    out.generation = generation;
    out.deviceId = std::string(deviceId);
    return out;
}

// Starts from the corrupt-record failure and lets each known state replace it, so a state this
// switch does not know stays a failure. The device id and the body are copied only after a known
// state was found.
EnrollmentPreparation fromRecord(const DeviceEnrollmentRecord& record, RuntimeGeneration generation) {
    EnrollmentPreparation out = enrollmentAnswer(Kind::failed, "corrupt_enrollment_record", generation);
    switch (record.state) {
        case DeviceEnrollmentState::pending:
            out.kind = Kind::ready;
            out.reason.clear();
            // Only a pending record passes on its revision, because only a pending intent can
            // still be completed; completeDeviceEnrollment wants it back and refuses 0.
            out.revision = record.revision;
            break;
        case DeviceEnrollmentState::completed:
            out.kind = Kind::completed;
            out.reason.clear();
            break;
        case DeviceEnrollmentState::refusedForDevice:
        case DeviceEnrollmentState::refusedForGood:
            // Both refusals share this branch and differ only in the kind. The reason is the name
            // of the error code stored in the record.
            out.kind = record.state == DeviceEnrollmentState::refusedForDevice ? Kind::rejected : Kind::rejectedPermanently;
            out.reason = std::string(enrollmentErrorName(numberOf(record.normalizedErrorCode)));
            break;
        // Leaves before the copies below, so a corrupt record's body is not handed out.
        default: return out;
    }
    out.deviceId = record.deviceId;
    out.requestBody = record.requestBody;
    return out;
}

// Accepts two combinations. A person's secret may have 8 to 256 bytes, both ends included: 7 and
// 257 are refused. A recovery secret must have exactly the length of a registration key. Any other
// KDF version is refused whatever the length.
bool escrowInputFits(std::size_t bytes, std::uint32_t kdfVersion) {
    if (kdfVersion == numberOf(EscrowKdfVersion::personSecret)) {
        return bytes >= kPersonSecretMinBytes && bytes <= kPersonSecretMaxBytes;
    }
    return kdfVersion == numberOf(EscrowKdfVersion::recoverySecret) && bytes == kRegistrationKeyBytes;
}

// Both conditions are needed: while registering with a recovery secret the key comes from the
// secure storage or is drawn here. In every other case the caller supplies the key material.
bool isRuntimeOwned(const EnrollmentPreparationRequest& request, const AccountBootstrap& bootstrap) {
    return bootstrap.mode == AccountBootstrapMode::registering &&
           request.escrowKdfVersion == numberOf(EscrowKdfVersion::recoverySecret);
}

// A first intent as both begin and load save it. Revision 1 satisfies the later tests that a
// pending record's revision is above zero and that a completion does not carry 0.
DeviceEnrollmentRecord enrollmentIntentOf(std::string_view accountId, const DeviceIdentity& identity,
                                          std::string body) {
    DeviceEnrollmentRecord intent;
    intent.accountId = std::string(accountId);
    intent.deviceId = identity.deviceId;
    intent.requestBody = std::move(body);
    intent.state = DeviceEnrollmentState::pending;
    intent.normalizedErrorCode = DeviceEnrollmentErrorCode::none;
    intent.revision = 1;
    return intent;
}

// The answer to a saved intent's pending form (store status 0), and to the other statuses but 1.
EnrollmentPreparation answerSaved(const DeviceEnrollmentResult<EnrollmentIntentSave>& saved,
                                  const DeviceEnrollmentRecord& intent, RuntimeGeneration generation) {
    switch (saved.status) {
        case EnrollmentIntentSave::pending: {
            // The store's pending record must be the intent just passed in: same account, device
            // and body, byte for byte. Handing out the new body while another one is stored would
            // make the later completion name a body the store does not hold. The revision need not
            // be 1, only above zero.
            const bool same = saved.record && saved.record->accountId == intent.accountId &&
                              saved.record->deviceId == intent.deviceId &&
                              saved.record->requestBody == intent.requestBody && saved.record->revision > 0 &&
                              saved.record->state == DeviceEnrollmentState::pending &&
                              enrollmentErrorFitsState(numberOf(DeviceEnrollmentState::pending),
                                                       numberOf(saved.record->normalizedErrorCode));
            return same ? fromRecord(*saved.record, generation)
                        : enrollmentAnswer(Kind::failed, "invalid_enrollment_begin_result", generation);
        }
        case EnrollmentIntentSave::refusedForDevice:
            return enrollmentAnswer(Kind::rejected, saved.reason, generation, intent.deviceId);
        case EnrollmentIntentSave::refusedForGood:
            return enrollmentAnswer(Kind::rejectedPermanently, saved.reason, generation, intent.deviceId);
        case EnrollmentIntentSave::conflict:
            return enrollmentAnswer(Kind::intentConflict, saved.reason, generation, intent.deviceId);
        case EnrollmentIntentSave::failed:
            return enrollmentAnswer(Kind::failed, saved.reason, generation, intent.deviceId);
        // Both callers deal with a completed intent before they come here, so this status is
        // treated like an unknown one.
        case EnrollmentIntentSave::completed: break;
    }
    return enrollmentAnswer(Kind::failed, "enrollment_store_invalid_status", generation);
}

// Works only while `failed` is the highest number of the enum; a status added after it would be
// turned away here. Callers test this first, since a number from the store may lie outside the
// enum.
bool knownSaveStatus(EnrollmentIntentSave status) {
    return numberOf(status) <= numberOf(EnrollmentIntentSave::failed);
}

// The completed intent the store answered (status 1) as a record that passes the record check.
bool completedRecordFits(const DeviceEnrollmentResult<EnrollmentIntentSave>& saved, std::string_view accountId) {
    return saved.record && enrollmentRecordFits(*saved.record, accountId) &&
           saved.record->state == DeviceEnrollmentState::completed;
}

}  // namespace

// --- The facade's forwarders ---------------------------------------------------------------------

EnrollmentPreparation MobileAccountRuntimeFacade::beginDeviceEnrollment(const EnrollmentPreparationRequest& request,
                                                                        const AccountBootstrap& bootstrap) {
    return impl_->beginDeviceEnrollment(request, bootstrap);
}
EnrollmentPreparation MobileAccountRuntimeFacade::loadDeviceEnrollment(std::string_view accountId,
                                                                       RuntimeGeneration generation) {
    return impl_->loadDeviceEnrollment(accountId, generation);
}
EnrollmentCompletion MobileAccountRuntimeFacade::completeDeviceEnrollment(const EnrollmentCompletionRequest& request) {
    return impl_->completeDeviceEnrollment(request);
}
RegistrationKeyResult MobileAccountRuntimeFacade::registrationKey(bool acknowledge, RuntimeGeneration generation) {
    return impl_->registrationKey(acknowledge, generation);
}
DeviceIdentityResolution MobileAccountRuntimeFacade::ensureDeviceIdentity(ClientKind kind, std::string_view userId,
                                                                          RuntimeGeneration generation) {
    return impl_->ensureDeviceIdentity(kind, userId, generation);
}

// --- The Impl ----------------------------------------------------------------------------------

EnrollmentPreparation MobileAccountRuntimeFacade::Impl::beginDeviceEnrollment(
    const EnrollmentPreparationRequest& request, const AccountBootstrap& bootstrap) {
    const RuntimeGeneration generation = request.generation;
    const RuntimeLeaseAnswer lease = configuration_.lifecycle->beginOperation(generation);
    if (!lease.granted()) return enrollmentAnswer(Kind::staleGeneration, kStaleGeneration, generation);
    if (request.accountId.empty()) return enrollmentAnswer(Kind::invalidRequest, "missing_account_id", generation);
    // The facade serves the one account its profile names. A request for another one ends here,
    // before the registration key or the intent store is touched.
    if (configuration_.profile.empty() || configuration_.profile != request.accountId) {
        return enrollmentAnswer(Kind::invalidRequest, "enrollment_account_profile_mismatch", generation);
    }
    const bool runtimeOwned = isRuntimeOwned(request, bootstrap);
    // Stays in its default state when the caller owns the key; the two continuations look at it
    // only when `runtimeOwned` is set.
    RegistrationKeyLoad registration;
    if (runtimeOwned) {
        // Material from the caller is refused rather than ignored, because otherwise it would be
        // unclear which of two keys the escrow was made with.
        if (!request.keyMaterial.empty()) {
            return enrollmentAnswer(Kind::invalidRequest, "registration_key_is_runtime_owned", generation);
        }
        // The status is not judged yet, since what is acceptable depends on the record: a pending
        // one needs the key present, a settled one needs no key, and a new intent may also start
        // from a missing key.
        registration = configuration_.secureKeys->loadRegistrationKey();
    }
    const DeviceEnrollmentResult<EnrollmentLoad> loaded = configuration_.enrollments->loadDeviceEnrollment(request.accountId);
    if (loaded.status == EnrollmentLoad::failed) {
        return enrollmentAnswer(Kind::failed, loaded.reason.empty() ? "enrollment_load_failed" : loaded.reason,
                                generation);
    }
    // `found` without a record does not count as found; it falls through to the invalid result at
    // the end.
    if (loaded.status == EnrollmentLoad::found && loaded.record) {
        return beginFromRecord(*loaded.record, request, bootstrap, registration, runtimeOwned);
    }
    // A new intent is started only on a clear `none`. With a record or a reason attached the store
    // contradicts itself, and going on could draw a key and save an intent beside an existing one.
    if (loaded.status == EnrollmentLoad::none && !loaded.record && loaded.reason.empty()) {
        return beginNewIntent(request, bootstrap, registration, runtimeOwned);
    }
    return enrollmentAnswer(Kind::failed, "invalid_enrollment_load_result", generation);
}

// Continues an enrolment that is already stored. Nothing is written: the stored body is checked
// against the bootstrap, with a key where one is needed, and then handed out as it is.
EnrollmentPreparation MobileAccountRuntimeFacade::Impl::beginFromRecord(const DeviceEnrollmentRecord& record,
                                                                        const EnrollmentPreparationRequest& request,
                                                                        const AccountBootstrap& bootstrap,
                                                                        const RegistrationKeyLoad& registration,
                                                                        bool runtimeOwned) {
    const RuntimeGeneration generation = request.generation;
    if (!enrollmentRecordFits(record, request.accountId)) {
        return enrollmentAnswer(Kind::failed, "corrupt_enrollment_record", generation);
    }
    // storeAbsent() is asked before ceremony() is used, here and in beginNewIntent.
    if (storeAbsent()) return enrollmentAnswer(Kind::failed, "v2_enrollment_intent_required", generation);
    // An unset key and an empty span are different inputs to the validation. A pending record is
    // checked with a key: the runtime's own, or the caller's material even if that is empty. A
    // settled record is checked with a key only if the caller sent one, and without any when the
    // runtime owns the key.
    std::optional<std::span<const std::uint8_t>> key;
    const bool pending = record.state == DeviceEnrollmentState::pending;
    if (runtimeOwned) {
        if (pending) {
            // No replacement is drawn here: a fresh key would not be the one with which an escrow
            // in the stored body was made.
            if (registration.status != RegistrationKeyStatus::present) {
                return enrollmentAnswer(Kind::failed, "registration_key_unavailable", generation);
            }
            key = registration.key.bytes();
        }
    } else if (pending || !request.keyMaterial.empty()) {
        key = request.keyMaterial.bytes();
    }
    // The key is only a view into `registration` or `request`, both of which belong to the caller
    // and outlive this call. A failed check leaves the record as it is.
    if (ceremony().validateRegistrationIntent(bootstrap, record.requestBody, generation, key,
                                              request.escrowKdfVersion) != AccountSecurityStatus::ok) {
        return enrollmentAnswer(Kind::failed, "v2_enrollment_binding_unavailable", generation);
    }
    return fromRecord(record, generation);
}

// Goes from identity to key, escrow, body and save, in that order. The intent is saved last, so an
// earlier failure leaves no intent behind, though it may leave a newly created registration key.
// The next begin then loads that key as present and uses it again instead of drawing another.
EnrollmentPreparation MobileAccountRuntimeFacade::Impl::beginNewIntent(const EnrollmentPreparationRequest& request,
                                                                       const AccountBootstrap& bootstrap,
                                                                       RegistrationKeyLoad& registration,
                                                                       bool runtimeOwned) {
    const RuntimeGeneration generation = request.generation;
    const std::optional<DeviceIdentity> identity = configuration_.deviceIdentities->load();
    if (!identity) return enrollmentAnswer(Kind::missingDeviceIdentity, "missing_device_identity", generation);
    // Only the caller's material needs this test; the runtime's own key is drawn with the fixed
    // length.
    if (!runtimeOwned && !escrowInputFits(request.keyMaterial.size(), request.escrowKdfVersion)) {
        return enrollmentAnswer(Kind::invalidRequest, "invalid_escrow_input", generation, identity->deviceId);
    }
    if (storeAbsent()) return enrollmentAnswer(Kind::failed, "account_security_unavailable", generation);
    if (runtimeOwned) {
        if (registration.status == RegistrationKeyStatus::missing) {
            std::array<std::uint8_t, kRegistrationKeyBytes> drawn{};
            // Set up before any byte is drawn, so the array is wiped on the failing return as well
            // as on the normal one.
            const crypto::WipeGuard wipeDrawn(nullptr, drawn);
            const CryptoCoreHandle fresh;
            if (!fresh.valid() || crypto::recoverySecretGenerate(fresh.context(), drawn.data()) != crypto::kCryptoOk) {
                return enrollmentAnswer(Kind::secretFailed, "registration_key_generate_failed", generation);
            }
            // The result replaces the missing load, so the test below covers a key found earlier
            // and one created just now in the same way.
            registration = configuration_.secureKeys->createRegistrationKey(drawn);
        }
        // `saved` is the state registrationKey reports as acknowledged. It gets its own reason,
        // and no second key is drawn in its place.
        if (registration.status != RegistrationKeyStatus::present) {
            return enrollmentAnswer(Kind::failed,
                                    registration.status == RegistrationKeyStatus::saved
                                        ? "registration_key_already_saved"
                                        : "registration_key_unavailable",
                                    generation);
        }
    }
    const std::span<const std::uint8_t> key = runtimeOwned ? registration.key.bytes() : request.keyMaterial.bytes();
    AccountKeyCeremonyResult prepared =
        ceremony().prepareRegistration(bootstrap, key, request.escrowKdfVersion, generation);
    if (prepared.status != AccountSecurityStatus::ok) {
        // Tells the caller whose problem it is: `invalid` points at the request, `failed` at the
        // work on the secret, and every other status, such as an unavailable one, becomes a plain
        // failure.
        const Kind kind = prepared.status == AccountSecurityStatus::invalid  ? Kind::invalidRequest
                          : prepared.status == AccountSecurityStatus::failed ? Kind::secretFailed
                                                                             : Kind::failed;
        return enrollmentAnswer(kind, prepared.reason, generation, identity->deviceId);
    }
    const std::string escrow = enrollmentEscrowText(writeEscrowJson(prepared.escrow), prepared.capabilityBundle);
    // Must stop here, because an empty escrow is what loadDeviceEnrollment passes for a plain
    // enrolment. Going on would store a body without escrow, and later calls would keep handing
    // that body out.
    if (escrow.empty()) return enrollmentAnswer(Kind::secretFailed, "v2_escrow_failed", generation);

    const DeviceEnrollmentRecord intent =
        enrollmentIntentOf(request.accountId, *identity, writeEnrollmentRequestJson(*identity, escrow));
    // The intent is stored before its body is returned, so the caller never posts a body the store
    // has not accepted. A repeated begin finds this record and goes through beginFromRecord.
    const DeviceEnrollmentResult<EnrollmentIntentSave> saved = configuration_.enrollments->saveEnrollmentIntent(intent);
    if (!knownSaveStatus(saved.status)) {
        return enrollmentAnswer(Kind::failed, "enrollment_store_invalid_status", generation);
    }
    // What remains below is the completed case, possible when another call finished the enrolment
    // after the load in beginDeviceEnrollment. The body prepared here is then dropped in favour of
    // the stored one.
    if (saved.status != EnrollmentIntentSave::completed) return answerSaved(saved, intent, generation);
    if (!completedRecordFits(saved, request.accountId)) {
        return enrollmentAnswer(Kind::failed, "invalid_enrollment_begin_result", generation);
    }
    std::optional<std::span<const std::uint8_t>> check;
    // The runtime's own key is left out, as beginFromRecord does for a settled record. The
    // caller's material is checked against the stored body, which may come from an earlier attempt
    // with other material.
    if (!runtimeOwned) check = request.keyMaterial.bytes();
    if (ceremony().validateRegistrationIntent(bootstrap, saved.record->requestBody, generation, check,
                                              request.escrowKdfVersion) != AccountSecurityStatus::ok) {
        return enrollmentAnswer(Kind::failed, "invalid_account_enrollment_binding", generation);
    }
    return fromRecord(*saved.record, generation);
}

// Does more than load: if no record exists it builds a plain intent and saves it. A later
// beginDeviceEnrollment then finds that record and validates it instead of preparing a new one.
// Unlike there, only a ready answer carries the caller's generation; all others carry 0.
EnrollmentPreparation MobileAccountRuntimeFacade::Impl::loadDeviceEnrollment(std::string_view accountId,
                                                                             RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = configuration_.lifecycle->beginOperation(generation);
    if (!lease.granted()) return enrollmentAnswer(kLoadStaleGeneration, kStaleGeneration, 0);
    if (accountId.empty()) return enrollmentAnswer(Kind::invalidRequest, "missing_account_id", 0);
    if (configuration_.profile.empty() || configuration_.profile != accountId) {
        return enrollmentAnswer(Kind::invalidRequest, "enrollment_account_profile_mismatch", 0);
    }
    const DeviceEnrollmentResult<EnrollmentLoad> loaded = configuration_.enrollments->loadDeviceEnrollment(accountId);
    if (loaded.status == EnrollmentLoad::failed) {
        return enrollmentAnswer(Kind::failed, loaded.reason.empty() ? "enrollment_load_failed" : loaded.reason, 0);
    }
    if (loaded.status == EnrollmentLoad::found && loaded.record) {
        if (!enrollmentRecordFits(*loaded.record, accountId)) return enrollmentAnswer(Kind::failed, "corrupt_enrollment_record", 0);
        // Converted with 0 first and corrected for ready. Under generation 7 a pending record
        // answers 7, while a completed or refused one answers 0.
        EnrollmentPreparation out = fromRecord(*loaded.record, 0);
        if (out.kind == Kind::ready) out.generation = generation;
        return out;
    }
    // The same strict reading of `none` as in beginDeviceEnrollment: a record or a reason beside
    // it stops the call before anything is saved.
    if (loaded.status != EnrollmentLoad::none || loaded.record || !loaded.reason.empty()) {
        return enrollmentAnswer(Kind::failed, "invalid_enrollment_load_result", 0);
    }
    const std::optional<DeviceIdentity> identity = configuration_.deviceIdentities->load();
    if (!identity) return enrollmentAnswer(Kind::missingDeviceIdentity, "missing_device_identity", 0);
    // The empty second argument is the missing escrow, which makes this a plain enrolment.
    const DeviceEnrollmentRecord intent =
        enrollmentIntentOf(accountId, *identity, writeEnrollmentRequestJson(*identity, {}));
    const DeviceEnrollmentResult<EnrollmentIntentSave> saved = configuration_.enrollments->saveEnrollmentIntent(intent);
    if (!knownSaveStatus(saved.status)) return enrollmentAnswer(Kind::failed, "enrollment_store_invalid_status", 0);
    if (saved.status == EnrollmentIntentSave::completed) {
        EnrollmentPreparation out = enrollmentAnswer(Kind::completed, "", 0, intent.deviceId);
        out.requestBody = intent.requestBody;
        return out;
    }
    // Confirms that the stored pending record is the one just built before its body goes out.
    EnrollmentPreparation out = answerSaved(saved, intent, 0);
    if (out.kind == Kind::ready) out.generation = generation;
    return out;
}

// Turns the server's outcome into the state to store and the status to answer, checks the error
// code against that state, and only then updates the record. Nothing is written on any of the
// invalid answers.
EnrollmentCompletion MobileAccountRuntimeFacade::Impl::completeDeviceEnrollment(
    const EnrollmentCompletionRequest& request) {
    const auto completion = [](CompletionStatus status, std::string_view reason) {
        return EnrollmentCompletion{status, std::string(reason)};
    };
    const RuntimeLeaseAnswer lease = configuration_.lifecycle->beginOperation(request.generation);
    if (!lease.granted()) return completion(CompletionStatus::staleGeneration, kStaleGeneration);
    // A revision of 0 cannot belong to an intent handed out as new, since those start at 1; it
    // means the caller did not take the value over.
    if (request.accountId.empty() || request.deviceId.empty() || request.requestBody.empty() || request.revision == 0) {
        return completion(CompletionStatus::invalid, "invalid_enrollment_completion");
    }
    if (configuration_.profile.empty() || configuration_.profile != request.accountId) {
        return completion(CompletionStatus::invalid, "enrollment_account_profile_mismatch");
    }
    // The start values also serve the outcomes without a case of their own, among them
    // authenticationRequired and numbers outside the enum. The intent then stays pending and the
    // same body can be posted again.
    DeviceEnrollmentState state = DeviceEnrollmentState::pending;
    CompletionStatus status = CompletionStatus::pending;
    switch (static_cast<EnrollmentServerOutcome>(request.serverOutcome)) {
        case EnrollmentServerOutcome::accepted:
            // An acceptance counts only for the device that enrolled. The test stands before the
            // state is chosen, so an answer for another device leaves the intent pending.
            if (request.serverDeviceId != request.deviceId) {
                return completion(CompletionStatus::invalid, "server_device_identity_mismatch");
            }
            state = DeviceEnrollmentState::completed;
            status = CompletionStatus::completed;
            break;
        case EnrollmentServerOutcome::rejected:
            state = DeviceEnrollmentState::refusedForDevice;
            status = CompletionStatus::rejected;
            break;
        case EnrollmentServerOutcome::rejectedPermanently:
            state = DeviceEnrollmentState::refusedForGood;
            status = CompletionStatus::rejectedPermanently;
            break;
        default: break;
    }
    const bool authenticationRequired =
        request.serverOutcome == numberOf(EnrollmentServerOutcome::authenticationRequired);
    // The first test asks whether the code suits the state. That is too loose for
    // authenticationRequired, which shares the pending state with other outcomes, so the second
    // test demands exactly the matching code.
    if (!enrollmentErrorFitsState(numberOf(state), request.errorCode) ||
        (authenticationRequired &&
         request.errorCode != numberOf(DeviceEnrollmentErrorCode::authenticationRequired))) {
        return completion(CompletionStatus::invalid, "invalid_enrollment_error_classification");
    }
    // Account, device, body and revision say which intent is meant. The new state and error travel
    // as separate arguments, and `intent.state` is not set here.
    DeviceEnrollmentRecord intent;
    intent.accountId = request.accountId;
    intent.deviceId = request.deviceId;
    intent.requestBody = request.requestBody;
    intent.revision = request.revision;
    switch (configuration_.enrollments->updateEnrollmentState(intent, numberOf(state),
                                                              static_cast<std::int32_t>(request.errorCode))) {
        case EnrollmentUpdate::updated:
        // Both count as success, so a caller that missed the first answer can repeat the call:
        // reporting the same acceptance twice gives completed twice.
        case EnrollmentUpdate::alreadyInOutcome: return completion(status, enrollmentErrorName(request.errorCode));
        case EnrollmentUpdate::notPending:
            return completion(CompletionStatus::staleOperation, "stale_enrollment_operation");
        case EnrollmentUpdate::failed:
            return completion(CompletionStatus::storeFailed, "enrollment_completion_persist_failed");
    }
    // Reached only with a store result outside the enum; it is reported as a store failure, not as
    // a completion.
    return completion(CompletionStatus::storeFailed, "enrollment_store_invalid_status");
}

// Serves two steps. Without `acknowledge` it reveals the key as text together with a summary of
// the enrolment; with it, the key is marked as saved, provided the enrolment is completed.
RegistrationKeyResult MobileAccountRuntimeFacade::Impl::registrationKey(bool acknowledge, RuntimeGeneration generation) {
    // Several paths return without setting a status, namely a failed key load, a failed enrolment
    // load and a failed formatting. They rely on the status the result starts with.
    RegistrationKeyResult result;
    const RuntimeLeaseAnswer lease = configuration_.lifecycle->beginOperation(generation);
    if (!lease.granted()) {
        result.status = RegistrationKeyAnswer::staleGeneration;
        return result;
    }
    const RegistrationKeyLoad key = configuration_.secureKeys->loadRegistrationKey();
    // Only a present key goes further. A key already saved is not revealed again, and
    // acknowledging it once more answers acknowledged, so that call can be repeated.
    switch (key.status) {
        case RegistrationKeyStatus::present: break;
        case RegistrationKeyStatus::saved: result.status = RegistrationKeyAnswer::acknowledged; return result;
        case RegistrationKeyStatus::missing: result.status = RegistrationKeyAnswer::noRegistrationKey; return result;
        case RegistrationKeyStatus::failed: return result;
    }
    const DeviceEnrollmentResult<EnrollmentLoad> loaded =
        configuration_.enrollments->loadDeviceEnrollment(configuration_.profile);
    if (loaded.status == EnrollmentLoad::failed) return result;
    if (loaded.status == EnrollmentLoad::found && loaded.record) {
        switch (loaded.record->state) {
            case DeviceEnrollmentState::pending: result.summary = EnrollmentSummary::pending; break;
            case DeviceEnrollmentState::completed: result.summary = EnrollmentSummary::completed; break;
            // Counts both refused states, for this device and for good, as rejected.
            default: result.summary = EnrollmentSummary::rejected; break;
        }
    }
    // Revealing does not depend on the enrolment's state; the summary goes along so that the
    // caller can judge the key's standing.
    if (!acknowledge) {
        std::array<char, kRecoveryKeyTextBytes + 1> text{};
        const crypto::WipeGuard wipeText(nullptr, text);
        if (crypto::recoveryKeyFormat({key.key.data(), key.key.size()}, text.data()) != crypto::kCryptoOk) {
            // Takes the summary back, so that the failed answer does not look like a half-filled
            // one.
            result.summary = EnrollmentSummary::none;
            return result;
        }
        result.status = RegistrationKeyAnswer::revealed;
        result.keyText = SensitiveText(std::string_view(text.data(), kRecoveryKeyTextBytes));
        return result;
    }
    // A pending enrolment still needs its key: beginFromRecord demands the status present. Marking
    // the key saved earlier would make every later begin on that record fail with
    // registration_key_unavailable.
    if (result.summary != EnrollmentSummary::completed) {
        result.status = RegistrationKeyAnswer::enrollmentNotCompleted;
        return result;
    }
    result.status = configuration_.secureKeys->markRegistrationKeySaved() ? RegistrationKeyAnswer::acknowledged
                                                                         : RegistrationKeyAnswer::failure;
    return result;
}

// Resolves the identity that beginNewIntent and loadDeviceEnrollment need for a new intent; they
// only load it and answer missing_device_identity when there is none. The resolver is built per
// call on the two ports and runs under this call's lease.
DeviceIdentityResolution MobileAccountRuntimeFacade::Impl::ensureDeviceIdentity(ClientKind kind,
                                                                                std::string_view userId,
                                                                                RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = configuration_.lifecycle->beginOperation(generation);
    if (!lease.granted()) return {DeviceIdentityResolutionStatus::staleGeneration, std::nullopt};
    DeviceIdentityResolver resolver(*configuration_.deviceIdentities, *configuration_.deviceIds);
    return resolver.resolveDeviceIdentity(kind, userId, generation);
}

}  // namespace vesk::runtime
