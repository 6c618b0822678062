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

inline constexpr uint32_t kPassSlotCount = 4;
inline constexpr uint32_t kCascadeCount = 4;
inline constexpr uint32_t kPassConstantCount = 14;     // float4 pixel registers of passConstants
inline constexpr uint32_t kCascadeConstantCount = 12;  // float4 registers of cascadeConstants

struct ShaderVector {
  orvix::be<float> v[4];
};
static_assert(sizeof(ShaderVector) == 16);

struct SceneBox {
  math::Vec3 min;
  math::Vec3 max;
};
static_assert(offsetof(SceneBox, max) == 12 && sizeof(SceneBox) == 24);

// One shadow cascade: camera-to-world pose, then projection.
struct CascadeRecord {
  math::Matrix44 pose;
  math::Matrix44 projection;
};
static_assert(offsetof(CascadeRecord, projection) == 64 && sizeof(CascadeRecord) == 128);

// The texture-space parameters of the large render target, in their order.
struct LargeTargetParams {
  orvix::be<float> large_one;
  orvix::be<float> large_texel;
  orvix::be<float> large_size;
  orvix::be<float> large_step_m;
  orvix::be<float> large_step_mm;
  orvix::be<float> large_step_n;
  orvix::be<float> large_tunable;
  orvix::be<float> large_f;
  orvix::be<float> large_step_f;
  orvix::be<float> large_edge;
};
static_assert(sizeof(LargeTargetParams) == 40);

// The texture-space parameters of the four small render targets.
struct SmallTargetParams {
  orvix::be<float> small_one;
  orvix::be<float> small_texel;
  orvix::be<float> small_size;
  orvix::be<float> small_step_m;
};
static_assert(sizeof(SmallTargetParams) == 16);

// An occlusion channel's lists: the owners queried on it and, in step, their GPU query objects.
// The map's batch pass reads the same pair as its channel's batch objects and words.
struct ChannelLists {
  core::ShortArray owners;
  core::ShortArray queries;
};
static_assert(sizeof(ChannelLists) == 16);

inline constexpr uint32_t kRenderObjectListCount = 7;
inline constexpr uint32_t kSceneEntryListIndex = 4;  // the scene draw pass's entries
inline constexpr uint32_t kDrawListCount = 6;
inline constexpr uint32_t kDrawListExtraCount = 3;
inline constexpr uint32_t kMarkedListIndex = 1;  // of drawListsExtra
inline constexpr uint32_t kEffectListCount = 9;
inline constexpr uint32_t kQuadBufferCount = 4;
inline constexpr uint32_t kLoadedRecordSlots = 8;
inline constexpr uint32_t kRendererNodeSlots = 8;
inline constexpr uint32_t kRendererWordBlock = 32;
inline constexpr uint32_t kRendererLightSlots = 32;
inline constexpr uint32_t kTargetMatrixCount = 8;
inline constexpr uint32_t kSmallTargetCount = 4;
inline constexpr uint32_t kBlendWeightCount = 8;

// The scene renderer: one record behind g_renderer that every scene pass reads and writes. It
// begins with the main camera view (projection mode, seven matrices, aspect, camera, pixel
// rectangle). The render engine core, the tactical map, the HUD and the scene passes know it as the
// renderer object, the render context and the scene record; their fields sit among its own.
struct SceneRenderer {
  orvix::be<uint32_t> render_flags;     // SceneFlags bits of the passes
  orvix::be<uint32_t> render_mode;      // bit 0 goes into the batch draws' options; ComputeViewRect's
                                        // argument mode in the top byte
  orvix::be<uint32_t> projection_mode;  // 1: fixed-scale perspective, else field of view
  math::Matrix44 view_matrix;           // world to view, row-vector convention, translation in row 3
  math::Matrix44 camera_to_world;
  math::Matrix44 projection_matrix;
  math::Matrix44 view_projection;
  math::Matrix44 view_projection_t;
  math::Matrix44 projection_t;
  math::Matrix44 viewport_matrix;  // clip space to pixels; the screen overlays' orientation source
  math::Matrix44 world_view;       // of the object being drawn
  math::Matrix44 world_view_t;
  orvix::be<float> aspect;
  orvix::be<uint32_t> camera;      // CameraRecord (ViewRenderRecord); ComputeViewRect's view argument
  orvix::be<uint32_t> camera_aux;  // ViewRecord whose layer and rectangle the passes set up
  RendererRect pixel_rect;
  orvix::be<float> map_view_scalar;
  orvix::be<float> batch_draw_param;
  // The render engine core's frame fields.
  orvix::be<float> present_parameter;     // handed to FrameEndPresent
  orvix::be<uint32_t> sampler7_source;    // SamplerSourceRecord: the texture for sampler 7, 0 for none
  orvix::be<uint32_t> unbind_records[2];  // records whose common word DeviceUnbindAll clears
  orvix::be<uint32_t> default_binding;    // set by DeviceUnbindAll
  orvix::be<uint32_t> material_set;       // released by the engine shutdown
  BindingCache<4> sampler_cache_a;
  BindingCache<6> sampler_cache_b;
  // The HUD's and the tactical map's.
  orvix::be<uint32_t> view_block[6];  // the world's saved view, copied by each map panel update
  orvix::be<uint32_t> map_panel;      // the panel whose tactical map HudMapPanelDraw draws
  uint8_t hud_drawn;
  uint8_t padding697[3];
  orvix::be<float> hud_step;
  orvix::be<float> hud_clocks[2];
  MapCameraRecord map_camera;
  math::Vec3 map_camera_point;  // the map camera node's position
  uint8_t cur_node[4];          // node, part, element and blend set of the record being drawn
  orvix::be<float> cur_opacity;
  orvix::be<float> blend_weights[kBlendWeightCount];  // 4 to 7: the draw-parameter vector
  orvix::be<float> object_param;                      // copied into each new draw record
  uint8_t retain_flag;                                // 0: draw-list bucket 0 may be kept
  uint8_t retain_bytes[2];
  // The scene passes' view.
  uint8_t entry_list_flag;  // direction of the entry-list exchange
  orvix::be<uint32_t> layer_mask_record;  // SceneLayerMaskRecord, the renderer's own
  uint8_t padding844[8];
  orvix::be<uint32_t> lighting;           // the scene's LightingRecord
  core::ShortArray entry_list_a;          // 24-byte entries
  core::ShortArray entry_list_b;
  core::ShortArray visible_objects;
  orvix::be<uint16_t> entry_source_count;
  uint8_t padding882[2];
  core::ShortArray ready_groups;     // scene::MeshGroup pointers
  core::ShortArray rejected_groups;  // scene::MeshGroup pointers
  core::ShortArray collected_objects_a;  // engine render objects, marked by the collector
  core::ShortArray collected_objects_b;
  core::ShortArray entries24;
  orvix::be<uint32_t> view_math;      // ViewFrustum of the main view (the scene passes' main view)
  orvix::be<uint32_t> view_math_aux;  // the shadow view: its centre_matrix names the cascade pose it works on
  orvix::be<uint32_t> query_set;           // QueryBoxSet of the GPU query pool
  orvix::be<uint32_t> query_channel_mask;  // bit c: channel c's queries came from the second pool
  orvix::be<uint32_t> ambient;             // AmbientRecord
  orvix::be<uint32_t> scene_flags;         // RenderScene's flags for the frame
  orvix::be<uint32_t> pass_material;
  // The frame's lists, emptied by FrameEntry: render objects and the seven object lists, ...
  core::ShortArray render_objects;  // the views' render items queued by MapObjectQueue: the gathering's candidates
  core::ShortArray render_object_lists[kRenderObjectListCount];
  ChannelLists channel_lists[kChannelCount];
  orvix::be<uint32_t> default_bucket;
  // ... the six draw-list buckets, ...
  core::ShortArray draw_lists[kDrawListCount];  // 24-byte DrawRecords
  core::ShortArray draw_lists_extra[kDrawListExtraCount];
  orvix::be<uint32_t> mark_counters[3];
  core::ShortArray ptr_array_objects_a;
  core::ShortArray ptr_array_objects_b;
  // ... the effect objects and their nine lists, ...
  core::ShortArray effect_objects;
  core::ShortArray effect_lists[kEffectListCount];
  // Two lists of batch bindings: the second list (filled by the effect draw queue), then the first
  // (the map draw order's), which the removal of a binding or a source searches first.
  core::ShortArray pointer_list_a;
  core::ShortArray pointer_list_b;
  orvix::be<uint32_t> quad_buffer_count;
  // The tactical map's per-frame lists.
  core::ShortArray map_node_list;    // render records of the panel's nodes
  core::ShortArray map_marker_list;  // node records of the panel's markers
  uint8_t padding1492[8];
  uint8_t map_draw_bytes[2];
  uint8_t padding1502[2];
  orvix::be<uint32_t> scene_word;  // the world's colour record, handed over before each draw (renderTag)
  orvix::be<uint32_t> pass_record;  // the map panel's pass record while it draws
  orvix::be<uint32_t> pass_flags;   // bit 0: the map pass; bit 0x40: draw the chain batches
  orvix::be<uint32_t> quad_buffer_index;
  orvix::be<uint32_t> quad_buffers[kQuadBufferCount];
  orvix::be<uint32_t> quad_index_buffer;
  // ... and the map rectangles.
  core::ShortArray map_rect_list;  // PanelRectRecords
  orvix::be<uint32_t> loaded_records[kLoadedRecordSlots];  // DeviceUnbindAll's node slot block
  orvix::be<uint32_t> secondary_node_slots[kRendererNodeSlots];
  uint8_t primary_node_count;
  uint8_t secondary_node_count;
  uint8_t padding1614[2];
  orvix::be<float> frame_distances[3];
  orvix::be<uint32_t> word_block[kRendererWordBlock];
  orvix::be<uint32_t> light_list[kRendererLightSlots];  // LightRecords reaching the entry being drawn
  orvix::be<uint32_t> pixel_param_switch;
  uint8_t light_count;
  uint8_t batch_mode;
  uint8_t light_flag;  // not 0: the nearest-light result gains 1
  uint8_t pixel_param_loaded;
  orvix::be<float> pixel_params[4];
  // The light blend binding's.
  orvix::be<uint32_t> previous_light;  // LoadedRecord
  orvix::be<uint32_t> active_light;    // LoadedRecord
  uint8_t sampler_base;                // the light's sampler is 8 + this, its position register 260 + this
  uint8_t blend_bind_byte;             // cleared on each bind
  uint8_t padding1918[2];
  orvix::be<float> blend_block[4];  // factor, one minus it, two values of other code
  orvix::be<uint32_t> texture;  // TextureRecord
  orvix::be<uint32_t> own_render_object;
  // FrameEntry's own list, then the two DeviceUnbindAll empties, then its further word.
  core::ShortArray projector_list;    // LoadedRecord pointers: one per projected-texture pass
  core::ShortArray render_objects_c;  // the scene passes' draw list (RenderObject pointers)
  core::ShortArray render_objects_d;  // the shadow casters' candidates
  // The light of the frame's final scene pass, which lights and shadows the entries that take it;
  // cleared by DeviceUnbindAll.
  orvix::be<uint32_t> main_light;
  math::Matrix44 small_target_matrix;
  uint8_t padding2036[4];
  math::Matrix44 slot_bias_matrix;
  math::Matrix44 slot_texture_matrix;  // work slot
  math::Matrix44 large_target_matrices[2];  // the shadow passes' cascadeBias: cascades 0 to 2, then 3
  math::Matrix44 target_matrices[kTargetMatrixCount];
  orvix::be<uint32_t> large_target;                     // TextureRecord; the shadow passes' texture
  orvix::be<uint32_t> small_targets[kSmallTargetCount];  // TextureRecords; the pass slots' textures
  orvix::be<uint16_t> small_target_tags[kSmallTargetCount];
  math::Matrix44 slot_matrices[kPassSlotCount];  // stored transposed
  uint8_t slot_count;
  uint8_t padding3093[3];
  ShaderVector slot_bias_vector;  // v[0]: the current depth bias
  ShaderVector slot_pass_constant;
  orvix::be<float> target_param_a;
  orvix::be<float> target_param_b;
  SmallTargetParams small_target_params;
  uint8_t target_mode;  // 1: targets with their depth companion, the first format (depthInColour)
  uint8_t padding3153[3];
  LargeTargetParams large_target_params;
  ShaderVector bias_vector;
  ShaderVector pass_constants[kPassConstantCount];
  uint8_t padding3436[128];
  CascadeRecord cascades[kCascadeCount];
  ShaderVector cascade_constants[kCascadeConstantCount];
  SceneBox cascade_params;
  orvix::be<uint32_t> cascade_level;
  orvix::be<uint16_t> pass_marks;  // cleared by the shadow passes on exit
  uint8_t padding4298[2];
  orvix::be<float> scene_bounds[6];  // min x, y, z, max x, y, z of the frame's visible objects' boxes
  uint8_t query_channel;       // the occlusion pass's channel; kMainViewChannel for the main view
  uint8_t large_target_dirty;
  uint8_t built_large_level;
  uint8_t built_small_level;
  uint8_t large_target_level;
  uint8_t small_target_level;
  uint8_t overlay_request;  // 1: the scene draw pass ends with the interface overlay
  uint8_t padding4331;
};
static_assert(offsetof(SceneRenderer, render_flags) == 0 && offsetof(SceneRenderer, render_mode) == 4);
static_assert(offsetof(SceneRenderer, projection_mode) == 8 && offsetof(SceneRenderer, view_matrix) == 12);
static_assert(offsetof(SceneRenderer, camera_to_world) == 76 && offsetof(SceneRenderer, projection_matrix) == 140);
static_assert(offsetof(SceneRenderer, view_projection) == 204 && offsetof(SceneRenderer, view_projection_t) == 268);
static_assert(offsetof(SceneRenderer, projection_t) == 332 && offsetof(SceneRenderer, viewport_matrix) == 396);
static_assert(offsetof(SceneRenderer, world_view) == 460 && offsetof(SceneRenderer, world_view_t) == 524);
static_assert(offsetof(SceneRenderer, aspect) == 588 && offsetof(SceneRenderer, camera) == 592);
static_assert(offsetof(SceneRenderer, camera_aux) == 596 && offsetof(SceneRenderer, pixel_rect) == 600);
static_assert(offsetof(SceneRenderer, map_view_scalar) == 608 && offsetof(SceneRenderer, batch_draw_param) == 612);
static_assert(offsetof(SceneRenderer, present_parameter) == 616 && offsetof(SceneRenderer, sampler7_source) == 620);
static_assert(offsetof(SceneRenderer, unbind_records) == 624 && offsetof(SceneRenderer, default_binding) == 632);
static_assert(offsetof(SceneRenderer, material_set) == 636 && offsetof(SceneRenderer, sampler_cache_a) == 640);
static_assert(offsetof(SceneRenderer, sampler_cache_b) == 652 && offsetof(SceneRenderer, view_block) == 668);
static_assert(offsetof(SceneRenderer, map_panel) == 692 && offsetof(SceneRenderer, hud_drawn) == 696);
static_assert(offsetof(SceneRenderer, hud_drawn) == 696 && offsetof(SceneRenderer, hud_step) == 700);
static_assert(offsetof(SceneRenderer, hud_clocks) == 704 && offsetof(SceneRenderer, map_camera) == 712);
static_assert(offsetof(SceneRenderer, map_camera_point) == 780 && offsetof(SceneRenderer, cur_node) == 792);
static_assert(offsetof(SceneRenderer, cur_opacity) == 796 && offsetof(SceneRenderer, blend_weights) == 800);
static_assert(offsetof(SceneRenderer, object_param) == 832 && offsetof(SceneRenderer, retain_flag) == 836);
static_assert(offsetof(SceneRenderer, retain_bytes) == 837 && offsetof(SceneRenderer, entry_list_flag) == 839);
static_assert(offsetof(SceneRenderer, layer_mask_record) == 840 && offsetof(SceneRenderer, lighting) == 852);
static_assert(offsetof(SceneRenderer, entry_list_a) == 856 && offsetof(SceneRenderer, entry_list_b) == 864);
static_assert(offsetof(SceneRenderer, visible_objects) == 872 && offsetof(SceneRenderer, entry_source_count) == 880);
static_assert(offsetof(SceneRenderer, ready_groups) == 884 && offsetof(SceneRenderer, rejected_groups) == 892);
static_assert(offsetof(SceneRenderer, collected_objects_a) == 900);
static_assert(offsetof(SceneRenderer, collected_objects_b) == 908);
static_assert(offsetof(SceneRenderer, entries24) == 916 && offsetof(SceneRenderer, view_math) == 924);
static_assert(offsetof(SceneRenderer, view_math_aux) == 928 && offsetof(SceneRenderer, query_set) == 932);
static_assert(offsetof(SceneRenderer, query_channel_mask) == 936 && offsetof(SceneRenderer, ambient) == 940);
static_assert(offsetof(SceneRenderer, scene_flags) == 944 && offsetof(SceneRenderer, pass_material) == 948);
static_assert(offsetof(SceneRenderer, render_objects) == 952 && offsetof(SceneRenderer, render_object_lists) == 960);
static_assert(offsetof(SceneRenderer, channel_lists) == 1016 && offsetof(SceneRenderer, default_bucket) == 1272);
static_assert(offsetof(SceneRenderer, draw_lists) == 1276 && offsetof(SceneRenderer, draw_lists_extra) == 1324);
static_assert(offsetof(SceneRenderer, mark_counters) == 1348 && offsetof(SceneRenderer, ptr_array_objects_a) == 1360);
static_assert(offsetof(SceneRenderer, ptr_array_objects_b) == 1368 && offsetof(SceneRenderer, effect_objects) == 1376);
static_assert(offsetof(SceneRenderer, effect_lists) == 1384 && offsetof(SceneRenderer, pointer_list_a) == 1456);
static_assert(offsetof(SceneRenderer, pointer_list_b) == 1464 && offsetof(SceneRenderer, quad_buffer_count) == 1472);
static_assert(offsetof(SceneRenderer, map_node_list) == 1476 && offsetof(SceneRenderer, map_marker_list) == 1484);
static_assert(offsetof(SceneRenderer, map_draw_bytes) == 1500);
static_assert(offsetof(SceneRenderer, scene_word) == 1504 && offsetof(SceneRenderer, pass_record) == 1508);
static_assert(offsetof(SceneRenderer, pass_flags) == 1512 && offsetof(SceneRenderer, quad_buffer_index) == 1516);
static_assert(offsetof(SceneRenderer, quad_buffers) == 1520 && offsetof(SceneRenderer, quad_index_buffer) == 1536);
static_assert(offsetof(SceneRenderer, map_rect_list) == 1540 && offsetof(SceneRenderer, loaded_records) == 1548);
static_assert(offsetof(SceneRenderer, secondary_node_slots) == 1580);
static_assert(offsetof(SceneRenderer, primary_node_count) == 1612);
static_assert(offsetof(SceneRenderer, secondary_node_count) == 1613);
static_assert(offsetof(SceneRenderer, frame_distances) == 1616);
static_assert(offsetof(SceneRenderer, word_block) == 1628 && offsetof(SceneRenderer, light_list) == 1756);
static_assert(offsetof(SceneRenderer, pixel_param_switch) == 1884 && offsetof(SceneRenderer, light_count) == 1888);
static_assert(offsetof(SceneRenderer, batch_mode) == 1889 && offsetof(SceneRenderer, light_flag) == 1890);
static_assert(offsetof(SceneRenderer, pixel_param_loaded) == 1891 && offsetof(SceneRenderer, pixel_params) == 1892);
static_assert(offsetof(SceneRenderer, previous_light) == 1908 && offsetof(SceneRenderer, active_light) == 1912);
static_assert(offsetof(SceneRenderer, sampler_base) == 1916 && offsetof(SceneRenderer, blend_bind_byte) == 1917);
static_assert(offsetof(SceneRenderer, blend_block) == 1920 && offsetof(SceneRenderer, texture) == 1936);
static_assert(offsetof(SceneRenderer, own_render_object) == 1940 && offsetof(SceneRenderer, projector_list) == 1944);
static_assert(offsetof(SceneRenderer, render_objects_c) == 1952 && offsetof(SceneRenderer, render_objects_d) == 1960);
static_assert(offsetof(SceneRenderer, main_light) == 1968 && offsetof(SceneRenderer, small_target_matrix) == 1972);
static_assert(offsetof(SceneRenderer, padding2036) == 2036 && offsetof(SceneRenderer, slot_bias_matrix) == 2040);
static_assert(offsetof(SceneRenderer, slot_texture_matrix) == 2104);
static_assert(offsetof(SceneRenderer, large_target_matrices) == 2168);
static_assert(offsetof(SceneRenderer, target_matrices) == 2296 && offsetof(SceneRenderer, large_target) == 2808);
static_assert(offsetof(SceneRenderer, small_targets) == 2812 && offsetof(SceneRenderer, small_target_tags) == 2828);
static_assert(offsetof(SceneRenderer, slot_matrices) == 2836 && offsetof(SceneRenderer, slot_count) == 3092);
static_assert(offsetof(SceneRenderer, slot_bias_vector) == 3096 && offsetof(SceneRenderer, slot_pass_constant) == 3112);
static_assert(offsetof(SceneRenderer, target_param_a) == 3128 && offsetof(SceneRenderer, target_param_b) == 3132);
static_assert(offsetof(SceneRenderer, small_target_params) == 3136 && offsetof(SceneRenderer, target_mode) == 3152);
static_assert(offsetof(SceneRenderer, large_target_params) == 3156 && offsetof(SceneRenderer, bias_vector) == 3196);
static_assert(offsetof(SceneRenderer, pass_constants) == 3212 && offsetof(SceneRenderer, padding3436) == 3436);
static_assert(offsetof(SceneRenderer, cascades) == 3564 && offsetof(SceneRenderer, cascade_constants) == 4076);
static_assert(offsetof(SceneRenderer, cascade_params) == 4268 && offsetof(SceneRenderer, cascade_level) == 4292);
static_assert(offsetof(SceneRenderer, pass_marks) == 4296 && offsetof(SceneRenderer, scene_bounds) == 4300);
static_assert(offsetof(SceneRenderer, query_channel) == 4324 && offsetof(SceneRenderer, large_target_dirty) == 4325);
static_assert(offsetof(SceneRenderer, built_large_level) == 4326 && offsetof(SceneRenderer, built_small_level) == 4327);
static_assert(offsetof(SceneRenderer, large_target_level) == 4328);
static_assert(offsetof(SceneRenderer, small_target_level) == 4329);
static_assert(offsetof(SceneRenderer, overlay_request) == 4330);
static_assert(sizeof(SceneRenderer) == 4332);
// A binding record the renderer points at; DeviceUnbindAll clears its common word.
struct RendererBindingRecord {
  orvix::be<uint32_t> common_word;
};
static_assert(sizeof(RendererBindingRecord) == 4);

// The renderer's 26 per-frame lists that FrameEntry empties, in their order in the record: the
// render objects with the seven object lists, the six draw-list buckets, the effect objects with
// their nine lists, the map rectangles and the projector list.
inline constexpr uint32_t kRendererFrameListCount = 26;
inline std::array<core::ShortArray*, kRendererFrameListCount> RendererFrameLists(SceneRenderer& r) {
  std::array<core::ShortArray*, kRendererFrameListCount> lists{};
  uint32_t n = 0;
  lists[n++] = &r.render_objects;
  for (auto& l : r.render_object_lists) lists[n++] = &l;
  for (auto& l : r.draw_lists) lists[n++] = &l;
  lists[n++] = &r.effect_objects;
  for (auto& l : r.effect_lists) lists[n++] = &l;
  lists[n++] = &r.map_rect_list;
  lists[n++] = &r.projector_list;
  return lists;
}

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_renderer;  // SceneRenderer; 0 while none exists

}  // namespace tarn::render
