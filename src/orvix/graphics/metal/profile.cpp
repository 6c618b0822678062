/*
 * Writes timing rows to one CSV stream that command-buffer completions, swaps and events share.
 * The free functions fetch the process's Timeline and do nothing when there is none; lock_ keeps
 * rows from different threads whole. A command buffer's row is written by its completion handler,
 * so rows follow the order of completion, not of submission.
 */
#include "orvix/graphics/metal/profile.h"

#include <chrono>
#include <cstdlib>

namespace orvix::graphics::metal::profile {

namespace {

// A steady clock, so intervals cannot turn negative; its epoch is arbitrary, and only differences
// between times mean anything.
double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// -1 unless the GPU reported a start and an end that does not precede it.
double GpuMilliseconds(double start, double end) { return start > 0.0 && end >= start ? (end - start) * 1000.0 : -1.0; }

Timeline* ProcessTimeline() {
  // Never destroyed: handlers of command buffers still in flight at exit write to it.
  static Timeline* timeline = Timeline::Open(std::getenv(kOutputVariable)).release();
  return timeline;
}

}  // namespace

std::unique_ptr<Timeline> Timeline::Open(const char* path) {
  if (!path || !*path) return nullptr;
  std::FILE* file = std::fopen(path, "w");
  if (!file) return nullptr;
  // Must come before the first output to the stream. Each row is passed on at its newline, so
  // little is lost if the process dies.
  std::setvbuf(file, nullptr, _IOLBF, BUFSIZ);
  std::fputs(kHeader, file);
  return std::unique_ptr<Timeline>(new Timeline(file));
}

Timeline::~Timeline() { std::fclose(file_); }

void Timeline::Submit(MTL::CommandBuffer* command_buffer, bool sampled) {
  if (!command_buffer) return;
  // Numbers start at 1. Relaxed order is enough, as only their uniqueness matters.
  const uint64_t sequence = sequence_.fetch_add(1, std::memory_order_relaxed) + 1;
  // The number is used up even when no row follows, so sampled rows carry the ids 60, 120 and so
  // on.
  if (sampled && sequence % kSampleInterval != 0) return;
  const double submitted = NowSeconds();
  // Captures this, so the Timeline must still exist when the GPU finishes.
  command_buffer->addCompletedHandler([this, sequence, submitted](MTL::CommandBuffer* completed) {
    const double now = NowSeconds();
    const double gpu_ms = GpuMilliseconds(completed->GPUStartTime(), completed->GPUEndTime());
    std::lock_guard guard(lock_);
    // Submitted at 10.000 s, run on the GPU from 10.002 to 10.005 and seen here at 10.006, a
    // buffer gets gpu_ms 3 and submit_to_complete_ms 6.
    std::fprintf(file_, "command_buffer,%llu,%.9f,0,%.6f,%.6f,0,0,%lu\n", static_cast<unsigned long long>(sequence),
                 now, gpu_ms, (now - submitted) * 1000.0, static_cast<unsigned long>(completed->status()));
  });
}

void Timeline::Swap(uint32_t width, uint32_t height) {
  const double now = NowSeconds();
  std::lock_guard guard(lock_);
  ++swap_id_;
  // The first swap has no predecessor and reports 0.
  const double interval_ms = previous_swap_ > 0.0 ? (now - previous_swap_) * 1000.0 : 0.0;
  std::fprintf(file_, "swap,%llu,%.9f,%.6f,0,0,%u,%u,0\n", static_cast<unsigned long long>(swap_id_), now,
               interval_ms, width, height);
  previous_swap_ = now;
}

void Timeline::Event(const char* name, double value) {
  std::lock_guard guard(lock_);
  // The value goes into the interval_ms column, whatever its unit.
  std::fprintf(file_, "%s,0,%.9f,%.6f,0,0,0,0,0\n", name ? name : "", NowSeconds(), value);
}

std::FILE* Output() {
  Timeline* timeline = ProcessTimeline();
  return timeline ? timeline->file() : nullptr;
}

std::mutex& Lock() {
  // Lets callers lock without asking whether profiling is on. When it is on they get the rows' own
  // mutex and must not call Swap or Event while holding it, or they deadlock.
  static std::mutex unprofiled;
  Timeline* timeline = ProcessTimeline();
  return timeline ? timeline->lock() : unprofiled;
}

void Submit(MTL::CommandBuffer* command_buffer) {
  // The sampling variable is looked up on each call, unlike the output path, which is read once.
  if (Timeline* timeline = ProcessTimeline()) timeline->Submit(command_buffer, std::getenv(kSampledVariable) != nullptr);
}

void Swap(uint32_t width, uint32_t height) {
  if (Timeline* timeline = ProcessTimeline()) timeline->Swap(width, height);
}

void Event(const char* name, double value) {
  if (Timeline* timeline = ProcessTimeline()) timeline->Event(name, value);
}

}  // namespace orvix::graphics::metal::profile
