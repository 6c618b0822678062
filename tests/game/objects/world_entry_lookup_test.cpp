// The world controller's entry list: the lookup by 16-bit id, and the collector's mark of the
// controller and its list, alone and as the first step of the controller's root pass.
#include "game/objects/world_entry_lookup.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/app/world_controller.h"
#include "game/app/world_teardown.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::objects {
namespace {

// Each test hangs a slot list on the controller's physics_record field. The hole is allocated
// before the controller and everything a test builds, so once Collect frees it the later blocks
// have room to move.
class WorldEntryListTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    hole_ = core::NewLocked(4096);
    controller_ = NewZeroed(sizeof(app::WorldController));
    *app::kWorldController = controller_;
  }

  app::WorldController& C(uint32_t controller) { return At<app::WorldController>(controller); }
  uint32_t NewEntry(uint16_t id) {
    const uint32_t entry = NewZeroed(8);
    At<WorldEntryHead>(entry).id = id;
    return entry;
  }
  // The controller's list of slots, capacity as given (at least the slots).
  uint32_t SetList(std::vector<uint32_t> slots, uint16_t capacity = 0) {
    const uint32_t list = NewZeroed(sizeof(core::ShortArray));
    core::ShortArray& a = At<core::ShortArray>(list);
    // The capacity is raised to the number of slots when the given one is smaller, so a test that
    // wants a capacity below the count has to lower it afterwards. The storage has at least one
    // word, even for an empty list.
    a.capacity = std::max<uint16_t>(capacity, uint16_t(slots.size()));
    a.count = uint16_t(slots.size());
    a.data = NewZeroed(4 * std::max<uint32_t>(a.capacity, 1));
    for (size_t i = 0; i < slots.size(); ++i) At<be<uint32_t>>(a.data + 4 * uint32_t(i)) = slots[i];
    C(controller_).physics_record = list;
    return list;
  }
  uint32_t Slot(uint32_t list, uint32_t i) {
    return At<be<uint32_t>>(At<core::ShortArray>(list).data + 4 * i);
  }

  // Frees the hole, then collects with the test's root array marked before the given step. The
  // hole_ member keeps its old address, so a second collection in one test needs a new block in
  // hole_ first.
  void Collect(std::function<void()> mark) {
    core::HeapFreeLocked(hole_);
    SetRoots([&] {
      MarkRootArray();
      mark();
    });
    core::GcCollect();
  }

  uint32_t hole_ = 0, controller_ = 0;
};

TEST_F(WorldEntryListTest, LookupFindsTheFirstEntryWhoseIdIsTheLowSixteenBits) {
  const uint32_t five = NewEntry(5), zero = NewEntry(0), five_again = NewEntry(5), seven = NewEntry(7);
  // The list mixes entries with null slots and the plain number 8000, which the lookup has to pass
  // over. Entry five stands before five_again, so a search for 5 must return the earlier one.
  SetList({0, five, 0, zero, five_again, 8000, seven});
  struct Case {
    // The upper half of the id is ignored: 0x10005 is looked up as 5, and 0xFFFF0000 as 0, which
    // must give the entry whose id is 0 and not one of the null slots.
    uint32_t id, entry;
  } cases[] = {
      {5, five}, {0x10005, five}, {0, zero}, {0xFFFF0000, zero}, {7, seven}, {9, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindGlobalEntryById16(0xDEADBEEF, c.id), c.entry) << std::hex << c.id;
  }
}

TEST_F(WorldEntryListTest, LookupWithoutAControllerListOrSlotsFindsNothing) {
  EXPECT_EQ(FindGlobalEntryById16(0, 0), 0u) << "no list";
  const uint32_t list = SetList({});
  At<core::ShortArray>(list).data = 0xDEAD0000;  // never read for a count of 0
  EXPECT_EQ(FindGlobalEntryById16(0, 0), 0u);
  SetList({NewEntry(1), NewEntry(2)}, 2);
  // The count stays 2 while the capacity drops to 1, so the slot with id 2 is out of reach and the
  // one with id 1 is still found.
  At<core::ShortArray>(C(controller_).physics_record).capacity = 1;
  EXPECT_EQ(FindGlobalEntryById16(0, 2), 0u) << "a slot past the capacity";
  EXPECT_NE(FindGlobalEntryById16(0, 1), 0u);
  *app::kWorldController = 0;
  EXPECT_EQ(FindGlobalEntryById16(0, 1), 0u) << "no controller";
}

TEST_F(WorldEntryListTest, MarkRelocatesTheListAndItsSlotsOnce) {
  const uint32_t a = NewEntry(1), b = NewEntry(2);
  const size_t root_a = AddRoot(a, test::FieldKind::kWord), root_b = AddRoot(b, test::FieldKind::kWord);
  const uint32_t list = SetList({a, 0, 8191, b});
  const uint32_t data = At<core::ShortArray>(list).data;
  const size_t root = AddRoot(controller_, test::FieldKind::kWord);
  Collect([&] {
    GcMarkWorldEntryList(Root(root));
    GcMarkWorldEntryList(Root(root));
  });
  // The controller may have moved as well, so its list is read through the root and not through
  // controller_.
  const uint32_t moved = C(Root(root)).physics_record;
  ASSERT_NE(moved, list);
  EXPECT_NE(uint32_t(At<core::ShortArray>(moved).data), data);
  EXPECT_EQ(Slot(moved, 0), Root(root_a));
  EXPECT_EQ(Slot(moved, 1), 0u);
  EXPECT_EQ(Slot(moved, 2), 8191u);
  EXPECT_EQ(Slot(moved, 3), Root(root_b)) << "marked once: the second mark leaves the moved list";
}

TEST_F(WorldEntryListTest, AMarkedControllerOrANumberForAListIsLeftAsItIs) {
  const uint32_t list = SetList({NewEntry(1)});
  const size_t root = AddRoot(controller_, test::FieldKind::kWord);
  Collect([&] {
    // With the controller already visited, the mark leaves its list alone, so the field keeps the
    // old address. That address is only compared here; the list behind it is not read.
    core::GcVisitObject(Root(root));
    GcMarkWorldEntryList(Root(root));
  });
  EXPECT_EQ(C(Root(root)).physics_record, list) << "not relocated";

  C(Root(root)).physics_record = 100;
  // The first collection used up the fixture's hole, so the second one gets its own block to free.
  hole_ = core::NewLocked(64);
  Collect([&] { GcMarkWorldEntryList(Root(root)); });
  EXPECT_EQ(C(Root(root)).physics_record, 100u);
}

// The root pass marks the controller with its list and the objects its tables name.
TEST_F(WorldEntryListTest, TheControllersRootPassMarksTheListAndItsTables) {
  SetList({NewEntry(1)});
  app::WorldController& c = C(controller_);
  c.keyed_tables_present = 1;
  c.alias_table = NewZeroed(sizeof(app::ControllerAliasEntry));
  c.alias_count = 1;
  At<app::ControllerAliasEntry>(c.alias_table).sub_entry_count = 1;
  At<app::ControllerAliasEntry>(c.alias_table).target_key = NewProbedObject();
  c.keyed_table = NewZeroed(sizeof(app::ControllerKeyedEntry));
  c.keyed_count = 1;
  At<app::ControllerKeyedEntry>(c.keyed_table).key = NewProbedObject();
  const size_t root = AddRoot(controller_, test::FieldKind::kWord);
  Collect([&] { app::WorldControllerGcRoots(Root(root)); });
  const app::WorldController& after = C(Root(root));
  // The keys are read again from the tables of the moved controller, so the checks apply to the
  // addresses the root pass left there.
  EXPECT_TRUE(Marked(At<app::ControllerAliasEntry>(after.alias_table).target_key));
  EXPECT_TRUE(Marked(At<app::ControllerKeyedEntry>(after.keyed_table).key));
  EXPECT_TRUE(test::CheckHeapInvariants()) << "the list was kept";
}

}  // namespace
}  // namespace tarn::objects
