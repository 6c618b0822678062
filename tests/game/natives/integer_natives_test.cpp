// The integer natives, called as the script VM calls them: recorded cases with the extreme values
// beside the ordinary ones.
#include "game/natives/integer_natives.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bridge/guest_function.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using test::NativeTest;

// The two ends of the signed 32-bit range as raw words: -2147483648 and 2147483647.
constexpr uint32_t kMin = 0x80000000;
constexpr uint32_t kMax = 0x7FFFFFFF;
// Turns a signed number into the word that the VM passes, modulo 2^32: N(-7) is 0xFFFFFFF9.
constexpr uint32_t N(int32_t x) { return uint32_t(x); }

// Each row calls one native by its guest address and compares the whole result word. Square, cube
// and twice keep the low 32 bits: 0x10000 squared is 2^32 and so 0, and the largest integer
// squared is 2^62 - 2^32 + 1, which leaves 1. Pow saturates instead: 2 to the 31st is one above
// the largest integer and gives the largest, while 2 to the -1 is 0.5 and truncates to 0.
TEST_F(NativeTest, IntegerNativesWrapAndSaturateAsRecorded) {
  // The rows also fix rounding and the order of tests. Half truncates toward zero, so -5 gives -2,
  // but the average rounds down: -3 and 0 make -1.5 and give -2, and 3 and -4 make -0.5 and give
  // -1. Clamp tests the upper limit first: with limits 9 and 6, an x of 7 is above 6 and gives 6,
  // while an x of 6 is not above it, falls below 9 and gives 9.
  struct Case {
    const char* name;
    uint32_t routine;
    // A vector, because the natives here take one, two or three arguments.
    std::vector<uint32_t> args;
    // Compared as an unsigned word, so a negative result is written with N. The absolute value of
    // the most negative integer has no positive counterpart and comes back as 0x80000000.
    uint32_t result;
  } cases[] = {
      {"square", TARN_GUEST_ADDRESS(NativeIntSquare), {N(-7)}, 49},
      {"square wraps", TARN_GUEST_ADDRESS(NativeIntSquare), {0x10000}, 0},
      {"square of the most negative", TARN_GUEST_ADDRESS(NativeIntSquare), {kMin}, 0},
      {"square of the most positive", TARN_GUEST_ADDRESS(NativeIntSquare), {kMax}, 1},
      {"cube", TARN_GUEST_ADDRESS(NativeIntCube), {N(-3)}, N(-27)},
      {"cube wraps", TARN_GUEST_ADDRESS(NativeIntCube), {kMax}, kMax},
      {"cube of the most negative", TARN_GUEST_ADDRESS(NativeIntCube), {kMin}, 0},
      {"cube of 0x1000", TARN_GUEST_ADDRESS(NativeIntCube), {0x1000}, 0},
      {"cube of 1625", TARN_GUEST_ADDRESS(NativeIntCube), {1625}, N(int32_t(uint32_t(1625u * 1625u * 1625u)))},
      {"pow 2, -1", TARN_GUEST_ADDRESS(NativeIntPow), {2, N(-1)}, 0},
      {"pow 2, 31", TARN_GUEST_ADDRESS(NativeIntPow), {2, 31}, kMax},
      {"pow -2, 31", TARN_GUEST_ADDRESS(NativeIntPow), {N(-2), 31}, kMin},
      {"pow 0, 0", TARN_GUEST_ADDRESS(NativeIntPow), {0, 0}, 1},
      {"pow 3, 0", TARN_GUEST_ADDRESS(NativeIntPow), {3, 0}, 1},
      {"pow 3, 4", TARN_GUEST_ADDRESS(NativeIntPow), {3, 4}, 81},
      {"pow -3, 3", TARN_GUEST_ADDRESS(NativeIntPow), {N(-3), 3}, N(-27)},
      {"pow 0, -1 is infinite", TARN_GUEST_ADDRESS(NativeIntPow), {0, N(-1)}, kMax},
      {"pow most negative, 2", TARN_GUEST_ADDRESS(NativeIntPow), {kMin, 2}, kMax},
      {"pow most positive, 1", TARN_GUEST_ADDRESS(NativeIntPow), {kMax, 1}, kMax},
      {"pow most negative, 1", TARN_GUEST_ADDRESS(NativeIntPow), {kMin, 1}, kMin},
      {"min", TARN_GUEST_ADDRESS(NativeIntMin), {N(-1), 1}, N(-1)},
      {"min extremes", TARN_GUEST_ADDRESS(NativeIntMin), {kMax, kMin}, kMin},
      {"max extremes", TARN_GUEST_ADDRESS(NativeIntMax), {kMin, kMax}, kMax},
      {"max", TARN_GUEST_ADDRESS(NativeIntMax), {5, 4}, 5},
      {"min3 equal", TARN_GUEST_ADDRESS(NativeIntMin3), {5, 5, 5}, 5},
      {"min3 third", TARN_GUEST_ADDRESS(NativeIntMin3), {5, 6, kMin}, kMin},
      {"max3 first", TARN_GUEST_ADDRESS(NativeIntMax3), {kMax, 0, N(-1)}, kMax},
      {"max3 third", TARN_GUEST_ADDRESS(NativeIntMax3), {1, 2, 3}, 3},
      {"abs", TARN_GUEST_ADDRESS(NativeIntAbs), {N(-9)}, 9},
      {"abs of the most negative", TARN_GUEST_ADDRESS(NativeIntAbs), {kMin}, kMin},
      {"abs of the most positive", TARN_GUEST_ADDRESS(NativeIntAbs), {kMax}, kMax},
      {"sign 0", TARN_GUEST_ADDRESS(NativeIntSign), {0}, 0},
      {"sign most negative", TARN_GUEST_ADDRESS(NativeIntSign), {kMin}, N(-1)},
      {"sign most positive", TARN_GUEST_ADDRESS(NativeIntSign), {kMax}, 1},
      {"average of the largest", TARN_GUEST_ADDRESS(NativeIntAverage), {kMax, kMax}, kMax},
      {"average -3, 0", TARN_GUEST_ADDRESS(NativeIntAverage), {N(-3), 0}, N(-2)},
      {"average -1, 2", TARN_GUEST_ADDRESS(NativeIntAverage), {N(-1), 2}, 0},
      {"average 3, -4", TARN_GUEST_ADDRESS(NativeIntAverage), {3, N(-4)}, N(-1)},
      {"average of the most negative", TARN_GUEST_ADDRESS(NativeIntAverage), {kMin, kMin}, 0},
      {"average of both extremes", TARN_GUEST_ADDRESS(NativeIntAverage), {kMin, kMax}, N(-1)},
      {"abs difference", TARN_GUEST_ADDRESS(NativeIntAbsDifference), {3, N(-4)}, 7},
      {"abs difference wraps", TARN_GUEST_ADDRESS(NativeIntAbsDifference), {kMin, kMax}, 1},
      {"abs difference most negative", TARN_GUEST_ADDRESS(NativeIntAbsDifference), {0, kMin}, kMin},
      {"half -5", TARN_GUEST_ADDRESS(NativeIntHalf), {N(-5)}, N(-2)},
      {"half 5", TARN_GUEST_ADDRESS(NativeIntHalf), {5}, 2},
      {"half of the most negative", TARN_GUEST_ADDRESS(NativeIntHalf), {kMin}, 0xC0000000},
      {"half of the most positive", TARN_GUEST_ADDRESS(NativeIntHalf), {kMax}, 0x3FFFFFFF},
      {"twice", TARN_GUEST_ADDRESS(NativeIntTwice), {N(-3)}, N(-6)},
      {"twice wraps", TARN_GUEST_ADDRESS(NativeIntTwice), {kMax}, 0xFFFFFFFE},
      {"twice of the most negative", TARN_GUEST_ADDRESS(NativeIntTwice), {kMin}, 0},
      {"clamp inside", TARN_GUEST_ADDRESS(NativeIntClamp), {3, 0, 5}, 3},
      {"clamp above", TARN_GUEST_ADDRESS(NativeIntClamp), {kMax, 0, 5}, 5},
      {"clamp below", TARN_GUEST_ADDRESS(NativeIntClamp), {kMin, 0, 5}, 0},
      {"clamp lo above hi, x above hi", TARN_GUEST_ADDRESS(NativeIntClamp), {7, 9, 6}, 6},
      {"clamp lo above hi, x between", TARN_GUEST_ADDRESS(NativeIntClamp), {6, 9, 6}, 9},
      {"clamp lo above hi, x below", TARN_GUEST_ADDRESS(NativeIntClamp), {1, 9, 6}, 9},
  };
  for (const Case& c : cases) {
    // Call takes its own argument type, so the plain words of the row are converted one by one.
    std::vector<test::NativeArg> args(c.args.begin(), c.args.end());
    // EXPECT lets the loop go on after a mismatch, and the name tells which row failed.
    EXPECT_EQ(Call(c.routine, args), c.result) << c.name;
  }
}

}  // namespace
}  // namespace tarn::natives
