// Projected marks: a square centred on a hit and turned about the projection direction, laid as
// whole mesh triangles on the collision meshes of the objects near the hit. Every triangle that
// faces the direction, lies in a slab around the hit and overlaps the square in the square's
// texture coordinates becomes a triangle record, so that the texture runs across folds.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kMarkProjectionCandidates = 256;

// The box query's candidate buffer and its two corners.
struct MarkProjectionScratch {
  orvix::be<uint32_t> objects[kMarkProjectionCandidates];
  math::Vec3 box_min;
  math::Vec3 box_max;
};
static_assert(sizeof(MarkProjectionScratch) == 4 * kMarkProjectionCandidates + 24);
extern bridge::PlacedGuestGlobal<MarkProjectionScratch> g_mark_projection_scratch;

// The game data's projection constants.
inline constexpr float kMarkProjectBox = 1.0f;     // Kbox: the query box's and the slab's front reach, times the size
inline constexpr float kMarkFacing = 0.0f;         // Kface: triangles whose normal·direction is below are skipped
inline constexpr float kMarkTextureOffset = 0.5f;  // Koff: the hit lies at the square's centre
// Ka, Kb, Kc: a colour draw r (the new seed) gives the brightness Kc − (r × Ka + Kb).
inline constexpr float kMarkProjectShadeSlope = 64.0f / 139968.0f;
inline constexpr float kMarkProjectShadeOffset = 0.0f;
inline constexpr float kMarkProjectShadeTop = 224.0f;

// Marks the meshes of the objects around hit_point (a Vec3) with class class_index, projected
// along the unit direction from other_point to hit_point; every node made carries the tag. The
// serial of the node of the last object examined, 0 when that object got none (or no object was
// near, or the class index is past the class table).
uint32_t MarkProjectOnMeshes(uint32_t manager, uint32_t hit_point, uint32_t other_point, uint32_t class_index,
                             uint8_t tag);

}  // namespace tarn::render
