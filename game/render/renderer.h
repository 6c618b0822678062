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

// A view of the world (the view object of a world view slot): the area it draws into (an origin
// and a size in pixels, top before left) and the sub-rectangle of that area as four fractions of
// it, horizontal first; the camera matrix built each frame from its render record.
struct ViewRecord {
  uint8_t flags;  // ViewFlagBits
  uint8_t unknown1[11];
  math::Matrix44 camera_matrix;  // world to clip space
  uint8_t unknown76[300];
  uint8_t slot_byte;    // low four bits the view slot, high four bits the group value
  uint8_t caller_byte;  // the creating native's value
  orvix::be<uint16_t> flag_word;
  orvix::be<uint16_t> top;     // pixels
  orvix::be<uint16_t> left;    // pixels
  orvix::be<uint16_t> width;   // pixels
  orvix::be<uint16_t> height;  // pixels
  orvix::be<float> x_fraction;  // of the width, from the left
  orvix::be<float> y_fraction;  // of the height, from the top
  orvix::be<float> width_fraction;
  orvix::be<float> height_fraction;
  uint8_t unknown404[4];
  orvix::be<uint32_t> camera;  // ViewCamera, the render record
  uint8_t unknown412[176];
  orvix::be<float> aspect;  // of the pixel sub-rectangle, kept by ViewUpdateParams
};
static_assert(offsetof(ViewRecord, camera_matrix) == 12);
static_assert(offsetof(ViewRecord, slot_byte) == 376 && offsetof(ViewRecord, flag_word) == 378);
static_assert(offsetof(ViewRecord, top) == 380 && offsetof(ViewRecord, left) == 382);
static_assert(offsetof(ViewRecord, width) == 384 && offsetof(ViewRecord, height) == 386);
static_assert(offsetof(ViewRecord, x_fraction) == 388 && offsetof(ViewRecord, y_fraction) == 392);
static_assert(offsetof(ViewRecord, width_fraction) == 396 && offsetof(ViewRecord, height_fraction) == 400);
static_assert(offsetof(ViewRecord, camera) == 408 && offsetof(ViewRecord, aspect) == 588);
static_assert(sizeof(ViewRecord) == 592);

struct ViewFlagBits {
  static constexpr uint8_t kActive = 0x01;          // also the panel's focus request
  static constexpr uint8_t kCountsForDistance = 0x40;  // its camera counts for object distances
  static constexpr uint8_t kBoxTested = kCountsForDistance;  // and it answers the world's box tests
};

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
  orvix::be<float> range_scale;  // the viewer records' range is this times the zoom
};
static_assert(offsetof(ViewCamera, projection_mode) == 2 && offsetof(ViewCamera, transform) == 4);
static_assert(offsetof(ViewCamera, field_of_view) == 72 && offsetof(ViewCamera, far) == 80);
static_assert(sizeof(ViewCamera) == 88);
inline constexpr uint8_t kFieldOfViewProjection = 0;

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_renderer;  // RendererObject; 0 while none exists

}  // namespace tarn::render
