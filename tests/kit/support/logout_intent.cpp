/*
 * Drives the real runtime through open, generation, binding and device identity, in that order,
 * since each step needs the one before. openBoundRuntime does the first three, and
 * recordLogoutIntent adds the last and lets its local runtime close on return. Failures are gtest
 * expectations, not assertions, so callers must still check for null or an empty optional.
 */
#include "kit/support/logout_intent.h"

#include "kit/runtime/runtime.h"

#include <gtest/gtest.h>

namespace vesk::kit::testing {

std::unique_ptr<Runtime> openBoundRuntime(const AuthenticationEnvironment& environment, const QString& userId,
                                          RuntimeGeneration& generation) {
    OpenRuntimeResult opened = openRuntime(environment.logoutLayout, QByteArray::fromStdString(environment.secretsRoot),
                                           userId.toUtf8(), 0);
    EXPECT_TRUE(opened.runtime) << "open";
    if (!opened.runtime) return nullptr;
    std::uint64_t value = 0;
    const bool noGeneration = opened.runtime->openGeneration(value).has_value();
    DeviceIdentityState identity = DeviceIdentityState::Existed;
    // The short circuit keeps bindProfile from running with a generation that was never opened.
    const bool unbound =
        noGeneration || opened.runtime->bindProfile(QStringLiteral("Halvo Windows"), RuntimeGeneration{value}, identity);
    EXPECT_FALSE(unbound) << "generation and binding";
    if (unbound) return nullptr;
    // Written only on success; after a failure the caller's value is unchanged.
    generation = RuntimeGeneration{value};
    return std::move(opened.runtime);
}

std::optional<LogoutTranscript> recordLogoutIntent(const AuthenticationEnvironment& environment, const QString& userId) {
    RuntimeGeneration generation{};
    const std::unique_ptr<Runtime> runtime = openBoundRuntime(environment, userId, generation);
    if (!runtime) return std::nullopt;
    RuntimeResult<LogoutTranscript> read = runtime->deviceIdentity(userId);
    EXPECT_TRUE(read.value) << "device identity " << numberOf(read.failure.kind) << "/" << read.failure.code;
    return std::move(read.value);
}

// The ids are pasted in without JSON escaping, so they must hold no quotes or backslashes.
QByteArray committedAnswer(const LogoutTranscript& transcript) {
    return "{\"logoutId\":\"" + transcript.logoutId.toLatin1() + "\",\"userId\":\"" + transcript.userId.toLatin1() +
           "\",\"deviceId\":\"" + transcript.deviceId.toLatin1() + "\",\"committedAt\":\"2026-01-02T03:04:05.000000Z\"}";
}

}  // namespace vesk::kit::testing
