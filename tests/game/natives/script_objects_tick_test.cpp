// The script frame's object tick over a world's group lists: which objects take their turn, in
// which order, what the VM holds while they run, and the delivery of the objects posted meanwhile.
#include "game/natives/script_objects_tick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/app/grow_vector.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/objects/game_object.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::natives {
namespace {

using objects::GameObject;
using objects::ObjectStateBits;
using test::ScriptedObject;
using tools::ScriptAssembler;

class ScriptObjectsTickTest : public test::ScriptThreadTest {
 protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    world_ = NewZeroed(sizeof(app::WorldRecord));
    for (app::WorldListRecord& l : At<app::WorldRecord>(world_).kind_lists) app::WorldListMakeEmpty(l);
  }

  // A state function that records value and runs hook().
  static ScriptAssembler RecordingHook(uint16_t value) {
    ScriptAssembler a;
    a.FunctionHead(0);
    Record(a, value);
    Hook(a);
    End(a, 0);
    return a;
  }

  // An object whose one periodic thread (every tick) records value; state 1 records value + 1.
  ScriptedObject Scripted(uint16_t value) {
    ScriptedObject o = NewScripted({RecordingHook(value), RecordingHook(uint16_t(value + 1))}, {0});
    for (auto& b : Set(o.set).entry_bytes) b = script::kNoPostedState;
    At<GameObject>(o.object).state = ObjectStateBits::kKeepActive;
    return o;
  }
  void AddToList(uint32_t list, uint32_t entry) {
    ASSERT_TRUE(app::GrowVectorPush(app::WorldKindListAddress(world_, list), entry));
  }
  // Posts o for delivery as the natives do: its entry's posted state, then the object in the list
  // that collects now.
  void Post(const ScriptedObject& o, uint8_t state) {
    Set(o.set).entry_bytes[0] = state;
    Set(o.set).post_count = uint8_t(Set(o.set).post_count + 1);
    const uint8_t list = Vm().post_list;
    const uint8_t k = Vm().post_counts[list];
    Vm().post_objects[2 * k + list] = o.object;
    Vm().post_counts[list] = uint8_t(k + 1);
  }

  uint32_t world_ = 0;
};

TEST_F(ScriptObjectsTickTest, AnObjectTakesItsTurnByItsStateRunFlagsAndTheWorldsMode) {
  using Hold = objects::ObjectHoldBits;
  constexpr uint16_t kKeep = ObjectStateBits::kKeepActive, kDormant = ObjectStateBits::kDormant,
                     kHeld = ObjectStateBits::kInWorld;
  constexpr uint8_t kShown = objects::ObjectFlagBits::kShown;
  struct Case {
    const char* what;
    uint16_t state;
    uint8_t flags8;
    uint8_t flags11;
    uint8_t mode;  // the world's step-hold byte
    bool runs;
  };
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, true},
      {"kept active", kKeep, 0, 0, 0, true},
      {"kept active beats the held bit", uint16_t(kKeep | kHeld), 0, 0, 0, true},
      {"held bit without keep", kHeld, 0, 0, 0, false},
      {"dormant", kDormant, 0, 0, 0, false},
      {"dormant though kept", uint16_t(kDormant | kKeep), 0, 0, 0, false},
      {"waits to be shown, not shown", 0, 0, Hold::kTicksWhenShown, 0, false},
      {"waits to be shown, shown", 0, kShown, Hold::kTicksWhenShown, 0, true},
      {"waits to be shown, shown, held", kHeld, kShown, Hold::kTicksWhenShown, 0, false},
      {"waits to be shown but kept", kKeep, 0, Hold::kTicksWhenShown, 0, true},
      {"restricted world", kKeep, 0, 0, 1, false},
      {"restricted world, ignores the hold", kKeep, 0, Hold::kIgnoresHold, 1, true},
      {"another mode value restricts nothing", kKeep, 0, 0, 2, true},
  };
  ScriptedObject o = Scripted(7);
  AddToList(app::kKindListGroupFirst, o.object);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    records().clear();
    GameObject& g = At<GameObject>(o.object);
    g.state = c.state;
    g.flags8 = c.flags8;
    g.flags11 = c.flags11;
    At<app::WorldRecord>(world_).step_hold = c.mode;
    ScriptObjectsTick(world_);
    EXPECT_EQ(records(), c.runs ? std::vector<uint32_t>{7} : std::vector<uint32_t>{});
  }
}

TEST_F(ScriptObjectsTickTest, GroupListsRunFromTheLastToTheFirstAndNoOtherListRuns) {
  std::vector<ScriptedObject> objects;
  for (uint32_t g = 0; g < app::kWorldGroupListCount; ++g) {
    objects.push_back(Scripted(uint16_t(100 * g)));
    AddToList(app::kKindListGroupFirst + g, objects.back().object);
    objects.push_back(Scripted(uint16_t(100 * g + 50)));
    AddToList(app::kKindListGroupFirst + g, objects.back().object);
  }
  // Lists that are not group lists, and a tagged entry, hold objects that never tick.
  const uint32_t outside[] = {app::kKindListCharacters, app::kKindListSound, app::kKindListRenderNodes};
  for (const uint32_t list : outside) AddToList(list, Scripted(uint16_t(9000 + list)).object);
  AddToList(app::kKindListGroupFirst + 3, Scripted(9999).object | app::kWorldListTag);

  ScriptObjectsTick(world_);
  std::vector<uint32_t> expected;
  for (uint32_t g = app::kWorldGroupListCount; g-- > 0;) {
    expected.push_back(100 * g);
    expected.push_back(100 * g + 50);
  }
  EXPECT_EQ(records(), expected);
}

TEST_F(ScriptObjectsTickTest, EachObjectRunsAsTheVmsSelfAndTargetWithTheTickFlagSet) {
  ScriptedObject a = Scripted(1), b = Scripted(2);
  AddToList(app::kKindListGroupFirst + 2, a.object);
  AddToList(app::kKindListGroupFirst + 1, b.object);
  struct Seen {
    uint32_t self_object, target_object, self_set, target_set;
    uint8_t flags;
  };
  std::vector<Seen> seen;
  hook() = [&] {
    seen.push_back({Vm().self_object, Vm().target_object, Vm().self_set, Vm().target_set, Vm().hook_flags});
  };
  Vm().hook_flags = 0x01;
  ScriptObjectsTick(world_);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].self_object, a.object);
  EXPECT_EQ(seen[0].target_object, a.object);
  EXPECT_EQ(seen[0].self_set, a.set);
  EXPECT_EQ(seen[1].self_object, b.object);
  EXPECT_EQ(seen[1].target_set, b.set);
  for (const Seen& s : seen) EXPECT_EQ(s.flags, 0x41);
  EXPECT_EQ(Vm().hook_flags, 0x01) << "the tick's bit is cleared, the others kept";
  EXPECT_EQ(uint32_t(Vm().self_object), b.object) << "the last object stays the VM's";
}

// What a thread posts is delivered before the next object runs; what a delivery posts goes to
// the other list and is delivered in the next round of the same drain.
TEST_F(ScriptObjectsTickTest, PostedObjectsAreDeliveredAfterEachObjectUntilBothListsAreEmpty) {
  ScriptedObject first = Scripted(10), second = Scripted(20), posted = Scripted(30), chained = Scripted(40);
  AddToList(app::kKindListGroupFirst + 5, first.object);
  AddToList(app::kKindListGroupFirst + 5, second.object);
  std::vector<uint32_t> lists_at_delivery;
  hook() = [&] {
    const uint32_t last = records().back();
    if (last == 10) Post(posted, 1);   // the first object's thread posts
    if (last == 31) {                  // the posted state posts another
      lists_at_delivery.push_back(Vm().post_list);
      Post(chained, 1);
    }
  };
  ScriptObjectsTick(world_);
  EXPECT_EQ(records(), (std::vector<uint32_t>{10, 31, 41, 20}));
  EXPECT_EQ(Vm().post_counts[0], 0);
  EXPECT_EQ(Vm().post_counts[1], 0);
  EXPECT_EQ(Set(posted.set).post_count, 0);
  EXPECT_EQ(Set(chained.set).post_count, 0);
  ASSERT_EQ(lists_at_delivery.size(), 1u);
  EXPECT_EQ(lists_at_delivery[0], 1u) << "the VM collected into the other list during the delivery";
  EXPECT_EQ(Vm().hook_flags & script::kHookObjectFlag, script::kHookObjectFlag) << "delivered with flag 1";
}

// A delivery that posts its object again every time is not delivered for ever: after a bounded
// number of rounds what is still posted is dropped, and the next object starts with both lists
// empty, so it never delivers the first one's posts.
TEST_F(ScriptObjectsTickTest, DeliveriesThatPostForEverAreDroppedAfterABoundedNumberOfRounds) {
  ScriptedObject first = Scripted(10), second = Scripted(20), echo = Scripted(30);
  AddToList(app::kKindListGroupFirst + 2, first.object);
  AddToList(app::kKindListGroupFirst + 2, second.object);
  std::vector<uint8_t> counts_when_second_runs;
  hook() = [&] {
    const uint32_t last = records().back();
    if (last == 10 || last == 31) Post(echo, 1);
    if (last == 20) counts_when_second_runs = {Vm().post_counts[0], Vm().post_counts[1]};
  };
  orvix::test::LogCapture log;
  ScriptObjectsTick(world_);
  const std::vector<uint32_t>& r = records();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.front(), 10u);
  EXPECT_EQ(std::count(r.begin(), r.end(), 20u), 1) << "the next object still takes its turn";
  EXPECT_EQ(std::count(r.begin(), r.end(), 31u), int(kPostDrainRounds)) << "the first object's rounds only";
  EXPECT_EQ(counts_when_second_runs, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(Vm().post_counts[0], 0);
  EXPECT_EQ(Vm().post_counts[1], 0);
  EXPECT_EQ(log.Count("1 undelivered are dropped"), 1u);
  EXPECT_EQ(Vm().hook_flags & script::kHookDeliveryFlag, 0);
}

// A handler that appends enough to a list to move its storage: the walk reads the entries from
// where they are now, so an entry that the handler tagged in the moved storage does not run.
TEST_F(ScriptObjectsTickTest, AHandlerThatGrowsTheListIsFollowedToItsNewStorage) {
  ScriptedObject a = Scripted(1), removed = Scripted(2), c = Scripted(3);
  for (uint32_t g = 0; g < app::kWorldGroupListCount; ++g) {
    const uint32_t list = app::kKindListGroupFirst + g;
    AddToList(list, a.object);
    AddToList(list, removed.object);
    AddToList(list, c.object);
  }
  const uint32_t kStorageMoves = 300;  // past the first capacity of 256
  bool grown = false;
  hook() = [&] {
    if (grown) return;
    grown = true;
    for (uint32_t g = 0; g < app::kWorldGroupListCount; ++g) {
      const uint32_t list = app::kKindListGroupFirst + g;
      const uint32_t data_before = At<app::WorldListRecord>(app::WorldKindListAddress(world_, list)).data;
      for (uint32_t k = 0; k < kStorageMoves; ++k) AddToList(list, 0);
      const app::WorldListRecord& l = At<app::WorldListRecord>(app::WorldKindListAddress(world_, list));
      ASSERT_NE(uint32_t(l.data), data_before) << "the storage moved";
      At<orvix::be<uint32_t>>(l.data + 4) = removed.object | app::kWorldListTag;
    }
  };
  ScriptObjectsTick(world_);
  // a's first run moves every list and tags its middle entry there, in the list being walked too.
  std::vector<uint32_t> expected;
  for (uint32_t g = 0; g < app::kWorldGroupListCount; ++g) expected.insert(expected.end(), {1, 3});
  EXPECT_EQ(records(), expected);
}

TEST_F(ScriptObjectsTickTest, ObjectsAppendedDuringTheWalkWaitForTheNextTick) {
  ScriptedObject a = Scripted(1), late = Scripted(2);
  AddToList(app::kKindListGroupFirst, a.object);
  bool appended = false;
  hook() = [&] {
    if (appended) return;
    appended = true;
    AddToList(app::kKindListGroupFirst, late.object);
  };
  ScriptObjectsTick(world_);
  EXPECT_EQ(records(), std::vector<uint32_t>{1});
  records().clear();
  ScriptObjectsTick(world_);
  EXPECT_EQ(records(), (std::vector<uint32_t>{1, 2}));
}

TEST_F(ScriptObjectsTickTest, WithoutAWorldOrAVmNothingRuns) {
  ScriptedObject a = Scripted(1);
  AddToList(app::kKindListGroupFirst, a.object);
  ScriptObjectsTick(0);
  *script::kGameSingleton = 0;
  ScriptObjectsTick(world_);
  *script::kGameSingleton = vm();
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(Vm().hook_flags & script::kHookDeliveryFlag, 0);
}

}  // namespace
}  // namespace tarn::natives
