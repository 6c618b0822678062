// The tactical map's view draw: the sorted map objects with their overlay quads and the effect
// quads, written straight into command-stream space within a per-frame budget of quad vertices.
// The map draws share the map quad vertex and the map camera globals declared here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// The vertex of every map quad (declaration 47 of the device record's table): position, two
// weights around a fill value, colour and two layers of texture coordinates.
struct MapQuadVertex {
  orvix::be<float> x, y, z;
  orvix::be<float> fill[2];
  orvix::be<float> weight;
  orvix::be<float> colour[4];
  orvix::be<float> uv[2][2];  // layer, then u and v
};
static_assert(offsetof(MapQuadVertex, weight) == 20 && offsetof(MapQuadVertex, colour) == 24);
static_assert(offsetof(MapQuadVertex, uv) == 40 && sizeof(MapQuadVertex) == 56);

inline constexpr uint32_t kMapQuadDeclaration = 47;
inline constexpr uint32_t kMapViewSceneFlag = 0x40;  // SceneRenderer::scene_flags: the map view draws
inline constexpr uint32_t kQuadVertexBudget = 48000;  // quad vertices per frame, inclusive

// The model instance behind a map object.
struct MapModelInstance {
  orvix::be<uint32_t> word0;
  math::Vec3 anchor;  // object space
  orvix::be<uint32_t> word4;
  orvix::be<float> overlay_params[4];
  orvix::be<float> height_a, height_b;
  orvix::be<uint32_t> word11;
  orvix::be<uint32_t> instance_flags;  // MapInstanceFlags
  orvix::be<uint32_t> aux_flags;       // MapInstanceFlags::kBoolConstants
  orvix::be<uint32_t> word14;
  orvix::be<uint32_t> layer_mask;
};
static_assert(offsetof(MapModelInstance, anchor) == 4 && offsetof(MapModelInstance, overlay_params) == 20);
static_assert(offsetof(MapModelInstance, height_a) == 36 && offsetof(MapModelInstance, instance_flags) == 48);
static_assert(offsetof(MapModelInstance, layer_mask) == 60 && sizeof(MapModelInstance) == 64);

struct MapInstanceFlags {
  static constexpr uint32_t kGridDraw = 0x4;        // instance_flags: drawn in mode 2
  static constexpr uint32_t kBoolConstants = 0x20;  // aux_flags
};

extern bridge::PlacedGuestGlobal<math::Matrix44> g_map_camera_matrix;            // mapCameraMatrix
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_map_draw_counter;        // mapDrawCounter

// Draws the map view of the renderer (0: scene draw pass, 1: scene objects pass, 2: grid pass).
// Nothing without the renderer's cameraAux or without bit 0x40 of its scene flags.
void MapViewDraw(uint32_t renderer, uint32_t mode);

}  // namespace tarn::scene
