// The periodic gate of the band-pass effect: the fill and scale-and-flip patterns over a period
// and across blocks, every channel alike, modes that are refused after the period update, a
// frequency change that keeps the phase, and the periods of zero frames (frequency 0, negative,
// infinite, NaN, above the rate; no rate) or of a zero half, which gate nothing and give no NaN;
// periods, halves and positions that the guest wrote itself, and a plane across the high view's seam.
#include "game/sound/effects/periodic_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "orvix/memory/memory.h"
#include "tests/game/sound/effect_block_fixture.h"

namespace tarn::sound {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kLevel = 0.5f;

class PeriodicGateTest : public test::EffectBlockTest {
 protected:
  void SetUp() override {
    EffectBlockTest::SetUp();
    gate_ = core::NewLockedZeroed(sizeof(GateState));
  }
  GateState& G() { return At<GateState>(gate_); }
  // A new frequency for the next run.
  void Ask(uint32_t mode, float frequency) {
    G().mode = mode;
    G().frequency = frequency;
    G().changed = 1;
  }
  uint32_t Level(uint32_t channels, uint32_t frames, uint32_t rate = kRate) {
    return NewBlock(channels, frames, [](uint32_t, uint32_t) { return kLevel; }, rate);
  }

  uint32_t gate_ = 0;
};

TEST_F(PeriodicGateTest, TheModesGateTheFirstHalfOfEveryCycleInEveryChannel) {
  // 10 Hz at 48,000 frames per second: a period of 4,800 frames, positions 0 to 4,800.
  struct Case {
    const char* name;
    uint32_t mode;
    float first_half, second_half;
  };
  const Case cases[] = {
      {"fill", kGateFill, kGateFillValue, kLevel},
      {"scale and flip", kGateScaleAndFlip, kLevel / 2400.0f, -(kLevel / 2400.0f)},
  };
  constexpr uint32_t kFrames = 4802;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ask(c.mode, 10.0f);
    G().position = 0;
    const uint32_t block = Level(2, kFrames);
    ASSERT_EQ(GateProcess(gate_, block), 0);
    EXPECT_EQ(G().period, 4800u);
    EXPECT_EQ(G().half, 2400u);
    EXPECT_EQ(G().changed, 0u);
    for (uint32_t ch = 0; ch < 2; ++ch) {
      const std::vector<float> plane = Plane(block, ch);
      for (uint32_t f = 0; f < kFrames; ++f) {
        const uint32_t position = f % 4801;
        ASSERT_EQ(plane[f], position < 2400 ? c.first_half : c.second_half) << "channel " << ch << ", frame " << f;
      }
    }
    EXPECT_EQ(G().position, 1u) << "the walk wrapped once, at the end of the cycle";
  }
}

TEST_F(PeriodicGateTest, ThePositionCarriesOverBlocksAndIsReducedWithoutChannels) {
  Ask(kGateFill, 10.0f);
  const uint32_t whole = Level(1, 6000);
  ASSERT_EQ(GateProcess(gate_, whole), 0);
  const uint32_t position = G().position;
  Ask(kGateFill, 10.0f);
  G().position = 0;
  const uint32_t first = Level(1, 3000), second = Level(1, 3000);
  ASSERT_EQ(GateProcess(gate_, first), 0);
  EXPECT_EQ(G().position, 3000u);
  ASSERT_EQ(GateProcess(gate_, second), 0);
  EXPECT_EQ(G().position, position);
  for (uint32_t f = 0; f < 6000; ++f) {
    const float pieces = f < 3000 ? float(Sample(first, 0, f)) : float(Sample(second, 0, f - 3000));
    ASSERT_EQ(pieces, float(Sample(whole, 0, f))) << f;
  }
  G().position = 5000;  // past the period: kept, reduced, when there is nothing to walk
  ASSERT_EQ(GateProcess(gate_, Level(0, 16)), 0);
  EXPECT_EQ(G().position, 200u);
}

TEST_F(PeriodicGateTest, OtherModesAreRefusedAfterThePeriodUpdate) {
  for (const uint32_t mode : {2u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(mode);
    Ask(mode, 10.0f);
    const uint32_t block = Level(1, 8);
    EXPECT_EQ(GateProcess(gate_, block), int32_t(kEffectBlockRefused));
    EXPECT_EQ(G().period, 4800u) << "the period was derived first";
    EXPECT_EQ(G().changed, 0u);
    G().position = 77;
    EXPECT_EQ(GateProcess(gate_, block), int32_t(kEffectBlockRefused));
    EXPECT_EQ(G().position, 77u) << "a refused block does not move the position";
    for (const float v : Plane(block, 0)) EXPECT_EQ(v, kLevel);
  }
}

TEST_F(PeriodicGateTest, AFrequencyChangeKeepsThePhase) {
  Ask(kGateFill, 10.0f);
  ASSERT_EQ(GateProcess(gate_, Level(1, 1200)), 0);
  ASSERT_EQ(G().position, 1200u);
  Ask(kGateFill, 20.0f);
  const uint32_t block = Level(1, 1000);
  ASSERT_EQ(GateProcess(gate_, block), 0);
  EXPECT_EQ(G().period, 2400u);
  EXPECT_EQ(G().half, 1200u);
  // From position 600 of 2,400: 600 more filled frames, then the second half.
  for (uint32_t f = 0; f < 1000; ++f) ASSERT_EQ(Sample(block, 0, f), f < 600 ? kGateFillValue : kLevel) << f;
  EXPECT_EQ(G().position, 1600u);
}

TEST_F(PeriodicGateTest, PeriodsOfNoFramesOrNoHalfGateNothing) {
  struct Case {
    const char* name;
    uint32_t rate;
    float frequency;
    uint32_t period, position;
  };
  const Case cases[] = {
      {"frequency 0", kRate, 0.0f, 0, 0},
      {"a negative frequency", kRate, -10.0f, 0, 0},
      {"an infinite frequency", kRate, kInf, 0, 0},
      {"a NaN frequency", kRate, kNaN, 0, 0},
      {"above the rate", kRate, 96000.0f, 0, 0},
      {"no rate", 0, 10.0f, 0, 0},
      {"one frame: a half of 0", kRate, 30000.0f, 1, 0},
  };
  for (const Case& c : cases) {
    for (const uint32_t mode : {kGateFill, kGateScaleAndFlip}) {
      SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode);
      // From a running period with a position, so that the rescale meets the new period.
      Ask(mode, 10.0f);
      G().position = 0;
      ASSERT_EQ(GateProcess(gate_, Level(1, 123)), 0);
      Ask(mode, c.frequency);
      const uint32_t block = Level(2, 64, c.rate);
      EXPECT_EQ(GateProcess(gate_, block), 0);
      EXPECT_EQ(G().period, c.period);
      EXPECT_EQ(G().half, 0u);
      EXPECT_EQ(G().position, c.position);
      for (uint32_t ch = 0; ch < 2; ++ch)
        for (const float v : Plane(block, ch)) ASSERT_EQ(v, kLevel);
      // And back to a real period: nothing divides by the empty one.
      Ask(mode, 10.0f);
      if (c.period == 0) G().position = 9;  // a position left over an empty period
      const uint32_t after = Level(1, 4);
      EXPECT_EQ(GateProcess(gate_, after), 0);
      EXPECT_EQ(G().period, 4800u);
      EXPECT_EQ(G().position, 4u) << "the walk started from position 0";
      for (const float v : Plane(after, 0)) EXPECT_TRUE(std::isfinite(v) && v != kLevel);
    }
  }
}

// The walk frame by frame: gate below the half, then step, wrapping past the period.
struct WalkModel {
  uint32_t mode, period, half, p;
  float Step(float x) {
    float y = x;
    if (mode == kGateFill) {
      if (p < half) y = kGateFillValue;
    } else {
      const float scaled = x / float(half);
      y = p < half ? scaled : -scaled;
    }
    ++p;
    if (p > period) p = 0;
    return y;
  }
};

TEST_F(PeriodicGateTest, StatesTheGuestWroteWalkAsFrameByFrame) {
  // The period, half and position as the guest left them, without a new frequency.
  struct Case {
    const char* name;
    uint32_t period, half, position, frames;
  };
  const Case cases[] = {
      {"short periods, many cycles a block", 3, 1, 2, 50},
      {"a half of the whole period", 7, 7, 0, 40},
      {"a half past the period", 5, 9, 3, 40},
      {"a position past the period", 10, 5, 25, 30},
      {"the last position there is", 10, 5, 0xFFFFFFFF, 30},
      {"a position past the period below a half past it", 4, 1000, 600, 20},
  };
  for (const Case& c : cases) {
    for (const uint32_t mode : {kGateFill, kGateScaleAndFlip}) {
      SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode);
      G().mode = mode;
      G().changed = 0;
      G().period = c.period;
      G().half = c.half;
      G().position = c.position;
      const uint32_t block = NewBlock(2, c.frames, [](uint32_t ch, uint32_t f) { return float(ch * 100 + f + 1); });
      ASSERT_EQ(GateProcess(gate_, block), 0);
      WalkModel model{};
      for (uint32_t ch = 0; ch < 2; ++ch) {
        model = {mode, c.period, c.half, c.position};
        for (uint32_t f = 0; f < c.frames; ++f) {
          ASSERT_EQ(float(Sample(block, ch, f)), model.Step(float(ch * 100 + f + 1)))
              << "channel " << ch << ", frame " << f;
        }
      }
      EXPECT_EQ(G().position, model.p % c.period);
    }
  }
}

// Guest addresses from 0xE0000000 on sit one page further on the host: a plane across that seam is
// gated on both sides of it.
TEST_F(PeriodicGateTest, APlaneAcrossTheHighViewsSeamIsGatedOnBothSides) {
  constexpr uint32_t kSeam = orvix::memory::kHighViewStart;
  ASSERT_TRUE(memory().Commit(kSeam - 0x1000, 0x1000));
  ASSERT_TRUE(memory().Commit(kSeam, 0x1000));
  constexpr uint32_t kFrames = 12;
  const uint32_t block = Level(1, kFrames);
  At<SoundEffectBuffer>(block).samples = kSeam - 4 * 5;  // five frames below the seam, seven above
  for (uint32_t f = 0; f < kFrames; ++f) Sample(block, 0, f) = float(f + 1);
  G().mode = kGateScaleAndFlip;
  G().changed = 0;
  G().period = 5;
  G().half = 2;
  G().position = 0;
  ASSERT_EQ(GateProcess(gate_, block), 0);
  WalkModel model{kGateScaleAndFlip, 5, 2, 0};
  for (uint32_t f = 0; f < kFrames; ++f) ASSERT_EQ(float(Sample(block, 0, f)), model.Step(float(f + 1))) << f;
  EXPECT_EQ(G().position, model.p);
}

TEST_F(PeriodicGateTest, ABlockPastGuestMemoryIsRefused) {
  Ask(kGateFill, 10.0f);
  const uint32_t block = Level(1, 4);
  At<SoundEffectBuffer>(block).samples = 0xFFFFFFF8;
  EXPECT_EQ(GateProcess(gate_, block), int32_t(kEffectBlockRefused));
}

}  // namespace
}  // namespace tarn::sound
