// The render-only frame's draw: counted, presented, then the renderer updates its targets.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// One count per FrameDraw.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_frame_draw_counter;

// Counts the frame, ends it on the device record (full form) and lets the renderer object (the
// global one) update its targets. The argument is not read.
void FrameDraw(uint32_t renderer = 0);

}  // namespace tarn::render
