// The guest memory's access check, which every library call and packet makes before it touches
// guest memory: on one thread, and on six threads at once as the game's threads make it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "support/ratio.h"
#include "orvix/memory/memory.h"

namespace {

constexpr uint32_t kRange = 0x40000000;
constexpr uint32_t kRangeSize = 0x10000;
constexpr int kThreads = 6;
constexpr int kChecksPerThread = 2'000'000;

struct Setup {
  orvix::memory::Memory memory;
  Setup() {
    if (!memory.Initialize() || !memory.Commit(kRange, kRangeSize)) std::abort();
  }
};

Setup& Memory() { return orvix::bench::SharedSetup<Setup>(); }

// Checks of eight bytes over the range's pages, as the calls check their records.
void Checks(orvix::memory::Memory& memory, int count) {
  for (int i = 0; i < count; ++i) {
    benchmark::DoNotOptimize(memory.IsAccessible(kRange + uint32_t(i % 16) * 0x1000 + 8, 8));
  }
}

void BM_AccessCheck(benchmark::State& state) {
  orvix::memory::Memory& memory = Memory().memory;
  for (auto _ : state) Checks(memory, 1);
}
BENCHMARK(BM_AccessCheck)->Threads(1)->Threads(kThreads)->UseRealTime();

// Seconds per check when threads threads check at once.
double SecondsPerCheck(int threads) {
  orvix::memory::Memory& memory = Memory().memory;
  return orvix::bench::SecondsPerCall(
      [&] {
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) running.emplace_back([&] { Checks(memory, kChecksPerThread); });
        for (std::thread& thread : running) thread.join();
      },
      1, 5) /
         kChecksPerThread;
}

void ReportRatio() {
  const double one = SecondsPerCheck(1);
  const double six = SecondsPerCheck(kThreads);
  std::printf("guest memory access check: %.1f ns a check on one thread, %.1f ns on each of %d threads at once\n",
              one * 1e9, six * 1e9, kThreads);
  // Checks that share nothing but the page table scale with the threads.
  orvix::bench::ReportGoal("guest memory access check, six threads at once / one thread", six / one,
                           orvix::bench::Goal::kAtMost, 2.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
