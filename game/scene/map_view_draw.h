// The tactical map's view draw: the effect instances of the draw order (each its template's batch
// and an overlay of one quad a live slot) and the effect quads, written straight into
// command-stream space within a per-frame budget of quad vertices.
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

extern bridge::PlacedGuestGlobal<math::Matrix44> g_map_camera_matrix;            // mapCameraMatrix
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_map_draw_counter;        // mapDrawCounter

// Draws the map view of the renderer (0: scene draw pass, 1: scene objects pass, 2: grid pass).
// Nothing without the renderer's cameraAux or without bit 0x40 of its scene flags.
void MapViewDraw(uint32_t renderer, uint32_t mode);

// The world view's draw of the effects: the effect instances queued this frame (the bindings of
// the renderer's pointer_list_a, one sprite quad a live slot, each with its template's batch) and
// the effect pool's quads, in world space through the scene's view and projection.
void QueuedEffectsDraw(uint32_t renderer);

}  // namespace tarn::scene
