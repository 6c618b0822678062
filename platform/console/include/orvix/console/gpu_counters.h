// What the graphics library has sent since the process started, for the frame summary: the draws
// the devices sent and the PM4 packets written into the rings. Any thread may read them.
#pragma once

#include <cstdint>

namespace orvix::console {

uint64_t GpuDrawsSent();
uint64_t GpuPacketsWritten();

}  // namespace orvix::console
