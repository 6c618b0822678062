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
// renderer reads it: the area it draws into (an origin and a size in pixels) and the sub-rectangle
// of that area as four fractions of it.
struct ViewRecord {
  orvix::be<uint32_t> node_flags;  // the view is an engine node: NodeFlags
  uint8_t head4[376];
  orvix::be<uint16_t> x;       // pixels
  orvix::be<uint16_t> y;       // pixels
  orvix::be<uint16_t> width;   // pixels
  orvix::be<uint16_t> height;  // pixels
  orvix::be<float> x_fraction;
  orvix::be<float> y_fraction;
  orvix::be<float> width_fraction;
  orvix::be<float> height_fraction;
  uint8_t unknown404[4];
  orvix::be<uint32_t> camera;  // ViewCamera
};
static_assert(offsetof(ViewRecord, head4) == 4);
static_assert(offsetof(ViewRecord, x) == 380 && offsetof(ViewRecord, y) == 382);
static_assert(offsetof(ViewRecord, width) == 384 && offsetof(ViewRecord, height) == 386);
static_assert(offsetof(ViewRecord, x_fraction) == 388 && offsetof(ViewRecord, y_fraction) == 392);
static_assert(offsetof(ViewRecord, width_fraction) == 396 && offsetof(ViewRecord, height_fraction) == 400);
static_assert(offsetof(ViewRecord, camera) == 408);

// The view's render record: how it projects, and the object it looks from, whose word +4 is that
// object's transform record (the camera matrix).
struct ViewCamera {
  orvix::be<uint16_t> ref_count;
  uint8_t projection_mode;  // kFieldOfViewProjection, or a projection from width and height terms
  uint8_t padding3;
  orvix::be<uint32_t> transform;  // Matrix44
  math::Matrix44 matrix;          // the record's own camera matrix
  orvix::be<float> field_of_view;
  orvix::be<float> near;
  orvix::be<float> far;
  orvix::be<float> param_d;
};
static_assert(offsetof(ViewCamera, projection_mode) == 2 && offsetof(ViewCamera, transform) == 4);
static_assert(offsetof(ViewCamera, field_of_view) == 72 && offsetof(ViewCamera, far) == 80);
static_assert(sizeof(ViewCamera) == 88);
inline constexpr uint8_t kFieldOfViewProjection = 0;

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_renderer;  // RendererObject; 0 while none exists

}  // namespace tarn::render
