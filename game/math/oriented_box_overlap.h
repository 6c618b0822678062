// Yes-or-no tests on oriented boxes (oriented_box.h): against an axis-aligned box, against another
// oriented box, and whether a point lies inside. All return 1 or 0 and write nothing. Touching
// counts as overlapping and as inside; a NaN value separates nothing and so counts as overlapping
// or inside.
#pragma once

#include <cstdint>

#include "game/math/oriented_box.h"

namespace tarn::math {

// The separating-axis test: the three world axes, the box's three axes, then the nine cross axes;
// 0 at the first axis that separates.
uint32_t OrientedBoxOverlapsAabb(const OrientedBox* box, const Aabb* aabb);
// The second box expressed in the first box's frame, tested against the first box's extent.
uint32_t OrientedBoxesOverlap(const OrientedBox* first, const OrientedBox* second);
// Inclusive bounds: the point's coordinates along the axes, over the size, lie in [−½, ½]. A zero
// size component makes that coordinate infinite (or NaN on the centre plane).
uint32_t OrientedBoxContainsPoint(const OrientedBox* box, const Vec3* point);

}  // namespace tarn::math
