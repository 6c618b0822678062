// The world colour record natives through the VM's native-call path: the two parameters and the
// packed colour set, read and blended with the clamped weight (the title's weights at or below 0,
// past 1 and for NaN), the mode bits, and the answers without a world or colour record.
#include "game/natives/world_colour_record_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/app/world_record.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using app::WorldColourRecord;
using orvix::be;

// Checks the setters, getters and blends of a colour record that the natives reach through the
// current world's lighting. The clamp weights are read from guest memory, so SetUp must write them
// before a blend runs, and it links a zeroed record to the world. Tests then call a native and
// compare either its answer or the field it wrote. Low and high are 0.25 and 0.75 and not 0 and 1,
// which makes a clamped weight show in the result.
constexpr double kLow = 0.25, kHigh = 0.75;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class WorldColourRecordNativesTest : public test::WorldNativeTest {
 protected:
  void SetUp() override {
    WorldNativeTest::SetUp();
    // Guest memory is big-endian, hence the be wrapper. Without these two writes the clamp would
    // work with whatever the addresses hold.
    At<be<double>>(0x8209AD40) = kLow;
    At<be<double>>(0x8209ADA0) = kHigh;
    record_ = NewZeroed(sizeof(WorldColourRecord));
    World().lighting.colour = record_;
  }
  // Goes to the record by its own address and not through the world, so it still works after a
  // test has unlinked the record or removed the world.
  WorldColourRecord& R() { return At<WorldColourRecord>(record_); }
  uint32_t record_ = 0;
};

TEST_F(WorldColourRecordNativesTest, TheWeightIsClampedToTheTitlesWeights) {
  // A weight of exactly 1 passes unchanged, but 1.0001 drops to 0.75, so the result is not
  // monotonic at the upper end. Negative zero counts as zero, and NaN takes the high weight.
  struct Case {
    float weight;
    double used;
  } cases[] = {{0.0f, kLow}, {-0.0f, kLow}, {-3.0f, kLow}, {0.5f, 0.5}, {1.0f, 1.0}, {1.0001f, kHigh}, {kNaN, kHigh}};
  for (const Case& c : cases) EXPECT_EQ(TitleClampToUnit(c.weight), c.used) << c.weight;
}

TEST_F(WorldColourRecordNativesTest, ParametersAreSetReadAndBlended) {
  struct Param {
    uint32_t set, get, blend;
    // A pointer to member lets one loop run the same checks on both parameters, each with its own
    // three natives.
    be<float> WorldColourRecord::*field;
  } params[] = {
      {TARN_GUEST_ADDRESS(NativeSetWorldColourParamA), TARN_GUEST_ADDRESS(NativeGetWorldColourParamA),
       TARN_GUEST_ADDRESS(NativeBlendWorldColourParamA), &WorldColourRecord::fade_zero},
      {TARN_GUEST_ADDRESS(NativeSetWorldColourParamB), TARN_GUEST_ADDRESS(NativeGetWorldColourParamB),
       TARN_GUEST_ADDRESS(NativeBlendWorldColourParamB), &WorldColourRecord::lighting_value},
  };
  for (const Param& p : params) {
    Call(p.set, {3.5f});
    EXPECT_EQ(float(R().*p.field), 3.5f);
    EXPECT_EQ(CallFloat(p.get), 3.5f);
    Call(p.blend, {2.0f, 10.0f, 0.25f});
    EXPECT_EQ(float(R().*p.field), 4.0f) << "0.75 x 2 + 2.5";
    // A weight of 0 does not give back the first value, 2; it blends with 0.25 and lands on 4
    // again.
    Call(p.blend, {2.0f, 10.0f, 0.0f});  // the low weight, 0.25
    EXPECT_EQ(float(R().*p.field), 4.0f);
    // With 0.75 the sum is 0.25 x 2 + 0.75 x 10 = 0.5 + 7.5 = 8.
    Call(p.blend, {2.0f, 10.0f, 2.0f});  // the high weight, 0.75
    EXPECT_EQ(float(R().*p.field), 8.0f);
    // One rounding: 0.75 x from lies half an ulp above an even value, and the tiny p decides.
    const float from = 1.0f + 0x1.8p-22f, to = 0x1p-28f;
    // 0.75 x from is 0.75 + 4.5 units of 2^-24. Rounded on its own it would go to the even 4, and
    // the added 2^-30 would then be lost. Rounded once at the end, the sum lies just above the
    // half and goes to 5, so the blend must be a fused multiply-add.
    Call(p.blend, {from, to, 0.25f});
    EXPECT_EQ(float(R().*p.field), 0.75f + 5 * 0x1p-24f) << "not " << 0.75f * from + to * 0.25f;
  }
  EXPECT_EQ(float(R().fade_full), 0.0f) << "the field between them is not touched";
}

TEST_F(WorldColourRecordNativesTest, PackedColoursKeepAlphaFullAndBlendEachChannelTowardZero) {
  // The top byte 0x12 is dropped and replaced by 0xFF.
  Call(TARN_GUEST_ADDRESS(NativeSetWorldPackedColour), {0x12345678u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetWorldPackedColour), {}), 0xFF345678u);
  // Channels are cut toward zero, not rounded: 255 x 0.25 = 63.75 gives 0x3F and 255 x 0.75 =
  // 191.25 gives 0xBF. Alpha is full in each result, whatever the inputs carry there.
  struct Case {
    uint32_t from, to;
    float weight;
    uint32_t stored;
  } cases[] = {
      {0x00000000u, 0x00FF8000u, 0.5f, 0xFF7F4000u},  // 127.5 and 64 truncated
      {0xAA000000u, 0x11FF8000u, 0.5f, 0xFF7F4000u},  // alpha bits ignored
      {0x00FF8000u, 0x00000000u, 0.5f, 0xFF7F4000u},
      {0x00102030u, 0x00FFFFFFu, 1.0f, 0xFFFFFFFFu},
      {0x00000000u, 0x00FFFFFFu, 0.0f, 0xFF3F3F3Fu},  // the low weight
      {0x00000000u, 0x00FFFFFFu, kNaN, 0xFFBFBFBFu},  // the high weight
  };
  for (const Case& c : cases) {
    Call(TARN_GUEST_ADDRESS(NativeBlendWorldPackedColour), {c.from, c.to, c.weight});
    EXPECT_EQ(uint32_t(R().word), c.stored) << std::hex << c.from << " " << c.to << " " << c.weight;
  }
}

TEST_F(WorldColourRecordNativesTest, TheModeIsTheLowTwoBits) {
  // 0xFE ends in the bits 10, so the mode is 2 and the six set bits above it must be masked off.
  R().fade = 0xFE;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetWorldColourMode), {}), 2u);
}

TEST_F(WorldColourRecordNativesTest, WithoutWorldOrRecordNothingChangesAndTheGettersAnswerTheirNeutralValues) {
  // The first pass keeps the world and removes its record, the second removes the world too, so
  // the two null checks are reached separately.
  for (const bool no_world : {false, true}) {
    if (no_world) {
      *app::kCurrentWorld = 0;
    } else {
      World().lighting.colour = 0;
    }
    Call(TARN_GUEST_ADDRESS(NativeSetWorldColourParamA), {3.0f});
    Call(TARN_GUEST_ADDRESS(NativeBlendWorldColourParamB), {1.0f, 2.0f, 0.5f});
    Call(TARN_GUEST_ADDRESS(NativeSetWorldPackedColour), {0x123456u});
    Call(TARN_GUEST_ADDRESS(NativeBlendWorldPackedColour), {0u, 0xFFFFFFu, 0.5f});
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetWorldColourParamA)), 0.0f);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetWorldColourParamB)), 0.0f);
    // The neutral colour is all ones, opaque white, unlike the zeros of the other getters.
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetWorldPackedColour), {}), 0xFFFFFFFFu);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetWorldColourMode), {}), 0u);
  }
  // The record was zeroed in SetUp and is still readable, so zeros here show that none of the
  // withheld writes reached it.
  EXPECT_EQ(float(R().fade_zero), 0.0f);
  EXPECT_EQ(uint32_t(R().word), 0u);
}

}  // namespace
}  // namespace tarn::natives
