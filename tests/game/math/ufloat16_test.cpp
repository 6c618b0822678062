/*
 * Checks packing floats into an unsigned 16-bit format and unpacking them, with worked bit
 * patterns, clamping at both ends and a round trip. The patterns show 6 exponent bits with a bias
 * of 31 above 10 mantissa bits and no sign bit: 1.0 is 31 << 10 = 0x7C00.
 */
#include "game/math/ufloat16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/game/math/math_test_support.h"

namespace tarn::math {
namespace {

using MathUFloat16Test = test::MathMemoryTest;

TEST_F(MathUFloat16Test, PacksTheWorkedValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float x;
    uint16_t bits;
  } cases[] = {
      {1.0f, 0x7C00},
      {1.5f, 0x7E00},
      {0.5f, 0x7800},
      {65504.0f, 0xBBFF},
      {-1.0f, 0x0000},
      {-0.0f, 0x0000},
      {0.0f, 0x0000},
      {0x1p-32f, 0x0000},                      // below the format
      {0x1p-31f, 0x0000},                      // exponent 0, mantissa 0
      {1.999f * 0x1p-31f, 0x03FE},             // the smallest exponent with a mantissa
      {1.0f + 0x1p-11f, 0x7C00},               // the fraction is truncated
      {1.0f + 0x1p-10f + 0x1p-11f, 0x7C01},
      {0x1p32f, 0xFC00},
      {0x1.FFFFFEp32f, 0xFFFF},                // the largest value, below 2^33
      {0x1p33f, 0xFFFF},                       // saturated
      {inf, 0xFFFF},
      {-inf, 0x0000},
      {std::numeric_limits<float>::quiet_NaN(), 0xFFFF},
      {-std::numeric_limits<float>::quiet_NaN(), 0xFFFF},
      {std::numeric_limits<float>::denorm_min(), 0x0000},
  };
  for (const auto& c : cases) {
    UFloat16* out = New<UFloat16>();
    // A non-zero marker makes sure that a result of 0 was really written.
    out->bits = 0x1234;
    FloatToUFloat16(out, c.x);
    EXPECT_EQ(out->bits, c.bits) << std::hexfloat << c.x;
    // The lowest address must hold the high byte, 0x7C for 1.0.
    EXPECT_EQ(base()[last_address()], c.bits >> 8) << "big-endian in guest memory";
  }
}

TEST(UFloat16UnpackTest, UnpacksWhatPackingWritesAndZeroToTheSmallestValue) {
  for (uint16_t bits : {uint16_t(0x7C00), uint16_t(0x8100), uint16_t(0x03FE), uint16_t(0xFFFF), uint16_t(0x5555)}) {
    UFloat16 packed;
    FloatToUFloat16(&packed, UFloat16ToFloat(bits));
    EXPECT_EQ(packed.bits, bits) << std::hex << bits;
  }
  EXPECT_EQ(UFloat16ToFloat(0x7C00), 1.0f);
  // 0x8100 has exponent 32 and mantissa 256, so the value is 2 · (1 + 256/1024) = 2.5.
  EXPECT_EQ(UFloat16ToFloat(0x8100), 2.5f);
  // The format has no zero: 0 packs to 0x0000 but comes back as 2^−31.
  EXPECT_EQ(UFloat16ToFloat(0), 0x1p-31f);
}

}  // namespace
}  // namespace tarn::math
