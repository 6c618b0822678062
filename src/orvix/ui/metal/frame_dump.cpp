#include "orvix/ui/metal/frame_dump.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <string>
#include <system_error>

#include "Metal/Metal.hpp"
#include "fmt/format.h"
#include "orvix/log.h"
#include "orvix/metal/system.h"
#include "orvix/ui/metal/metal_presenter_flags.h"

namespace orvix::ui::metal {
namespace {

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<uint64_t> FrameNumber(std::string_view text) {
  text = Trimmed(text);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

// The schedule of the setting's current text, parsed once per text.
struct ScheduleCache {
  std::mutex mutex;
  std::string text;  // guarded by mutex
  std::optional<FrameDumpSchedule> schedule{FrameDumpSchedule{}};
};

// Folders already reported as unusable, so that a run dumping every frame logs the error once.
struct FolderErrors {
  std::mutex mutex;
  std::string reported;  // guarded by mutex
};

}  // namespace

bool FrameDumpSchedule::Chooses(uint64_t frame) const {
  if (frame == 0) return false;
  if (every) return frame % every == 0;
  return std::binary_search(frames.begin(), frames.end(), frame);
}

std::optional<FrameDumpSchedule> ParseFrameDumpSchedule(std::string_view text) {
  FrameDumpSchedule schedule;
  text = Trimmed(text);
  if (text.empty()) return schedule;
  if (text.find(',') == std::string_view::npos) {
    const std::optional<uint64_t> every = FrameNumber(text);
    if (!every) return std::nullopt;
    schedule.every = *every;
    return schedule;
  }
  // A list; one trailing comma is allowed, so that a single frame can be listed.
  if (text.back() == ',') text.remove_suffix(1);
  while (true) {
    const size_t comma = text.find(',');
    const std::optional<uint64_t> frame = FrameNumber(text.substr(0, comma));
    if (!frame || schedule.frames.size() == FrameDumpSchedule::kMaxListedFrames) return std::nullopt;
    schedule.frames.push_back(*frame);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  std::sort(schedule.frames.begin(), schedule.frames.end());
  schedule.frames.erase(std::unique(schedule.frames.begin(), schedule.frames.end()), schedule.frames.end());
  return schedule;
}

std::filesystem::path FrameDumpFileName(uint64_t frame) { return fmt::format("frame_{:06}.png", frame); }

bool FrameDumpChosen(uint64_t frame) {
  static ScheduleCache cache;
  const std::string text = cvars::dump_frames.get();
  std::lock_guard lock(cache.mutex);
  if (text != cache.text) {
    cache.text = text;
    cache.schedule = ParseFrameDumpSchedule(text);
    if (!cache.schedule) {
      ORVIX_LOG_ERROR(log::core(),
                      "Frame dump: dump_frames \"{}\" is neither a frame step (\"300\") nor a list of frames "
                      "(\"60,120\"); no frames are dumped",
                      text);
    }
  }
  return cache.schedule && cache.schedule->Chooses(frame);
}

bool DumpFrame(const MTL::Texture* texture, uint64_t frame) {
  static FolderErrors errors;
  const std::string dir = cvars::dump_frames_dir.get();
  const std::filesystem::path folder = dir.empty() ? std::filesystem::path("frames") : std::filesystem::path(dir);
  const auto report_once = [&](const std::string& message) {
    std::lock_guard lock(errors.mutex);
    if (errors.reported == folder.string()) return;
    errors.reported = folder.string();
    ORVIX_LOG_ERROR(log::core(), "Frame dump: {}", message);
  };
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    report_once(fmt::format("cannot make the folder {}: {}; no frames are dumped", folder.string(),
                            error ? error.message() : "a file of that name is in the way"));
    return false;
  }
  const std::filesystem::path path = folder / FrameDumpFileName(frame);
  if (!orvix::metal::WriteTexturePng(texture, path)) {
    report_once(fmt::format("cannot write {}", path.string()));
    return false;
  }
  ORVIX_LOG_INFO(log::core(), "Frame dump: frame {} written to {}", frame, path.string());
  return true;
}

}  // namespace orvix::ui::metal
