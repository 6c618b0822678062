#include "game/math/matrix_axes.h"

namespace tarn::math {

void Matrix44FromAxes(Matrix44* out, const Vec3* x, const Vec3* y, const Vec3* z, const Vec3* p) {
  // Copies of the guest fields move their bytes, so that no float conversion touches a NaN.
  const Vec3 rows[4] = {*x, *y, *z, *p};
  for (int i = 0; i < 4; ++i) {
    out->m[i][0] = rows[i].x;
    out->m[i][1] = rows[i].y;
    out->m[i][2] = rows[i].z;
    out->m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
}

}  // namespace tarn::math
