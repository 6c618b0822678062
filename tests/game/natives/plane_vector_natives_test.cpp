// The plane vector natives through the VM's native call: the single roundings of their fused
// sums, the direction's short test by bit patterns with its fallbacks, and the timer's start, step
// and expiry; unreadable vectors and timer words.
#include "game/natives/plane_vector_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/core/game_clock.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The vectors and timer words are laid out in guest memory, and the natives receive their
// addresses. Both direction helpers preset the output to 9, 9, 9 so that a missing write shows.
class PlaneVectorNativesTest : public test::NativeTest {
 protected:
  uint32_t NewVec2(float x, float y) {
    const uint32_t address = NewZeroed(sizeof(Vec2));
    At<Vec2>(address) = {x, y};
    return address;
  }
  // The word is stored raw because a timer word has two readings: an integer count before the
  // start and the bits of a float afterwards.
  uint32_t NewWord(uint32_t word) {
    const uint32_t address = NewZeroed(4);
    At<orvix::be<uint32_t>>(address) = word;
    return address;
  }
  float FloatAt(uint32_t address) { return std::bit_cast<float>(uint32_t(At<orvix::be<uint32_t>>(address))); }
  math::Vec3f Direction(uint32_t v, uint32_t fallback, float minimum) {
    const uint32_t out = NewVec({9, 9, 9});
    Call(TARN_GUEST_ADDRESS(NativeDirection2D), {out, v, fallback, minimum});
    return Vec(out);
  }
  math::Vec3f Flat(uint32_t a, uint32_t b, uint32_t fallback, float minimum) {
    const uint32_t out = NewVec({9, 9, 9});
    Call(TARN_GUEST_ADDRESS(NativeFlatDirection), {out, a, b, fallback, minimum});
    return Vec(out);
  }
};

TEST_F(PlaneVectorNativesTest, ProductsDistanceAndLengthRoundTheFirstProductOnly) {
  // 1 + 2^-12 squared needs the single fused rounding to keep its 2^-24 part.
  const float e = 1.0f + std::ldexp(1.0f, -12);
  // Cross is a.x*b.y - a.y*b.x, which here is e*e + 3e. The product a.y*b.x is rounded on its own
  // first, and e*e then enters the fused step unrounded.
  const uint32_t a = NewVec2(e, 3.0f), b = NewVec2(-e, e);
  const float yx = 3.0f * -e;
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeCross2D), {a, b}), std::fma(e, e, -yx));
  // In the dot product it is the x product that is rounded first, and 3*e is the fused one.
  const float xx = e * -e;
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeDot2D), {a, b}), std::fma(3.0f, e, xx));
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeLength2D), {NewVec2(3, 4)}), 5.0f);
  // The difference is (3, 4), so the distance is 5, the same triangle as the length above.
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeDistance2D), {NewVec2(4, 6), NewVec2(1, 2)}), 5.0f);
  // Cross and dot are not symmetric in their roundings: a.x*b.y is the fused product.
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeCross2D), {NewVec2(1, 0), NewVec2(0, 1)}), 1.0f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeCross2D), {NewVec2(0, 1), NewVec2(1, 0)}), -1.0f);
}

TEST_F(PlaneVectorNativesTest, VectorsThatCannotBeReadGiveZero) {
  const uint32_t v = NewVec2(3, 4);
  // 0xFFFFFFFC leaves four bytes before the end of the 32-bit address space, too few for two
  // floats, so a check of the start address alone would not be enough.
  for (uint32_t bad : {0u, 0xFFFFFFFCu}) {
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeCross2D), {bad, v}), 0.0f);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeDot2D), {v, bad}), 0.0f);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeDistance2D), {v, bad}), 0.0f);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeLength2D), {bad}), 0.0f);
  }
}

TEST_F(PlaneVectorNativesTest, DirectionIsOfUnitLengthOrTheFallbackForShortVectors) {
  const uint32_t fallback = NewVec({7, 8, 9});
  // Length and minimum are compared as unsigned bit patterns, and short means strictly below.
  // Length 5 is 0x40A00000: the minimum -1 is 0xBF800000 and so lies above it, as does a NaN.
  // Length 0 against minimum 0 is equal, hence not short, and 0 times 1/0 gives NaN.
  struct Case {
    const char* what;
    float x, y, minimum;
    bool with_fallback;
    math::Vec3f want;
  } cases[] = {
      {"3-4-5", 3, 4, 1, true, {3.0f * (1.0f / 5.0f), 4.0f * (1.0f / 5.0f), 0}},
      {"shorter than the minimum, fallback copied", 3, 4, 6, true, {7, 8, 9}},
      {"shorter than the minimum, no fallback", 3, 4, 6, false, {1, 0, 0}},
      {"a negative minimum makes every vector short", 3, 4, -1, false, {1, 0, 0}},
      {"zero vector with minimum 0 is not short: 0/0", 0, 0, 0, false, {kNaN, kNaN, 0}},
      {"zero vector with a minimum", 0, 0, 1e-6f, false, {1, 0, 0}},
      {"a NaN length's bits lie above the minimum's: not short", kNaN, 1, 1, false, {kNaN, kNaN, 0}},
      {"NaN minimum (bits above every length) makes it short", 3, 4, kNaN, true, {7, 8, 9}},
  };
  for (const Case& c : cases) {
    const math::Vec3f got = Direction(NewVec2(c.x, c.y), c.with_fallback ? fallback : 0u, c.minimum);
    for (int k = 0; k < 3; ++k) {
      const float g = (&got.x)[k], w = (&c.want.x)[k];
      // A NaN equals nothing, itself included, so an expected NaN has to be tested by kind and not
      // by value.
      if (std::isnan(w)) {
        EXPECT_TRUE(std::isnan(g)) << c.what;
      } else {
        EXPECT_EQ(g, w) << c.what << " component " << k;
      }
    }
  }
  // An unreadable vector takes the path of a short one, so the fallback is copied. When the
  // fallback is the unreadable one, the result is the x axis.
  EXPECT_EQ(Direction(0xFFFFFFF8u, fallback, 1), (math::Vec3f{7, 8, 9})) << "an unreadable vector is short";
  EXPECT_EQ(Direction(NewVec2(3, 4), 0xFFFFFFF8u, 6), (math::Vec3f{1, 0, 0})) << "an unreadable fallback is none";
}

TEST_F(PlaneVectorNativesTest, FlatDirectionIgnoresTheZDifference) {
  const uint32_t fallback = NewVec({7, 8, 9});
  // Only (3, 4) counts. The z difference of 200 would otherwise dominate the length and shrink x
  // and y to almost nothing.
  EXPECT_EQ(Flat(NewVec({4, 6, 100}), NewVec({1, 2, -100}), 0, 1),
            (math::Vec3f{3.0f * (1.0f / 5.0f), 4.0f * (1.0f / 5.0f), 0}));
  EXPECT_EQ(Flat(NewVec({1, 2, 5}), NewVec({1, 2, -5}), fallback, 1e-3f), (math::Vec3f{7, 8, 9}))
      << "points that differ only in z are short";
  EXPECT_EQ(Flat(NewVec({1, 2, 5}), NewVec({1, 2, -5}), 0, 1e-3f), (math::Vec3f{1, 0, 0}));
  // A missing second point is treated like a short difference and gives the fallback.
  EXPECT_EQ(Flat(NewVec({1, 2, 5}), 0, fallback, 1e-3f), (math::Vec3f{7, 8, 9}));
}

// The timer tests reuse the word helpers above and install a clock of their own, whose frame time
// each test chooses. The global is cleared before the base fixture is torn down.
class TimerNativesTest : public PlaneVectorNativesTest {
 protected:
  void SetUp() override {
    PlaneVectorNativesTest::SetUp();
    clock_ = NewZeroed(sizeof(core::GameClock));
    *core::g_game_clock = clock_;
  }
  void TearDown() override {
    *core::g_game_clock = 0;
    PlaneVectorNativesTest::TearDown();
  }
  void SetFrame(float seconds) { core::GameClockFrameDeltaStore(At<core::GameClock>(clock_), seconds); }
  // The low byte of mode selects between starting and counting down. The result is 1 once the
  // timer has run out.
  uint32_t Step(uint32_t mode, uint32_t timer) { return Call(TARN_GUEST_ADDRESS(NativeTimerStep), {mode, timer}); }
  uint32_t clock_ = 0;
};

TEST_F(TimerNativesTest, StartConvertsTheCountAndCountingDownExpiresAtZero) {
  const uint32_t timer = NewWord(3);
  EXPECT_EQ(Step(0x101, timer), 0u) << "any mode whose low byte is not 0 starts";
  // Starting only converts the count: no frame time is taken off in the same call.
  EXPECT_EQ(FloatAt(timer), kTimerCountScale * 3.0f);
  SetFrame(0.06f);
  EXPECT_EQ(Step(0x100, timer), 0u) << "low byte 0 counts down";
  EXPECT_EQ(FloatAt(timer), kTimerCountScale * 3.0f - 0.06f);
  // Two frames of 0.06 overrun the three counts where one did not. The timer keeps its negative
  // remainder and is not held at 0.
  EXPECT_EQ(Step(0, timer), 1u);
  EXPECT_LT(FloatAt(timer), 0.0f);

  const uint32_t zero = NewWord(0);
  EXPECT_EQ(Step(1, zero), 1u) << "a count of 0 has run out at once";
  // The count is read as signed, so -2 becomes a small negative time that has already run out, not
  // a huge positive one.
  const uint32_t negative = NewWord(uint32_t(-2));
  EXPECT_EQ(Step(1, negative), 1u);
  EXPECT_EQ(FloatAt(negative), kTimerCountScale * -2.0f);
}

// A frame of exactly 1 second is still used as it is. 1.5 and NaN are replaced by the fallback
// step, and so is the frame time when there is no clock at all.
TEST_F(TimerNativesTest, LongFramesAndFramesThatAreNotNumbersStepByTheFallback) {
  const float fallback = float(core::kFrameStepFallback);
  struct Case {
    float frame, step;
  } cases[] = {{0.5f, 0.5f}, {1.0f, 1.0f}, {1.5f, fallback}, {kNaN, fallback}};
  for (const Case& c : cases) {
    // Mode 0 expects a word that already holds a float, so the bits of 10.0 are planted directly,
    // and 10 is large enough that no step here runs it out.
    const uint32_t timer = NewWord(std::bit_cast<uint32_t>(10.0f));
    SetFrame(c.frame);
    EXPECT_EQ(Step(0, timer), 0u);
    EXPECT_EQ(FloatAt(timer), 10.0f - c.step) << "frame " << c.frame;
  }
  *core::g_game_clock = 0;
  const uint32_t timer = NewWord(std::bit_cast<uint32_t>(10.0f));
  Step(0, timer);
  EXPECT_EQ(FloatAt(timer), 10.0f - fallback) << "without a clock";
}

// A NaN less the frame time is still NaN and fails a comparison with 0, so the timer does not
// expire.
TEST_F(TimerNativesTest, ANaNTimerIsNotExpiredAndAnUnreadableWordIsNotTouched) {
  const uint32_t timer = NewWord(std::bit_cast<uint32_t>(kNaN));
  SetFrame(0.1f);
  EXPECT_EQ(Step(0, timer), 0u);
  EXPECT_EQ(Step(0, 0), 0u);
  // A start on an unreadable word reports 0, unlike a start with a count of 0, which reports 1.
  // Only two bytes remain at this address.
  EXPECT_EQ(Step(1, 0xFFFFFFFEu), 0u);
}

}  // namespace
}  // namespace tarn::natives
