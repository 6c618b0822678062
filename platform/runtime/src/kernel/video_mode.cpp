/*
 * Holds the process's one display mode behind a mutex and fills the title's video mode record from
 * a copy of it.
 */
#include "orvix/kernel/video_mode.h"

#include <mutex>

namespace orvix::kernel {
namespace {

constexpr uint32_t kHighDefinitionLines = 720;

// Built on first use, so that settings applied during static initialization find the mutex and the
// mode ready.
std::mutex& VideoModeMutex() {
  static std::mutex mutex;
  return mutex;
}
VideoMode& CurrentVideoMode() {
  static VideoMode mode;
  return mode;
}

}  // namespace

void SetVideoMode(const VideoMode& mode) {
  std::lock_guard lock(VideoModeMutex());
  CurrentVideoMode() = mode;
}

VideoMode GetVideoMode() {
  std::lock_guard lock(VideoModeMutex());
  return CurrentVideoMode();
}

void VdQueryVideoMode(X_VIDEO_MODE* video_mode) {
  const VideoMode mode = GetVideoMode();
  *video_mode = X_VIDEO_MODE{};
  video_mode->display_width = mode.display_width;
  video_mode->display_height = mode.display_height;
  video_mode->is_interlaced = 0;
  // Wider than 4:3, multiplied out in 64 bits to avoid rounding and overflow: 1280x720 gives 3840
  // > 2880, so 1; 640x480 gives 1920 > 1920, so 0.
  video_mode->is_widescreen = uint64_t(mode.display_width) * 3 > uint64_t(mode.display_height) * 4 ? 1 : 0;
  video_mode->is_hi_def = mode.display_height >= kHighDefinitionLines ? 1 : 0;
  video_mode->refresh_rate = mode.refresh_rate;
  video_mode->video_standard = kVideoStandardNtscU;
}

}  // namespace orvix::kernel
