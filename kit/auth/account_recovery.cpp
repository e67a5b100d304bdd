// Account recovery and device replacement: a person whose sign-in answered with a replacement
// token enters the recovery key, and this computer becomes the account's device.
//
// Contract:
// - Phases, each written to the pending entry before the next begins, so that a later attempt
//   (also after a restart) starts where the stored entry shows: (1) erase what this computer keeps
//   for the account through the profile's logout-journal intent; (2) recover the account master
//   from the escrow with the recovery secret; (3) prepare the new device's enrolment; (4) fetch a
//   challenge, sign the proof and complete the replacement (at most three rejected proofs);
//   (5) store the signed-in profile with its pending admission, then admit the account.
// - The three REST calls are the only suspension points. After each, the flow goes on only while
//   the entry it works on is still the pending one (isCurrentEntry); otherwise it ends with Busy
//   and stores nothing further.
// - Every stop releases what the flow holds: the journal handle, the recovery runtime, the logout
//   operation lock and the platform binding. The lock is held only around synchronous journal and
//   runtime steps, never across a request.
// - Local write failures end the flow with Storage; what was stored before stays. After the
//   profile was stored, a failed admission leaves it signed in with its pending admission, which
//   the start-up admission finishes.
// - The recovery key text, the secret and the device label are wiped when enterRecoveryKey ends;
//   none of them, nor the replacement and session tokens, is logged.
#include "kit/auth/authentication.h"
#include "kit/numbers.h"
#include "kit/runtime/account_status.h"

#include "kit/auth/destruction_effects.h"
#include "kit/auth/logout_journal_handle.h"
#include "kit/auth/recovery_key.h"
#include "kit/auth/recovery_requests.h"
#include "kit/auth/recovery_runtime.h"
#include "kit/limits.h"
#include "kit/runtime/platform_binding.h"
#include "kit/runtime/registration_key_answer.h"
#include "kit/wipe_bytes.h"

#include "windows/logout_layout.h"

#include <memory>
#include <utility>

namespace vesk::kit {
namespace {

// The master recovery's account-security status (a signed number in its result) is `name`.
bool isStatus(std::int32_t status, AccountStatus name) {
    return status == static_cast<std::int32_t>(numberOf(name));
}

// What the master recovery's status means to the person: Conflict a state that needs a new
// sign-in, Rejected a key that does not open the escrow, the four deferrals a later attempt.
std::optional<RecoveryOutcome> masterRecoveryStop(std::int32_t status) {
    if (isStatus(status, AccountStatus::Done)) return std::nullopt;
    if (isStatus(status, AccountStatus::Conflict)) return RecoveryOutcome::RestartRequired;
    if (isStatus(status, AccountStatus::Rejected)) return RecoveryOutcome::WrongKey;
    if (isStatus(status, AccountStatus::Failed) || isStatus(status, AccountStatus::Unavailable) ||
        isStatus(status, AccountStatus::StaleGeneration) || isStatus(status, AccountStatus::RolledBack)) {
        return RecoveryOutcome::RetryLater;
    }
    return RecoveryOutcome::Unavailable;
}

RecoveryResult outcomeOf(RecoveryOutcome outcome) {
    RecoveryResult result;
    result.outcome = outcome;
    return result;
}

RecoveryResult failureOf(CredentialOutcome failure) {
    RecoveryResult result;
    result.failure = failure;
    return result;
}

// The typed key text, overwritten when the entry of the key ends.
struct KeyTextWipe {
    std::optional<QString>& text;
    ~KeyTextWipe() {
        if (text) wipeText(*text);
    }
};

// The device label given to the recovery runtimes, overwritten when the entry of the key ends.
struct LabelWipe {
    QString& text;
    ~LabelWipe() { wipeText(text); }
};

// The recovery secret, overwritten when the entry of the key ends.
struct SecretBytes {
    QByteArray bytes;
    ~SecretBytes() { wipeBytes(bytes); }
};

void clearProof(SignInEntry& entry) {
    entry.challengeID.clear();
    entry.signature.clear();
}

}  // namespace

// The flow's steps over the Authentication's state (a friend of it).
class AccountRecoveryFlow {
public:
    // `secret` and `deviceLabel` belong to the caller, which awaits the flow and wipes both.
    static Task<RecoveryResult> recoverDevice(Authentication& authentication, SignInEntry entry,
                                              const QByteArray& secret, const QString& deviceLabel);

private:
    // Phase 1; nothing on success.
    static std::optional<RecoveryResult> eraseLocalAccount(Authentication& authentication, SignInEntry& entry,
                                                           PlatformBinding& binding);
    // A recovery runtime for the entry under the logout operation lock, both released when the
    // returned holder goes; empty when either is missing.
    struct Held {
        std::unique_ptr<windows_platform::LogoutOperationOwner> owner;
        std::unique_ptr<RecoveryRuntime> runtime;
    };
    static Held holdRuntime(Authentication& authentication, const SignInEntry& entry, PlatformBinding& binding,
                            const QString& deviceLabel);
};

AccountRecoveryFlow::Held AccountRecoveryFlow::holdRuntime(Authentication& authentication, const SignInEntry& entry,
                                                          PlatformBinding& binding, const QString& deviceLabel) {
    Held held;
    held.owner = authentication.environment_.logoutLayout->acquireLogoutOperation();
    if (!held.owner) return held;
    held.runtime = openEntryRecoveryRuntime(entry, binding, deviceLabel);
    if (!held.runtime) held.owner.reset();
    return held;
}

std::optional<RecoveryResult> AccountRecoveryFlow::eraseLocalAccount(Authentication& authentication,
                                                                     SignInEntry& entry, PlatformBinding& binding) {
    const std::unique_ptr<windows_platform::LogoutOperationOwner> owner =
        authentication.environment_.logoutLayout->acquireLogoutOperation();
    if (!owner) return failureOf(CredentialOutcome::Busy);
    std::unique_ptr<LogoutJournalHandle> handle;
    if (entry.entryID.isEmpty()) {
        LogoutJournalResult resumed = resumeLogoutJournal(binding);
        if (!resumed.value) return failureOf(CredentialOutcome::Storage);
        handle = std::move(*resumed.value);
        if (handle->state() == VESK_LOGOUT_STATUS_REPLACEMENT_PENDING && handle->update()) {
            return failureOf(CredentialOutcome::Storage);
        }
        entry.entryID = handle->logoutId();
        entry.accountGeneration.reset();
        entry.deviceID.clear();
        clearProof(entry);
        if (!authentication.storeSignInEntry(entry)) return failureOf(CredentialOutcome::Storage);
    } else {
        LogoutJournalResult opened = openLogoutJournal(binding);
        if (!opened.value) return failureOf(CredentialOutcome::Storage);
        handle = std::move(*opened.value);
        const std::uint32_t state = handle->state();
        const bool erasing = (state == VESK_LOGOUT_STATUS_CLEARING || state == VESK_LOGOUT_STATUS_CLEARED) &&
                             !entry.accountGeneration.has_value();
        if (handle->logoutId() != entry.entryID || (state != VESK_LOGOUT_STATUS_REPLACEMENT_PENDING && !erasing)) {
            return outcomeOf(RecoveryOutcome::RestartRequired);
        }
    }
    if (handle->state() == VESK_LOGOUT_STATUS_CLEARING) {
        const LogoutEffectFunction effects =
            destructionEffects(authentication.environment_, binding, entry.userID, QString());
        if (handle->advance(effects) || handle->state() != VESK_LOGOUT_STATUS_CLEARED) {
            return failureOf(CredentialOutcome::Storage);
        }
    }
    if (handle->state() == VESK_LOGOUT_STATUS_CLEARED && handle->replace()) return failureOf(CredentialOutcome::Storage);
    return std::nullopt;
}

Task<RecoveryResult> AccountRecoveryFlow::recoverDevice(Authentication& authentication, SignInEntry entry,
                                                        const QByteArray& secret, const QString& deviceLabel) {
    Authentication& a = authentication;
    if (a.environment_.logoutLayout == nullptr || a.endpoints_ == nullptr) co_return failureOf(CredentialOutcome::Storage);
    const std::unique_ptr<PlatformBinding> binding = makePlatformBinding(
        a.environment_.logoutLayout, QByteArray::fromStdString(a.environment_.secretsRoot), entry.userID.toUtf8());
    if (!binding) co_return failureOf(CredentialOutcome::Storage);

    // Phase 1: erase what this computer keeps for the account.
    if (std::optional<RecoveryResult> stopped = eraseLocalAccount(a, entry, *binding)) co_return *stopped;
    if (!a.isCurrentEntry(entry)) co_return failureOf(CredentialOutcome::Busy);

    // Phase 2: restore the account master.
    if (!entry.accountGeneration) {
        if (secret.isEmpty()) co_return outcomeOf(RecoveryOutcome::KeyRequired);
        RecoveryMaterial material;
        if (a.recoveryCache_ && a.recoveryCache_->attemptToken == entry.attemptToken) {
            material = a.recoveryCache_->material;
        } else {
            Task<RecoveryAnswer<RecoveryMaterial>> fetch =
                fetchRecoveryMaterial(*a.endpoints_, a.networkClient_, entry.attemptToken);
            const RecoveryAnswer<RecoveryMaterial> fetched = co_await fetch;
            if (!a.isCurrentEntry(entry)) co_return failureOf(CredentialOutcome::Busy);
            if (!fetched.value) co_return a.recoveryFailureResult(fetched.failure, entry);
            a.recoveryCache_ = RecoveryCache{entry.attemptToken, *fetched.value};
            material = *fetched.value;
        }
        RuntimeResult<std::int32_t> status;
        {
            const Held held = holdRuntime(a, entry, *binding, deviceLabel);
            if (!held.runtime) co_return failureOf(CredentialOutcome::Storage);
            status = held.runtime->recoverAccountMaster(material, secret);
        }
        if (!status.value) co_return failureOf(CredentialOutcome::Protocol);
        if (const std::optional<RecoveryOutcome> stop = masterRecoveryStop(*status.value)) co_return outcomeOf(*stop);
        entry.accountGeneration = material.generation;
        if (!a.storeSignInEntry(entry)) co_return failureOf(CredentialOutcome::Storage);
        a.recoveryCache_.reset();
    }

    // Phase 3: prepare the new device.
    const std::int32_t generation = *entry.accountGeneration;
    RuntimeResult<DeviceEnrollmentRecord> prepared;
    {
        const Held held = holdRuntime(a, entry, *binding, deviceLabel);
        if (!held.runtime) co_return failureOf(CredentialOutcome::Storage);
        prepared = held.runtime->prepareRecoveryEnrollment(generation);
    }
    if (!prepared.value) co_return failureOf(CredentialOutcome::Protocol);
    if (prepared.value->deviceId.isEmpty() || (prepared.value->status != DeviceEnrollmentStatus::Ready &&
                                               prepared.value->status != DeviceEnrollmentStatus::Completed)) {
        co_return outcomeOf(RecoveryOutcome::RetryLater);
    }
    if (prepared.value->deviceId != entry.deviceID) {
        entry.deviceID = prepared.value->deviceId;
        clearProof(entry);
        if (!a.storeSignInEntry(entry)) co_return failureOf(CredentialOutcome::Storage);
    }

    // Phase 4: prove and replace.
    std::optional<DeviceReplacement> replacement;
    for (int attempts = 0; !replacement; ++attempts) {
        if (attempts >= kMaxRecoveryProofAttempts) co_return outcomeOf(RecoveryOutcome::RetryLater);
        if (entry.challengeID.isEmpty()) {
            Task<RecoveryAnswer<RecoveryChallenge>> request =
                requestRecoveryChallenge(*a.endpoints_, a.networkClient_, entry.attemptToken, entry.deviceID);
            const RecoveryAnswer<RecoveryChallenge> challenge = co_await request;
            if (!a.isCurrentEntry(entry)) co_return failureOf(CredentialOutcome::Busy);
            if (!challenge.value) co_return a.recoveryFailureResult(challenge.failure, entry);
            if (challenge.value->generation != generation) co_return outcomeOf(RecoveryOutcome::Unavailable);
            RuntimeResult<QByteArray> signature;
            {
                const Held held = holdRuntime(a, entry, *binding, deviceLabel);
                if (!held.runtime) co_return failureOf(CredentialOutcome::Storage);
                signature = held.runtime->signRecoveryProof(generation, entry.deviceID, challenge.value->challenge);
            }
            if (!signature.value) co_return failureOf(CredentialOutcome::Protocol);
            entry.challengeID = challenge.value->challengeId;
            entry.signature = *signature.value;
            if (!a.storeSignInEntry(entry)) co_return failureOf(CredentialOutcome::Storage);
        }
        Task<RecoveryAnswer<DeviceReplacement>> completion = completeDeviceReplacement(
            *a.endpoints_, a.networkClient_, entry.attemptToken, entry.deviceID, entry.challengeID, entry.signature);
        const RecoveryAnswer<DeviceReplacement> completed = co_await completion;
        if (!a.isCurrentEntry(entry)) co_return failureOf(CredentialOutcome::Busy);
        if (completed.value) {
            replacement = completed.value;
        } else if (completed.failure.kind == RecoveryFailureKind::ProofRejected) {
            clearProof(entry);
            if (!a.storeSignInEntry(entry)) co_return failureOf(CredentialOutcome::Storage);
        } else {
            co_return a.recoveryFailureResult(completed.failure, entry);
        }
    }

    // Phase 5: sign in, then admit the account.
    StoredProfile profile;
    profile.userID = entry.userID;
    profile.userNumber = entry.userNumber;
    profile.email = entry.email;
    profile.displayName = entry.displayName;
    profile.token = replacement->token;
    profile.deviceID = replacement->deviceId;
    profile.registrationSession = false;
    profile.pendingAdmission = generation;
    if (!isValidStoredProfile(profile)) co_return failureOf(CredentialOutcome::Storage);
    QByteArray bytes = encodeStoredProfile(profile);
    const bool written = a.writeSignInRecord(bytes);
    wipeBytes(bytes);
    if (!written) co_return failureOf(CredentialOutcome::Storage);
    a.profile_ = profile;
    a.entry_.reset();
    a.confirmedThisRun_ = true;
    {
        const Held held = holdRuntime(a, entry, *binding, deviceLabel);
        if (!held.runtime) co_return failureOf(CredentialOutcome::Storage);
        const std::optional<CredentialOutcome> settled =
            a.settlePendingAdmission(*held.runtime, generation, replacement->deviceId);
        if (settled) co_return failureOf(*settled);
    }
    RecoveryResult entered = outcomeOf(RecoveryOutcome::Entered);
    entered.profile = Authentication::profileSummary(a.profile_ ? *a.profile_ : profile);
    co_return entered;
}

RecoveryResult Authentication::recoveryFailureResult(const RecoveryFailure& failure, const SignInEntry& entry) {
    switch (failure.kind) {
        case RecoveryFailureKind::Unauthorized:
        case RecoveryFailureKind::ReplacementSettled: {
            SignInEntry stored = entry;
            clearProof(stored);
            if (!storeSignInEntry(stored)) return failureOf(CredentialOutcome::Storage);
            return outcomeOf(RecoveryOutcome::SignInAgain);
        }
        case RecoveryFailureKind::RecoveryUnavailable: return outcomeOf(RecoveryOutcome::Unavailable);
        case RecoveryFailureKind::DeviceConflict: return outcomeOf(RecoveryOutcome::RestartRequired);
        case RecoveryFailureKind::Transient: {
            RecoveryResult later = outcomeOf(RecoveryOutcome::RetryLater);
            later.retryAfterSeconds = failure.retryAfterSeconds;
            return later;
        }
        default: return outcomeOf(RecoveryOutcome::RetryLater);
    }
}

Task<RecoveryResult> Authentication::enterRecoveryKey(std::optional<QString> keyText, QString deviceLabel) {
    // All three are overwritten on every way out of this body, also when its Task is destroyed.
    const KeyTextWipe keyWipe{keyText};
    const LabelWipe labelWipe{deviceLabel};
    SecretBytes secret;
    if (!entry_ || profile_) co_return failureOf(CredentialOutcome::Invalid);
    if (!entry_->accountGeneration) {
        if (!keyText) co_return outcomeOf(RecoveryOutcome::KeyRequired);
        std::optional<QByteArray> parsed = parseRecoveryKey(*keyText);
        if (!parsed) co_return outcomeOf(RecoveryOutcome::KeyMalformed);
        secret.bytes = std::move(*parsed);
    }
    if (closing_ || busy_) co_return failureOf(CredentialOutcome::Busy);
    const BusyGuard guard(busy_);
    Task<RecoveryResult> flow = AccountRecoveryFlow::recoverDevice(*this, *entry_, secret.bytes, deviceLabel);
    co_return co_await flow;
}

}  // namespace vesk::kit
