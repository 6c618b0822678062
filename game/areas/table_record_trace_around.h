// A closed path along one record's outline that detours around a second record wherever the first
// enters it: the object polygon insertion clips a footprint to an area with it (the area is the
// obstacle, the footprint the traced record), so the path keeps a clearance inside the area.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::areas {

// The clearance kept from the obstacle's boundary, the scale of a short vertex ray, the length
// below which a ray counts as short, and the least squared separation of a rejoin point from
// either end of the segment that found it.
inline constexpr float kTraceClearance = 0.05f;
inline constexpr float kTraceShortRayScale = 0.5f;
inline constexpr float kTraceShortRayLength = 0.1f;
inline constexpr float kTraceMinSeparationSq = 1.0e-6f;

// Traces traced's polygon of vertex start from start back to it, leaving it a clearance before
// each crossing into obstacle's boundary, following obstacle's polygon backwards with its vertices
// pushed along their rays, and rejoining traced a clearance after the crossing back. Both outlines
// are read as they are (not their forward records), change tables included. The number of points
// written to out (at least 1) when the path closes within capacity points, else 0 (the points
// written so far stay). A start vertex in no polygon of traced gives 0.
uint32_t TableRecordTraceAround(uint32_t obstacle, uint32_t traced, math::Vec3* out, uint32_t start,
                                uint32_t capacity);

}  // namespace tarn::areas
