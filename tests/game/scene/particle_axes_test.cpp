/*
 * Pins exact results of two particle math helpers, so a change in sign, scale or threshold
 * handling shows up as a failure. The axes test runs a table of directions and thresholds; the
 * inverse test multiplies back to the identity and reads the determinant from the same call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/scene/particles/particle_axes.h"

namespace tarn::scene {
namespace {

using math::Mat4f;
using math::Vec4f;

TEST(ParticleAxesTest, PerpendicularAxesFollowTheThreshold) {
  // Handedness differs between rows: a1 x a2 points along d for x but against it for up, so signs
  // cannot be swapped freely.
  const struct {
    const char* name;
    Vec4f d, threshold, a1, a2;
  } cases[] = {
      {"down, every lane above", {0, 0, -1, 0}, {0.9f, 0.9f, 0.9f, 0.9f}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"up, a lane at 1", {0, 0, 1, 0}, {2, 2, 1, 2}, {-1, 0, 0, 0}, {0, 1, 0, 0}},
      {"up, the default threshold", {0, 0, 1, 0}, kPerpendicularThreshold, {-1, 0, 0, 0}, {0, 1, 0, 0}},
      {"along x", {1, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, -1, 0, 0}, {0, 0, -1, 0}},
      {"x of length 2 keeps its length on the second axis", {2, 0, 0, 0}, kPerpendicularThreshold, {0, -1, 0, 0},
       {0, 0, -2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Vec4f a1, a2;
    Vec3PerpendicularAxes(c.d, &a1, &a2, c.threshold);
    for (int k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(a1[k] + 0.0f, c.a1[k]) << k;
      EXPECT_FLOAT_EQ(a2[k] + 0.0f, c.a2[k]) << k;
    }
  }
}

TEST(ParticleAxesTest, TheInverseUndoesTheMatrixAndGivesItsDeterminant) {
  Vec4f det;
  const Mat4f identity = Matrix44InverseDet(math::kIdentity, &det);
  EXPECT_EQ(identity, math::kIdentity);
  EXPECT_EQ(det, (Vec4f{1, 1, 1, 1}));

  // The last column is 0, 0, 0, 1, so the determinant is that of the upper 3x3: 2 * (0 * 0 - 3 *
  // -1) = 6.
  const Mat4f m = {{{2, 0, 0, 0}, {0, 0, 3, 0}, {0, -1, 0, 0}, {5, 6, 7, 1}}};
  const Mat4f inverse = Matrix44InverseDet(m, &det);
  EXPECT_FLOAT_EQ(det[0], 6.0f);
  EXPECT_EQ(det[0], det[3]);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float p = 0;
      for (int k = 0; k < 4; ++k) p += m[i][k] * inverse[k][j];
      EXPECT_NEAR(p, i == j ? 1.0f : 0.0f, 1e-6f) << i << "," << j;
    }

  // Row 1 is twice row 0, which makes the determinant exactly 0.
  const Mat4f singular = {{{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const Mat4f bad = Matrix44InverseDet(singular, &det);
  EXPECT_EQ(det[0], 0.0f);
  // One infinite or NaN element is enough; callers must test the determinant before using the
  // inverse.
  bool finite = true;
  for (const auto& row : bad)
    for (float v : row) finite = finite && std::isfinite(v);
  EXPECT_FALSE(finite) << "a singular matrix is not checked";
}

}  // namespace
}  // namespace tarn::scene
