// The orientation tick's two globals besides the orientation set (g_node_orient_set,
// playback/node_orient.h): the time step it hands the callbacks and its frame counter.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

extern bridge::PlacedGuestGlobal<orvix::be<float>> g_playback_step;  // this frame's step
extern bridge::PlacedGuestGlobal<uint8_t> g_playback_frame;          // wraps at 256

}  // namespace tarn::characters
