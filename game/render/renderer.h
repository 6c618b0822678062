// The renderer object, as far as game code outside the renderer reads it; its views are in
// view_record.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/math/types.h"
#include "game/render/view_record.h"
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

// The HUD clock that runs on through pauses: the batch draws' parameter and the time at which the
// lights evaluate their intensity curves.
inline constexpr uint32_t kRendererClockIndex = 1;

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
  orvix::be<float> hud_clocks[2];  // [kRendererClockIndex] is the renderer clock (batchDrawParam)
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
  orvix::be<uint32_t> current_camera;  // ViewRenderRecord the frame draws from
  // What the batch draw reads.
  orvix::be<uint32_t> sampler7_source;  // SamplerSourceRecord: the texture for sampler 7, 0 for none
  orvix::be<uint32_t> light_list[kRendererLightSlots];  // LightRecords searched for an object's nearest light
  uint8_t light_count;
  uint8_t light_flag;     // not 0: the nearest-light result gains 1
  uint8_t constant_mode;  // 0 to 3, RendererSetConstantMode's
  uint8_t padding1147;
  BindingCache<4> sampler_cache_a;
  BindingCache<6> sampler_cache_b;
  uint8_t unknown1176[576];
  // The batch bindings the view draws this frame, and those it keeps (BatchBinding addresses).
  core::ShortArray draw_bindings;
  core::ShortArray kept_bindings;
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
static_assert(offsetof(RendererObject, sampler_cache_a) == 1148 && offsetof(RendererObject, unknown1176) == 1176);
static_assert(offsetof(RendererObject, draw_bindings) == 1752 && offsetof(RendererObject, kept_bindings) == 1760);
static_assert(sizeof(RendererObject) == 1768);

// A binding record the renderer points at; DeviceUnbindAll clears its common word.
struct RendererBindingRecord {
  orvix::be<uint32_t> common_word;
};
static_assert(sizeof(RendererBindingRecord) == 4);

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

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_renderer;  // RendererObject; 0 while none exists

}  // namespace tarn::render
