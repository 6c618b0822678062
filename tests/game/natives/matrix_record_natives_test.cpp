// The matrix record natives, called as the script VM calls them.
#include "game/natives/matrix_record_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/math/types.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Mat4f;
using math::Vec3f;
using Word = orvix::be<uint32_t>;

// Exercises the natives that build, read, copy and invert one 4x4 matrix in guest memory. Tests
// store a matrix with NewMatrix, run a native by its guest address and read the result through M
// or Vec, or as raw words where the exact bits matter. Getters take the output vector first and
// the matrix second, setters the matrix first. Outputs are often filled with NaN or 9 beforehand,
// so an element the native fails to write shows up.
constexpr Mat4f kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// NaN equals nothing, itself included, so one element left over makes a comparison with the
// identity fail.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The image's zero and one, which the identity reads.
constexpr uint32_t kTitleZero = 0x8209A474, kTitleOne = 0x8209A484;

class MatrixRecordTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // The identity native takes its two values from guest memory, so both words must be in place
    // before it is called.
    At<orvix::be<float>>(kTitleZero) = 0.0f;
    At<orvix::be<float>>(kTitleOne) = 1.0f;
  }
  uint32_t NewMatrix(const Mat4f& m) {
    const uint32_t a = NewZeroed(sizeof(math::Matrix44) + 4);
    math::Store(At<math::Matrix44>(a), m);
    return a;
  }
  Mat4f M(uint32_t a) { return math::Load(At<math::Matrix44>(a)); }
  void ExpectNear(const Mat4f& got, const Mat4f& want, float tol = 1e-6f) {
    // The tolerance is absolute and applies to each element, which suits the small values used
    // here.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[r][c], want[r][c], tol) << r << "," << c;
  }
};

TEST_F(MatrixRecordTest, TheIdentityReplacesAnything) {
  Mat4f nans;
  for (auto& row : nans) row.fill(kNan);
  const uint32_t m = NewMatrix(nans);
  Call(TARN_GUEST_ADDRESS(NativeMatrix44SetIdentity), {m});
  EXPECT_EQ(M(m), kIdentity);
}

TEST_F(MatrixRecordTest, RowsAndCopiesMoveTheirWords) {
  // Sixteen different values, so a wrong row or column cannot pass by chance.
  const Mat4f rows = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
  const uint32_t m = NewMatrix(rows);
  // Row 3 starts at 3 * 16 = 48 bytes. Changing one bit of this pattern would show that the value
  // had not been moved as a plain word.
  At<Word>(m + 48) = 0x7FC00123;  // a NaN pattern in the translation
  At<Word>(m + 52) = 0xFF800000;  // -infinity
  const uint32_t out = NewVec({});
  Call(TARN_GUEST_ADDRESS(NativeMatrix44GetTranslation), {out, m});
  // Compared as words, because a NaN would fail a float comparison even when copied exactly.
  EXPECT_EQ(uint32_t(At<Word>(out)), 0x7FC00123u);
  EXPECT_EQ(uint32_t(At<Word>(out + 4)), 0xFF800000u);
  Call(TARN_GUEST_ADDRESS(NativeMatrix44GetRow0), {out, m});
  EXPECT_EQ(Vec(out), (Vec3f{1, 2, 3}));
  Call(TARN_GUEST_ADDRESS(NativeMatrix44GetRow1), {out, m});
  EXPECT_EQ(Vec(out), (Vec3f{5, 6, 7}));
  Call(TARN_GUEST_ADDRESS(NativeMatrix44GetRow2), {out, m});
  EXPECT_EQ(Vec(out), (Vec3f{9, 10, 11}));
  const uint32_t v = NewVec({-1, -2, -3});
  Call(TARN_GUEST_ADDRESS(NativeMatrix44SetRow1), {m, v});
  Call(TARN_GUEST_ADDRESS(NativeMatrix44SetRow2), {m, v});
  // This also replaces the NaN and the infinity put there above, so the float comparison below
  // works again.
  Call(TARN_GUEST_ADDRESS(NativeMatrix44SetTranslation), {m, v});
  const Mat4f after = M(m);
  // A row setter writes three elements; the fourth keeps its 8, and likewise 12 and 16 in the next
  // two rows.
  EXPECT_EQ(after[1], (math::Vec4f{-1, -2, -3, 8})) << "column 3 stays";
  EXPECT_EQ(after[2], (math::Vec4f{-1, -2, -3, 12}));
  EXPECT_EQ(after[3], (math::Vec4f{-1, -2, -3, 16}));
  // A copy between unaligned records.
  const uint32_t from = NewZeroed(80), to = NewZeroed(80);
  // The bytes run from 1 to 64, never 0, so a byte that was not copied differs from the zeroed
  // target.
  for (uint32_t i = 0; i < 64; ++i) At<uint8_t>(from + 2 + i) = uint8_t(i + 1);
  Call(TARN_GUEST_ADDRESS(NativeMatrix44Copy), {to + 6, from + 2});
  for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(At<uint8_t>(to + 6 + i), i + 1) << i;
  // The copy covers offsets 6 to 69, so offset 70 is the first byte behind it and has to stay
  // zero.
  EXPECT_EQ(At<uint8_t>(to + 70), 0);
}

TEST_F(MatrixRecordTest, RotationsFromAnglesAndBack) {
  const uint32_t m = NewMatrix({{{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}}});
  Call(TARN_GUEST_ADDRESS(NativeMatrix44FromAxisAngle), {m, NewVec({0, 0, 1}), 0.0f});
  EXPECT_EQ(M(m), kIdentity) << "every element is written";
  Call(TARN_GUEST_ADDRESS(NativeMatrix44FromAxisAngle), {m, NewVec({0, 0, 1}), float(M_PI / 2)});
  // Row 0 becomes (0, 1, 0): the x axis turns towards y. The cosine of the rounded π/2 is not
  // exactly zero, hence the tolerance.
  ExpectNear(M(m), {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
  Call(TARN_GUEST_ADDRESS(NativeMatrix44FromAxisAngle), {m, NewVec({0, 0, 2}), 1.0f});
  const Mat4f scaled = M(m);
  // A unit axis would give row 0 a squared length of 1 within rounding. With an axis of length 2
  // the result is no pure rotation, so callers must pass a unit axis.
  EXPECT_GT(std::fabs(scaled[0][0] * scaled[0][0] + scaled[0][1] * scaled[0][1] - 1.0f), 0.01f)
      << "the axis is not normalised";
  // Small angles, far from a quarter turn, so the way back yields the same three numbers and not
  // another set for the same rotation.
  const uint32_t angles = NewVec({0.3f, 0.2f, 0.1f}), back = NewVec({});
  Call(TARN_GUEST_ADDRESS(NativeMatrix44FromEulerAngles), {m, angles});
  EXPECT_EQ(M(m)[3], (math::Vec4f{0, 0, 0, 1}));
  Call(TARN_GUEST_ADDRESS(NativeMatrix44ToEulerAngles), {back, m});
  EXPECT_NEAR(Vec(back).x, 0.3f, 1e-5f);
  EXPECT_NEAR(Vec(back).y, 0.2f, 1e-5f);
  EXPECT_NEAR(Vec(back).z, 0.1f, 1e-5f);
  // Row 0 is (0, 0, -1) and row 1 is (0, 1, 0), so both elements behind the third angle vanish and
  // the answer has to be exactly 0.
  const uint32_t upright = NewMatrix({{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}});
  Call(TARN_GUEST_ADDRESS(NativeMatrix44ToEulerAngles), {back, upright});
  EXPECT_EQ(Vec(back).z, 0.0f) << "m00 and m10 both zero";
}

TEST_F(MatrixRecordTest, ADirectionBasisKeepsTheTranslation) {
  // The 9s must go while 4, 5, 6 stay, which separates what is rebuilt from what is kept.
  const uint32_t m = NewMatrix({{{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {4, 5, 6, 9}}});
  Call(TARN_GUEST_ADDRESS(NativeMatrix44FromDirection), {m, NewVec({0, 2, 0})});
  const Mat4f b = M(m);
  // The direction has length 2 but the row comes out with length 1, so the native normalises it.
  EXPECT_NEAR(b[1][1], 1.0f, 1e-6f) << "row 1 along the direction";
  // Only x, y and z of the translation survive; the 9 in column 3 becomes 1.
  EXPECT_EQ(b[3], (math::Vec4f{4, 5, 6, 1}));
  EXPECT_EQ(b[0][3], 0.0f);
}

TEST_F(MatrixRecordTest, InversesNormaliseTheAxesFirst) {
  const Mat4f scaled = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}}};
  const uint32_t m = NewMatrix(scaled), out = NewMatrix({});
  Call(TARN_GUEST_ADDRESS(NativeMatrix44Invert), {out, m});
  // A full inverse would give 0.5 on the diagonal and (-0.5, -1, -1.5) below. With the rows
  // normalised first the scale is dropped, leaving the identity rotation and the negated
  // translation.
  ExpectNear(M(out), {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, -3, 1}}}, 1e-5f);
  // Out and input are the same record here, and the result has to match the one written to a
  // separate record.
  Call(TARN_GUEST_ADDRESS(NativeMatrix44Invert), {m, m});
  ExpectNear(M(m), M(out), 1e-6f);  // in place
  const uint32_t zero = NewMatrix({});
  Call(TARN_GUEST_ADDRESS(NativeMatrix44Invert), {out, zero});  // zero rows: defined, no fault
}

TEST_F(MatrixRecordTest, BadAddressesWriteNothing) {
  const uint32_t good = NewMatrix(kIdentity), v = NewVec({1, 2, 3});
  // A matrix at 0xFFFFFFC4 would end four bytes past the 32-bit space, while a 12-byte vector
  // there would not; at 0xFFFFFFF8 the vector runs past the end too.
  for (uint32_t bad : {0u, 0xFFFFFFC4u, 0xFFFFFFF8u}) {
    SCOPED_TRACE(bad);
    Call(TARN_GUEST_ADDRESS(NativeMatrix44SetIdentity), {bad});
    for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeMatrix44Copy), TARN_GUEST_ADDRESS(NativeMatrix44Invert)}) {
      Call(routine, {bad, good});
      // A bad source must be found before the first write, or the good target would not still be
      // the identity at the end.
      Call(routine, {good + 0, bad});
    }
    for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeMatrix44GetRow0), TARN_GUEST_ADDRESS(NativeMatrix44GetRow1),
                             TARN_GUEST_ADDRESS(NativeMatrix44GetRow2), TARN_GUEST_ADDRESS(NativeMatrix44GetTranslation),
                             TARN_GUEST_ADDRESS(NativeMatrix44ToEulerAngles)}) {
      Call(routine, {bad, good});
      // Here the vector is the output, so its 1, 2, 3 must outlast the five readers given a bad
      // matrix.
      Call(routine, {v, bad});
    }
    for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeMatrix44SetRow1), TARN_GUEST_ADDRESS(NativeMatrix44SetRow2),
                             TARN_GUEST_ADDRESS(NativeMatrix44SetTranslation), TARN_GUEST_ADDRESS(NativeMatrix44FromDirection),
                             TARN_GUEST_ADDRESS(NativeMatrix44FromEulerAngles)}) {
      Call(routine, {bad, v});
      Call(routine, {good, bad});
    }
    Call(TARN_GUEST_ADDRESS(NativeMatrix44FromAxisAngle), {bad, v, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeMatrix44FromAxisAngle), {good, bad, 1.0f});
  }
  // Checked once after the loops, as the same matrix and vector serve the whole test and a stray
  // write would remain visible.
  EXPECT_EQ(M(good), kIdentity);
  EXPECT_EQ(Vec(v), (Vec3f{1, 2, 3}));
}

}  // namespace
}  // namespace tarn::natives
