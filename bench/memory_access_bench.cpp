// The guest memory's access check, which every library call and packet makes before it touches
// guest memory: on one thread, and on six threads at once as the game's threads make it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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

// Threads made once that check together each time they are released: a round on one thread and
// a round on six start the same way, and no round pays for making its threads or has its first
// thread checking before its last one exists.
class Checkers {
 public:
  explicit Checkers(orvix::memory::Memory& memory) : memory_(memory) {
    for (int t = 0; t < kThreads; ++t) threads_.emplace_back([this, t] { Run(t); });
  }
  ~Checkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      ++generation_;
    }
    released_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  // The first `threads` threads each make their checks; returns when all of them are done.
  void Round(int threads) {
    std::unique_lock<std::mutex> lock(mutex_);
    active_ = threads;
    pending_ = threads;
    ++generation_;
    released_.notify_all();
    if (!done_.wait_for(lock, std::chrono::seconds(30), [this] { return pending_ == 0; })) {
      std::fprintf(stderr, "memory access bench: the checking threads did not finish\n");
      std::exit(1);
    }
  }

 private:
  void Run(int index) {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Idle between rounds: the wait is renewed, each one bounded.
        while (!released_.wait_for(lock, std::chrono::milliseconds(100), [&] { return generation_ != seen; })) {
        }
        seen = generation_;
        if (stopping_) return;
        if (index >= active_) continue;
      }
      Checks(memory_, kChecksPerThread);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--pending_ == 0) done_.notify_one();
    }
  }

  orvix::memory::Memory& memory_;
  std::mutex mutex_;
  std::condition_variable released_, done_;
  uint64_t generation_ = 0;
  int active_ = 0, pending_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

void ReportRatio() {
  Checkers checkers(Memory().memory);
  // Rounds of one thread and of six alternated, the medians per check.
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(
      [&] { checkers.Round(1); }, 1, [&] { checkers.Round(kThreads); }, 1, 21, orvix::bench::Caches::kWarmed);
  const double one = t.first / kChecksPerThread;
  const double six = t.second / kChecksPerThread;
  std::printf("guest memory access check: %.1f ns a check on one thread, %.1f ns on each of %d threads at once\n",
              one * 1e9, six * 1e9, kThreads);
  // Checks that share nothing but the page table scale with the threads.
  orvix::bench::ReportGoal("guest memory access check, six threads at once / one thread", six / one,
                           orvix::bench::Goal::kAtMost, 2.0);
  orvix::bench::PrintSpreads("one thread and six", t);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
