/*
 * Turns one outbox row read into a delivery verdict, testing the read itself first, then its
 * status, and the row's state only when the status is Done.
 */
#include "kit/conversation/outbound_delivery.h"

#include "kit/numbers.h"
#include "kit/runtime/account_status.h"

namespace vesk::kit {

Delivery outboundDeliveryOf(const RuntimeResult<AccountOutboundRecordRead>& read) {
    if (!read.value) return Delivery::Unsettled;
    if (read.value->status == numberOf(AccountStatus::NotFound)) return Delivery::Delivered;
    if (read.value->status != numberOf(AccountStatus::Done)) return Delivery::Unsettled;
    switch (static_cast<AccountOutboundState>(read.value->state)) {
    case AccountOutboundState::Completed:
        return Delivery::Delivered;
    case AccountOutboundState::Failed:
        return read.value->ending == AccountOutboundEnding::Withdrawn ? Delivery::Delivered : Delivery::Refused;
    case AccountOutboundState::Created:
    case AccountOutboundState::PreparationFailed:
    case AccountOutboundState::Prepared:
        break;
    }
    // Also reached by a state number that matches no case, since the cast checks nothing; such a
    // row counts as still waiting.
    return Delivery::Unsettled;
}

}  // namespace vesk::kit
