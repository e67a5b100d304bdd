// The text shown for each outcome of a failed contact call.
#include "app/peers/contact_outcome_text.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vesk::app {
namespace {

// Calls the mapping directly, with no session or service. Several outcomes may share one text, so
// the table is not reversible.
TEST(ContactOutcomeTextTest, EveryOutcomeHasItsText) {
    using O = kit::ContactOutcome;
    using T = PeerText;
    // The last row casts a bare number instead of naming an outcome. It pins the fallback: the
    // same general text as for UnusableToken and Unauthorized.
    const std::vector<std::pair<O, T>> table{
        {O::Invalid, T::CheckNumber},
        {O::UnusableToken, T::ContactsUpdateFailed},
        {O::Unauthorized, T::ContactsUpdateFailed},
        {O::DeviceNotBound, T::AuthorizationUnavailable},
        {O::UserNotFound, T::UserNotFound},
        {O::RequestAlreadyExists, T::RequestAlreadySent},
        {O::RequestIncoming, T::RequestIncoming},
        {O::RequestNotFound, T::RequestAlreadyHandled},
        {O::RelationBlocked, T::ContactUnchangeable},
        {O::RateLimited, T::TooManyAttempts},
        {O::Unavailable, T::ContactsUnavailable},
        {O::Protocol, T::InvalidContactData},
        {O::Busy, T::ContactsOperationRunning},
        {static_cast<O>(13), T::ContactsUpdateFailed},
    };
    for (const auto& [outcome, text] : table) {
        // EXPECT lets the loop go on after a mismatch, and the printed number tells which row
        // failed.
        EXPECT_EQ(contactOutcomeText(outcome), text) << "outcome " << numberOf(outcome);
    }
}

}  // namespace
}  // namespace vesk::app
