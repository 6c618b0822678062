// The axis code's select and scatter on a matrix whose every element is distinct: which rows move
// where, which are negated, and that the translation row and column 3 are never touched; the
// transpose, which moves every field's bits as they are, also onto its own input.
#include "game/math/matrix_axes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

namespace tarn::math {
namespace {

using Rows = std::array<std::array<float, 3>, 3>;

Matrix44 Distinct() {
  Matrix44 m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m.m[i][j] = float(10 * (i + 1) + j + 1);
  return m;
}

Matrix44 Filled(float v) {
  Matrix44 m;
  for (auto& row : m.m)
    for (auto& x : row) x = v;
  return m;
}

Rows RotationRows(const Matrix44& m) {
  Rows r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = m.m[i][j];
  return r;
}

// Rows 0 to 2 of Distinct() and their negations, by name.
const std::array<float, 3> kR0 = {11, 12, 13}, kR1 = {21, 22, 23}, kR2 = {31, 32, 33};
std::array<float, 3> Neg(std::array<float, 3> r) { return {-r[0], -r[1], -r[2]}; }
const std::array<float, 3> kKept = {-1, -1, -1};  // the out matrix's own value

void ExpectUntouchedOutsideRotation(const Matrix44& m, float v) {
  for (int j = 0; j < 4; ++j) EXPECT_EQ(float(m.m[3][j]), v) << "translation row, column " << j;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(float(m.m[i][3]), v) << "column 3, row " << i;
}

TEST(MatrixAxisTest, SelectBuildsTheCodedRowsAndScatterPutsThemBack) {
  struct Case {
    uint16_t code;
    Rows selected;
    bool permutation;  // the scatter restores the rotation rows exactly
  };
  const Case cases[] = {
      {0x0123, {kR0, kR1, kR2}, true},
      {0x0312, {kR2, kR0, kR1}, true},
      {0x0231, {kR1, kR2, kR0}, true},
      {0x0523, {Neg(kR0), kR1, kR2}, true},
      {0x0765, {Neg(kR2), Neg(kR1), Neg(kR0)}, true},
      {0x0113, {kR0, kR0, kR2}, false},  // a duplicated source
      {0x0000, {kKept, kKept, kKept}, false},
      {0x0400, {Neg(kKept), kKept, kKept}, false},  // no source, still negated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    const Matrix44 in = Distinct();
    Matrix44 selected = Filled(-1);
    MatrixAxisSelect(&selected, &in, c.code);
    EXPECT_EQ(RotationRows(selected), c.selected);
    ExpectUntouchedOutsideRotation(selected, -1);
    if (!c.permutation) continue;
    Matrix44 back = Distinct();
    Matrix44 frame = selected;
    MatrixAxisScatter(&back, &frame, c.code);
    EXPECT_EQ(RotationRows(back), RotationRows(in));
    EXPECT_EQ(float(back.m[3][0]), 41.0f);
    EXPECT_EQ(float(back.m[0][3]), 14.0f);
  }
}

TEST(MatrixAxisTest, ScatterLeavesNegatedRowsInItsInputAndLaterFieldsWin) {
  Matrix44 in = Distinct();
  Matrix44 out = Filled(-1);
  MatrixAxisScatter(&out, &in, 0x0523);
  EXPECT_EQ(RotationRows(in), (Rows{Neg(kR0), kR1, kR2})) << "the input's row 0 stays negated";
  EXPECT_EQ(RotationRows(out), (Rows{Neg(kR0), kR1, kR2}));
  ExpectUntouchedOutsideRotation(out, -1);

  in = Distinct();
  out = Filled(-1);
  MatrixAxisScatter(&out, &in, 0x0000);
  EXPECT_EQ(RotationRows(out), (Rows{kKept, kKept, kKept})) << "no source writes nothing";

  in = Distinct();
  out = Filled(-1);
  MatrixAxisScatter(&out, &in, 0x0110);  // rows 0 and 1 both name source row 0; row 2 none
  EXPECT_EQ(RotationRows(out), (Rows{kR1, kKept, kKept})) << "the higher row wins";
}

TEST(MatrixAxisTest, TransposeMovesEveryFieldsBitsAlsoInPlace) {
  // Distinct bit patterns, NaNs with payloads and a negative zero among them.
  Matrix44 in;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) in.m[i][j] = std::bit_cast<float>(0x7FA00000u + uint32_t(16 * i + j));
  in.m[1][2] = -0.0f;
  in.m[3][0] = 1.5f;
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "to another matrix");
    Matrix44 out = in_place ? in : Filled(7.0f);
    Matrix44Transpose(&out, in_place ? &out : &in);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        EXPECT_EQ(std::bit_cast<uint32_t>(float(out.m[i][j])), std::bit_cast<uint32_t>(float(in.m[j][i])))
            << i << ", " << j;
  }
}

}  // namespace
}  // namespace tarn::math
