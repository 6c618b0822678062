// The corner of an outline nearest to a that obstructs the straight corridor of a half-width from
// a to b (planar).
#pragma once

#include <cstdint>

#include "game/math/outline.h"

namespace tarn::math {

// Widths above this margin are narrowed by it.
inline constexpr float kCorridorWidthMargin = 0.1f;
// a and b count as one point when |b − a|² minus this is not positive; the wall span clip shares it.
inline constexpr float kGeometrySmallTolerance = 1.0e-6f;

struct CorridorCornerResult {
  orvix::be<uint32_t> vertex;  // 0 when none
  orvix::be<uint32_t> found;
  orvix::be<uint32_t> prev;    // the corner's neighbours in its contour, 0 when none
  orvix::be<uint32_t> next;
};
static_assert(sizeof(CorridorCornerResult) == 16);

// The vertex v nearest to a, strictly, such that: v is not *skip (when skip is not null); one of
// v's edges crosses the line through a and b, or else v's per-vertex direction points across it
// towards the other side; v projects strictly between a and b; and v lies nearer than the width
// to the line. Contours that the status table switches off are passed over. out is always written
// (all zeros when there is no such corner); the result is 1. The fifth argument is not read.
uint32_t OutlineCorridorNearestCorner(const OutlineInfo* info, CorridorCornerResult* out, const Vec3* a, const Vec3* b,
                                      const void* unused, const orvix::be<uint32_t>* skip, float width);

}  // namespace tarn::math
