// Timing both sides of a comparison in one run, so that the ratio holds on whatever machine runs it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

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

enum class Goal { kAtLeast, kAtMost };

// Prints a measured ratio beside its goal on a line of its own ("goal | path | measured | goal |
// verdict"), which scripts/bench.sh gathers into the table that ends `make bench`.
inline void ReportGoal(const char* path, double measured, Goal kind, double goal) {
  const bool met = kind == Goal::kAtLeast ? measured >= goal : measured <= goal;
  std::printf("goal | %s | %.3f | %s %.2f | %s\n", path, measured, kind == Goal::kAtLeast ? "at least" : "at most",
              goal, met ? "met" : "missed");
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
