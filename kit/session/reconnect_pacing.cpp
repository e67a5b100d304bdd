/*
 * Works out the waits between tries. Handing out a back-off delay also raises a counter in
 * ReconnectPacing, so each such call moves the back-off on.
 */
#include "kit/session/reconnect_pacing.h"

#include "kit/limits.h"

#include <algorithm>
#include <cmath>

namespace vesk::kit {
namespace {

constexpr std::int64_t kMillisecondsPerSecond = 1000;

}  // namespace

std::int64_t applyJitter(std::int64_t ms, RandomSource& random) {
    // The top 53 bits give a fraction from 0 to just below 1, so the factor lies between 0.75 and
    // 1.25: 1000 ms becomes 750 to 1250.
    const double unit = static_cast<double>(random.nextUint64() >> 11) * 0x1.0p-53;
    const double spread = static_cast<double>(std::max<std::int64_t>(ms, 0)) * (0.75 + 0.5 * unit);
    return static_cast<std::int64_t>(std::trunc(spread));
}

std::int64_t slowStepDelay(std::int32_t step, const KitTimings& timings) {
    // Bounds the shift, however high the counter climbs.
    const std::int32_t doublings = std::clamp(step, 0, kSlowRetryDoublings);
    return std::min(timings.reconnectBaseMs << doublings, timings.reconnectCapMs);
}

std::int64_t reconnectDelay(ReconnectPacing& pacing, bool quick, const KitTimings& timings, RandomSource& random) {
    if (quick && pacing.quickCount < kQuickRetryLimit) {
        const std::int32_t doublings = std::clamp(pacing.quickCount, 0, kQuickRetryDoublings);
        ++pacing.quickCount;
        return applyJitter(timings.reconnectBaseMs << doublings, random);
    }
    // Once the quick tries are used up, the slow steps begin no lower than this one.
    if (quick) pacing.slowCount = std::max(pacing.slowCount, kSlowStepAfterQuickRetries);
    const std::int32_t step = pacing.slowCount;
    ++pacing.slowCount;
    return applyJitter(slowStepDelay(step, timings), random);
}

std::int64_t retryAfterDelay(std::int64_t seconds, const KitTimings& timings) {
    // Whole seconds that reach the ceiling; anything above adds nothing.
    const std::int64_t ceilingSeconds = timings.retryAfterCeilingMs / kMillisecondsPerSecond + 1;
    // Clamped before multiplying, so a huge value cannot overflow. A ceiling of 90500 ms allows 91
    // s, and the next line cuts 91000 to 90500.
    const std::int64_t ms = std::clamp<std::int64_t>(seconds, 0, ceilingSeconds) * kMillisecondsPerSecond;
    return std::clamp(ms, timings.retryAfterFloorMs, std::max(timings.retryAfterFloorMs, timings.retryAfterCeilingMs));
}

std::int64_t enrollmentRetryDelay(ReconnectPacing& pacing, std::optional<std::int64_t> retryAfterSeconds,
                                  const KitTimings& timings, RandomSource& random) {
    const std::int32_t step = pacing.slowCount;
    ++pacing.slowCount;
    if (retryAfterSeconds) return retryAfterDelay(*retryAfterSeconds, timings);
    return applyJitter(slowStepDelay(step, timings), random);
}

std::int64_t SyncRetryPacing::arm() {
    // Starting at 2000 with a cap of 5000, successive calls return 2000, 4000, 5000.
    const std::int64_t interval = next_;
    next_ = std::min(next_ * 2, timings_.syncRetryCapMs);
    return interval;
}

}  // namespace vesk::kit
