// The renderer object and its views, as far as game code outside the renderer reads them.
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

// A view of the world (a slot of the world object's view array), as far as game code outside the
// renderer reads it.
struct ViewRecord {
  uint8_t head[384];
  orvix::be<uint16_t> width;   // pixels
  orvix::be<uint16_t> height;  // pixels
  uint8_t unknown388[8];
  orvix::be<float> width_fraction;
  orvix::be<float> height_fraction;
  uint8_t unknown404[4];
  orvix::be<uint32_t> camera;  // ViewCamera
};
static_assert(offsetof(ViewRecord, width) == 384 && offsetof(ViewRecord, height) == 386);
static_assert(offsetof(ViewRecord, width_fraction) == 396 && offsetof(ViewRecord, height_fraction) == 400);
static_assert(offsetof(ViewRecord, camera) == 408);

// The object a view looks from; its word +4 is that object's transform record.
struct ViewCamera {
  orvix::be<uint32_t> head;
  orvix::be<uint32_t> transform;
};
static_assert(offsetof(ViewCamera, transform) == 4);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_renderer;  // RendererObject; 0 while none exists

}  // namespace tarn::render
