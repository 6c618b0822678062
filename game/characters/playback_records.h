// The animation playback manager as the playback job reaches it, and the job's two globals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

struct PlaybackManager {
  orvix::be<uint16_t> half0;
  orvix::be<uint16_t> frame_counter_a;  // cleared after every frame's playback
  orvix::be<uint16_t> halves2_4[3];
  orvix::be<uint16_t> frame_counter_b;  // cleared after every frame's playback
};
static_assert(offsetof(PlaybackManager, frame_counter_a) == 2 && offsetof(PlaybackManager, frame_counter_b) == 10);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_playback_manager;  // PlaybackManager
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_playback_step;        // this frame's step
extern bridge::PlacedGuestGlobal<uint8_t> g_playback_frame;                // wraps at 256

}  // namespace tarn::characters
