// The Metal backend's optional timing log: one CSV row per submitted command buffer (written when
// the GPU completes it), one per swap and one per named event. QDXN_METAL_PROFILE names the file;
// when it is unset, empty or cannot be opened, each call costs one check.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "Metal/Metal.hpp"

namespace orvix::graphics::metal::profile {

inline constexpr const char* kOutputVariable = "QDXN_METAL_PROFILE";
// When set (any value), only every kSampleInterval-th command buffer is recorded.
inline constexpr const char* kSampledVariable = "QDXN_METAL_PROFILE_SAMPLED";
inline constexpr uint64_t kSampleInterval = 60;
inline constexpr const char* kHeader =
    "kind,id,time_s,interval_ms,gpu_ms,submit_to_complete_ms,width,height,status\n";

// One timing CSV over an open stream. The process's own is made from the environment on first
// use and lives as long as the process (completion handlers of late command buffers still write
// to it); others (tests) must outlive the command buffers they were given.
class Timeline {
 public:
  // Creates or truncates the file, writes the header and makes the stream line-buffered. Null
  // when the path is null or empty or the file cannot be opened.
  static std::unique_ptr<Timeline> Open(const char* path);
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  std::FILE* file() const { return file_; }
  std::mutex& lock() { return lock_; }

  // Just before the command buffer is committed: takes the next sequence number and, unless
  // sampled and the number is not a multiple of kSampleInterval, adds the handler that writes
  // the row on completion.
  void Submit(MTL::CommandBuffer* command_buffer, bool sampled);
  void Swap(uint32_t width, uint32_t height);
  void Event(const char* name, double value);

 private:
  explicit Timeline(std::FILE* file) : file_(file) {}

  std::FILE* file_;
  std::mutex lock_;  // whole rows
  std::atomic<uint64_t> sequence_{0};
  uint64_t swap_id_ = 0;
  double previous_swap_ = 0.0;  // seconds; 0 until the first swap
};

// The process's stream, opened (at most once) on the first call; null when profiling is off.
std::FILE* Output();
std::mutex& Lock();

void Submit(MTL::CommandBuffer* command_buffer);
// At the start of each swap, with the front buffer's size.
void Swap(uint32_t width, uint32_t height);
// "uniform_wait", "uniform_rollover", "memexport_completion_wait", "resolve_completion_wait".
void Event(const char* name, double value);

}  // namespace orvix::graphics::metal::profile
