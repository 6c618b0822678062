// Parameter entries: the direct sets and their bounds, ramps and their steps, the sweep over the
// breakpoints (rises, falls, equal positions, crossed items, no items, no breakpoints) with each
// listed item run once per change, the users an entry resolves and drops, the slot pool (also
// claimed from sixteen threads at once), the handle table's entries and the object id table.
#include "game/objects/param_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "tests/game/objects/param_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::objects {

// The step a window event ran in, as its holder shows it.
constexpr uint32_t kRise = 0, kFall = 1, kReset = 2, kSame = 3;

// The mode is tested before the values, so a reset is reported as kReset whichever way the value
// moved. With a NaN on either side both comparisons are false, and the step counts as kSame.
uint32_t StepPhaseOf(uint32_t holder) {
  const ParamSlot& s = core::GuestRef<ParamSlot>(holder);
  if (s.mode != 0) return kReset;
  const float old_value = s.old_value, new_value = s.new_value;
  if (old_value < new_value) return kRise;
  if (old_value > new_value) return kFall;
  return kSame;
}

// Every window event of every binding type: the sweep's run of a port.
void TestPortEvent(uint32_t port, uint32_t, uint32_t holder) { test::PortEvents().push_back({port, StepPhaseOf(holder)}); }
TARN_GUEST_FUNCTION(TestPortEvent);

// The window events by kind, as {event, phase}: 0 enter, 1 inside, 2 leave, 3 pass.
std::vector<std::pair<uint32_t, uint32_t>>& WindowEvents() {
  // The list outlives a single test and grows with each event, so a test that reads it clears it
  // first.
  static std::vector<std::pair<uint32_t, uint32_t>> events;
  return events;
}
void TestEnter(uint32_t, uint32_t, uint32_t holder) { WindowEvents().push_back({0, StepPhaseOf(holder)}); }
TARN_GUEST_FUNCTION(TestEnter);
void TestInside(uint32_t, uint32_t, uint32_t holder) { WindowEvents().push_back({1, StepPhaseOf(holder)}); }
TARN_GUEST_FUNCTION(TestInside);
void TestLeave(uint32_t, uint32_t, uint32_t holder) { WindowEvents().push_back({2, StepPhaseOf(holder)}); }
TARN_GUEST_FUNCTION(TestLeave);
void TestPass(uint32_t, uint32_t, uint32_t holder) { WindowEvents().push_back({3, StepPhaseOf(holder)}); }
TARN_GUEST_FUNCTION(TestPass);

namespace {

using Actions = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Four items of one element of the owner's group. Breakpoints 0..6:
// 0.2 (0), 0.4 (0), 0.5 (1), 0.5 (2), 0.8 (2), 0.9 (3), 1.0 (3).
tools::ParamDefDesc FourItems() {
  // Items 0, 2 and 3 give two marks each and item 1, whose bounds are equal, gives one: seven in
  // all. Items 1 and 2 meet at 0.5, which makes the order of marks with the same key matter. Each
  // item has its own binding type, 0 to 3.
  tools::ParamDefDesc d;
  d.groups.push_back({0, {{0, 0, 0, {{0, 0.2f, 0.4f}, {1, 0.5f, 0.5f}, {2, 0.5f, 0.8f}, {3, 0.9f, 1.0f}}}}});
  return d;
}

// Gives each test one owner, one definition of four items and one entry that joins them. The four
// window events share one handler, so an item's run is recorded whether the step enters, stays in,
// leaves or passes its window.
class ParamEntryTest : public test::ParamTest {
 protected:
  // The base comes first, since the lines after it write to the binding type table and create
  // objects. The entry comes last because it needs both the owner and the definition.
  void SetUp() override {
    ParamTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    // Enter, inside, leave and pass all get the same handler: the sweep tests ask which items ran
    // and in which phase, not which event it was. The window test replaces the four for type 0.
    for (BindingTypeEntry& t : g_binding_type_table->types) {
      t.enter = t.inside = t.leave = t.pass = TARN_GUEST_ADDRESS(TestPortEvent);
    }
    owner_ = NewObject();
    def_ = BuildDef(FourItems());
    entry_ = AddEntry(owner_, def_);
  }
  void TearDown() override {
    *g_binding_type_table = {};
    ParamTest::TearDown();
  }
  // Reads exactly four bits of entry_, so it fits the fixture's definition and no shorter one.
  std::vector<bool> ActiveBits() {
    std::vector<bool> bits;
    for (uint32_t i = 0; i < 4; ++i) bits.push_back(Active(entry_, i));
    return bits;
  }
  // A is the mark where the next rise starts its walk and B the mark where the next fall starts.
  std::pair<uint16_t, uint16_t> Cursors() { return {Entry(entry_).cursor_a, Entry(entry_).cursor_b}; }

  uint32_t owner_ = 0, def_ = 0, entry_ = 0;
};

TEST_F(ParamEntryTest, ANewEntryStartsAtTheMinimumWithTheDefinitionsDurationAndNoActiveItem) {
  const ParamEntry& e = Entry(entry_);
  EXPECT_EQ(e.def, def_);
  // BuildDef leaves the count at zero, so the one reference seen here was taken when the entry was
  // added.
  EXPECT_EQ(Def(def_).count, 1) << "the table's entry holds the definition";
  EXPECT_EQ(e.owner, owner_);
  EXPECT_EQ(float(e.value), kParamMinimum);
  EXPECT_EQ(float(e.duration), 1.0f);
  EXPECT_EQ(e.active.count, 4u);
  EXPECT_EQ(ActiveBits(), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(e.groups.count, 1);
  EXPECT_EQ(Word(e.groups.data), owner_) << "a zero reference binds the owner";
  EXPECT_EQ(e.block, 0u) << "no state: no block";
}

// One change each, from the state the steps before left. The run list holds the items active
// before, in index order, then the crossed ones. Only items of visited marks have their bit
// recomputed: the marks at the value a change starts from lie behind its cursor, so items 1 and 2
// keep their bits after leaving 0.5.
TEST_F(ParamEntryTest, TheSweepListsCrossedAndActiveItemsAndMovesTheCursors) {
  // After a rise, A is the first mark above the value and B the last at or below it: at 0.5 that
  // is 4 (0.8) and 3 (the second 0.5). After a fall, A is the first mark at or above the value and
  // B the one before it: at 0.5 that is 2 and 1. Both stay within 0 to 6, hence {6, 6} at 1.0 and
  // {0, 0} at 0.1.
  struct Step {
    const char* name;
    float value;
    // Pairs of item and phase, taken from the events. An item in the run list whose window the
    // step doesn't touch leaves no pair, so this list can be shorter than the run list.
    Actions actions;
    std::vector<bool> active;
    std::pair<uint16_t, uint16_t> cursors;
  } steps[] = {
      {"a rise onto the shared 0.5 lists all its marks; cursor B at the last of them", 0.5f,
       {{0, kRise}, {1, kRise}, {2, kRise}}, {false, true, true, false}, {4, 3}},
      {"the same value runs the active items again and keeps the cursors", 0.5f,
       {{1, kSame}, {2, kSame}}, {false, true, true, false}, {4, 3}},
      {"a rise from cursor A over every later mark ends at the greatest", 1.0f,
       {{1, kRise}, {2, kRise}, {3, kRise}}, {false, true, false, true}, {6, 6}},
      {"a fall onto 0.5 sets cursor A to the first of its marks; two-mark items run once", 0.5f,
       {{1, kFall}, {3, kFall}, {2, kFall}}, {false, true, true, false}, {2, 1}},
      {"a fall below item 0's marks lists it though its range misses the value", 0.1f,
       {{1, kFall}, {2, kFall}, {0, kFall}}, {false, true, true, false}, {0, 0}},
      // Items 1 and 2 still run, active from before, but the step reaches neither window.
      {"a rise between two marks of one item", 0.3f,
       {{0, kRise}}, {true, true, true, false}, {1, 0}},
      {"item 0 crossed out of its range is cleared; the mark that ends the walk clears item 1", 0.45f,
       {{0, kRise}}, {false, false, true, false}, {2, 1}},
  };
  // The order of the steps matters, as each starts from the value, bits and cursors of the one
  // before. The rise to 0.45, for example, starts at cursor A = 1, crosses the mark at 0.4 (item
  // 0) and stops at the one at 0.5 (item 1). Both items are recomputed and cleared, while item 2
  // isn't visited and keeps its bit.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ParamEntrySetC(entry_, s.value);
    EXPECT_EQ(float(Entry(entry_).value), s.value);
    EXPECT_EQ(TakeActions(), s.actions);
    EXPECT_EQ(ActiveBits(), s.active);
    EXPECT_EQ(Cursors(), s.cursors);
  }
}

TEST_F(ParamEntryTest, ARiseFromBelowEveryMarkToAboveVisitsEachOnce) {
  // The walk meets seven marks but lists four items: a second mark of an item already listed adds
  // nothing.
  ParamEntrySetC(entry_, 1.0f);
  EXPECT_EQ(TakeActions(), (Actions{{0, kRise}, {1, kRise}, {2, kRise}, {3, kRise}}));
  EXPECT_EQ(Cursors(), (std::pair<uint16_t, uint16_t>{6, 6}));
  // The same change as a reset: the phase says so.
  ParamEntrySetB(entry_, 0.5f);
  const Actions actions = TakeActions();
  // The loop below would pass on an empty list without checking anything, so the list must hold
  // something first. The value falls from 1.0 to 0.5 here, yet the phase is kReset, not kFall.
  ASSERT_FALSE(actions.empty());
  for (const auto& [item, phase] : actions) EXPECT_EQ(phase, kReset) << item;
}

// A holder's steps through one binding's window [0.25, 0.75]: each step runs the event of where
// it starts and ends, the bounds inclusive, when the event mask enables it for the step's
// direction; a window whose start lies past its end is only ever passed.
TEST_F(ParamEntryTest, TheWindowEventsOfAStepFollowTheWindowAndTheEventMask) {
  // These numbers must match the first member that TestEnter, TestInside, TestLeave and TestPass
  // push.
  constexpr uint32_t kEnter = 0, kInside = 1, kLeave = 2, kPass = 3;
  // The ports built in this test are of binding type 0, so the other types can keep the fixture's
  // handler.
  BindingTypeEntry& t = g_binding_type_table->types[0];
  t.enter = TARN_GUEST_ADDRESS(TestEnter);
  t.inside = TARN_GUEST_ADDRESS(TestInside);
  t.leave = TARN_GUEST_ADDRESS(TestLeave);
  t.pass = TARN_GUEST_ADDRESS(TestPass);
  struct Step {
    float value;
    Actions events;  // {event, phase}
  };
  struct Case {
    const char* name;
    float start, end;
    uint16_t mask;
    std::vector<Step> steps;
  };
  // Each case is a path from the minimum. In the second, the fall from 0.5 to 0.1 gives a leave
  // though the enter before it was masked: the event follows from the two ends of the step, not
  // from events already sent. In the third, 0.5 still lies before the start at 0.75, so the first
  // step gives nothing; 0.5 to 0.9 gets beyond the start and counts as a pass.
  const Case cases[] = {
      {"every event",
       0.25f,
       0.75f,
       kAllBindingEvents,
       {{0.25f, {{kEnter, kRise}}},
        {0.75f, {{kInside, kRise}}},
        {0.75f, {{kInside, kSame}}},
        {0.9f, {{kLeave, kRise}}},
        {0.1f, {{kPass, kFall}}},
        {0.5f, {{kEnter, kRise}}},
        {0.2f, {{kLeave, kFall}}}}},
      {"rising events masked off", 0.25f, 0.75f, uint16_t(kAllBindingEvents & ~0x000Fu),
       {{0.5f, {}}, {0.1f, {{kLeave, kFall}}}, {0.9f, {}}, {0.1f, {{kPass, kFall}}}}},
      {"start past the end", 0.75f, 0.25f, kAllBindingEvents,
       {{0.5f, {}}, {0.9f, {{kPass, kRise}}}, {0.1f, {{kPass, kFall}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::ParamDefDesc d;
    d.groups.push_back({0, {{0, 0, 0, {{0, c.start, c.end, 0, c.mask}}}}});
    // A new entry for each case starts at the minimum again, with no item active from the case
    // before.
    const uint32_t entry = AddEntry(owner_, BuildDef(d));
    WindowEvents().clear();
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.value);
      ParamEntrySetC(entry, s.value);
      EXPECT_EQ(WindowEvents(), s.events);
      // Cleared after each step, so that the next comparison sees the events of one step alone.
      WindowEvents().clear();
    }
  }
}

// The two setters differ at the bounds. SetC stores the bound itself. SetB stores kParamLowStored
// for a value at or below the minimum, but kParamHighStored just for one above the maximum: the
// maximum itself is kept.
TEST_F(ParamEntryTest, DirectSetsClampToTheBoundsAndKeepTheRampFlags) {
  struct Case {
    float value;
    float stored_c;  // ParamEntrySetC
    float stored_b;  // ParamEntrySetB
  } cases[] = {
      {-1.0f, kParamMinimum, kParamLowStored},
      {kParamMinimum, kParamMinimum, kParamLowStored},
      {0.25f, 0.25f, 0.25f},
      {kParamMaximum, kParamMaximum, kParamMaximum},
      {2.0f, kParamMaximum, kParamHighStored},
      {kNaN, kParamMinimum, kNaN},  // SetC's test is "not above"; SetB's two differences are false
  };
  // Both flags start at 1, so a setter that cleared either of them would show up at the end.
  Entry(entry_).ramping = 1;
  Entry(entry_).direction = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ParamEntrySetC(entry_, c.value);
    EXPECT_EQ(float(Entry(entry_).value), c.stored_c);
    ParamEntrySetB(entry_, c.value);
    const float b = Entry(entry_).value;
    // A NaN is unequal to itself, so the last case needs the isnan test beside the plain
    // comparison.
    EXPECT_TRUE(b == c.stored_b || (std::isnan(b) && std::isnan(c.stored_b))) << b;
  }
  EXPECT_EQ(Entry(entry_).ramping, 1);
  EXPECT_EQ(Entry(entry_).direction, 1);
}

TEST_F(ParamEntryTest, SetAStartsARampOnceAndReappliesTheValue) {
  // Puts items 1 and 2 into the active set, so that the evaluation made by SetA has something to
  // run. Taking the actions afterwards removes the rise itself from the record.
  ParamEntrySetC(entry_, 0.5f);
  TakeActions();
  Entry(entry_).finished = 1;
  ParamEntrySetA(entry_, 0);
  EXPECT_EQ(Entry(entry_).ramping, 1);
  EXPECT_EQ(Entry(entry_).finished, 0);
  // The value is applied to itself, so the old and the new one are equal and the phase is kSame.
  EXPECT_EQ(TakeActions(), (Actions{{1, kSame}, {2, kSame}})) << "the active items run again";

  // Already ramping: the direction changes and finished clears, nothing is evaluated.
  Entry(entry_).finished = 1;
  // The empty action list below tells this call from the first one, which ran the active items.
  ParamEntrySetA(entry_, 1);
  EXPECT_EQ(Entry(entry_).direction, 1);
  EXPECT_EQ(Entry(entry_).finished, 0);
  EXPECT_EQ(TakeActions(), Actions{});

  // A NaN value is evaluated even while ramping; a step from it lies in no window, so its items
  // run without an event.
  Entry(entry_).value = kNaN;
  ParamEntrySetA(entry_, 0);
  EXPECT_EQ(TakeActions(), Actions{});
}

TEST_F(ParamEntryTest, StepsMoveTowardTheBoundAndEndTheRampExactlyThere) {
  struct Case {
    const char* name;
    float start;
    uint8_t direction;
    float dt;
    float want;
    uint8_t ramping, finished;
  } cases[] = {
      {"up, short of the maximum", 0.25f, 0, 0.5f, 0.75f, 1, 0},
      {"up, overshooting", 0.9f, 0, 0.3f, kParamMaximum, 0, 1},
      {"down, overshooting", 0.1f, 1, 0.3f, kParamMinimum, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetC leaves the ramp flags alone, so they are set by hand to put each case in a known state,
    // whatever the last one ended with.
    ParamEntrySetC(entry_, c.start);
    Entry(entry_).ramping = 1;
    Entry(entry_).finished = 0;
    Entry(entry_).direction = c.direction;
    ParamEntryStep(entry_, c.dt);
    EXPECT_FLOAT_EQ(float(Entry(entry_).value), c.want);
    EXPECT_EQ(Entry(entry_).ramping, c.ramping);
    EXPECT_EQ(Entry(entry_).finished, c.finished);
  }
  // The step divides by the duration.
  Entry(entry_).duration = 4.0f;
  ParamEntrySetC(entry_, 0.0f);
  Entry(entry_).ramping = 1;
  Entry(entry_).direction = 0;
  // 1.0 / 4.0 moves the value by a quarter of the range.
  ParamEntryStep(entry_, 1.0f);
  EXPECT_FLOAT_EQ(float(Entry(entry_).value), 0.25f);

  // A NaN keeps its NaN and its ramp.
  Entry(entry_).value = kNaN;
  ParamEntryStep(entry_, 0.5f);
  EXPECT_TRUE(std::isnan(float(Entry(entry_).value)));
  EXPECT_EQ(Entry(entry_).ramping, 1);

  // Not ramping: the value stays, and the active items run again.
  const uint32_t still = AddEntry(owner_, def_);
  // entry_ is still ramping and holds a NaN at this point, so the last part needs an entry of its
  // own. Both share one definition, while value, bits and cursors belong to each entry.
  ParamEntrySetC(still, 0.5f);
  TakeActions();
  ParamEntryStep(still, 0.5f);
  EXPECT_EQ(float(Entry(still).value), 0.5f);
  EXPECT_EQ(TakeActions(), (Actions{{1, kSame}, {2, kSame}}));
}

// An evaluation needs a slot from the pool. Without one, the new value is not stored either, so
// SetC leaves 0.9 in place.
TEST_F(ParamEntryTest, WithEverySlotTakenNothingIsEvaluatedButARampStillEnds) {
  ParamEntrySetC(entry_, 0.9f);
  TakeActions();
  std::vector<uint32_t> taken;
  for (uint32_t i = 0; i < kParamSlotCount; ++i) taken.push_back(ParamSlotAcquire(0));
  // Zero is the answer when no slot is free.
  EXPECT_EQ(ParamSlotAcquire(0), 0u);
  ParamEntrySetC(entry_, 0.2f);
  EXPECT_EQ(float(Entry(entry_).value), 0.9f);
  Entry(entry_).ramping = 1;
  // The sum 0.9 + 0.5 = 1.4 is past the maximum, which ends the ramp even though the bound can't
  // be stored.
  ParamEntryStep(entry_, 0.5f);
  EXPECT_EQ(float(Entry(entry_).value), 0.9f) << "the stored value is the old one";
  EXPECT_EQ(Entry(entry_).ramping, 0);
  EXPECT_EQ(Entry(entry_).finished, 1);
  EXPECT_EQ(TakeActions(), Actions{});
  // Gives the pool back its slots, or the claim below would get zero too.
  for (const uint32_t slot : taken) ParamSlotRelease(0, slot);
  EXPECT_NE(ParamSlotAcquire(0), 0u);
}

TEST_F(ParamEntryTest, ASweepWithoutItemsOrWithoutBreakpoints) {
  // No ports: only the value changes.
  const uint32_t bare = BuildDef({});
  const uint32_t empty_entry = AddEntry(owner_, bare);
  ParamEntrySetC(empty_entry, 0.7f);
  EXPECT_FLOAT_EQ(float(Entry(empty_entry).value), 0.7f);
  EXPECT_EQ(TakeActions(), Actions{});

  // Ports but no breakpoints: nothing is visited, the active items run.
  Def(def_).breakpoints.count = 0;
  // With no marks to walk, no item can become active through the sweep, so the bit is set by hand.
  // Items 0 to 2 are crossed on the way to 0.95 as well, but nothing lists them.
  SetActive(entry_, 3);
  ParamEntrySetC(entry_, 0.95f);
  EXPECT_EQ(TakeActions(), (Actions{{3, kRise}})) << "the step enters its window";
  EXPECT_TRUE(Active(entry_, 3)) << "an item no walk visited keeps its bit";
}

// The cursors are held to the last mark, index 6, which belongs to item 3. The rise from 0.3 to
// 1.0 therefore visits that mark alone: item 3 is listed by it, item 0 because it was active
// before, and items 1 and 2 are left out though their windows are crossed.
TEST_F(ParamEntryTest, CursorsPastTheBreakpointsStartTheWalkAtTheLast) {
  ParamEntrySetC(entry_, 0.3f);
  TakeActions();
  Entry(entry_).cursor_a = 0x7000;
  Entry(entry_).cursor_b = 0x7000;
  ParamEntrySetC(entry_, 1.0f);
  EXPECT_EQ(TakeActions(), (Actions{{0, kRise}, {3, kRise}}));
  EXPECT_EQ(Cursors(), (std::pair<uint16_t, uint16_t>{6, 6}));
}

TEST_F(ParamEntryTest, UsersResolveByIdAndLeavingOnesAreDroppedWithTheirItems) {
  const uint32_t named = NewObject(), direct = NewObject(), leaving = NewObject();
  const uint32_t ids = *g_object_id_table;
  // Id 5 is entered twice to show that the first pair wins, and id 6 has a null object. Id 7, used
  // further down, is not in the table at all.
  for (const auto& [id, object] : std::vector<std::pair<uint16_t, uint32_t>>{{5, named}, {6, 0}, {5, direct}}) {
    const uint32_t slot = core::ShortArrayAppend(ids, 8);
    At<ObjectIdPair>(slot) = ObjectIdPair{id, {0, 0}, object};
  }
  tools::ParamDefDesc d;
  const tools::ParamElementDesc item{0, 0, 0, {{0, 0.0f, 1.0f}}};
  // A reference with its lowest bit set carries an id in its upper 16 bits, so (5 << 16) | 1 means
  // id 5. One without that bit is the address of an object.
  for (const uint32_t reference : {(5u << 16) | 1u, (6u << 16) | 1u, (7u << 16) | 1u, direct, leaving}) {
    d.groups.push_back({reference, {item}});
  }
  // The users are looked up when the entry is added, so the id table has to be filled before this
  // line.
  const uint32_t entry = AddEntry(owner_, BuildDef(d));
  std::vector<uint32_t> users;
  for (uint32_t i = 0; i < Entry(entry).groups.count; ++i) users.push_back(Word(Entry(entry).groups.data + 4 * i));
  EXPECT_EQ(users, (std::vector<uint32_t>{named, owner_, owner_, direct, leaving}))
      << "the first pair of an id; a null object or a missing id bind the owner";

  // The mark is set after the entry has bound the object. The user is dropped at the next
  // evaluation, not at the moment the flag changes.
  At<GameObject>(leaving).flags8 = ObjectFlagBits::kMarked;
  ParamEntrySetC(entry, 0.5f);
  // The users are 4-byte words, so offset 16 is the fifth, the leaving object. Its word becomes
  // zero and the others keep their places, which keeps group and user indices in step.
  EXPECT_EQ(Word(Entry(entry).groups.data + 16), 0u);
  EXPECT_EQ(TakeActions(), (Actions{{0, kRise}, {1, kRise}, {2, kRise}, {3, kRise}})) << "item 4's user left";
}

TEST_F(ParamEntryTest, TheIdTableDropsObjectsLeavingTheWorldTheLastOneToo) {
  // Either flag alone takes an object out of the table. The marked ones are the first and the last
  // pair, so removal is tried at both ends, and b must end up at the front.
  const uint32_t a = NewObject(ObjectFlagBits::kMarked), b = NewObject(), c = NewObject(ObjectFlagBits::kMarkedToo);
  const uint32_t ids = *g_object_id_table;
  uint16_t id = 1;
  for (const uint32_t object : {a, b, c}) At<ObjectIdPair>(core::ShortArrayAppend(ids, 8)) = {id++, {0, 0}, object};
  ObjectIdTablePrune();
  ASSERT_EQ(At<core::PairVector16>(ids).count, 1);
  EXPECT_EQ(At<ObjectIdPair>(At<core::PairVector16>(ids).data).object, b);
}

TEST_F(ParamEntryTest, EntriesWithoutGroupsOrStateAndOneWhoseBlockCannotBeHad) {
  tools::ParamDefDesc d = FourItems();
  // Set before BuildDef because the layout reads the state sizes. The one element adds 12 and its
  // four ports add nothing, which gives the block size of 12 below.
  g_group_type_table->types[0].state_size = 12;
  const uint32_t with_state = BuildDef(d);
  EXPECT_EQ(Def(with_state).block_size, 12u);
  const uint32_t entry = AddEntry(owner_, with_state);
  EXPECT_NE(Entry(entry).block, 0u);

  // A size of almost 4 GiB that the guest heap can't provide, written straight into the definition
  // to force the failure.
  Def(with_state).block_size = 0xF0000000;
  orvix::test::LogCapture log;
  EXPECT_EQ(physics::EntryHandleTableAdd(table(), owner_, with_state), physics::kNoEntryHandle);
  EXPECT_EQ(log.Count("ParamEntryInit: no block"), 1u);
  // The reference that remains belongs to the entry added before the size was changed.
  EXPECT_EQ(Def(with_state).count, 1) << "the refused entry gave its reference back";
  EXPECT_EQ(Table().pairs.count, 2);
  // The fixture's TearDown resets the binding types but not the group types, so the test puts this
  // one back itself.
  g_group_type_table->types[0].state_size = 0;
}

TEST_F(ParamEntryTest, TheHandleTableListsEntriesAndDestroysHandedOffOnesOnceFinished) {
  // A zero owner and a zero definition are both refused, with no pair added and no handle used up:
  // the handles further down still run 0, 1, 2.
  EXPECT_EQ(physics::EntryHandleTableAdd(table(), 0, def_), physics::kNoEntryHandle);
  EXPECT_EQ(physics::EntryHandleTableAdd(table(), owner_, 0), physics::kNoEntryHandle);
  EXPECT_EQ(physics::EntryHandleTableFind(table(), physics::kNoEntryHandle), physics::kNoEntryIndex);
  EXPECT_EQ(physics::EntryHandleTableFind(table(), 77), physics::kNoEntryIndex);
  const uint32_t second = AddEntry(NewObject(), def_);
  const uint32_t third = AddEntry(NewObject(), def_);
  EXPECT_EQ(Def(def_).count, 3);
  EXPECT_EQ(Table().next_handle, 3u);

  Entry(entry_).handed_off = 1;
  ParamEntrySetA(entry_, 0);
  Entry(third).handed_off = 1;  // handed off but not ramping: never finishes
  physics::EntryHandleTableFrameStep(table(), 0.5f);
  // After half a unit the ramp is only halfway, so even the handed-off entry stays.
  EXPECT_EQ(Table().pairs.count, 3);
  physics::EntryHandleTableFrameStep(table(), 5.0f);  // past the unit: the limit
  // A frame time of 5.0 is replaced by 1/30, so the value becomes about 0.533 and the ramp doesn't
  // end in one jump.
  EXPECT_FLOAT_EQ(float(Entry(entry_).value), 0.5f + 1.0f / 30.0f);
  // A little under 0.47 is left to go, so the first of these steps already finishes the ramp. The
  // entry is destroyed in this loop, and entry_ must not be read after it.
  for (int i = 0; i < 20; ++i) physics::EntryHandleTableFrameStep(table(), 0.5f);
  ASSERT_EQ(Table().pairs.count, 2) << "the finished handed-off entry is gone";
  EXPECT_EQ(Def(def_).count, 2);
  EXPECT_EQ(At<physics::EntryHandlePair>(Table().pairs.data).entry, third) << "the last pair took its place";
  EXPECT_EQ(At<physics::EntryHandlePair>(Table().pairs.data + 8).entry, second);
  // A removal changes indices but not handles: the third entry keeps handle 2 and is now found at
  // index 0.
  EXPECT_EQ(physics::EntryHandleTableFind(table(), 2), 0);
}

TEST_F(ParamEntryTest, DestroyingTheLastEntryReleasesTheDefinition) {
  const uint32_t list = table() + uint32_t(offsetof(physics::EntryHandleTable, definitions));
  ASSERT_EQ(At<core::ShortArray>(list).count, 1);
  // Takes the pair out of the table first, so that the table no longer lists an entry which is
  // destroyed by hand on the next line.
  At<physics::EntryHandleTable>(table()).pairs.count = 0;
  ParamEntryDestroy(entry_);
  EXPECT_EQ(At<core::ShortArray>(list).count, 0) << "its last reference took it out of the list";
}

TEST_F(ParamEntryTest, BitSetCopyCopiesTheShorterSetsBytes) {
  // Two bit sets of 8 bytes each, side by side. Twelve bits take 2 bytes and twenty bits take 3,
  // so each copy moves 2 bytes in either direction.
  const uint32_t sets = Zeroed(16);
  math::BitSetInit(sets, 12);
  math::BitSetInit(sets + 8, 20);
  for (uint32_t i = 0; i < 3; ++i) At<uint8_t>(At<math::BitSet>(sets + 8).bytes + i) = uint8_t(0xA0 + i);
  BitSetCopy(sets, sets + 8);
  EXPECT_EQ(At<uint8_t>(At<math::BitSet>(sets).bytes), 0xA0);
  EXPECT_EQ(At<uint8_t>(At<math::BitSet>(sets).bytes + 1), 0xA1);
  // The third byte had 0xA2. Set to zero, it shows whether the copy from the 2-byte set writes
  // beyond its source.
  At<uint8_t>(At<math::BitSet>(sets + 8).bytes + 2) = 0;
  BitSetCopy(sets + 8, sets);
  EXPECT_EQ(At<uint8_t>(At<math::BitSet>(sets + 8).bytes + 2), 0) << "two bytes, not three";
}

TEST_F(ParamEntryTest, ReleasingAFreeOrForeignSlotChangesNothing) {
  const uint32_t slot = ParamSlotAcquire(0);
  ASSERT_NE(slot, 0u);
  ParamSlotRelease(0, slot);
  // The slot is already free, so this second release must leave the in-use words as they are.
  ParamSlotRelease(0, slot);
  const ParamSlotPool& pool = At<ParamSlotPool>(*g_param_slot_pool);
  for (const auto& word : pool.in_use) EXPECT_EQ(word, 0u);
  {
    orvix::test::LogCapture log;
    // The pool's own address is not that of a slot, so the call logs a message and frees nothing.
    ParamSlotRelease(0, *g_param_slot_pool);
    EXPECT_EQ(log.Count("is no slot of the pool"), 1u);
  }
  EXPECT_EQ(ParamSlotAcquire(0), slot) << "the first slot again";
}

TEST_F(ParamEntryTest, SixteenThreadsClaimSixteenSlotsAndTheSeventeenthIsDropped) {
  constexpr uint32_t kThreads = kParamSlotCount;
  std::vector<uint32_t> slots(kThreads);
  // The count is one more than the threads because the main thread waits too. The first barrier
  // opens when all sixteen claims are made; the second holds the slots until the seventeenth claim
  // has been tried.
  std::barrier claimed(kThreads + 1), done(kThreads + 1);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes its own element, and the main thread reads them after the joins, so the
      // vector needs no lock.
      slots[t] = ParamSlotAcquire(0);
      claimed.arrive_and_wait();
      done.arrive_and_wait();
      ParamSlotRelease(0, slots[t]);
    });
  }
  claimed.arrive_and_wait();
  const uint32_t seventeenth = ParamSlotAcquire(0);
  // Has to come before the joins: the threads wait here and would never end otherwise.
  done.arrive_and_wait();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(seventeenth, 0u);
  const std::set<uint32_t> distinct(slots.begin(), slots.end());
  EXPECT_EQ(distinct.size(), kThreads);
  // A zero among the results would mean that a claim had failed.
  EXPECT_EQ(distinct.count(0), 0u);
  const ParamSlotPool& pool = At<ParamSlotPool>(*g_param_slot_pool);
  for (const auto& word : pool.in_use) EXPECT_EQ(word, 0u) << "all given back";
}

TEST_F(ParamEntryTest, TheCollectorRelocatesASlotsArraysAndClearFreesThem) {
  // Allocated before the slot's arrays and freed later, it leaves a hole below them, so the
  // collector has somewhere to move them down to.
  const uint32_t gap = Zeroed(512);
  ParamEntrySetC(entry_, 1.0f);  // the first slot now owns its sets and run list, past the gap
  const uint32_t slot = *g_param_slot_pool + uint32_t(offsetof(ParamSlotPool, slots));
  // This reference is used again after the collection. It relies on the slot itself staying where
  // it is while the blocks it points to move.
  ParamSlot& s = At<ParamSlot>(slot);
  ASSERT_NE(s.run_list.data, 0u);
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  const uint32_t before[] = {s.new_active.bytes, s.listed.bytes, s.run_list.data};
  // The slot is the one root given here. Relocating it writes the new addresses into its three
  // fields, which the comparison below reads.
  SetRoots([&] { ParamSlotRelocate(slot); });
  core::GcCollect();
  const uint32_t after[] = {s.new_active.bytes, s.listed.bytes, s.run_list.data};
  for (uint32_t i = 0; i < 3; ++i) EXPECT_LT(after[i], before[i]) << i;
  // The rise to 1.0 listed all four items, so bits 0 to 3 are set.
  EXPECT_EQ(At<uint8_t>(s.listed.bytes), 0x0F) << "the listed bits moved with their block";
  // The run list holds 2-byte indices, so offset 6 is the fourth, item 3.
  EXPECT_EQ(At<be<uint16_t>>(s.run_list.data + 6), 3) << "and the run list's items";
  ParamSlotClear(slot);
  EXPECT_EQ(s.run_list.data, 0u);
  EXPECT_EQ(s.listed.count, 0u);
  EXPECT_EQ(s.new_active.bytes, 0u);
}

}  // namespace
}  // namespace tarn::objects
