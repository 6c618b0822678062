// The per-frame job table: 45 jobs over the main thread and the five workers, each with its
// thread, its restricted-frame bit, up to three jobs to wait for, its profile colour and whether
// its run time counts into the frame's flagged time. FrameJobsRegister builds it once.
#pragma once

#include <array>
#include <cstdint>

namespace tarn::app {

inline constexpr uint32_t kFrameJobCount = 45;

struct FrameJobEntry {
  const char* name;      // the profile's text for the job
  uint32_t address;      // the job routine's guest address
  uint8_t thread;        // 0: the main thread, 1 to 5: the workers
  uint16_t flags;        // JobRecord::flags
  uint8_t dependency_count;
  uint8_t dependencies[3];  // other jobs of the table, by index
  uint32_t colour;       // ARGB
  uint8_t profiled;
};

// The table, in registration (and execution) order.
const std::array<FrameJobEntry, kFrameJobCount>& FrameJobTable();

// The empty job of the four barrier entries: does nothing, returns 0.
uint32_t SyncJob(uint32_t);

// Registers the 45 jobs through JobCreate, each with its own mutex, and their dependencies; on the
// main thread at engine start-up, with the job system published and its table empty (otherwise
// nothing is registered, logged); a refused registration ends it (logged).
void FrameJobsRegister();

}  // namespace tarn::app
