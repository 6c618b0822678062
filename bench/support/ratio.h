// Timing both sides of a comparison in one run, so that the ratio holds on whatever machine runs it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <sys/personality.h>
#include <unistd.h>

namespace orvix::bench {

// A benchmark of F, run once an iteration with its stores kept, counting `items` an iteration;
// `prepare` runs before the timed loop so that a lazy set-up is not timed.
template <void (*Prepare)(), void (*F)(), int64_t kItems>
void ItemsBenchmark(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    F();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

inline double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Largest minus smallest over the median: how far a side's rounds moved.
inline double SpreadOf(const std::vector<double>& values, double median) {
  return (*std::max_element(values.begin(), values.end()) - *std::min_element(values.begin(), values.end())) / median;
}

// Seconds per call of f: the median of `rounds` rounds of `calls` calls each (a best-of would keep
// the one lucky round and move with the machine's noise). A ratio of two sides times them with
// AlternatedSecondsPerCall instead, so that drifts fall on both.
template <typename F>
double SecondsPerCall(F&& f, int calls, int rounds = 1) {
  std::vector<double> per_call;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    per_call.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls);
  }
  return MedianOf(std::move(per_call));
}

// Where a side's data stands in the caches when its round starts: as the other side left it, or
// after one untimed call of its own, so that both sides start every round in the same state.
enum class Caches { kAsLeft, kWarmed };

// Two sides timed one call each per round, in alternation (the order swapped every round), so that
// drifts of the machine fall on both: each side's median and its spread (largest minus smallest
// over the median).
struct AlternatedTiming {
  double first_median = 0;
  double second_median = 0;
  double first_spread = 0;
  double second_spread = 0;
};

template <typename First, typename Second>
AlternatedTiming TimeAlternated(First&& first, Second&& second, int rounds, Caches caches = Caches::kAsLeft) {
  auto seconds_of = [caches](auto& f) {
    if (caches == Caches::kWarmed) f();
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> a;
  std::vector<double> b;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      a.push_back(seconds_of(first));
      b.push_back(seconds_of(second));
    } else {
      b.push_back(seconds_of(second));
      a.push_back(seconds_of(first));
    }
  }
  AlternatedTiming t;
  t.first_median = MedianOf(a);
  t.second_median = MedianOf(b);
  t.first_spread = SpreadOf(a, t.first_median);
  t.second_spread = SpreadOf(b, t.second_median);
  return t;
}

// Calls of f that make a round of at least `seconds` (two milliseconds unless said): a round of a
// few microseconds sits at the clock's grain and moves with whatever ran just before it. The
// first call, which pays for cold caches and lazy set-up, is not counted.
template <typename F>
int CallsForRound(F&& f, double seconds = 2e-3) {
  f();
  return std::max(1, int(std::ceil(seconds / SecondsPerCall(f, 8, 5))));
}

// Seconds per call of each side: first_calls calls of first and second_calls of second a round,
// the medians over alternated rounds, and each side's spread over its rounds.
struct PerCallMedians {
  double first = 0;
  double second = 0;
  double first_spread = 0;
  double second_spread = 0;
};
template <typename First, typename Second>
PerCallMedians AlternatedSecondsPerCall(First&& first, int first_calls, Second&& second, int second_calls, int rounds = 21,
                                        Caches caches = Caches::kAsLeft) {
  const AlternatedTiming t = TimeAlternated(
      [&] {
        for (int i = 0; i < first_calls; ++i) first();
      },
      [&] {
        for (int i = 0; i < second_calls; ++i) second();
      },
      rounds, caches);
  return {t.first_median / first_calls, t.second_median / second_calls, t.first_spread, t.second_spread};
}

// The same with each side's calls a round chosen by CallsForRound.
template <typename First, typename Second>
PerCallMedians AlternatedLongRounds(First&& first, Second&& second, int rounds = 21,
                                              Caches caches = Caches::kAsLeft) {
  const int first_calls = CallsForRound(first);
  const int second_calls = CallsForRound(second);
  return AlternatedSecondsPerCall(first, first_calls, second, second_calls, rounds, caches);
}

// One line under a row of how steady its two sides were: "  <what>: spreads X% and Y%".
inline void PrintSpreads(const char* what, const PerCallMedians& t) {
  std::printf("  %s: spreads %.1f%% and %.1f%% over the rounds\n", what, 100 * t.first_spread, 100 * t.second_spread);
}

// Both sides of a ratio must give the same result before they are timed, or the ratio says
// nothing: a difference ends the benchmark with an error, which scripts/bench.sh reports.
inline void RequireSameResult(const char* bench, const char* what, uint64_t differing) {
  if (differing == 0) return;
  std::fprintf(stderr, "%s: %s: %llu values differ between the two sides\n", bench, what,
               static_cast<unsigned long long>(differing));
  std::exit(1);
}

// The same for results that may differ by rounding: the largest difference within the tolerance.
inline void RequireAgreement(const char* bench, const char* what, double largest_difference, double tolerance) {
  if (largest_difference <= tolerance) return;
  std::fprintf(stderr, "%s: %s: the two sides differ by up to %.3g (tolerance %.3g)\n", bench, what,
               largest_difference, tolerance);
  std::exit(1);
}

enum class Goal { kAtLeast, kAtMost };

// Prints a measured ratio beside its goal on a line of its own ("goal | path | measured | goal |
// verdict"), which scripts/bench.sh gathers into the table that ends `make bench`.
inline void ReportGoal(const char* path, double measured, Goal kind, double goal) {
  const bool met = kind == Goal::kAtLeast ? measured >= goal : measured <= goal;
  std::printf("goal | %s | %.3f | %s %.2f | %s\n", path, measured, kind == Goal::kAtLeast ? "at least" : "at most",
              goal, met ? "met" : "missed");
  // Out at once: a bench that reports before its benchmarks run would otherwise have the line
  // flushed into the middle of a line the benchmark library writes to the other stream.
  std::fflush(stdout);
}

// Prints a measured ratio beside a regression bound on a line of its own ("bound | path | measured |
// bound | verdict"): a bound guards against a slowdown, taken from what was measured where no goal of
// what a fast implementation reaches was set, so scripts/bench.sh keeps it out of the goals' table.
inline void ReportBound(const char* path, double measured, Goal kind, double bound) {
  const bool within = kind == Goal::kAtLeast ? measured >= bound : measured <= bound;
  std::printf("bound | %s | %.3f | %s %.2f | %s\n", path, measured, kind == Goal::kAtLeast ? "at least" : "at most",
              bound, within ? "within" : "exceeded");
  std::fflush(stdout);
}

// Reports the ratio of Work to Anchor, `calls` calls of each a round over alternated rounds.
template <void (*Work)(), void (*Anchor)()>
void ReportAlternatedRatio(const char* path, int calls, Goal kind, double goal, int rounds = 15) {
  const AlternatedTiming t = TimeAlternated(
      [calls] {
        for (int i = 0; i < calls; ++i) Work();
      },
      [calls] {
        for (int i = 0; i < calls; ++i) Anchor();
      },
      rounds);
  ReportGoal(path, t.first_median / t.second_median, kind, goal);
}

// The one set-up of a bench, made on first use and shared by its benchmarks and its report.
template <typename Setup>
Setup& SharedSetup() {
  static Setup setup;
  return setup;
}

// A benchmark of F over the shared set-up, its stores kept, counting `items` an iteration.
template <typename Setup, void (*F)(Setup&), int64_t kItems>
void SharedSetupBenchmark(benchmark::State& state) {
  Setup& setup = SharedSetup<Setup>();
  for (auto _ : state) {
    F(setup);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

// One line of a timed pair, the work beside the floor it is held against (a memcpy of the same
// bytes, as a rule): "<work>: X ms (Y ns a <unit>), <floor> Z ms: Nx". No unit leaves out the cost of
// one.
inline void PrintAgainstFloor(const char* work, double seconds, uint64_t units, const char* unit, const char* floor,
                              double floor_seconds) {
  std::printf("%s: %.3f ms", work, seconds * 1e3);
  if (unit != nullptr && units != 0) std::printf(" (%.0f ns a %s)", seconds * 1e9 / double(units), unit);
  std::printf(", %s %.4f ms: %.1fx\n", floor, floor_seconds * 1e3, seconds / floor_seconds);
}

// Starts the program again with its address space laid out as in every other run: where the
// stack, the heap and the mappings fall against each other moves a side's time, by a quarter for
// some rows, and a randomised layout draws it anew at every run. Keeps going as it is when the
// system refuses.
inline void FixAddressLayout(char** argv) {
  const int persona = personality(0xffffffff);
  if (persona == -1 || (persona & ADDR_NO_RANDOMIZE) != 0) return;
  if (personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) == -1) return;
  std::fflush(nullptr);  // what static set-up printed is not lost with the image
  execv("/proc/self/exe", argv);
  std::fprintf(stderr, "%s: not started again with a fixed address layout; timings may move between runs\n",
               argv[0]);
}

// Runs the registered benchmarks, then `report`, which prints the ratios it times itself.
inline int RunThenReport(int argc, char** argv, void (*report)()) {
  FixAddressLayout(argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  report();
  benchmark::Shutdown();
  return 0;
}

}  // namespace orvix::bench
