// The random range natives, called as the script VM calls them, over the one shared generator.
#include "game/natives/random_range_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>

#include "bridge/guest_function.h"
#include "game/core/game_random.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

// The tests write the shared generator state through kGameRandomSeed, draw through the guest call,
// and compare the result or the state left behind. Every draw advances that state, so a test that
// expects an exact value from a real range has to seed immediately before the draw. Scaled repeats
// the last step of the native's arithmetic in double and rounds to float once, which lets results
// be compared exactly.
class RandomRangeTest : public test::NativeTest {
 protected:
  float FloatDraw(float min, float max) { return CallFloat(TARN_GUEST_ADDRESS(NativeRandomFloatRange), {min, max}); }
  int32_t IntDraw(int32_t min, int32_t max) {
    return int32_t(Call(TARN_GUEST_ADDRESS(NativeRandomIntRange), {min, max}));
  }
  // The state scaled onto [0, 1) and the range's start added: the multiply-add, rounded once.
  static float Scaled(double p, float min) { return float(p * double(kRandomScale) + double(min)); }
};

TEST_F(RandomRangeTest, EveryDrawStepsTheSharedStateOnce) {
  *core::kGameRandomSeed = 0;
  // The draw uses the state after the step: seed 0 becomes 29573, and that number is scaled, not
  // the 0.
  EXPECT_EQ(FloatDraw(0.0f, 1.0f), Scaled(29573.0, 0.0f));
  EXPECT_EQ(uint32_t(*core::kGameRandomSeed), 29573u);
  *core::kGameRandomSeed = 139967;
  // The exact state checked next proves a single step, since a second one would move it on from
  // 25696.
  IntDraw(9, 3);  // min above max: still one step
  EXPECT_EQ(uint32_t(*core::kGameRandomSeed), 25696u);
  const uint32_t before = *core::kGameRandomSeed;
  FloatDraw(std::numeric_limits<float>::quiet_NaN(), 1.0f);
  EXPECT_EQ(uint32_t(*core::kGameRandomSeed), core::GameRandomStep(before)) << "a NaN range steps too";
}

TEST_F(RandomRangeTest, DrawsAreRecordedBitForBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float denormal = std::numeric_limits<float>::denorm_min();
  struct Case {
    const char* name;
    uint32_t state;  // before the draw; the draw uses its successor
    float min;
    float max;
    // A product with the range is rounded to float before Scaled rounds again, so the cases spell
    // out that inner float cast: for 10 to 0 it is 29573 * -10 = -295730.
    float result;
  } cases[] = {
      {"unit range", 0, 0.0f, 1.0f, Scaled(29573.0, 0.0f)},
      {"min equals max", 1234, 2.5f, 2.5f, 2.5f},
      {"min above max", 0, 10.0f, 0.0f, Scaled(double(float(29573.0f * -10.0f)), 10.0f)},
      {"negative zero range", 0, -0.0f, 0.0f, Scaled(29573.0 * 0.0, -0.0f)},
      {"denormal range", 0, 0.0f, denormal, Scaled(double(float(29573.0f * denormal)), 0.0f)},
      {"infinite max", 0, 0.0f, inf, inf},
      {"NaN min", 0, nan, 1.0f, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *core::kGameRandomSeed = c.state;
    const float r = FloatDraw(c.min, c.max);
    // NaN never compares equal and its bits may vary, so it is tested apart. The others compare
    // bits, which tells 0.0 from -0.0: the negative zero case adds -0.0 to +0.0 and must give
    // +0.0.
    if (std::isnan(c.result)) {
      EXPECT_TRUE(std::isnan(r));
    } else {
      EXPECT_EQ(std::bit_cast<uint32_t>(r), std::bit_cast<uint32_t>(c.result));
    }
  }
}

TEST_F(RandomRangeTest, FloatDrawsStayInTheirRange) {
  *core::kGameRandomSeed = 77;
  for (int i = 0; i < 2000; ++i) {
    const float a = FloatDraw(-3.0f, 5.0f);
    ASSERT_TRUE(a >= -3.0f && a < 5.0f) << a;
    // With the bounds swapped the open end moves too: the first argument, 5, can be drawn and -3
    // cannot.
    const float b = FloatDraw(5.0f, -3.0f);
    ASSERT_TRUE(b > -3.0f && b <= 5.0f) << b;
  }
}

TEST_F(RandomRangeTest, IntegerDrawsTruncateTowardZero) {
  *core::kGameRandomSeed = 5;
  std::map<int32_t, int> counts;
  constexpr int kDraws = 40000;
  for (int i = 0; i < kDraws; ++i) {
    const int32_t v = IntDraw(-5, 5);
    ASSERT_TRUE(v >= -5 && v < 5) << v;
    ++counts[v];
  }
  // Truncation folds (-1, 0] and [0, 1) into 0, a width of 2 against 1 for [3, 4). In 40000 draws
  // over a width of 10 that is about 8000 against 4000, and the limit lies midway near 6000.
  EXPECT_GT(counts[0], counts[3] * 3 / 2) << "(-1, 1) becomes 0";
  EXPECT_LT(counts[-5], kDraws / 1000) << "-5 only at the range's exact start";
  EXPECT_EQ(IntDraw(7, 7), 7);
  *core::kGameRandomSeed = 139966;  // the largest successor state
  // INT32_MAX becomes 2^31 as a float, so the range is 2^31 + 2^31 = 4294967296, which int32
  // arithmetic could not hold.
  EXPECT_EQ(IntDraw(INT32_MIN, INT32_MAX), int32_t(std::trunc(Scaled(double(float(4294967296.0f * float(
                                                                       core::GameRandomStep(139966)))),
                                                                   -2147483648.0f))));
}

TEST_F(RandomRangeTest, IntegerDrawsSaturate) {
  struct Case {
    const char* name;
    int32_t min;
    int32_t max;
    int32_t result;
  } cases[] = {
      {"the top", INT32_MAX, INT32_MAX, INT32_MAX},  // 2^31 as a float saturates
      {"the bottom", INT32_MIN, INT32_MIN, INT32_MIN},
      {"beyond 2^24 precision", 16777217, 16777217, 16777216},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Equal bounds make the range 0, so the result does not depend on the state and no seed is
    // needed. 16777217 has no float of its own and rounds to the even neighbour 16777216.
    EXPECT_EQ(IntDraw(c.min, c.max), c.result);
  }
}

}  // namespace
}  // namespace tarn::natives
