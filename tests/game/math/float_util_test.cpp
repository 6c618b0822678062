/*
 * Checks the floating-point helpers on the inputs where a plain host operation could differ from
 * the console: subnormals, NaNs, signed zeros, halves and values past the integer range. The
 * VectorFpScope tests read the host control register directly and count writes to it, once without
 * a guest thread and once with one bound, where the thread's context must agree with the register.
 * The remaining tests are tables or single calls that need no guest memory.
 */
#include "game/math/float_util.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

#include "orvix/ppc/conventions.h"
#include "orvix/ppc/fp_control.h"
#include "orvix/runtime/thread_state.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/game/math/math_test_support.h"

namespace tarn::math {
namespace {

constexpr uint32_t kFlush = orvix::platform::FPSCRPlatform::kFlushDenormals;
// The control register without its sticky exception flags.
uint32_t Mode() { return orvix::ppc::ReadHostFpControl() & ~0x3Fu; }

// An opaque subnormal, so that the compiler cannot fold the arithmetic on it.
float Subnormal() {
  // A quarter of the smallest normal float is exact as a subnormal. The volatile read keeps its
  // value unknown at compile time.
  volatile float v = FLT_MIN / 4.0f;
  return v;
}

TEST(MathVectorFpScope, FlushesSubnormalsInsideAndRestoresTheModeAfter) {
  const uint32_t before = Mode();
  // The later checks compare with this mode, so a flush bit left on by an earlier test would make
  // them meaningless.
  ASSERT_EQ(before & kFlush, 0u) << "game threads start with subnormals kept";
  const float tiny = Subnormal();
  EXPECT_NE(tiny * 1.0f, 0.0f);
  const uint64_t writes = orvix::ppc::host_fp_control_writes;
  {
    VectorFpScope vector_mode;
    EXPECT_EQ(Mode(), before | kFlush);
    // Stored through a volatile so that the multiplication happens inside the scope, while the
    // flush bit is set.
    volatile float product = tiny * 1.0f;
    EXPECT_EQ(product, 0.0f) << "a subnormal input reads as zero";
    volatile float half = FLT_MIN;
    EXPECT_EQ(half * 0.5f, 0.0f) << "a subnormal result is flushed";
  }
  EXPECT_EQ(Mode(), before);
  // One write on entry and one on exit.
  EXPECT_EQ(orvix::ppc::host_fp_control_writes, writes + 2);
  EXPECT_NE(tiny * 1.0f, 0.0f);
}

TEST(MathVectorFpScope, WritesNothingWhenTheModeIsAlreadyOn) {
  const uint32_t before = Mode();
  VectorFpScope outer;
  // Read after the outer scope has made its own write, so only the inner scope is counted. The
  // mode check below shows that the inner scope's end leaves flushing on for the outer one.
  const uint64_t writes = orvix::ppc::host_fp_control_writes;
  { VectorFpScope inner; }
  EXPECT_EQ(orvix::ppc::host_fp_control_writes, writes);
  EXPECT_EQ(Mode(), before | kFlush);
}

// On a guest thread the scope switches the thread's register context, so that the runtime's own
// switch back to scalar code inside it also reaches the register.
class MathVectorFpScopeOnAGuestThread : public orvix::test::GuestMemoryTest {
 protected:
  static constexpr uint32_t kStackLimit = 0x70000000;
  static constexpr uint32_t kStackSize = 0x10000;
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kStackLimit, kStackSize);
    thread_ = std::make_unique<orvix::runtime::ThreadState>(memory(), 1, kStackLimit, kStackSize);
    orvix::runtime::ThreadState::Bind(thread_.get());
    // Loads the register from the new thread's context, so the two agree before the first scope
    // opens.
    orvix::ppc::WriteHostFpControl(ctx().fpcr_image);
  }
  void TearDown() override {
    // Unbinds first, while the thread object still exists; the register then goes back to the
    // default, so later tests do not inherit this thread's mode.
    orvix::runtime::ThreadState::Bind(nullptr);
    orvix::ppc::WriteHostFpControl(orvix::platform::FPSCRPlatform::kDefault);
  }
  PPCContext& ctx() { return *thread_->context(); }
  std::unique_ptr<orvix::runtime::ThreadState> thread_;
};

TEST_F(MathVectorFpScopeOnAGuestThread, TheContextAndTheRegisterAgreeInsideAndAfter) {
  {
    VectorFpScope vector_mode;
    EXPECT_EQ(ctx().fpcr_image & kFlush, kFlush);
    EXPECT_EQ(Mode(), ctx().fpcr_image & ~0x3Fu);
    // Scalar guest code called from the vector routine.
    orvix::ppc::EnterScalarFpMode(ctx());
    EXPECT_EQ(Mode() & kFlush, 0u) << "the register follows the context's switch";
    EXPECT_NE(Subnormal() * 1.0f, 0.0f);
    // Returns to vector mode before the scope closes, as guest code would have to on its way back
    // to the vector routine.
    orvix::ppc::EnterVectorFpMode(ctx());
  }
  EXPECT_EQ(ctx().fpcr_image & kFlush, 0u);
  EXPECT_EQ(Mode(), ctx().fpcr_image & ~0x3Fu);
  {
    orvix::ppc::EnterVectorFpMode(ctx());
    const uint64_t writes = orvix::ppc::host_fp_control_writes;
    { VectorFpScope already_vector; }
    // Neither entry nor exit may write here: the caller had already switched, so restoring scalar
    // mode would change the caller's state.
    EXPECT_EQ(orvix::ppc::host_fp_control_writes, writes);
    EXPECT_EQ(ctx().fpcr_image & kFlush, kFlush) << "a caller in vector mode stays in it";
  }
}

TEST(MathSaturatingConversions, FollowTheConsoleOnEveryEdge) {
  constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min(), kMax32 = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min(), kMax64 = std::numeric_limits<int64_t>::max();
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    int32_t to32;
    int64_t to64;
  };
  // Values are truncated before the range matters: 2147483647.9 becomes 2147483647 and fits, and
  // −2147483648.9 becomes exactly the 32-bit minimum. 2^63 is one above the 64-bit maximum and
  // saturates, while −2^63 is the minimum itself. A NaN of either sign gives the minimum.
  const Case cases[] = {
      {0.0, 0, 0},
      {-0.0, 0, 0},
      {2.9, 2, 2},
      {-2.9, -2, -2},
      {nan, kMin32, kMin64},
      {-nan, kMin32, kMin64},
      {inf, kMax32, kMax64},
      {-inf, kMin32, kMin64},
      {2147483647.0, kMax32, 2147483647},
      {2147483647.9, kMax32, 2147483647},
      {2147483648.0, kMax32, 2147483648ll},  // x86 cvtt gives 0x80000000 here
      {-2147483648.9, kMin32, -2147483648ll},
      {-2147483649.0, kMin32, -2147483649ll},
      {0x1p62, kMax32, 0x4000000000000000ll},
      {0x1p63, kMax32, kMax64},
      {-0x1p63, kMin32, kMin64},
      {-0x1p64, kMin32, kMin64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TruncateToInt32Saturated(c.x), c.to32) << c.x;
    EXPECT_EQ(TruncateToInt64Saturated(c.x), c.to64) << c.x;
  }
}

TEST(MathRoundToNearestEven, TakesHalvesToEven) {
  const float cases[][2] = {{0.5f, 0.0f}, {1.5f, 2.0f}, {2.5f, 2.0f}, {-0.5f, -0.0f}, {-2.5f, -2.0f}, {2.4999998f, 2.0f}};
  for (const auto& c : cases) {
    EXPECT_EQ(RoundToNearestEven(c[0]), c[1]) << c[0];
    // Needed beside the comparison above, since −0 and 0 compare equal: −0.5 has to round to −0.
    EXPECT_EQ(std::signbit(RoundToNearestEven(c[0])), std::signbit(c[1])) << c[0];
  }
  // Doubles from 2^52 up are 1 apart, so the argument is already the whole number 4503599627370498
  // and must come back unchanged.
  EXPECT_EQ(RoundToNearestEven(4503599627370497.5), 4503599627370498.0);
}

TEST(MathRefinements, ReachTheExactValueAndKeepTheConsolesSpecialCases) {
  for (float s : {0.25f, 2.0f, 3.0f, 10.0f, 1e-20f, 7e30f}) {
    // The tolerance is relative, 2e-7 of the exact result, so that 1e-20 and 7e30 are held to the
    // same precision as 2.
    EXPECT_NEAR(ReciprocalSqrtRefined(s), 1.0 / std::sqrt(double(s)), 2e-7 / std::sqrt(double(s))) << s;
    EXPECT_NEAR(ReciprocalRefined(s), 1.0 / double(s), 2e-7 / double(s)) << s;
  }
  EXPECT_EQ(ReciprocalSqrtRefined(4.0f), 0.5f);
  EXPECT_TRUE(std::isnan(ReciprocalSqrtRefined(0.0f))) << "∞ times 0 in the Newton step";
  EXPECT_TRUE(std::isnan(ReciprocalSqrtRefined(-1.0f)));
  EXPECT_EQ(ReciprocalRefined(0.0f), std::numeric_limits<float>::infinity()) << "the estimate is kept";
  EXPECT_EQ(ReciprocalRefined(-0.0f), -std::numeric_limits<float>::infinity());
}

TEST(MathBitPatternTests, TreatSignsZerosAndNaNsAsTheConsoleDoes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(SignBitSet(-0.0f));
  EXPECT_FALSE(SignBitSet(0.0f));
  EXPECT_EQ(test::Bits(FlipSign(0.0f)), 0x80000000u);
  EXPECT_EQ(test::Bits(FlipSign(nan)), test::Bits(nan) ^ 0x80000000u) << "the payload stays";
  EXPECT_TRUE(MagnitudeBelow(-1e-9f, 1e-8f));
  // Equal magnitudes separate the two tests: MagnitudeBelow excludes the tolerance and
  // MagnitudeAtMost includes it.
  EXPECT_FALSE(MagnitudeBelow(1e-8f, 1e-8f));
  EXPECT_TRUE(MagnitudeAtMost(-1e-8f, 1e-8f));
  EXPECT_FALSE(MagnitudeBelow(nan, 1e-8f)) << "a NaN lies above every tolerance";
  EXPECT_FALSE(MagnitudeBelow(-nan, 1e-8f));
  // Negative zero selects the first value although SignBitSet is true for it, so the two are not
  // interchangeable. A NaN selects the second.
  EXPECT_EQ(SelectNonNegative(-0.0f, 1.0f, 2.0f), 1.0f);
  EXPECT_EQ(SelectNonNegative(nan, 1.0f, 2.0f), 2.0f);
  EXPECT_EQ(SelectNonNegative(-1e-30f, 1.0f, 2.0f), 2.0f);
}

TEST(MathFusedOperations, RoundOnceAndNegateLast) {
  // 1 + 2^-12 squared is 1 + 2^-11 + 2^-24: the fused form keeps the last term, the plain one loses it.
  const float a = 1.0f + 0x1p-12f;
  EXPECT_EQ(FusedMultiplyAdd(a, a, -1.0f), 0x1p-11f + 0x1p-24f);
  EXPECT_EQ(FusedNegativeMultiplySubtract(a, a, 1.0f), -(0x1p-11f + 0x1p-24f));
  // The order of the negation is visible only in the sign of zero: computing 6 − 2 · 3 directly
  // would give +0.
  EXPECT_EQ(test::Bits(FusedNegativeMultiplySubtract(2.0f, 3.0f, 6.0f)), 0x80000000u) << "−(6 − 6) is −0";
}

}  // namespace
}  // namespace tarn::math
