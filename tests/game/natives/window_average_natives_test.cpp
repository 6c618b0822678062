// The windowed average natives through the VM's native call: the trapezoid and three-point steps
// of the scalar state and the Vec3 state's step, which hands the previous sample back through its
// window argument.
#include "game/natives/window_average_natives.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bridge/guest_function.h"
#include "game/math/window_average.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;

class WindowAverageTest : public test::NativeTest {
 protected:
  uint32_t Init(float sample, float window) {
    const uint32_t state = NewZeroed(sizeof(WindowAverageState));
    Call(TARN_GUEST_ADDRESS(NativeWindowAverageInit), {state, sample, window});
    return state;
  }
  float Step(uint32_t state, float sample, float window, float step) {
    return CallFloat(TARN_GUEST_ADDRESS(NativeWindowAverageStep), {state, sample, window, step});
  }
  float Simpson(uint32_t state, float sample, float window, float step) {
    return CallFloat(TARN_GUEST_ADDRESS(NativeWindowAverageStepSimpson), {state, sample, window, step});
  }
  WindowAverageState& S(uint32_t state) { return At<WindowAverageState>(state); }
};

TEST_F(WindowAverageTest, InitAndTrapezoidSteps) {
  const uint32_t s = Init(3.0f, 2.0f);
  EXPECT_EQ(float(S(s).sum), 6.0f);
  EXPECT_EQ(float(S(s).last), 3.0f);
  EXPECT_EQ(float(S(s).window), 2.0f);
  EXPECT_NEAR(Step(s, 3.0f, 2.0f, 0.25f), 3.0f, 1e-6f) << "a steady signal keeps its average";
  EXPECT_EQ(float(S(s).window), 2.0f);
  // A step at least as long as the window: the mean of the last and the new sample.
  EXPECT_EQ(Step(s, 5.0f, 2.0f, 4.0f), 4.0f);
  EXPECT_EQ(float(S(s).window), 4.0f);
  EXPECT_EQ(float(S(s).last), 5.0f);
  EXPECT_EQ(Step(s, 1.0f, 3.0f, 3.0f), 3.0f) << "a tie keeps the window";
}

TEST_F(WindowAverageTest, ThreePointStep) {
  const uint32_t s = Init(2.0f, 4.0f);
  EXPECT_NEAR(Simpson(s, 2.0f, 4.0f, 0.5f), 2.0f, 1e-6f);
  // A window of at most two steps: the three-point integral over those two steps alone.
  const float last = S(s).last, avg = float(S(s).sum) / float(S(s).window);
  const float r = Simpson(s, 8.0f, 1.0f, 0.5f);
  EXPECT_NEAR(r, kSimpsonScale * (avg + kSimpsonCentre * last + 8.0f) * 0.5f / 1.0f, 1e-6f);
  EXPECT_EQ(float(S(s).window), 1.0f) << "twice the step";
  EXPECT_TRUE(std::isnan(Step(Init(1.0f, 0.0f), 1.0f, 0.0f, 0.0f))) << "a window of 0 divides by 0";
}

TEST_F(WindowAverageTest, Vec3StepsPerComponentAndHandsBackTheLastSample) {
  const uint32_t state = NewZeroed(sizeof(math::Vec3WindowAverageState));
  const uint32_t window = NewVec({2, 2, 2});
  Call(TARN_GUEST_ADDRESS(NativeVec3WindowAverageInit), {state, NewVec({1, 2, 3}), window});
  const auto& st = At<math::Vec3WindowAverageState>(state);
  EXPECT_EQ(float(st.sum.z), 6.0f);
  EXPECT_EQ(float(st.first.y), 2.0f);
  EXPECT_EQ(float(st.window.w), 1.0f);
  EXPECT_EQ(float(st.last.w), 0.0f);
  const uint32_t out = NewVec({});
  Call(TARN_GUEST_ADDRESS(NativeVec3WindowAverageStep), {out, state, NewVec({1, 2, 9}), window, 1.0f});
  EXPECT_EQ(Vec(out).x, 1.0f);
  EXPECT_EQ(Vec(out).y, 2.0f);
  EXPECT_EQ(Vec(out).z, 4.5f) << "only z's sample changed";
  EXPECT_EQ(Vec(window), (Vec3f{1, 2, 3})) << "the window argument holds the previous sample";
  EXPECT_EQ(float(st.last.z), 9.0f);
  EXPECT_EQ(float(st.first.z), 3.0f) << "the first-sample row stays";
  // Passing the same variable again passes that sample as the window: a step of 1.5 outlasts x's.
  Call(TARN_GUEST_ADDRESS(NativeVec3WindowAverageStep), {out, state, NewVec({1, 2, 9}), window, 1.5f});
  EXPECT_EQ(float(st.window.x), 1.5f);
  EXPECT_EQ(float(st.window.y), 2.0f);
}

TEST_F(WindowAverageTest, BadAddressesGiveZeroOrNoWrite) {
  const uint32_t v = NewVec({1, 1, 1});
  for (uint32_t bad : {0u, 0xFFFFFFF8u}) {
    Call(TARN_GUEST_ADDRESS(NativeWindowAverageInit), {bad, 1.0f, 1.0f});
    EXPECT_EQ(Step(bad, 1.0f, 1.0f, 1.0f), 0.0f);
    EXPECT_EQ(Simpson(bad, 1.0f, 1.0f, 1.0f), 0.0f);
    Call(TARN_GUEST_ADDRESS(NativeVec3WindowAverageInit), {bad, v, v});
    Call(TARN_GUEST_ADDRESS(NativeVec3WindowAverageStep), {v, bad, v, v, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeVec3WindowAverageStep), {bad, v, v, v, 1.0f});
  }
  EXPECT_EQ(Vec(v), (Vec3f{1, 1, 1}));
}

}  // namespace
}  // namespace tarn::natives
