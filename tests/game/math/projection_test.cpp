/*
 * Checks the orthographic and perspective matrix builders against numbers worked by hand and a
 * double-precision tangent. Points are row vectors and the view looks along y: depth comes from
 * view y, and clip y from view z. Clip works in double precision, so its own rounding stays far
 * below the tolerances.
 */
#include "game/math/projection.h"

#include <gtest/gtest.h>

#include "tests/game/math/math_test_support.h"

namespace tarn::math {
namespace {

using MathProjectionTest = test::MathMemoryTest;

// A view-space point through the projection: (x, y, z, 1) times the matrix.
test::DVec4 Clip(const Matrix44& m, double x, double y, double z) {
  const test::DMat d = test::ToDouble(m);
  test::DVec4 out;
  for (int j = 0; j < 4; ++j) out[j] = x * d[0][j] + y * d[1][j] + z * d[2][j] + d[3][j];
  return out;
}

TEST_F(MathProjectionTest, OrthographicWorkedExample) {
  Matrix44* m = New<Matrix44>();
  BuildOrthographicMatrix(m, 4, 2, 1, 11);
  // Width 4 gives 2/4 = 0.5, height 2 gives 2/2 = 1, and the depth range 1 to 11 gives 1/(11 − 1)
  // = 0.1 with offset −1 · 0.1.
  const Mat4f expected = {{{0.5f, 0, 0, 0}, {0, 0, 0.1f, 0}, {0, 1, 0, 0}, {0, 0, -0.1f, 1}}};
  EXPECT_EQ(Load(*m), expected);
  const test::DVec4 far_corner = Clip(*m, 2, 11, 1);
  for (double c : far_corner) EXPECT_NEAR(c, 1.0, 1e-7);
  EXPECT_NEAR(Clip(*m, 0, 1, 0)[2], 0.0, 1e-8);
}

TEST_F(MathProjectionTest, PerspectiveMapsNearToZeroAndFarToOne) {
  Matrix44* m = New<Matrix44>();
  const float fov = 1.57079637f;  // the half angle is π/4, whose tangent is 1
  BuildPerspectiveMatrixFov(m, fov, 2, 1, 101);
  EXPECT_NEAR(m->m[0][0], 0.5f, 1e-6);
  EXPECT_NEAR(m->m[2][1], 1.0f, 1e-6);
  EXPECT_EQ(m->m[1][2], 1.01f);
  EXPECT_EQ(m->m[1][3], 1.0f);
  const Mat4f r = Load(*m);
  EXPECT_EQ(r[3], (Vec4f{0, 0, -1.01f, 0}));
  for (int j : {1, 2, 3}) EXPECT_EQ(r[0][j], 0.0f);
  for (int j : {0, 2, 3}) EXPECT_EQ(r[2][j], 0.0f);
  // Clip w equals view y, so depth needs the divide: y = 101 gives (101 · 1.01 − 1.01) / 101 = 1.
  const test::DVec4 near = Clip(*m, 0, 1, 0), far = Clip(*m, 0, 101, 0);
  EXPECT_NEAR(near[2] / near[3], 0.0, 1e-7);
  EXPECT_NEAR(far[2] / far[3], 1.0, 1e-6);
  // Against the double reference for a general field of view: ys = 1/tan(fov/2).
  BuildPerspectiveMatrixFov(m, 0.9f, 1.5f, 0.25f, 500);
  const double ys = 1 / std::tan(0.45);
  EXPECT_NEAR(m->m[2][1], ys, 1e-6 * ys);
  EXPECT_NEAR(m->m[0][0], ys / 1.5, 1e-6 * ys);
}

TEST_F(MathProjectionTest, DegenerateArgumentsAreNotChecked) {
  Matrix44* m = New<Matrix44>();
  BuildOrthographicMatrix(m, 0, 2, 1, 1);
  EXPECT_TRUE(std::isinf(m->m[0][0]));
  // Near and far are both 1, so the reciprocal of their difference is infinite; the check accepts
  // any non-finite value.
  EXPECT_FALSE(std::isfinite(m->m[1][2])) << "0·∞ in the swap product makes it NaN";
}

}  // namespace
}  // namespace tarn::math
