/*
 * Checks the general 4×4 inverse and the affine one against a worked table, the double-precision
 * reference and the product with the input, which must be the identity. The remaining tests fix
 * the behaviour at the edges: singular and NaN inputs, a rigid matrix, a column 3 that the affine
 * form must ignore, and output written over the input. Matrices are built as host values, copied
 * into guest records by Make, and loaded back for comparison.
 */
#include "game/math/matrix_inverse.h"

#include <gtest/gtest.h>

#include "game/math/matrix_product.h"
#include "tests/game/math/math_test_support.h"

namespace tarn::math {
namespace {

using test::DMat;
namespace ref = test::ref;

class MathMatrixInverseTest : public test::MathMemoryTest {
 protected:
  Matrix44* Make(const Mat4f& m) {
    Matrix44* r = New<Matrix44>();
    test::Put(r, m);
    return r;
  }
};

TEST_F(MathMatrixInverseTest, WorkedGeneralInverse) {
  const Mat4f a = {{{2, 1, 0.5f, 3}, {-1, 4, 2, 0.25f}, {0.75f, -2, 5, 1}, {3, 0.5f, -1, 2}}};
  Matrix44* out = New<Matrix44>();
  Matrix44Inverse(out, Make(a));
  // A table of constants does not depend on the reference code, so an error shared by the routine
  // and ref::Inverse would still show. The product below puts the inverse on the left; the random
  // test puts it on the right.
  const DMat expected = {{{-0.5035, 0.11189, 0.13986, 0.67133},
                          {-0.11367, 0.2333, -0.0488, 0.16575},
                          {-0.11516, 0.1107, 0.18093, 0.06844},
                          {0.72608, -0.17081, -0.10713, -0.51421}}};
  EXPECT_LE(test::MaxDifference(test::ToDouble(*out), expected), 1e-4) << "the values are rounded";
  EXPECT_LE(test::MaxDifference(test::ToDouble(*out), ref::Inverse(test::ToDouble(a))), 1e-6);
  EXPECT_LE(test::MaxDifference(ref::Multiply(test::ToDouble(*out), test::ToDouble(a)), ref::Identity()), 1e-6);
}

// For random well-conditioned matrices both inverses agree with the double reference and
// M·M⁻¹ is the identity within 1e-5.
TEST_F(MathMatrixInverseTest, RandomInversesGiveTheIdentity) {
  test::Random random(5);
  Matrix44* in = New<Matrix44>();
  Matrix44* out = New<Matrix44>();
  for (int n = 0; n < 200; ++n) {
    Mat4f m = random.Matrix(-1, 1);
    for (int i = 0; i < 4; ++i) m[i][i] += 3;  // keeps the condition number small
    test::Put(in, m);
    Matrix44Inverse(out, in);
    EXPECT_LE(test::MaxDifference(ref::Multiply(test::ToDouble(m), test::ToDouble(*out)), ref::Identity()), 1e-5) << n;
    EXPECT_LE(test::MaxDifference(test::ToDouble(*out), ref::Inverse(test::ToDouble(m))), 1e-6) << n;

    // The affine inverse takes column 3 as (0, 0, 0, 1). The input must really have that column
    // here, because the reference inverts all sixteen elements.
    m[0][3] = m[1][3] = m[2][3] = 0;
    m[3][3] = 1;
    test::Put(in, m);
    Matrix44InverseAffine(out, in);
    EXPECT_LE(test::MaxDifference(ref::Multiply(test::ToDouble(m), test::ToDouble(*out)), ref::Identity()), 1e-5) << n;
    EXPECT_LE(test::MaxDifference(test::ToDouble(*out), ref::Inverse(test::ToDouble(m))), 1e-6) << n;
  }
}

TEST_F(MathMatrixInverseTest, SingularInputsGiveTheIdentity) {
  Mat4f m = {{{1.5f, -2, 0.25f, 0}, {3, 0.5f, -1, 0}, {0, 0, 0, 0}, {4, 5, 6, 1}}};
  // Row 2 becomes the sum of rows 0 and 1, (4.5, −1.5, −0.75), which floats hold exactly. The
  // rotation block is therefore truly singular, and with column 3 being (0, 0, 0, 1) so is the
  // whole matrix, which suits both inverses.
  m[2] = {m[0][0] + m[1][0], m[0][1] + m[1][1], m[0][2] + m[1][2], 0};
  Mat4f garbage;
  // The output starts at 7 everywhere, so the identity found afterwards must have been written by
  // the routine.
  for (auto& row : garbage) row.fill(7);
  for (auto inverse : {&Matrix44Inverse, &Matrix44InverseAffine}) {
    Matrix44* out = Make(garbage);
    inverse(out, Make(m));
    EXPECT_EQ(Load(*out), kIdentity);
  }
  Matrix44* out = Make(garbage);
  Matrix44Inverse(out, Make(Mat4f{}));
  EXPECT_EQ(Load(*out), kIdentity);
}

TEST_F(MathMatrixInverseTest, NaNInputsAreNotTakenAsSingular) {
  Mat4f m = kIdentity;
  m[1][1] = std::numeric_limits<float>::quiet_NaN();
  for (auto inverse : {&Matrix44Inverse, &Matrix44InverseAffine}) {
    // New hands out zeros, so a NaN in the result can only come from the inversion.
    Matrix44* out = New<Matrix44>();
    inverse(out, Make(m));
    EXPECT_TRUE(std::isnan(out->m[0][0])) << "a NaN determinant divides every element";
  }
}

TEST_F(MathMatrixInverseTest, RigidAffineInverseNeedsNoDivision) {
  // A rotation about Z with cos 0.6 and sin 0.8, moved by (3, −2, 5): the adjugate is the exact
  // transpose and the determinant counts as one.
  const Mat4f m = {{{0.6f, 0.8f, 0, 0}, {-0.8f, 0.6f, 0, 0}, {0, 0, 1, 0}, {3, -2, 5, 1}}};
  Matrix44* out = New<Matrix44>();
  Matrix44InverseAffine(out, Make(m));
  const Mat4f r = Load(*out);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(r[i][j], m[j][i]) << i << j;
  // The new translation is the old one, negated, through the transposed rotation: about (−0.2,
  // 3.6, −5) here. The comparison is exact, so the routine has to round just as this expression
  // does.
  for (int j = 0; j < 3; ++j) EXPECT_EQ(r[3][j], -(m[3][0] * r[0][j] + m[3][1] * r[1][j] + m[3][2] * r[2][j]));
  EXPECT_EQ(r[0][3], 0.0f);
  EXPECT_EQ(r[3][3], 1.0f);
}

TEST_F(MathMatrixInverseTest, AffineInverseIgnoresColumnThree) {
  test::Random random(9);
  // Column 3 is already random in the first call, not (0, 0, 0, 1); changing two of its elements
  // afterwards must leave every element of the result equal.
  Mat4f m = random.Matrix();
  for (int i = 0; i < 3; ++i) m[i][i] += 3;
  Matrix44* a = New<Matrix44>();
  Matrix44* b = New<Matrix44>();
  Matrix44InverseAffine(a, Make(m));
  m[0][3] = 42;
  m[3][3] = -5;
  Matrix44InverseAffine(b, Make(m));
  EXPECT_EQ(Load(*a), Load(*b));
  EXPECT_EQ(Load(*a)[3][3], 1.0f);
}

TEST_F(MathMatrixInverseTest, InPlaceInversionReadsTheInputFirst) {
  const Mat4f m = {{{2, 1, 0.5f, 3}, {-1, 4, 2, 0.25f}, {0.75f, -2, 5, 1}, {3, 0.5f, -1, 2}}};
  Matrix44* separate = New<Matrix44>();
  Matrix44Inverse(separate, Make(m));
  Matrix44* same = Make(m);
  Matrix44Inverse(same, same);
  EXPECT_EQ(Load(*same), Load(*separate));
  Matrix44InverseAffine(separate, Make(m));
  // The in-place call above destroyed its input, so the affine case needs a fresh copy.
  same = Make(m);
  Matrix44InverseAffine(same, same);
  EXPECT_EQ(Load(*same), Load(*separate));
}

}  // namespace
}  // namespace tarn::math
