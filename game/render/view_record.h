// The views of the world's view slots: their records, their creation and teardown, their pixel
// rectangle, and the projection values derived from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "game/math/types.h"
#include "game/render/render_layer_table.h"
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

// The camera's (a ViewRenderRecord's) world matrix: the one it names, or its own. The scene
// passes and the shadow cameras read the viewer through it: the field of view, near and far
// distances are param_a, param_b and param_c.
uint32_t CameraWorldMatrix(uint32_t camera);

inline constexpr uint32_t kViewRampCount = 3;     // colour ramps of the grid pass
inline constexpr uint32_t kViewRampStops = 5;
inline constexpr uint32_t kViewPassEntries = 9;

// One of a view's passes: a material set and the word that goes with it.
struct ViewPassEntry {
  orvix::be<uint32_t> material_set;  // MaterialSet, or 0
  orvix::be<uint32_t> word;
};
static_assert(sizeof(ViewPassEntry) == 8);

// An entry of a view's entry list: its sixth word is a heap pointer.
struct ViewEntry {
  orvix::be<uint32_t> words[5];
  orvix::be<uint32_t> pointer;
};
static_assert(sizeof(ViewEntry) == 24);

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
  orvix::be<float> overlay_level;  // the map noise overlay's; the zero constant (as created): none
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
  orvix::be<uint16_t> counter;  // mapLayerMask: the layers the map view draws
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
  core::ShortArray entries;            // ViewEntry records
  core::ShortArray render_objects;     // RenderObject pointers
  core::ShortArray pointers;
  orvix::be<uint32_t> further_pointer;
  uint8_t unknown440[148];
  orvix::be<float> aspect;  // of the pixel sub-rectangle, as the view probe prints it
};
static_assert(offsetof(ViewRecord, layers) == 2 && offsetof(ViewRecord, marker_byte) == 4);
static_assert(offsetof(ViewRecord, flag_word) == 8 && offsetof(ViewRecord, overlay_level) == 12);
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

// The values a new view and a new render record start with (the game's data).
inline constexpr float kViewZeroFraction = 0.0f;  // device constant A
inline constexpr float kViewUnitFraction = 1.0f;  // device constant B
inline constexpr float kViewRampValues[3] = {0.0f, 0.5f, 1.0f};  // P1 to P3: a ramp's last three stops
inline constexpr float kViewShading = 1.0f;                       // P4
inline constexpr float kRenderRecordParams[4] = {1.0f, 1.0f, 10000.0f, 1.0f};  // param_a to param_d
inline constexpr uint8_t kFirstViewFlags = 0x0A;
inline constexpr uint32_t kViewFlagWordCreated = 0x2;
inline constexpr uint16_t kViewListCapacity = 32;
// The view's own render resource: a 64 x 64 render texture of engine format 33.
inline constexpr uint32_t kViewResourceSize = 64;
inline constexpr uint32_t kViewResourceFormat = 33;
inline constexpr uint32_t kViewResourceTextureWord = 279;

// A new render record: count 0 (the caller takes the first reference), identity matrix, no
// camera pointer, the default parameters. No room in the heap gives 0, logged.
uint32_t ViewRenderRecordCreate();
// The matrix a render record looks from: its camera pointer, or its own matrix while it has none.
uint32_t ViewRenderRecordCamera(uint32_t record);

// A new view with its creation values, a render record (one reference), its two lists of 32 and
// its render resource: the device record's last pooled one, else a new one. The first view of
// the run has kFirstViewFlags. 0, logged, when the heap has no room for the view or its record.
uint32_t ViewCreate();
// Gives the render resource back to the device record's pool, drops the render record, frees
// the lists and the view.
void ViewDelete(uint32_t view);
// Makes the view current: its pixel sub-rectangle into the viewport of the top saved render
// target (set on the device), the view and rectangle into the renderer object and, when argument
// is not 0, the argument and its mode word; the pixel-size factor becomes the current one.
void ComputeViewRect(uint32_t view, uint32_t argument);
// The renderer's camera becomes camera (0 for none). The renderer holds a count on its camera,
// which its destruction gives back: the new one is counted before the old one's count goes.
void RendererCameraSet(uint32_t renderer, uint32_t camera);

// The pixel-size factor of the view last made current.
float CurrentPixelSizeFactor();
// The view-rect probe: reads the view's rectangle for the diagnostics, changes nothing.
void TarnViewRect(uint32_t view, uint32_t from);

}  // namespace tarn::render
