// The oriented box record: a rigid transform (rows 0 to 2 the axis directions, row 3 the centre)
// followed by the full edge lengths along those axes. Accessed float by float, so 4-byte
// alignment is enough. The tests (oriented_box_overlap.h) rely on orthonormal, right-handed axis
// rows (row 2 = row 0 × row 1); nothing here checks or enforces that.
#pragma once

#include <cstddef>

#include "game/math/shapes.h"

namespace tarn::math {

struct OrientedBox {
  Matrix44 transform;
  Vec3 size;
};
static_assert(offsetof(OrientedBox, size) == 64);
static_assert(sizeof(OrientedBox) == 76);

// Copies the 19 floats, first to last.
void CopyFloats19(OrientedBox* dst, const OrientedBox* src);
// Columns 0 to 2 of every row of rows bit for bit (column 3 is not read), column 3 = (0, 0, 0, 1),
// then size.
void OrientedBoxFromRows(OrientedBox* out, const Matrix44* rows, const Vec3* size);
// The record of an axis-aligned box: identity axes, centre (min + max) / 2, size max − min (carried
// over as it is when max lies below min).
void OrientedBoxFromAabb(OrientedBox* out, const Aabb* box);
// The axis-aligned box that encloses the record's box.
void OrientedBoxBounds(Aabb* out, const OrientedBox* box);

}  // namespace tarn::math
