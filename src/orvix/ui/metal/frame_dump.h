// The frame dump: the presented front buffer of chosen frames as PNG files, for looking at what
// an unattended run showed and for comparing frames with references. Off unless dump_frames is set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace MTL {
class Texture;
}

namespace orvix::ui::metal {

// Frames count the front buffers the presenter was given, from 1. "300" chooses every 300th
// frame (300, 600, ...); a list "60,120" chooses those frames, and "60," frame 60 alone. White
// space around the numbers is allowed; 0, an empty entry within a list and anything else are refused.
struct FrameDumpSchedule {
  static constexpr size_t kMaxListedFrames = 4096;

  uint64_t every = 0;            // 0: only the listed frames
  std::vector<uint64_t> frames;  // ascending, without repeats

  bool Chooses(uint64_t frame) const;
};

// An empty text is the empty schedule; nullopt for a text that is not a schedule.
std::optional<FrameDumpSchedule> ParseFrameDumpSchedule(std::string_view text);

// "frame_000300.png" for frame 300.
std::filesystem::path FrameDumpFileName(uint64_t frame);

// Whether the settings choose frame; a schedule that cannot be read is reported once per text and
// chooses nothing.
bool FrameDumpChosen(uint64_t frame);

// Writes texture as frame's file in the dump folder, making the folder when missing. The texture's
// writes must be done. False, with an error logged once per folder, when it cannot be written.
bool DumpFrame(const MTL::Texture* texture, uint64_t frame);

}  // namespace orvix::ui::metal
