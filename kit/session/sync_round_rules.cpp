#include "kit/session/sync_round_rules.h"

#include "kit/limits.h"

namespace vesk::kit {

bool roundLeavesWork(const RoundResults& round) {
    return round.outboxMore || round.hidesReported == kMaxHidesPerPass || round.inboxProgressed ||
           round.requestsConsumed;
}

}  // namespace vesk::kit
