/*
 * Checks the matrix rotation routines against double-precision reference matrices and against axis
 * movements worked out by hand. Tests take their matrices and vectors from the fixture, run a
 * routine on them and compare the values it leaves behind. Vectors multiply from the left, so row
 * 3 holds the translation and the left factor of a product acts first. Elements that must not
 * change are compared exactly; computed ones get a tolerance based on the error of the sines and
 * cosines.
 */
#include "game/math/rotation.h"

#include <gtest/gtest.h>

#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "tests/game/math/math_test_support.h"

namespace tarn::math {
namespace {

using test::DMat;
namespace ref = test::ref;

// The rotation builders take their sines and cosines from SinCosPair, whose absolute error stays
// below 1e-6 for these angles.
constexpr double kTrigTolerance = 2e-6;

class MathRotationTest : public test::MathMemoryTest {
 protected:
  Matrix44* Make(const Mat4f& m) {
    Matrix44* r = New<Matrix44>();
    test::Put(r, m);
    return r;
  }
  // Works on a copy in scratch_, so the matrix under test keeps its row 3; each call overwrites
  // the copy left by the one before.
  Vec3f Direction(const Matrix44* m, float x, float y, float z) {
    Mat4f d = Load(*m);
    for (int j = 0; j < 3; ++j) d[3][j] = 0;  // a direction ignores row 3
    Store(*scratch_, d);
    Vec3* v = New<Vec3>();
    test::Put(v, x, y, z);
    TransformPointInPlace(v, scratch_);
    return Load(*v);
  }
  Matrix44* scratch_ = nullptr;
  void SetUp() override {
    MathMemoryTest::SetUp();
    scratch_ = New<Matrix44>();
  }
};

TEST_F(MathRotationTest, SingleAxisBuildersMatchTheReference) {
  Matrix44* m = New<Matrix44>();
  // The routine names don't tell the axis: the one without a letter turns about z, as its
  // reference shows.
  const struct {
    void (*build)(Matrix44*, float);
    DMat (*reference)(double);
  } builders[] = {{&Matrix44BuildAxisRotationX, &ref::RotationX},
                  {&Matrix44BuildAxisRotationY, &ref::RotationY},
                  {&Matrix44BuildAxisRotation, &ref::RotationZ}};
  for (const auto& b : builders) {
    b.build(m, 0.0f);
    EXPECT_EQ(Load(*m), kIdentity);
    // 7.5 is more than one full turn and -20 more than three, so the reduction of large angles is
    // covered too.
    for (float angle : {0.3f, -1.2f, 2.9f, 7.5f, -20.0f}) {
      b.build(m, angle);
      EXPECT_LE(test::MaxDifference(test::ToDouble(*m), b.reference(angle)), kTrigTolerance) << angle;
    }
  }
}

TEST_F(MathRotationTest, QuarterTurnsMoveTheAxesTheStatedWay) {
  Matrix44* m = New<Matrix44>();
  // The nearest float to π/2 is about 4e-8 too large, so the cosine is not quite zero, but stays
  // far below the tolerance.
  const float quarter = 1.57079637f;
  auto expect_near = [](Vec3f v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, kTrigTolerance);
    EXPECT_NEAR(v.y, y, kTrigTolerance);
    EXPECT_NEAR(v.z, z, kTrigTolerance);
  };
  Matrix44BuildAxisRotation(m, quarter);
  expect_near(Direction(m, 1, 0, 0), 0, 1, 0);
  Matrix44BuildAxisRotationX(m, quarter);
  expect_near(Direction(m, 0, 1, 0), 0, 0, 1);
  Matrix44BuildAxisRotationY(m, quarter);
  expect_near(Direction(m, 0, 0, 1), 1, 0, 0);
}

TEST_F(MathRotationTest, EulerAnglesBuildTheTransposedProductAndComeBack) {
  Matrix44* m = New<Matrix44>();
  Vec3* angles = New<Vec3>();
  test::Random random(3);
  for (int n = 0; n < 100; ++n) {
    // a and c stay inside ±π and b inside ±π/2; beyond that another triple describes the same
    // rotation and the angles would not come back as given.
    const float a = float(random.Uniform(-3.1, 3.1)), b = float(random.Uniform(-1.55, 1.55)),
                c = float(random.Uniform(-3.1, 3.1));
    Matrix44FromEulerAngles(m, a, b, c);
    const DMat expected = ref::Transpose(ref::Multiply(ref::Multiply(ref::RotationX(a), ref::RotationY(b)), ref::RotationZ(c)));
    EXPECT_LE(test::MaxDifference(test::ToDouble(*m), expected), 3 * kTrigTolerance);
    Matrix44ToEulerAngles(m, angles);
    // Near b = ±π/2 a and c are ill-conditioned: the error grows as 1/cos b.
    const double tolerance = 1e-5 / std::cos(double(b));
    EXPECT_NEAR(angles->x, a, tolerance) << n;
    EXPECT_NEAR(angles->y, b, 1e-5) << n;
    EXPECT_NEAR(angles->z, c, tolerance) << n;
  }
  Matrix44FromEulerAngles(m, 0.3f, 0.7f, -1.1f);
  Matrix44ToEulerAngles(m, angles);
  EXPECT_NEAR(angles->x, 0.3f, 1e-6);
  EXPECT_NEAR(angles->y, 0.7f, 1e-6);
  EXPECT_NEAR(angles->z, -1.1f, 1e-6);
}

TEST_F(MathRotationTest, VerticalEulerAnglesGoToTheFirstAngle) {
  // b = π/2 with a − c = φ, sin φ = 0.6: m[0][0] = m[1][0] = 0.
  const Mat4f m = {{{0, 0.6f, 0.8f, 0}, {0, 0.8f, -0.6f, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}}};
  Vec3* angles = New<Vec3>();
  // A value other than zero, so the test fails if the third angle is left unwritten. The bit
  // comparison below also rules out -0.
  angles->z = 5.0f;
  Matrix44ToEulerAngles(Make(m), angles);
  EXPECT_EQ(test::Bits(angles->z), 0u);
  EXPECT_EQ(angles->y, float(std::atan2(1.0, 0.0)));
  EXPECT_EQ(angles->x, float(std::atan2(0.6f, 0.8f)));
}

TEST_F(MathRotationTest, AxisAngleWritesOnlyTheRotationBlock) {
  // No sine, cosine or identity element can be 9, so a write to row 3 or column 3 would show.
  const float sentinel = 9.0f;
  Mat4f filled;
  for (auto& row : filled) row.fill(sentinel);
  Matrix44* m = Make(filled);
  Vec3* axis = New<Vec3>();
  test::Put(axis, 0, 0, 1);
  Matrix44* z = New<Matrix44>();
  for (float angle : {0.0f, 0.4f, -2.0f}) {
    Matrix44FromAxisAngle(m, axis, angle);
    Matrix44BuildAxisRotation(z, angle);
    const Mat4f r = Load(*m), e = Load(*z);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[i][j], e[i][j], kTrigTolerance) << angle;
      EXPECT_EQ(r[i][3], sentinel);
      EXPECT_EQ(r[3][i], sentinel);
    }
    EXPECT_EQ(r[3][3], sentinel);
  }
  // A general unit axis against the reference quaternion; an axis of length 2 is not normalised.
  const test::DVec3 unit = {2.0 / 7, 3.0 / 7, 6.0 / 7};
  test::Put(axis, float(unit[0]), float(unit[1]), float(unit[2]));
  Matrix44FromAxisAngle(m, axis, 1.3f);
  const DMat expected = ref::QuatToMatrix(ref::AxisAngle(unit, 1.3));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m->m[i][j], expected[i][j], 3 * kTrigTolerance);
  test::Put(axis, 0, 0, 2);
  Matrix44FromAxisAngle(m, axis, 1.0f);
  EXPECT_GT(std::fabs(Matrix44Determinant(m) - 1.0f), 0.5f) << "no longer a rotation";
}

TEST_F(MathRotationTest, InPlaceRotationsTurnAboutTheMatrixAxesAndLeaveColumnThree) {
  test::Random random(11);
  const Mat4f start = random.Matrix();
  struct Case {
    void (*rotate)(Matrix44*, float);
    DMat (*reference)(double);
    int untouched_row;
  };
  // Here the routine ending in B turns about x and the one without a letter about y. Rotating
  // about an axis leaves that axis's own row as it was.
  for (const Case& c : {Case{&Matrix44RotateAboutAxisB, &ref::RotationX, 0}, Case{&Matrix44RotateAboutAxis, &ref::RotationY, 1}}) {
    Matrix44* m = Make(start);
    c.rotate(m, 0.0f);
    EXPECT_EQ(Load(*m), start);
    c.rotate(m, 0.8f);
    // The rotation is the left factor: it mixes rows 1 and 2, or rows 0 and 2, of the start
    // matrix. The full product would mix column 3 as well, which is why only columns 0 to 2 are
    // compared with it.
    const DMat expected = ref::Multiply(c.reference(0.8), test::ToDouble(start));
    const Mat4f r = Load(*m);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[i][j], expected[i][j], 1e-5) << i << j;
      EXPECT_EQ(r[i][3], start[i][3]) << "column 3 is never touched";
    }
    EXPECT_EQ(r[c.untouched_row], start[c.untouched_row]);
    EXPECT_EQ(r[3], start[3]);
  }
}

}  // namespace
}  // namespace tarn::math
