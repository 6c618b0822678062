#include "game/app/job_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/job_profile.h"
#include "game/render/render_frame_arena.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "orvix/console/heaps.h"
#include "orvix/console/files.h"
#include "orvix/console/mutexes.h"
#include "orvix/console/thread_priority.h"
#include "orvix/console/threads.h"
#include "orvix/cvar.h"
#include "orvix/kernel/xobject.h"

ORVIX_FLAG(double, job_wait_warning_seconds, 10.0, "Jobs",
           "Seconds a job thread waits for another before the wait is logged (once per wait)",
           orvix::cvar::kLifecycleLive, {orvix::cvar::range(0.001, 86400.0)});

ORVIX_FLAG(uint32_t, job_wait_spin_microseconds, 20, "Jobs",
           "Microseconds a job thread watches another's progress before its wait goes to the kernel",
           orvix::cvar::kLifecycleLive, {orvix::cvar::range(0, 100000)});

ORVIX_FLAG(uint32_t, job_frame_start_spin_microseconds, 4000, "Jobs",
           "Microseconds an idle job worker watches for the next frame's start before it sleeps (0: the "
           "watch of other waits)",
           orvix::cvar::kLifecycleLive, {orvix::cvar::range(0, 100000)});

namespace tarn::app {

using orvix::be;
using orvix::load_shared_be;
using orvix::store_shared_be;


namespace {

// The text that every timeline entry names.
struct JobLabel {
  char text[4];
};
bridge::PlacedGuestGlobal<JobLabel> g_job_label{"app.job_label"};
constexpr JobLabel kJobLabelText{{'j', 'o', 'b', '\0'}};

// Waits are cut into slices of this length, so that a long one can be reported while it goes on.
constexpr uint32_t kJobWaitSliceMilliseconds = 100;
// How long the release waits for each worker to end.
constexpr uint32_t kJobWorkerEndMilliseconds = 5000;
constexpr uint32_t kDuplicateSameAccess = 2;

JobQueue& Queue(uint32_t queue) { return core::GuestRef<JobQueue>(queue); }

// Host words beside the work area: the frame's serial, per job the serial of the last frame in
// which it ran or was skipped (for the long-wait report) and the count of its dependencies still
// to finish. A dependent needs neither its dependencies' mutexes nor the kernel's dispatcher while
// they are done or soon done; only a long wait sleeps, on its thread's event.
//
// The hand-shake's mutexes keep their owners as before; beside each is the count of its releases,
// raised just after each one. A waiter watches the count until the release it waits for has been
// made, so that its kernel wait takes a free mutex at once and the release found no wait queued:
// neither takes the dispatcher lock. The counts are hints only; the mutexes decide.
enum HandShake : uint32_t { kFrameStart, kJobsAcquired, kRun, kDone, kHandShakeCount };
// Where a job thread watches another's progress: the four hand-shake steps and its dependencies.
enum WatchSite : uint32_t { kWatchDependency = kHandShakeCount, kWatchSiteCount };

// Who waits for whom, laid out from the table by the main thread between frames. Dependencies on
// jobs of the table count into the dependent's pending count; only a handle the table does not
// know is waited for through the kernel, as before.
struct JobDependencyPlan {
  uint8_t counted[kJobCapacity];          // the job's dependencies that its pending count holds
  uint8_t foreign[kJobCapacity];          // handles outside the table, waited for through the kernel
  uint8_t dependents_begin[kJobCapacity + 1];
  uint8_t dependents[kJobCapacity * kJobDependencyCapacity];  // by dependency, with repeats
  // The table fields the plan was made from; a frame with the same ones keeps the plan.
  JobRecord jobs[kJobCapacity];
  be<uint32_t> job_mutex[kJobCapacity];
  uint32_t job_count;
};

struct JobCompletion {
  JobCompletion();

  std::atomic<uint32_t> frame{0};
  // Raised by every hand-shake release: a watch goes on while it moves.
  alignas(64) std::atomic<uint32_t> progress{0};
  alignas(64) std::atomic<uint32_t> done[kJobCapacity] = {};  // the frame in which the job last ran or was skipped
  std::atomic<uint32_t> handshakes{0};  // frames the main thread ran with the workers
  std::atomic<uint32_t> releases[kHandShakeCount][kJobThreadCount] = {};
  // A job is handed to its thread once, when the last of its counted dependencies has finished:
  // each finishing dependency lowers the count, and the one that reaches zero wakes the thread if it
  // sleeps on that job. A thread sleeps on its own auto-reset event, one job at a time.
  std::atomic<uint32_t> pending[kJobCapacity] = {};
  std::atomic<int32_t> sleeping_on[kJobThreadCount];
  uint32_t wake_event[kJobThreadCount] = {};
  // Per waiting thread (each row is its own thread's alone) and place: the watches in a row that
  // ran out.
  uint8_t watch_misses[kJobThreadCount][kWatchSiteCount] = {};
  JobDependencyPlan plan{};
  bool planned = false;
  // Set once by the work area's release: it ends each worker's wait for the next frame.
  uint32_t stop_event = 0;
};

JobCompletion::JobCompletion() {
  for (std::atomic<int32_t>& job : sleeping_on) job.store(kJobNone, std::memory_order_relaxed);
  for (uint32_t& event : wake_event) event = orvix::console::GuestCreateEvent(0, 0, 0, 0);
  stop_event = orvix::console::GuestCreateEvent(0, 1, 0, 0);
}

constexpr uint32_t kSpinRoundsPerClockReading = 64;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// A watch that the frame's progress keeps going ends at the latest after this many of its lengths.
constexpr uint32_t kWatchLengthsWhileProgressing = 4;

enum class Watch { kCaught, kCaughtWhileProgressing, kRanOut };

// Watches until reached() holds or job_wait_spin_microseconds have passed since the frame's
// progress last moved, at most kWatchLengthsWhileProgressing of them in all. While the other
// threads hand the frame on, the one waited for is running or about to: a frame whose threads
// wake one by one from their sleep needs no second sleep and wake-up for each. A catch after the
// first length says so. With no core likely free, a watch lasts one length: the longer one only
// takes the core of a thread the frame waits for.
template <typename Reached>
Watch WatchBriefly(const std::atomic<uint32_t>& progress, Reached reached, uint32_t budget) {
  if (reached()) return Watch::kCaught;
  if (budget == 0) return Watch::kRanOut;
  const auto length = std::chrono::microseconds(budget);
  const auto start = std::chrono::steady_clock::now();
  const auto first_end = start + length;
  const auto last = orvix::kernel::IdleCoreLikely() ? start + length * kWatchLengthsWhileProgressing : first_end;
  auto end = first_end;
  auto now = start;
  uint32_t seen = progress.load(std::memory_order_relaxed);
  for (uint32_t round = 1;; ++round) {
    CpuRelax();
    if (reached()) return now < first_end ? Watch::kCaught : Watch::kCaughtWhileProgressing;
    if (round % kSpinRoundsPerClockReading != 0) continue;
    now = std::chrono::steady_clock::now();
    if (const uint32_t p = progress.load(std::memory_order_relaxed); p != seen) {
      seen = p;
      end = std::min(now + length, last);
    }
    if (now >= end) return Watch::kRanOut;
  }
}

// Watches that keep running out only take the processor from the threads they wait for: on a
// loaded machine those wait for a core behind the watchers. After this many misses in a row a
// place's waits sleep at once, until one of them ends within a watch's length again, or until a
// watch tried again after that many sleeps catches its wait: a sleep that a watch would have
// caught by following the frame's progress can last far longer than one watch's length.
constexpr uint8_t kWatchMissesBeforeSleeping = 3;
constexpr uint8_t kSleepsBeforeWatchingAgain = 8;

// True when reached() holds at once or within a watch; false when the caller is to sleep. A watch
// runs only while the place's recent watches paid, and once in a while to learn whether they would.
// Only a catch within one watch's length shows that watches pay: on a loaded machine the frame's
// progress can keep a watch going while the thread it waits for waits for a core.
template <typename Reached>
bool WatchIfItPays(uint8_t& misses, const std::atomic<uint32_t>& progress, Reached reached,
                   uint32_t budget = *job_wait_spin_microseconds) {
  if (reached()) return true;
  if (misses >= kWatchMissesBeforeSleeping) {
    if (++misses <= kWatchMissesBeforeSleeping + kSleepsBeforeWatchingAgain) return false;
    misses = kWatchMissesBeforeSleeping - 1;  // one watch more: its miss puts the place to sleep again
  }
  switch (WatchBriefly(progress, reached, budget)) {
    case Watch::kCaught:
      misses = 0;
      return true;
    case Watch::kCaughtWhileProgressing:
      return true;
    case Watch::kRanOut:
      break;
  }
  ++misses;
  return false;
}

// After a sleep that no watch came before: one that ended within a watch's length shows that a
// watch would have caught it.
void NoteSleep(uint8_t& misses, std::chrono::steady_clock::time_point slept_from,
               uint32_t budget = *job_wait_spin_microseconds) {
  if (misses < kWatchMissesBeforeSleeping) return;
  if (std::chrono::steady_clock::now() - slept_from <= std::chrono::microseconds(budget)) misses = 0;
}

std::mutex& CompletionsMutex() {
  static std::mutex m;
  return m;
}

// By queue address. Workers never end, so a record replaced by a new queue at the same address
// stays alive for the workers of the old one.
std::map<uint32_t, std::unique_ptr<JobCompletion>>& Completions() {
  static auto* completions = new std::map<uint32_t, std::unique_ptr<JobCompletion>>;
  return *completions;
}
std::vector<std::unique_ptr<JobCompletion>>& RetiredCompletions() {
  static auto* retired = new std::vector<std::unique_ptr<JobCompletion>>;
  return *retired;
}

void CompletionCreate(uint32_t queue) {
  std::lock_guard lock(CompletionsMutex());
  std::unique_ptr<JobCompletion>& slot = Completions()[queue];
  if (slot) RetiredCompletions().push_back(std::move(slot));
  slot = std::make_unique<JobCompletion>();
}

// The record of a released work area, whose workers have ended: its events are closed.
void CompletionRelease(uint32_t queue) {
  std::unique_ptr<JobCompletion> record;
  {
    std::lock_guard lock(CompletionsMutex());
    auto it = Completions().find(queue);
    if (it == Completions().end()) return;
    record = std::move(it->second);
    Completions().erase(it);
  }
  for (const uint32_t event : record->wake_event) orvix::console::GuestCloseHandle(event);
  orvix::console::GuestCloseHandle(record->stop_event);
}

// Looked up once per frame on the main thread and once per worker.
JobCompletion& CompletionOf(uint32_t queue) {
  std::lock_guard lock(CompletionsMutex());
  std::unique_ptr<JobCompletion>& slot = Completions()[queue];
  if (!slot) slot = std::make_unique<JobCompletion>();  // a queue set up without JobThreadsCreate
  return *slot;
}

uint32_t JobCountOf(const JobQueue& q) { return std::min<uint32_t>(q.job_count, kJobCapacity); }
uint32_t DependencyCountOf(const JobRecord& job) { return std::min<uint32_t>(job.dependency_count, kJobDependencyCapacity); }

// A guest address of a field of the work area, for the calls that take handle arrays.
template <typename Field>
uint32_t AddressOf(uint32_t queue, const JobQueue& q, const Field& field) {
  return queue + uint32_t(reinterpret_cast<const uint8_t*>(&field) - reinterpret_cast<const uint8_t*>(&q));
}

int32_t Now(const JobQueue& q) {
  return math::TruncateToInt32Saturated((core::GameClockElapsed() - q.frame.base_time) * kJobTicksPerSecond);
}

// The thread that holds a mutex of the table while thread waits for it: a job's own thread, or
// for a hand-shake mutex the other side of the hand-shake; -1 for a handle the table does not know.
int32_t MutexHolder(const JobQueue& q, uint32_t handle, uint32_t thread) {
  for (uint32_t i = 0; i < JobCountOf(q); ++i) {
    if (q.job_mutex[i] == handle) return q.jobs[i].thread;
  }
  for (uint32_t t = kJobFirstWorker; t < kJobThreadCount; ++t) {
    if (q.frame_start_mutex[t] == handle || q.jobs_acquired_mutex[t] == handle || q.run_mutex[t] == handle ||
        q.done_mutex[t] == handle) {
      return thread == 0 ? int32_t(t) : 0;
    }
  }
  return -1;
}

void LogLongWait(const JobQueue& q, uint32_t thread, const be<uint32_t>* handles, uint32_t count, double seconds) {
  std::string holders;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t holder = MutexHolder(q, handles[i], thread);
    const int32_t job = holder >= 0 ? load_shared_be(q.current_job[holder]) : kJobNone;
    holders += fmt::format("{}{:#x} (thread {}, running job {})", i == 0 ? "" : ", ", uint32_t(handles[i]), holder, job);
  }
  ORVIX_LOG_WARN(JobLog(), "job thread {} has waited {:.1f} s for {}", thread, seconds, holders);
}

// Runs wait_slice (one bounded kernel wait) until it gives something other than a time-out, and
// calls report once when the whole wait has gone on past the warning setting.
template <typename WaitSlice, typename Report>
uint32_t WaitInSlices(WaitSlice wait_slice, Report report) {
  const auto start = std::chrono::steady_clock::now();
  bool reported = false;
  for (;;) {
    const uint32_t result = wait_slice();
    if (result != orvix::console::kWaitTimeout) return result;
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!reported && waited >= *job_wait_warning_seconds) {
      report(waited);
      reported = true;
    }
  }
}

// Waits for every one of count handles of the guest array at handles, in bounded slices; a wait
// longer than the warning setting is logged once and goes on.
void JobWaitAll(const JobQueue& q, uint32_t thread, uint32_t handles, uint32_t count) {
  const uint32_t result = WaitInSlices(
      [&] { return orvix::console::GuestWaitForMultipleObjectsThunk(count, handles, 1, kJobWaitSliceMilliseconds); },
      [&](double waited) {
        LogLongWait(q, thread, &core::GuestRef<be<uint32_t>>(handles), count, waited);
      });
  if (result == orvix::console::kWaitFailed) {
    ORVIX_LOG_ERROR(JobLog(), "job thread {}: the wait for {} mutexes at {:#010x} failed", thread, count, handles);
  }
}

void JobWaitOne(uint32_t queue, const JobQueue& q, uint32_t thread, const be<uint32_t>& handle) {
  JobWaitAll(q, thread, AddressOf(queue, q, handle), 1);
}

// The job whose mutex handle is, or -1 when the table has no such mutex.
int32_t JobOfMutex(const JobQueue& q, uint32_t handle) {
  for (uint32_t i = 0; i < JobCountOf(q); ++i) {
    if (q.job_mutex[i] == handle) return int32_t(i);
  }
  return -1;
}

// Whether a wait on the job's mutex would pass at once without the job having run this frame: the
// waiting thread owns it, or no thread of the table takes it.
bool PassesWithoutRun(const JobRecord& job, uint32_t thread) {
  return job.thread == thread || job.thread >= kJobThreadCount;
}

bool SameTableFields(const JobDependencyPlan& plan, const JobQueue& q, uint32_t count) {
  return plan.job_count == count && std::memcmp(plan.jobs, q.jobs, count * sizeof(JobRecord)) == 0 &&
         std::memcmp(plan.job_mutex, q.job_mutex, count * sizeof(be<uint32_t>)) == 0;
}

// Lays out the plan from the table: per job the dependencies it counts and those it waits for
// through the kernel, per dependency the jobs that count it. A dependency that passes without a
// run (the thread's own job, or a job no thread takes) is neither.
void JobPlanDependencies(const JobQueue& q, JobDependencyPlan& plan) {
  const uint32_t count = JobCountOf(q);
  int8_t source[kJobCapacity][kJobDependencyCapacity];  // the dependency's job, -1 when not counted
  uint8_t dependents[kJobCapacity] = {};
  for (uint32_t j = 0; j < count; ++j) {
    const JobRecord& job = q.jobs[j];
    plan.counted[j] = 0;
    plan.foreign[j] = 0;
    // A job of no thread never runs, so it waits for nothing.
    const uint32_t n = job.thread < kJobThreadCount ? DependencyCountOf(job) : 0;
    for (uint32_t d = 0; d < n; ++d) {
      source[j][d] = -1;
      const int32_t k = JobOfMutex(q, job.dependencies[d]);
      if (k < 0) {
        ++plan.foreign[j];
      } else if (!PassesWithoutRun(q.jobs[k], job.thread)) {
        source[j][d] = int8_t(k);
        ++plan.counted[j];
        ++dependents[k];
      }
    }
  }
  plan.dependents_begin[0] = 0;
  for (uint32_t k = 0; k < count; ++k) plan.dependents_begin[k + 1] = uint8_t(plan.dependents_begin[k] + dependents[k]);
  uint8_t filled[kJobCapacity] = {};
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t n = q.jobs[j].thread < kJobThreadCount ? DependencyCountOf(q.jobs[j]) : 0;
    for (uint32_t d = 0; d < n; ++d) {
      const int8_t k = source[j][d];
      if (k >= 0) plan.dependents[plan.dependents_begin[k] + filled[k]++] = uint8_t(j);
    }
  }
  std::memcpy(plan.jobs, q.jobs, count * sizeof(JobRecord));
  std::memcpy(plan.job_mutex, q.job_mutex, count * sizeof(be<uint32_t>));
  plan.job_count = count;
}

// On the main thread before the workers are let go: the plan for the table as it stands, and every
// job's pending count for the frame.
void JobFramePlan(const JobQueue& q, JobCompletion& completion) {
  const uint32_t count = JobCountOf(q);
  if (!completion.planned || !SameTableFields(completion.plan, q, count)) {
    JobPlanDependencies(q, completion.plan);
    completion.planned = true;
  }
  for (uint32_t j = 0; j < count; ++j) completion.pending[j].store(completion.plan.counted[j], std::memory_order_relaxed);
}

// The mutexes of the job's dependencies that have not finished this frame, for the long-wait report.
uint32_t UnfinishedDependencies(const JobQueue& q, const JobCompletion& completion, uint32_t frame, uint32_t job,
                                be<uint32_t> (&handles)[kJobDependencyCapacity]) {
  uint32_t count = 0;
  const JobRecord& record = q.jobs[job];
  for (uint32_t d = 0; d < DependencyCountOf(record); ++d) {
    const int32_t k = JobOfMutex(q, record.dependencies[d]);
    if (k >= 0 && completion.done[k].load(std::memory_order_acquire) != frame) handles[count++] = record.dependencies[d];
  }
  return count;
}

// Asleep on the thread's event until the dependency that brings the job's pending count to zero
// wakes it, however many there were.
void JobSleepOnEvent(const JobQueue& q, JobCompletion& completion, uint32_t frame, uint32_t thread, uint32_t job) {
  std::atomic<uint32_t>& pending = completion.pending[job];
  std::atomic<int32_t>& sleeping = completion.sleeping_on[thread];
  const uint32_t event = completion.wake_event[thread];
  bool failure_logged = false;
  for (;;) {
    // Sequentially consistent with the waker's decrement and look: either it sees this thread
    // asleep on the job, or this thread sees the count at zero.
    sleeping.store(int32_t(job), std::memory_order_seq_cst);
    if (pending.load(std::memory_order_seq_cst) == 0) {
      int32_t expected = int32_t(job);
      if (sleeping.compare_exchange_strong(expected, kJobNone, std::memory_order_seq_cst)) return;
      // The waker claimed this sleep first: its signal is on its way and is taken below.
    }
    const uint32_t result = WaitInSlices(
        [&] { return orvix::console::GuestWaitForSingleObject(event, kJobWaitSliceMilliseconds); },
        [&](double waited) {
          be<uint32_t> handles[kJobDependencyCapacity];
          const uint32_t count = UnfinishedDependencies(q, completion, frame, job, handles);
          if (count > 0) LogLongWait(q, thread, handles, count, waited);
        });
    if (result == orvix::console::kWaitFailed) {
      if (!failure_logged) {
        ORVIX_LOG_ERROR(JobLog(), "job thread {}: the wait on its wake event {:#x} failed", thread, event);
        failure_logged = true;
      }
      orvix::console::GuestSleep(1);  // without its event the thread polls
    }
    if (pending.load(std::memory_order_acquire) == 0) return;
  }
}

// Until the job's pending count is zero: watched for a short while where watches pay, then asleep.
void JobSleepUntilReady(const JobQueue& q, JobCompletion& completion, uint32_t frame, uint32_t thread, uint32_t job) {
  const std::atomic<uint32_t>& pending = completion.pending[job];
  uint8_t& misses = completion.watch_misses[thread][kWatchDependency];
  if (WatchIfItPays(misses, completion.progress, [&] { return pending.load(std::memory_order_acquire) == 0; })) return;
  const auto slept_from = std::chrono::steady_clock::now();
  JobSleepOnEvent(q, completion, frame, thread, job);
  NoteSleep(misses, slept_from);
}

// A finished (or skipped) job lowers the count of each job that counts it; the one that reaches
// zero wakes that job's thread if it sleeps on it.
void JobHandOff(JobCompletion& completion, uint32_t job) {
  const JobDependencyPlan& plan = completion.plan;
  if (job >= plan.job_count) return;  // created during the frame: no job counts it yet
  for (uint32_t e = plan.dependents_begin[job]; e < plan.dependents_begin[job + 1]; ++e) {
    const uint32_t dependent = plan.dependents[e];
    if (completion.pending[dependent].fetch_sub(1, std::memory_order_seq_cst) != 1) continue;
    const uint32_t owner = plan.jobs[dependent].thread;
    std::atomic<int32_t>& sleeping = completion.sleeping_on[owner];
    int32_t expected = int32_t(dependent);
    if (sleeping.load(std::memory_order_seq_cst) == expected &&
        sleeping.compare_exchange_strong(expected, kJobNone, std::memory_order_seq_cst)) {
      orvix::console::GuestSetEvent(completion.wake_event[owner]);
    }
  }
}

// Every dependency of the job finished this frame: those of the table by the pending count, at
// most one sleep and one wake in all; the other handles by one kernel wait for all of them, each
// given back after it.
void JobWaitDependencies(const JobQueue& q, JobCompletion& completion, uint32_t frame, uint32_t thread,
                         uint32_t job) {
  // A job created during the frame is not in its plan: all its dependencies go the kernel's way.
  const bool planned = job < completion.plan.job_count;
  if (planned && completion.pending[job].load(std::memory_order_acquire) != 0) {
    JobSleepUntilReady(q, completion, frame, thread, job);
  }
  if (planned && completion.plan.foreign[job] == 0) return;
  bridge::GuestStackFrame stack;
  auto handles = stack.Local<be<uint32_t>[kJobDependencyCapacity]>();
  uint32_t count = 0;
  const JobRecord& record = q.jobs[job];
  for (uint32_t d = 0; d < DependencyCountOf(record); ++d) {
    if (!planned || JobOfMutex(q, record.dependencies[d]) < 0) (*handles)[count++] = record.dependencies[d];
  }
  if (count == 0) return;
  JobWaitAll(q, thread, handles.address(), count);
  for (uint32_t d = 0; d < count; ++d) orvix::console::GuestReleaseMutex((*handles)[d]);
}

// The mutex field of one hand-shake step of worker t (waits take its guest address).
const be<uint32_t>& HandShakeMutex(const JobQueue& q, HandShake kind, uint32_t t) {
  const be<uint32_t>* handles[kHandShakeCount] = {&q.frame_start_mutex[t], &q.jobs_acquired_mutex[t],
                                                  &q.run_mutex[t], &q.done_mutex[t]};
  return *handles[kind];
}

// Waits for the hand-shake mutex of thread t once its releases number count.
void HandShakeWait(uint32_t queue, const JobQueue& q, JobCompletion& completion, HandShake kind, uint32_t t,
                   uint32_t waiter, uint32_t count) {
  const std::atomic<uint32_t>& releases = completion.releases[kind][t];
  uint8_t& misses = completion.watch_misses[waiter][kind];
  const bool caught = WatchIfItPays(misses, completion.progress,
                                    [&] { return int32_t(releases.load(std::memory_order_acquire) - count) >= 0; });
  const auto slept_from = std::chrono::steady_clock::now();
  JobWaitOne(queue, q, waiter, HandShakeMutex(q, kind, t));
  if (!caught) NoteSleep(misses, slept_from);
}

// Two handles in a worker's guest stack: its frame-start mutex and the release's stop event.
struct FrameStartOrStop {
  be<uint32_t> handles[2];
};

// The frame-start watch's length. A worker that sleeps between frames costs the next frame a
// wake-up: on the main thread about 9 us for each of the five releases to a sleeper, and for the
// worker its core's way out of idle, tens of microseconds, all ahead of the frame's first hand-off.
// A worker that is done early watches that long for the next frame instead; where the frames come
// further apart, its watches run out and it sleeps at once after three of them, as at every place.
// With no core likely free the long watch would take the core of a thread that has work.
uint32_t FrameStartWatchMicroseconds() {
  if (!orvix::kernel::IdleCoreLikely()) return *job_wait_spin_microseconds;
  return std::max(*job_frame_start_spin_microseconds, *job_wait_spin_microseconds);
}

// A worker's wait for the next frame to start, as HandShakeWait; false when the work area's
// release ended it instead.
bool FrameStartWait(const JobQueue& q, JobCompletion& completion, uint32_t t, uint32_t count, uint32_t start_or_stop) {
  const std::atomic<uint32_t>& releases = completion.releases[kFrameStart][t];
  uint8_t& misses = completion.watch_misses[t][kFrameStart];
  const uint32_t budget = FrameStartWatchMicroseconds();
  // Timed from before the watch: a sleep after a long watch that ran out, however short, does not
  // show that a watch would have caught the frame.
  const auto slept_from = std::chrono::steady_clock::now();
  const bool caught = WatchIfItPays(
      misses, completion.progress, [&] { return int32_t(releases.load(std::memory_order_acquire) - count) >= 0; },
      budget);
  // No frame may come for as long as the game renders only: idle time, never reported.
  const uint32_t result = WaitInSlices(
      [&] { return orvix::console::GuestWaitForMultipleObjectsThunk(2, start_or_stop, 0, kJobWaitSliceMilliseconds); },
      [](double) {});
  if (!caught) NoteSleep(misses, slept_from, budget);
  if (result == orvix::console::kWaitFailed) {
    ORVIX_LOG_ERROR(JobLog(), "job thread {}: the wait for the frame start mutex {:#x} failed", t,
                    uint32_t(q.frame_start_mutex[t]));
  }
  return result != orvix::console::kWaitObject0 + 1;
}

void HandShakeRelease(const JobQueue& q, JobCompletion& completion, HandShake kind, uint32_t t) {
  orvix::console::GuestReleaseMutex(HandShakeMutex(q, kind, t));
  completion.releases[kind][t].fetch_add(1, std::memory_order_release);
  completion.progress.fetch_add(1, std::memory_order_relaxed);
}

void ClearTimelines(JobQueue& q) {
  for (JobThreadTimeline& timeline : q.frame.timelines) {
    timeline.entry_count = 0;
    timeline.bar_count = 0;
  }
}

void FrameRateSample(JobQueue& q) {
  const float x = core::GuestRef<core::GameClock>(*core::g_game_clock).frame_delta;
  // A clock without an interval yet (0 or not a number) takes the fallback, like a long frame.
  const bool usable = x != 0.0f && !std::isnan(x) && !(x > kJobFrameRateNumerator);
  const float sample = kJobFrameRateNumerator / (usable ? x : kJobFrameRateFallbackDivisor);
  float sum = 0.0f;
  for (uint32_t k = 0; k + 1 < kJobFrameRateHistoryLength; ++k) {
    q.frame_rate_history[k] = float(q.frame_rate_history[k + 1]);
    sum += q.frame_rate_history[k];
  }
  q.frame_rate_history[kJobFrameRateHistoryLength - 1] = sample;
  q.frame_rate_latest = sample;
  q.frame_rate_average = (sum + sample) * kJobFrameRateAverageScale;
}

}  // namespace

orvix::LogCategoryId JobLog() {
  static const orvix::LogCategoryId id = orvix::RegisterLogCategory("jobs");
  return id;
}

uint32_t JobThreadsCreate(uint32_t queue) {
  JobQueue& q = Queue(queue);
  CompletionCreate(queue);
  *g_job_label = kJobLabelText;
  ClearTimelines(q);
  JobProfileStateInit(q.frame.profile);
  for (be<float>& sample : q.frame_rate_history) sample = 0.0f;
  q.frame_rate_average = kJobProfileBase;
  q.frame_rate_latest = kJobProfileBase;
  q.unused_word = 0;
  q.simulation_off = 0;
  q.threaded_jobs_override = 0;
  q.job_count = 0;
  q.workers_enabled = 0;
  for (be<int32_t>& job : q.current_job) job = kJobNone;

  using namespace orvix::console;
  GuestDuplicateHandle(kCurrentProcessHandle, kCurrentThreadHandle, kCurrentProcessHandle,
                       AddressOf(queue, q, q.thread_handle[0]), 0, 0, kDuplicateSameAccess);
  for (uint32_t t = kJobFirstWorker; t < kJobThreadCount; ++t) {
    q.frame_start_mutex[t] = GuestCreateMutex(0, 1, 0);
    q.jobs_acquired_mutex[t] = GuestCreateMutex(0, 0, 0);
    q.run_mutex[t] = GuestCreateMutex(0, 0, 0);
    q.done_mutex[t] = GuestCreateMutex(0, 0, 0);
    const uint32_t thread = GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(WorkerThreadMain), t, kCreateSuspended, 0);
    GuestSetThreadProcessor(thread, t);
    GuestResumeThread(thread);
    q.thread_handle[t] = thread;
    q.thread_value[t] = double(kJobProfileBase);
  }
  q.workers_enabled = 1;
  return 1;
}

void JobSystemPublish(uint32_t queue) {
  store_shared_be(*g_job_system, queue);
  if (queue == 0) return;
  // A worker that has not yet taken its acquired-mutex would let the first frame pass it by: the
  // mutex is free exactly until the worker holds it.
  const JobQueue& q = Queue(queue);
  const auto start = std::chrono::steady_clock::now();
  bool reported = false;
  for (uint32_t t = kJobFirstWorker; t < kJobThreadCount; ++t) {
    if (q.jobs_acquired_mutex[t] == 0 || q.thread_handle[t] == 0) continue;  // a worker that never started
    while (orvix::console::GuestWaitForSingleObject(q.jobs_acquired_mutex[t], 0) == orvix::console::kWaitObject0) {
      orvix::console::GuestReleaseMutex(q.jobs_acquired_mutex[t]);
      const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!reported && waited >= *job_wait_warning_seconds) {
        ORVIX_LOG_WARN(JobLog(), "job worker {} has not started after {:.1f} s", t, waited);
        reported = true;
      }
      orvix::console::GuestSleep(1);
    }
  }
}

int32_t JobCreate(uint32_t, uint32_t, uint32_t colour, uint8_t profiled, uint32_t function, uint32_t, uint32_t,
                  uint8_t thread, uint16_t flags) {
  const uint32_t queue = load_shared_be(*g_job_system);
  if (queue == 0) {
    ORVIX_LOG_ERROR(JobLog(), "JobCreate: no job system is published");
    return -1;
  }
  JobQueue& q = Queue(queue);
  const uint32_t index = q.job_count;
  if (index >= kJobCapacity) {
    ORVIX_LOG_ERROR(JobLog(), "JobCreate: the table holds {} jobs already; the job at {:#010x} is refused", index,
                    function);
    return -1;
  }
  JobRecord& job = q.jobs[index];
  job.flags = flags;
  job.thread = thread;
  job.dependency_count = 0;
  job.function = function;
  job.colour = colour;
  job.profiled = profiled;
  q.job_mutex[index] = orvix::console::GuestCreateMutex(0, 0, 0);
  q.job_count = index + 1;
  return int32_t(index);
}

int32_t JobAddDependency(uint32_t queue, uint32_t job, uint32_t dependency) {
  JobQueue& q = Queue(queue);
  if (job >= JobCountOf(q) || dependency >= JobCountOf(q)) {
    ORVIX_LOG_ERROR(JobLog(), "JobAddDependency: job {} or {} is not in the table of {}", job, dependency,
                    uint32_t(q.job_count));
    return -1;
  }
  JobRecord& record = q.jobs[job];
  if (record.dependency_count >= kJobDependencyCapacity) {
    ORVIX_LOG_ERROR(JobLog(), "JobAddDependency: job {} waits for {} jobs already; job {} is refused", job,
                    record.dependency_count, dependency);
    return -1;
  }
  record.dependencies[record.dependency_count] = q.job_mutex[dependency];
  record.dependency_count = uint8_t(record.dependency_count + 1);
  return record.dependency_count;
}

void JobThreadAcquireJobs(uint32_t queue, uint32_t thread) {
  const JobQueue& q = Queue(queue);
  bridge::GuestStackFrame frame;
  auto handles = frame.Local<be<uint32_t>[kJobCapacity]>();
  uint32_t count = 0;
  for (uint32_t i = 0; i < JobCountOf(q); ++i) {
    if (q.jobs[i].thread == thread) (*handles)[count++] = q.job_mutex[i];
  }
  if (count > 0) JobWaitAll(q, thread, handles.address(), count);
}

void JobTimelineSummarise(uint32_t timeline, int32_t end_time) {
  JobThreadTimeline& tl = core::GuestRef<JobThreadTimeline>(timeline);
  tl.end_time = end_time;
  int32_t wait = tl.begin_time2 - tl.begin_time;
  int32_t run = 0;
  const uint32_t count = std::min<uint32_t>(tl.entry_count, kJobTimelineCapacity);
  for (uint32_t i = 0; i < count; ++i) {
    const JobTimelineEntry& e = tl.entries[i];
    wait += e.start - e.queued;
    run += e.end - e.start;
  }
  tl.wait_total = wait;
  tl.run_total = run;
}

namespace {

void ExecuteJobs(uint32_t queue, JobCompletion& completion, uint32_t thread) {
  JobQueue& q = Queue(queue);
  const uint32_t frame = completion.frame.load(std::memory_order_acquire);
  JobThreadTimeline& tl = q.frame.timelines[thread];
  tl.entry_count = 0;
  tl.begin_time = Now(q);
  tl.begin_time2 = Now(q);
  const bool workers = q.workers_enabled != 0;
  if (workers || thread == 0) {
    const bool restricted = q.restricted != 0;
    for (uint32_t i = 0; i < JobCountOf(q); ++i) {
      const JobRecord& job = q.jobs[i];
      if (workers && job.thread != thread) continue;
      if (!restricted || (job.flags & kJobRunsWhenRestricted) != 0) {
        JobTimelineEntry& e = tl.entries[std::min<uint32_t>(tl.entry_count, kJobTimelineCapacity - 1)];
        e.job = i;
        e.colour = job.colour;
        e.profiled = job.profiled;
        e.label = g_job_label.address();
        e.queued = Now(q);
        if (workers && job.dependency_count > 0) JobWaitDependencies(q, completion, frame, thread, i);
        store_shared_be(q.current_job[thread], int32_t(i));
        e.start = Now(q);
        bridge::GuestInvoke<uint32_t>(job.function, 0u);
        e.end = Now(q);
        const uint32_t next = tl.entry_count + 1;
        tl.entry_count = next == kJobTimelineCapacity ? 0 : next;
      }
      if (workers) {
        completion.done[i].store(frame, std::memory_order_release);
        orvix::console::GuestReleaseMutex(q.job_mutex[i]);
        JobHandOff(completion, i);
      }
    }
    store_shared_be(q.current_job[thread], kJobNone);
  }
  JobTimelineSummarise(AddressOf(queue, q, tl), Now(q));
}

}  // namespace

void JobExecute(uint32_t queue, uint32_t thread) { ExecuteJobs(queue, CompletionOf(queue), thread); }

void WorkerThreadMain(uint32_t thread) {
  while (load_shared_be(*g_job_system) == 0) orvix::console::GuestSleep(0);
  const uint32_t queue = load_shared_be(*g_job_system);
  const JobQueue& q = Queue(queue);
  JobCompletion& completion = CompletionOf(queue);
  render::RenderFrameArenaSetThreadValue(0);
  bridge::GuestStackFrame locals;
  auto start_or_stop = locals.Local<FrameStartOrStop>();
  start_or_stop->handles[0] = q.frame_start_mutex[thread];
  start_or_stop->handles[1] = completion.stop_event;
  JobWaitOne(queue, q, thread, q.jobs_acquired_mutex[thread]);
  // Each hand-shake mutex is released twice a frame, once by each side, in turn.
  for (uint32_t frame = 1;; ++frame) {
    if (!FrameStartWait(q, completion, thread, 2 * frame - 1, start_or_stop.address())) return;
    HandShakeRelease(q, completion, kFrameStart, thread);
    HandShakeWait(queue, q, completion, kDone, thread, thread, 2 * (frame - 1));
    JobThreadAcquireJobs(queue, thread);
    HandShakeRelease(q, completion, kJobsAcquired, thread);
    HandShakeWait(queue, q, completion, kRun, thread, thread, 2 * frame - 1);
    HandShakeRelease(q, completion, kRun, thread);
    HandShakeWait(queue, q, completion, kJobsAcquired, thread, thread, 2 * frame);
    ExecuteJobs(queue, completion, thread);
    HandShakeRelease(q, completion, kDone, thread);
  }
}
TARN_GUEST_FUNCTION(WorkerThreadMain);

void JobSystemRelease() {
  const uint32_t queue = load_shared_be(*g_job_system);
  if (queue == 0) return;
  using namespace orvix::console;
  JobQueue& q = Queue(queue);
  if (q.workers_enabled != 0) {
    GuestSetEvent(CompletionOf(queue).stop_event);
    bool ended = true;
    for (uint32_t t = kJobFirstWorker; t < kJobThreadCount; ++t) {
      if (GuestWaitForSingleObject(q.thread_handle[t], kJobWorkerEndMilliseconds) == kWaitObject0) continue;
      ORVIX_LOG_ERROR(JobLog(), "JobSystemRelease: job thread {} did not end within {} ms", t, kJobWorkerEndMilliseconds);
      ended = false;
    }
    // A worker still running reads the work area: it is kept.
    if (!ended) return;
  }
  const auto close = [](uint32_t handle) {
    if (handle != 0) GuestCloseHandle(handle);
  };
  close(q.thread_handle[0]);
  for (uint32_t i = 0; i < JobCountOf(q); ++i) close(q.job_mutex[i]);
  for (uint32_t t = kJobFirstWorker; t < kJobThreadCount; ++t) {
    for (const uint32_t kind : {kFrameStart, kJobsAcquired, kRun, kDone}) close(HandShakeMutex(q, HandShake(kind), t));
    close(q.thread_handle[t]);
  }
  CompletionRelease(queue);
  store_shared_be(*g_job_system, uint32_t{0});
  GuestFree(queue);
}

void JobRunMain(uint32_t queue, uint8_t restricted) {
  JobQueue& q = Queue(queue);
  JobCompletion& completion = CompletionOf(queue);
  // Before the hand-shake lets the workers go, which orders it before their reads.
  completion.frame.store(completion.frame.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  q.restricted = restricted;
  q.frame.base_time = core::GameClockElapsed();
  const bool workers = q.workers_enabled != 0;
  // One worker at a time: each of these mutexes is the main thread's and one worker's alone.
  const auto each_worker = [](auto step) {
    for (uint32_t t = kJobFirstWorker; t < kJobThreadCount; ++t) step(t);
  };
  const uint32_t frame = workers ? completion.handshakes.fetch_add(1, std::memory_order_relaxed) + 1 : 0;
  if (workers) {
    JobFramePlan(q, completion);
    JobThreadAcquireJobs(queue, 0);
    each_worker([&](uint32_t t) { HandShakeWait(queue, q, completion, kRun, t, 0, 2 * (frame - 1)); });
    each_worker([&](uint32_t t) { HandShakeRelease(q, completion, kFrameStart, t); });
    each_worker([&](uint32_t t) { HandShakeWait(queue, q, completion, kJobsAcquired, t, 0, 2 * frame - 1); });
    each_worker([&](uint32_t t) { HandShakeRelease(q, completion, kJobsAcquired, t); });
    each_worker([&](uint32_t t) { HandShakeWait(queue, q, completion, kFrameStart, t, 0, 2 * frame); });
    each_worker([&](uint32_t t) { HandShakeRelease(q, completion, kRun, t); });
  }
  ExecuteJobs(queue, completion, 0);
  if (workers) {
    each_worker([&](uint32_t t) { HandShakeWait(queue, q, completion, kDone, t, 0, 2 * frame - 1); });
    each_worker([&](uint32_t t) { HandShakeRelease(q, completion, kDone, t); });
  }
  JobFrameProfile(AddressOf(queue, q, q.frame));
  FrameRateSample(q);
}

}  // namespace tarn::app
