/*
 * Paces and measures presented frames and adjusts a few guest registers, through the free
 * functions at the end, which share one ProcessTiming object. TarnFrameMark first holds the frame
 * back to the cap and then records it, so a recorded frame time includes that wait. FrameRecorder
 * writes the CSV rows and collects a window of frame and CPU times, logged as one summary when the
 * window closes. The pacing, present interval, ring wait and animation step functions read their
 * flags at the call, so a changed setting applies from the next one.
 */
#include "frame_timing.h"

#include <sched.h>
#include <time.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "orvix/log.h"

namespace {

ORVIX_FLAG(std::string, tarn_frame_log, "", "TARN",
           "Write one CSV row per presented frame (frame_time_us) to this file", orvix::cvar::kLifecycleLive);
tarn::LeadingIntFlag tarn_max_fps{
    "tarn_max_fps", 60, "TARN",
    "Present at most this many frames per second (0 = no limit); the campaign paces itself at 30 below that",
    orvix::cvar::kLifecycleLive};
// Kept for the settings files that carry it; the timers of this platform need no such request.
tarn::LeadingIntFlag tarn_timer_resolution_us{
    "tarn_timer_resolution_us", 500, "TARN",
    "Windows timer resolution to request at start-up, in microseconds (0 = leave the system default of 15.6 ms)",
    orvix::cvar::kLifecycleLive};
tarn::LeadingIntFlag tarn_ring_wait_sleep_us{
    "tarn_ring_wait_sleep_us", 200, "TARN",
    "Sleep this long (microseconds) each time the game's Direct3D waits for room in the GPU command ring, "
    "instead of spinning; 0 = spin as on the 360",
    orvix::cvar::kLifecycleLive};
tarn::LeadingIntFlag tarn_present_interval{
    "tarn_present_interval", -1, "TARN",
    "At most this many vblanks per presented frame in the campaign (0 = don't wait for vblanks, "
    "--tarn_max_fps paces frames; -1 = the game's own)",
    orvix::cvar::kLifecycleLive};
ORVIX_FLAG(bool, tarn_anim_tick_60, true, "TARN",
           "Above 60 fps, update the campaign's character animation at 60 Hz with the elapsed time "
           "(false: every frame, which runs animation at the wrong speed)",
           orvix::cvar::kLifecycleLive);

constexpr uint64_t kNsPerSecond = 1'000'000'000;
// The cap sleeps until this far before the deadline and yields from there on.
constexpr uint64_t kWakeEarlyUs = 500;
// One microsecond above the early wake, so that the sleep computed in Pace is at least 1 us:
// 501000 / 1000 - 500 = 1.
constexpr uint64_t kShortestSleepNs = (kWakeEarlyUs + 1) * 1000;
// Frame times of the summary's vblank shares, in microseconds: [low, high).
constexpr uint32_t k60HzLowUs = 15500, k60HzHighUs = 17500;
// At 60 Hz one vblank lasts about 16667 us and two about 33333 us, so each falls inside its range.
constexpr uint32_t k30HzLowUs = 31500, k30HzHighUs = 35500;
// About ten seconds of frames at a high frame rate, so that the window rarely grows.
constexpr size_t kWindowReserve = 2400;

// The presentation word: the interval (vblanks per frame) in the high half, a second field in the
// low half, which an interval of 0 wants at 100.
constexpr uint32_t kPresentIntervalShift = 16;
constexpr uint32_t kPresentLowMask = 0xFFFF;
constexpr uint32_t kImmediatePresentLow = 100;

class SteadyClock final : public tarn::TimingClock {
 public:
  uint64_t NowNs() override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  }
  void SleepUs(uint64_t microseconds) override {
    // The clamp keeps a count too large for int64_t from turning negative, which would mean no
    // sleep at all.
    tarn::SleepMicroseconds(int64_t(std::min<uint64_t>(microseconds, std::numeric_limits<int64_t>::max())));
  }
  void Yield() override { sched_yield(); }
  // CPU time of the whole process with its threads added up, so a frame's share can exceed its
  // wall time.
  uint64_t CpuNs() override {
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
    return uint64_t(t.tv_sec) * kNsPerSecond + uint64_t(t.tv_nsec);
  }
};

// FlushLogging flushes every sink: this one receives no lines and flushes the frame log.
class FrameLogFlushSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  // The level turns away log lines but not flushes. The null mutex is enough because Flush relies
  // on the stream's own lock.
  FrameLogFlushSink() { set_level(spdlog::level::off); }

 protected:
  void sink_it_(const spdlog::details::log_msg&) override {}
  void flush_() override { tarn::FlushFrameLog(); }
};

// The process-wide pacing state. Never destroyed: guest threads may still present while the
// process exits.
struct ProcessTiming {
  tarn::FrameLimiter limiter{tarn::SteadyTimingClock()};
  // The path comes through a function so that the flag is read at the first mark, not when this
  // object is built.
  tarn::FrameRecorder recorder{tarn::SteadyTimingClock(), [] { return tarn_frame_log.get(); }};
  tarn::PresentIntervalOverride present_interval;
  tarn::RingWaitSleeper ring_wait{tarn::SteadyTimingClock()};
  tarn::AnimationGate animation_gate;
};

// Built at the first call. Initialisation of a function's static is thread-safe, so threads
// arriving together share one object, and the flush sink is added once.
ProcessTiming& Timing() {
  static ProcessTiming* timing = [] {
    auto* created = new ProcessTiming;
    orvix::AddSink(std::make_shared<FrameLogFlushSink>());
    return created;
  }();
  return *timing;
}

}  // namespace

namespace tarn {

// Left undestroyed like the timing state, which goes on using it during process exit.
TimingClock& SteadyTimingClock() {
  static TimingClock* clock = new SteadyClock;
  return *clock;
}

void SleepMicroseconds(int64_t microseconds) {
  if (microseconds < 1) return;
  // Beyond this the conversion to nanoseconds would overflow, so the sleep is set to the longest
  // representable one instead.
  constexpr int64_t kMaxUs = std::numeric_limits<int64_t>::max() / 1000;
  const int64_t ns = microseconds > kMaxUs ? std::numeric_limits<int64_t>::max() : microseconds * 1000;
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

// Takes an optional minus and the digits after it and ignores the rest: "60fps" gives 60, while
// "+5", " 5" and "" fail. On failure *out is left alone.
bool ParseLeadingInt32(std::string_view text, int32_t* out) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  const size_t first_digit = i;
  int64_t magnitude = 0;
  // One more than the largest int32_t, so that -2147483648 is accepted; the same number without
  // the minus is refused once the sign is applied.
  constexpr int64_t kLargestMagnitude = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Testing after each digit keeps the next multiplication within 64 bits, however long the text
    // is.
    if (magnitude > kLargestMagnitude) return false;
  }
  if (i == first_digit) return false;
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max()) return false;
  *out = int32_t(value);
  return true;
}

// MakeEntry runs while registrar_ is being initialised and reads default_, so default_ has to be
// initialised before it.
LeadingIntFlag::LeadingIntFlag(const char* name, int32_t default_value, const char* category, const char* help,
                               uint32_t lifecycle_value)
    : value_(default_value), default_(default_value), registrar_(MakeEntry(name, category, help, lifecycle_value)) {}

orvix::cvar::FlagEntry LeadingIntFlag::MakeEntry(const char* name, const char* category, const char* help,
                                                 uint32_t lifecycle_value) {
  orvix::cvar::FlagEntry entry;
  entry.name = name;
  entry.type = orvix::cvar::FlagType::kInt32;
  entry.category = category;
  entry.help = help;
  // The callbacks capture this, so the flag must not move or go away while the entry can still be
  // used. Text that does not parse leaves the value as it was.
  entry.parse = [this](std::string_view text) {
    int32_t value = 0;
    if (!ParseLeadingInt32(text, &value)) return false;
    value_.store(value, std::memory_order_relaxed);
    return true;
  };
  entry.print = [this] { return std::to_string(get()); };
  entry.set_default = [this] { value_.store(default_, std::memory_order_relaxed); };
  entry.lifecycle = lifecycle_value;
  entry.default_text = std::to_string(default_);
  return entry;
}

// Waits for the stored deadline, then sets the next one. At 60 fps the period is 16666666 ns; with
// 10 ms left it sleeps 10000 - 500 = 9500 us and yields for the remainder, since a sleep may
// overrun. A cap below 1 returns at once and leaves the deadline unchanged.
void FrameLimiter::Pace(int32_t max_fps) {
  if (max_fps < 1) return;
  const uint64_t period = uint32_t(kNsPerSecond) / uint32_t(max_fps);
  uint64_t now = clock_.NowNs();
  const uint64_t deadline = deadline_ns_.load(std::memory_order_relaxed);
  if (deadline != 0 && now < deadline) {
    const uint64_t start = now;
    const uint64_t remaining = deadline - now;
    if (remaining >= kShortestSleepNs) clock_.SleepUs(remaining / 1000 - kWakeEarlyUs);
    while ((now = clock_.NowNs()) < deadline) clock_.Yield();
    // Counts the time really spent, any overrun of the sleep included.
    wait_ns_.fetch_add(now - start, std::memory_order_relaxed);
  }
  // A frame late by less than a period keeps the cadence; a later one re-anchors it.
  const bool keeps_cadence = deadline != 0 && int64_t(now - deadline) < int64_t(period);
  // With a period of 10 ms and a deadline at 100 ms, a frame at 103 sets the next deadline to 110,
  // and one at 115 sets it to 125. Re-anchoring keeps a stall from being followed by a burst of
  // unpaced frames.
  deadline_ns_.store((keeps_cadence ? deadline : now) + period, std::memory_order_relaxed);
}

// Sorts the caller's vector in place and needs at least one entry, as the median is read without a
// check; Mark makes sure of that.
FrameSummary SummariseFrameTimes(std::vector<uint32_t>& frame_times_us) {
  std::sort(frame_times_us.begin(), frame_times_us.end());
  const size_t n = frame_times_us.size();
  double sum_us = 0;
  size_t at_60hz = 0;
  size_t at_30hz = 0;
  for (uint32_t t : frame_times_us) {
    sum_us += t;
    at_60hz += t >= k60HzLowUs && t < k60HzHighUs;
    at_30hz += t >= k30HzLowUs && t < k30HzHighUs;
  }
  FrameSummary summary;
  summary.frames = n;
  // Frames divided by total time, so long frames weigh by their length: 10, 10 and 40 ms give 3 /
  // 0.06 s = 50 fps.
  summary.average_fps = double(n) / (sum_us / 1e6);
  summary.median_ms = frame_times_us[n / 2] / 1000.0;
  summary.median_fps = 1000.0 / summary.median_ms;
  // The rate of the 99th percentile frame time: of 200 sorted times it takes index 198, the second
  // longest.
  summary.low_1_percent_fps = 1000.0 / (frame_times_us[std::min(n * 99 / 100, n - 1)] / 1000.0);
  summary.share_60hz = 100.0 * double(at_60hz) / double(n);
  summary.share_30hz = 100.0 * double(at_30hz) / double(n);
  return summary;
}

std::string FormatFrameSummary(const FrameSummary& s) {
  return fmt::format(
      "TARN frames: {:.1f} fps average over {} frames, median {:.2f} ms ({:.1f} fps), 1% low {:.1f} fps; "
      "at 60 Hz vblank {:.0f}%, at 30 Hz {:.0f}%",
      s.average_fps, s.frames, s.median_ms, s.median_fps, s.low_1_percent_fps, s.share_60hz, s.share_30hz);
}

// Also sorts in place and needs an entry. Afterwards the CPU times no longer line up with the
// frame times by index.
void SummariseFrameCpu(std::vector<uint32_t>& frame_cpu_us, FrameWorkSummary* summary) {
  std::sort(frame_cpu_us.begin(), frame_cpu_us.end());
  const size_t n = frame_cpu_us.size();
  summary->cpu_median_ms = frame_cpu_us[n / 2] / 1000.0;
  summary->cpu_p99_ms = frame_cpu_us[std::min(n * 99 / 100, n - 1)] / 1000.0;
}

// Begins with a semicolon because Mark appends it to FormatFrameSummary's line. A level named
// "textures" with value 12 adds "; 12 textures".
std::string FormatFrameWork(const FrameWorkSummary& s) {
  std::string text = fmt::format("; a frame's CPU time: median {:.2f} ms, 99% {:.2f} ms", s.cpu_median_ms, s.cpu_p99_ms);
  for (size_t i = 0; i < s.levels.size(); ++i) {
    text += fmt::format("{}{} {}", i == 0 ? "; " : ", ", s.levels[i].second, s.levels[i].first);
  }
  for (size_t i = 0; i < s.totals_per_frame.size(); ++i) {
    text += fmt::format("{}{:.1f} {}", i == 0 ? "; per frame: " : ", ", s.totals_per_frame[i].second,
                        s.totals_per_frame[i].first);
  }
  return text;
}

FrameRecorder::FrameRecorder(TimingClock& clock, std::function<std::string()> log_path)
    : clock_(clock), log_path_(std::move(log_path)) {
  window_.reserve(kWindowReserve);
  cpu_window_.reserve(kWindowReserve);
}

void FrameRecorder::SetCounters(std::vector<FrameCounter> counters) {
  // Shares the lock with Mark, so the counters cannot be swapped in the middle of a summary.
  std::lock_guard lock(mutex_);
  counters_ = std::move(counters);
  // Read first at the next mark: the subsystems may not be up yet.
  counter_starts_.clear();
}

FrameRecorder::~FrameRecorder() {
  if (std::FILE* file = log_.load(std::memory_order_acquire)) std::fclose(file);
}

void FrameRecorder::Flush() {
  // stdio locks the stream itself, so this needs none of the recorder's locks.
  if (std::FILE* file = log_.load(std::memory_order_acquire)) std::fflush(file);
}

// Records a frame boundary. The first call only sets the starting points; from the second on, each
// call adds one frame to the window. The time is taken before the lock, so that waiting for it
// does not delay the timestamp.
void FrameRecorder::Mark() {
  const uint64_t timestamp = clock_.NowNs();
  std::lock_guard lock(mutex_);
  if (!log_opened_) {
    // Set before the attempt, so that an empty path or a failed open is not tried again on each
    // frame.
    log_opened_ = true;
    const std::string path = log_path_();
    if (!path.empty()) {
      if (std::FILE* file = std::fopen(path.c_str(), "w")) {
        std::fputs("frame_time_us\n", file);
        // Stored after the header row is written. The release pairs with the acquire in Flush,
        // which may run on another thread without the mutex.
        log_.store(file, std::memory_order_release);
      }
    }
  }
  const uint64_t cpu = clock_.CpuNs();
  // The sizes differ after SetCounters has cleared the starts, so new totals count from their
  // value at this mark.
  if (counter_starts_.size() != counters_.size()) {
    // A level needs no start: it is read once, when its window closes.
    for (const FrameCounter& c : counters_) counter_starts_.push_back(c.kind == FrameCounter::Kind::kTotal ? c.read() : 0);
  }
  if (!marked_) {
    marked_ = true;
    previous_mark_ns_ = timestamp;
    previous_cpu_ns_ = cpu;
    window_start_ns_ = timestamp;
    return;
  }
  // The cap is applied in 64 bits before narrowing, so a long stall is cut to the limit rather
  // than wrapped.
  const uint32_t frame_us = uint32_t(std::min<uint64_t>((timestamp - previous_mark_ns_) / 1000, kFrameTimeCapUs));
  // A reading below the previous one counts as no CPU time; the unsigned difference would be
  // enormous.
  const uint64_t cpu_ns = cpu >= previous_cpu_ns_ ? cpu - previous_cpu_ns_ : 0;
  previous_mark_ns_ = timestamp;
  previous_cpu_ns_ = cpu;
  window_.push_back(frame_us);
  cpu_window_.push_back(uint32_t(std::min<uint64_t>(cpu_ns / 1000, kFrameTimeCapUs)));
  // Relaxed is enough here, because the pointer is stored under the same mutex.
  if (std::FILE* file = log_.load(std::memory_order_relaxed)) {
    std::fprintf(file, "%u\n", frame_us);
    if (++rows_ % kFrameLogFlushRows == 0) std::fflush(file);
  }
  if (timestamp - window_start_ns_ >= kSummaryWindowNs) {
    if (!window_.empty()) {
      const FrameSummary summary = SummariseFrameTimes(window_);
      FrameWorkSummary work;
      SummariseFrameCpu(cpu_window_, &work);
      for (size_t i = 0; i < counters_.size(); ++i) {
        // Runs with the recorder's lock held, so a counter's read function must not call
        // SetFrameCounters or TarnFrameMark.
        const uint64_t value = counters_[i].read();
        if (counters_[i].kind == FrameCounter::Kind::kLevel) {
          work.levels.emplace_back(counters_[i].name, value);
        } else {
          // A total that went down counts as unchanged, and its lower value becomes the new start.
          // A rise from 500 to 800 over 150 frames is reported as 2.0 per frame.
          const uint64_t change = value >= counter_starts_[i] ? value - counter_starts_[i] : 0;
          work.totals_per_frame.emplace_back(counters_[i].name, double(change) / double(summary.frames));
          counter_starts_[i] = value;
        }
      }
      // Logged with the lock held; if this makes the log flush its sinks, Flush does not take that
      // lock and so cannot wait for it.
      ORVIX_LOG_INFO(orvix::log::core(), "{}{}", FormatFrameSummary(summary), FormatFrameWork(work));
      window_.clear();
      cpu_window_.clear();
    }
    window_start_ns_ = timestamp;
  }
}

// Lowers the interval to the cap and never raises it; a negative cap leaves the word alone. The
// word 0x00020001 becomes 0x00010001 under a cap of 1, and 0x00000064 under a cap of 0.
uint32_t OverridePresentWord(uint32_t word, int32_t max_interval) {
  const uint32_t requested = word >> kPresentIntervalShift;
  if (max_interval < 0 || requested <= uint32_t(max_interval)) return word;
  const uint32_t low = max_interval == 0 ? kImmediatePresentLow : word & kPresentLowMask;
  return (uint32_t(max_interval) << kPresentIntervalShift) | low;
}

void PresentIntervalOverride::Apply(orvix::ppc::Register& r31, int32_t max_interval) {
  const uint32_t word = r31.u32;
  const uint32_t requested = word >> kPresentIntervalShift;
  // Logs when the requested interval changes, so a steady request does not repeat the line at each
  // present.
  if (requested != last_requested_) {
    last_requested_ = requested;
    ORVIX_LOG_INFO(orvix::log::core(), "TARN present interval: the game asks for {} (word {:08X})", requested, word);
  }
  const uint32_t capped = OverridePresentWord(word, max_interval);
  // Writing u64 clears the register's upper half; an unchanged word leaves the whole register
  // untouched.
  if (capped != word) r31.u64 = capped;
}

// With a setting below 1 it returns almost at once, leaving the caller to spin. The wait is
// measured rather than assumed, as a sleep may overrun.
void RingWaitSleeper::Yield(int32_t sleep_us) {
  const uint64_t start = clock_.NowNs();
  if (sleep_us >= 1) clock_.SleepUs(uint64_t(sleep_us));
  wait_ns_.fetch_add(clock_.NowNs() - start, std::memory_order_relaxed);
}

// Banks the frame time from f0 and makes a tick due when the bank reaches the threshold. Suppose
// the step were 16 and the threshold 15: two frames of 7.5 bank 15, so the second is due, f1 gets
// 16, and the bank is left at -1.
void AnimationGate::Step(orvix::ppc::FPRegister& f0, orvix::ppc::FPRegister& f1, bool enabled) {
  if (!enabled) {
    // With the gate off, each tick is due, so Skip lets it run; f1 and the bank stay as they are.
    due_.store(1, std::memory_order_release);
    return;
  }
  const double dt = f0.f64;
  if (!std::isfinite(dt)) {
    // Not due, and kept out of the bank: a NaN there (inf - inf is one) would hold every later
    // tick back.
    due_.store(0, std::memory_order_release);
    return;
  }
  const double old = banked_;
  const double banked = old + dt;
  banked_ = banked;
  const bool due = banked >= kAnimTickThreshold || dt <= 0;
  if (due) {
    if (old != 0 && dt > 0) {
      const double step = std::max(banked, kAnimTickStep);
      f1.f64 = step;
      banked_ = banked - step;  // zero or slightly negative: the next ticks repay the borrowed time
    } else {
      // Either this frame alone reached the threshold from an empty bank, or dt is zero or
      // negative. The tick runs with f1 as the guest set it, and nothing is carried over.
      banked_ = 0;
    }
  }
  due_.store(due ? 1 : 0, std::memory_order_release);
}

// Goes by the latest Step, which therefore has to come first. r3 holds a function's result in the
// PowerPC calling convention, so a skipped update leaves 0 there.
bool AnimationGate::Skip(orvix::ppc::Register& r3) {
  if (due_.load(std::memory_order_acquire)) return false;
  r3.u64 = 0;
  return true;
}

void FlushFrameLog() { Timing().recorder.Flush(); }

void SetFrameCounters(std::vector<FrameCounter> counters) { Timing().recorder.SetCounters(std::move(counters)); }

}  // namespace tarn

void TarnFrameMark() {
  ProcessTiming& timing = Timing();
  timing.limiter.Pace(tarn_max_fps.get());
  timing.recorder.Mark();
}

void TarnPresentInterval(orvix::ppc::Register& r31) {
  Timing().present_interval.Apply(r31, tarn_present_interval.get());
}

void TarnRingWaitYield() { Timing().ring_wait.Yield(tarn_ring_wait_sleep_us.get()); }

// The flag is read here and not in TarnAnimSkip, so a setting changed between the two cannot split
// one frame's decision.
void TarnAnimStep(orvix::ppc::FPRegister& f0, orvix::ppc::FPRegister& f1) {
  Timing().animation_gate.Step(f0, f1, tarn_anim_tick_60.get());
}

bool TarnAnimSkip(orvix::ppc::Register& r3) { return Timing().animation_gate.Skip(r3); }

void TarnSleepUs(int64_t microseconds) { tarn::SleepMicroseconds(microseconds); }

uint64_t TarnTakeLimitWaitNs() { return Timing().limiter.TakeWaitNs(); }

uint64_t TarnTakeRingWaitNs() { return Timing().ring_wait.TakeWaitNs(); }
