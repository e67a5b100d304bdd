// A logout intent recorded the way a live logout records it: the real runtime opens the profile,
// opens a generation, binds the profile (creating its device identity) and reads the device
// identity, which records the intent in the logout journal in state 1; the runtime is then closed
// so that the journal can take the profile's owner lock.
#pragma once

#include "kit/auth/authentication_environment.h"
#include "kit/auth/logout_transcript.h"
#include "kit/runtime/runtime.h"

#include <QString>

#include <memory>
#include <optional>

namespace vesk::kit::testing {

// The runtime of `userId` over the environment's layout and secrets, with an open generation and
// the profile bound (its device identity made); null with a gtest failure when a step fails.
std::unique_ptr<Runtime> openBoundRuntime(const AuthenticationEnvironment& environment, const QString& userId,
                                          RuntimeGeneration& generation);

// The intent's transcript, or nothing (with a gtest failure) when a step fails.
std::optional<LogoutTranscript> recordLogoutIntent(const AuthenticationEnvironment& environment, const QString& userId);

// A 200 answer body the journal accepts for `transcript`.
QByteArray committedAnswer(const LogoutTranscript& transcript);

}  // namespace vesk::kit::testing
