// Pose math the bone controllers share: a weighted blend of two bone matrices and the rebuilding
// of three axes into an orthonormal frame. The controller argument is not read.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::physics {

// out's rows 0 to 2: the part t of the rotation from b to a, each row scaled by its blended
// length; out's position: t a + (1 - t) b. With t = 1 and a = b the rotation rows are the
// identity's (the rotation is relative, not absolute).
void PoseMatrixBlend(uint32_t controller, math::Matrix44* out, const math::Matrix44* a, const math::Matrix44* b,
                     float t);
// Normalises u, v and w, then rebuilds two by cross products: variant > 0 v := w x u, w := u x v;
// variant 0 w := u x v, v := w x u; variant -1 picks by which of v and w is more nearly parallel
// to u. 0 when a vector is near zero.
uint8_t OrthonormalizeAxes(uint32_t controller, math::Vec3* u, math::Vec3* v, math::Vec3* w, int32_t variant);

}  // namespace tarn::physics
