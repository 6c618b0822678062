// The animation record natives called through the VM's native-call path: the record's fields,
// speed and period, clip queries by id, and what every one of them does without a record.
#include "game/natives/anim_holder_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "tests/game/natives/anim_native_fixture.h"

namespace tarn::natives {
namespace {

using characters::AnimTrackKind;
using test::EntryDesc;

// The tests put values into the current object's animation record, call a native and check either
// its result or the record's fields. Clip queries go one step further, from the record to its bank
// or bank set and from there to a clip by id. Several arguments carry bits above the width the
// native uses, to pin down where they are cut. The last test repeats the calls on objects that
// have no record and then confirms that the original one kept its value.
class AnimHolderNativesTest : public test::AnimNativeTest {};

TEST_F(AnimHolderNativesTest, FlagTagLevelAndOptionBytes) {
  // Each row names a record field by member pointer, with its value before and after one call. For
  // the flags, the second argument is cleared before the first is set: (0xFF & ~0x0F) | 0x05 =
  // 0xF5. The level goes into the top two bits, so 5 & 3 = 1 turns 0x3A into 0x7A. The option is
  // bit 0x10, driven by the argument's low byte: 256 has a low byte of 0 and clears it, 2 sets it.
  struct Case {
    const char* what;
    uint32_t routine;
    std::vector<test::NativeArg> args;
    uint8_t characters::AnimRecord::*field;
    uint8_t before, after;
  } cases[] = {
      {"change 5/F", TARN_GUEST_ADDRESS(NativeAnimHolderChangeFlags), {0x05u, 0x0Fu}, &characters::AnimRecord::state_flags, 0xFF, 0xF5},
      {"change 1/0", TARN_GUEST_ADDRESS(NativeAnimHolderChangeFlags), {0x101u, 0x100u}, &characters::AnimRecord::state_flags, 0x00, 0x01},
      {"level 5", TARN_GUEST_ADDRESS(NativeAnimHolderSetLevel), {5u}, &characters::AnimRecord::skeleton_flags, 0x3A, 0x7A},
      {"option 256", TARN_GUEST_ADDRESS(NativeAnimHolderSetOption), {256u}, &characters::AnimRecord::skeleton_flags, 0xFF, 0xEF},
      {"option 2", TARN_GUEST_ADDRESS(NativeAnimHolderSetOption), {2u}, &characters::AnimRecord::skeleton_flags, 0x00, 0x10},
      {"tag", TARN_GUEST_ADDRESS(NativeAnimHolderSetTag), {0x1234u}, &characters::AnimRecord::motion_mode, 0x00, 0x34},
  };
  for (const Case& c : cases) {
    Holder().*c.field = c.before;
    Call(c.routine, c.args);
    EXPECT_EQ(Holder().*c.field, c.after) << c.what;
  }
  // This depends on the tag row being the last to write motion_mode, which left 0x1234 cut to
  // 0x34.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimHolderGetTag), {}), 0x34u);
  Holder().state_flags = 0xFF;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimHolderTestFlags), {0u}), 0u) << "mask 0";
  // The low byte 0x80 meets a set flag, and the answer is 1 and not the masked value 0x80.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimHolderTestFlags), {0x180u}), 1u);
  Holder().state_flags = 0x01;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimHolderTestFlags), {0x102u}), 0u) << "only the low byte of the mask";
}

TEST_F(AnimHolderNativesTest, SignalVectorsSpeedAndFactor) {
  // Taking the signal moves event_flags into state80 and leaves 0 behind. The move happens even
  // when nothing is pending, so the second take overwrites the 7 with 0.
  Holder().event_flags = 7;
  Call(TARN_GUEST_ADDRESS(NativeAnimHolderTakeSignal), {});
  EXPECT_EQ(Holder().state80, 7);
  EXPECT_EQ(Holder().event_flags, 0);
  Call(TARN_GUEST_ADDRESS(NativeAnimHolderTakeSignal), {});
  EXPECT_EQ(Holder().state80, 0) << "a second take in a row latches 0";

  math::Store(Holder().root_velocity, {1, 2, 3});
  math::Store(Holder().root_rotation_rate, {-4, 5, -6});
  // The vector starts at a value neither getter should return, so a getter that wrote nothing
  // would fail.
  const uint32_t out = NewVec({9, 9, 9});
  Call(TARN_GUEST_ADDRESS(NativeAnimHolderGetVectorA), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{1, 2, 3}));
  Call(TARN_GUEST_ADDRESS(NativeAnimHolderGetVectorB), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{-4, 5, -6}));

  Call(TARN_GUEST_ADDRESS(NativeAnimHolderSetSpeed), {2.5f});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimHolderGetSpeed)), 2.5f);
  Call(TARN_GUEST_ADDRESS(NativeAnimHolderSetFactor), {0.75f});
  EXPECT_EQ(float(Holder().update_distance), 0.75f);
}

TEST_F(AnimHolderNativesTest, PeriodStoresItsReciprocalAndARandomPhaseBelowIt) {
  // The argument itself is kept in update_rate and its reciprocal, 1 / 4 = 0.25, in update_period.
  // The getter returns 4, the argument. The starting phase in update_clock is random, so it can be
  // checked against its range but not for a value.
  Call(TARN_GUEST_ADDRESS(NativeAnimHolderSetPeriod), {4.0f});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimHolderGetPeriod)), 4.0f);
  EXPECT_EQ(float(Holder().update_rate), 4.0f) << "+92";
  EXPECT_EQ(float(Holder().update_period), 0.25f) << "+88";
  EXPECT_GE(float(Holder().update_clock), 0.0f);
  EXPECT_LE(float(Holder().update_clock), 0.25f);
  // A period of 0 is the IEEE quotient: the rate is infinite, and so is a phase drawn above 0 (a
  // draw of exactly 0 gives NaN).
  Call(TARN_GUEST_ADDRESS(NativeAnimHolderSetPeriod), {0.0f});
  EXPECT_TRUE(std::isinf(float(Holder().update_period)));
  EXPECT_EQ(float(Holder().update_rate), 0.0f);
}

TEST_F(AnimHolderNativesTest, ClipQueriesByIdThroughTheBank) {
  const uint32_t plain = Clip(10, {{30, 30}, {15, 30}});
  // The weight group track is in the second entry alone, so the kind 5 query has to look beyond a
  // clip's first entry.
  const uint32_t weighted = Clip(10, {{10, 30, {AnimTrackKind::kBone}}, {10, 30, {AnimTrackKind::kBone, AnimTrackKind::kWeightGroup}}});
  const uint32_t empty = Clip(0, {});
  // The bank starts at id 10 and holds three clips, so ids 10 to 12 exist, with 9 and 13 just
  // outside. An id is cut to 16 bits: 0x1000A becomes 10 and is found.
  Holder().bank = Bank(10, {plain, weighted, empty});
  const uint32_t exists = TARN_GUEST_ADDRESS(NativeAnimChainExists);
  struct IdCase {
    uint32_t id, exists, kind5;
  } ids[] = {{10, 1, 0}, {11, 1, 1}, {12, 1, 0}, {9, 0, 0}, {13, 0, 0}, {0xFFFF, 0, 0}, {0x1000A, 1, 0}};
  for (const IdCase& c : ids) {
    EXPECT_EQ(Call(exists, {c.id}), c.exists) << c.id;
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimChainHasTrackKind5), {c.id}), c.kind5) << c.id;
  }
  const uint32_t duration = TARN_GUEST_ADDRESS(NativeAnimChainDuration);
  EXPECT_EQ(CallFloat(duration, {10u, 0u}), 1.5f) << "30/30 + 15/30";
  EXPECT_EQ(CallFloat(duration, {12u, 0u}), 0.0f) << "no entries";
  EXPECT_EQ(CallFloat(duration, {13u, 0u}), 0.0f) << "unknown id";
  // A non-zero flag divides the length by the record's rate, 1.5 / 2 = 0.75. The flag 0x100 has a
  // low byte of 0 and leaves 1.5 as it is.
  Holder().rate = 2.0f;
  EXPECT_EQ(CallFloat(duration, {10u, 0x100u}), 1.5f) << "only the flag's low byte counts";
  EXPECT_EQ(CallFloat(duration, {10u, 1u}), 0.75f);
  EXPECT_EQ(CallFloat(duration, {12u, 1u}), 0.0f);
  // The division is not guarded: 1.5 / 0 is infinite, and an unknown id with its length of 0 gives
  // 0 / 0, which is NaN.
  Holder().rate = 0.0f;
  EXPECT_TRUE(std::isinf(CallFloat(duration, {10u, 1u}))) << "a speed of 0: IEEE";
  EXPECT_TRUE(std::isnan(CallFloat(duration, {13u, 1u}))) << "kZero / 0";
}

TEST_F(AnimHolderNativesTest, EndIdOfTheBankOrTheBankSet) {
  const uint32_t end = TARN_GUEST_ADDRESS(NativeAnimChainTableEndId);
  // A record with neither bank nor set answers -1, while an object without a record answers 0, as
  // the last test shows.
  EXPECT_EQ(int32_t(Call(end, {})), -1) << "neither";
  Holder().bank_set = BankSet(77, {});
  EXPECT_EQ(Call(end, {}), 77u);
  // The end id is the first id plus the count, 40 + 12 = 52. The set stays in place, so the result
  // also shows which of the two is asked first.
  Holder().bank = Bank(40, {}, 12);
  EXPECT_EQ(Call(end, {}), 52u) << "the bank hides the set";
  // 0xFFF0 + 0x20 = 0x10010, which wraps to 0x10.
  Holder().bank = Bank(0xFFF0, {}, 0x20);
  EXPECT_EQ(Call(end, {}), 0x10u) << "16 bits";
}

TEST_F(AnimHolderNativesTest, WithoutARecordNothingChangesAndTheResultsAreZero) {
  // The original record can answer for clip 10 and has flags set, so the zeros below can't be
  // explained by an empty record.
  Holder().bank = Bank(10, {Clip(10)});
  Holder().state_flags = 0x5A;
  const uint32_t out = NewVec({9, 9, 9});
  for (int variant = 0; variant < 2; ++variant) {
    // Type bit 0x10 clear, then the bit set with a record pointer of 0.
    const uint32_t other = NewObject(objects::ObjectTypeBits::kPlaced);
    if (variant == 1) Object(other).type = Object(other).type | objects::ObjectTypeBits::kAnimation;
    SetCurrent(other);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimChainExists), {10u}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimChainHasTrackKind5), {10u}), 0u);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimChainDuration), {10u, 1u}), 0.0f);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimChainTableEndId), {}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimHolderGetTag), {}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimHolderTestFlags), {0xFFu}), 0u);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimHolderGetSpeed)), 0.0f);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimHolderGetPeriod)), 0.0f);
    Call(TARN_GUEST_ADDRESS(NativeAnimHolderGetVectorA), {out});
    Call(TARN_GUEST_ADDRESS(NativeAnimHolderChangeFlags), {0xFFu, 0xFFu});
    Call(TARN_GUEST_ADDRESS(NativeAnimHolderSetPeriod), {2.0f});
    Call(TARN_GUEST_ADDRESS(NativeAnimHolderTakeSignal), {});
    EXPECT_EQ(Vec(out), (math::Vec3f{9, 9, 9}));
    // The setters don't create a record for an object that lacks one.
    EXPECT_EQ(Object(other).anim, 0u);
  }
  SetCurrent(0);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimChainExists), {10u}), 0u) << "no current object";
  SetCurrent(current_);
  EXPECT_EQ(Holder().state_flags, 0x5A) << "the real record is untouched";
}

}  // namespace
}  // namespace tarn::natives
