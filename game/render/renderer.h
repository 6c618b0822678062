// The renderer object and its views, as far as game code outside the renderer reads them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kChannelCount = 16;
inline constexpr uint8_t kMainViewChannel = 15;  // the main view; 0 to 14 belong to view slots

// A channel's batch list: the batch objects (GameObjects, 0 for none) and a parallel array of
// words, dropped from the front together once a pass has taken them.
struct ChannelBatchLists {
  core::ShortArray objects;
  core::ShortArray words;
};
static_assert(sizeof(ChannelBatchLists) == 16);

// The map camera: the node it looks from, and the matrix its view values are set up in.
struct MapCameraRecord {
  orvix::be<uint32_t> node;  // Matrix44 the camera follows: the view's node
  math::Matrix44 matrix;
};
static_assert(sizeof(MapCameraRecord) == 68);

// A panel's screen rectangle queued for the map drawing.
struct PanelRectRecord {
  orvix::be<float> x0, y0, x1, y1;
  uint8_t flag;
  uint8_t padding17[3];
  orvix::be<uint32_t> target;
};
static_assert(offsetof(PanelRectRecord, flag) == 16 && offsetof(PanelRectRecord, target) == 20);
static_assert(sizeof(PanelRectRecord) == 24);

// The viewport the renderer draws into: x, y, width, height in pixels.
struct RendererRect {
  orvix::be<uint16_t> x, y, width, height;
};
static_assert(sizeof(RendererRect) == 8);

inline constexpr uint32_t kRendererListGroupA = 8;
inline constexpr uint32_t kRendererListGroupB = 6;
inline constexpr uint32_t kRendererListGroupC = 10;  // the last four are the tactical map's
inline constexpr uint32_t kRendererNodeSlots = 8;
inline constexpr uint32_t kRendererWordBlock = 32;

inline constexpr uint32_t kRendererLightSlots = 32;

// A small cache of 16-bit sampler values; kUncachedSampler marks an entry that must be sent again.
template <uint32_t N>
struct BindingCache {
  orvix::be<uint16_t> entries[N];
  orvix::be<uint32_t> count;
};
static_assert(sizeof(BindingCache<4>) == 12 && sizeof(BindingCache<6>) == 16);
inline constexpr uint16_t kUncachedSampler = 0xFFFF;

// The chain that designates sampler 7's texture: a record whose first word is a record whose
// first word is the TextureRecord.
struct SamplerSourceRecord {
  orvix::be<uint32_t> next;
};

struct RendererObject {
  orvix::be<uint32_t> argument_mode;  // top byte: the mode of the view argument (ComputeViewRect)
  uint8_t unknown4[4];
  orvix::be<uint32_t> camera_projection;  // the current render record's projection mode byte
  math::Matrix44 view;  // world to view, row-vector convention, translation in row 3
  orvix::be<uint32_t> view_block[6];  // the world's saved view, copied by each map panel update
  orvix::be<uint32_t> scene_word;     // the world's colour record, handed over before each draw (renderTag)
  orvix::be<uint32_t> map_panel;      // the panel whose tactical map MapPanelDraw draws
  uint8_t current_channel;            // the draw channel being processed (passKind)
  uint8_t hud_drawn;
  uint8_t map_draw_bytes[2];
  orvix::be<float> hud_step;
  orvix::be<float> hud_clocks[2];
  orvix::be<float> world_bounds[6];   // min x, y, z, max x, y, z of the placed objects
  MapCameraRecord map_camera;
  math::Vec3 map_camera_point;           // the map camera node's position
  ChannelBatchLists channel_batches[kChannelCount];
  // The frame-timing overlay's rotation; its first float also scales the overlay horizontally.
  math::Matrix44 overlay_orientation;
  orvix::be<uint32_t> view_argument;  // stored by ComputeViewRect
  orvix::be<uint32_t> current_view;   // ViewRecord whose rectangle was computed last
  RendererRect current_rect;
  orvix::be<float> present_parameter;  // handed to FrameEndPresent
  orvix::be<uint32_t> unbind_records[2];  // records whose common word DeviceUnbindAll clears
  orvix::be<uint32_t> default_binding;    // set by DeviceUnbindAll
  orvix::be<uint32_t> material_set;       // released by the engine shutdown
  // The per-frame lists that FrameEntry empties: three groups, a single list, and late_list.
  core::ShortArray frame_lists_a[kRendererListGroupA];
  core::ShortArray frame_lists_b[kRendererListGroupB];
  core::ShortArray frame_lists_c[kRendererListGroupC - 4];
  core::ShortArray map_node_list;     // render records of the panel's nodes
  core::ShortArray map_marker_list;   // node records of the panel's markers
  core::ShortArray map_draw_list;     // render items queued for the map
  core::ShortArray panel_rects;       // PanelRectRecords
  core::ShortArray frame_list;
  orvix::be<uint32_t> node_slots[kRendererNodeSlots];  // the first is the primary node slot
  orvix::be<uint32_t> secondary_node_slots[kRendererNodeSlots];
  orvix::be<uint32_t> word_block[kRendererWordBlock];
  uint8_t primary_node_count;
  uint8_t secondary_node_count;
  uint8_t padding[2];
  core::ShortArray late_list;         // per-frame
  core::ShortArray unbound_lists[2];  // their counts are cleared by DeviceUnbindAll
  orvix::be<uint32_t> unbind_word;    // cleared by DeviceUnbindAll
  orvix::be<uint32_t> current_camera;  // ViewCamera: the render record the frame draws from
  // What the batch draw reads.
  orvix::be<uint32_t> sampler7_source;  // SamplerSourceRecord: the texture for sampler 7, 0 for none
  orvix::be<uint32_t> light_list[kRendererLightSlots];  // LightRecords searched for an object's nearest light
  uint8_t light_count;
  uint8_t light_flag;     // not 0: the nearest-light result gains 1
  uint8_t constant_mode;  // 0 to 3, RendererSetConstantMode's
  uint8_t padding735;
  BindingCache<4> sampler_cache_a;
  BindingCache<6> sampler_cache_b;
};
static_assert(offsetof(RendererObject, view) == 12 && offsetof(RendererObject, view_block) == 76);
static_assert(offsetof(RendererObject, current_channel) == 108 && offsetof(RendererObject, hud_step) == 112);
static_assert(offsetof(RendererObject, world_bounds) == 124 && offsetof(RendererObject, map_camera) == 148);
static_assert(offsetof(RendererObject, channel_batches) == 228 && offsetof(RendererObject, overlay_orientation) == 484);
static_assert(offsetof(RendererObject, current_rect) == 556 && offsetof(RendererObject, present_parameter) == 564);
static_assert(offsetof(RendererObject, frame_lists_a) == 584 && offsetof(RendererObject, map_node_list) == 744);
static_assert(offsetof(RendererObject, frame_list) == 776 && offsetof(RendererObject, node_slots) == 784);
static_assert(offsetof(RendererObject, word_block) == 848 && offsetof(RendererObject, primary_node_count) == 976);
static_assert(offsetof(RendererObject, late_list) == 980 && offsetof(RendererObject, unbind_word) == 1004);
static_assert(offsetof(RendererObject, camera_projection) == 8 && offsetof(RendererObject, current_camera) == 1008);
static_assert(offsetof(RendererObject, light_list) == 1016 && offsetof(RendererObject, light_count) == 1144);
static_assert(offsetof(RendererObject, sampler_cache_a) == 1148 && sizeof(RendererObject) == 1176);

// The renderer's 26 per-frame lists, in their order in the record.
inline constexpr uint32_t kRendererFrameListCount = 26;
inline std::array<core::ShortArray*, kRendererFrameListCount> RendererFrameLists(RendererObject& r) {
  std::array<core::ShortArray*, kRendererFrameListCount> lists{};
  uint32_t n = 0;
  for (auto& l : r.frame_lists_a) lists[n++] = &l;
  for (auto& l : r.frame_lists_b) lists[n++] = &l;
  for (auto& l : r.frame_lists_c) lists[n++] = &l;
  for (core::ShortArray* l : {&r.map_node_list, &r.map_marker_list, &r.map_draw_list, &r.panel_rects, &r.frame_list,
                              &r.late_list}) {
    lists[n++] = l;
  }
  return lists;
}

// A view of the world (the view object of a world view slot): the area it draws into (an origin
// and a size in pixels, top before left) and the sub-rectangle of that area as four fractions of
// it, horizontal first; the camera matrix built each frame from its render record.
struct ViewRecord {
  uint8_t flags;  // ViewFlagBits
  uint8_t panel_flags;  // PanelFlagBits: the HUD panel's second flag byte
  uint8_t layers[2];    // render layers, the second while a feed runs; kNoLayer for none
  orvix::be<uint32_t> option_word;  // bit 0: the map-panel mask
  uint8_t update_period;  // frames between draws of the panel
  uint8_t feed_kind;      // bit 0: the feed-in-progress value
  uint8_t feed_period;    // frames between draws of a feed
  uint8_t padding11;
  math::Matrix44 camera_matrix;  // world to clip space
  orvix::be<float> zoom;
  orvix::be<uint16_t> map_channel_mask;  // non-zero for panels that show the tactical map
  uint8_t padding82[2];
  orvix::be<uint32_t> panel_view;  // ViewRecord the panel's rectangle and map camera come from
  orvix::be<uint32_t> node;        // Matrix44 the map camera looks from
  orvix::be<float> focal;
  orvix::be<float> height_value;
  orvix::be<float> range;
  orvix::be<uint16_t> feed_counters[3];
  uint8_t unknown110[266];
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
static_assert(offsetof(ViewRecord, option_word) == 4 && offsetof(ViewRecord, update_period) == 8);
static_assert(offsetof(ViewRecord, camera_matrix) == 12 && offsetof(ViewRecord, zoom) == 76);
static_assert(offsetof(ViewRecord, map_channel_mask) == 80 && offsetof(ViewRecord, panel_view) == 84);
static_assert(offsetof(ViewRecord, range) == 100 && offsetof(ViewRecord, feed_counters) == 104);
static_assert(offsetof(ViewRecord, slot_byte) == 376 && offsetof(ViewRecord, flag_word) == 378);
static_assert(offsetof(ViewRecord, top) == 380 && offsetof(ViewRecord, left) == 382);
static_assert(offsetof(ViewRecord, width) == 384 && offsetof(ViewRecord, height) == 386);
static_assert(offsetof(ViewRecord, x_fraction) == 388 && offsetof(ViewRecord, y_fraction) == 392);
static_assert(offsetof(ViewRecord, width_fraction) == 396 && offsetof(ViewRecord, height_fraction) == 400);
static_assert(offsetof(ViewRecord, camera) == 408 && offsetof(ViewRecord, aspect) == 588);
static_assert(sizeof(ViewRecord) == 592);

struct ViewFlagBits {
  static constexpr uint8_t kActive = 0x01;          // also the panel's focus request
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
