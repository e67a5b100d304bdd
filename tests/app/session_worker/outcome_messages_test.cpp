// The messages the account pages show for each outcome of sign-in, registration, recovery-key
// entry, account deletion and a failed restore, over every value of each outcome space and one
// past its end.
#include "app/session_worker/outcome_messages.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vesk::app {
namespace {

using Message = AppModel::Message;

TEST(OutcomeMessages, EveryCredentialOutcomeHasItsMessage) {
    using Outcome = kit::CredentialOutcome;
    // DeviceNotBound, Protocol, Conflict and Busy expect the same Generic as the out-of-range 11,
    // so their rows pass whether signInMessage names them or lets them fall through to its
    // default. The table is written by hand: a new outcome is checked only once it gets a row, and
    // one that took the value 11 would change what the last row tests.
    const std::vector<std::pair<Outcome, Message>> table = {
        {Outcome::Invalid, Message::InvalidInput},
        {Outcome::BadCredentials, Message::InvalidCredentials},
        {Outcome::Suspended, Message::Suspended},
        {Outcome::EmailExists, Message::EmailExists},
        {Outcome::RateLimited, Message::RateLimited},
        {Outcome::Unavailable, Message::ServerUnavailable},
        {Outcome::DeviceNotBound, Message::Generic},
        {Outcome::Protocol, Message::Generic},
        {Outcome::Storage, Message::SecureStorage},
        {Outcome::Conflict, Message::Generic},
        {Outcome::Busy, Message::Generic},
        {static_cast<Outcome>(11), Message::Generic},
    };
    for (const auto& [outcome, message] : table) {
        // The rows share one EXPECT_EQ line, so the trace adds the outcome's number to a failure;
        // the loop then goes on to the remaining rows.
        SCOPED_TRACE(kit::numberOf(outcome));
        EXPECT_EQ(signInMessage(outcome), message);
    }
}

TEST(OutcomeMessages, EveryRecoveryOutcomeHasItsMessage) {
    using Outcome = kit::RecoveryOutcome;
    // Values outside the enum are tried on both sides, 8 and -1, and both expect RetryLater. None
    // belongs to Entered alone, so an unknown outcome must not look like an accepted key.
    const std::vector<std::pair<Outcome, Message>> table = {
        {Outcome::Entered, Message::None},
        {Outcome::KeyRequired, Message::KeyMalformed},
        {Outcome::KeyMalformed, Message::KeyMalformed},
        {Outcome::WrongKey, Message::WrongKey},
        {Outcome::SignInAgain, Message::PasswordRequired},
        {Outcome::Unavailable, Message::EntryUnavailable},
        {Outcome::RestartRequired, Message::RestartRequired},
        {Outcome::RetryLater, Message::RetryLater},
        {static_cast<Outcome>(8), Message::RetryLater},
        {static_cast<Outcome>(-1), Message::RetryLater},
    };
    for (const auto& [outcome, message] : table) {
        SCOPED_TRACE(kit::numberOf(outcome));
        EXPECT_EQ(recoveryMessage(outcome), message);
    }
}

TEST(OutcomeMessages, EveryDeletionOutcomeHasItsMessage) {
    using Outcome = kit::DeletionOutcome;
    // None is expected for Deleted, Unauthorized and the unknown 6 alike, so a caller cannot take
    // the lack of a message as proof of a deletion and has to look at the outcome itself.
    const std::vector<std::pair<Outcome, Message>> table = {
        {Outcome::Deleted, Message::None},
        {Outcome::WrongPassword, Message::AccountDeleteWrongPassword},
        {Outcome::RateLimited, Message::RateLimited},
        {Outcome::Unauthorized, Message::None},
        {Outcome::NoAnswer, Message::ServerUnavailable},
        {Outcome::Failed, Message::AccountDeleteFailed},
        {static_cast<Outcome>(6), Message::None},
    };
    for (const auto& [outcome, message] : table) {
        SCOPED_TRACE(kit::numberOf(outcome));
        EXPECT_EQ(deletionMessage(outcome), message);
    }
}

TEST(OutcomeMessages, EveryRestoreOutcomeHasItsMessage) {
    using Outcome = kit::PendingLogoutOutcome;
    // No row expects None: even Completed gives RestoreFailed, as does the out-of-range 4. Only
    // RetryLater and KeyringRefused have messages of their own.
    const std::vector<std::pair<Outcome, Message>> table = {
        {Outcome::Completed, Message::RestoreFailed},
        {Outcome::Failed, Message::RestoreFailed},
        {Outcome::RetryLater, Message::NetworkNeeded},
        {Outcome::KeyringRefused, Message::SecureStorage},
        {static_cast<Outcome>(4), Message::RestoreFailed},
    };
    for (const auto& [outcome, message] : table) {
        SCOPED_TRACE(kit::numberOf(outcome));
        EXPECT_EQ(restoreMessage(outcome), message);
    }
}

}  // namespace
}  // namespace vesk::app
