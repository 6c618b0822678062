/*
 * Tests the routines that apply a matrix to a point, invert a rigid matrix, detect scaled rows,
 * and convert between matrices, quaternions and directions. Exact cases use small numbers worked
 * by hand, while seeded random cases are measured against the double-precision reference. Sentinel
 * values in fields a routine must ignore or keep, such as column 3 or the float after a Vec3,
 * reveal a stray read or write. Several routines are also run with the output on top of the input.
 */
#include "game/math/matrix_point.h"

#include <gtest/gtest.h>

#include "game/math/quat.h"
#include "game/math/rotation.h"
#include "tests/game/math/math_test_support.h"

namespace tarn::math {
namespace {

namespace ref = test::ref;

class MathMatrixPointTest : public test::MathMemoryTest {
 protected:
  Matrix44* Make(const Mat4f& m) {
    Matrix44* r = New<Matrix44>();
    test::Put(r, m);
    return r;
  }
  Vec3* MakeVec(float x, float y, float z) {
    Vec3* v = New<Vec3>();
    test::Put(v, x, y, z);
    return v;
  }
};

const Mat4f kTranslation = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};

TEST_F(MathMatrixPointTest, PointsGoThroughTheMatrix) {
  Matrix44* m = Make(kTranslation);
  Vec3* p = MakeVec(1, 2, 3);
  Quat* slot = New<Quat>();  // a Vec3 in a 16-byte slot: the fourth float stays
  slot->w = 77.0f;
  auto* out = reinterpret_cast<Vec3*>(slot);
  TransformPoint(out, m, p);
  EXPECT_EQ(test::ToDouble(*out), (test::DVec3{11, 22, 33}));
  EXPECT_EQ(slot->w, 77.0f);
  // The routine reads the whole point first, so out = p works as well.
  TransformPoint(p, m, p);
  EXPECT_EQ(test::ToDouble(*p), (test::DVec3{11, 22, 33}));
  // The point was already moved to (11, 22, 33) by the call before, so a second translation by
  // (10, 20, 30) gives (21, 42, 63).
  TransformPointInPlace(p, m);
  EXPECT_EQ(test::ToDouble(*p), (test::DVec3{21, 42, 63}));

  test::Random random(2);
  for (int n = 0; n < 100; ++n) {
    const Mat4f a = random.Matrix(-10, 10);
    test::Put(m, a);
    const float x = float(random.Uniform(-50, 50)), y = float(random.Uniform(-50, 50)), z = float(random.Uniform(-50, 50));
    test::Put(p, x, y, z);
    TransformPoint(out, m, p);
    const test::DVec3 e = ref::Transform(test::ToDouble(a), {x, y, z});
    const test::DVec3 r = test::ToDouble(*out);
    for (int j = 0; j < 3; ++j) {
      // The terms can cancel, so the error is measured against the sum of their magnitudes and not
      // against the result. With 2^-24 as the relative error of one float rounding, the bound
      // leaves room for three.
      const double magnitude = std::fabs(x * a[0][j]) + std::fabs(y * a[1][j]) + std::fabs(z * a[2][j]) + std::fabs(a[3][j]);
      EXPECT_LE(std::fabs(r[j] - e[j]), 3 * 0x1p-24 * magnitude);
    }
  }
}

TEST_F(MathMatrixPointTest, RigidInverseUndoesTheTransform) {
  Matrix44* rotation = New<Matrix44>();
  Matrix44BuildAxisRotation(rotation, 0.3f);
  Mat4f m = Load(*rotation);
  m[3] = {3, -2, 5, 1};
  m[0][3] = 4;  // column 3 of m is not carried over
  m[2][3] = -1;
  Matrix44* out = New<Matrix44>();
  Matrix44InverseRigid(out, Make(m));
  const Mat4f r = Load(*out);
  EXPECT_EQ(r[0][3], 0.0f);
  EXPECT_EQ(r[1][3], 0.0f);
  EXPECT_EQ(r[2][3], 0.0f);
  EXPECT_EQ(r[3][3], 1.0f);
  test::DMat md = test::ToDouble(m);
  // The reference product must use the matrix as the routine sees it, with column 3 as (0, 0, 0,
  // 1). Only the two elements disturbed above need clearing.
  md[0][3] = md[2][3] = 0;
  EXPECT_LE(test::MaxDifference(ref::Multiply(md, test::ToDouble(r)), ref::Identity()), 1e-6);
  Matrix44* same = Make(m);
  Matrix44InverseRigid(same, same);
  EXPECT_EQ(Load(*same), r) << "the input is read before the output is written";
}

TEST_F(MathMatrixPointTest, RowsScaledHonoursTheToleranceBounds) {
  // The tolerances live at a fixed guest address outside the arena, so the 4 KiB page around it
  // has to be committed before the table is filled.
  CommitOrFail(kRowScaleToleranceAddress & ~0xFFFu, 0x1000);
  auto* tolerance = memory().At<RowScaleTolerance>(kRowScaleToleranceAddress);
  for (auto& t : tolerance->row) t = 0.01f;
  // No difference lies within a negative tolerance, so using this entry would turn the expected
  // zeros into ones.
  tolerance->row[3] = -1.0f;  // never read
  const struct {
    float squared_length[3];
    // The tolerance applies to the squared length: 1.012 is off by 0.012 and counts as scaled,
    // although the length itself, about 1.006, is within 0.01 of one. Both sides of 1 are covered,
    // and each of the three rows takes a turn at being out of range.
    uint32_t scaled;
  } cases[] = {
      {{1.008f, 1, 1}, 0}, {{1.012f, 1, 1}, 1}, {{0.992f, 1, 1}, 0}, {{1, 1, 4}, 1},
      {{1, 0.5f, 1}, 1},   {{1, 1, 1}, 0},      {{1, 1, 1.0095f}, 0},
  };
  for (const auto& c : cases) {
    Mat4f m = kTranslation;
    for (int i = 0; i < 3; ++i) {
      // If the fourth float were counted, 123 would add 15129 to the squared length and every row
      // would look scaled.
      m[i] = {0, 0, 0, 123};  // the fourth float never matters
      m[i][i] = std::sqrt(c.squared_length[i]);
    }
    EXPECT_EQ(MatrixRowsScaled(Make(m)), c.scaled) << c.squared_length[0] << " " << c.squared_length[1] << " "
                                                  << c.squared_length[2];
  }
  Mat4f nan = kIdentity;
  nan[1][1] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(MatrixRowsScaled(Make(nan)), 0u) << "a NaN difference counts as inside";
}

TEST_F(MathMatrixPointTest, MatrixToQuatWorkedValues) {
  Quat* q = New<Quat>();
  MatrixToQuat(q, Make(kIdentity));
  EXPECT_EQ(Load(*q), (Vec4f{0, 0, 0, 1}));

  Matrix44* rotation = New<Matrix44>();
  Matrix44BuildAxisRotation(rotation, 0.5f);
  MatrixToQuat(q, rotation);
  EXPECT_NEAR(q->x, 0, 1e-7);
  EXPECT_NEAR(q->y, 0, 1e-7);
  // A quaternion holds the half angle, so a turn of 0.5 about Z gives z = sin(0.25) ≈ 0.247 and w
  // = cos(0.25) ≈ 0.969.
  EXPECT_NEAR(q->z, std::sin(0.25), 1e-6);
  EXPECT_NEAR(q->w, std::cos(0.25), 1e-6);

  // The matrix of (0.5, 0.5, 0.5, −0.5) has trace 0: the diagonal branch, and w made positive.
  Quat* source = New<Quat>();
  // Each diagonal element is 1 − 2·(0.25 + 0.25) = 0, hence the zero trace. The expected result is
  // the source negated, which stands for the same rotation.
  test::Put(source, {0.5f, 0.5f, 0.5f, -0.5f});
  Matrix44* m = Make(kIdentity);
  QuatToMatrix(source, m, 1);
  MatrixToQuat(q, m);
  EXPECT_EQ(Load(*q), (Vec4f{-0.5f, -0.5f, -0.5f, 0.5f}));

  // The cyclic permutation: trace exactly 0, all diagonal elements equal, so i = 0.
  MatrixToQuat(q, Make({{{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}}));
  EXPECT_EQ(Load(*q), (Vec4f{0.5f, 0.5f, 0.5f, 0.5f}));
}

// Matrix → quaternion → matrix reproduces random rotations in every branch, and the quaternion
// always has w ≥ 0.
TEST_F(MathMatrixPointTest, MatrixQuatRoundTrip) {
  test::Random random(8);
  Quat* q = New<Quat>();
  Matrix44* m = New<Matrix44>();
  Matrix44* back = New<Matrix44>();
  int branches[4] = {};
  for (int n = 0; n < 400; ++n) {
    const test::DVec4 unit = random.UnitQuat();
    const test::DMat exact = ref::QuatToMatrix(unit);
    test::Put(m, test::ToFloat(exact));
    MatrixToQuat(q, m);
    const test::DVec4 r = test::ToDouble(*q);
    EXPECT_GE(r[3], 0.0);
    // q and −q describe one rotation and the routine returns the one with w ≥ 0, so the expected
    // value is flipped when the random w is negative.
    const double sign = unit[3] < 0 ? -1 : 1;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], sign * unit[i], 1e-6) << n;
    // All sixteen elements are compared with exact, so those outside the rotation block must hold
    // the identity's values even if QuatToMatrix leaves them alone.
    test::Put(back, kIdentity);
    QuatToMatrix(q, back, 1);
    EXPECT_LE(test::MaxDifference(test::ToDouble(*back), exact), 1e-6) << n;
    const double trace = exact[0][0] + exact[1][1] + exact[2][2];
    int branch = 0;
    // Sorts the case by the reference matrix: 0 for a positive trace, otherwise 1 to 3 for the
    // largest diagonal element, ties going to the lower index. For a unit quaternion the trace is
    // 4w² − 1, so branches 1 to 3 need |w| ≤ 0.5.
    if (trace <= 0) branch = exact[0][0] >= exact[1][1] && exact[0][0] >= exact[2][2] ? 1 : exact[1][1] >= exact[2][2] ? 2 : 3;
    ++branches[branch];
  }
  // The seed is fixed, so these counts are too; a change of seed or loop length must still leave
  // more than ten cases in each branch.
  for (int b : branches) EXPECT_GT(b, 10) << "every branch is exercised";
}

TEST_F(MathMatrixPointTest, BasisFromDirection) {
  const float sentinel = 5.0f;
  Mat4f filled;
  for (auto& row : filled) row.fill(sentinel);
  Matrix44* out = Make(filled);
  Matrix44BasisFromDirection(out, MakeVec(1, 2, 3), MakeVec(0, 1, 0));
  // Row 1 is the direction normalized, (1, 2, 3)/√14. Row 0 is direction × reference, (−3, 0,
  // 1)/√10, and row 2 is row 0 × row 1. The fives are the sentinels that must survive in row 3 and
  // column 3.
  const test::DMat expected = {{{-0.9487, 0, 0.3162, 5}, {0.2673, 0.5345, 0.8018, 5}, {-0.1690, 0.8452, -0.5071, 5}, {5, 5, 5, 5}}};
  EXPECT_LE(test::MaxDifference(test::ToDouble(*out), expected), 1e-4) << "the values are rounded";
  const test::DMat r = test::ToDouble(*out);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r[i][3], sentinel);
    EXPECT_EQ(r[3][i], sentinel);
    for (int j = 0; j < 3; ++j) {
      const double dot = r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2];
      EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-6) << "orthonormal rows";
    }
  }
  // Direction +Y with reference +Z gives (0, 2, 0) × (0, 0, 1) = (2, 0, 0), which normalizes to
  // +X, so the rows are exactly the identity's.
  Matrix44BasisFromDirection(out, MakeVec(0, 2, 0), MakeVec(0, 0, 1));
  const Mat4f identity_rows = Load(*out);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(identity_rows[i][j], kIdentity[i][j]);
  // The cross product of parallel vectors is zero, and normalizing it divides zero by zero.
  Matrix44BasisFromDirection(out, MakeVec(0, 2, 0), MakeVec(0, 5, 0));
  EXPECT_TRUE(std::isnan(out->m[0][0])) << "a reference parallel to the direction gives NaN rows";
}

}  // namespace
}  // namespace tarn::math
