// The parameter entry natives through the VM's native-call path: creation for the current object
// and a listed definition, the field reads, start, stop, resume and jump to the end, the value and
// time setters, and handles, sources, scales and durations that must not reach an entry.
#include "game/natives/param_entry_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/static_globals.h"
#include "game/core/short_array.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"
#include "game/physics/entry_handle_table.h"
#include "game/physics/ref_lists.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ParamEntry;
using physics::kNoEntryHandle;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class ParamEntryNativesTest : public test::NativeTest {
 protected:
  // The locks are set up before the slot pool and the id table are created. The definition comes
  // last because ListedDef pushes it into the handle table, whose address must already be in the
  // global.
  void SetUp() override {
    NativeTest::SetUp();
    app::StartupLocksStaticInit();
    objects::ObjectLockStaticInit();
    objects::ParamLocksStaticInit();
    *physics::g_entry_handle_table = NewZeroed(sizeof(physics::EntryHandleTable));
    ASSERT_TRUE(objects::ParamSlotPoolCreate());
    ASSERT_TRUE(objects::ObjectIdTableCreate());
    def_ = ListedDef(10.0f);
  }

  uint32_t Table() const { return *physics::g_entry_handle_table; }

  // A loaded definition of the given length with one group acting on the entry's owner.
  uint32_t ListedDef(float length) {
    const uint32_t def = NewZeroed(sizeof(objects::ParamDef));
    At<objects::ParamDef>(def).duration = length;
    const uint32_t list = Table() + uint32_t(offsetof(physics::EntryHandleTable, definitions));
    // The count before the push is the slot the definition is about to take, so its stored index
    // and its place in the list agree.
    At<objects::ParamDef>(def).list_index = At<core::ShortArray>(list).count;
    EXPECT_TRUE(core::ShortArrayPushWord(list, def));
    const uint32_t group = NewZeroed(sizeof(objects::ParamGroup));
    At<objects::ParamGroup>(group).reference = objects::ParamGroupReference::kOwner;
    // The group has to be attached before the sizes, layout and breakpoints are built, since those
    // three steps work on the finished definition.
    EXPECT_TRUE(physics::SmallVectorPush8(def + uint32_t(offsetof(objects::ParamDef, groups)), group));
    objects::ParamDefComputeSizes(def);
    objects::ParamDefLayout(def);
    objects::ParamDefBuildBreakpoints(def);
    return def;
  }

  uint32_t Create(uint32_t source) { return Call(TARN_GUEST_ADDRESS(NativeParamEntryCreate), {source}); }
  // Returns the entry's guest address, or 0 when the handle names no entry. Entry below does not
  // check for that 0, so it may be used only with a live handle.
  uint32_t EntryOf(uint32_t handle) { return physics::LookupTableEntryLocked(Table(), handle); }
  ParamEntry& Entry(uint32_t handle) { return At<ParamEntry>(EntryOf(handle)); }
  uint16_t EntryCount() { return At<physics::EntryHandleTable>(Table()).pairs.count; }

  uint32_t def_ = 0;
};

TEST_F(ParamEntryNativesTest, CreateGivesTheNextHandleForTheCurrentObjectAndAListedSource) {
  const uint32_t a = Create(def_);
  const uint32_t b = Create(def_);
  ASSERT_NE(a, kNoEntryHandle);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(uint32_t(Entry(a).owner), current_);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeParamEntrySource), {a}), def_);
  // The definition's single group refers to the owner, so word 0 is the current object. The index
  // is cut to its low byte, which makes 0x100 mean 0 again, and index 1 is already past the one
  // group.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeParamEntryWord), {a, 0u}), current_);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeParamEntryWord), {a, 0x100u}), current_);  // low byte
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeParamEntryWord), {a, 1u}), 0u);  // past the groups
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeParamEntryLength), {a}), 10.0f);

  // Deleting the first entry leaves the second reachable under its old handle, so handles do not
  // shift when an entry goes.
  Call(TARN_GUEST_ADDRESS(NativeParamEntryDelete), {a});
  EXPECT_EQ(EntryOf(a), 0u);
  EXPECT_NE(EntryOf(b), 0u);
}

TEST_F(ParamEntryNativesTest, CreateRefusesAMissingObjectOrSourceAndAWordThatIsNoDefinition) {
  EXPECT_EQ(Create(0u), kNoEntryHandle);
  // This block has the size of a definition and can be read, yet it is refused: being in the
  // handle table's list is what makes a word a source.
  EXPECT_EQ(Create(NewZeroed(sizeof(objects::ParamDef))), kNoEntryHandle);  // not in the list
  EXPECT_EQ(Create(0xDEADBEEFu), kNoEntryHandle);
  SetCurrent(0);
  EXPECT_EQ(Create(def_), kNoEntryHandle);
  // A refusal must leave no half-made entry behind, so the count is checked after all four
  // attempts.
  EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(ParamEntryNativesTest, AHandleThatNamesNoEntryDoesNothingAndAnswersZero) {
  // One live entry stands beside the bad handles as a witness. Its value of 0.5 and duration of 10
  // would change if a call meant for another handle reached it.
  const uint32_t live = Create(def_);
  Entry(live).value = 0.5f;
  // The handle live + 1 is the one the next creation would give out, so it looks plausible but
  // names nothing yet.
  for (const uint32_t handle : {kNoEntryHandle, live + 1, 0x7FFFFFFFu}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeParamEntrySource), {handle}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeParamEntryWord), {handle, 0u}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeParamEntryIsRunning), {handle}), 0u);
    for (const uint32_t getter :
         {TARN_GUEST_ADDRESS(NativeParamEntryValue), TARN_GUEST_ADDRESS(NativeParamEntryScaledValue),
          TARN_GUEST_ADDRESS(NativeParamEntryScale), TARN_GUEST_ADDRESS(NativeParamEntryLength),
          TARN_GUEST_ADDRESS(NativeParamEntryDuration)}) {
      EXPECT_EQ(CallFloat(getter, {handle}), 0.0f);
    }
    Call(TARN_GUEST_ADDRESS(NativeParamEntryStart), {handle, 1u, 1u});
    Call(TARN_GUEST_ADDRESS(NativeParamEntryStop), {handle});
    Call(TARN_GUEST_ADDRESS(NativeParamEntryResume), {handle});
    Call(TARN_GUEST_ADDRESS(NativeParamEntryJumpToEnd), {handle});
    for (const uint32_t setter :
         {TARN_GUEST_ADDRESS(NativeParamEntrySetValueB), TARN_GUEST_ADDRESS(NativeParamEntrySetTimeB),
          TARN_GUEST_ADDRESS(NativeParamEntrySetValueC), TARN_GUEST_ADDRESS(NativeParamEntrySetTimeC),
          TARN_GUEST_ADDRESS(NativeParamEntrySetScale), TARN_GUEST_ADDRESS(NativeParamEntrySetDuration)}) {
      // 0.25 differs from the witness's value and from its duration, so a write that lands on the
      // wrong entry is seen below.
      Call(setter, {handle, 0.25f});
    }
    Call(TARN_GUEST_ADDRESS(NativeParamEntryDelete), {handle});
  }
  EXPECT_EQ(EntryCount(), 1u);
  EXPECT_EQ(float(Entry(live).value), 0.5f);
  EXPECT_EQ(float(Entry(live).duration), 10.0f);
  EXPECT_EQ(Entry(live).ramping, 0u);

  // With no table at all nothing is looked at.
  *physics::g_entry_handle_table = 0;
  // The handle is still the one given out earlier, but without a table it cannot be resolved, so
  // the getter answers 0 and the delete does nothing.
  EXPECT_EQ(Create(def_), kNoEntryHandle);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeParamEntryValue), {live}), 0.0f);
  Call(TARN_GUEST_ADDRESS(NativeParamEntryDelete), {live});
}

TEST_F(ParamEntryNativesTest, StartHoldsAndRunsResumeLeavesARunningEntryAndStopClearsRunning) {
  const uint32_t h = Create(def_);
  // The second argument becomes the direction and the third the hold, which ends up in handed_off.
  // Only the hold's low byte is read, so 0x100 counts as 0, while the 1 in the last start of this
  // test sets the field.
  Call(TARN_GUEST_ADDRESS(NativeParamEntryStart), {h, 1u, 0x100u});  // hold's low byte is 0
  EXPECT_EQ(Entry(h).handed_off, 0u);
  EXPECT_EQ(Entry(h).direction, 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeParamEntryIsRunning), {h}), 1u);

  // The direction is changed by hand so that it differs from what Start wrote; if Resume set a
  // running entry going forward again, the 0 would be lost.
  Entry(h).direction = 0;
  Call(TARN_GUEST_ADDRESS(NativeParamEntryResume), {h});
  EXPECT_EQ(Entry(h).direction, 0u);  // running: untouched

  Call(TARN_GUEST_ADDRESS(NativeParamEntryStop), {h});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeParamEntryIsRunning), {h}), 0u);
  // Resume acts only on an entry that is not running: it sets ramping and clears finished, so an
  // entry that had reached its end can go on.
  Entry(h).finished = 1;
  Call(TARN_GUEST_ADDRESS(NativeParamEntryResume), {h});
  EXPECT_EQ(Entry(h).ramping, 1u);
  EXPECT_EQ(Entry(h).finished, 0u);

  Call(TARN_GUEST_ADDRESS(NativeParamEntryStart), {h, 0u, 1u});
  EXPECT_EQ(Entry(h).handed_off, 1u);
}

// Direction 0 leads to the low bound and any other value to the high one, which is why 7 behaves
// like 1. The bounds are the stored constants, not plain literals. Each entry starts at 0.5 and
// ramping, so every field checked has to be changed or set by the jump.
TEST_F(ParamEntryNativesTest, JumpToEndGoesToTheBoundOfTheDirectionStoppedAndFinished) {
  const struct {
    uint8_t direction;
    float value;
  } cases[] = {{0, objects::kParamLowStored}, {1, objects::kParamHighStored}, {7, objects::kParamHighStored}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.direction));
    const uint32_t h = Create(def_);
    Entry(h).value = 0.5f;
    Entry(h).ramping = 1;
    Entry(h).direction = c.direction;
    Call(TARN_GUEST_ADDRESS(NativeParamEntryJumpToEnd), {h});
    EXPECT_EQ(float(Entry(h).value), c.value);
    EXPECT_EQ(Entry(h).ramping, 0u);
    EXPECT_EQ(Entry(h).finished, 1u);
  }
}

TEST_F(ParamEntryNativesTest, DurationAndScaleAreTheSourceLengthOverEachOther) {
  const uint32_t h = Create(def_);
  // The source length is 10, so a duration of 2 gives a scale of 10 / 2 = 5, and the scale of 4
  // set next gives a duration of 10 / 4 = 2.5. Setting one replaces the other.
  Call(TARN_GUEST_ADDRESS(NativeParamEntrySetDuration), {h, 2.0f});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeParamEntryScale), {h}), 5.0f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeParamEntryDuration), {h}), 2.0f);
  Call(TARN_GUEST_ADDRESS(NativeParamEntrySetScale), {h, 4.0f});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeParamEntryDuration), {h}), 2.5f);
  // The scaled value is the value times the scale, 0.5 * 4 = 2, and the plain getter still answers
  // 0.5.
  Entry(h).value = 0.5f;
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeParamEntryScaledValue), {h}), 2.0f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeParamEntryValue), {h}), 0.5f);
}

TEST_F(ParamEntryNativesTest, SettersClampThroughTheEntryAndTimesGoOverTheScale) {
  const uint32_t h = Create(def_);
  Call(TARN_GUEST_ADDRESS(NativeParamEntrySetScale), {h, 4.0f});
  // A time is divided by the scale before it becomes a value: 2 / 4 = 0.5, then 1 / 4 = 0.25. The
  // value setters skip the division, so 3 and -1 reach the clamp as they are and end at the two
  // stored bounds.
  Call(TARN_GUEST_ADDRESS(NativeParamEntrySetTimeB), {h, 2.0f});
  EXPECT_EQ(float(Entry(h).value), 0.5f);
  Call(TARN_GUEST_ADDRESS(NativeParamEntrySetTimeC), {h, 1.0f});
  EXPECT_EQ(float(Entry(h).value), 0.25f);
  Call(TARN_GUEST_ADDRESS(NativeParamEntrySetValueB), {h, 3.0f});
  EXPECT_EQ(float(Entry(h).value), objects::kParamHighStored);
  Call(TARN_GUEST_ADDRESS(NativeParamEntrySetValueC), {h, -1.0f});
  EXPECT_EQ(float(Entry(h).value), objects::kParamLowStored);
}

// A scale or duration of 0 gives an infinite float that the setters clamp; a NaN never lands.
TEST_F(ParamEntryNativesTest, ZeroScalesGiveInfinitiesAndNaNsNeverReachTheEntry) {
  const uint32_t h = Create(def_);
  Entry(h).value = 0.5f;
  for (const uint32_t setter :
       {TARN_GUEST_ADDRESS(NativeParamEntrySetValueB), TARN_GUEST_ADDRESS(NativeParamEntrySetValueC),
        TARN_GUEST_ADDRESS(NativeParamEntrySetTimeB), TARN_GUEST_ADDRESS(NativeParamEntrySetTimeC)}) {
    // A NaN cannot be put in order against the bounds, so clamping is no dependable filter for it;
    // the old value has to survive instead.
    Call(setter, {h, kNaN});
    EXPECT_EQ(float(Entry(h).value), 0.5f);
  }
  Call(TARN_GUEST_ADDRESS(NativeParamEntrySetScale), {h, kNaN});
  Call(TARN_GUEST_ADDRESS(NativeParamEntrySetDuration), {h, kNaN});
  EXPECT_EQ(float(Entry(h).duration), 10.0f);

  // 10 / 0 is infinity, and it is stored as the duration without a clamp. A scale of 0 leads to
  // the same infinite duration, and the time setters then divide by that zero scale.
  Call(TARN_GUEST_ADDRESS(NativeParamEntrySetDuration), {h, 0.0f});
  EXPECT_EQ(float(Entry(h).duration), kInf);
  Call(TARN_GUEST_ADDRESS(NativeParamEntrySetScale), {h, 0.0f});
  Call(TARN_GUEST_ADDRESS(NativeParamEntrySetTimeB), {h, 1.0f});  // 1 / 0: clamped to the top
  EXPECT_EQ(float(Entry(h).value), objects::kParamHighStored);
  // The value stays at the high bound left by the previous call, which shows that the NaN from 0 /
  // 0 was dropped and not clamped to either end.
  Call(TARN_GUEST_ADDRESS(NativeParamEntrySetTimeC), {h, 0.0f});  // 0 / 0: not passed on
  EXPECT_EQ(float(Entry(h).value), objects::kParamHighStored);

  // With a source length of 0, even the division that turns a duration into a scale is 0 / 0. The
  // check asks only that no NaN is stored, not which number the duration holds.
  const uint32_t empty = Create(ListedDef(0.0f));
  Call(TARN_GUEST_ADDRESS(NativeParamEntrySetDuration), {empty, 0.0f});  // 0 / 0
  EXPECT_FALSE(std::isnan(float(Entry(empty).duration)));
}

}  // namespace
}  // namespace tarn::natives
