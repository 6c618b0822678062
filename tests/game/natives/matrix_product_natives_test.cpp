// The matrix product and interpolation natives, called as the script VM calls them.
#include "game/natives/matrix_product_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/math/types.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Mat4f;

// Runs the affine product, the product with a rigid inverse and the interpolation on matrices in
// guest memory and compares the results with closed forms. NewMatrix stores a host matrix and
// returns its guest address, Call runs a native on such addresses with the output first, and M
// loads the result back. Points are row vectors, so p·M applies the rows as axes and row 3 is the
// translation. TurnZ supplies rigid inputs whose products, inverses and blends are known in
// advance.
constexpr Mat4f kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// A turn by angle about z, then a move.
Mat4f TurnZ(float angle, float x, float y, float z) {
  // With row vectors, row 0 is where the x axis lands: a quarter turn sends (1, 0, 0) to (0, 1,
  // 0), and p·M then adds (x, y, z).
  const float c = std::cos(angle), s = std::sin(angle);
  return {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}

class MatrixProductTest : public test::NativeTest {
 protected:
  // Each call takes a new block, so matrices passed this way do not overlap unless a test reuses
  // an address.
  uint32_t NewMatrix(const Mat4f& m) {
    const uint32_t a = NewZeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(a), m);
    return a;
  }
  Mat4f M(uint32_t a) { return math::Load(At<math::Matrix44>(a)); }
  void ExpectNear(const Mat4f& got, const Mat4f& want, float tol = 1e-5f) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[r][c], want[r][c], tol) << r << "," << c;
  }
};

TEST_F(MatrixProductTest, TheAffineProductAppliesBThenA) {
  // Column 3 holds 7, 8, 9, 5 instead of 0, 0, 0, 1, so a product that filled it with constants
  // would be caught.
  const Mat4f b = {{{2, 0, 0, 7}, {0, 3, 0, 8}, {0, 0, 4, 9}, {1, 2, 3, 5}}};
  const uint32_t out = NewMatrix({});
  Call(TARN_GUEST_ADDRESS(NativeMatrix44MulAffine), {out, NewMatrix(kIdentity), NewMatrix(b)});
  EXPECT_EQ(M(out), b) << "A the identity: B, column 3 included";
  const Mat4f a = TurnZ(0.5f, 10, 20, 30);
  // Exact equality works because multiplying by the identity rounds nothing, and the identity's
  // column 3 equals the one TurnZ builds.
  Call(TARN_GUEST_ADDRESS(NativeMatrix44MulAffine), {out, NewMatrix(a), NewMatrix(kIdentity)});
  EXPECT_EQ(M(out), a) << "B the identity: A, with B's column 3";
  // p·B·A for p = (1, 1, 1).
  const uint32_t ab = NewMatrix({});
  Call(TARN_GUEST_ADDRESS(NativeMatrix44MulAffine), {ab, NewMatrix(a), NewMatrix(b)});
  const Mat4f o = M(ab);
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  // For p = (1, 1, 1) this gives (3, 5, 7), which A then turns by 0.5 and moves by (10, 20, 30).
  const float bx = 2 + 1, by = 3 + 2, bz = 4 + 3;  // p·B
  // With x, y, z and w equal to 1, p·M is the plain sum of each column over the four rows.
  EXPECT_NEAR(o[0][0] + o[1][0] + o[2][0] + o[3][0], bx * c - by * s + 10, 1e-4f);
  EXPECT_NEAR(o[0][1] + o[1][1] + o[2][1] + o[3][1], bx * s + by * c + 20, 1e-4f);
  EXPECT_NEAR(o[0][2] + o[1][2] + o[2][2] + o[3][2], bz + 30, 1e-4f);
}

TEST_F(MatrixProductTest, OutMayBeAnInputAndIsFilledWithBFirst) {
  const Mat4f a = TurnZ(0.3f, 1, 2, 3), b = TurnZ(-0.7f, 4, 5, 6);
  const uint32_t separate = NewMatrix({});
  const uint32_t am = NewMatrix(a), bm = NewMatrix(b);
  Call(TARN_GUEST_ADDRESS(NativeMatrix44MulAffine), {separate, am, bm});
  // In place over B: B is copied onto itself, then each element reads the B being overwritten.
  const uint32_t in_place = NewMatrix(b);
  Call(TARN_GUEST_ADDRESS(NativeMatrix44MulAffine), {in_place, am, in_place});
  EXPECT_EQ(M(in_place)[0][0], M(separate)[0][0]) << "the first element reads B whole";
  // Row 0 of the product combines the elements of B's row 0, so once one of them is overwritten
  // the others mix old and new values. A caller who needs the true product must keep out apart
  // from B.
  EXPECT_NE(M(in_place), M(separate)) << "later elements read what was written";
}

TEST_F(MatrixProductTest, TheRigidInverseOfItselfIsTheIdentity) {
  const Mat4f a = TurnZ(1.1f, -4, 5, 2);
  const uint32_t am = NewMatrix(a), out = NewMatrix({});
  // The output is A·A⁻¹. TurnZ has unit rows at right angles, as a rigid inverse requires;
  // rounding is why the comparison has a tolerance.
  Call(TARN_GUEST_ADDRESS(NativeMatrix44MulInverseRigid), {out, am, NewMatrix(a)});
  ExpectNear(M(out), kIdentity);
  const Mat4f b = TurnZ(0.4f, 1, 1, 1);
  Call(TARN_GUEST_ADDRESS(NativeMatrix44MulInverseRigid), {out, am, NewMatrix(b)});
  const uint32_t back = NewMatrix({});
  // The third argument is applied first, so passing the earlier result there undoes the A⁻¹ in it.
  Call(TARN_GUEST_ADDRESS(NativeMatrix44MulAffine), {back, am, out});
  ExpectNear(M(back), b);  // (B·A⁻¹)·A = B
}

TEST_F(MatrixProductTest, InterpolationRunsEitherWayRound) {
  // A is the identity, so the result at t is simply a turn by t and a move by t times (10, 20,
  // 30).
  const Mat4f a = TurnZ(0.0f, 0, 0, 0), b = TurnZ(1.0f, 10, 20, 30);
  const uint32_t am = NewMatrix(a), bm = NewMatrix(b), out = NewMatrix({});
  const uint32_t routine = TARN_GUEST_ADDRESS(NativeMatrix44Interpolate);
  Call(routine, {out, am, bm, 0.0f, 1u});
  ExpectNear(M(out), a);
  Call(routine, {out, am, bm, 1.0f, 1u});
  ExpectNear(M(out), b);
  Call(routine, {out, am, bm, 0.5f, 1u});
  ExpectNear(M(out), TurnZ(0.5f, 5, 10, 15));
  Call(routine, {out, am, bm, 0.5f, 0x100u});  // only the low byte counts: the long way
  // The other way from 0 to 1 radian runs to 1 - 2π, and half of that is 0.5 - π. The translation
  // is blended in a straight line either way.
  ExpectNear(M(out), TurnZ(0.5f - float(M_PI), 5, 10, 15));
  Call(routine, {out, am, bm, 2.0f, 1u});
  ExpectNear(M(out), TurnZ(2.0f, 20, 40, 60));  // t past 1 goes on
  // Scaled rows still blend, and the blend is a pure rotation: unit rows, at right angles.
  Mat4f scaled = b;
  // Only the 3x3 part is scaled; the translation keeps its 10, so its blend at one half is still
  // 5.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) scaled[r][c] *= 3.0f;
  Call(routine, {out, am, NewMatrix(scaled), 0.5f, 1u});
  const Mat4f o = M(out);
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_NEAR(o[r][0] * o[r][0] + o[r][1] * o[r][1] + o[r][2] * o[r][2], 1.0f, 1e-5f);
    // Pairs the rows 0-1, 1-2 and 2-0, so each pair is tested for a right angle.
    const int n = (r + 1) % 3;
    EXPECT_NEAR(o[r][0] * o[n][0] + o[r][1] * o[n][1] + o[r][2] * o[n][2], 0.0f, 1e-5f);
  }
  EXPECT_NEAR(o[3][0], 5.0f, 1e-5f);
}

TEST_F(MatrixProductTest, ZeroRowsAndBadAddressesAreDefined) {
  const Mat4f zero = {};
  const uint32_t out = NewMatrix(kIdentity);
  // Zero rows give no direction to normalise. The test fixes only the corner element and leaves
  // the rotation open.
  Call(TARN_GUEST_ADDRESS(NativeMatrix44Interpolate), {out, NewMatrix(zero), NewMatrix(zero), 0.5f, 1u});
  EXPECT_EQ(M(out)[3][3], 1.0f) << "column 3 is (0, 0, 0, 1) whatever the rotation";
  Call(TARN_GUEST_ADDRESS(NativeMatrix44MulAffine), {out, NewMatrix(zero), NewMatrix(kIdentity)});
  EXPECT_EQ(M(out)[0][0], 0.0f);
  const uint32_t good = NewMatrix(kIdentity);
  const Mat4f before = M(good);
  // Null, then a start from which 64 bytes reach exactly the top of the 32-bit space, then one
  // from which they wrap past it.
  for (uint32_t bad : {0u, 0xFFFFFFC0u, 0xFFFFFFF0u}) {
    for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeMatrix44MulAffine), TARN_GUEST_ADDRESS(NativeMatrix44MulInverseRigid)}) {
      Call(routine, {bad, good, good});
      // The good matrix is also the output here, so a native that wrote before checking its inputs
      // would change it.
      Call(routine, {good, bad, good});
      Call(routine, {good, good, bad});
    }
    Call(TARN_GUEST_ADDRESS(NativeMatrix44Interpolate), {bad, good, good, 0.5f, 1u});
    Call(TARN_GUEST_ADDRESS(NativeMatrix44Interpolate), {good, bad, good, 0.5f, 1u});
  }
  EXPECT_EQ(M(good), before);
}

}  // namespace
}  // namespace tarn::natives
