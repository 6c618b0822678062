/*
 * Checks functions that work on a matrix row by row: normalising rows, measuring lengths,
 * extracting scale or rotation, orthonormalising and building a matrix from four axes. Make places
 * a fresh matrix in the fixture's memory, the function under test writes to it or to a separate
 * output, and Load brings the result back. Rounded results are compared within a tolerance, while
 * signed zeros and NaN payloads are compared by their bits, since a float compare cannot tell them
 * apart.
 */
#include "game/math/matrix_rows.h"

#include <gtest/gtest.h>

#include "game/math/matrix_axes.h"
#include "game/math/rotation.h"
#include "tests/game/math/math_test_support.h"

namespace tarn::math {
namespace {

class MathMatrixRowsTest : public test::MathMemoryTest {
 protected:
  Matrix44* Make(const Mat4f& m) {
    Matrix44* r = New<Matrix44>();
    test::Put(r, m);
    return r;
  }
};

// The refined reciprocal square root is within one rounding of exact, so unit rows come out
// within 2^-22 of length one.
constexpr double kUnitTolerance = 0x1p-22;

TEST_F(MathMatrixRowsTest, NormalizeRowsScalesAllFourLanes) {
  // Only x, y and z make up the length: row 1 has the length of (3, 4, 0), which is 5, and its
  // fourth lane is scaled along with the rest, 2 / 5 = 0.4.
  Matrix44* m = Make({{{0, 0, 0, 5}, {3, 4, 0, 2}, {1, 2, 2, 0}, {7, 8, 9, 10}}});
  Matrix44NormalizeRows(m);
  const Mat4f r = Load(*m);
  // The fourth lane holds 5, and 5 times an infinite scale would be infinite, so a NaN there means
  // that the scale itself is NaN.
  for (float v : r[0]) EXPECT_TRUE(std::isnan(v)) << "a zero row gives NaN lanes";
  const float expected1[4] = {0.6f, 0.8f, 0, 0.4f};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(r[1][j], expected1[j], kUnitTolerance);
  EXPECT_NEAR(r[2][0], 1.0 / 3, kUnitTolerance);
  EXPECT_EQ(r[3], (Vec4f{7, 8, 9, 10})) << "row 3 is never changed";
}

TEST_F(MathMatrixRowsTest, RowLengthsAndScale) {
  const Mat4f m = {{{0, 0, 0, 5}, {3, 4, 0, 2}, {0, 0, 2, 0}, {1, 1, 1, 1}}};
  Vec3* lengths = New<Vec3>();
  Matrix44RowLengths(Make(m), lengths);
  EXPECT_TRUE(std::isnan(float(lengths->x))) << "not 0: the reciprocal of a zero length is infinite";
  EXPECT_NEAR(lengths->y, 5.0f, 5 * kUnitTolerance);
  EXPECT_NEAR(lengths->z, 2.0f, 2 * kUnitTolerance);

  Matrix44* scale = New<Matrix44>();
  Matrix44ExtractScale(scale, Make(m));
  // The zero row that gives a NaN length above gives a scale of 0 here, and row 3 becomes (0, 0,
  // 0, 1) although the input's row 3 is all ones.
  EXPECT_EQ(Load(*scale), (Mat4f{{{0, 0, 0, 0}, {0, 5, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}}));
  Matrix44* same = Make(m);
  Matrix44ExtractScale(same, same);
  EXPECT_EQ(Load(*same), Load(*scale));
}

TEST_F(MathMatrixRowsTest, ExtractRotationRemovesScaleAndMirroring) {
  Matrix44* out = New<Matrix44>();
  Matrix44ExtractRotation(out, Make({{{2, 0, 0, 0}, {0, -3, 0, 0}, {0, 0, 4, 0}, {5, 6, 7, 1}}}));
  EXPECT_LE(test::MaxDifference(test::ToDouble(*out), test::ref::Identity()), kUnitTolerance)
      << "the mirrored row 1 is reversed";
  // The x of this row was +0, and reversing the row turns it into −0, which compares equal to 0
  // and shows only in the bits.
  EXPECT_EQ(test::Bits(out->m[1][0]), 0x80000000u) << "by its sign bits";

  Matrix44* rotation = New<Matrix44>();
  // At 0.5 radians the sine elements are about 0.48, so a transposed result, with their signs
  // exchanged, would be off by about 0.96, far beyond the tolerance.
  Matrix44BuildAxisRotation(rotation, 0.5f);
  Mat4f moved = Load(*rotation);
  moved[3] = {10, -20, 30, 1};
  moved[0][3] = 3;  // column 3 is not carried over
  Matrix44ExtractRotation(out, Make(moved));
  const Mat4f r = Load(*out), e = Load(*rotation);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(r[i][j], e[i][j], kUnitTolerance) << "the same rotation, not its transpose";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(test::Bits(r[i][3]), 0u);

  // Scaled random rotations come back as the rotation, in place as well.
  test::Random random(4);
  for (int n = 0; n < 50; ++n) {
    Matrix44FromEulerAngles(rotation, float(random.Uniform(-3, 3)), float(random.Uniform(-1.5, 1.5)),
                            float(random.Uniform(-3, 3)));
    Mat4f scaled = Load(*rotation);
    // The rows get the different factors 2, 3 and 4, so each has to be normalised by its own
    // length.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) scaled[i][j] *= float(i + 2);
    Matrix44* m = Make(scaled);
    Matrix44ExtractRotation(m, m);
    EXPECT_LE(test::MaxDifference(test::ToDouble(*m), test::ToDouble(*rotation)), 1e-6) << n;
  }
}

TEST_F(MathMatrixRowsTest, ExtractRotationTakesAZeroTripleProductAsPositive) {
  // Rows 0 and 1 are parallel, so every triple product is a sum of zero products; with the masked
  // fourth lane added first that sum is +0, and no row is reversed.
  Matrix44* out = New<Matrix44>();
  Matrix44ExtractRotation(out, Make({{{1, 0, 0, 0}, {2, 0, 0, 0}, {-1, -1, -1, 0}, {0, 0, 0, 1}}}));
  const Mat4f r = Load(*out);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r[i][0], 1.0f) << i;
    for (int j = 1; j < 4; ++j) EXPECT_EQ(test::Bits(r[i][j]), 0u) << i << j;
  }
  // Row 2 keeps its direction; a reversed row would give +0.577 instead of −0.577.
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[2][j], -1 / std::sqrt(3.0), kUnitTolerance) << j;
}

TEST_F(MathMatrixRowsTest, OrthonormalizeWorkedExample) {
  const Mat4f start = {{{2, 0, 0, 0.5f}, {0, 3, 0, 0.25f}, {0, 0, 4, 0.125f}, {7, 8, 9, 1}}};
  Matrix44* m = Make(start);
  Matrix44Orthonormalize(m);
  Mat4f r = Load(*m);
  // Row 1 is divided by its length 3, fourth lane included, which gives 0.25 / 3. Rows 0 and 2 are
  // rebuilt as cross products, so their old fourth lanes, 0.5 and 0.125, do not survive.
  const Mat4f expected = {{{1, 0, 0, 0}, {0, 1, 0, 0.25f / 3}, {0, 0, 1, 0}, {7, 8, 9, 1}}};
  EXPECT_LE(test::MaxDifference(test::ToDouble(r), test::ToDouble(expected)), kUnitTolerance);
  EXPECT_EQ(test::Bits(r[2][3]), 0x80000000u) << "−(a.w·u.w − a.w·u.w)";
  EXPECT_EQ(test::Bits(r[0][3]), 0x80000000u);
  EXPECT_EQ(r[3], start[3]);

  m = Make(start);
  Matrix44OrthonormalizeScaled(m);
  r = Load(*m);
  // The rows come back as unit rows times the square of their old lengths, 2² = 4, 3² = 9 and 4² =
  // 16, and row 1's fourth lane becomes 0.25 / 3 · 9 = 0.75.
  const Mat4f scaled = {{{4, 0, 0, 0}, {0, 9, 0, 0.75f}, {0, 0, 16, 0}, {7, 8, 9, 1}}};
  EXPECT_LE(test::MaxDifference(test::ToDouble(r), test::ToDouble(scaled)), 16 * kUnitTolerance);
}

TEST_F(MathMatrixRowsTest, OrthonormalizeKeepsRowOneAndLeavesRowsZeroAndTwoShort) {
  const double s = std::sin(0.3), c = std::cos(0.3);
  Matrix44* m = Make({{{1, 0, 0, 0}, {float(c), float(s), 0, 0}, {5, 5, 5, 0}, {0, 0, 0, 1}}});
  Matrix44Orthonormalize(m);
  const test::DMat r = test::ToDouble(*m);
  // Row 2 is row 0 × row 1 = (0, 0, s), and row 0 is then row 1 × row 2 = (s², −c·s, 0). The cross
  // products are not normalised again, so with s = sin 0.3 ≈ 0.2955 both have the length s and not
  // 1.
  const test::DVec4 row0 = {s * s, -c * s, 0, 0}, row1 = {c, s, 0, 0}, row2 = {0, 0, s, 0};
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(r[0][j], row0[j], 1e-7);
    EXPECT_NEAR(r[1][j], row1[j], 1e-7);
    EXPECT_NEAR(r[2][j], row2[j], 1e-7) << "the old row 2 is not read";
  }
}

TEST_F(MathMatrixRowsTest, FromAxesCopiesTheWordsUnchanged) {
  Vec3* axes[4];
  for (auto& a : axes) a = New<Vec3>();
  test::Put(axes[0], 1, 0, 0);
  test::Put(axes[1], 0, 1, 0);
  test::Put(axes[2], 0, 0, 1);
  test::Put(axes[3], 0, 0, 0);
  Matrix44* out = New<Matrix44>();
  Matrix44FromAxes(out, axes[0], axes[1], axes[2], axes[3]);
  EXPECT_EQ(Load(*out), kIdentity);

  // A signalling NaN and a subnormal keep their bits; the scale stays.
  const unsigned char signalling[4] = {0x7F, 0x80, 0x00, 0x01}, subnormal[4] = {0x00, 0x00, 0x00, 0x01};
  // The words go in as big-endian bytes, because passing a signalling NaN through a float may
  // quiet it to 0x7FC00001. The results are compared with memcmp, since a NaN is unequal even to
  // itself.
  std::memcpy(axes[0]->y.raw(), signalling, 4);
  std::memcpy(axes[3]->z.raw(), subnormal, 4);
  test::Put(axes[2], 0, 0, 3);
  Matrix44FromAxes(out, axes[0], axes[1], axes[2], axes[3]);
  EXPECT_EQ(std::memcmp(out->m[0][1].raw(), signalling, 4), 0);
  EXPECT_EQ(std::memcmp(out->m[3][2].raw(), subnormal, 4), 0);
  EXPECT_EQ(out->m[2][2], 3.0f);
  EXPECT_EQ(out->m[3][3], 1.0f);

  // out may hold the axes themselves.
  Matrix44* in_place = New<Matrix44>();
  auto* rows = reinterpret_cast<Vec3*>(in_place);  // row 0's first 12 bytes
  // This axis is also the start of the output, so its values must not be lost when the call begins
  // to write.
  test::Put(rows, 2, 3, 4);
  Matrix44FromAxes(in_place, rows, axes[1], axes[2], axes[3]);
  EXPECT_EQ(Load(*in_place)[0], (Vec4f{2, 3, 4, 0}));
}

}  // namespace
}  // namespace tarn::math
