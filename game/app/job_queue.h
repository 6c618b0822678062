// The job system: one fixed table of per-frame jobs spread over the six hardware threads, the main
// thread (0) and five workers pinned to threads 1 to 5. Each thread runs its jobs in table order;
// a job may name up to three jobs that must have finished first. One mutex per job is held by the
// job's thread from the start of the frame until the job has run or been skipped; a dependent on
// another thread is handed its job once, by the last of its dependencies to finish, which lowers a
// pending count per job to zero and wakes the dependent's thread if it sleeps. Four hand-shake
// mutexes per worker start and end each frame. Every run is time-stamped
// into its thread's timeline, from which the frame profile (job_profile.h) is built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/frame_draw.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

inline constexpr uint32_t kJobCapacity = 64;
inline constexpr uint32_t kJobThreadCount = 6;  // hardware threads; 0 is the main thread
inline constexpr uint32_t kJobFirstWorker = 1;
inline constexpr uint32_t kJobWorkerCount = kJobThreadCount - kJobFirstWorker;
inline constexpr uint32_t kJobDependencyCapacity = 3;
inline constexpr uint32_t kJobTimelineCapacity = 64;
inline constexpr uint32_t kJobFrameRateHistoryLength = 64;
inline constexpr int32_t kJobNone = -1;  // currentJob of a thread between jobs

// JobRecord::flags.
inline constexpr uint16_t kJobRunsWhenRestricted = 0x0001;

// Values of the game's data: ticks are microseconds since the frame's base time; the base
// constant starts the sums and marks an empty flagged-time entry.
inline constexpr double kJobTicksPerSecond = 1e6;
inline constexpr float kJobProfileBase = 0.0f;
inline constexpr float kJobFrameRateNumerator = 1.0f;        // seconds: a sample is frames per second
inline constexpr float kJobFrameRateFallbackDivisor = 1.0f;  // frames longer than that count as 1 s
inline constexpr float kJobFrameRateAverageScale = 1.0f / float(kJobFrameRateHistoryLength);

struct JobRecord {
  orvix::be<uint16_t> flags;
  uint8_t thread;            // 0 to 5
  uint8_t dependency_count;  // 0 to 3
  orvix::be<uint32_t> function;
  orvix::be<uint32_t> dependencies[kJobDependencyCapacity];  // jobMutex handles of the jobs to wait for
  orvix::be<uint32_t> colour;                                // ARGB of the job's profile bar
  uint8_t profiled;  // non-zero: the run time counts into the frame's flagged time
  uint8_t padding[3];
};
static_assert(offsetof(JobRecord, function) == 4);
static_assert(offsetof(JobRecord, dependencies) == 8);
static_assert(offsetof(JobRecord, colour) == 20);
static_assert(offsetof(JobRecord, profiled) == 24);
static_assert(sizeof(JobRecord) == 28);

// One run of a job; times in ticks since the frame's base time.
struct JobTimelineEntry {
  orvix::be<uint32_t> job;
  orvix::be<uint32_t> colour;
  orvix::be<int32_t> queued;  // the thread reached the job
  orvix::be<int32_t> start;   // after the dependency wait, just before the call
  orvix::be<int32_t> end;     // after the call
  orvix::be<uint32_t> label;  // the same fixed text in every entry
  uint8_t profiled;
  uint8_t padding[3];
};
static_assert(offsetof(JobTimelineEntry, queued) == 8);
static_assert(offsetof(JobTimelineEntry, label) == 20);
static_assert(sizeof(JobTimelineEntry) == 28);

// One bar of the profile, in display units: ticks since the frame's earliest begin times the
// frame's display scale.
struct JobDisplayBar {
  orvix::be<float> start;
  orvix::be<float> queued;
  orvix::be<float> end;
  orvix::be<uint32_t> colour;
};
static_assert(sizeof(JobDisplayBar) == 16);

struct JobThreadTimeline {
  JobTimelineEntry entries[kJobTimelineCapacity];
  orvix::be<uint32_t> entry_count;  // wraps to 0 after 64 runs
  orvix::be<int32_t> begin_time;
  orvix::be<int32_t> begin_time2;  // a second reading right after the first
  orvix::be<int32_t> end_time;
  orvix::be<int32_t> wait_total;
  orvix::be<int32_t> run_total;
  orvix::be<uint32_t> bar_count;
  JobDisplayBar bars[kJobTimelineCapacity];
};
static_assert(offsetof(JobThreadTimeline, entry_count) == 1792);
static_assert(offsetof(JobThreadTimeline, end_time) == 1804);
static_assert(offsetof(JobThreadTimeline, bar_count) == 1816);
static_assert(sizeof(JobThreadTimeline) == 2844);

inline constexpr uint32_t kJobPeriodHistoryLength = 60;
inline constexpr uint32_t kJobFlaggedMeanHistoryLength = 30;

// What the frame profile keeps for an on-screen display; newest entries first.
struct JobProfileState {
  orvix::be<uint32_t> max_periods;  // the largest entry of period_history
  orvix::be<uint32_t> max_periods_thread;
  orvix::be<uint32_t> period_history[kJobPeriodHistoryLength];  // 60 Hz periods the frame's work spanned
  orvix::be<uint32_t> critical_thread_history[kJobPeriodHistoryLength];  // the thread that ended last
  orvix::be<float> flagged_time_history[kJobPeriodHistoryLength];  // kJobProfileBase: empty
  orvix::be<float> flagged_mean_history[kJobFlaggedMeanHistoryLength];
  orvix::be<float> flagged_total;  // the current frame's
  orvix::be<float> mean_minimum;  // over the non-empty entries of flagged_mean_history
  orvix::be<float> mean_maximum;
  orvix::be<float> display_minimum;  // the mean range widened to whole display steps
  orvix::be<float> display_maximum;
  orvix::be<float> flagged_mean;  // the current frame's
};
static_assert(offsetof(JobProfileState, period_history) == 8);
static_assert(offsetof(JobProfileState, flagged_time_history) == 488);
static_assert(offsetof(JobProfileState, flagged_mean_history) == 728);
static_assert(sizeof(JobProfileState) == 872);

// The tail of the work area that the frame profile works on, from the frame's base time on.
struct JobFrame {
  orvix::be<double> base_time;  // game clock seconds at the start of the frame
  JobThreadTimeline timelines[kJobThreadCount];
  JobProfileState profile;
};
static_assert(offsetof(JobFrame, timelines) == 8);
static_assert(offsetof(JobFrame, profile) == 8 + 6 * 2844);

// The job system's one work area.
struct JobQueue {
  orvix::be<uint32_t> job_count;
  JobRecord jobs[kJobCapacity];
  orvix::be<uint32_t> job_mutex[kJobCapacity];      // one per job, same index
  orvix::be<int32_t> current_job[kJobThreadCount];  // by hardware thread; kJobNone between jobs
  orvix::be<uint32_t> thread_handle[kJobThreadCount];  // 0: a duplicate of the main thread's
  // The workers' hand-shake of one frame; entry 0 is never created.
  orvix::be<uint32_t> frame_start_mutex[kJobThreadCount];
  orvix::be<uint32_t> jobs_acquired_mutex[kJobThreadCount];
  orvix::be<uint32_t> run_mutex[kJobThreadCount];
  orvix::be<uint32_t> done_mutex[kJobThreadCount];
  uint8_t padding0[4];
  orvix::be<double> thread_value[kJobThreadCount];  // workers' set to kJobProfileBase; not read here
  uint8_t restricted;  // this frame runs only jobs flagged kJobRunsWhenRestricted
  uint8_t workers_enabled;
  uint8_t threaded_jobs_override;  // read by job bodies
  uint8_t padding1;
  orvix::be<float> frame_rate_average;
  orvix::be<float> frame_rate_latest;
  orvix::be<float> frame_rate_history[kJobFrameRateHistoryLength];  // oldest first
  orvix::be<uint32_t> unused_word;
  uint8_t simulation_off;  // read by job bodies
  uint8_t padding2[7];
  JobFrame frame;
};
static_assert(offsetof(JobQueue, jobs) == 4);
static_assert(offsetof(JobQueue, job_mutex) == 1796);
static_assert(offsetof(JobQueue, current_job) == 2052);
static_assert(offsetof(JobQueue, thread_handle) == 2076);
static_assert(offsetof(JobQueue, frame_start_mutex) == 2100);
static_assert(offsetof(JobQueue, done_mutex) == 2172);
static_assert(offsetof(JobQueue, thread_value) == 2200);
static_assert(offsetof(JobQueue, restricted) == 2248);
static_assert(offsetof(JobQueue, frame_rate_average) == 2252);
static_assert(offsetof(JobQueue, frame_rate_history) == 2260);
static_assert(offsetof(JobQueue, simulation_off) == 2520);
static_assert(offsetof(JobQueue, frame) == 2528);
static_assert(sizeof(JobQueue) == 20472);

// The job system record is also the render core's: its frame-timing overlay draws the profile.
using render::g_job_system;  // 0 until start-up publishes it

orvix::LogCategoryId JobLog();

// Initialises the work area and starts the five workers, which wait until the queue is published;
// returns 1. Once, on the main thread, before any job is created.
uint32_t JobThreadsCreate(uint32_t queue);
// Ends the workers of the published work area, closes its handles, frees it and clears
// g_job_system; a work area whose workers do not end in time is kept (logged).
void JobSystemRelease();
// Publishes the queue in g_job_system and waits until every worker has taken its place in the
// hand-shake, so that the first frame finds them ready.
void JobSystemPublish(uint32_t queue);
// Appends a job to the published queue and creates its mutex; its index, or -1 (logged) when the
// table is full or no queue is published. The queue argument, name, mask and id are not kept.
int32_t JobCreate(uint32_t queue, uint32_t name, uint32_t colour, uint8_t profiled, uint32_t function, uint32_t mask,
                  uint32_t id, uint8_t thread, uint16_t flags);
// Makes job wait for dependency: the dependency count after it, or -1 (logged) for a job that has
// three already or an index outside the table.
int32_t JobAddDependency(uint32_t queue, uint32_t job, uint32_t dependency);
// One frame of the whole table; the main thread's part of the hand-shake.
void JobRunMain(uint32_t queue, uint8_t restricted);
// A worker's entry (thread 1 to 5); never returns.
void WorkerThreadMain(uint32_t thread);
// Runs this thread's jobs of the current frame.
void JobExecute(uint32_t queue, uint32_t thread);
// Takes the mutexes of every job of the thread at once.
void JobThreadAcquireJobs(uint32_t queue, uint32_t thread);
// Closes a thread's timeline for the frame: its end, wait and run totals.
void JobTimelineSummarise(uint32_t timeline, int32_t end_time);

}  // namespace tarn::app
