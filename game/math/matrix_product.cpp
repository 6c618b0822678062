#include "game/math/matrix_product.h"

#include "game/math/float_util.h"
#include "game/math/vector_row.h"

namespace tarn::math {
namespace {

struct Rows {
  Row4 r[4];
};

// a × b row by row: row i of the product is Σ a[i][k]·(row k of b), the four terms summed
// pairwise, ((a3·b3 + a2·b2) + (a1·b1 + a0·b0)), in every lane at once.
// Inline into its callers: a product handed back through memory is stored and read again.
[[gnu::always_inline]] inline Rows Product(const Matrix44& a, const Matrix44& b) {
  const Row4 b0 = LoadRow(b, 0), b1 = LoadRow(b, 1), b2 = LoadRow(b, 2), b3 = LoadRow(b, 3);
  Rows out;
  for (int i = 0; i < 4; ++i) {
    const Row4 ai = LoadRow(a, i);
    out.r[i] = (ai[3] * b3 + ai[2] * b2) + (ai[1] * b1 + ai[0] * b0);
  }
  return out;
}

}  // namespace

void Matrix44Multiply(Matrix44* out, const Matrix44* a, const Matrix44* b) {
  VectorFpScope vector_mode;
  const Rows p = Product(*a, *b);
  for (int i = 0; i < 4; ++i) StoreRow(*out, i, p.r[i]);
}

void Matrix44MultiplyAffine(Matrix44* out, const Matrix44* a, const Matrix44* b) {
  VectorFpScope vector_mode;
  Rows p = Product(*a, *b);
  for (int i = 0; i < 3; ++i) p.r[i][3] = 0.0f;
  p.r[3][3] = LoadRow(*b, 3)[3];  // a copy of the lane, bits and all
  for (int i = 0; i < 4; ++i) StoreRow(*out, i, p.r[i]);
}

float Matrix44Determinant(const Matrix44* matrix) {
  const Mat4f m = Load(*matrix);
  // 2×2 minors of columns 2 and 3, then the 3×3 minors of column 0 expanded along column 1.
  const float t01 = m[0][2] * m[1][3] - m[0][3] * m[1][2];
  const float t12 = m[1][2] * m[2][3] - m[1][3] * m[2][2];
  const float t02 = m[0][2] * m[2][3] - m[0][3] * m[2][2];
  const float t13 = m[1][2] * m[3][3] - m[3][2] * m[1][3];
  const float t03 = m[0][2] * m[3][3] - m[3][2] * m[0][3];
  const float t23 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
  const float c0 = m[3][1] * t12 + (m[1][1] * t23 - m[2][1] * t13);
  const float c1 = t02 * m[3][1] + (m[0][1] * t23 - t03 * m[2][1]);
  const float c2 = t01 * m[3][1] + (m[0][1] * t13 - t03 * m[1][1]);
  const float c3 = t01 * m[2][1] + (m[0][1] * t12 - t02 * m[1][1]);
  return (c2 * m[2][0] + (c0 * m[0][0] - m[1][0] * c1)) - c3 * m[3][0];
}

}  // namespace tarn::math
