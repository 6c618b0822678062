/*
 * Picks frames by the dump_frames setting and writes them as PNG files. FrameDumpChosen answers
 * whether a frame is wanted, and DumpFrame writes one at once. FrameDumpWriter does so on its own
 * thread: Add queues a texture and returns a handler for the command buffer that fills it, the
 * handler marks the entry copied or failed, and the thread takes entries in order and calls
 * DumpFrame for the copied ones. Queue and flags sit in a Shared block that the thread and the
 * handlers co-own.
 */
#include "orvix/ui/metal/frame_dump.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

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

// Accepts a whole decimal number above 0, with blanks around it. "60x", "+60", "0", an empty text
// and a value beyond 64 bits all give nullopt.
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
  // Starts as the schedule of an empty text, matching the empty text above, so an unset setting
  // needs no parse. Nullopt means that the text could not be parsed.
  std::optional<FrameDumpSchedule> schedule{FrameDumpSchedule{}};
};

// Folders already reported as unusable, so that a run dumping every frame logs the error once.
struct FolderErrors {
  std::mutex mutex;
  // Holds one folder, the last reported; an error in a different folder replaces it and is logged.
  std::string reported;  // guarded by mutex
};

}  // namespace

bool FrameDumpSchedule::Chooses(uint64_t frame) const {
  if (frame == 0) return false;
  // A step wins over a list: step 300 picks 300, 600 and so on. The search below needs frames in
  // ascending order, which the parser provides.
  if (every) return frame % every == 0;
  return std::binary_search(frames.begin(), frames.end(), frame);
}

std::optional<FrameDumpSchedule> ParseFrameDumpSchedule(std::string_view text) {
  FrameDumpSchedule schedule;
  text = Trimmed(text);
  if (text.empty()) return schedule;
  // The comma decides the form: "300" is a step, while "300," lists frame 300 alone.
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
    // An empty item, as in "60,,120" or a lone ",", spoils the whole list. The limit counts items
    // before duplicates are removed.
    if (!frame || schedule.frames.size() == FrameDumpSchedule::kMaxListedFrames) return std::nullopt;
    schedule.frames.push_back(*frame);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Sorted for the binary search: "120,60,60" becomes 60, 120.
  std::sort(schedule.frames.begin(), schedule.frames.end());
  schedule.frames.erase(std::unique(schedule.frames.begin(), schedule.frames.end()), schedule.frames.end());
  return schedule;
}

// Six digits is a minimum, so names sort by frame up to 999999 and then grow longer.
std::filesystem::path FrameDumpFileName(uint64_t frame) { return fmt::format("frame_{:06}.png", frame); }

bool FrameDumpChosen(uint64_t frame) {
  static ScheduleCache cache;
  const std::string text = cvars::dump_frames.get();
  std::lock_guard lock(cache.mutex);
  // Parsing only on a change also limits the error to one log entry per bad text; the failed
  // result stays cached and picks no frame.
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

std::filesystem::path FrameDumpFolder() {
  const std::string dir = cvars::dump_frames_dir.get();
  return dir.empty() ? std::filesystem::path("frames") : std::filesystem::path(dir);
}

bool DumpFrame(const MTL::Texture* texture, uint64_t frame, const std::filesystem::path& folder) {
  static FolderErrors errors;
  const auto report_once = [&](const std::string& message) {
    std::lock_guard lock(errors.mutex);
    // Shared by both failures below, so after one report a second failure of either sort in the
    // same folder is silent.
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

enum class CopyState { kWaiting, kDone, kFailed };

struct FrameDumpWriter::Shared {
  struct Pending {
    orvix::metal::Ref<MTL::Texture> texture;
    uint64_t frame;
    std::filesystem::path folder;
    std::chrono::steady_clock::time_point deadline;
    CopyState state = CopyState::kWaiting;
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Pending> pending;  // in the order handed over; guarded by mutex
  bool writing = false;         // the thread holds a frame outside the lock; guarded by mutex
  bool stopping = false;        // guarded by mutex

  // Marks the first entry of that frame still waiting. If the thread gave up on it at its
  // deadline, nothing matches and the call has no effect.
  void Copied(uint64_t frame, bool done) {
    {
      std::lock_guard lock(mutex);
      for (Pending& p : pending) {
        if (p.frame == frame && p.state == CopyState::kWaiting) {
          p.state = done ? CopyState::kDone : CopyState::kFailed;
          break;
        }
      }
    }
    changed.notify_all();
  }

  void Run() {
    std::unique_lock lock(mutex);
    while (true) {
      // Stopping counts only once the queue is empty, so frames already handed over are still
      // written or run into their deadline.
      if (pending.empty()) {
        if (stopping) return;
        changed.wait(lock);
        continue;
      }
      // The reference outlives the wait although Add may append meanwhile, since push_back on a
      // deque leaves references to its elements valid. Waiting on the front alone keeps the order:
      // a later frame that is ready stays behind it.
      Pending& front = pending.front();  // only this thread removes entries
      changed.wait_until(lock, front.deadline, [&] { return front.state != CopyState::kWaiting; });
      Pending taken = std::move(front);
      pending.pop_front();
      // Set under the same lock as the removal, so Flush cannot find the queue empty while this
      // frame is still being written.
      writing = true;
      lock.unlock();
      switch (taken.state) {
        case CopyState::kDone:
          DumpFrame(taken.texture.get(), taken.frame, taken.folder);
          break;
        case CopyState::kFailed:
          ORVIX_LOG_ERROR(log::core(), "Frame dump: frame {}: its copy failed on the GPU; not written", taken.frame);
          break;
        case CopyState::kWaiting:
          ORVIX_LOG_ERROR(log::core(), "Frame dump: frame {} not copied after {} ms; not written", taken.frame,
                          kCopyWait.count());
          break;
      }
      // Lets go of the texture before writing turns false, so a finished Flush means this thread
      // no longer holds it.
      taken.texture = {};
      lock.lock();
      writing = false;
      changed.notify_all();
    }
  }
};

FrameDumpWriter::FrameDumpWriter() : shared_(std::make_shared<Shared>()) {}

FrameDumpWriter::~FrameDumpWriter() { Stop(); }

std::function<void(MTL::CommandBuffer*)> FrameDumpWriter::Add(orvix::metal::Ref<MTL::Texture> texture,
                                                              uint64_t frame, std::filesystem::path folder) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->pending.size() >= kMaxPending) {
      ORVIX_LOG_ERROR(log::core(), "Frame dump: frame {}: {} frames are still waiting to be written; not written",
                      frame, kMaxPending);
      // An empty function: the caller must test it before handing it on as a handler.
      return {};
    }
    shared_->pending.push_back(
        {std::move(texture), frame, std::move(folder), std::chrono::steady_clock::now() + kCopyWait});
  }
  shared_->changed.notify_all();
  // The first Add starts the thread, as does the first one after a Stop. The mutex does not cover
  // thread_, so calls to Add and Stop must not overlap.
  if (!thread_.joinable()) thread_ = std::thread([shared = shared_] { shared->Run(); });
  // The handler may run after the writer is gone: it holds the state, not the writer.
  return [shared = shared_, frame](MTL::CommandBuffer* buffer) {
    shared->Copied(frame, buffer && buffer->status() == MTL::CommandBufferStatusCompleted);
  };
}

bool FrameDumpWriter::Flush(std::chrono::milliseconds bound) {
  std::unique_lock lock(shared_->mutex);
  // True once nothing is queued or being written, false if the bound passes first.
  return shared_->changed.wait_for(lock, bound, [&] { return shared_->pending.empty() && !shared_->writing; });
}

void FrameDumpWriter::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  thread_.join();
  std::lock_guard lock(shared_->mutex);
  // Cleared so that a thread started by a later Add does not leave as soon as its queue is empty.
  shared_->stopping = false;
}

}  // namespace orvix::ui::metal
