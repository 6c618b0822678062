// What the graphics library has sent since the process started, for the frame summary: the draws
// the devices sent (in all, and by who sent them) and the PM4 packets written into the rings; and
// what the GPU plug-in's device made for them. Any thread may read them.
#pragma once

#include <cstdint>

#include "orvix/system/graphics_system.h"

namespace orvix::console {

uint64_t GpuDrawsSent();
uint64_t GpuPacketsWritten();
// The device calls that ran as their device owner's, without the library's lock.
uint64_t GpuCallsWithoutLock();
// The graphics system's device counts; zeros without one.
system::DeviceWorkCounts GpuDeviceWork();

// Who sent a draw: the interface frame and the frame end's overlay mark theirs; every other draw
// of the game is the scene's.
enum class GpuDrawSource : uint8_t { kScene, kOverlay, kInterface };
inline constexpr uint32_t kGpuDrawSourceCount = 3;

// The draws the calling thread sends while the scope lives are counted as the source's; scopes
// nest, the innermost wins.
class GpuDrawSourceScope {
 public:
  explicit GpuDrawSourceScope(GpuDrawSource source);
  ~GpuDrawSourceScope();
  GpuDrawSourceScope(const GpuDrawSourceScope&) = delete;
  GpuDrawSourceScope& operator=(const GpuDrawSourceScope&) = delete;

 private:
  GpuDrawSource previous_;
};

uint64_t GpuDrawsSentBy(GpuDrawSource source);

}  // namespace orvix::console
