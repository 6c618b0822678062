// One frame of the job system, 45 empty jobs spread over the main thread and five workers as the
// game's table spreads them, against the same 45 calls made directly one after another on one
// thread and against the frame that the main thread runs alone: the cost of the hand-shake and the
// waits for dependencies, timed in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/app/job_queue.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/cvar.h"
#include "orvix/runtime/thread_state.h"
#include "bridge/guest_global.h"
#include "game/core/heap.h"
#include "support/ratio.h"
#include "tests/support/game_clock_start.h"
#include "tests/support/guest_program.h"

namespace tarn::app {

uint32_t EmptyBenchJob(uint32_t) { return 0; }
TARN_GUEST_FUNCTION(EmptyBenchJob);

namespace {

struct TableEntry {
  uint8_t thread;
  uint8_t dependency_count;
  uint8_t dependencies[3];
};

// The game's frame table: the thread of each of the 45 jobs and the jobs it waits for.
constexpr TableEntry kFrameTable[] = {
    {0, 0, {}},  {0, 0, {}},  {0, 0, {}},  {0, 0, {}},  {1, 1, {2}},  {0, 1, {4}},  {4, 1, {5}},  {4, 0, {}},
    {4, 0, {}},  {4, 0, {}},  {5, 1, {8}},  {2, 1, {1}},  {0, 1, {11}}, {0, 0, {}},  {1, 1, {13}}, {2, 1, {5}},
    {0, 1, {15}}, {0, 0, {}},  {2, 0, {}},  {2, 0, {}},  {2, 1, {16}}, {2, 0, {}},  {3, 1, {20}}, {2, 1, {22}},
    {2, 0, {}},  {2, 1, {17}}, {2, 0, {}},  {0, 0, {}},  {0, 0, {}},  {0, 1, {7}},  {0, 0, {}},  {1, 1, {29}},
    {0, 1, {31}}, {0, 0, {}},  {0, 0, {}},  {0, 0, {}},  {0, 0, {}},  {4, 1, {36}}, {0, 3, {19, 36, 8}},
    {0, 2, {9, 10}}, {0, 0, {}}, {4, 1, {40}}, {0, 0, {}}, {0, 0, {}}, {0, 0, {}},
};
constexpr uint32_t kJobs = sizeof(kFrameTable) / sizeof(kFrameTable[0]);
static_assert(kJobs == 45);

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "job system bench: %s\n", what);
  std::abort();
}

// Guest memory, the program's routines and the kernel's threads, with the bench's thread as the
// game's main thread on a stack from the kernel's range, where the workers' stacks come from too.
struct Setup {
  test::GuestProgram program{"job system bench", test::GuestProgram::kDefaultStackSize,
                             test::GuestProgram::Kernel::kStarted};
  uint32_t queue = 0;

  Setup() {
    program.table().Seal();
    StartClock();
    queue = orvix::console::GuestMalloc(sizeof(JobQueue));
    if (queue == 0) Fail("no room for the job queue");
    orvix::console::GuestMemset(queue, 0, sizeof(JobQueue));
    JobThreadsCreate(queue);
    JobSystemPublish(queue);
    for (uint32_t i = 0; i < kJobs; ++i) {
      if (JobCreate(queue, 0, 0, 0, TARN_GUEST_ADDRESS(EmptyBenchJob), 0, i, kFrameTable[i].thread, 0) != int32_t(i)) {
        Fail("a job was refused");
      }
    }
    for (uint32_t i = 0; i < kJobs; ++i) {
      for (uint32_t d = 0; d < kFrameTable[i].dependency_count; ++d) {
        JobAddDependency(queue, i, kFrameTable[i].dependencies[d]);
      }
    }
  }

  void StartClock() {
    const uint32_t rate = orvix::console::GuestMalloc(sizeof(core::ClockRate));
    const uint32_t clock = orvix::console::GuestMalloc(sizeof(core::GameClock));
    if (rate == 0 || clock == 0) Fail("no room for the game clock");
    orvix::console::GuestMemset(rate, 0, sizeof(core::ClockRate));
    orvix::console::GuestMemset(clock, 0, sizeof(core::GameClock));
    tarn::test::GameClockStartNow(rate, clock);
  }

  void Frame() { JobRunMain(queue, 0); }
  void DirectCalls() {
    const uint32_t target = TARN_GUEST_ADDRESS(EmptyBenchJob);
    for (uint32_t i = 0; i < kJobs; ++i) benchmark::DoNotOptimize(bridge::GuestInvoke<uint32_t>(target, 0u));
  }
};

Setup& Shared() {
  static Setup* setup = new Setup;  // the workers never end: the setup stays for the process
  orvix::runtime::ThreadState::Bind(setup->program.thread());
  return *setup;
}

void BM_JobFrame(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Frame();
  state.SetItemsProcessed(int64_t(state.iterations()) * kJobs);
}
BENCHMARK(BM_JobFrame)->UseRealTime();

void BM_DirectCalls(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.DirectCalls();
  state.SetItemsProcessed(int64_t(state.iterations()) * kJobs);
}
BENCHMARK(BM_DirectCalls);

// Frames are timed in many rounds of milliseconds; the median round counts.
constexpr int kRounds = 41;

// The same table run by the main thread alone (workers disabled: no hand-shake, no job mutex), with
// the same timelines, profile and frame-rate sample: what the frame costs without its threads.
void SingleThreadFrame(Setup& s) {
  JobQueue& q = core::GuestRef<JobQueue>(s.queue);
  q.workers_enabled = 0;  // between frames the workers wait for the frame start either way
  s.Frame();
  q.workers_enabled = 1;
}

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Frames each started a gap after the last one ended, as in the game, where the rest of the main
// loop runs between frames: the median frame, and the processor time the workers spent a frame
// (the process's less the main thread's, which sleeps through the gap), with the idle workers'
// frame-start watch set to watch_microseconds.
struct FramesAfterGap {
  double frame = 0;
  double worker_cpu = 0;
};
FramesAfterGap FramesAfter(Setup& s, std::chrono::microseconds gap, const char* watch_microseconds) {
  const std::string kept = orvix::cvar::GetFlagByName("job_frame_start_spin_microseconds").value_or("4000");
  if (!orvix::cvar::SetFlagByName("job_frame_start_spin_microseconds", watch_microseconds)) Fail("no frame-start watch");
  constexpr int kFrames = 200;
  for (int i = 0; i < 10; ++i) s.Frame();  // the watches' miss counts settle on the new length
  std::vector<double> frames;
  const double process_from = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double main_from = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (int i = 0; i < kFrames; ++i) {
    std::this_thread::sleep_for(gap);
    const auto start = std::chrono::steady_clock::now();
    s.Frame();
    frames.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const double workers = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process_from) - (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main_from);
  orvix::cvar::SetFlagByName("job_frame_start_spin_microseconds", kept);
  return {orvix::bench::MedianOf(frames), workers / kFrames};
}

// Jobs that a frame did not run exactly once, as the direct calls make each call once: read from
// the threads' timelines of the frame.
uint64_t JobsNotRunOnce(Setup& s) {
  s.Frame();
  const JobQueue& q = core::GuestRef<JobQueue>(s.queue);
  uint32_t runs[kJobs] = {};
  for (const JobThreadTimeline& tl : q.frame.timelines) {
    for (uint32_t e = 0; e < std::min<uint32_t>(tl.entry_count, kJobTimelineCapacity); ++e) {
      if (const uint32_t job = tl.entries[e].job; job < kJobs) ++runs[job];
    }
  }
  uint64_t differing = 0;
  for (const uint32_t n : runs) differing += n != 1;
  return differing;
}

void ReportRatio() {
  Setup& s = Shared();
  orvix::bench::RequireSameResult("job system bench", "the jobs run by a frame against the direct calls",
                                  JobsNotRunOnce(s));
  // Each pair alternated, each side's round after an untimed one of its own: the frame's first
  // frames after the other side pay the workers' wake, which the frames back to back do not.
  constexpr auto kWarmed = orvix::bench::Caches::kWarmed;
  const orvix::bench::PerCallMedians t =
      orvix::bench::AlternatedLongRounds([&] { s.Frame(); }, [&] { s.DirectCalls(); }, kRounds, kWarmed);
  const orvix::bench::PerCallMedians alone =
      orvix::bench::AlternatedLongRounds([&] { s.Frame(); }, [&] { SingleThreadFrame(s); }, kRounds, kWarmed);
  const double frame = t.first, direct = t.second;
  using std::chrono::microseconds;
  const FramesAfterGap watched = FramesAfter(s, microseconds(2000), "4000");
  const FramesAfterGap asleep = FramesAfter(s, microseconds(2000), "0");
  const FramesAfterGap longer = FramesAfter(s, microseconds(6000), "4000");
  std::printf("job frame of %u empty jobs on six threads, back to back: %.1f us; on the main thread alone: %.1f us; "
              "the same calls on one thread: %.3f us (medians)\n",
              kJobs, frame * 1e6, alone.second * 1e6, direct * 1e6);
  std::printf("job frame on six threads 2 ms after the last: %.1f us, the workers' processor time %.0f us a frame "
              "(median frame); with the workers asleep between frames: %.1f us, %.0f us\n",
              watched.frame * 1e6, watched.worker_cpu * 1e6, asleep.frame * 1e6, asleep.worker_cpu * 1e6);
  std::printf("job frame on six threads 6 ms after the last, past the 4 ms watch: %.1f us, the workers' processor "
              "time %.0f us a frame\n",
              longer.frame * 1e6, longer.worker_cpu * 1e6);
  // The frame's cost is its chain of thread hand-offs, not the calls: the hand-shake's four
  // rounds between the main thread and the workers, and the longest chain of dependencies across
  // threads (seven hops in the game's table), each a hand-off of the kernel's lock and the objects'
  // state from one core to another. The hand-shake's cost is what the six threads add to the frame
  // that the main thread runs alone.
  constexpr double kDirectCallsGoal = 5000.0;
  constexpr double kPeriodShareGoal = 0.05;
  constexpr double kPeriodSeconds = 1.0 / 60.0;
  constexpr double kHandShakeGoalMicroseconds = 50.0;
  // As in the game: the rest of the main loop between frames, on a loaded machine too.
  constexpr double kFrameGoalMicroseconds = 40.0;
  orvix::bench::ReportGoal("job frame of 45 empty jobs, time over 45 direct calls", frame / direct,
                           orvix::bench::Goal::kAtMost, kDirectCallsGoal);
  orvix::bench::ReportGoal("job frame of 45 empty jobs, share of a 60 Hz period", frame / kPeriodSeconds,
                           orvix::bench::Goal::kAtMost, kPeriodShareGoal);
  orvix::bench::ReportGoal("job frame of 45 empty jobs, hand-shake's cost per frame (us)",
                           (alone.first - alone.second) * 1e6, orvix::bench::Goal::kAtMost,
                           kHandShakeGoalMicroseconds);
  orvix::bench::ReportGoal("job frame of 45 empty jobs on six threads, 2 ms after the last (us)", watched.frame * 1e6,
                           orvix::bench::Goal::kAtMost, kFrameGoalMicroseconds);
  // A frame further apart than the watch still pays the wakes: a bound against a slowdown of them.
  constexpr double kFrameAfterSleepBoundMicroseconds = 200.0;
  orvix::bench::ReportBound("job frame of 45 empty jobs on six threads, workers waking from their sleep (us)",
                            longer.frame * 1e6, orvix::bench::Goal::kAtMost, kFrameAfterSleepBoundMicroseconds);
  orvix::bench::PrintSpreads("frames and direct calls", t);
  orvix::bench::PrintSpreads("frames and frames on the main thread alone", alone);
}

}  // namespace
}  // namespace tarn::app

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::app::ReportRatio); }
