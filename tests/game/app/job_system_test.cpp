// The job system with its real workers: a table of recording guest routines runs many frames
// through JobRunMain, and the records show each thread's order and every dependency's end before
// its dependent's start.
#include "game/app/job_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/job_profile.h"
#include "game/render/render_frame_arena.h"
#include "orvix/console/mutexes.h"
#include "orvix/console/thread_local_storage.h"
#include "orvix/console/threads.h"
#include "orvix/cvar.h"
#include "orvix/kernel/xthread.h"
#include "tests/game/app/job_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_spin.h"

namespace tarn::app {

// What the recording jobs saw: one run each, with a sequence number at its start and at its end.
struct JobRun {
  uint32_t job;
  uint32_t thread;
  uint64_t start;
  uint64_t end;
  uint32_t slot_value;  // the thread's value of the render frame arena's slot
};

std::mutex g_runs_mutex;
std::vector<JobRun> g_runs;
std::atomic<uint64_t> g_sequence{0};
std::atomic<bool> g_block_released{false};
std::atomic<uint32_t> g_work_sink{0};

namespace {

// The hardware thread the calling guest thread was pinned to; the test's thread is the main one.
uint32_t HardwareThread() {
  const orvix::kernel::XThread* self = orvix::kernel::XThread::GetCurrentThread();
  return self ? self->active_cpu() : 0;
}

void Record(uint32_t spin) {
  const uint32_t thread = HardwareThread();
  const JobQueue& q = core::GuestRef<JobQueue>(*g_job_system);
  const uint32_t job = uint32_t(int32_t(orvix::load_shared_be(q.current_job[thread])));
  const uint64_t start = g_sequence.fetch_add(1);
  // Some work, so that a dependency that did not hold would show as overlapping runs.
  uint32_t sink = 0;
  for (uint32_t i = 0; i < spin; ++i) sink = sink * 31 + i;
  g_work_sink.store(sink, std::memory_order_relaxed);
  const uint32_t arena = *render::g_render_frame_arena;
  const uint32_t slot_value =
      arena ? orvix::console::KeTlsGetValue(core::GuestRef<render::RenderFrameArena>(arena).thread_slot) : 0;
  const uint64_t end = g_sequence.fetch_add(1);
  std::lock_guard lock(g_runs_mutex);
  g_runs.push_back({job, thread, start, end, slot_value});
}

}  // namespace

uint32_t RecordingJob(uint32_t) {
  Record(0);
  return 0;
}
TARN_GUEST_FUNCTION(RecordingJob);

uint32_t SlowRecordingJob(uint32_t) {
  Record(20000);
  return 0;
}
TARN_GUEST_FUNCTION(SlowRecordingJob);

// Holds its thread until the test lets it go (at most 10 s).
uint32_t BlockingJob(uint32_t) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!g_block_released && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Record(0);
  return 0;
}
TARN_GUEST_FUNCTION(BlockingJob);

namespace {

using namespace std::chrono_literals;

struct TableEntry {
  uint8_t thread;
  bool restricted;
  std::vector<uint32_t> dependencies;
};

// The game's frame table: threads, restricted-frame flags and dependencies by index.
const std::vector<TableEntry> kFrameTable = {
    {0, true, {}},  {0, false, {}}, {0, false, {}},     {0, false, {}},    {1, false, {2}},  {0, false, {4}},
    {4, false, {5}}, {4, false, {}}, {4, false, {}},    {4, false, {}},    {5, false, {8}},  {2, false, {1}},
    {0, true, {11}}, {0, true, {}},  {1, true, {13}},   {2, true, {5}},    {0, true, {15}},  {0, true, {}},
    {2, true, {}},  {2, false, {}}, {2, false, {16}},   {2, false, {38}},  {3, false, {20, 38}}, {2, false, {22}},
    {2, false, {}}, {2, true, {17, 38}}, {2, true, {}},     {0, false, {}},    {0, false, {}},   {0, false, {7}},
    {0, false, {}}, {1, false, {29}}, {0, false, {31}}, {0, false, {}},    {0, false, {}},   {0, false, {}},
    {0, false, {}}, {4, false, {36, 38}}, {0, false, {19, 36, 10}}, {0, false, {9, 10}}, {0, false, {}},
    {4, true, {40}}, {0, false, {}}, {0, true, {}},     {0, true, {}},
};

class JobSystemTest : public test::GuestThreadsTest {
 protected:
  void SetUp() override {
    GuestThreadsTest::SetUp();
    {
      std::lock_guard lock(g_runs_mutex);
      g_runs.clear();
    }
    g_block_released = false;
    SetUpArena();
    queue_ = Zeroed(sizeof(JobQueue));
    ASSERT_EQ(JobThreadsCreate(queue_), 1u);
  }
  void TearDown() override {
    g_block_released = true;
    GuestThreadsTest::TearDown();
  }

  // The render frame arena with its slot, which every worker clears when it starts.
  void SetUpArena() {
    arena_ = Zeroed(sizeof(render::RenderFrameArena));
    slot_ = orvix::console::KeTlsAlloc();
    ASSERT_LT(slot_, orvix::console::kTlsSlotCount);
    At<render::RenderFrameArena>(arena_).thread_slot = slot_;
    *render::g_render_frame_arena = arena_;
  }

  JobQueue& Q() { return At<JobQueue>(queue_); }

  void Publish() { JobSystemPublish(queue_); }

  void Register(const std::vector<TableEntry>& table, uint32_t function = TARN_GUEST_ADDRESS(RecordingJob)) {
    for (uint32_t i = 0; i < table.size(); ++i) {
      const uint16_t flags = table[i].restricted ? kJobRunsWhenRestricted : 0;
      ASSERT_EQ(JobCreate(queue_, 0, 0xFF000000 | i, i == 9, function, 0, i, table[i].thread, flags), int32_t(i));
    }
    for (uint32_t i = 0; i < table.size(); ++i) {
      for (uint32_t d : table[i].dependencies) ASSERT_GT(JobAddDependency(queue_, i, d), 0);
    }
  }

  std::vector<JobRun> TakeRuns() {
    std::lock_guard lock(g_runs_mutex);
    return std::exchange(g_runs, {});
  }

  // Every expected job ran once on its thread, each thread in table order, and every dependency
  // ended before its dependent started.
  void CheckFrame(const std::vector<TableEntry>& table, bool restricted, int frame) {
    const std::vector<JobRun> runs = TakeRuns();
    std::map<uint32_t, JobRun> by_job;
    for (const JobRun& run : runs) {
      EXPECT_TRUE(by_job.emplace(run.job, run).second) << "job " << run.job << " ran twice in frame " << frame;
    }
    for (uint32_t i = 0; i < table.size(); ++i) {
      const bool expected = !restricted || table[i].restricted;
      ASSERT_EQ(by_job.count(i), expected ? 1u : 0u) << "job " << i << " in frame " << frame;
      if (!expected) continue;
      const JobRun& run = by_job[i];
      EXPECT_EQ(run.thread, table[i].thread) << "job " << i;
      EXPECT_EQ(run.slot_value, 0u) << "job " << i;
      for (uint32_t d : table[i].dependencies) {
        if (by_job.count(d) == 0) continue;  // skipped in a restricted frame
        EXPECT_LT(by_job[d].end, run.start) << "job " << i << " started before its dependency " << d << " ended";
      }
    }
    std::map<uint32_t, std::vector<JobRun>> by_thread;
    for (const JobRun& run : runs) by_thread[run.thread].push_back(run);
    for (auto& [thread, list] : by_thread) {
      for (size_t k = 1; k < list.size(); ++k) {
        EXPECT_LT(list[k - 1].job, list[k].job) << "thread " << thread << " out of table order";
        EXPECT_LT(list[k - 1].end, list[k].start) << "thread " << thread << " ran two jobs at once";
      }
    }
  }

  uint32_t queue_ = 0;
  uint32_t arena_ = 0;
  uint32_t slot_ = 0;
};

TEST_F(JobSystemTest, FramesRunEachThreadInTableOrderAndDependenciesFirst) {
  test::Watchdog watchdog(120s);
  Publish();
  // Slow bodies widen the windows in which a broken dependency would show.
  Register(kFrameTable, TARN_GUEST_ADDRESS(SlowRecordingJob));
  for (int frame = 0; frame < 60; ++frame) {
    JobRunMain(queue_, 0);
    CheckFrame(kFrameTable, false, frame);
    if (HasFailure()) return;
  }
  const uint32_t expected_entries[kJobThreadCount] = {24, 3, 10, 1, 6, 1};
  for (uint32_t t = 0; t < kJobThreadCount; ++t) {
    const JobThreadTimeline& tl = Q().frame.timelines[t];
    EXPECT_EQ(tl.entry_count, expected_entries[t]) << "thread " << t;
    EXPECT_EQ(tl.bar_count, expected_entries[t]);
    EXPECT_GE(tl.end_time, tl.begin_time);
    EXPECT_GE(tl.run_total, 0);
    EXPECT_GE(tl.wait_total, 0);
    for (uint32_t k = 0; k < tl.entry_count; ++k) {
      const JobTimelineEntry& e = tl.entries[k];
      EXPECT_EQ(Q().jobs[e.job].thread, t);
      EXPECT_LE(e.queued, e.start);
      EXPECT_LE(e.start, e.end);
      EXPECT_EQ(e.colour, 0xFF000000u | e.job);
    }
    EXPECT_EQ(Q().current_job[t], kJobNone);
  }
  EXPECT_GE(Q().frame.profile.max_periods, 1u);
  EXPECT_FLOAT_EQ(Q().frame_rate_latest, 60.0f);
}

TEST_F(JobSystemTest, RestrictedFramesRunOnlyFlaggedJobsAndNeverDeadlock) {
  test::Watchdog watchdog(120s);
  Publish();
  Register(kFrameTable);
  for (int frame = 0; frame < 60; ++frame) {
    const bool restricted = frame % 3 != 2;
    JobRunMain(queue_, restricted ? 1 : 0);
    CheckFrame(kFrameTable, restricted, frame);
    if (HasFailure()) return;
  }
}

// A job that waits for jobs of several other threads runs once a frame, after the last of them,
// and so do the jobs that wait for it; a chain across all six threads runs hop by hop. Both with
// waits that sleep at once and with waits that spin first.
TEST_F(JobSystemTest, FanInAndChainsRunOnceAfterEveryDependency) {
  test::Watchdog watchdog(120s);
  Publish();
  const std::vector<TableEntry> fan_in = {
      {1, false, {}}, {2, false, {}}, {3, false, {}}, {0, false, {0, 1, 2}}, {4, false, {0, 1, 2}},
      {5, false, {3, 4}}, {0, false, {5}},
  };
  std::vector<TableEntry> chain;  // job k on thread k + 1 (mod 6), waiting for job k - 1
  for (uint32_t k = 0; k < 13; ++k) {
    chain.push_back({uint8_t((k + 1) % kJobThreadCount), false, k == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{k - 1}});
  }
  std::vector<TableEntry> table = fan_in;
  for (const TableEntry& e : chain) {
    TableEntry moved = e;
    for (uint32_t& d : moved.dependencies) d += uint32_t(fan_in.size());
    table.push_back(moved);
  }
  Register(table, TARN_GUEST_ADDRESS(SlowRecordingJob));
  const std::string job_spin = orvix::cvar::GetFlagByName("job_wait_spin_microseconds").value_or("20");
  for (const char* microseconds : {"0", "20"}) {
    SCOPED_TRACE(std::string("job spin of ") + microseconds + " us");
    ASSERT_TRUE(orvix::cvar::SetFlagByName("job_wait_spin_microseconds", microseconds));
    orvix::test::WaitSpin spin(microseconds);
    for (int frame = 0; frame < 40; ++frame) {
      JobRunMain(queue_, 0);
      CheckFrame(table, false, frame);
      if (HasFailure()) break;
    }
  }
  orvix::cvar::SetFlagByName("job_wait_spin_microseconds", job_spin);
}

// A dependency added between frames holds from the next frame on.
TEST_F(JobSystemTest, ADependencyAddedBetweenFramesHoldsFromTheNextFrame) {
  test::Watchdog watchdog(60s);
  Publish();
  std::vector<TableEntry> table = {{1, false, {}}, {2, false, {}}, {3, false, {}}};
  Register(table, TARN_GUEST_ADDRESS(SlowRecordingJob));
  for (int frame = 0; frame < 5; ++frame) {
    JobRunMain(queue_, 0);
    CheckFrame(table, false, frame);
  }
  ASSERT_EQ(JobAddDependency(queue_, 2, 0), 1);
  ASSERT_EQ(JobAddDependency(queue_, 2, 1), 2);
  table[2].dependencies = {0, 1};
  for (int frame = 5; frame < 30; ++frame) {
    JobRunMain(queue_, 0);
    CheckFrame(table, false, frame);
    if (HasFailure()) return;
  }
}

// A job that waits for a later job of its own thread passes at once: the thread holds that job's
// mutex already and its wait only counts once more. The count is given back, so the thread's other
// dependents still find the job's mutex free once it has run, frame after frame.
TEST_F(JobSystemTest, AWaitOnAMutexTheThreadHoldsPassesAndIsGivenBack) {
  test::Watchdog watchdog(60s);
  Publish();
  const std::vector<TableEntry> table = {{1, false, {1}}, {1, false, {}}, {0, false, {1}}, {2, false, {0}}};
  Register(table);
  for (int frame = 0; frame < 20; ++frame) {
    JobRunMain(queue_, 0);
    const std::vector<JobRun> runs = TakeRuns();
    ASSERT_EQ(runs.size(), table.size()) << "frame " << frame;
    std::map<uint32_t, JobRun> by_job;
    for (const JobRun& run : runs) by_job[run.job] = run;
    EXPECT_LT(by_job[0].end, by_job[1].start) << "thread 1 keeps its table order";
    EXPECT_LT(by_job[1].end, by_job[2].start);
    EXPECT_LT(by_job[0].end, by_job[3].start);
  }
}

// A job of a thread outside the six is never run, and its mutex never taken: a dependent on it
// passes at once, as its free mutex let it. Between frames the hand-shake's mutexes are where the
// frame left them: the frame start the main thread's, the other three of each worker free to
// another thread but the acquired one, which its worker holds.
TEST_F(JobSystemTest, ADependencyThatNoThreadRunsPassesAndFramesLeaveTheHandShakeMutexesAsFound) {
  test::Watchdog watchdog(60s);
  Publish();
  const std::vector<TableEntry> table = {{7, false, {}}, {1, false, {0}}, {0, false, {0, 1}}, {3, false, {2}}};
  Register(table);
  for (int frame = 0; frame < 20; ++frame) {
    JobRunMain(queue_, 0);
    std::vector<JobRun> runs = TakeRuns();
    std::sort(runs.begin(), runs.end(), [](const JobRun& a, const JobRun& b) { return a.start < b.start; });
    ASSERT_EQ(runs.size(), 3u) << "frame " << frame;
    EXPECT_EQ(runs[0].job, 1u);
    EXPECT_EQ(runs[1].job, 2u);
    EXPECT_EQ(runs[2].job, 3u);
  }
  const JobQueue& q = Q();
  std::thread([&] {
    for (uint32_t t = kJobFirstWorker; t < kJobThreadCount; ++t) {
      using orvix::console::GuestWaitForSingleObject;
      EXPECT_EQ(GuestWaitForSingleObject(q.frame_start_mutex[t], 0), orvix::console::kWaitTimeout) << t;
      EXPECT_EQ(GuestWaitForSingleObject(q.jobs_acquired_mutex[t], 0), orvix::console::kWaitTimeout) << t;
      for (uint32_t m : {uint32_t(q.run_mutex[t]), uint32_t(q.done_mutex[t])}) {
        EXPECT_EQ(GuestWaitForSingleObject(m, 0), orvix::console::kWaitObject0) << t;
        orvix::console::GuestReleaseMutex(m);
      }
    }
    for (uint32_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(orvix::console::GuestWaitForSingleObject(q.job_mutex[i], 0), orvix::console::kWaitObject0) << i;
      orvix::console::GuestReleaseMutex(q.job_mutex[i]);
    }
  }).join();
  JobRunMain(queue_, 0);
  EXPECT_EQ(TakeRuns().size(), 3u) << "a frame after the look still runs";
}

// Without workers the main thread runs the whole table in table order and touches no mutex: a
// dependency held by another thread does not stop it, and a job mutex the main thread holds is not
// released for it.
TEST_F(JobSystemTest, WithWorkersDisabledTheMainThreadRunsEverything) {
  test::Watchdog watchdog(60s);
  Publish();
  Register(kFrameTable);
  Q().workers_enabled = 0;
  const uint32_t held_elsewhere = Q().job_mutex[2];  // job 4 depends on it
  const uint32_t held_here = Q().job_mutex[3];
  ASSERT_EQ(orvix::console::GuestWaitForSingleObject(held_here, 0), orvix::console::kWaitObject0);
  std::atomic<bool> holding{false}, release{false};
  std::thread holder([&] {
    EXPECT_EQ(orvix::console::GuestWaitForSingleObject(held_elsewhere, 1000), orvix::console::kWaitObject0);
    holding = true;
    while (!release) std::this_thread::sleep_for(1ms);
    orvix::console::GuestReleaseMutex(held_elsewhere);
  });
  while (!holding) std::this_thread::sleep_for(1ms);
  for (int frame = 0; frame < 5; ++frame) {
    JobRunMain(queue_, 0);
    const std::vector<JobRun> runs = TakeRuns();
    ASSERT_EQ(runs.size(), kFrameTable.size());
    for (uint32_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].job, i);
      EXPECT_EQ(runs[i].thread, 0u);
    }
  }
  uint32_t taken = 0;
  std::thread([&] { taken = orvix::console::GuestWaitForSingleObject(held_here, 0); }).join();
  EXPECT_EQ(taken, orvix::console::kWaitTimeout) << "the main thread still holds its own job's mutex";
  release = true;
  holder.join();
  EXPECT_NE(orvix::console::GuestReleaseMutex(held_here), 0u);
  for (uint32_t t = 1; t < kJobThreadCount; ++t) EXPECT_EQ(Q().frame.timelines[t].entry_count, 0u);
  EXPECT_EQ(Q().frame.timelines[0].entry_count, kFrameTable.size());
}

// With 64 jobs on one thread the count wraps after the 64th run, so a 65th would land in entry 0;
// a 65th job and a fourth dependency are refused.
TEST_F(JobSystemTest, TheTableHoldsSixtyFourJobsAndATimelineWraps) {
  test::Watchdog watchdog(60s);
  Publish();
  orvix::test::LogCapture log;
  for (uint32_t i = 0; i < kJobCapacity; ++i) {
    ASSERT_EQ(JobCreate(queue_, 0, i, 0, TARN_GUEST_ADDRESS(RecordingJob), 0, 0, 0, 0), int32_t(i));
  }
  const uint32_t last_mutex = Q().job_mutex[kJobCapacity - 1];
  EXPECT_EQ(JobCreate(queue_, 0, 0, 0, TARN_GUEST_ADDRESS(RecordingJob), 0, 0, 0, 0), -1);
  EXPECT_EQ(Q().job_count, kJobCapacity);
  EXPECT_EQ(Q().job_mutex[kJobCapacity - 1], last_mutex);
  EXPECT_EQ(Q().current_job[0], kJobNone) << "the field after the table is untouched";
  EXPECT_EQ(log.Count("JobCreate"), 1u);

  for (uint32_t d = 1; d <= 3; ++d) EXPECT_EQ(JobAddDependency(queue_, 10, d), int32_t(d));
  EXPECT_EQ(JobAddDependency(queue_, 10, 4), -1);
  EXPECT_EQ(Q().jobs[10].dependency_count, 3u);
  EXPECT_EQ(Q().jobs[10].colour, 10u) << "the field after the dependencies is untouched";
  EXPECT_EQ(JobAddDependency(queue_, kJobCapacity, 0), -1);

  JobRunMain(queue_, 0);
  EXPECT_EQ(TakeRuns().size(), kJobCapacity);
  const JobThreadTimeline& tl = Q().frame.timelines[0];
  EXPECT_EQ(tl.entry_count, 0u) << "the 64th run wrapped the count";
  EXPECT_EQ(tl.entries[0].job, 0u);
  EXPECT_EQ(tl.entries[kJobCapacity - 1].job, kJobCapacity - 1);
  EXPECT_EQ(tl.run_total, 0) << "a wrapped timeline sums no entries";
  EXPECT_EQ(tl.bar_count, 0u);
}

TEST_F(JobSystemTest, AWorkerStartedBeforeTheQueueIsPublishedWaitsForIt) {
  test::Watchdog watchdog(60s);
  std::this_thread::sleep_for(50ms);
  for (uint32_t t = kJobFirstWorker; t < kJobThreadCount; ++t) {
    const uint32_t m = Q().jobs_acquired_mutex[t];
    ASSERT_EQ(orvix::console::GuestWaitForSingleObject(m, 0), orvix::console::kWaitObject0)
        << "worker " << t << " has not started its hand-shake";
    orvix::console::GuestReleaseMutex(m);
  }
  // The workers now clear their slot value: set it where they can see it is per thread.
  orvix::console::KeTlsSetValue(slot_, 1);
  Publish();
  for (uint32_t t = kJobFirstWorker; t < kJobThreadCount; ++t) {
    EXPECT_EQ(orvix::console::GuestWaitForSingleObject(Q().jobs_acquired_mutex[t], 0), orvix::console::kWaitTimeout)
        << "worker " << t << " holds its place once the queue is published";
  }
  Register({{1, false, {}}, {2, false, {0}}, {0, false, {1}}});
  JobRunMain(queue_, 0);
  const std::vector<JobRun> runs = TakeRuns();
  ASSERT_EQ(runs.size(), 3u);
  for (const JobRun& run : runs) EXPECT_EQ(run.slot_value, run.thread == 0 ? 1u : 0u) << "job " << run.job;
  orvix::console::KeTlsSetValue(slot_, 0);
}

// A job that does not return holds up its dependents: the waiting thread says so once, naming the
// thread it waits for and that thread's job, and goes on waiting.
TEST_F(JobSystemTest, ALongWaitIsLoggedOnceAndGoesOn) {
  test::Watchdog watchdog(60s);
  ASSERT_TRUE(orvix::cvar::SetFlagByName("job_wait_warning_seconds", "0.2"));
  Publish();
  ASSERT_EQ(JobCreate(queue_, 0, 0, 0, TARN_GUEST_ADDRESS(BlockingJob), 0, 0, 1, 0), 0);
  ASSERT_EQ(JobCreate(queue_, 0, 0, 0, TARN_GUEST_ADDRESS(RecordingJob), 0, 0, 0, 0), 1);
  ASSERT_EQ(JobAddDependency(queue_, 1, 0), 1);
  orvix::test::LogCapture log;
  std::thread releaser([] {
    std::this_thread::sleep_for(700ms);
    g_block_released = true;
  });
  JobRunMain(queue_, 0);
  releaser.join();
  orvix::cvar::SetFlagByName("job_wait_warning_seconds", "10");
  EXPECT_EQ(TakeRuns().size(), 2u);
  EXPECT_EQ(log.Count("job thread 0 has waited"), 1u);
  EXPECT_EQ(log.Count("(thread 1, running job 0)"), 1u);
}

// A job whose dependencies on three threads all hold it up waits once for all of them: one report
// names every thread it waits for.
TEST_F(JobSystemTest, AJobWaitsOnceForAllItsPendingDependencies) {
  test::Watchdog watchdog(60s);
  ASSERT_TRUE(orvix::cvar::SetFlagByName("job_wait_warning_seconds", "0.2"));
  Publish();
  for (uint8_t t = 1; t <= 3; ++t) {
    ASSERT_EQ(JobCreate(queue_, 0, 0, 0, TARN_GUEST_ADDRESS(BlockingJob), 0, 0, t, 0), int32_t(t - 1));
  }
  ASSERT_EQ(JobCreate(queue_, 0, 0, 0, TARN_GUEST_ADDRESS(RecordingJob), 0, 0, 0, 0), 3);
  for (uint32_t d = 0; d < 3; ++d) ASSERT_GT(JobAddDependency(queue_, 3, d), 0);
  orvix::test::LogCapture log;
  std::thread releaser([] {
    std::this_thread::sleep_for(700ms);
    g_block_released = true;
  });
  JobRunMain(queue_, 0);
  releaser.join();
  orvix::cvar::SetFlagByName("job_wait_warning_seconds", "10");
  const std::vector<JobRun> runs = TakeRuns();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(log.Count("job thread 0 has waited"), 1u);
  for (uint32_t t = 1; t <= 3; ++t) {
    EXPECT_EQ(log.Count(fmt::format("(thread {}, running job {})", t, t - 1)), 1u) << "thread " << t;
  }
  for (const JobRun& run : runs) {
    if (run.job != 3) {
      EXPECT_LT(run.end, runs.back().start) << "job " << run.job;
    }
  }
  EXPECT_EQ(runs.back().job, 3u);
}

// Between frames (and for as long as the game renders only) the workers wait for the next frame
// to start: that wait is idle, not a stall, and is never reported.
TEST_F(JobSystemTest, WorkersWaitingForTheNextFrameReportNoLongWait) {
  test::Watchdog watchdog(60s);
  ASSERT_TRUE(orvix::cvar::SetFlagByName("job_wait_warning_seconds", "0.2"));
  Publish();
  Register({{1, false, {}}, {2, false, {0}}});
  orvix::test::LogCapture log;
  JobRunMain(queue_, 0);
  std::this_thread::sleep_for(700ms);
  JobRunMain(queue_, 0);
  orvix::cvar::SetFlagByName("job_wait_warning_seconds", "10");
  EXPECT_EQ(TakeRuns().size(), 4u);
  EXPECT_EQ(log.Count("has waited"), 0u);
}

// Idle workers watch for the next frame's start a while before they sleep. Frames that come
// within that watch, past it (a sleep after a watch that ran out) and with no watch at all run
// every job once, each after its dependencies.
TEST_F(JobSystemTest, FramesAfterAGapRunOnceWhetherTheWorkersWatchedOrSlept) {
  test::Watchdog watchdog(120s);
  Publish();
  Register(kFrameTable);
  struct Case {
    const char* watch_microseconds;
    std::chrono::microseconds gap;
  };
  const Case cases[] = {{"4000", 1000us}, {"1000", 3000us}, {"0", 1000us}};
  int frame = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("frame-start watch of ") + c.watch_microseconds + " us");
    orvix::test::ScopedWaitSetting watch("job_frame_start_spin_microseconds", c.watch_microseconds, "4000");
    for (int i = 0; i < 12; ++i, ++frame) {
      std::this_thread::sleep_for(c.gap);
      JobRunMain(queue_, 0);
      CheckFrame(kFrameTable, false, frame);
      if (HasFailure()) return;
    }
  }
}

TEST_F(JobSystemTest, TheFrameRateSampleTakesTheFallbackForAClockWithoutInterval) {
  Publish();
  struct Case {
    float interval;
    float sample;
  };
  const Case cases[] = {{0.02f, 50.0f}, {0.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
                        {2.0f, 1.0f}, {1.0f, 1.0f}};
  float sum = 0.0f;
  for (const Case& c : cases) {
    Clock().frame_delta = c.interval;
    JobRunMain(queue_, 0);
    EXPECT_EQ(Q().frame_rate_latest, c.sample) << c.interval;
    EXPECT_EQ(Q().frame_rate_history[kJobFrameRateHistoryLength - 1], c.sample);
    sum += c.sample;
  }
  EXPECT_EQ(Q().frame_rate_history[kJobFrameRateHistoryLength - 2], 1.0f) << "the history moved down";
  EXPECT_EQ(Q().frame_rate_history[kJobFrameRateHistoryLength - 5], 50.0f);
  EXPECT_FLOAT_EQ(Q().frame_rate_average, sum * kJobFrameRateAverageScale);
}

// The work area as the guest sees it, less what the clock decides: the times of the timelines, the
// bars and the profile built from them.
std::vector<uint8_t> UntimedImage(const JobQueue& q) {
  JobQueue copy;
  std::memcpy(&copy, &q, sizeof(JobQueue));
  copy.frame.base_time = 0.0;
  for (JobThreadTimeline& tl : copy.frame.timelines) {
    for (JobTimelineEntry& e : tl.entries) e.queued = e.start = e.end = 0;
    tl.begin_time = tl.begin_time2 = tl.end_time = tl.wait_total = tl.run_total = 0;
    for (JobDisplayBar& bar : tl.bars) bar.start = bar.queued = bar.end = 0.0f;
  }
  std::memset(&copy.frame.profile, 0, sizeof(JobProfileState));
  const auto* bytes = reinterpret_cast<const uint8_t*>(&copy);
  return {bytes, bytes + sizeof(JobQueue)};
}

// The kernel's waits watch their objects for a while before they sleep. Frames of the game's table
// come out the same whether every wait sleeps at once, as they did before, or some or all of them
// end while they spin: each thread's runs, and the work area but for its times.
TEST_F(JobSystemTest, FramesAreTheSameWhetherWaitsSleepAtOnceOrSpinFirst) {
  test::Watchdog watchdog(120s);
  Publish();
  Register(kFrameTable);
  constexpr int kFrames = int(kJobFrameRateHistoryLength) + 2;  // the frame-rate history filled each time
  std::map<uint32_t, std::vector<uint32_t>> sleeping_runs;
  std::vector<uint8_t> sleeping_image;
  for (const char* microseconds : orvix::test::kWaitSpins) {
    SCOPED_TRACE(std::string("spin of ") + microseconds + " us");
    orvix::test::WaitSpin spin(microseconds);
    // The job threads' own watch of each other's progress likewise: none is the kernel's waits alone.
    const std::string job_spin = orvix::cvar::GetFlagByName("job_wait_spin_microseconds").value_or("20");
    ASSERT_TRUE(orvix::cvar::SetFlagByName("job_wait_spin_microseconds", microseconds));
    orvix::test::ScopedWaitSetting frame_start("job_frame_start_spin_microseconds", microseconds, "4000");
    std::map<uint32_t, std::vector<uint32_t>> runs;
    for (int frame = 0; frame < kFrames; ++frame) {
      const bool restricted = frame % 3 == 2;
      JobRunMain(queue_, restricted ? 1 : 0);
      std::vector<JobRun> frame_runs = TakeRuns();
      std::sort(frame_runs.begin(), frame_runs.end(), [](const JobRun& a, const JobRun& b) { return a.start < b.start; });
      for (const JobRun& run : frame_runs) runs[run.thread].push_back(run.job);
      {
        std::lock_guard lock(g_runs_mutex);
        g_runs = frame_runs;
      }
      CheckFrame(kFrameTable, restricted, frame);
      if (HasFailure()) return;
    }
    orvix::cvar::SetFlagByName("job_wait_spin_microseconds", job_spin);
    const std::vector<uint8_t> image = UntimedImage(Q());
    if (sleeping_image.empty()) {
      sleeping_runs = runs;
      sleeping_image = image;
      continue;
    }
    EXPECT_EQ(runs, sleeping_runs);
    const auto differ = std::mismatch(image.begin(), image.end(), sleeping_image.begin());
    EXPECT_TRUE(differ.first == image.end()) << "the work areas differ at offset " << (differ.first - image.begin());
  }
}

TEST_F(JobSystemTest, CreationSetsTheWorkAreaUp) {
  const JobQueue& q = Q();
  EXPECT_EQ(q.workers_enabled, 1u);
  EXPECT_EQ(q.job_count, 0u);
  for (uint32_t t = kJobFirstWorker; t < kJobThreadCount; ++t) {
    EXPECT_NE(q.thread_handle[t], 0u);
    for (uint32_t m : {uint32_t(q.frame_start_mutex[t]), uint32_t(q.jobs_acquired_mutex[t]), uint32_t(q.run_mutex[t]),
                       uint32_t(q.done_mutex[t])}) {
      EXPECT_NE(m, 0u);
    }
    EXPECT_EQ(q.thread_value[t], double(kJobProfileBase));
  }
  EXPECT_EQ(q.frame_start_mutex[0], 0u) << "entry 0 is never created";
  EXPECT_EQ(q.thread_handle[0], 0u) << "the test's thread is no kernel thread: its duplicate fails";
  EXPECT_EQ(q.frame.profile.flagged_time_history[0], kJobProfileBase);
  EXPECT_EQ(q.frame_rate_average, kJobProfileBase);
  uint32_t frame_start = 0;
  std::thread([&] { frame_start = orvix::console::GuestWaitForSingleObject(q.frame_start_mutex[1], 0); }).join();
  EXPECT_EQ(frame_start, orvix::console::kWaitTimeout) << "the main thread owns the frame start";
}

}  // namespace
}  // namespace tarn::app
