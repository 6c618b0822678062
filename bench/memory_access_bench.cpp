// The guest memory's access check, which every library call and packet makes before it touches
// guest memory: on one thread, and on six threads at once as the game's threads make it.
#include <benchmark/benchmark.h>

#include <atomic>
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
// a round on six start the same way, and no round pays for making its threads. Each thread times
// its own checks, from the moment the last of the round's threads is awake, so that a round's
// time is the checks' and not the wake of six sleeping threads one after another.
class Checkers {
 public:
  explicit Checkers(orvix::memory::Memory& memory) : memory_(memory), seconds_(kThreads) {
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
  // `threads` threads from the first'th on each make their checks at once; returns the seconds each
  // took.
  std::vector<double> Round(int first, int threads) {
    std::unique_lock<std::mutex> lock(mutex_);
    first_ = first;
    active_ = threads;
    pending_ = threads;
    awake_.store(0);
    ++generation_;
    released_.notify_all();
    if (!done_.wait_for(lock, std::chrono::seconds(30), [this] { return pending_ == 0; })) {
      std::fprintf(stderr, "memory access bench: the checking threads did not finish\n");
      std::exit(1);
    }
    std::vector<double> seconds;
    for (int t = 0; t < threads; ++t) seconds.push_back(seconds_[size_t((first + t) % kThreads)]);
    return seconds;
  }

 private:
  void Run(int index) {
    uint64_t seen = 0;
    for (;;) {
      int active = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Idle between rounds: the wait is renewed, each one bounded.
        while (!released_.wait_for(lock, std::chrono::milliseconds(100), [&] { return generation_ != seen; })) {
        }
        seen = generation_;
        if (stopping_) return;
        if ((index - first_ + kThreads) % kThreads >= active_) continue;
        active = active_;
      }
      awake_.fetch_add(1);
      while (awake_.load() < active) {
      }
      const auto start = std::chrono::steady_clock::now();
      Checks(memory_, kChecksPerThread);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::lock_guard<std::mutex> lock(mutex_);
      seconds_[size_t(index)] = seconds;
      if (--pending_ == 0) done_.notify_one();
    }
  }

  orvix::memory::Memory& memory_;
  std::mutex mutex_;
  std::condition_variable released_, done_;
  std::atomic<int> awake_{0};
  uint64_t generation_ = 0;
  int first_ = 0, active_ = 0, pending_ = 0;
  bool stopping_ = false;
  std::vector<double> seconds_;
  std::vector<std::thread> threads_;
};

void ReportRatio() {
  Checkers checkers(Memory().memory);
  // Rounds of one thread and of six alternated, the order swapped every round, each after an
  // untimed round of its own: the median of every thread's time over its checks. A thread that the
  // loaded machine stops for a while moves one time of six, not the round's; the round on one thread
  // goes to each of the six in turn, so that both sides run on the same threads and cores.
  constexpr int kRounds = 21;
  std::vector<double> one_thread, six_threads;
  const auto round_of = [&](int first, int threads, std::vector<double>& times) {
    checkers.Round(first, threads);
    const std::vector<double> seconds = checkers.Round(first, threads);
    times.insert(times.end(), seconds.begin(), seconds.end());
  };
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) {
      round_of(round % kThreads, 1, one_thread);
      round_of(0, kThreads, six_threads);
    } else {
      round_of(0, kThreads, six_threads);
      round_of(round % kThreads, 1, one_thread);
    }
  }
  orvix::bench::PerCallMedians t;
  t.first = orvix::bench::MedianOf(one_thread);
  t.second = orvix::bench::MedianOf(six_threads);
  t.first_spread = orvix::bench::SpreadOf(one_thread, t.first);
  t.second_spread = orvix::bench::SpreadOf(six_threads, t.second);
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
