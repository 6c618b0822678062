// The colour blend of the particle updates and the spin about a quaternion's own second axis.
#include "game/render/effects/particle_update.h"

#include <cmath>

#include "game/math/quat.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

TEST(ColorLerpArgbTest, ChannelsBlendUpAndDownOnTheirLowBytes) {
  struct Case {
    uint32_t start, end;
    float t;
    uint32_t want;
  };
  const Case cases[] = {
      {0, 255, 0.0f, 0},        {0, 255, 1.0f, 255},      {0, 255, 0.5f, 127},
      {200, 100, 0.5f, 150},    {200, 100, 1.0f, 100},    {255, 0, 0.999f, 1},
      {0x1FF, 0x100, 1.0f, 0},  {10, 20, NAN, 10},        {10, 20, 1e30f, 10 + 0xFF},
  };
  for (const Case& c : cases) {
    const uint32_t got = ColorLerpArgb(c.start, c.end, 0, 0, 0, 0, 0, 0, c.t);
    EXPECT_EQ(got, (c.want & 0xFF) << 16) << c.start << " " << c.end << " " << c.t;
  }
  EXPECT_EQ(ColorLerpArgb(1, 3, 10, 30, 100, 50, 0, 255, 0.5f), 0x7F02144Bu);
}

// The console's conversion saturates far outside the 64-bit range too: its low byte is 0xFF
// for +huge (INT64_MAX) and 0 for NaN (INT64_MIN).
TEST(ColorLerpArgbTest, HugeAndNaNStepsUseTheSaturatedLowByte) {
  EXPECT_EQ(ColorLerpArgb(0, 1, 0, 0, 0, 0, 0, 0, 1e30f) >> 16 & 0xFF, 0xFFu);
  EXPECT_EQ(ColorLerpArgb(5, 1, 0, 0, 0, 0, 0, 0, 1e30f) >> 16 & 0xFF, 5u);
}

class QuatSpinTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *memory().At<orvix::be<float>>(0x82043FAC) = 0.5f;
    *memory().At<orvix::be<float>>(0x8209ADB0) = 2.0f;
  }
};

// The result is the turn by the angle about q's own second axis (q's rotation of (0, 1, 0)).
TEST_F(QuatSpinTest, TurnsAboutTheOwnSecondAxis) {
  const float s = std::sqrt(0.5f);
  const math::Quat starts[] = {{0, 0, 0, 1}, {s, 0, 0, s}, {0, 0, s, s}, {0.5f, 0.5f, 0.5f, 0.5f}};
  for (const math::Quat& start : starts) {
    math::Vec3 axis{0.0f, 1.0f, 0.0f};
    math::QuatRotateVector3(&start, &axis);
    const float angle = 0.8f;
    math::Quat q = start;
    QuatAboutOwnYAxis(&q, angle);
    EXPECT_NEAR(q.x, axis.x * std::sin(0.4f), 1e-5f);
    EXPECT_NEAR(q.y, axis.y * std::sin(0.4f), 1e-5f);
    EXPECT_NEAR(q.z, axis.z * std::sin(0.4f), 1e-5f);
    EXPECT_NEAR(q.w, std::cos(0.4f), 1e-5f);
  }
}

TEST_F(QuatSpinTest, NormalisationKeepsZeroAtZero) {
  math::Quat zero{0, 0, 0, 0};
  QuatNormaliseRefined(&zero);
  EXPECT_EQ(float(zero.x) + float(zero.y) + float(zero.z) + float(zero.w), 0.0f);
  math::Quat q{0, 0, 0, -3.0f};
  QuatNormaliseRefined(&q);
  EXPECT_FLOAT_EQ(q.w, -1.0f);
}

}  // namespace
}  // namespace tarn::render
