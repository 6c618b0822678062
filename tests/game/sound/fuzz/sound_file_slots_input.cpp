/*
 * Plays the input bytes as a script against the asynchronous file layer: one byte picks an
 * operation and the bytes after it are its arguments. Reads go to per-slot regions of one guest
 * block, and after each operation the slots are compared with the counts posted and the guard
 * bytes behind the regions. When the script ends, the service is stepped until no slot is current,
 * and the same check runs once more before the layer is taken down.
 */
#include "tests/game/sound/fuzz/sound_file_slots_input.h"

#include <chrono>
#include <string>
#include <thread>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/sound_async_file.h"
#include "orvix/console/files.h"
#include "orvix/console/heaps.h"
#include "orvix/memory/memory.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_program.h"

namespace tarn::test {
namespace {

using sound::kSoundFileSlotCount;
using sound::kSoundSectorBytes;

constexpr uint32_t kDataBytes = 3 * kSoundSectorBytes;
constexpr uint32_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

// Reads past the end give zeros, so an operation cut off by the end of the input still runs, with
// zero arguments.
class Script {
 public:
  Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Big-endian: the bytes 00 00 08 00 give 2048.
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = (w << 8) | Byte();
    return w;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Returns 0 when the guest heap has no room; otherwise the caller frees the block.
uint32_t GuestText(const std::string& text) {
  const uint32_t at = orvix::console::GuestMalloc(uint32_t(text.size() + 1));
  if (at != 0) orvix::test::WriteGuestName(*orvix::memory::Memory::active(), at, text);
  return at;
}

std::string Name(uint8_t choice) {
  switch (choice % 5) {
    case 0: return "game:\\data.bin";
    case 1: return "game:\\empty.bin";
    case 2: return "game:\\odd.bin";
    case 3: return "game:\\missing.bin";
    // Choice 4 gives 204 letters and choice 99 gives 299, with 6 characters of prefix in front.
    default: return "game:\\" + std::string(200 + choice % 100, 'n');  // some do not fit
  }
}

}  // namespace

std::string SoundFileSlotsInputRun(const uint8_t* data, size_t size) {
  if (size > kSoundFileSlotsInputLimit) return {};
  orvix::test::GameFolder folder;
  GuestProgram program("sound_file_slots_fuzz", GuestProgram::kDefaultStackSize, GuestProgram::Kernel::kStarted);
  folder.Write("data.bin", orvix::test::PatternBytes(kDataBytes));
  folder.Write("empty.bin", {});
  folder.Write("odd.bin", orvix::test::PatternBytes(kSoundSectorBytes + 1));
  if (sound::SoundFileSystemStart(1) != 1) return "the layer did not start";
  // One destination per slot, each with a guard behind it: no read is longer than the file.
  const uint32_t stride = kDataBytes + kGuard;
  const uint32_t destinations = orvix::console::GuestMalloc(stride * kSoundFileSlotCount);
  if (destinations == 0) return "no memory";
  // The block is filled once for the whole run, so an overrun stays visible to later checks
  // whichever operation caused it.
  for (uint32_t i = 0; i < stride * kSoundFileSlotCount; ++i) core::GuestRef<uint8_t>(destinations + i) = kGuardByte;
  uint32_t posted[kSoundFileSlotCount] = {};

  auto check = [&]() -> std::string {
    for (uint32_t i = 0; i < kSoundFileSlotCount; ++i) {
      const sound::SoundFileSlot& s = sound::g_sound_async_file_state->slots[i];
      // A count of 0 marks a slot with no read pending, so its result is held against the count
      // last posted there.
      if (s.count == 0 && s.result > posted[i]) return "a result larger than its read";
      if (s.result > kDataBytes) return "a result larger than any file";
      for (uint32_t g = 0; g < kGuard; ++g) {
        if (core::GuestRef<uint8_t>(destinations + i * stride + kDataBytes + g) != kGuardByte) {
          return "a read ran past its destination";
        }
      }
    }
    const int32_t current = sound::g_sound_async_file_state->current;
    if (current != sound::kSoundNoFileSlot && uint32_t(current) >= kSoundFileSlotCount) return "no such current slot";
    return {};
  };

  Script script(data, size);
  while (script.more()) {
    const uint8_t op = script.Byte();
    switch (op % 6) {
      case 0: {
        const uint32_t name = GuestText(Name(script.Byte()));
        if (name == 0) return "no memory";
        sound::SoundFileSlotOpen(name);
        orvix::console::GuestFree(name);
        break;
      }
      case 1: {
        // The nine argument bytes are consumed before the slot is looked at, so a refused post
        // does not shift the rest of the script.
        const uint32_t i = script.Byte() % kSoundFileSlotCount;
        const uint32_t offset = script.Word();
        const uint32_t count = script.Word();
        sound::SoundFileLockScope lock;
        sound::SoundFileSlot& s = sound::g_sound_async_file_state->slots[i];
        // A post needs a named slot with nothing pending; replacing a pending read would set its
        // result against the wrong count.
        if (s.count == 0 && s.destination == 0 && s.name[0] != 0 && count != 0) {
          s.offset = offset;
          s.count = count;
          s.destination = destinations + i * stride;
          s.result = 0;
          posted[i] = count;
        }
        break;
      }
      case 2:
        // Byte 7 gives 8 steps and byte 8 gives 1; the pause lets reads progress between steps.
        for (uint32_t n = script.Byte() % 8 + 1; n > 0; --n) {
          sound::SoundAsyncFileService();
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        break;
      case 3:
        // The cast makes bytes from 0x80 up negative, 0xFF being -1, so indices below 0 are tried
        // as well.
        sound::SoundFileSlotClose(int8_t(script.Byte()));
        break;
      case 4: {
        // A device that stops answering: a record's handle closes under the reader.
        sound::SoundFileLockScope lock;
        const uint32_t file = sound::SoundAsyncFileAddress(script.Byte() % sound::kSoundAsyncFileCount);
        const uint32_t handle = core::GuestRef<sound::SoundAsyncFile>(file).handle;
        if (handle != orvix::console::kInvalidHandleValue) orvix::console::GuestCloseHandle(handle);
        break;
      }
      default:
        sound::SoundFileSystemStop();
        if (sound::SoundFileSystemStart(1) != 1) return "the layer did not restart";
        break;
    }
    if (std::string failure = check(); !failure.empty()) return failure;
  }
  // Whatever can be served ends within a bounded number of steps: a step that leaves no slot
  // current found nothing it could start.
  bool idle = false;
  // The pauses alone add up to at least a second before a read counts as stuck.
  for (int step = 0; step < 20000 && !idle; ++step) {
    sound::SoundAsyncFileService();
    idle = sound::g_sound_async_file_state->current == sound::kSoundNoFileSlot;
    if (!idle) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  if (!idle) return "a read never ended";
  if (std::string failure = check(); !failure.empty()) return failure;
  // The slots are closed and the layer stopped before the destinations are freed, because a read
  // still under way would write into released memory.
  for (int32_t i = 0; i < int32_t(kSoundFileSlotCount); ++i) sound::SoundFileSlotClose(i);
  sound::SoundFileSystemStop();
  orvix::console::GuestFree(destinations);
  return {};
}

}  // namespace tarn::test
