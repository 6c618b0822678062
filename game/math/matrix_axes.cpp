#include "game/math/matrix_axes.h"

#include <xmmintrin.h>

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

void Matrix44Transpose(Matrix44* out, const Matrix44* in) {
  // A transpose moves whole 32-bit fields: the rows' bytes are shuffled as they stand, in guest
  // order, and no float conversion touches a NaN. All four rows are read before any is written,
  // so out may be in.
  __m128 r0 = _mm_loadu_ps(reinterpret_cast<const float*>(&in->m[0][0]));
  __m128 r1 = _mm_loadu_ps(reinterpret_cast<const float*>(&in->m[1][0]));
  __m128 r2 = _mm_loadu_ps(reinterpret_cast<const float*>(&in->m[2][0]));
  __m128 r3 = _mm_loadu_ps(reinterpret_cast<const float*>(&in->m[3][0]));
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  _mm_storeu_ps(reinterpret_cast<float*>(&out->m[0][0]), r0);
  _mm_storeu_ps(reinterpret_cast<float*>(&out->m[1][0]), r1);
  _mm_storeu_ps(reinterpret_cast<float*>(&out->m[2][0]), r2);
  _mm_storeu_ps(reinterpret_cast<float*>(&out->m[3][0]), r3);
}

namespace {

constexpr uint32_t kAxisFieldBits = 4;
constexpr uint32_t kAxisSourceMask = 0x3;
constexpr uint32_t kAxisNegate = 0x4;
constexpr int kAxisRows = 3;

uint32_t AxisField(uint16_t code, int row) {
  return (uint32_t(code) >> (kAxisFieldBits * uint32_t(kAxisRows - 1 - row))) & 0xF;
}

}  // namespace

void MatrixAxisSelect(Matrix44* out, const Matrix44* in, uint16_t code) {
  for (int k = 0; k < kAxisRows; ++k) {
    const uint32_t field = AxisField(code, k);
    const uint32_t source = field & kAxisSourceMask;
    for (int c = 0; c < kAxisRows; ++c) {
      if (source != 0) out->m[k][c] = in->m[source - 1][c];
      if (field & kAxisNegate) out->m[k][c] = -float(out->m[k][c]);
    }
  }
}

void MatrixAxisScatter(Matrix44* out, Matrix44* in, uint16_t code) {
  for (int k = 0; k < kAxisRows; ++k) {
    const uint32_t field = AxisField(code, k);
    const uint32_t source = field & kAxisSourceMask;
    for (int c = 0; c < kAxisRows; ++c) {
      if (field & kAxisNegate) in->m[k][c] = -float(in->m[k][c]);
      if (source != 0) out->m[source - 1][c] = in->m[k][c];
    }
  }
}

}  // namespace tarn::math
