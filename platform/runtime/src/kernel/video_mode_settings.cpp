// The display mode the console reports, from the settings `video_mode_width` and
// `video_mode_height`, read as the program starts.
#include <limits>
#include <string>

#include "orvix/cvar.h"
#include "orvix/kernel/video_mode.h"

namespace orvix::kernel {
namespace {

// Reported sizes stay within what the console's records and render targets take.
constexpr int64_t kLargestSide = 8192;

cvar::FlagEntry VideoModeSideEntry(const char* name, const char* help, uint32_t VideoMode::*side, uint32_t default_side) {
  cvar::FlagEntry entry;
  entry.name = name;
  entry.type = cvar::FlagType::kInt32;
  entry.category = "Video";
  entry.help = help;
  entry.parse = [side](std::string_view text) {
    int64_t value = 0;
    if (!cvar::ParseInt64(text, &value) || value < 1 || value > kLargestSide) return false;
    VideoMode mode = GetVideoMode();
    mode.*side = uint32_t(value);
    SetVideoMode(mode);
    return true;
  };
  entry.print = [side] { return std::to_string(GetVideoMode().*side); };
  entry.set_default = [side, default_side] {
    VideoMode mode = GetVideoMode();
    mode.*side = default_side;
    SetVideoMode(mode);
  };
  entry.lifecycle = cvar::kLifecycleRestart;
  entry.default_text = std::to_string(default_side);
  return entry;
}

cvar::FlagRegistrar video_mode_width{VideoModeSideEntry(
    "video_mode_width", "Width of the display mode the title is told, in pixels", &VideoMode::display_width,
    VideoMode{}.display_width)};
cvar::FlagRegistrar video_mode_height{VideoModeSideEntry(
    "video_mode_height", "Height of the display mode the title is told, in pixels", &VideoMode::display_height,
    VideoMode{}.display_height)};

}  // namespace
}  // namespace orvix::kernel
