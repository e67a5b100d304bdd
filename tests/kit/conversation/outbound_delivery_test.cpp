// How an outbound record stands for the person, from its own row: every state and ending, an
// absent row, a read that did not run and one that failed.
#include "kit/conversation/outbound_delivery.h"

#include "kit/numbers.h"
#include "kit/runtime/account_status.h"

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

using Ending = AccountOutboundEnding;
using State = AccountOutboundState;

// Stands for a read that ran and found its row: the status is Done and the ending stays None
// unless a case passes one, as the two Failed cases do. The kind is Edit in each row, so the table
// varies only the state and the ending. The state goes in as a raw 32-bit number, the ending as
// its enum.
RuntimeResult<AccountOutboundRecordRead> rowIn(State state, Ending ending = Ending::None) {
    AccountOutboundRecordRead read;
    read.status = numberOf(AccountStatus::Done);
    read.state = static_cast<std::int32_t>(state);
    read.kind = numberOf(AccountOutboundKind::Edit);
    read.ending = ending;
    return RuntimeResult<AccountOutboundRecordRead>::success(read);
}

// A read that ran but came back with a status other than Done. State, kind and ending keep their
// defaults, so the status has to settle the answer.
RuntimeResult<AccountOutboundRecordRead> answered(AccountStatus status) {
    AccountOutboundRecordRead read;
    read.status = numberOf(status);
    return RuntimeResult<AccountOutboundRecordRead>::success(read);
}

TEST(OutboundDelivery, TheRowDecides) {
    struct Case {
        const char* name;
        RuntimeResult<AccountOutboundRecordRead> read;
        Delivery delivery;
    };
    // Failed alone is not enough to decide: Refused stays Refused, while Withdrawn counts as
    // Delivered. NotFound also counts as Delivered, but a stale generation, an unavailable store
    // and a failed read say nothing about the row and stay Unsettled.
    const Case cases[] = {
        {"created", rowIn(State::Created), Delivery::Unsettled},
        {"preparation failed", rowIn(State::PreparationFailed), Delivery::Unsettled},
        {"prepared (sent, unanswered)", rowIn(State::Prepared), Delivery::Unsettled},
        {"accepted", rowIn(State::Completed), Delivery::Delivered},
        {"refused for good", rowIn(State::Failed, Ending::Refused), Delivery::Refused},
        {"withdrawn by the person's revoke", rowIn(State::Failed, Ending::Withdrawn), Delivery::Delivered},
        {"no row", answered(AccountStatus::NotFound), Delivery::Delivered},
        {"a stale generation", answered(AccountStatus::StaleGeneration), Delivery::Unsettled},
        {"an unavailable store", answered(AccountStatus::Unavailable), Delivery::Unsettled},
        {"a failed read",
         RuntimeResult<AccountOutboundRecordRead>::failed(runtimeFailure(RuntimeFailureKind::NoRuntime)),
         Delivery::Unsettled},
    };
    for (const Case& c : cases) EXPECT_EQ(outboundDeliveryOf(c.read), c.delivery) << c.name;
}

}  // namespace
}  // namespace vesk::kit
