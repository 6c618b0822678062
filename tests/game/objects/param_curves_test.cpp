// Parameter curves driving entries of the entry handle table from a holder's step: the values a
// curve maps and sends, the entry's scale, the kept handle of start, update and stop, the one-shot
// (removed at once, or handed off to the frame pass when it switches), and curves that can make
// no entry.
#include <gtest/gtest.h>

#include <limits>

#include "game/objects/creation/binding_types.h"
#include "tests/game/objects/param_test_support.h"

namespace tarn::objects {
namespace {

using physics::kNoEntryHandle;

// Drives parameter curves through their start, update, stop and one-shot calls and checks the
// entries they make in the entry handle table. A curve's window decides its form: different bounds
// map the holder's value to a fraction and send it, equal finite bounds switch, and two infinite
// bounds send a flat value. Step writes the holder's old and new value, which the next curve call
// reads, so it comes before each start. The handle slot carries the entry from start to update and
// stop, while a one-shot has no slot.
constexpr float kInf = std::numeric_limits<float>::infinity();

class ParamCurveTest : public test::ParamTest {
 protected:
  void SetUp() override {
    ParamTest::SetUp();
    target_ = NewObject();
    tools::ParamDefDesc d;
    d.duration = 2.0f;
    def_ = BuildDef(d);
    // Keeps the definition alive when an entry's removal gives back that entry's reference; the
    // tests go on using def_ after their entries are gone.
    RefCounted16AddRefLocked(def_);  // the curve's own reference
    tools::ParamDefDesc s;
    s.duration = 4.0f;
    source_def_ = BuildDef(s);
    source_ = AddEntry(NewObject(), source_def_);
    // The source plays at half its definition's rate, 4 / 8. A scaled entry thus lasts 4 and an
    // unscaled one keeps the definition's 2, so a duration alone tells the two apart.
    Entry(source_).duration = 8.0f;  // the scale is 2 / (4 / 8) = 4
    holder_ = Zeroed(sizeof(ParamSlot));
    At<ParamSlot>(holder_).entry = source_;
    // The holder's user becomes the owner of the entries that the curve makes.
    At<ParamSlot>(holder_).user = target_;
    slot_ = Zeroed(4);
    // Puts the slot in its empty state explicitly instead of relying on the zeroed word; the tests
    // compare an empty slot with kNoEntryHandle.
    HandleSlotClear(0, slot_);
  }

  // The value sent is (x - lower) / (upper - lower): for bounds 2 and 6, x = 3 gives 1 / 4 = 0.25.
  // Equal finite bounds would divide by zero, and such a curve switches instead.
  uint32_t NewCurve(float lower, float upper, uint32_t flags = 0) {
    const uint32_t record = Zeroed(sizeof(RefWordBinding));
    RefWordBinding& c = At<RefWordBinding>(record);
    c.header.window_start = lower;
    c.header.window_end = upper;
    c.def = def_;
    c.word = flags;
    return record;
  }
  // A mode of 1 marks the step as a reset; the default 0 is an ordinary step.
  void Step(float from, float to, uint8_t mode = 0) {
    At<ParamSlot>(holder_).old_value = from;
    At<ParamSlot>(holder_).new_value = to;
    At<ParamSlot>(holder_).mode = mode;
  }
  uint32_t Handle() { return Word(slot_); }
  uint32_t Kept() { return physics::LookupTableEntryLocked(table(), Handle()); }
  // Counts the holder's own source entry too, so 1 means that the curves have left nothing behind.
  uint16_t Entries() { return Table().pairs.count; }

  uint32_t target_ = 0, def_ = 0, source_def_ = 0, source_ = 0, holder_ = 0, slot_ = 0;
};

TEST_F(ParamCurveTest, StartKeepsAScaledEntryAndUpdateSendsTheMappedValue) {
  struct Case {
    const char* name;
    float lower, upper, x, sent;
  };
  const Case cases[] = {
      {"at the lower bound", 2.0f, 6.0f, 2.0f, 0.0f},
      {"at the upper bound", 2.0f, 6.0f, 6.0f, 1.0f},
      {"inside", 2.0f, 6.0f, 3.0f, 0.25f},
      {"past the upper bound, bounded by the setter", 2.0f, 6.0f, 10.0f, 1.0f},
      {"both bounds infinite: the flat value", kInf, kInf, -5.0f, kCurveFlatValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t record = NewCurve(c.lower, c.upper);
    // Starts at the lower bound without moving, so the value checked further down is the one the
    // update sends.
    Step(c.lower, c.lower);
    ParamCurveStart(record, slot_, holder_);
    ASSERT_NE(Handle(), kNoEntryHandle);
    const uint32_t entry = Kept();
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(Entry(entry).owner, target_);
    EXPECT_EQ(Entry(entry).def, def_);
    EXPECT_FLOAT_EQ(Entry(entry).duration, 4.0f);
    // Not handed off: the entry belongs to the slot and stays until the curve's stop removes it.
    EXPECT_EQ(Entry(entry).handed_off, 0);
    Step(c.lower, c.x);
    ParamCurveUpdate(record, slot_, holder_);
    // For x = 10 with bounds 2 and 6 the curve maps to 8 / 4 = 2, and the entry ends up holding 1.
    EXPECT_FLOAT_EQ(Entry(entry).value, c.sent);
    ParamCurveStop(record, slot_, holder_);
  }
  EXPECT_EQ(Entries(), 1) << "only the holder's own entry is left";
}

TEST_F(ParamCurveTest, StopSendsOnceMoreRemovesTheEntryAndASecondStopDoesNothing) {
  const uint32_t record = NewCurve(0.0f, 4.0f);
  Step(0.0f, 1.0f);
  ParamCurveStart(record, slot_, holder_);
  const uint32_t entry = Kept();
  ASSERT_NE(entry, 0u);
  // The start already sends a value, (1 - 0) / 4 = 0.25, without waiting for an update.
  EXPECT_FLOAT_EQ(Entry(entry).value, 0.25f);
  EXPECT_EQ(Entries(), 2);
  ParamCurveStop(record, slot_, holder_);
  EXPECT_EQ(Handle(), kNoEntryHandle);
  EXPECT_EQ(Entries(), 1);
  // With the slot empty, both calls have to do nothing; a count below 1 would mean that they had
  // removed the source entry.
  ParamCurveStop(record, slot_, holder_);
  ParamCurveUpdate(record, slot_, holder_);
  EXPECT_EQ(Entries(), 1);
  EXPECT_EQ(Handle(), kNoEntryHandle);
}

TEST_F(ParamCurveTest, AStartFromAboveResetsToTheHighValueThenSendsTheMappedOne) {
  const uint32_t record = NewCurve(0.0f, 4.0f);
  Step(3.0f, 1.0f, 1);  // backwards, sent as resets
  ParamCurveStart(record, slot_, holder_);
  const uint32_t entry = Kept();
  ASSERT_NE(entry, 0u);
  // The reset to the high value must not be what remains: the mapped value 1 / 4 is sent after it.
  EXPECT_FLOAT_EQ(Entry(entry).value, 0.25f);
  Step(1.0f, 2.0f, 1);
  ParamCurveUpdate(record, slot_, holder_);
  EXPECT_FLOAT_EQ(Entry(entry).value, 0.5f);
}

TEST_F(ParamCurveTest, ASwitchCurveRampsItsEntryAndOnlyItsFlagSetsTheScale) {
  struct Case {
    const char* name;
    uint32_t flags;
    float duration;
    uint8_t direction;
  };
  const Case cases[] = {
      {"up, the definition's duration", 0, 2.0f, 0},
      {"scaled", CurveFlags::kScaleOnSwitch, 4.0f, 0},
      {"down", CurveFlags::kSwitchDown, 2.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t record = NewCurve(3.0f, 3.0f, c.flags);
    // The step from 0 to 5 passes the bound at 3, which is what triggers the switch.
    Step(0.0f, 5.0f);
    ParamCurveStart(record, slot_, holder_);
    const uint32_t entry = Kept();
    ASSERT_NE(entry, 0u);
    EXPECT_FLOAT_EQ(Entry(entry).duration, c.duration);
    EXPECT_EQ(Entry(entry).ramping, 1);
    EXPECT_EQ(Entry(entry).direction, c.direction);
    // The frame pass now takes care of removing the entry, although the slot still holds its
    // handle.
    EXPECT_EQ(Entry(entry).handed_off, 1);
    // A switch curve neither updates nor stops its entry; the table's own release does.
    const float value = Entry(entry).value;
    Step(5.0f, 6.0f);
    ParamCurveUpdate(record, slot_, holder_);
    ParamCurveStop(record, slot_, holder_);
    EXPECT_EQ(Entry(entry).value, value);
    EXPECT_EQ(Kept(), entry);
    // Empties the slot and removes the entry, so the next case starts with the source entry alone.
    HandleSlotRelease(record, slot_);
    EXPECT_EQ(Handle(), kNoEntryHandle);
  }
  EXPECT_EQ(Entries(), 1);
}

TEST_F(ParamCurveTest, AOneShotLeavesNoEntryBehind) {
  struct Case {
    const char* name;
    float from, to;
    uint8_t mode;
  };
  const Case cases[] = {
      {"forward", 0.0f, 2.0f, 0},
      {"backward", 3.0f, 1.0f, 0},
      {"a reset step makes none", 0.0f, 2.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = Def(def_).count;
    Step(c.from, c.to, c.mode);
    // Passes 0 for the slot: no handle is kept, so no later stop could remove the entry and the
    // call has to clear up after itself.
    ParamCurveOneShot(NewCurve(0.0f, 4.0f), 0, holder_);
    EXPECT_EQ(Entries(), 1);
    EXPECT_EQ(Def(def_).count, before) << "the entry's reference went with it";
  }
}

TEST_F(ParamCurveTest, ASwitchingOneShotIsDroppedByTheFramePassOnceItsRampIsDone) {
  const uint32_t record = NewCurve(1.0f, 1.0f);
  Step(0.0f, 2.0f);
  ParamCurveOneShot(record, 0, holder_);
  ASSERT_EQ(Entries(), 2);
  // Pairs are 8 bytes each and the source entry was added first, so the one-shot's entry is the
  // second pair.
  const uint32_t entry = At<physics::EntryHandlePair>(Table().pairs.data + 8).entry;
  EXPECT_EQ(Entry(entry).handed_off, 1);
  EXPECT_EQ(Entry(entry).ramping, 1);
  physics::EntryHandleTableFrameStep(table(), 1.0f);  // half of the two-second ramp
  EXPECT_EQ(Entries(), 2);
  // The second step brings the ramp to 2 of 2, and the entry is dropped within that same step.
  physics::EntryHandleTableFrameStep(table(), 1.0f);
  EXPECT_EQ(Entries(), 1);
  // The pass removes only the entry handed off to it; the source entry stays in the first place.
  EXPECT_EQ(At<physics::EntryHandlePair>(Table().pairs.data).entry, source_);
}

TEST_F(ParamCurveTest, ACurveWithoutTargetOrDefinitionMakesNoEntry) {
  struct Case {
    const char* name;
    bool bound;
    bool target;
  };
  const Case cases[] = {{"no definition bound", false, true}, {"no target", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With a lower bound of 0, an upper bound of 4 gives a sending curve and 0 gives equal bounds,
    // a switching one.
    for (const float upper : {4.0f, 0.0f}) {  // sending and switching
      const uint32_t record = NewCurve(0.0f, upper);
      if (!c.bound) At<RefWordBinding>(record).def = 0;
      // Written on each round, since the holder is shared by the cases and one of them clears its
      // target.
      At<ParamSlot>(holder_).user = c.target ? target_ : 0;
      Step(0.0f, 1.0f);
      ParamCurveStart(record, slot_, holder_);
      EXPECT_EQ(Handle(), kNoEntryHandle);
      // After a start that made nothing, the rest of the curve's life still runs, and each call
      // has to cope with the empty slot or the absent part.
      ParamCurveUpdate(record, slot_, holder_);
      ParamCurveStop(record, slot_, holder_);
      ParamCurveOneShot(record, 0, holder_);
      EXPECT_EQ(Entries(), 1);
    }
  }
}

}  // namespace
}  // namespace tarn::objects
