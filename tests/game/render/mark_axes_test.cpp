// A new mark's axes in the surface plane and its size factor, for normals up, down, sideways and
// the degenerate one along z inside the threshold band.
#include "game/render/marks/mark_axes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/core/game_random.h"
#include "tests/game/render/mark_fixture.h"

namespace tarn::render {
namespace {

using math::Vec3f;

class MarkAxesTest : public test::MarkTest {
 protected:
  float Draw(uint32_t& seed) {
    seed = core::GameRandomStep(seed);
    return float(seed) * kGameRandomDrawFactor;
  }
};

float Dot(Vec3f a, Vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST_F(MarkAxesTest, AxesLieInThePlaneWithTheTwistAndSizeOfTwoDraws) {
  struct Case {
    const char* name;
    Vec3f n;
    float variation;
    Vec3f untwisted;  // U before the twist, unnormalised; x and y take the twist as written
  } cases[] = {
      {"facing up", {0, 0, 1}, 0.3f, {1, 0, 0}},
      {"facing down", {0, 0, -1}, 0.3f, {-1, 0, 0}},
      {"a wall: the world z axis", {1, 0, 0}, 0.0f, {0, 0, 1}},
      {"a wall, twisted", {0, -1, 0}, 0.4f, {0, 0, 1}},
      {"a slope", {0.6f, 0, 0.8f}, 0.2f, {-0.48f, 0, 0.36f}},
  };
  const uint32_t cls = AddClass(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Class(cls).p[core::MarkClassParameter::kSizeVariation] = c.variation;
    *core::kGameRandomSeed = 1234;
    uint32_t seed = 1234;
    const float twist = 2.0f * c.variation * Draw(seed) - c.variation;
    const float d2 = Draw(seed);
    Vec3f u, v;
    const float size = MarkRandomAxes(manager_, ClassAddress(cls), c.n, u, v);
    EXPECT_EQ(uint32_t(*core::kGameRandomSeed), seed) << "two draws";
    EXPECT_FLOAT_EQ(size, (1.0f - c.variation * kMarkSizeHalfFactor) + 2.0f * c.variation * kMarkSizeHalfFactor * d2);
    EXPECT_NEAR(Dot(u, u), 1.0f, 1e-6f);
    EXPECT_NEAR(Dot(u, c.n), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(v.x, c.n.y * u.z - c.n.z * u.y);
    EXPECT_FLOAT_EQ(v.y, c.n.z * u.x - c.n.x * u.z);
    EXPECT_FLOAT_EQ(v.z, c.n.x * u.y - c.n.y * u.x);
    // The twist adds twist × the plane's unit horizontal direction to the untwisted axis.
    const Vec3f base = c.untwisted;
    const float length2 = Dot(base, base);
    EXPECT_NEAR(Dot(u, base) / std::sqrt(length2), std::sqrt(length2 / (length2 + twist * twist)), 1e-5f);
    if (c.variation == 0.0f) { EXPECT_EQ(size, 1.0f); }
  }
}

TEST_F(MarkAxesTest, ANormalAlongZInsideTheBandKeepsItsAxisUntwisted) {
  const uint32_t cls = AddClass(0);
  Class(cls).p[core::MarkClassParameter::kSizeVariation] = 0.5f;
  Vec3f u, v;
  MarkRandomAxes(manager_, ClassAddress(cls), {0, 0, 0.5f}, u, v);
  EXPECT_FALSE(std::isnan(u.x) || std::isnan(u.y) || std::isnan(u.z));
  EXPECT_FLOAT_EQ(u.z, 1.0f);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.y, 0.0f);
}

}  // namespace
}  // namespace tarn::render
