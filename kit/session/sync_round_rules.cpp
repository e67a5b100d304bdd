/*
 * Judges a finished sync round and books its hide report, working on the caller's containers
 * alone.
 */
#include "kit/session/sync_round_rules.h"

#include "kit/limits.h"

namespace vesk::kit {

bool roundLeavesWork(const RoundResults& round) {
    return round.outboxMore || round.hidesReported == kMaxHidesPerPass || round.inboxProgressed ||
           round.requestsConsumed;
}

void recordHideSettlements(const QHash<QString, std::int32_t>& reported, QSet<QString>& handled,
                           QHash<QString, std::int32_t>& outcomes) {
    for (auto entry = reported.cbegin(); entry != reported.cend(); ++entry) {
        handled.insert(entry.key());
        const auto tracked = outcomes.find(entry.key());
        // Writes through the iterator found, so an id missing from `outcomes` is skipped instead
        // of gaining a key.
        if (tracked != outcomes.end()) *tracked = entry.value();
    }
}

}  // namespace vesk::kit
