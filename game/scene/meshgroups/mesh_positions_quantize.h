// The merged mesh's quantised positions: the floats the vertex processor left in the scratch
// encoded against the merged bounds, and the decode of those bounds published for the CPU.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::scene {

// Below this largest offset from the centre a position encodes as the centre itself.
inline constexpr float kQuantiseThreshold = 1.17549435e-38f;  // the smallest normal float
// An encoded component of this value at scale this value lies one largest half extent away.
inline constexpr float kQuantiseFullScale = 32767.0f;

// Publishes the centre and largest half extent of the resource's bounds in
// render::g_position_dequant, then encodes the k-th Vec3 of [scratch_start, scratch_end) into the
// position field of the k-th vertex from first_vertex on, stride bytes apart: the direction
// from the centre over its largest component, and that component over the largest half extent,
// each × kQuantiseFullScale and rounded half away from zero, saturating.
void MeshPositionsQuantize(uint32_t resource, uint32_t scratch_start, uint32_t scratch_end, uint32_t first_vertex,
                           uint32_t stride);

}  // namespace tarn::scene
