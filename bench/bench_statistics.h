// Min and max over the repetitions of a benchmark, next to Google Benchmark's mean and median: the
// goals are ratios against a baseline timed in the same run, and their spread is part of the
// figure. Use as BENCHMARK(...)->Repetitions(n)->Apply(withMinAndMax).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace vesk::bench {

inline void withMinAndMax(benchmark::internal::Benchmark* benchmark) {
    benchmark->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// Skips the current repetition with `why` from inside its timing loop, so that it reports the
// iteration count of the others: the library (1.7) stops the whole program when the repetitions of
// a repeated benchmark disagree on it, as a skip before the loop makes them. (It also fails on a
// skipped first repetition beside later successful ones, which nothing on this side avoids.) Return
// right after the call.
inline void skipRepetition(benchmark::State& state, const std::string& why) {
    for (auto _ : state) {
        state.SkipWithError(why.c_str());
        break;
    }
}

// A measured wall-clock duration in milliseconds, the unit of the timing counters.
inline double millisecondsOf(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace vesk::bench
