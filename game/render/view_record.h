// The views of the world's view slots: their records, their creation and teardown, their pixel
// rectangle, and the projection values derived from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// A view's render record: how it projects and the matrix it looks from. Shared by reference count
// (RefCounted16); created with no camera pointer, which reads as the record's own matrix.
struct ViewRenderRecord {
  orvix::be<uint16_t> ref_count;
  uint8_t inverse_dirty;  // the projection mode: kFieldOfViewProjection, or from width and height terms
  uint8_t padding3;
  orvix::be<uint32_t> inverse_target;  // Matrix44 the camera looks from; 0 for the record's own matrix
  math::Matrix44 matrix;               // the record's own camera matrix
  orvix::be<float> param_a;  // field of view
  orvix::be<float> param_b;  // near distance
  orvix::be<float> param_c;  // far distance
  orvix::be<float> param_d;  // the viewer records' range is this times the zoom
};
static_assert(offsetof(ViewRenderRecord, inverse_dirty) == 2 && offsetof(ViewRenderRecord, inverse_target) == 4);
static_assert(offsetof(ViewRenderRecord, matrix) == 8 && offsetof(ViewRenderRecord, param_a) == 72);
static_assert(offsetof(ViewRenderRecord, param_c) == 80 && sizeof(ViewRenderRecord) == 88);
inline constexpr uint8_t kFieldOfViewProjection = 0;

inline constexpr uint32_t kViewRampCount = 3;     // colour ramps of the grid pass
inline constexpr uint32_t kViewRampStops = 5;
inline constexpr uint32_t kViewPassEntries = 9;

// One of a view's passes: a material set and the word that goes with it.
struct ViewPassEntry {
  orvix::be<uint32_t> material_set;  // MaterialSet, or 0
  orvix::be<uint32_t> word;
};
static_assert(sizeof(ViewPassEntry) == 8);

// A view: one camera drawing into one rectangle of the current render target. The rectangle is
// an origin and a size in pixels (top before left) with a sub-rectangle of it as four fractions,
// horizontal first. The HUD panel and video feed fields are those that the panel passes read
// when the view is a slot's panel.
struct ViewRecord {
  uint8_t flags;        // ViewFlagBits
  uint8_t panel_flags;  // second flag byte; PanelFlagBits when the view is a HUD panel
  uint8_t layers[2];    // render layers, the second while a feed runs; kNoLayer for none
  uint8_t marker_byte;  // kNoLayer at creation
  uint8_t sixth_byte;
  uint8_t padding6[2];
  orvix::be<uint32_t> flag_word;  // 2 at creation
  orvix::be<float> first_scalar;
  math::Matrix44 camera_matrix;  // world to clip space, built each frame from the render record
  math::Matrix44 second_matrix;
  orvix::be<float> tint;  // the grid pass's tint amount
  orvix::be<float> ramps[kViewRampCount][kViewRampStops];
  orvix::be<float> fade;     // the grid pass's fade amount
  orvix::be<float> shading;  // the shading value the scripts set
  uint8_t unknown216[12];
  orvix::be<uint32_t> gpu_resource;  // RenderTexture of the view, from the device record's pool
  orvix::be<uint32_t> resource_word;
  uint8_t status_a;
  uint8_t padding237[3];
  ViewPassEntry passes[kViewPassEntries];
  // HUD panel and feed fields.
  orvix::be<uint32_t> option_word;  // bit 0: the map-panel mask
  orvix::be<float> zoom;
  orvix::be<uint16_t> map_channel_mask;  // non-zero for panels that show the tactical map
  uint8_t update_period;  // frames between draws of the panel
  uint8_t feed_kind;      // bit 0: the feed-in-progress value
  orvix::be<uint32_t> panel_view;  // ViewRecord the panel's rectangle and map camera come from
  orvix::be<uint32_t> node;        // Matrix44 the map camera looks from
  orvix::be<float> focal;
  orvix::be<float> height_value;
  orvix::be<float> range;
  orvix::be<uint16_t> feed_counters[3];
  uint8_t feed_period;  // frames between draws of a feed
  uint8_t unknown351[25];
  uint8_t slot_byte;    // low four bits the view slot, high four bits the group value
  uint8_t caller_byte;  // status byte B: the creating native's value
  orvix::be<uint16_t> counter;
  orvix::be<uint16_t> top;     // y origin, pixels
  orvix::be<uint16_t> left;    // x origin, pixels
  orvix::be<uint16_t> width;   // pixels
  orvix::be<uint16_t> height;  // pixels
  orvix::be<float> x_fraction;  // of the width, from the left
  orvix::be<float> y_fraction;  // of the height, from the top
  orvix::be<float> width_fraction;
  orvix::be<float> height_fraction;
  orvix::be<float> pixel_size_factor;  // kept by ViewUpdateParams
  orvix::be<uint32_t> render_record;   // ViewRenderRecord
  core::ShortArray entries;            // records whose sixth word is a heap pointer
  core::ShortArray render_objects;     // RenderObject pointers
  core::ShortArray pointers;
  orvix::be<uint32_t> further_pointer;
  uint8_t unknown440[148];
  orvix::be<float> aspect;  // of the pixel sub-rectangle, as the view probe prints it
};
static_assert(offsetof(ViewRecord, layers) == 2 && offsetof(ViewRecord, marker_byte) == 4);
static_assert(offsetof(ViewRecord, flag_word) == 8 && offsetof(ViewRecord, first_scalar) == 12);
static_assert(offsetof(ViewRecord, camera_matrix) == 16 && offsetof(ViewRecord, second_matrix) == 80);
static_assert(offsetof(ViewRecord, tint) == 144 && offsetof(ViewRecord, ramps) == 148);
static_assert(offsetof(ViewRecord, fade) == 208 && offsetof(ViewRecord, shading) == 212);
static_assert(offsetof(ViewRecord, gpu_resource) == 228 && offsetof(ViewRecord, status_a) == 236);
static_assert(offsetof(ViewRecord, passes) == 240 && offsetof(ViewRecord, option_word) == 312);
static_assert(offsetof(ViewRecord, panel_view) == 324 && offsetof(ViewRecord, feed_counters) == 344);
static_assert(offsetof(ViewRecord, slot_byte) == 376 && offsetof(ViewRecord, counter) == 378);
static_assert(offsetof(ViewRecord, top) == 380 && offsetof(ViewRecord, left) == 382);
static_assert(offsetof(ViewRecord, width) == 384 && offsetof(ViewRecord, height) == 386);
static_assert(offsetof(ViewRecord, x_fraction) == 388 && offsetof(ViewRecord, y_fraction) == 392);
static_assert(offsetof(ViewRecord, width_fraction) == 396 && offsetof(ViewRecord, height_fraction) == 400);
static_assert(offsetof(ViewRecord, pixel_size_factor) == 404 && offsetof(ViewRecord, render_record) == 408);
static_assert(offsetof(ViewRecord, entries) == 412 && offsetof(ViewRecord, render_objects) == 420);
static_assert(offsetof(ViewRecord, pointers) == 428 && offsetof(ViewRecord, further_pointer) == 436);
static_assert(offsetof(ViewRecord, aspect) == 588 && sizeof(ViewRecord) == 592);

struct ViewFlagBits {
  static constexpr uint8_t kActive = 0x01;  // also the panel's focus request
  // Its camera counts for object distances, and it answers the world's box tests.
  static constexpr uint8_t kCountsForDistance = 0x40;
};

inline constexpr uint8_t kNoLayer = 0xFF;

// ViewRecord::flags bits that the HUD build rewrites on view slot 0's panel.
struct PanelBuildBits {
  static constexpr uint8_t kCleared = 0x0C;
  static constexpr uint8_t kSet = 0x08;
  static constexpr uint8_t kMarker = 0x40;
};
struct PanelFlagBits {
  static constexpr uint8_t kFocus = 0x01;  // the panel has the focus this frame
};
inline constexpr uint16_t kWideMapChannels = 0x800;  // map_channel_mask: the wide map mode

// The fractions a new view starts with: the sub-rectangle is the whole pixel area.
inline constexpr float kViewZeroFraction = 0.0f;
inline constexpr float kViewUnitFraction = 1.0f;

// The part of a view's pixel area that it covers: the offsets truncated, the extents rounded,
// each product kept to 16 bits; left and top are the area's origin plus the offset.
struct ViewPixelRect {
  uint32_t left;
  uint32_t top;
  uint16_t width;
  uint16_t height;
};

// A new view: a zeroed ViewRecord with the fractions {0, 0, 1, 1} and its own render record
// (one reference, following the record's own matrix, set to the identity). 0 when the heap has
// no room for either record; nothing is then kept.
uint32_t ViewCreate();
// Recomputes the projection values kept in the view from its rectangle: the aspect of its pixel
// sub-rectangle. A sub-rectangle without area keeps the aspect it had.
void ViewUpdateParams(uint32_t view);
// Drops the view's reference to its render record (freed at the last one) and frees the view.
void ViewDelete(uint32_t view);
ViewPixelRect ComputeViewRect(uint32_t view);

}  // namespace tarn::render
