// Whether one round of the account sync leaves work for another round.
//
// Contract: a round leaves work when the outbox pass says so, when the hide pass reported a full
// batch (it handles at most kMaxHidesPerPass per call, so more may wait), when the inbox drain
// progressed, or when the round consumed a delivery request or a sync request of its attempt.
#pragma once

#include <QtGlobal>

namespace vesk::kit {

struct RoundResults {
    bool outboxMore = false;
    qsizetype hidesReported = 0;
    bool inboxProgressed = false;
    bool requestsConsumed = false;
};

bool roundLeavesWork(const RoundResults& round);

}  // namespace vesk::kit
