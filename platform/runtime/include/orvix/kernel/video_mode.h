// The display mode the console reports to the title (VdQueryVideoMode).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::kernel {

// The record VdQueryVideoMode fills, big-endian as in guest memory.
struct X_VIDEO_MODE {
  be<uint32_t> display_width;
  be<uint32_t> display_height;
  be<uint32_t> is_interlaced;
  be<uint32_t> is_widescreen;
  be<uint32_t> is_hi_def;
  be<float> refresh_rate;
  be<uint32_t> video_standard;
  be<uint32_t> reserved[5];
};
static_assert(sizeof(X_VIDEO_MODE) == 0x30);
static_assert(offsetof(X_VIDEO_MODE, display_width) == 0);
static_assert(offsetof(X_VIDEO_MODE, display_height) == 4);
static_assert(offsetof(X_VIDEO_MODE, refresh_rate) == 20);

// The console's standard of its video output.
inline constexpr uint32_t kVideoStandardNtscU = 1;

// What the display offers; the host's window layer sets it, 1280x720 at 60 Hz until then.
struct VideoMode {
  uint32_t display_width = 1280;
  uint32_t display_height = 720;
  float refresh_rate = 60.0f;
};

void SetVideoMode(const VideoMode& mode);
VideoMode GetVideoMode();

// Fills the record from the current mode: progressive, widescreen when wider than 4:3, high
// definition from 720 lines on.
void VdQueryVideoMode(X_VIDEO_MODE* video_mode);

}  // namespace orvix::kernel
