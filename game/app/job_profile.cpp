#include "game/app/job_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/core/guest_ref.h"

namespace tarn::app {

using orvix::be;

namespace {

// Moves every entry one place towards the old end (the oldest drops out) and stores value first.
template <typename T, size_t N>
void PushFront(be<T> (&history)[N], T value) {
  for (size_t k = N - 1; k > 0; --k) history[k] = T(history[k - 1]);
  history[0] = value;
}

// Whole periods that the frame's work spanned up to its latest end, at least one: a frame whose
// timelines all end at tick 0 or before still shows, and the display scale never divides by 0.
uint32_t PeriodsOf(int32_t latest_end) {
  if (latest_end <= 0) return 1;
  return uint32_t((int64_t(latest_end) + kJobTicksPerPeriod - 1) / kJobTicksPerPeriod);
}

// The period history takes the frame's count; the largest entry and its thread follow, the new
// frame winning only when strictly larger than every older one.
void RecordPeriods(JobProfileState& p, uint32_t periods, uint32_t thread) {
  uint32_t largest = 0;
  uint32_t largest_thread = 0;
  for (uint32_t k = kJobPeriodHistoryLength - 1; k > 0; --k) {
    const uint32_t older = p.period_history[k - 1];
    p.period_history[k] = older;
    p.critical_thread_history[k] = uint32_t(p.critical_thread_history[k - 1]);
    if (older > largest) {
      largest = older;
      largest_thread = p.critical_thread_history[k];
    }
  }
  p.period_history[0] = periods;
  p.critical_thread_history[0] = thread;
  const bool newest = periods > largest;
  p.max_periods = newest ? periods : largest;
  p.max_periods_thread = newest ? thread : largest_thread;
}

uint32_t TimelineAddress(uint32_t frame, uint32_t thread) {
  return frame + uint32_t(offsetof(JobFrame, timelines) + thread * sizeof(JobThreadTimeline));
}

bool Empty(float flagged) { return flagged == kJobProfileBase; }

void RecordFlaggedTime(JobProfileState& p, float total) {
  PushFront(p.flagged_time_history, total);
  p.flagged_total = total;
  float sum = kJobProfileBase;
  uint32_t count = 0;
  for (const be<float>& entry : p.flagged_time_history) {
    if (Empty(entry)) continue;
    sum += entry;
    ++count;
  }
  const float mean = count == 0 ? kJobProfileBase : sum / float(count);
  PushFront(p.flagged_mean_history, mean);
  p.flagged_mean = mean;

  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
  for (const be<float>& entry : p.flagged_mean_history) {
    if (Empty(entry)) continue;
    low = std::min<float>(low, entry);
    high = std::max<float>(high, entry);
  }
  if (low > high) {
    p.mean_minimum = p.mean_maximum = p.display_minimum = p.display_maximum = kJobProfileBase;
    return;
  }
  p.mean_minimum = low;
  p.mean_maximum = high;
  p.display_minimum = std::floor(low / kJobProfileDisplayStep) * kJobProfileDisplayStep;
  p.display_maximum = std::ceil(high / kJobProfileDisplayStep) * kJobProfileDisplayStep;
}

}  // namespace

void JobProfileStateInit(JobProfileState& p) {
  p.max_periods = 0;
  p.max_periods_thread = 0;
  for (auto& entry : p.period_history) entry = 0;
  for (auto& entry : p.critical_thread_history) entry = 0;
  for (auto& entry : p.flagged_mean_history) entry = 0.0f;
  for (auto& entry : p.flagged_time_history) entry = kJobProfileBase;
  p.flagged_total = p.mean_minimum = p.mean_maximum = kJobProfileBase;
  p.display_minimum = p.display_maximum = p.flagged_mean = kJobProfileBase;
}

float TimingBlockSummarize(uint32_t timeline, uint32_t base, float scale) {
  JobThreadTimeline& tl = core::GuestRef<JobThreadTimeline>(timeline);
  // Times are signed ticks: one before the base gives a negative offset.
  const auto offset = [base, scale](int32_t t) { return float(int64_t(t) - int64_t(int32_t(base))) * scale; };
  float total = kJobProfileBase;
  uint32_t i = 0;
  for (; i < std::min<uint32_t>(tl.entry_count, kJobTimelineCapacity); ++i) {
    const JobTimelineEntry& e = tl.entries[i];
    tl.bars[i] = {offset(e.start), offset(e.queued), offset(e.end), e.colour};
    if (e.profiled != 0) total = std::fma(float(int64_t(e.end) - int64_t(e.start)), kJobFlaggedTimeFactor, total);
  }
  tl.bar_count = i;
  return total;
}

void JobFrameProfile(uint32_t frame) {
  JobFrame& f = core::GuestRef<JobFrame>(frame);
  int32_t begin = f.timelines[0].begin_time;
  int32_t latest_end = f.timelines[0].end_time;
  uint32_t latest_thread = 0;
  for (uint32_t t = 1; t < kJobThreadCount; ++t) {
    begin = std::min<int32_t>(begin, f.timelines[t].begin_time);
    if (f.timelines[t].end_time > latest_end) {
      latest_end = f.timelines[t].end_time;
      latest_thread = t;
    }
  }
  JobProfileState& p = f.profile;
  RecordPeriods(p, PeriodsOf(latest_end), latest_thread);
  const float scale = kJobProfileScaleNumerator / float(uint64_t(p.max_periods) * kJobTicksPerPeriod);
  float flagged = kJobProfileBase;
  for (uint32_t t = 0; t < kJobThreadCount; ++t) {
    flagged += TimingBlockSummarize(TimelineAddress(frame, t), uint32_t(begin), scale);
  }
  RecordFlaggedTime(p, flagged);
}

}  // namespace tarn::app
