// Min and max over the repetitions of a benchmark, next to Google Benchmark's mean and median: the
// goals are ratios against a baseline timed in the same run, and their spread is part of the
// figure. Use as BENCHMARK(...)->Repetitions(n)->Apply(withMinAndMax).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace vesk::bench {

inline void withMinAndMax(benchmark::internal::Benchmark* benchmark) {
    benchmark->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

}  // namespace vesk::bench
