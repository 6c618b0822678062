// The renderer object, as far as game code outside the renderer reads it; its views are in
// view_record.h.
#pragma once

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

struct RendererObject {
  uint8_t head[8];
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
  orvix::be<uint16_t> frame_counters[2];  // reset by FrameEntry
  math::Vec3 map_camera_point;           // the map camera node's position
  ChannelBatchLists channel_batches[kChannelCount];
  core::ShortArray map_node_list;     // render records of the panel's nodes
  core::ShortArray map_marker_list;   // node records of the panel's markers
  core::ShortArray map_draw_list;     // render items queued for the map
  core::ShortArray panel_rects;       // PanelRectRecords
  uint8_t unknown520[72];
  orvix::be<uint32_t> current_camera;  // ViewRenderRecord the frame draws from
};
static_assert(offsetof(RendererObject, view) == 12 && offsetof(RendererObject, view_block) == 76);
static_assert(offsetof(RendererObject, current_channel) == 108 && offsetof(RendererObject, hud_step) == 112);
static_assert(offsetof(RendererObject, world_bounds) == 124 && offsetof(RendererObject, map_camera) == 148);
static_assert(offsetof(RendererObject, channel_batches) == 232 && offsetof(RendererObject, map_node_list) == 488);
static_assert(offsetof(RendererObject, camera_projection) == 8 && offsetof(RendererObject, current_camera) == 592);
static_assert(sizeof(RendererObject) == 596);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_renderer;  // RendererObject; 0 while none exists

}  // namespace tarn::render
