/*
 * Checks the conversions between 32-bit floats and a 24-bit float with 4 exponent and 20 mantissa
 * bits, first on chosen values and then over all 2^24 codes, and separately the conversion to
 * fixed point with 8 fraction bits.
 */
#include "orvix/base/xenos_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "orvix/ui/fixed_point.h"

namespace orvix::graphics::xenos {
namespace {

TEST(Float20e4Test, EncodesTheTableOfValues) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInfinity = std::numeric_limits<float>::infinity();
  // The small format has no sign and ends just below 2, so negatives give 0 and larger values
  // 0xFFFFFF. Near one, three mantissa bits are dropped: 0x3F80000C lies 12 / 8 = 1.5 steps above
  // one, which truncates to 1 and rounds to the even 2.
  struct Case {
    const char* name;
    float value;
    uint32_t truncated;
    uint32_t rounded;
  } cases[] = {
      {"zero", 0.0f, 0, 0},
      {"negative zero", -0.0f, 0, 0},
      {"negative", -1.0f, 0, 0},
      {"negative NaN", -kNaN, 0, 0},
      {"one", 1.0f, 0xF00000, 0xF00000},
      {"half", 0.5f, 0xE00000, 0xE00000},
      {"largest", std::bit_cast<float>(0x3FFFFFF8u), 0xFFFFFF, 0xFFFFFF},
      {"two", 2.0f, 0xFFFFFF, 0xFFFFFF},
      {"infinity", kInfinity, 0xFFFFFF, 0xFFFFFF},
      {"NaN", kNaN, 0xFFFFFF, 0xFFFFFF},
      {"smallest normal", std::ldexp(1.0f, -14), 0x100000, 0x100000},
      {"smallest denormal", std::ldexp(1.0f, -34), 0x000001, 0x000001},
      {"half the smallest denormal, a tie to even", std::ldexp(1.0f, -35), 0, 0},
      {"three halves of it, a tie to even", std::ldexp(3.0f, -35), 1, 2},
      {"just above one half step", std::bit_cast<float>(0x3F800005u), 0xF00000, 0xF00001},
      {"one half step above one, a tie to even", std::bit_cast<float>(0x3F800004u), 0xF00000, 0xF00000},
      {"one and a half steps, a tie to even", std::bit_cast<float>(0x3F80000Cu), 0xF00001, 0xF00002},
      {"rounds up into the next exponent", std::bit_cast<float>(0x3F7FFFFFu), 0xEFFFFF, 0xF00000},
      {"far below the smallest denormal", 1e-30f, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Float32To20e4(c.value, false), c.truncated) << c.name;
    EXPECT_EQ(Float32To20e4(c.value, true), c.rounded) << c.name;
  }
}

TEST(Float20e4Test, EveryNumberRoundTripsAndDecodesInOrder) {
  // Below zero, so that code 0, which decodes to 0, also passes the strict comparison.
  float previous = -1.0f;
  for (uint32_t f24 = 0; f24 <= 0xFFFFFF; ++f24) {
    const float value = Float20e4To32(f24);
    ASSERT_GT(value, previous) << std::hex << f24;
    ASSERT_EQ(Float32To20e4(value, false), f24) << std::hex << f24;
    // A decoded value is exact, so rounding must not move it.
    ASSERT_EQ(Float32To20e4(value, true), f24) << std::hex << f24;
    previous = value;
  }
  EXPECT_EQ(Float20e4To32(0xF00000), 1.0f);
  EXPECT_EQ(Float20e4To32(0x1F00000), 1.0f);  // bits above 23 ignored
  EXPECT_EQ(Float20e4To32(1), std::ldexp(1.0f, -34));
}

TEST(FixedPointTest, FloatToD3D11Fixed16p8RoundsToNearestEvenAndSaturates) {
  // The result is value × 256: 1.5 and 2.5 steps both go to the even 2. The largest result,
  // 0x7FFFFF, is 32768 − 1/256; values beyond either end stay at that end, and NaN gives 0.
  struct Case {
    float value;
    int32_t fixed;
  } cases[] = {
      {0.0f, 0},
      {1280.0f, 1280 * 256},
      {-0.5f, -128},
      {0.5f / 256, 0},
      {1.5f / 256, 2},
      {2.5f / 256, 2},
      {0.75f / 256, 1},
      {-1.5f / 256, -2},
      {32767.99609375f, 0x7FFFFF},
      {40000.0f, 0x7FFFFF},
      {-32768.0f, -0x800000},
      {-1e30f, -0x800000},
      {std::numeric_limits<float>::infinity(), 0x7FFFFF},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::FloatToD3D11Fixed16p8(c.value), c.fixed) << c.value;
}

}  // namespace
}  // namespace orvix::graphics::xenos
