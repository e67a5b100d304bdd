/*
 * Builds an account in one fixed order: registration yields the profile, the profile's user id
 * opens its runtime, the runtime prepares the enrolment and reveals the registration key, and
 * enrollDevice finishes with both runtime and authentication. Any failing step records a gtest
 * failure and drops the half-built account. openRuntime later opens the same profile from the
 * environment and profile kept here.
 */
#include "kit/support/enrolled_account.h"

#include "kit/auth/device_enrollment.h"
#include "kit/runtime/runtime.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

constexpr int kEnrollAccountDeadlineMs = 30000;

}  // namespace

std::unique_ptr<EnrolledAccount> EnrolledAccount::create(ApiEndpoints& endpoints, NetworkClient* client,
                                                         const QString& email, const QString& displayName) {
    // The constructor is private, so std::make_unique cannot reach it and the object is created
    // with new.
    std::unique_ptr<EnrolledAccount> account(new EnrolledAccount());
    const AuthenticationEnvironment environment = account->folder_.environment(&endpoints, client);
    account->environment_ = environment;
    account->authentication_ = std::make_unique<Authentication>(environment);
    if (!account->authentication_->loadSignInRecord()) {
        ADD_FAILURE() << "the sign-in record of " << email.toStdString() << " cannot be loaded";
        return nullptr;
    }
    Task<CredentialResult> registration =
        account->authentication_->registerAccount(email, QString::fromLatin1(kEnrolledAccountPassword), displayName);
    // runTask has already recorded the failure when the deadline passes, so nothing is added here.
    // A finished task can still carry a refusal, which the next check reports.
    if (!runTask(registration, kEnrollAccountDeadlineMs, "registration")) return nullptr;
    if (!registration.result()->profile) {
        ADD_FAILURE() << "registration refused: " << numberOf(registration.result()->outcome);
        return nullptr;
    }
    account->profile_ = *registration.result()->profile;

    // The name is qualified because a plain openRuntime would find this class's own member
    // function first.
    OpenRuntimeResult opened = vesk::kit::openRuntime(environment.logoutLayout, QByteArray::fromStdString(environment.secretsRoot),
                                           account->profile_.userId.toUtf8(), 0);
    if (!opened.runtime) {
        ADD_FAILURE() << "the runtime does not open: kind " << numberOf(opened.failure->kind) << " code "
                      << opened.failure->code;
        return nullptr;
    }
    // `opened` keeps ownership and closes the runtime when create() returns. It is declared before
    // the enrolment task and its environment, so both are gone before the runtime they point to.
    Runtime& runtime = *opened.runtime;
    std::uint64_t value = 0;
    DeviceIdentityState identity = DeviceIdentityState::Existed;
    // Each call answers something true on failure, and || runs them left to right and stops at the
    // first failure. The order matters: openGeneration fills `value`, and the two calls after it
    // pass that generation on.
    if (runtime.openGeneration(value) ||
        runtime.bindProfile(QStringLiteral("Halvo Windows"), RuntimeGeneration{value}, identity) ||
        runtime.prepareAccountEnrollment(account->profile_.userId, account->profile_.userNumber,
                                         RuntimeGeneration{value})) {
        ADD_FAILURE() << "the runtime cannot prepare the enrolment";
        return nullptr;
    }
    const RuntimeResult<RegistrationKeyAnswer> revealed = runtime.revealRegistrationKey(RuntimeGeneration{value});
    // A value alone is not enough: the call can succeed with an outcome other than a key.
    if (!revealed.value || revealed.value->outcome != RegistrationKeyOutcome::Key) {
        ADD_FAILURE() << "the runtime reveals no registration key";
        return nullptr;
    }
    // Copied out now, because this runtime does not outlive create().
    account->registrationKey_ = revealed.value->key;
    EnrollmentEnvironment enrolment{&runtime, RuntimeGeneration{value}, &endpoints, client,
                                    account->authentication_.get()};
    Task<EnrollmentResult> enrol = enrollDevice(enrolment, true);
    if (!runTask(enrol, kEnrollAccountDeadlineMs, "enrolment")) return nullptr;
    if (!enrol.result()->enrolled) {
        ADD_FAILURE() << "the device is not enrolled: code " << numberOf(enrol.result()->code);
        return nullptr;
    }
    // Read only after the enrolment succeeded, as that is what binds the device id to the
    // authentication.
    account->deviceId_ = account->authentication_->deviceId();
    return account;
}

// Goes through the same opening and binding as create(), but prepares no enrolment, since the
// device already has one. `generation` is written only on success; after a failure the caller's
// value is untouched.
std::unique_ptr<Runtime> EnrolledAccount::openRuntime(RuntimeGeneration& generation) {
    OpenRuntimeResult opened = vesk::kit::openRuntime(
        environment_.logoutLayout, QByteArray::fromStdString(environment_.secretsRoot), profile_.userId.toUtf8(), 0);
    if (!opened.runtime) {
        ADD_FAILURE() << "the runtime does not open again";
        return nullptr;
    }
    std::uint64_t value = 0;
    DeviceIdentityState identity = DeviceIdentityState::Existed;
    if (opened.runtime->openGeneration(value) ||
        opened.runtime->bindProfile(QStringLiteral("Halvo Windows"), RuntimeGeneration{value}, identity)) {
        ADD_FAILURE() << "the runtime gives no bound generation";
        return nullptr;
    }
    generation = RuntimeGeneration{value};
    // `opened.runtime` is a member of a local, not a local itself, so it is not moved implicitly
    // and needs std::move.
    return std::move(opened.runtime);
}

std::string EnrolledAccount::profileFolder() const { return folder_.layout().profilePath(profile_.userId.toStdString()); }

}  // namespace vesk::kit::testing
