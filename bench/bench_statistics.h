// Min and max over the repetitions of a benchmark, next to Google Benchmark's mean and median: the
// goals are ratios against a baseline timed in the same run, and their spread is part of the
// figure. Use as BENCHMARK(...)->Repetitions(n)->Apply(withMinAndMax). A benchmark whose
// repetitions may fail one by one repeats inside its run instead (repeatInside, below).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vesk::bench {

inline void withMinAndMax(benchmark::internal::Benchmark* benchmark) {
    benchmark->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// One repetition of a benchmark repeated inside its run: its counters by name, or why it failed
// (then its counters are left out).
struct RepetitionFigures {
    std::map<std::string, double> counters;
    std::string failure;
};

// The environment switch that fails repetition n (from 1) of every benchmark repeated inside its
// run, without running it: a check that the others' figures are still reported.
inline constexpr char kFailRepetitionVariable[] = "HALVO_BENCH_FAIL_REPETITION";
inline constexpr char kFailedOnRequest[] = "failed on request (HALVO_BENCH_FAIL_REPETITION)";

// Runs `measure` `repetitions` times inside the benchmark's one run and reports, for each counter
// of the measured repetitions, its median, minimum and maximum (<name>_median, <name>_min,
// <name>_max), beside `repetitions` (how many were measured) and `failed`; the failed ones' reasons
// are the label. For benchmarks whose repetitions may fail one by one (a live service, a worker
// that does not start): the library (1.7) stops the whole program when its own repetitions of a
// benchmark disagree on the iteration count, and fails with nothing printed when the first of them
// was skipped beside later successful ones, so it is given one run alone. Register with
// Iterations(1), UseManualTime() and no Repetitions(); the run's time is the median of `timed` (a
// counter in milliseconds). When none was measured the benchmark is skipped with the reasons.
inline void repeatInside(benchmark::State& state, int repetitions, const std::string& timed,
                         const std::function<RepetitionFigures()>& measure) {
    const char* failing = std::getenv(kFailRepetitionVariable);
    const int failOnRequest = failing == nullptr ? 0 : std::atoi(failing);
    std::map<std::string, std::vector<double>> figures;
    std::string failures;
    int measured = 0;
    for (auto _ : state) {
        for (int repetition = 1; repetition <= repetitions; ++repetition) {
            RepetitionFigures outcome;
            if (repetition == failOnRequest) {
                outcome.failure = kFailedOnRequest;
            } else {
                outcome = measure();
            }
            if (!outcome.failure.empty()) {
                if (!failures.empty()) failures.append("; ");
                failures.append("repetition ").append(std::to_string(repetition)).append(": ").append(outcome.failure);
                continue;
            }
            ++measured;
            for (const auto& [name, value] : outcome.counters) figures[name].push_back(value);
        }
        if (measured == 0) {
            state.SkipWithError(("no repetition was measured: " + failures).c_str());
            break;
        }
        const auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            const std::size_t middle = values.size() / 2;
            return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
        };
        const auto timedFigures = figures.find(timed);
        state.SetIterationTime(timedFigures == figures.end() ? 0 : median(timedFigures->second) / 1e3);
        for (const auto& [name, values] : figures) {
            state.counters[name + "_median"] = median(values);
            state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
            state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
        }
    }
    state.counters["repetitions"] = measured;
    state.counters["failed"] = repetitions - measured;
    if (!failures.empty()) state.SetLabel(failures);
}

// A measured wall-clock duration in milliseconds, the unit of the timing counters.
inline double millisecondsOf(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace vesk::bench
