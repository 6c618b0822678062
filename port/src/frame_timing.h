// Frame pacing and the timing hooks: the frame-rate cap and frame record run before each swap, the
// present-interval override, the sleep inside the GPU ring wait and the animation gate that holds
// character animation to about 60 steps per second above 60 frames per second.
//
// Each stateful piece is a class over a TimingClock, so that tests run it on a fake clock; the
// hooks drive one process-wide instance of each on the steady clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvix/cvar.h"
#include "orvix/ppc/context.h"

namespace tarn {

// The steady clock with the thread's sleep and yield, and the process's CPU time; tests substitute
// their own.
class TimingClock {
 public:
  virtual ~TimingClock() = default;
  virtual uint64_t NowNs() = 0;
  // The CPU time all of the process's threads have used.
  virtual uint64_t CpuNs() = 0;
  virtual void SleepUs(uint64_t microseconds) = 0;
  virtual void Yield() = 0;
};

// std::chrono::steady_clock, std::this_thread::sleep_for and sched_yield.
TimingClock& SteadyTimingClock();

// Sleeps the calling thread; below 1 it returns at once, beyond the 64-bit nanosecond range it
// saturates.
void SleepMicroseconds(int64_t microseconds);

// The leading decimal integer of text (an optional minus sign, then digits; the rest is ignored)
// when it fits in 32 signed bits.
bool ParseLeadingInt32(std::string_view text, int32_t* out);

// A 32-bit signed setting read with ParseLeadingInt32, so that "60fps" means 60. Lock-free reads.
class LeadingIntFlag {
 public:
  LeadingIntFlag(const char* name, int32_t default_value, const char* category, const char* help,
                 uint32_t lifecycle_value);
  LeadingIntFlag(const LeadingIntFlag&) = delete;
  LeadingIntFlag& operator=(const LeadingIntFlag&) = delete;
  int32_t get() const { return value_.load(std::memory_order_relaxed); }

 private:
  orvix::cvar::FlagEntry MakeEntry(const char* name, const char* category, const char* help,
                                   uint32_t lifecycle_value);

  std::atomic<int32_t> value_;
  const int32_t default_;
  orvix::cvar::FlagRegistrar registrar_;  // last: unregisters before the storage goes away
};

// The frame-rate cap: holds the presenting thread until the frame's deadline, sleeping until about
// half a millisecond before it and yielding from there on.
class FrameLimiter {
 public:
  explicit FrameLimiter(TimingClock& clock) : clock_(clock) {}
  // max_fps below 1 paces nothing and leaves the deadline as it was.
  void Pace(int32_t max_fps);
  // The time spent waiting since the last take.
  uint64_t TakeWaitNs() { return wait_ns_.exchange(0); }
  // The next frame's deadline on the clock; 0 before the first paced frame.
  uint64_t deadline_ns() const { return deadline_ns_.load(std::memory_order_relaxed); }

 private:
  TimingClock& clock_;
  std::atomic<uint64_t> deadline_ns_{0};
  std::atomic<uint64_t> wait_ns_{0};
};

// Statistics of one window of frame times.
struct FrameSummary {
  size_t frames = 0;
  double average_fps = 0;
  double median_ms = 0;
  double median_fps = 0;
  double low_1_percent_fps = 0;
  double share_60hz = 0;  // percent of frame times in [15500, 17500) us
  double share_30hz = 0;  // percent of frame times in [31500, 35500) us
};

// frame_times_us must not be empty; it is sorted in place.
FrameSummary SummariseFrameTimes(std::vector<uint32_t>& frame_times_us);
std::string FormatFrameSummary(const FrameSummary& summary);

// A count that the summary shows beside the frame rate, read from the subsystem that keeps it: a
// running total shows its change per frame over the window, a level its value at the window's end.
struct FrameCounter {
  enum class Kind { kTotal, kLevel };
  std::string name;
  std::function<uint64_t()> read;
  Kind kind = Kind::kTotal;
};
// What a window's frames did: the CPU time of a frame (median and 99th percentile), and per counter
// its change per frame (a total) or its value (a level).
struct FrameWorkSummary {
  double cpu_median_ms = 0;
  double cpu_p99_ms = 0;
  std::vector<std::pair<std::string, double>> totals_per_frame;
  std::vector<std::pair<std::string, uint64_t>> levels;
};
// frame_cpu_us must not be empty; it is sorted in place.
void SummariseFrameCpu(std::vector<uint32_t>& frame_cpu_us, FrameWorkSummary* summary);
std::string FormatFrameWork(const FrameWorkSummary& summary);

inline constexpr uint32_t kFrameTimeCapUs = 10'000'000;
inline constexpr uint64_t kSummaryWindowNs = 10'000'000'000;
inline constexpr uint32_t kFrameLogFlushRows = 120;

// The per-frame record: the CSV frame log (one frame time per row) and a summary in the log every
// 10 s of frames.
class FrameRecorder {
 public:
  // log_path is asked once, at the first mark; an empty path or a file that cannot be created
  // means no frame log for the life of the recorder.
  FrameRecorder(TimingClock& clock, std::function<std::string()> log_path);
  ~FrameRecorder();
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;

  void Mark();
  // Writes the rows buffered since the last flush; safe from any thread at any time.
  void Flush();
  // The counters the summaries show, counted from the next mark on (not read before it).
  void SetCounters(std::vector<FrameCounter> counters);

 private:
  TimingClock& clock_;
  std::function<std::string()> log_path_;
  std::mutex mutex_;  // guards everything below except the stream pointer's own reads
  bool log_opened_ = false;
  std::atomic<std::FILE*> log_{nullptr};
  bool marked_ = false;  // the first mark only starts the record
  uint64_t previous_mark_ns_ = 0;
  uint64_t window_start_ns_ = 0;
  uint64_t rows_ = 0;
  std::vector<uint32_t> window_;
  uint64_t previous_cpu_ns_ = 0;
  std::vector<uint32_t> cpu_window_;
  std::vector<FrameCounter> counters_;
  std::vector<uint64_t> counter_starts_;  // each total's value at the window's start; empty: not read yet
};

// The present-interval override: the game's presentation word carries the interval it asks for in
// its high half.
uint32_t OverridePresentWord(uint32_t word, int32_t max_interval);

class PresentIntervalOverride {
 public:
  // Logs each new requested interval, then caps the interval in r31 at max_interval (negative: no cap).
  void Apply(orvix::ppc::Register& r31, int32_t max_interval);

 private:
  uint32_t last_requested_ = 0xFFFFFFFF;  // so that the first request is always logged
};

// The sleep inside the GPU ring wait, with the time it took.
class RingWaitSleeper {
 public:
  explicit RingWaitSleeper(TimingClock& clock) : clock_(clock) {}
  void Yield(int32_t sleep_us);
  uint64_t TakeWaitNs() { return wait_ns_.exchange(0); }

 private:
  TimingClock& clock_;
  std::atomic<uint64_t> wait_ns_{0};
};

// The animation gate: above about 66 frames per second the elapsed time is banked and a tick is due
// once the bank holds about 1/60 s, stepping with the banked time.
inline constexpr double kAnimTickThreshold = 0.015166666666666667;  // 1/60 s less 1.5 ms
inline constexpr double kAnimTickStep = 1.0 / 60.0;

class AnimationGate {
 public:
  // f0: this frame's elapsed time in seconds; f1: the step the game is about to use, rewritten
  // when a due tick steps with the banked time. Disabled, every tick is due. A time that is not
  // finite is neither due nor banked.
  void Step(orvix::ppc::FPRegister& f0, orvix::ppc::FPRegister& f1, bool enabled);
  // True when the tick is not due; r3 is then 0.
  bool Skip(orvix::ppc::Register& r3);
  double banked() const { return banked_; }

 private:
  double banked_ = 0;  // touched only by the thread that runs the animation tick
  std::atomic<uint8_t> due_{1};
};

// The counters the process-wide recorder's summaries show (the campaign program names the game's).
void SetFrameCounters(std::vector<FrameCounter> counters);

// Writes the process-wide frame log's buffered rows. FlushLogging reaches it too, so hard exits
// that flush the log lose no frame rows.
void FlushFrameLog();

}  // namespace tarn

// Hooks of the recompiled Direct3D and animation routines.
void TarnFrameMark();
void TarnPresentInterval(orvix::ppc::Register& r31);
void TarnRingWaitYield();
void TarnAnimStep(orvix::ppc::FPRegister& f0, orvix::ppc::FPRegister& f1);
bool TarnAnimSkip(orvix::ppc::Register& r3);

// Exported; nothing in the program calls them: a sleep, and the pacing and ring-wait time
// accumulated since the last take.
void TarnSleepUs(int64_t microseconds);
uint64_t TarnTakeLimitWaitNs();
uint64_t TarnTakeRingWaitNs();
