/*
 * Puts typed calls over the runtime's C recovery entries: arguments are checked, a zeroed and
 * versioned request is filled, and the C answer becomes a RuntimeResult. openRecoveryRuntime
 * obtains the handle and hands it to a RecoveryRuntime, which passes it to each later call and
 * destroys it at the end. The user id and number fixed at the open are the ones the later requests
 * name, so a caller cannot switch accounts on an open handle. Requests hold views, not copies: the
 * local byte arrays behind them must stay alive and unchanged until the C call has returned.
 */
#include "kit/auth/recovery_runtime.h"

#include "kit/http/value_checks.h"
#include "kit/limits.h"
#include "kit/runtime/platform_binding.h"
#include "kit/runtime/runtime_text.h"

#include <cstring>
#include <utility>

namespace vesk::kit {
namespace {

// A version belongs to the struct it is written into, not to the entry that is called: the prepare
// entry is a _v1 and takes a V1 request, yet it answers in a V2 result. Change a number only
// together with the struct type it is used with.
constexpr std::uint32_t kOptionsVersion = 1;
constexpr std::uint32_t kRecoveryOpenResultVersion = 1;
constexpr std::uint32_t kValidateVersion = 1;
constexpr std::uint32_t kPrepareRecoveryResultVersion = 2;
constexpr std::uint32_t kCompleteProfileEnrollmentVersion = 3;
constexpr std::uint32_t kRecoveryCeremonyVersion = 2;
constexpr std::uint32_t kSignVersion = 2;
// An open answers its refusals with statuses 2..11.
constexpr std::uint32_t kLastOpenStatus = 11;
// The master recovery answers an account-security status 1..14.
constexpr std::int32_t kFirstAccountStatus = 1;
constexpr std::int32_t kLastAccountStatus = 14;

// A zeroed C struct with its header's size and version.
template <typename Struct>
Struct zeroed(std::uint32_t version) {
    Struct value;
    // The clearing comes before the header is written, since it would erase size and version too.
    // Fields that a caller does not set then reach the runtime as zero or null instead of stack
    // garbage.
    std::memset(&value, 0, sizeof value);
    value.size = static_cast<std::uint32_t>(sizeof value);
    value.version = version;
    return value;
}

// The same on the heap, for the large result structs.
template <typename Struct>
std::unique_ptr<Struct> zeroedOnHeap(std::uint32_t version) {
    auto value = std::make_unique<Struct>();
    std::memset(value.get(), 0, sizeof(Struct));
    value->size = static_cast<std::uint32_t>(sizeof(Struct));
    value->version = version;
    return value;
}

// Borrows the bytes, so the array must outlive the C call. An empty array is given as a null
// pointer with length 0, because constData() of an empty QByteArray is not null.
VeskRuntimeBytes runtimeBytesView(const QByteArray& bytes) noexcept {
    if (bytes.isEmpty()) return VeskRuntimeBytes{nullptr, 0};
    return VeskRuntimeBytes{reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            static_cast<std::uint64_t>(bytes.size())};
}

// T appears in no parameter and cannot be deduced, so each use names the result type.
template <typename T>
RuntimeResult<T> failed(RuntimeFailureKind kind, std::int32_t code = 0, std::uint32_t detail = 0) {
    return RuntimeResult<T>::failed(runtimeFailure(kind, code, detail));
}

// Lengths must match exactly, not just be large enough. A generation above 0 also keeps the later
// cast to unsigned exact; -1 would turn into 4294967295.
bool isValidMaterial(const RecoveryMaterial& material) {
    return material.generation > 0 && material.publicKey.size() == kRecoveryPublicKeyBytes &&
           material.nonce.size() == kRecoveryNonceBytes && material.salt.size() == kRecoverySaltBytes &&
           material.blob.size() == kRecoveryBlobBytes && material.kdfVersion == kRecoveryKdfVersion &&
           !material.capabilityBundle.isEmpty();
}

}  // namespace

// Takes over the handle. The entries are copied, because the default argument of
// openRecoveryRuntime is a temporary that is gone once the open returns.
RecoveryRuntime::RecoveryRuntime(VeskRuntimeProfileRuntime* handle, QString userId, QString userNumber,
                                 const RecoveryRuntimeEntries& entries)
    : handle_(handle), userId_(std::move(userId)), userNumber_(std::move(userNumber)), entries_(entries) {}

// Uses the same entry table as the open, so a handle made by a substituted function also goes to
// its matching destroy.
RecoveryRuntime::~RecoveryRuntime() {
    if (handle_ != nullptr) entries_.destroy(&handle_);
}

RecoveryRuntimeResult openRecoveryRuntime(PlatformBinding& binding, const QString& userId, const QString& userNumber,
                                          const QString& operationId, const QString& deviceLabel,
                                          const RecoveryRuntimeEntries& entries) {
    using Result = RecoveryRuntimeResult;
    const QByteArray user = userId.toLatin1();
    // The UUID check on the original text matters beside the byte comparison: toLatin1 replaces
    // characters outside Latin-1, so the converted bytes alone do not prove what userId held.
    if (!isUuidText(userId) || user != binding.profile() || !isUuidText(operationId) || userNumber.isEmpty() ||
        deviceLabel.isEmpty() || !isValidUtf16(deviceLabel)) {
        return failed<std::unique_ptr<RecoveryRuntime>>(RuntimeFailureKind::InvalidInput);
    }
    const QByteArray operation = operationId.toLatin1();
    const VeskRuntimeHostV2 host = binding.fillHostCallbacks(0);
    auto options = zeroed<VeskRuntimeOpenOptionsV1>(kOptionsVersion);
    // The operation id travels in the logoutId field; for a pending sign-in this is the entry's
    // own id, as openEntryRecoveryRuntime passes it.
    options.logoutId = runtimeTextView(operation);
    options.userId = runtimeTextView(user);
    // The runtime binds the "windows" client kind; its bind text is the user id.
    const VeskRuntimeText bindText = runtimeTextView(user);
    auto result = zeroed<VeskRuntimeOpenResultV1>(kRecoveryOpenResultVersion);
    VeskRuntimeProfileRuntime* handle = nullptr;
    const std::uint32_t returned = entries.open(&host, &options, &bindText, &handle, &result);

    // Every exit after the open that yields no runtime goes through here. The handle is captured
    // by reference, so the lambda sees what the open wrote, even when it came with a refusal.
    const auto refuse = [&handle, &entries](RuntimeFailureKind kind, std::int32_t code, std::uint32_t detail) {
        if (handle != nullptr) entries.destroy(&handle);
        return failed<std::unique_ptr<RecoveryRuntime>>(kind, code, detail);
    };
    // The return value is judged before result.status, which says something only when the call
    // ran. The failure carries the return value as its code.
    if (returned != VESK_RUNTIME_RETURN_RAN) {
        return refuse(RuntimeFailureKind::InterfaceError, static_cast<std::int32_t>(returned), 0);
    }
    const std::uint32_t status = result.status;
    if (status == VESK_RUNTIME_OPEN_OPENED) {
        // An opened status without a handle must not become an object, since its later calls would
        // pass null to the runtime.
        if (handle == nullptr) return refuse(RuntimeFailureKind::MalformedAnswer, static_cast<std::int32_t>(status), 0);
        return Result::success(std::unique_ptr<RecoveryRuntime>(new RecoveryRuntime(handle, userId, userNumber, entries)));
    }
    // Only a known refusal may be reported as one: status 5 goes on to OpenRefused with the
    // runtime's detail, while 0 or 12 ends here as MalformedAnswer with detail 0.
    if (status < VESK_RUNTIME_OPEN_HOST_INVALID || status > kLastOpenStatus) {
        return refuse(RuntimeFailureKind::MalformedAnswer, static_cast<std::int32_t>(status), 0);
    }
    return refuse(RuntimeFailureKind::OpenRefused, static_cast<std::int32_t>(status), result.detail);
}

std::unique_ptr<RecoveryRuntime> openEntryRecoveryRuntime(const SignInEntry& entry, PlatformBinding& binding,
                                                          const QString& deviceLabel,
                                                          const RecoveryRuntimeEntries& entries) {
    if (entry.entryID.isEmpty()) return nullptr;
    RecoveryRuntimeResult opened =
        openRecoveryRuntime(binding, entry.userID, entry.userNumber, entry.entryID, deviceLabel, entries);
    // The kind and code of the failed open are dropped here; a caller that needs the reason has to
    // use openRecoveryRuntime itself.
    if (!opened.value) return nullptr;
    return std::move(*opened.value);
}

std::optional<RuntimeFailure> RecoveryRuntime::validateRecovery(std::int32_t generation) {
    const QByteArray number = userNumber_.toUtf8();
    auto request = zeroed<VeskRuntimeValidateRecoveryRequestV1>(kValidateVersion);
    request.securityAccountId = runtimeTextView(number);
    request.keyGeneration = static_cast<std::uint32_t>(generation);
    auto result = zeroed<VeskRuntimeValidateRecoveryResultV1>(kValidateVersion);
    const std::uint32_t returned = entries_.validate(handle_, &request, &result);
    if (returned == VESK_RUNTIME_RETURN_RAN && result.status == VESK_RUNTIME_VALIDATE_RECOVERY_CONFIRMED) {
        return std::nullopt;
    }
    // A call that did not run ends here too, under the same kind. The code is the result's status,
    // not the return value, and stays 0 if the runtime left the zeroed result untouched.
    return runtimeFailure(RuntimeFailureKind::Refused, static_cast<std::int32_t>(result.status));
}

RuntimeResult<DeviceEnrollmentRecord> RecoveryRuntime::prepareRecoveryEnrollment(std::int32_t generation) {
    const QByteArray number = userNumber_.toUtf8();
    auto request = zeroed<VeskRuntimePrepareRecoveryEnrollmentRequestV1>(kValidateVersion);
    request.securityAccountId = runtimeTextView(number);
    request.keyGeneration = static_cast<std::uint32_t>(generation);
    const auto result = zeroedOnHeap<VeskRuntimePrepareRecoveryEnrollmentResultV2>(kPrepareRecoveryResultVersion);
    // Neither the return value nor the status is judged here; both go to readCeremonyResult, which
    // decides between a record and a failure.
    const std::uint32_t returned = entries_.prepare(handle_, &request, result.get());
    return readCeremonyResult(returned, *result, std::nullopt);
}

RuntimeResult<EnrollmentCompletionStage> RecoveryRuntime::completeProfileEnrollment(
    const DeviceEnrollmentRecord& record, EnrollmentAnswerClass answerClass, const QString& confirmedDeviceId,
    DeviceEnrollmentErrorCode code) {
    // Only a complete Ready record may be settled. Revision 0 or an empty device id or body is
    // refused before the runtime is called.
    if (record.status != DeviceEnrollmentStatus::Ready || record.revision == 0 || record.deviceId.isEmpty() ||
        record.requestBody.isEmpty()) {
        return failed<EnrollmentCompletionStage>(RuntimeFailureKind::InvalidInput);
    }
    const QByteArray profile = userId_.toLatin1();
    const QByteArray recordDeviceId = record.deviceId.toLatin1();
    // Unlike the two ids above, this text may be anything the caller was given, so it is encoded
    // as UTF-8, which keeps characters that Latin-1 would replace. The three arrays are named
    // locals so that they last until the complete call returns.
    const QByteArray confirmed = confirmedDeviceId.toUtf8();
    const VeskRuntimeCompleteProfileEnrollmentRequestV3 request =
        fillAccountRequestV3(0, record, answerClass, code, profile, recordDeviceId, confirmed);
    auto result = zeroed<VeskRuntimeCompleteProfileEnrollmentResultV3>(kCompleteProfileEnrollmentVersion);
    const std::uint32_t returned = entries_.complete(handle_, &request, &result);
    return stageResult(returned, result.status);
}

// Success means only that the runtime gave a known status, not that the master was recovered. The
// caller must still compare the value with 1.
RuntimeResult<std::int32_t> RecoveryRuntime::recoverAccountMaster(const RecoveryMaterial& material,
                                                                  const QByteArray& secret) {
    if (!isValidMaterial(material) || secret.size() != kRecoverySecretBytes) {
        return failed<std::int32_t>(RuntimeFailureKind::InvalidInput);
    }
    const QByteArray user = userId_.toLatin1();
    const QByteArray number = userNumber_.toUtf8();
    const QByteArray bundle = material.capabilityBundle.toUtf8();
    // The generation and the enrolment text stay empty: the runtime uses its own.
    auto request = zeroed<VeskRuntimeAccountCeremonyRequestV2>(kRecoveryCeremonyVersion);
    request.userId = runtimeTextView(user);
    request.securityAccountId = runtimeTextView(number);
    request.bundleText = runtimeTextView(bundle);
    request.bootstrapMode = VESK_RUNTIME_BOOTSTRAP_RECOVERY;
    request.escrowGeneration = static_cast<std::uint32_t>(material.generation);
    request.escrowKdfVersion = static_cast<std::uint32_t>(material.kdfVersion);
    // The view points at the caller's own buffer, so no second copy of the secret is made here
    // that would need wiping.
    request.secret = runtimeBytesView(secret);
    request.escrowPublicKey = runtimeBytesView(material.publicKey);
    request.escrowNonce = runtimeBytesView(material.nonce);
    request.escrowSalt = runtimeBytesView(material.salt);
    request.escrowBlob = runtimeBytesView(material.blob);
    const auto result = zeroedOnHeap<VeskRuntimeAccountCeremonyResultV2>(kRecoveryCeremonyVersion);
    const std::uint32_t returned = entries_.recover(handle_, &request, result.get());
    const auto status = static_cast<std::int32_t>(result->status);
    // A call that did not run shares its kind with a status out of range below; the code is the
    // return value here and the status there.
    if (returned != VESK_RUNTIME_RETURN_RAN) {
        return failed<std::int32_t>(RuntimeFailureKind::MalformedAnswer, static_cast<std::int32_t>(returned));
    }
    // Zero lies outside the range on purpose: a result the runtime never filled still holds 0 and
    // cannot pass as an answer. Status 14 is handed on, 15 is refused.
    if (status < kFirstAccountStatus || status > kLastAccountStatus) {
        return failed<std::int32_t>(RuntimeFailureKind::MalformedAnswer, status);
    }
    return RuntimeResult<std::int32_t>::success(status);
}

RuntimeResult<QByteArray> RecoveryRuntime::signRecoveryProof(std::int32_t generation, const QString& deviceId,
                                                             const QByteArray& challenge) {
    if (generation <= 0 || !isUuidText(deviceId) || challenge.size() != kRecoveryChallengeBytes) {
        return failed<QByteArray>(RuntimeFailureKind::InvalidInput);
    }
    const QByteArray user = userId_.toLatin1();
    const QByteArray number = userNumber_.toUtf8();
    const QByteArray device = deviceId.toLatin1();
    auto request = zeroed<VeskRuntimeSignRecoveryProofRequestV2>(kSignVersion);
    request.keyGeneration = static_cast<std::uint32_t>(generation);
    request.userId = runtimeTextView(user);
    request.securityAccountId = runtimeTextView(number);
    request.deviceId = runtimeTextView(device);
    request.challenge = runtimeBytesView(challenge);
    auto result = zeroed<VeskRuntimeSignRecoveryProofResultV2>(kSignVersion);
    const std::uint32_t returned = entries_.sign(handle_, &request, &result);
    // The length is checked first, whatever the return value and status say, because it later sets
    // how many bytes are read from the fixed signature array.
    if (result.signatureLength > VESK_RUNTIME_RECOVERY_SIGNATURE_MAX) {
        return failed<QByteArray>(RuntimeFailureKind::MalformedAnswer, static_cast<std::int32_t>(result.status));
    }
    // A signature that is too short fails here even when the status says signed, so the code of an
    // UnexpectedStatus can be the signed status itself.
    if (returned != VESK_RUNTIME_RETURN_RAN || result.status != VESK_RUNTIME_SIGN_RECOVERY_SIGNED ||
        result.signatureLength < kMinProofSignatureBytes) {
        return failed<QByteArray>(RuntimeFailureKind::UnexpectedStatus, static_cast<std::int32_t>(result.status));
    }
    // Copies the bytes out of the local struct before it goes away. The explicit length keeps zero
    // bytes inside the signature, where a plain C string would end.
    return RuntimeResult<QByteArray>::success(
        QByteArray(reinterpret_cast<const char*>(result.signature), static_cast<qsizetype>(result.signatureLength)));
}

}  // namespace vesk::kit
