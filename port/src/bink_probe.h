// The movie probe: what the game's movie objects and their codec handles look like, and how often
// they update, draw, wait and get a frame ready, in the log. It only reads guest memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "frame_timing.h"
#include "orvix/memory/byte_order.h"
#include "orvix/ppc/context.h"

namespace tarn {

// A movie object of the game, which plays a movie into a texture.
struct BinkMovieObject {
  uint8_t unknown_0[12];
  orvix::be<uint32_t> bink;  // +12 the codec handle (0 = none)
  uint8_t unknown_16[8];
  uint8_t ready;  // +24 a decoded frame waits to be drawn
  uint8_t unknown_25[11];
  orvix::be<uint32_t> state36;  // +36 the remaining fields are the game's state, named by offset
  orvix::be<uint32_t> state40;
  uint8_t b44;
  uint8_t unknown_45;
  uint8_t b46;
  uint8_t unknown_47;
  uint8_t b48;
  uint8_t unknown_49[7];
  orvix::be<uint32_t> n56;
  orvix::be<uint32_t> n60;
  uint8_t unknown_64[8];
};
static_assert(offsetof(BinkMovieObject, bink) == 12);
static_assert(offsetof(BinkMovieObject, ready) == 24);
static_assert(offsetof(BinkMovieObject, state36) == 36);
static_assert(offsetof(BinkMovieObject, state40) == 40);
static_assert(offsetof(BinkMovieObject, b44) == 44);
static_assert(offsetof(BinkMovieObject, b46) == 46);
static_assert(offsetof(BinkMovieObject, b48) == 48);
static_assert(offsetof(BinkMovieObject, n56) == 56);
static_assert(offsetof(BinkMovieObject, n60) == 60);
static_assert(sizeof(BinkMovieObject) == 72);

// The codec's real-time statistics, filled in the update routine's stack frame; the probe keeps
// the read-buffer pair.
struct BinkRealtime {
  uint8_t unknown_0[44];
  orvix::be<uint32_t> read_buffer_44;
  orvix::be<uint32_t> read_buffer_48;
  uint8_t unknown_52[12];
};
static_assert(offsetof(BinkRealtime, read_buffer_44) == 44);
static_assert(offsetof(BinkRealtime, read_buffer_48) == 48);
static_assert(sizeof(BinkRealtime) == 64);

// Where the update routine's real-time record lies above its stack pointer.
inline constexpr uint32_t kBinkRealtimeStackOffset = 96;
inline constexpr uint64_t kBinkSummaryIntervalNs = 2'000'000'000;

class BinkProbe {
 public:
  explicit BinkProbe(TimingClock& clock);

  void Update(uint32_t object);
  void WaitResult(uint32_t result);
  void Ready(uint32_t object);
  void Realtime(uint32_t stack_pointer, uint32_t object);
  void Draw(uint32_t object);

 private:
  struct Snapshot {
    uint32_t bink = 0, width = 0, height = 0, frame_count = 0;
    uint8_t ready = 0, b44 = 0, b46 = 0, b48 = 0;
    uint32_t state36 = 0, state40 = 0, n56 = 0, n60 = 0;
    bool operator==(const Snapshot&) const = default;
  };
  struct Counts {
    // Restart after each summary line.
    uint64_t updates = 0, draws = 0, draws_with_frame = 0, wait_zero = 0, wait_nonzero = 0, ready_steps = 0;
    // Kept.
    uint32_t frame = 0, read_buffer_44 = 0, read_buffer_48 = 0;
  };

  void Observe(uint32_t object, const char* name);
  void MaybeSummarise();

  TimingClock& clock_;
  std::mutex mutex_;
  std::map<uint32_t, Snapshot> states_;
  std::map<uint32_t, Counts> counts_;
  uint32_t current_ = 0;  // the object of the update in progress
  uint64_t last_summary_ns_;
};

}  // namespace tarn

// Hooks of the movie object's update and draw routines; with tarn_debug_bink off they return at once.
void TarnBinkUpdate(orvix::ppc::Register& r3);
void TarnBinkWaitResult(orvix::ppc::Register& r3);
void TarnBinkReady(orvix::ppc::Register& r31);
void TarnBinkRealtime(orvix::ppc::Register& r1, orvix::ppc::Register& r31);
void TarnBinkDraw(orvix::ppc::Register& r3);
