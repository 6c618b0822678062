// The weighted transform blend accumulators through the routine that a blend mode selects: the
// vector part by mode (fused adds, the slerp of directions), the length accumulator by mode
// (|w| for mode 1, w with its sign for mode 2, untouched by mode 0), weights 0, w and -w, a zero
// source vector, the rotation accumulated by the weight, and mode 3 calling nothing.
#include "game/objects/creation/blend_accumulators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "game/characters/clip_playback_state.h"
#include "game/core/heap.h"
#include "tests/support/heap_fixture.h"

namespace tarn::objects {
namespace {

using characters::RootTransform;
using orvix::be;

struct V3 {
  float x, y, z;
};

constexpr float kStartLength = 10.0f;

class BlendAccumulatorsTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    dst_ = core::NewLockedZeroed(sizeof(RootTransform));
    src_ = core::NewLockedZeroed(sizeof(RootTransform));
    length_ = core::NewLockedZeroed(sizeof(float));
  }
  // dst at vector d with the identity rotation, src at vector s with rotation q, the accumulator
  // at kStartLength.
  void Set(V3 d, V3 s, math::Quat q = {0.0f, 0.0f, 0.0f, 1.0f}) {
    Dst().translation = {d.x, d.y, d.z};
    Dst().rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    Src().translation = {s.x, s.y, s.z};
    Src().rotation = q;
    At<be<float>>(length_) = kStartLength;
  }
  void Blend(uint32_t mode, float w) { BlendAccumulate(mode, dst_, src_, length_, w); }
  RootTransform& Dst() { return At<RootTransform>(dst_); }
  RootTransform& Src() { return At<RootTransform>(src_); }
  V3 Vector() { return {Dst().translation.x, Dst().translation.y, Dst().translation.z}; }
  float Length() { return At<be<float>>(length_); }

  uint32_t dst_ = 0, src_ = 0, length_ = 0;
};

TEST_F(BlendAccumulatorsTest, LinearModesAddTheWeightedVectorAndModeOneItsLength) {
  struct Case {
    const char* name;
    uint32_t mode;
    V3 src;
    float w;
    V3 expected;
    float length;
  };
  // dst (1, 2, 3); src (3, 4, 0), |src| = 5, or the zero vector.
  const V3 s{3.0f, 4.0f, 0.0f}, zero{0.0f, 0.0f, 0.0f};
  const Case cases[] = {
      {"mode 0, w", kBlendAddLinear, s, 0.5f, {2.5f, 4.0f, 3.0f}, kStartLength},
      {"mode 0, -w", kBlendAddLinear, s, -0.5f, {-0.5f, 0.0f, 3.0f}, kStartLength},
      {"mode 0, 0", kBlendAddLinear, s, 0.0f, {1.0f, 2.0f, 3.0f}, kStartLength},
      {"mode 0, a zero source", kBlendAddLinear, zero, 0.5f, {1.0f, 2.0f, 3.0f}, kStartLength},
      {"mode 1, w", kBlendAddLinearLength, s, 0.5f, {2.5f, 4.0f, 3.0f}, kStartLength + 2.5f},
      {"mode 1, -w adds the same length", kBlendAddLinearLength, s, -0.5f, {-0.5f, 0.0f, 3.0f}, kStartLength + 2.5f},
      {"mode 1, 0", kBlendAddLinearLength, s, 0.0f, {1.0f, 2.0f, 3.0f}, kStartLength},
      {"mode 1, a zero source", kBlendAddLinearLength, zero, -0.5f, {1.0f, 2.0f, 3.0f}, kStartLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set({1.0f, 2.0f, 3.0f}, c.src);
    Blend(c.mode, c.w);
    const V3 v = Vector();
    EXPECT_EQ(v.x, c.expected.x);
    EXPECT_EQ(v.y, c.expected.y);
    EXPECT_EQ(v.z, c.expected.z);
    EXPECT_EQ(Length(), c.length);
  }
}

TEST_F(BlendAccumulatorsTest, TheLinearAddIsFused) {
  // (1 + 2^-12)^2 - 1 is 2^-11 + 2^-24 exactly; a rounded product would lose the 2^-24.
  const float a = 1.0f + std::ldexp(1.0f, -12);
  const float fused = std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24);
  for (const uint32_t mode : {kBlendAddLinear, kBlendAddLinearLength}) {
    Set({-1.0f, 0.0f, 0.0f}, {a, 0.0f, 0.0f});
    Blend(mode, a);
    EXPECT_EQ(Vector().x, fused) << "mode " << mode;
  }
}

TEST_F(BlendAccumulatorsTest, ModeTwoSlerpsTheDirectionsAndAddsTheSourceLengthBySignedWeight) {
  struct Case {
    const char* name;
    V3 d, s;
    float w;
    V3 expected;  // unit length where both vectors are non-zero
    float length;
  };
  const float h = std::sqrt(0.5f);
  const Case cases[] = {
      {"weight 0 keeps dst's own direction", {0.0f, 4.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, 0.0f, {0.0f, 1.0f, 0.0f},
       kStartLength},
      {"weight 1 takes src's", {0.0f, 4.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, 1.0f, {1.0f, 0.0f, 0.0f}, kStartLength + 2.0f},
      {"half way", {0.0f, 4.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, 0.5f, {h, h, 0.0f}, kStartLength + 1.0f},
      {"a negative weight subtracts", {0.0f, 4.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, -0.5f, {-h, h, 0.0f},
       kStartLength - 1.0f},
      // The zero four-vector: sin((1 - w) pi / 2) of dst's direction.
      {"a zero source", {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 0.5f, {0.0f, 0.0f, h}, kStartLength},
      {"a zero destination", {0.0f, 0.0f, 0.0f}, {0.0f, 5.0f, 0.0f}, 0.5f, {0.0f, h, 0.0f}, kStartLength + 2.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(c.d, c.s);
    Blend(kBlendSlerpDirection, c.w);
    const V3 v = Vector();
    EXPECT_NEAR(v.x, c.expected.x, 1e-6f);
    EXPECT_NEAR(v.y, c.expected.y, 1e-6f);
    EXPECT_NEAR(v.z, c.expected.z, 1e-6f);
    EXPECT_EQ(Length(), c.length);
  }
}

TEST_F(BlendAccumulatorsTest, EveryModeAccumulatesTheRotationByTheWeight) {
  // A quarter turn about z from the identity: weight 1 takes it, weight 0 keeps the identity.
  const float h = std::sqrt(0.5f);
  for (const uint32_t mode : {kBlendAddLinear, kBlendAddLinearLength, kBlendSlerpDirection}) {
    for (const float w : {0.0f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", w " << w);
      Set({1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, h, h});
      Blend(mode, w);
      const math::Quat& q = Dst().rotation;
      EXPECT_NEAR(float(q.z), w == 0.0f ? 0.0f : h, 1e-6f);
      EXPECT_NEAR(float(q.w), w == 0.0f ? 1.0f : h, 1e-6f);
      EXPECT_EQ(float(Src().rotation.z), h) << "the source is read only";
    }
  }
}

TEST_F(BlendAccumulatorsTest, ModeThreeSelectsNoRoutineAndTheDispatchCallsNothing) {
  EXPECT_EQ(BlendAccumulatorRoutine(kBlendAddLinear), TARN_GUEST_ADDRESS(BlendAddLinear));
  EXPECT_EQ(BlendAccumulatorRoutine(kBlendAddLinearLength), TARN_GUEST_ADDRESS(BlendAddLinearLength));
  EXPECT_EQ(BlendAccumulatorRoutine(kBlendSlerpDirection), TARN_GUEST_ADDRESS(BlendSlerpDirection));
  for (const uint32_t mode : {uint32_t(kBlendNone), 4u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(BlendAccumulatorRoutine(mode), 0u);
    Set({1.0f, 2.0f, 3.0f}, {3.0f, 4.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f});
    const RootTransform before = Dst();
    Blend(mode, 0.5f);
    EXPECT_EQ(std::memcmp(&Dst(), &before, sizeof(RootTransform)), 0);
    EXPECT_EQ(Length(), kStartLength);
  }
}

}  // namespace
}  // namespace tarn::objects
