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

void Matrix44Transpose(Matrix44* out, const Matrix44* in) {
  const Matrix44 source = *in;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out->m[i][j] = source.m[j][i];
  }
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
