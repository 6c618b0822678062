// The render-only frame's draw: counted, the frame-timing overlay drawn when its switch is on,
// presented, then the renderer updates its targets.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct SceneRenderer;

// One count per FrameDraw.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_frame_draw_counter;
// Not 0: FrameDraw draws the frame-timing overlay.
extern bridge::PlacedGuestGlobal<uint8_t> g_overlay_switch;
// The job system's record (JobQueue, game/app/job_queue.h), whose frame profile the overlay shows;
// 0 until the start-up publishes it.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_job_system;

// The overlay's layout in screen pixels: each timing series is a row of bars from kOverlayBarLeft
// over kOverlayBarSpan for the profile's display range (both in half screen widths: the viewport
// matrix's first float scales them), the tick ruler spans the rows, and the current value's row is
// outlined.
inline constexpr float kOverlayBarLeft = 0.1f;
inline constexpr float kOverlayBarSpan = 1.8f;
inline constexpr float kOverlayRowTop = 64.0f;
inline constexpr float kOverlayRowHeight = 12.0f;
inline constexpr float kOverlayRowStep = 16.0f;
inline constexpr float kOverlayTickTop = kOverlayRowTop - 8.0f;
inline constexpr float kOverlayTickBottom = kOverlayRowTop + 6 * kOverlayRowStep;
inline constexpr uint32_t kOverlayTickLimit = 300;  // a ruler of that many ticks or more is not drawn
inline constexpr uint32_t kOverlayBarAlpha = 0xB0;

// The overlay's vertices: position x, y, z, w and an ARGB colour, described by this entry of the
// device record's state-object table.
inline constexpr uint32_t kOverlayStateObject = 44;
struct OverlayVertex {
  orvix::be<float> x, y, z, w;
  orvix::be<uint32_t> colour;
};
static_assert(sizeof(OverlayVertex) == 20);

// Counts the frame, draws the overlay when the switch is on, ends the frame on the device record
// with the renderer's present parameter and lets the renderer update its targets. The argument is
// not read.
void FrameDraw(uint32_t renderer = 0);

// The screen overlays' matrix: screen pixels to clip space (the inverse of the renderer's viewport
// matrix), transposed, into vertex registers 0 to 3 (scratch: the 64 bytes of guest memory that
// hold it on the way).
inline constexpr uint32_t kOverlayMatrixRegisters = 4;
void OverlayMatrixSet(uint32_t device, const SceneRenderer& renderer, uint32_t scratch);

}  // namespace tarn::render
