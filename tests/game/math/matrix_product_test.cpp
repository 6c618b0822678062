/*
 * Checks the full and the affine 4×4 product and the determinant, first on matrices whose results
 * are exact in float, then on random ones against double-precision sums. Operands are passed as
 * pointers into the fixture's memory, filled by Make or Put, and results come back through Load
 * for comparison as Mat4f values.
 */
#include "game/math/matrix_product.h"

#include <gtest/gtest.h>

#include "tests/game/math/math_test_support.h"

namespace tarn::math {
namespace {

using test::DMat;

// The elements of kA and kB are multiples of 0.25, so the products and sums need few bits and come
// out exact: element (0, 0) of the product is 2·0.5 + 1·1.5 + 0.5·2 + 3·4 = 15.5. That is why no
// tolerance is needed.
const Mat4f kA = {{{2, 1, 0.5f, 3}, {-1, 4, 2, 0.25f}, {0.75f, -2, 5, 1}, {3, 0.5f, -1, 2}}};
const Mat4f kB = {{{0.5f, -1, 2, 0}, {1.5f, 0.25f, -0.5f, 0}, {2, 1, 1, 0}, {4, 5, 6, 1}}};
const Mat4f kAB = {{{15.5f, 13.75f, 22, 3}, {10.5f, 5.25f, -0.5f, 0.25f}, {11.375f, 8.75f, 13.5f, 1}, {8.25f, 6.125f, 16.75f, 2}}};

class MathMatrixProductTest : public test::MathMemoryTest {
 protected:
  Matrix44* Make(const Mat4f& m) {
    Matrix44* r = New<Matrix44>();
    test::Put(r, m);
    return r;
  }
};

TEST_F(MathMatrixProductTest, WorkedProductIsExactAndAliasingIsSafe) {
  Matrix44* a = Make(kA);
  Matrix44* b = Make(kB);
  Matrix44* out = New<Matrix44>();
  Matrix44Multiply(out, a, b);
  EXPECT_EQ(Load(*out), kAB);

  Mat4f affine = kAB;
  // Column 3 of b is (0, 0, 0, 1), so the full product carries a's column 3, (3, 0.25, 1, 2),
  // through; the affine one gives (0, 0, 0, 1) there.
  for (int i = 0; i < 3; ++i) affine[i][3] = 0;
  affine[3][3] = 1;
  Matrix44MultiplyAffine(out, a, b);
  EXPECT_EQ(Load(*out), affine);

  for (auto product : {&Matrix44Multiply, &Matrix44MultiplyAffine}) {
    const Mat4f expected = product == &Matrix44Multiply ? kAB : affine;
    // The call overwrites this operand, so it gets a copy of its own and the outer a and b keep
    // their values for the next product.
    Matrix44* a_out = Make(kA);
    product(a_out, a_out, b);
    EXPECT_EQ(Load(*a_out), expected) << "out = a";
    Matrix44* b_out = Make(kB);
    product(b_out, a, b_out);
    EXPECT_EQ(Load(*b_out), expected) << "out = b";
  }
}

TEST_F(MathMatrixProductTest, AffineProductForcesColumnThree) {
  Mat4f b = kB;
  // With these values a full product would give 2·7 + 3·2 = 20 in element (0, 3) and 3·7 + 2·2 =
  // 25 in element (3, 3), so the 0 and 2 expected below cannot come from summing.
  b[0][3] = 7;
  b[3][3] = 2;
  Mat4f a = kA;  // column 3 of a is not (0, 0, 0, 1): its terms are still summed
  Matrix44* out = New<Matrix44>();
  Matrix44MultiplyAffine(out, Make(a), Make(b));
  const Mat4f r = Load(*out);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(test::Bits(r[i][3]), 0u) << "row " << i;
  EXPECT_EQ(r[3][3], 2.0f) << "copied from b whatever a holds";
  const DMat exact = test::ref::Multiply(test::ToDouble(a), test::ToDouble(b));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(r[i][j], float(exact[i][j]));
}

TEST_F(MathMatrixProductTest, DeterminantOfTheWorkedMatrices) {
  EXPECT_EQ(Matrix44Determinant(Make(kA)), -105.015625f);
  EXPECT_EQ(Matrix44Determinant(Make(kIdentity)), 1.0f);
  Mat4f equal_rows = kA;
  equal_rows[2] = equal_rows[0];
  EXPECT_EQ(Matrix44Determinant(Make(equal_rows)), 0.0f);
}

// Each element of a float product differs from the exact one by at most a few roundings of the
// largest term: 4 · 2^-24 of the sum of the terms' magnitudes bounds it.
TEST_F(MathMatrixProductTest, RandomProductsAgreeWithTheDoubleReference) {
  test::Random random(7);
  Matrix44* a = New<Matrix44>();
  Matrix44* b = New<Matrix44>();
  Matrix44* out = New<Matrix44>();
  for (int n = 0; n < 200; ++n) {
    const Mat4f am = random.Matrix(-100, 100), bm = random.Matrix(-100, 100);
    test::Put(a, am);
    test::Put(b, bm);
    Matrix44Multiply(out, a, b);
    const Mat4f r = Load(*out);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double exact = 0, magnitude = 0;
        for (int k = 0; k < 4; ++k) {
          exact += double(am[i][k]) * bm[k][j];
          magnitude += std::fabs(double(am[i][k]) * bm[k][j]);
        }
        EXPECT_LE(std::fabs(r[i][j] - exact), 4 * 0x1p-24 * magnitude);
      }
    const double det = test::ref::Determinant(test::ToDouble(am));
    double scale = 1;  // the determinant's terms are products of four elements of up to 100
    // Multiplying out the four row sums yields the magnitude of each determinant term among
    // others, so scale bounds their total even where the terms cancel in det.
    for (const auto& row : am) scale *= std::fabs(row[0]) + std::fabs(row[1]) + std::fabs(row[2]) + std::fabs(row[3]);
    EXPECT_LE(std::fabs(Matrix44Determinant(a) - det), 1e-6 * scale) << n;
  }
}

TEST_F(MathMatrixProductTest, SubnormalsAreFlushedAsOnTheVectorUnit) {
  Mat4f b = kIdentity;
  // This lies below the smallest normal float, about 1.18e-38; without flushing, the product with
  // the identity would carry it through.
  b[3][0] = 1e-40f;  // a subnormal translation
  Matrix44* out = New<Matrix44>();
  Matrix44Multiply(out, Make(kIdentity), Make(b));
  EXPECT_EQ(test::Bits(out->m[3][0]), 0u);
}

}  // namespace
}  // namespace tarn::math
