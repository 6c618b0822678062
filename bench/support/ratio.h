// Timing both sides of a comparison in one run, so that the ratio holds on whatever machine runs it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace orvix::bench {

// Seconds per call of f: the best of `rounds` rounds of `calls` calls each, so that both sides of a
// ratio see the same warm caches.
template <typename F>
double SecondsPerCall(F&& f, int calls, int rounds = 1) {
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls);
  }
  return best;
}

// Runs the registered benchmarks, then `report`, which prints the ratios it times itself.
inline int RunThenReport(int argc, char** argv, void (*report)()) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  report();
  benchmark::Shutdown();
  return 0;
}

}  // namespace orvix::bench
