// The back-off of the network work: reconnect and enrolment delays, the random spread applied to
// them, the clamp of a service's Retry-After, and the interval of the sync retry timer.
//
// Contract: pure functions over the counters they are given; every duration comes from KitTimings
// and every random choice from the RandomSource passed in, so a test fixes both. Delays are
// milliseconds and never negative.
//
// The counters: slowCount is the number of slow (doubling) delays handed out since the last reset,
// quickCount the number of quick ones. The network work resets both after the first completed sync
// of a connection, on a reconnect after a restored path, and when a restored path ends a wait.
#pragma once

#include "kit/random_source.h"
#include "kit/timings.h"

#include <cstdint>
#include <optional>

namespace vesk::kit {

struct ReconnectPacing {
    std::int32_t slowCount = 0;
    std::int32_t quickCount = 0;

    bool operator==(const ReconnectPacing&) const = default;
};

// ms × (0.75 + 0.5 × u) with u uniform in [0, 1) from the top 53 bits of one random value,
// truncated toward zero: the spread runs from 75 % up to, but not including, 125 %.
std::int64_t applyJitter(std::int64_t ms, RandomSource& random);

// The base delay of the slow step n: base × 2^min(n, 5), at most the cap.
std::int64_t slowStepDelay(std::int32_t step, const KitTimings& timings);

// The next reconnect delay, jittered. A quick retry (quick, fewer than five used) doubles from the
// base at most twice; once quick retries are used up the slow steps continue from at least the
// fourth (8 s with the defaults).
std::int64_t reconnectDelay(ReconnectPacing& pacing, bool quick, const KitTimings& timings, RandomSource& random);

// The pause before the next enrolment try: the service's Retry-After (seconds) clamped to the
// Retry-After range and not jittered, otherwise the jittered slow step. Counts one slow step
// either way.
std::int64_t enrollmentRetryDelay(ReconnectPacing& pacing, std::optional<std::int64_t> retryAfterSeconds,
                                  const KitTimings& timings, RandomSource& random);

// Retry-After seconds as milliseconds within [retryAfterFloorMs, retryAfterCeilingMs]. The seconds
// are clamped to the ceiling before they are multiplied, so no value can overflow.
std::int64_t retryAfterDelay(std::int64_t seconds, const KitTimings& timings);

// The sync retry timer's interval: starts at syncRetryFirstMs, doubles with every arming up to
// syncRetryCapMs, and returns to the start after a sync that leaves no work or on a delivery
// request.
class SyncRetryPacing {
public:
    explicit SyncRetryPacing(const KitTimings& timings) : timings_(timings), next_(timings.syncRetryFirstMs) {}

    // The interval for this arming; the next one is doubled.
    std::int64_t arm();
    void reset() { next_ = timings_.syncRetryFirstMs; }
    std::int64_t next() const { return next_; }

private:
    KitTimings timings_;
    std::int64_t next_;
};

}  // namespace vesk::kit
