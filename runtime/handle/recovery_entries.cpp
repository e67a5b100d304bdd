// The recovery entries on the profile runtime object (the handle open_with_options opened and
// bound for a device that takes over an account in the middle of a logout): validate the
// recovery, prepare the taking device's enrolment, recover the account master and sign the
// recovery proof. Each takes the generation and the user id from the object, never from the
// caller, and builds the bootstrap {the object's user id, the request's security account id,
// recovering}.
//
// Order: null object 1; request and result checks 1 to 4 (with the extra words that must be 0);
// the result written with the entry's initial status (validate 2, prepare 5, recover and sign 3);
// then the fields, whose failure ends the call with return 0 and that status. The prepare and
// recover entries hand the call on to the load and master recovery entries on the object's
// handle and return what those return; validate and sign reach the facade with a call slot of
// their own. No exception leaves an entry.
//
// Secrets: the recovery secret of the recover request is copied only by the master recovery
// entry, into a wiping buffer; the challenge and the signature are held in wiping buffers here.
#include <vesk/runtime.h>

#include "account/account_identifiers.h"
#include "core/enum_number.h"
#include "core/sensitive_bytes.h"
#include "handle/account_entry_frame.h"
#include "handle/c_views.h"
#include "handle/enrollment_status.h"
#include "handle/runtime_handle.h"
#include "handle/struct_frame.h"
#include "ports/account_bootstrap.h"
#include "ports/logout_device_journal_port.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {
namespace {

using ValidateRequest = VeskRuntimeValidateRecoveryRequestV1;
using ValidateResult = VeskRuntimeValidateRecoveryResultV1;
using PrepareRequest = VeskRuntimePrepareRecoveryEnrollmentRequestV1;
using PrepareResult = VeskRuntimePrepareRecoveryEnrollmentResultV2;
using CeremonyRequest = VeskRuntimeAccountCeremonyRequestV2;
using CeremonyResult = VeskRuntimeAccountCeremonyResultV2;
using SignRequest = VeskRuntimeSignRecoveryProofRequestV2;
using SignResult = VeskRuntimeSignRecoveryProofResultV2;

constexpr std::uint32_t kValidateVersion = 1;
constexpr std::uint32_t kPrepareRequestVersion = 1;
constexpr std::uint32_t kRecoveryLoadVersion = 2;
constexpr std::uint32_t kRecoveryCeremonyVersion = 2;
constexpr std::uint32_t kSignVersion = 2;
constexpr std::size_t kSignatureMinBytes = 8;

enum class ValidateStatus : std::uint32_t {
    notConfirmed = VESK_RUNTIME_VALIDATE_RECOVERY_NOT_CONFIRMED,
    invalid = VESK_RUNTIME_VALIDATE_RECOVERY_INVALID,
    confirmed = VESK_RUNTIME_VALIDATE_RECOVERY_CONFIRMED,
};

enum class SignStatus : std::uint32_t {
    signed_ = VESK_RUNTIME_SIGN_RECOVERY_SIGNED,
    invalid = VESK_RUNTIME_SIGN_RECOVERY_INVALID,
    failed = VESK_RUNTIME_SIGN_RECOVERY_FAILED,
};

// A request header, then a result header, then the words beyond them that must be 0.
template <typename Request, typename Result, typename ExtraZero>
EntryReturn checkPair(const Request* request, std::uint32_t requestVersion, const Result* result,
                      std::uint32_t resultVersion, ExtraZero extraZero) noexcept {
    EntryReturn checked = checkStructHeader(request, requestVersion);
    if (checked == EntryReturn::ran) checked = checkStructHeader(result, resultVersion);
    if (checked == EntryReturn::ran && !extraZero(*request, *result)) checked = EntryReturn::reservedNotZero;
    return checked;
}

// The bootstrap of every recovery entry; none for an invalid security account id view.
std::optional<AccountBootstrap> recoveryBootstrapOf(const VeskRuntimeProfileRuntime& runtime,
                                                    const VeskRuntimeText& securityAccountId) {
    const std::optional<std::string_view> securityId =
        readTextView(securityAccountId, 1, VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX);
    if (!securityId) return std::nullopt;
    AccountBootstrap bootstrap;
    bootstrap.userId = runtime.userId;
    bootstrap.securityId = std::string(*securityId);
    bootstrap.mode = AccountBootstrapMode::recovering;
    return bootstrap;
}

// The view names exactly the object's user id.
bool isObjectUser(const VeskRuntimeProfileRuntime& runtime, const VeskRuntimeText& view) noexcept {
    return view.data != nullptr && view.length == runtime.userId.size() &&
           std::memcmp(view.data, runtime.userId.data(), runtime.userId.size()) == 0;
}

// Steps 4 and 5 of validation, after the ceremony confirmed the account.
ValidateStatus bindReplacement(VeskRuntimeProfileRuntime& runtime) {
    VeskRuntimeHandle& handle = *runtime.handle;
    if (!handle.adapters || !handle.composition) return ValidateStatus::notConfirmed;
    const std::optional<DeviceIdentity> identity = handle.adapters->identity.load();
    if (!identity || !handle.composition->deviceEnrollmentCompleted(identity->deviceId)) {
        return ValidateStatus::notConfirmed;
    }
    switch (bindLogoutReplacementDevice(handle.journalPath, handle.profileName, runtime.logoutId, runtime.userId,
                                        identity->deviceId)) {
        case LogoutJournalAnswer::replaced: return ValidateStatus::confirmed;
        case LogoutJournalAnswer::refused:
        case LogoutJournalAnswer::invalidArgument: return ValidateStatus::invalid;
        default: return ValidateStatus::notConfirmed;
    }
}

// The sign request's fields; the device id and a copy of the challenge when they all hold.
struct ProofArguments {
    AccountBootstrap bootstrap;
    std::string_view deviceId;
    SensitiveBytes challenge;
};

std::optional<ProofArguments> proofArgumentsOf(const VeskRuntimeProfileRuntime& runtime, const SignRequest& request) {
    std::optional<AccountBootstrap> bootstrap = recoveryBootstrapOf(runtime, request.securityAccountId);
    const std::optional<std::string_view> deviceId = readTextView(
        request.deviceId, VESK_RUNTIME_RECOVERY_DEVICE_ID_LENGTH, VESK_RUNTIME_RECOVERY_DEVICE_ID_LENGTH);
    if (request.generation != 0 || !isAccountKeyGeneration(request.keyGeneration) || !isObjectUser(runtime, request.userId) ||
        !bootstrap || !deviceId || request.challenge.data == nullptr ||
        request.challenge.length != VESK_RUNTIME_RECOVERY_CHALLENGE_LENGTH) {
        return std::nullopt;
    }
    ProofArguments arguments;
    arguments.bootstrap = std::move(*bootstrap);
    arguments.deviceId = *deviceId;
    arguments.challenge.replace(
        std::vector<std::uint8_t>(request.challenge.data, request.challenge.data + request.challenge.length));
    return arguments;
}

// The ceremony's answer: a signature of 8..72 bytes is copied whole, never cut.
void writeProof(const AccountRecoveryProofResult& proof, SignResult& out) {
    if (proof.status == AccountSecurityStatus::ok) {
        const std::size_t length = proof.signature.size();
        if (length < kSignatureMinBytes || length > sizeof out.signature) {
            out.status = numberOf(SignStatus::failed);
            return;
        }
        std::memcpy(out.signature, proof.signature.data(), length);
        out.signatureLength = static_cast<std::uint32_t>(length);
        out.status = numberOf(SignStatus::signed_);
        return;
    }
    const std::uint32_t status = numberOf(proof.status);
    if (status >= 1 && status <= numberOf(AccountSecurityStatus::rolledBack)) out.status = status + 1;
}

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_validate_recovery_v1(VeskRuntimeProfileRuntime* runtime,
                                                                  const ValidateRequest* request,
                                                                  ValidateResult* result) {
    if (runtime == nullptr) return numberOf(EntryReturn::nullPointer);
    const EntryReturn checked = checkPair(request, kValidateVersion, result, kValidateVersion,
                                          [](const ValidateRequest& in, const ValidateResult& out) {
                                              return in.reserved2 == 0 && out.reserved2 == 0;
                                          });
    if (checked != EntryReturn::ran) return numberOf(checked);
    writeResultHeader(*result, kValidateVersion);
    result->status = numberOf(ValidateStatus::invalid);
    try {
        const std::optional<AccountBootstrap> bootstrap = recoveryBootstrapOf(*runtime, request->securityAccountId);
        if (!bootstrap) return numberOf(EntryReturn::ran);
        result->status = numberOf(ValidateStatus::notConfirmed);
        if (runtime->handle == nullptr) return numberOf(EntryReturn::ran);
        return withAccountFacade(runtime->handle, [&](MobileAccountRuntimeFacade& facade) {
            if (facade.validateRecovery(*bootstrap, request->keyGeneration, runtime->generation) !=
                AccountSecurityStatus::ok) {
                return;
            }
            result->status = numberOf(bindReplacement(*runtime));
        });
    } catch (...) {
        result->status = numberOf(ValidateStatus::notConfirmed);
        return numberOf(EntryReturn::ran);
    }
}

extern "C" std::uint32_t vesk_runtime_handle_prepare_recovery_enrollment_v1(VeskRuntimeProfileRuntime* runtime,
                                                                            const PrepareRequest* request,
                                                                            PrepareResult* result) {
    if (runtime == nullptr) return numberOf(EntryReturn::nullPointer);
    const EntryReturn checked = checkPair(request, kPrepareRequestVersion, result, kRecoveryLoadVersion,
                                          [](const PrepareRequest& in, const PrepareResult& out) {
                                              return in.reserved2 == 0 && out.reserved2 == 0;
                                          });
    if (checked != EntryReturn::ran) return numberOf(checked);
    writeResultHeader(*result, kRecoveryLoadVersion);
    result->status = numberOf(LoadEnrollmentStatus::invalidRequest);
    try {
        const std::optional<AccountBootstrap> bootstrap = recoveryBootstrapOf(*runtime, request->securityAccountId);
        if (!bootstrap || runtime->handle == nullptr) return numberOf(EntryReturn::ran);
        AccountSecurityStatus confirmed = AccountSecurityStatus::unavailable;
        const std::uint32_t code = withAccountFacade(runtime->handle, [&](MobileAccountRuntimeFacade& facade) {
            confirmed = facade.validateRecovery(*bootstrap, request->keyGeneration, runtime->generation);
        });
        if (code != numberOf(EntryReturn::ran)) return code;
        if (confirmed != AccountSecurityStatus::ok) {
            result->status = numberOf(recoveryRefusalOf(confirmed));
            return numberOf(EntryReturn::ran);
        }
        const VeskRuntimeLoadDeviceEnrollmentRequestV2 load{
            sizeof load, kRecoveryLoadVersion, 0, 0, runtime->generation, textViewOf(runtime->handle->profileName)};
        return vesk_runtime_handle_load_device_enrollment_v2(runtime->handle, &load, result);
    } catch (...) {
        writeResultHeader(*result, kRecoveryLoadVersion);
        result->status = numberOf(LoadEnrollmentStatus::failed);
        return numberOf(EntryReturn::ran);
    }
}

extern "C" std::uint32_t vesk_runtime_handle_recover_account_master_v2(VeskRuntimeProfileRuntime* runtime,
                                                                       const CeremonyRequest* request,
                                                                       CeremonyResult* result) {
    if (runtime == nullptr) return numberOf(EntryReturn::nullPointer);
    const EntryReturn checked = checkPair(request, kRecoveryCeremonyVersion, result, kRecoveryCeremonyVersion,
                                          [](const CeremonyRequest& in, const CeremonyResult&) { return in.reserved2 == 0; });
    if (checked != EntryReturn::ran) return numberOf(checked);
    writeResultHeader(*result, kRecoveryCeremonyVersion);
    result->status = numberOf(AccountAbiStatus::invalid);
    if (runtime->handle == nullptr || request->generation != 0 ||
        request->bootstrapMode != VESK_RUNTIME_BOOTSTRAP_RECOVERY || !isObjectUser(*runtime, request->userId)) {
        return numberOf(EntryReturn::ran);
    }
    CeremonyRequest forwarded = *request;
    forwarded.generation = runtime->generation;
    return vesk_runtime_handle_account_master_recover_v2(runtime->handle, &forwarded, result);
}

extern "C" std::uint32_t vesk_runtime_handle_sign_recovery_proof_v2(VeskRuntimeProfileRuntime* runtime,
                                                                    const SignRequest* request, SignResult* result) {
    if (runtime == nullptr) return numberOf(EntryReturn::nullPointer);
    const EntryReturn checked = checkPair(request, kSignVersion, result, kSignVersion,
                                          [](const SignRequest& in, const SignResult&) { return in.reserved2 == 0; });
    if (checked != EntryReturn::ran) return numberOf(checked);
    writeResultHeader(*result, kSignVersion);
    result->status = numberOf(SignStatus::invalid);
    try {
        const std::optional<ProofArguments> arguments = proofArgumentsOf(*runtime, *request);
        if (!arguments || runtime->handle == nullptr) return numberOf(EntryReturn::ran);
        return withAccountFacade(runtime->handle, [&](MobileAccountRuntimeFacade& facade) {
            AccountRecoveryProofResult proof =
                facade.signRecoveryProof(arguments->bootstrap, request->keyGeneration, arguments->deviceId,
                                         arguments->challenge.bytes(), runtime->generation);
            writeProof(proof, *result);
            // The runtime's copy of the signature goes through a wiping buffer.
            const SensitiveBytes wiped(std::move(proof.signature));
        });
    } catch (...) {
        writeResultHeader(*result, kSignVersion);
        result->status = numberOf(SignStatus::failed);
        return numberOf(EntryReturn::ran);
    }
}
