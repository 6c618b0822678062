// Effect particles as textured quads: one quad of four 56-byte vertices per live record, grouped
// per owner object. The map view drawing builds the batches for the frame, then, for each batch,
// reserves 4 × quads vertices and has that owner's quads written into them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "game/render/effects/effect_pool.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The map view's effect vertex (declaration 47).
struct EffectVertex {
  orvix::be<float> x, y, z;
  orvix::be<float> blend_u, blend_v;  // the next atlas cell
  orvix::be<uint32_t> reserved;       // never written by the quad writer
  orvix::be<float> red, green, blue, alpha;
  orvix::be<float> u, v;
  orvix::be<float> corner_factor;     // always the upper corner factor
  orvix::be<float> blend_weight;
};
static_assert(offsetof(EffectVertex, red) == 24 && offsetof(EffectVertex, u) == 40);
static_assert(offsetof(EffectVertex, blend_weight) == 52 && sizeof(EffectVertex) == 56);
inline constexpr uint32_t kEffectQuadVertices = 4;
inline constexpr uint32_t kEffectVertexBudget = 12000;

// Filled by the map view drawing before it asks for effect vertices: row 0 the camera's right
// axis, row 2 its up axis, row 3 its position.
extern bridge::PlacedGuestGlobal<math::Matrix44> g_map_camera_world;
// Set by the map panel while the tactical map's view is rendered: hides owners and records that
// ask for it and scales the records that ask for it.
extern bridge::PlacedGuestGlobal<uint8_t> g_map_pass_flag;

inline constexpr float kEffectCornerLow = -0.5f;
inline constexpr float kEffectCornerHigh = 0.5f;
inline constexpr float kEffectMapHeightFactor = 0.5f;

struct AtlasCell {
  int32_t column = 0;
  int32_t row = 0;
  float fraction = 0.0f;
};
struct AtlasUv {
  float u0 = 0.0f, u1 = 1.0f, v_bottom = 0.0f, v_top = 1.0f;
};

// The atlas cell at phase (0 to 1 of the animation cycle); an empty atlas gives cell 0.
AtlasCell AtlasCellFromPhase(const EffectRecord& record, float phase);
// The cell's texture coordinates; an empty atlas gives the default range.
AtlasUv AtlasCellUv(const EffectRecord& record, int32_t column, int32_t row);
// Appends the record's quad at the pool's vertex write index, unless the range is full or the
// map pass hides the record; a null vertex destination only counts.
void EffectRecordQuadWrite(uint32_t pool, uint32_t record);

// Groups the live records by owner into at most 256 batches within 12,000 vertices; returns the
// vertex total. The three arguments are not read.
uint32_t EffectBatchesBuild(uint32_t record = 0, uint32_t unused = 0, uint32_t budget = kEffectVertexBudget);
// Writes owner's quads into limit vertices at destination; returns the vertices written.
uint32_t EffectOwnerQuadsWrite(uint32_t pool, uint32_t owner, uint32_t destination, uint32_t limit);

}  // namespace tarn::render
