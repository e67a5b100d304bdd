// Whether one round of the account sync leaves work for another round, and what a round's hide
// report changes.
//
// Contract: a round leaves work when the outbox pass says so, when the hide pass reported a full
// batch (it handles at most kMaxHidesPerPass per call, so more may wait), when the inbox drain
// progressed, or when the round consumed a delivery request or a sync request of its attempt.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <cstdint>

namespace vesk::kit {

struct RoundResults {
    bool outboxMore = false;
    qsizetype hidesReported = 0;
    bool inboxProgressed = false;
    bool requestsConsumed = false;
};

bool roundLeavesWork(const RoundResults& round);

// What a hide pass reported (id -> settle status): every id joins `handled`, which the next hide
// pass of the same sync skips; an id that a delivery wait tracks (already a key of `outcomes`)
// takes the status. An untracked id gets no entry: only the delivery wait adds and removes keys.
void recordHideSettlements(const QHash<QString, std::int32_t>& reported, QSet<QString>& handled,
                           QHash<QString, std::int32_t>& outcomes);

}  // namespace vesk::kit
