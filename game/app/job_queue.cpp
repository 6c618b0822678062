#include "game/app/job_queue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/job_profile.h"
#include "game/render/render_frame_arena.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "orvix/console/mutexes.h"
#include "orvix/console/thread_priority.h"
#include "orvix/console/threads.h"
#include "orvix/cvar.h"

ORVIX_FLAG(double, job_wait_warning_seconds, 10.0, "Jobs",
           "Seconds a job thread waits for another before the wait is logged (once per wait)",
           orvix::cvar::kLifecycleLive, {orvix::cvar::range(0.001, 86400.0)});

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
constexpr uint32_t kDuplicateSameAccess = 2;

JobQueue& Queue(uint32_t queue) { return core::GuestRef<JobQueue>(queue); }

uint32_t JobCountOf(const JobQueue& q) { return std::min<uint32_t>(q.job_count, kJobCapacity); }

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

// Whether a long wait is reported: a worker's wait for the next frame to start is idle time (no
// frame may come for as long as the game renders only), never a stall.
enum class LongWait { kReported, kIdle };

// Waits for every one of count handles of the guest array at handles, in bounded slices; a wait
// longer than the warning setting is logged once (unless idle) and goes on.
void JobWaitAll(const JobQueue& q, uint32_t thread, uint32_t handles, uint32_t count,
                LongWait report = LongWait::kReported) {
  const auto start = std::chrono::steady_clock::now();
  bool reported = false;
  for (;;) {
    const uint32_t result = orvix::console::GuestWaitForMultipleObjectsThunk(count, handles, 1, kJobWaitSliceMilliseconds);
    if (result != orvix::console::kWaitTimeout) {
      if (result == orvix::console::kWaitFailed) {
        ORVIX_LOG_ERROR(JobLog(), "job thread {}: the wait for {} mutexes at {:#010x} failed", thread, count, handles);
      }
      return;
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (report == LongWait::kReported && !reported && waited >= *job_wait_warning_seconds) {
      LogLongWait(q, thread, &core::GuestRef<be<uint32_t>>(handles), count, waited);
      reported = true;
    }
  }
}

void JobWaitOne(uint32_t queue, const JobQueue& q, uint32_t thread, const be<uint32_t>& handle,
                LongWait report = LongWait::kReported) {
  JobWaitAll(q, thread, AddressOf(queue, q, handle), 1, report);
}

void ReleaseEach(const be<uint32_t>* handles, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) orvix::console::GuestReleaseMutex(handles[i]);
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

void JobExecute(uint32_t queue, uint32_t thread) {
  JobQueue& q = Queue(queue);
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
        const uint32_t dependencies = std::min<uint32_t>(job.dependency_count, kJobDependencyCapacity);
        if (dependencies > 0 && workers) {
          JobWaitAll(q, thread, AddressOf(queue, q, job.dependencies[0]), dependencies);
          ReleaseEach(job.dependencies, dependencies);
        }
        store_shared_be(q.current_job[thread], int32_t(i));
        e.start = Now(q);
        bridge::GuestInvoke<uint32_t>(job.function, 0u);
        e.end = Now(q);
        const uint32_t next = tl.entry_count + 1;
        tl.entry_count = next == kJobTimelineCapacity ? 0 : next;
      }
      if (workers) orvix::console::GuestReleaseMutex(q.job_mutex[i]);
    }
    store_shared_be(q.current_job[thread], kJobNone);
  }
  JobTimelineSummarise(AddressOf(queue, q, tl), Now(q));
}

void WorkerThreadMain(uint32_t thread) {
  while (load_shared_be(*g_job_system) == 0) orvix::console::GuestSleep(0);
  const uint32_t queue = load_shared_be(*g_job_system);
  const JobQueue& q = Queue(queue);
  render::RenderFrameArenaSetThreadValue(0);
  JobWaitOne(queue, q, thread, q.jobs_acquired_mutex[thread]);
  for (;;) {
    JobWaitOne(queue, q, thread, q.frame_start_mutex[thread], LongWait::kIdle);
    orvix::console::GuestReleaseMutex(q.frame_start_mutex[thread]);
    JobWaitOne(queue, q, thread, q.done_mutex[thread]);
    JobThreadAcquireJobs(queue, thread);
    orvix::console::GuestReleaseMutex(q.jobs_acquired_mutex[thread]);
    JobWaitOne(queue, q, thread, q.run_mutex[thread]);
    orvix::console::GuestReleaseMutex(q.run_mutex[thread]);
    JobWaitOne(queue, q, thread, q.jobs_acquired_mutex[thread]);
    JobExecute(queue, thread);
    orvix::console::GuestReleaseMutex(q.done_mutex[thread]);
  }
}
TARN_GUEST_FUNCTION(WorkerThreadMain);

void JobRunMain(uint32_t queue, uint8_t restricted) {
  JobQueue& q = Queue(queue);
  q.restricted = restricted;
  q.frame.base_time = core::GameClockElapsed();
  const bool workers = q.workers_enabled != 0;
  constexpr uint32_t w = kJobFirstWorker;
  if (workers) {
    JobThreadAcquireJobs(queue, 0);
    JobWaitAll(q, 0, AddressOf(queue, q, q.run_mutex[w]), kJobWorkerCount);
    ReleaseEach(&q.frame_start_mutex[w], kJobWorkerCount);
    JobWaitAll(q, 0, AddressOf(queue, q, q.jobs_acquired_mutex[w]), kJobWorkerCount);
    ReleaseEach(&q.jobs_acquired_mutex[w], kJobWorkerCount);
    JobWaitAll(q, 0, AddressOf(queue, q, q.frame_start_mutex[w]), kJobWorkerCount);
    ReleaseEach(&q.run_mutex[w], kJobWorkerCount);
  }
  JobExecute(queue, 0);
  if (workers) {
    JobWaitAll(q, 0, AddressOf(queue, q, q.done_mutex[w]), kJobWorkerCount);
    ReleaseEach(&q.done_mutex[w], kJobWorkerCount);
  }
  JobFrameProfile(AddressOf(queue, q, q.frame));
  FrameRateSample(q);
}

}  // namespace tarn::app
