// The region that a wall span list's centre sees within its radius, as a one-contour outline: the
// visible wall pieces, radial steps out to the circle where a piece ends inside it, and arcs of the
// circle where no wall is seen. Every point takes the centre's z.
#pragma once

#include "game/math/outline.h"
#include "game/math/trig.h"
#include "game/math/wall_span.h"

namespace tarn::math {

// The angle step of the full circle that an empty list gives, and the arc points per radian.
inline constexpr float kFreeSpaceCircleStep = kTwoPi / 8.0f;
inline constexpr float kFreeSpaceArcDensity = 8.0f / kTwoPi;
// The arc steps of a whole turn: no gap of a list takes more.
inline constexpr int32_t kFreeSpaceArcStepBound = int32_t(kTwoPi * kFreeSpaceArcDensity);

// The most points that a list of count entries gives: a point per entry and, per gap after an
// entry, two radial points and the arc; the full circle of an empty list.
inline constexpr uint32_t kWallSpanOutlineMostPoints = kWallSpanCapacity * (2 + kFreeSpaceArcStepBound);

// Writes the points into out's vertex array, their number into the first entry of its contour
// sizes and 1 into its contour count; nothing else of out is read or written. The vertex array
// needs room for a point per entry and, per gap between spans, two radial points and the arc.
// Whatever the list holds, at most its capacity of entries is read and a gap's arc has at most
// kFreeSpaceArcStepBound - 1 points; no more than room points are written (the outline then ends
// there).
void WallSpanListToOutline(const WallSpanList* list, OutlineInfo* out, uint32_t room);

}  // namespace tarn::math
