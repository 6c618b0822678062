// The frame dump: the presented front buffer of chosen frames as PNG files, for looking at what
// an unattended run showed and for comparing frames with references. Off unless dump_frames is set.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "orvix/metal/ref.h"

namespace MTL {
class CommandBuffer;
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

// The dump folder the settings name now ("frames" for an empty setting).
std::filesystem::path FrameDumpFolder();

// Writes texture as frame's file in folder, making the folder when missing. The texture's writes
// must be done. False, with an error logged once per folder, when it cannot be written.
bool DumpFrame(const MTL::Texture* texture, uint64_t frame, const std::filesystem::path& folder);

// Writes chosen frames on a thread of its own, so that the thread that presents never waits for
// the GPU or the file: a frame is handed over with a texture of its own, and written once the
// command buffer that fills that texture reports its completion. At most kMaxPending frames wait;
// a frame whose copy has not completed within kCopyWait is reported and not written; what is
// pending when the writer stops is written or reported before it ends.
class FrameDumpWriter {
 public:
  static constexpr size_t kMaxPending = 8;
  static constexpr std::chrono::milliseconds kCopyWait{10'000};

  FrameDumpWriter();
  ~FrameDumpWriter();
  FrameDumpWriter(const FrameDumpWriter&) = delete;
  FrameDumpWriter& operator=(const FrameDumpWriter&) = delete;

  // Takes frame's texture, to be written into folder once the completion handler returned for it
  // has run; an empty handler (logged) when kMaxPending frames are waiting.
  std::function<void(MTL::CommandBuffer*)> Add(orvix::metal::Ref<MTL::Texture> texture, uint64_t frame,
                                               std::filesystem::path folder);
  // Waits at most bound for every frame handed over to be written or given up; whether none is left.
  bool Flush(std::chrono::milliseconds bound);
  // Writes or reports every pending frame, then ends the thread; a later Add starts it again.
  void Stop();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace orvix::ui::metal
