// The Vec3 arithmetic natives, called as the script VM calls them (addresses in r3 up, floats in f1
// up), with recorded results and hostile vectors and addresses.
#include "game/natives/vec3_arithmetic_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/natives/current_object.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;

// Pins the numeric behaviour of the Vec3 natives down to rounding, signed zeros and NaN. Inputs go
// into guest memory, a native is called by its guest address, and the result comes back as a
// float, a 0 or 1, or a vector at the output address. Where the order of operations shows in the
// last bit, the expected value is built with the same fused steps and compared as bits. Several
// tests pass one address as both input and output, so reading a component after it was overwritten
// would show. The last test feeds unusable addresses and checks that a good vector keeps its bits.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();

class Vec3ArithmeticTest : public test::NativeTest {
 protected:
  // Comparing words instead of floats tells -0 from 0 and lets a NaN equal itself, neither of
  // which float equality does.
  static std::vector<uint32_t> Bits(Vec3f v) {
    return {std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y), std::bit_cast<uint32_t>(v.z)};
  }
  std::vector<uint32_t> OutBits(uint32_t out) { return Bits(Vec(out)); }
};

TEST_F(Vec3ArithmeticTest, MeasuresKeepTheirTermOrder) {
  const float third = 1.0f / 3.0f;
  const uint32_t a = NewVec({third, 3.0f, 7.0f}), b = NewVec({3.0f, third, -1.0f / 7.0f});
  // The order is y, then z, then x, with only the y product rounded by itself. The running sum
  // goes 1, about -4.47e-8, 1. Adding z last would go 1, 2, 0.99999994, so a reordered native
  // fails the bit comparison.
  float dot = 3.0f * third;
  dot = std::fma(7.0f, -1.0f / 7.0f, dot);
  dot = std::fma(third, 3.0f, dot);
  EXPECT_EQ(std::bit_cast<uint32_t>(CallFloat(TARN_GUEST_ADDRESS(NativeVec3Dot), {a, b})), std::bit_cast<uint32_t>(dot));
  // The squared length adds its terms in another order than the dot product: y, then x, then z.
  float sq = 3.0f * 3.0f;
  sq = std::fma(third, third, sq);
  sq = std::fma(7.0f, 7.0f, sq);
  EXPECT_EQ(std::bit_cast<uint32_t>(CallFloat(TARN_GUEST_ADDRESS(NativeVec3LengthSquared), {a})),
            std::bit_cast<uint32_t>(sq));
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeVec3Length), {a}), std::sqrt(sq));
  const uint32_t p = NewVec({1, 2, 3}), q = NewVec({4, 6, 3});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeVec3Distance), {p, q}), 5.0f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeVec3DistanceSquared), {p, q}), 25.0f);
  const uint32_t zero = NewVec({0, 0, 0});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeVec3Length), {zero}), 0.0f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeVec3Length), {NewVec({kInf, 0, 0})}), kInf);
  EXPECT_TRUE(std::isnan(CallFloat(TARN_GUEST_ADDRESS(NativeVec3Dot), {NewVec({kNan, 0, 0}), zero})));
  // The square of the smallest denormal is far below the float range, so the result is exactly 0.
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeVec3LengthSquared), {NewVec({kDenormal, 0, 0})}), 0.0f);
}

TEST_F(Vec3ArithmeticTest, TheCrossProductMayOverwriteAnInput) {
  const uint32_t a = NewVec({1, 2, 3}), b = NewVec({4, 5, 6});
  // The output is the first operand here and the second operand in the next call. Both need the
  // inputs read before x is stored, since y and z of the product still use the old x.
  Call(TARN_GUEST_ADDRESS(NativeVec3Cross), {a, a, b});
  EXPECT_EQ(Vec(a), (Vec3f{-3, 6, -3}));
  const uint32_t c = NewVec({1, 2, 3});
  Call(TARN_GUEST_ADDRESS(NativeVec3Cross), {b, c, b});
  EXPECT_EQ(Vec(b), (Vec3f{-3, 6, -3}));
  // One fused step each: z·x' - (x·z'), with the bracket rounded.
  const float t = 1.0f / 3.0f;
  const uint32_t p = NewVec({t, t, t}), q = NewVec({3.0f, t, 3.0f}), out = NewVec({});
  Call(TARN_GUEST_ADDRESS(NativeVec3Cross), {out, p, q});
  // The rounded bracket t * 3 is exactly 1, while the fused step keeps the full product, so y is
  // about 2.98e-8. Rounding both products first would give 0.
  EXPECT_EQ(std::bit_cast<uint32_t>(Vec(out).y), std::bit_cast<uint32_t>(std::fma(t, 3.0f, -(t * 3.0f))));
}

TEST_F(Vec3ArithmeticTest, ComponentRowsWorkInTurn) {
  struct Case {
    const char* name;
    uint32_t routine;
    Vec3f v;
    // Scalar arguments, passed after the two addresses; empty for routines that take only vectors.
    std::vector<float> floats;
    Vec3f result;
  } cases[] = {
      {"negate", TARN_GUEST_ADDRESS(NativeVec3Negate), {1, -0.0f, kInf}, {}, {-1, 0.0f, -kInf}},
      {"abs", TARN_GUEST_ADDRESS(NativeVec3Abs), {-1, -0.0f, -kInf}, {}, {1, 0.0f, kInf}},
      {"scale", TARN_GUEST_ADDRESS(NativeVec3Scale), {1, -2, kDenormal}, {0.5f}, {0.5f, -1, 0.0f}},
      {"reciprocal of signed zeros", TARN_GUEST_ADDRESS(NativeVec3Reciprocal), {0.0f, -0.0f, 4}, {},
       {kInf, -kInf, 0.25f}},
      {"round to step", TARN_GUEST_ADDRESS(NativeVec3RoundToStep), {2.5f, -2.5f, 0.4f}, {1.0f}, {3, -3, 0}},
      // Step 0: the multiples saturate, times 0.
      {"round to step 0", TARN_GUEST_ADDRESS(NativeVec3RoundToStep), {2.5f, -2.5f, 0.4f}, {0.0f}, {0, -0.0f, 0}},
      {"set length", TARN_GUEST_ADDRESS(NativeVec3SetLength), {3, 0, 4}, {10.0f}, {6, 0, 8}},
      {"set a negative length", TARN_GUEST_ADDRESS(NativeVec3SetLength), {3, 0, 4}, {-5.0f}, {-3, -0.0f, -4}},
      {"set a length below the tolerance", TARN_GUEST_ADDRESS(NativeVec3SetLength), {3, 0, 4}, {1e-7f}, {0, 0, 0}},
      {"set a NaN length", TARN_GUEST_ADDRESS(NativeVec3SetLength), {3, 0, 4}, {kNan}, {kNan, kNan, kNan}},
      {"zero vector to a length", TARN_GUEST_ADDRESS(NativeVec3SetLength), {0, 0, 0}, {1.0f}, {kNan, kNan, kNan}},
      {"normalize", TARN_GUEST_ADDRESS(NativeVec3Normalize), {0, 3, 4}, {}, {0, 0.6f, 0.8f}},
      {"normalize zero", TARN_GUEST_ADDRESS(NativeVec3Normalize), {0, 0, 0}, {}, {kNan, kNan, kNan}},
  };
  // The set-length rows scale by wanted length over present length: (3, 0, 4) has length 5, so 10
  // gives the factor 2 and (6, 0, 8), and -5 gives -1, which turns the 0 into -0. A zero vector
  // gets an infinite factor, and 0 times infinity is NaN. A NaN length is not caught as below the
  // tolerance and spreads to the three components. Rounding to a step takes halves away from zero:
  // -2.5 gives -3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t v = NewVec(c.v);
    // Working in place also shows that the length is measured before the first store: for length
    // 10, x becomes 6, and measuring again would give √52 instead of 5.
    std::vector<test::NativeArg> args = {v, v};  // out is the input
    for (float f : c.floats) args.push_back(f);
    Call(c.routine, args);
    const Vec3f r = Vec(v);
    const float got[3] = {r.x, r.y, r.z}, want[3] = {c.result.x, c.result.y, c.result.z};
    for (int i = 0; i < 3; ++i) {
      // NaN equals nothing, and the difference of two equal infinities is NaN, so both are kept
      // out of the tolerance check.
      if (std::isnan(want[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << i;
      } else if (std::isinf(want[i])) {
        EXPECT_EQ(got[i], want[i]) << i;
      } else {
        EXPECT_NEAR(got[i], want[i], 2e-7f) << i;
        // The tolerance alone would accept 0 for -0, so the sign is checked separately.
        EXPECT_EQ(std::signbit(got[i]), std::signbit(want[i])) << i;
      }
    }
  }
}

TEST_F(Vec3ArithmeticTest, PairsCombineAndChoose) {
  // Both vectors have the squared length 14, which makes them a tie for the shorter and longer
  // calls below.
  const uint32_t a = NewVec({1, 2, 3}), b = NewVec({3, 2, 1}), out = NewVec({});
  Call(TARN_GUEST_ADDRESS(NativeVec3Midpoint), {out, a, b});
  EXPECT_EQ(Vec(out), (Vec3f{2, 2, 2}));
  // The factor is not clamped: x is 1 + 1.5 * 2 = 4 and z is 3 - 1.5 * 2 = 0.
  Call(TARN_GUEST_ADDRESS(NativeVec3Lerp), {out, a, b, 1.5f});
  EXPECT_EQ(Vec(out), (Vec3f{4, 2, 0})) << "t past 1";
  Call(TARN_GUEST_ADDRESS(NativeVec3Lerp), {out, a, b, -1.0f});
  EXPECT_EQ(Vec(out), (Vec3f{-1, 2, 5})) << "t below 0";
  const uint32_t tagged = NewVec({1, 2, 3});
  At<orvix::be<uint32_t>>(tagged + 8) = 0x7FC00005;  // a NaN pattern: a copy keeps it
  // A comparison with NaN is false, so the choice falls to the second operand, just as it does for
  // a tie.
  Call(TARN_GUEST_ADDRESS(NativeVec3Shorter), {out, tagged, b});
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(out + 8)), std::bit_cast<uint32_t>(1.0f)) << "a NaN length gives b";
  Call(TARN_GUEST_ADDRESS(NativeVec3Shorter), {out, a, b});
  EXPECT_EQ(Vec(out), (Vec3f{3, 2, 1})) << "a tie gives b";
  Call(TARN_GUEST_ADDRESS(NativeVec3Longer), {out, a, b});
  EXPECT_EQ(Vec(out), (Vec3f{3, 2, 1}));
  const uint32_t longer = NewVec({0, 0, 9});
  At<orvix::be<uint32_t>>(longer) = 0x80000000;  // -0: copied as its word
  Call(TARN_GUEST_ADDRESS(NativeVec3Longer), {out, longer, b});
  // Read as a word, because -0 and 0 compare equal as floats and a lost sign would pass.
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(out)), 0x80000000u);
  Call(TARN_GUEST_ADDRESS(NativeVec3Shorter), {out, b, longer});
  // Here the first operand wins, 14 against 81; the earlier calls of this native ended with the
  // second.
  EXPECT_EQ(Vec(out), (Vec3f{3, 2, 1}));
}

TEST_F(Vec3ArithmeticTest, ClampLengthWritesOnlyOutsideTheBounds) {
  // The bounds are passed as vectors and only their lengths count: 2 and 5. So (0, 6, 8), of
  // length 10, is halved to (0, 3, 4), and (0, 0, 1) is doubled.
  const uint32_t lo = NewVec({0, 2, 0}), hi = NewVec({0, 0, 5});
  const uint32_t out = NewVec({7, 7, 7});
  Call(TARN_GUEST_ADDRESS(NativeVec3ClampLength), {out, NewVec({3, 0, 0}), lo, hi});
  EXPECT_EQ(Vec(out), (Vec3f{7, 7, 7})) << "inside: out is left";
  Call(TARN_GUEST_ADDRESS(NativeVec3ClampLength), {out, NewVec({0, 6, 8}), lo, hi});
  EXPECT_EQ(Vec(out), (Vec3f{0, 3, 4}));
  Call(TARN_GUEST_ADDRESS(NativeVec3ClampLength), {out, NewVec({0, 0, 1}), lo, hi});
  EXPECT_EQ(Vec(out), (Vec3f{0, 0, 2}));
  // The previous call left (0, 0, 2) in the output, so the marker has to be restored before
  // testing for no write. NaN is neither below 2 nor above 5.
  math::Store(At<math::Vec3>(out), {7, 7, 7});
  Call(TARN_GUEST_ADDRESS(NativeVec3ClampLength), {out, NewVec({kNan, 0, 0}), lo, hi});
  EXPECT_EQ(Vec(out), (Vec3f{7, 7, 7})) << "a NaN length writes nothing";
  Call(TARN_GUEST_ADDRESS(NativeVec3ClampLength), {out, NewVec({0, 0, 0}), lo, hi});
  EXPECT_TRUE(std::isnan(Vec(out).x)) << "a zero vector below the bound: 0 times infinity";
}

TEST_F(Vec3ArithmeticTest, TestsOfSmallnessAndParallels) {
  struct Case {
    const char* name;
    Vec3f v;
    float tol;
    uint32_t result;
  } cases[] = {
      {"small", {0.1f, -0.2f, 0.05f}, 0.2f, 1}, {"one large", {0.1f, 0.1f, -0.3f}, 0.2f, 0},
      {"NaN in y passed over", {0.1f, kNan, 0.1f}, 0.2f, 1}, {"NaN in z passed over", {0.1f, 0.1f, kNan}, 0.2f, 1},
      {"NaN in x", {kNan, 0.1f, 0.1f}, 0.2f, 0},            {"zero, zero tolerance", {0, -0.0f, 0}, 0.0f, 1},
      {"NaN tolerance", {0, 0, 0}, kNan, 0},                 {"infinite", {kInf, 0, 0}, 1e30f, 0},
  };
  // The bound is inclusive: -0.2 passes with tolerance 0.2, and zeros pass with 0. The components
  // treat NaN differently: x must compare as within the tolerance, while y and z fail only when
  // they compare as outside it. A NaN tolerance therefore already fails at x.
  for (const Case& c : cases) {
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeVec3IsNearZero), {NewVec(c.v), c.tol}), c.result) << c.name;
  }
  const uint32_t a = NewVec({1, 2, 3});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeVec3IsParallel), {a, NewVec({2, 4, 6}), 1e-6f}), 1u);
  // The cross product is (2, -1, 0), far over the tolerance; for (2, 4, 6) it is exactly zero.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeVec3IsParallel), {a, NewVec({2, 4, 7}), 1e-6f}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeVec3IsParallel), {a, NewVec({0, 0, 0}), 0.0f}), 1u) << "zero vectors";
}

// Addresses of 0 and past guest memory in every position of every address-taking native.
TEST_F(Vec3ArithmeticTest, BadAddressesGiveTheFailureValue) {
  // This vector serves as the valid input and also as the output wherever an input is bad, so a
  // store made despite a bad address would show in it.
  const uint32_t good = NewVec({1, 2, 3});
  const std::vector<uint32_t> before = OutBits(good);
  // The two high addresses leave 8 and 4 bytes for a 12-byte vector. Adding 12 in 32 bits wraps to
  // 4 and 8, so a range check on the wrapped end would let them through.
  for (uint32_t bad : {0u, 0xFFFFFFF8u, 0xFFFFFFFCu}) {
    SCOPED_TRACE(bad);
    for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeVec3Dot), TARN_GUEST_ADDRESS(NativeVec3Distance),
                             TARN_GUEST_ADDRESS(NativeVec3DistanceSquared)}) {
      EXPECT_EQ(CallFloat(routine, {bad, good}), 0.0f);
      EXPECT_EQ(CallFloat(routine, {good, bad}), 0.0f);
    }
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeVec3Length), {bad}), 0.0f);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeVec3LengthSquared), {bad}), 0.0f);
    // Failure gives 0 here, which a caller cannot tell from a plain no.
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeVec3IsNearZero), {bad, 1.0f}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeVec3IsParallel), {bad, good, 1.0f}), 0u);
    Call(TARN_GUEST_ADDRESS(NativeVec3Set), {bad, 1.0f, 2.0f, 3.0f});
    for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeVec3Cross), TARN_GUEST_ADDRESS(NativeVec3Shorter),
                             TARN_GUEST_ADDRESS(NativeVec3Longer), TARN_GUEST_ADDRESS(NativeVec3Midpoint)}) {
      Call(routine, {bad, good, good});
      Call(routine, {good, bad, good});
      Call(routine, {good, good, bad});
    }
    for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeVec3Negate), TARN_GUEST_ADDRESS(NativeVec3Abs),
                             TARN_GUEST_ADDRESS(NativeVec3Reciprocal), TARN_GUEST_ADDRESS(NativeVec3Normalize)}) {
      Call(routine, {bad, good});
      Call(routine, {good, bad});
    }
    for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeVec3Scale), TARN_GUEST_ADDRESS(NativeVec3RoundToStep),
                             TARN_GUEST_ADDRESS(NativeVec3SetLength)}) {
      Call(routine, {bad, good, 1.0f});
      Call(routine, {good, bad, 1.0f});
    }
    Call(TARN_GUEST_ADDRESS(NativeVec3Lerp), {bad, good, good, 0.5f});
    Call(TARN_GUEST_ADDRESS(NativeVec3Lerp), {good, good, bad, 0.5f});
    Call(TARN_GUEST_ADDRESS(NativeVec3ClampLength), {bad, good, good, good});
    Call(TARN_GUEST_ADDRESS(NativeVec3ClampLength), {good, good, bad, good});
    // Checked within the loop so that the trace names the address that led to a change.
    EXPECT_EQ(OutBits(good), before);
  }
}

}  // namespace
}  // namespace tarn::natives
