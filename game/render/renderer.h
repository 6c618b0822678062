// The renderer object, as far as game code outside the renderer reads it: its view transform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct RendererObject {
  uint8_t head[12];
  math::Matrix44 view;  // world to view, row-vector convention, translation in row 3
};
static_assert(offsetof(RendererObject, view) == 12);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_renderer;  // RendererObject; 0 while none exists

}  // namespace tarn::render
