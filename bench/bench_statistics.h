// Min and max over the repetitions of a benchmark, next to Google Benchmark's mean and median: the
// goals are ratios against a baseline timed in the same run, and their spread is part of the
// figure. Use as BENCHMARK(...)->Repetitions(n)->Apply(withMinAndMax).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace vesk::bench {

inline void withMinAndMax(benchmark::internal::Benchmark* benchmark) {
    benchmark->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// A measured wall-clock duration in milliseconds, the unit of the timing counters.
inline double millisecondsOf(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace vesk::bench
