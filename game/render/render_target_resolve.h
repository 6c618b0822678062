// Copying a drawn render target into a texture, the viewport of a 16-bit rectangle, and keeping the
// last picture on screen across the hand-over to another program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The device's depth range: the viewport runs from kViewportNear to kViewportFar, and resolves
// clear depth to kViewportFar. The game's depth is reversed: its passes test "greater or equal"
// (state 44 = 6), so the near plane lands at depth 1 and the far plane, where a clear leaves the
// target, at 0. The projections keep their 0-to-1 depth; the viewport turns it round.
inline constexpr float kViewportNear = 1.0f;
inline constexpr float kViewportFar = 0.0f;

// Caller's resolve flags.
inline constexpr uint32_t kRttResolveClearColour = 0x1;
inline constexpr uint32_t kRttResolveClearDepth = 0x2;
// Formats whose destinations take the depth surface.
inline constexpr uint32_t kResolveExpandedFormat = 0x1A20015A;
inline constexpr uint32_t kResolveExpandedBias = 0xEC000000;
inline constexpr uint32_t kRenderTargetRectMode = 1;

struct ViewportRect {
  orvix::be<uint16_t> x, y, width, height;
};
static_assert(sizeof(ViewportRect) == 8);

// Resolves the bound render target (description render_target) into the texture record's texture:
// the whole surface, or for a description of mode 1 the rectangle source_rect (0: its own), to the
// point dest_x, dest_y. Depth destinations resolve the depth surface and, asked to clear it, clear
// it afterwards.
void RttResolve(uint32_t device_record, uint32_t texture_record, uint32_t render_target, uint32_t flags,
                uint32_t clear_colour, uint32_t dest_x, uint32_t dest_y, uint32_t source_rect);
// The resolve flags the library is given for the caller's flags and the destination's format.
uint32_t RttResolveFlags(uint32_t flags, uint32_t format);

// Sets the viewport to the ViewportRect at rect; a rectangle of no width or height is ignored.
void DeviceSetViewportRect(uint32_t device_record, uint32_t rect);

// Resets the shader register split and keeps the front-buffer texture shown last on screen.
void DevicePersistDisplay();

// The resolves seen by the two observation points, for the port's diagnostics.
struct RttResolveCounts {
  uint32_t whole = 0;
  uint32_t rect = 0;
};
RttResolveCounts RttResolveCountsGet();
void TarnRttResolve(uint32_t flags, uint32_t texture);
void TarnRttResolveRect(uint32_t device);

}  // namespace tarn::render
