// The current object's loaded-record natives and the world colour natives through the VM's
// native-call path: the colour kept times the intensity across intensity changes, the ranges and
// the radius that follows them, the packed values, bytes and flag; an object without record and
// an intensity of 0 leave everything as it was; colours packed and unpacked by the title's
// constants, one slot or all six.
#include "game/natives/current_record_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/app/world_colours.h"
#include "game/app/world_record.h"
#include "game/render/lights/loaded_record.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using orvix::be;
using render::LoadedRecord;

// Runs the record natives against a record hung on the current object, and the colour natives
// against a colour record hung on the world. SetUp writes the constants the natives use to their
// guest addresses and gives the record an intensity of 2 and a range of 1 to 10, which the
// expected numbers below are worked out from. Each test then calls natives by guest address and
// compares the record's fields or the value returned. The colour fixture builds on the record
// fixture because it needs the same constants, the alpha among them.
constexpr float kGap = 0.5f;
constexpr float kRadiusFactor = 1.5f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class CurrentRecordNativesTest : public test::WorldNativeTest {
 protected:
  void SetUp() override {
    WorldNativeTest::SetUp();
    K(0x8209AE60) = kGap;
    K(0x8209ADB0) = kRadiusFactor;
    K(0x8209AE3C) = 65535.0f;
    At<be<uint32_t>>(0x8209AFB0) = 0x4B0000C0;  // alpha 0xC0
    record_ = NewZeroed(sizeof(LoadedRecord));
    Extension(current_).loaded_record = record_;
    // Not 0, because the scale setter divides by the old intensity and the vector getter by the
    // current one.
    R().intensity = 2.0f;
    R().near_range = 1.0f;
    R().far_range = 10.0f;
  }
  // A big-endian float at a fixed guest address, so an assignment stores the byte order the
  // natives read.
  be<float>& K(uint32_t address) { return At<be<float>>(address); }
  LoadedRecord& R() { return At<LoadedRecord>(record_); }
  void Run(uint32_t routine, std::vector<test::NativeArg> args) { Call(routine, std::move(args)); }

  uint32_t record_ = 0;
};

TEST_F(CurrentRecordNativesTest, TheVectorIsStoredTimesTheScaleAndReadBackAcrossScaleChanges) {
  // The intensity is 2, so (1, 2, 3) is stored as (2, 4, 6); alpha is set to 1 and not scaled.
  Run(TARN_GUEST_ADDRESS(NativeSetRecordVector), {1.0f, 2.0f, 3.0f});
  EXPECT_EQ(float(R().colour.r), 2.0f);
  EXPECT_EQ(float(R().colour.b), 6.0f);
  EXPECT_EQ(float(R().colour.a), 1.0f);
  // The colour is multiplied by new over old, 8 / 2 = 4, so green goes from 4 to 16. Reading
  // divides by 8 and gives 2 again.
  Run(TARN_GUEST_ADDRESS(NativeSetRecordScale), {8.0f});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetRecordScale)), 8.0f);
  EXPECT_EQ(float(R().colour.g), 16.0f);
  const uint32_t out = NewVec({9, 9, 9});
  Run(TARN_GUEST_ADDRESS(NativeGetRecordVector), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{1.0f, 2.0f, 3.0f}));
}

TEST_F(CurrentRecordNativesTest, AZeroScaleKeepsTheStoredVectorAndTheCallersOut) {
  Run(TARN_GUEST_ADDRESS(NativeSetRecordVector), {1.0f, 2.0f, 3.0f});
  Run(TARN_GUEST_ADDRESS(NativeSetRecordScale), {0.0f});
  EXPECT_EQ(float(R().intensity), 0.0f);
  EXPECT_EQ(float(R().colour.r), 0.0f) << "0 times the old ratio: still finite";
  // The colour is 0 by now, and a 0 could not show whether the next call kept it.
  R().colour.r = 5.0f;
  Run(TARN_GUEST_ADDRESS(NativeSetRecordScale), {4.0f});  // from a stored 0: the ratio is infinite
  EXPECT_EQ(float(R().colour.r), 5.0f);
  EXPECT_EQ(float(R().intensity), 4.0f);
  // Set directly in the record: through the setter the colour would be multiplied by 0 / 4, and
  // the 5 checked below would be lost.
  R().intensity = 0.0f;
  const uint32_t out = NewVec({7, 8, 9});
  Run(TARN_GUEST_ADDRESS(NativeGetRecordVector), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{7, 8, 9}));
  Run(TARN_GUEST_ADDRESS(NativeSetRecordScale), {kNaN});
  EXPECT_EQ(float(R().colour.r), 5.0f);
  Run(TARN_GUEST_ADDRESS(NativeGetRecordVector), {0u});  // no vector: nothing written
}

TEST_F(CurrentRecordNativesTest, TheLimitsKeepTheirGapAndTheRadiusFollowsTheUpperOne) {
  struct Case {
    bool upper;
    float v, near, far;
    const char* name;
  } cases[] = {
      {false, 10.0f, 9.5f, 10.0f, "lower at the upper: the upper less the gap"},
      {false, 9.9f, 9.9f, 10.0f, "lower just below: kept even inside the gap"},
      {false, kNaN, kNaN, 10.0f, "a NaN lower is stored as it is"},
      {true, 0.5f, 1.0f, 1.5f, "upper at or below the lower: lower plus gap; radius from the lower"},
      {true, 4.0f, 1.0f, 4.0f, "radius t above the upper"},
      {true, 0.8f, 1.0f, 1.5f, "radius t = 1.2 above the lower, at or below the new upper 1.5: upper plus gap"},
  };
  for (const Case& k : cases) {
    // Each case starts from the range 1 to 10, since the setters change the record that the next
    // case uses.
    R().near_range = 1.0f;
    R().far_range = 10.0f;
    R().outer_radius = 0.0f;
    Run(k.upper ? TARN_GUEST_ADDRESS(NativeSetRecordUpperLimit) : TARN_GUEST_ADDRESS(NativeSetRecordLowerLimit), {k.v});
    // A NaN is not equal to itself, so it needs its own check.
    if (std::isnan(k.near)) {
      EXPECT_TRUE(std::isnan(float(R().near_range))) << k.name;
    } else {
      EXPECT_EQ(float(R().near_range), k.near) << k.name;
    }
    EXPECT_EQ(float(R().far_range), k.far) << k.name;
    if (!k.upper) continue;
    // The radius comes from the value asked for, not from the limit stored. For 0.8 the upper
    // limit becomes 1 + 0.5 = 1.5, but t is 0.8 * 1.5 = 1.2; that is above 1 and not above 1.5, so
    // the radius is 1.5 + 0.5 = 2.
    const float t = k.v * kRadiusFactor;
    const float expected = t <= k.near ? k.near + kGap : t <= k.far ? k.far + kGap : t;
    EXPECT_EQ(float(R().outer_radius), expected) << k.name;
  }
}

TEST_F(CurrentRecordNativesTest, FractionsBytesAndTheFlag) {
  struct Case {
    float a;
    uint16_t value;
  } cases[] = {{0.0f, 0}, {-1.0f, 0}, {1.0f, 0xFFFF}, {2.0f, 0xFFFF}, {0.5f, 32767}, {kNaN, 0}};
  // The first argument is held to 0..1, multiplied by 65535 and cut to a whole number: 0.5 gives
  // 32767.5 and so 32767. A NaN ends up as 0.
  for (const Case& k : cases) {
    Run(TARN_GUEST_ADDRESS(NativeSetRecordFraction), {k.a, 1.0f});
    EXPECT_EQ(R().other_word, k.value) << k.a;
  }
  // The level comes from the second argument, which was 1 in each case above; with 0 it becomes 0.
  EXPECT_NE(R().packed_level, 0u);
  Run(TARN_GUEST_ADDRESS(NativeSetRecordFraction), {0.5f, 0.0f});
  EXPECT_EQ(R().packed_level, 0u);

  // Only the low byte of an argument is stored, so 0x101 arrives as 1.
  Run(TARN_GUEST_ADDRESS(NativeSetRecordBytes), {0x101u, 2u, 3u, 0xFFu});
  EXPECT_EQ(R().cascade_update[0], 1u);
  EXPECT_EQ(R().cascade_update[3], 0xFFu);

  R().type = render::LightType::kNoRange;
  // Another flag is set beforehand to show that the setter changes its own bit only.
  R().flags = render::LightFlags::kCascades;
  // The argument is a truth value, not a mask: 2 sets the flag just as 1 would.
  Run(TARN_GUEST_ADDRESS(NativeSetRecordFlag), {2u});
  EXPECT_EQ(R().flags, render::LightFlags::kCascades | kScriptRecordFlag);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeTestRecordFlag), {}), 1u);
  Run(TARN_GUEST_ADDRESS(NativeSetRecordFlag), {0x100u});  // only the low byte counts
  EXPECT_EQ(R().flags, render::LightFlags::kCascades);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeTestRecordFlag), {}), 0u);
}

TEST_F(CurrentRecordNativesTest, AnObjectWithoutRecordChangesNothingAndReadsZero) {
  // An object that has no record, then no current object at all.
  for (const uint32_t object : {NewObject(objects::ObjectTypeBits::kPlaced), 0u}) {
    SetCurrent(object);
    // The record still exists but belongs to the former object; comparing all its bytes shows a
    // write to any field.
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&R()), reinterpret_cast<uint8_t*>(&R() + 1));
    Run(TARN_GUEST_ADDRESS(NativeSetRecordVector), {1.0f, 2.0f, 3.0f});
    Run(TARN_GUEST_ADDRESS(NativeSetRecordScale), {3.0f});
    Run(TARN_GUEST_ADDRESS(NativeSetRecordLowerLimit), {3.0f});
    Run(TARN_GUEST_ADDRESS(NativeSetRecordUpperLimit), {3.0f});
    Run(TARN_GUEST_ADDRESS(NativeSetRecordFraction), {0.5f, 1.0f});
    Run(TARN_GUEST_ADDRESS(NativeSetRecordBytes), {1u, 2u, 3u, 4u});
    Run(TARN_GUEST_ADDRESS(NativeSetRecordFlag), {1u});
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&R()), reinterpret_cast<uint8_t*>(&R() + 1)), before);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetRecordScale)), 0.0f);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeTestRecordFlag), {}), 0u);
    const uint32_t out = NewVec({7, 8, 9});
    Run(TARN_GUEST_ADDRESS(NativeGetRecordVector), {out});
    // Without a record the getter writes zeros, unlike an intensity of 0, which leaves the
    // caller's vector alone.
    EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0}));
  }
}

// Adds a zeroed colour record to the world; its slots start at 0, so a slot that was not meant to
// be written shows up.
class WorldColourNativesTest : public CurrentRecordNativesTest {
 protected:
  void SetUp() override {
    CurrentRecordNativesTest::SetUp();
    colours_ = NewZeroed(sizeof(app::WorldColourRecord));
    World().lighting.colour = colours_;
  }
  app::ColourSlot& Slot(uint32_t i) { return At<app::WorldColourRecord>(colours_).slots[i]; }
  uint32_t colours_ = 0;
};

TEST_F(WorldColourNativesTest, AColourSetsOneSlotOrAllSixAndReadsBackPacked) {
  // Red 1, green 0.5 (127.5 rounds to even), blue 0, at index 3 in position 3.
  Call(TARN_GUEST_ADDRESS(NativeSetWorldColour), {1.0f, 0.5f, 0.0f, 3u});
  EXPECT_EQ(float(Slot(3).red), 1.0f);
  // Written as a product with 1 / 255 because the comparison is exact, and a division by 255 could
  // round differently in the last bit.
  EXPECT_EQ(float(Slot(3).green), 128.0f * (1.0f / 255.0f));
  EXPECT_EQ(float(Slot(3).blue), 0.0f);
  EXPECT_EQ(float(Slot(3).alpha), 192.0f * (1.0f / 255.0f));
  EXPECT_EQ(float(Slot(0).red), 0.0f) << "one slot only";
  // Packed from the top byte down as alpha C0, red FF, green 80 (128) and blue 00.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetWorldColour), {3u}), 0xC0FF8000u);

  // Both indices lie past the six slots, 0..5, and make the setter write all of them.
  for (const uint32_t index : {6u, 0xFFFFFFFFu}) {
    Call(TARN_GUEST_ADDRESS(NativeSetWorldColour), {0.0f, 0.0f, 1.0f, index});
    for (uint32_t i = 0; i < app::kWorldColourSlotCount; ++i) EXPECT_EQ(float(Slot(i).blue), 1.0f) << index << " " << i;
  }
  // Red now differs between slot 0 and the others, so the packed value below can only have come
  // from slot 0.
  Slot(0).red = 1.0f;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetWorldColour), {6u}), 0xC0FF00FFu) << "past the slots: slot 0";
}

TEST_F(WorldColourNativesTest, WithoutAColourRecordNothingIsWrittenAndTheColourIsZero) {
  World().lighting.colour = 0;
  Call(TARN_GUEST_ADDRESS(NativeSetWorldColour), {1.0f, 1.0f, 1.0f, 0u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetWorldColour), {0u}), 0u);
  *app::kCurrentWorld = 0;
  Call(TARN_GUEST_ADDRESS(NativeSetWorldColour), {1.0f, 1.0f, 1.0f, 0u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetWorldColour), {0u}), 0u);
  // Slot goes through colours_ and not through the world, so the record can still be read after
  // the world pointer is cleared.
  EXPECT_EQ(float(Slot(0).red), 0.0f);
}

}  // namespace
}  // namespace tarn::natives
