// The session's delivery wait (awaitDelivery): after a caller handed an outgoing record to the
// runtime and asked for a delivery round, it waits until a sync begun after the caller's ticket has
// completed and then says how that went for the record.
//
// Contract:
// - It sends nothing and asks for nothing: the caller took the ticket (syncCounter) before and
//   calls requestDelivery itself. A sync counts only when its own ticket is greater than the
//   caller's, so a sync already running when the ticket was taken does not end the wait, unless it
//   took the caller's request: the rounds it adds for a request take a new ticket.
// - It waits only while the session keeps the runtime it began with (isCurrent), is not ending,
//   and is Syncing or Connected; anything else ends it at once with Unsettled. It pauses at most
//   kDeliveryWaitPolls times, then decides with what it finds.
// - An untracked record (an outbox row id) is decided by its own row, read by its id once the
//   round has run (outboundDeliveryOf): Delivered once accepted or gone, and for an edit the
//   person withdrew by revoking its message; Refused when its row was given up otherwise;
//   Unsettled while it waits or when the read fails. The pending listing, which leaves given-up
//   rows out, is never walked for it. A tracked record (a hide's
//   mutation id) is decided by the status the hide pass reported into deliveryOutcomes: its entry
//   is made at the start, reset to 0, and removed when the wait ends (the first of two waits for
//   one id to end removes it).
// - Never Delivered for a record that could not be seen settled. Session thread only; interleaves
//   with the network work at every pause.
#include "kit/runtime/account_status.h"
#include "kit/session/application_session.h"

#include "kit/conversation/outbound_delivery.h"
#include "kit/coroutine/timer_wait.h"
#include "kit/http/network_client.h"
#include "kit/limits.h"
#include "kit/runtime/message_mutations.h"

namespace vesk::kit {
namespace {

bool isDeliveryRoundState(NetworkStateKind kind) {
    return kind == NetworkStateKind::Syncing || kind == NetworkStateKind::Connected;
}

Delivery trackedOutcome(std::int32_t status) {
    if (status == static_cast<std::int32_t>(numberOf(MutationCompletion::Applied)) ||
        status == static_cast<std::int32_t>(numberOf(MutationCompletion::AlreadySettled))) {
        return Delivery::Delivered;
    }
    if (status == static_cast<std::int32_t>(numberOf(MutationCompletion::MarkedFailed))) return Delivery::Refused;
    return Delivery::Unsettled;
}

}  // namespace

Task<Delivery> ApplicationSession::awaitDelivery(QString id, bool tracked, std::uint64_t ticket) {
    const std::optional<LocalRuntime> local = localRuntime(false);
    if (!local) co_return Delivery::Unsettled;
    if (tracked) deliveryOutcomes_.insert(id, 0);

    const int pollMs = environment_.networkClient != nullptr ? environment_.networkClient->timings().deliveryPollMs
                                                             : KitTimings{}.deliveryPollMs;
    bool roundsRan = true;
    int polls = 0;
    while (lastCompletedSync_ <= ticket) {
        if (!isCurrent(*local) || !isDeliveryRoundState(state_.kind)) {
            roundsRan = false;
            break;
        }
        TimerWait pause(pollMs);
        co_await pause;
        if (++polls >= kDeliveryWaitPolls) break;
    }

    Delivery outcome = Delivery::Unsettled;
    if (roundsRan && isCurrent(*local)) {
        outcome = tracked ? trackedOutcome(deliveryOutcomes_.value(id, 0))
                          : outboundDeliveryOf(local->runtime->readAccountOutbound(id, local->generation));
    }
    if (tracked) deliveryOutcomes_.remove(id);
    co_return outcome;
}

}  // namespace vesk::kit
