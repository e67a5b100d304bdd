// RecoveryRuntime: a runtime handle opened for one user and one logout operation before a session
// exists, through which an account recovery (or the start-up admission of a recovered account)
// validates the recovery, prepares and completes the new device's enrolment, recovers the account
// master from its escrow and signs the recovery proof.
//
// Contract:
// - openRecoveryRuntime checks its inputs before any call (the user id a lower-case UUID equal to
//   the binding's profile name byte for byte, the operation id a lower-case UUID, a user number,
//   a label that is not empty and is valid UTF-16); a refusal is failure kind 0. The runtime binds
//   the "windows" client kind with the user id as its bind text, so the label is only checked,
//   never copied. A failure never leaves a handle: one that came back with a refusal is destroyed
//   at once.
// - Each call checks its arguments (failure kind 0, nothing called), makes one C call with zeroed
//   structs, and checks the answer, which is outside input: kinds 3 (a non-zero return), 4 (a
//   status not accepted), 5 (a malformed answer) and 8 (the journal-backed validation answered
//   another state, with that state) as each call says.
// - The recovery secret is read through a view only; the caller owns and wipes it. The proof signs
//   the new device's id with the challenge; the challenge id goes only to the service.
// - The handle is destroyed with the object; the object is moved as a unique_ptr, never copied.
//   The binding outlives it. Session thread only; the callers hold the logout operation lock
//   while one is open.
#pragma once

#include "kit/auth/device_enrollment_record.h"
#include "kit/auth/recovery_material.h"
#include "kit/auth/sign_in_entry.h"
#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vesk::kit {

class PlatformBinding;

// The C entries a recovery runtime calls. Every field defaults to the real entry; a test may put
// its own function in one field, and only to obtain an answer the real runtime cannot give.
struct RecoveryRuntimeEntries {
    decltype(&vesk_runtime_handle_open_with_options_v2) open = &vesk_runtime_handle_open_with_options_v2;
    decltype(&vesk_runtime_handle_destroy) destroy = &vesk_runtime_handle_destroy;
    decltype(&vesk_runtime_handle_validate_recovery_v1) validate = &vesk_runtime_handle_validate_recovery_v1;
    decltype(&vesk_runtime_handle_prepare_recovery_enrollment_v1) prepare =
        &vesk_runtime_handle_prepare_recovery_enrollment_v1;
    decltype(&vesk_runtime_handle_complete_profile_enrollment_v3) complete =
        &vesk_runtime_handle_complete_profile_enrollment_v3;
    decltype(&vesk_runtime_handle_recover_account_master_v2) recover = &vesk_runtime_handle_recover_account_master_v2;
    decltype(&vesk_runtime_handle_sign_recovery_proof_v2) sign = &vesk_runtime_handle_sign_recovery_proof_v2;
};

class RecoveryRuntime {
public:
    ~RecoveryRuntime();
    RecoveryRuntime(const RecoveryRuntime&) = delete;
    RecoveryRuntime& operator=(const RecoveryRuntime&) = delete;

    const QString& userId() const noexcept { return userId_; }
    const QString& userNumber() const noexcept { return userNumber_; }

    // Whether the recovered account may proceed on this device at `generation`: only status 9
    // (confirmed) is success; anything else is failure kind 8 with the status.
    std::optional<RuntimeFailure> validateRecovery(std::int32_t generation);
    // The enrolment of the device that takes the account over, loaded or begun (any generation).
    RuntimeResult<DeviceEnrollmentRecord> prepareRecoveryEnrollment(std::int32_t generation);
    // Hands the service's verdict on a Ready record to the runtime; the completion's stage.
    RuntimeResult<EnrollmentCompletionStage> completeProfileEnrollment(const DeviceEnrollmentRecord& record,
                                                                       EnrollmentAnswerClass answerClass,
                                                                       const QString& confirmedDeviceId,
                                                                       DeviceEnrollmentErrorCode code);
    // Unwraps the account master from the escrow with the 10-byte secret; the runtime's
    // account-security status 1..14 (1: recovered).
    RuntimeResult<std::int32_t> recoverAccountMaster(const RecoveryMaterial& material, const QByteArray& secret);
    // Signs the new device's id and the service's 32-byte challenge with the account key of
    // `generation`; the signature (8..72 bytes).
    RuntimeResult<QByteArray> signRecoveryProof(std::int32_t generation, const QString& deviceId,
                                                const QByteArray& challenge);

private:
    friend RuntimeResult<std::unique_ptr<RecoveryRuntime>> openRecoveryRuntime(PlatformBinding&, const QString&,
                                                                                const QString&, const QString&,
                                                                                const QString&,
                                                                                const RecoveryRuntimeEntries&);
    RecoveryRuntime(VeskRuntimeProfileRuntime* handle, QString userId, QString userNumber,
                    const RecoveryRuntimeEntries& entries);

    VeskRuntimeProfileRuntime* handle_;
    QString userId_;
    QString userNumber_;
    RecoveryRuntimeEntries entries_;
};

using RecoveryRuntimeResult = RuntimeResult<std::unique_ptr<RecoveryRuntime>>;

// Opens the recovery runtime of the binding's profile for the logout operation `operationId`.
RecoveryRuntimeResult openRecoveryRuntime(PlatformBinding& binding, const QString& userId, const QString& userNumber,
                                          const QString& operationId, const QString& deviceLabel,
                                          const RecoveryRuntimeEntries& entries = {});

// The recovery runtime of a pending entry (its user id, number and entry id); null when the entry
// has no entry id yet or the open fails.
std::unique_ptr<RecoveryRuntime> openEntryRecoveryRuntime(const SignInEntry& entry, PlatformBinding& binding,
                                                          const QString& deviceLabel,
                                                          const RecoveryRuntimeEntries& entries = {});

}  // namespace vesk::kit
