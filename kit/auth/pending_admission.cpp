// The admission of an account this device took over by recovery or replacement: the runtime
// completes (or finds completed) the new device's enrolment and confirms the recovery against the
// logout journal, and only then is the profile's pending admission cleared. At the end of a
// replacement this runs right after the profile was stored; when it fails there, the stored
// profile keeps its pending admission and admitToLogoutJournal finishes it at the next start.
//
// Lock order: the logout operation lock is taken after the platform binding is made and released
// before it is destroyed; the journal handle is closed before the recovery runtime opens (both
// claim the profile's owner lock).
#include "kit/auth/authentication.h"

#include "kit/auth/logout_journal_handle.h"
#include "kit/auth/recovery_runtime.h"
#include "kit/runtime/platform_binding.h"

#include "windows/logout_layout.h"

#include <memory>

namespace vesk::kit {

std::optional<CredentialOutcome> Authentication::settlePendingAdmission(RecoveryRuntime& runtime,
                                                                        std::int32_t generation,
                                                                        const QString& deviceId) {
    const RuntimeResult<DeviceEnrollmentRecord> prepared = runtime.prepareRecoveryEnrollment(generation);
    if (!prepared.value) return CredentialOutcome::Protocol;
    const DeviceEnrollmentRecord& record = *prepared.value;
    if (record.status == DeviceEnrollmentStatus::Ready) {
        if (record.deviceId != deviceId) return CredentialOutcome::Protocol;
        const RuntimeResult<EnrollmentCompletionStage> completed = runtime.completeProfileEnrollment(
            record, EnrollmentAnswerClass::Accepted, deviceId, DeviceEnrollmentErrorCode::None);
        if (completed.value != EnrollmentCompletionStage::Enrolled) return CredentialOutcome::Protocol;
    } else if (record.status != DeviceEnrollmentStatus::Completed) {
        return CredentialOutcome::Protocol;
    }
    if (runtime.validateRecovery(generation)) return CredentialOutcome::Protocol;
    if (profile_ && profile_->pendingAdmission) {
        StoredProfile copy = *profile_;
        copy.pendingAdmission.reset();
        if (!replaceProfile(copy)) return CredentialOutcome::Storage;
    }
    return std::nullopt;
}

LogoutAdmissionResult Authentication::admitToLogoutJournal(const QString& clientLabel) {
    if (!profile_ || closing_ || !profile_->pendingAdmission || profile_->deviceID.isEmpty()) return {};
    const BusyGuard guard(busy_);
    if (!guard.held()) return {true, CredentialOutcome::Busy};
    if (environment_.logoutLayout == nullptr) return {true, CredentialOutcome::Storage};
    const StoredProfile profile = *profile_;
    const std::unique_ptr<PlatformBinding> binding = makePlatformBinding(
        environment_.logoutLayout, QByteArray::fromStdString(environment_.secretsRoot), profile.userID.toUtf8());
    if (!binding) return {true, CredentialOutcome::Storage};
    const std::unique_ptr<windows_platform::LogoutOperationOwner> owner =
        environment_.logoutLayout->acquireLogoutOperation();
    if (!owner) return {true, CredentialOutcome::Storage};

    QString logoutId;
    {
        LogoutJournalResult opened = openLogoutJournal(*binding);
        if (!opened.value) return {true, CredentialOutcome::Storage};
        const std::uint32_t state = (*opened.value)->state();
        if (state != VESK_LOGOUT_STATUS_REPLACEMENT_PENDING && state != VESK_LOGOUT_STATUS_REPLACED) {
            return {true, CredentialOutcome::Protocol};
        }
        logoutId = (*opened.value)->logoutId();
    }
    RecoveryRuntimeResult runtime =
        openRecoveryRuntime(*binding, profile.userID, profile.userNumber, logoutId, clientLabel);
    if (!runtime.value) return {true, CredentialOutcome::Storage};
    const std::optional<CredentialOutcome> settled =
        settlePendingAdmission(**runtime.value, *profile.pendingAdmission, profile.deviceID);
    if (settled) return {true, *settled};
    return {};
}

}  // namespace vesk::kit
