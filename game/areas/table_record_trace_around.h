// A closed path along one record's outline that detours around a second record wherever the first
// enters it: the object polygon insertion clips a footprint to an area with it (the area is the
// obstacle, the footprint the traced record), so the path keeps a clearance inside the area.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::areas {

// Traces traced's polygon of vertex start from start back to it, leaving it a clearance before
// each crossing into obstacle's boundary, following obstacle's polygon backwards with its vertices
// pushed along their rays, and rejoining traced a clearance after the crossing back. Both outlines
// are read as they are (not their forward records), change tables included. The number of points
// written to out (at least 1) when the path closes within capacity points, else 0 (the points
// written so far stay). A start vertex in no polygon of traced gives 0.
uint32_t TableRecordTraceAround(uint32_t obstacle, uint32_t traced, math::Vec3* out, uint32_t start,
                                uint32_t capacity);

}  // namespace tarn::areas
