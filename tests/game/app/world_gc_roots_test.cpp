// The collector's walk of the world controller under the shared collector harness: a filled
// controller (registered, child, loaded, pending and held worlds) has every pointer it and its
// worlds hold relocated once, a world reached twice is scanned once, and plain numbers stay.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "game/app/grow_vector.h"
#include "game/app/hud_passes.h"
#include "game/app/world_controller.h"
#include "game/app/world_create.h"
#include "game/app/world_record.h"
#include "game/app/world_switch.h"
#include "game/app/world_teardown.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/step_order_log.h"
#include "game/objects/game_object.h"
#include "tests/support/heap_fixture.h"

namespace tarn::app {
namespace {

using orvix::be;

// Tests hold tracked blocks by root index and not by address: a collection moves blocks, and
// Root(index) then gives the current address. That makes the root array an independent source of
// expected values for the pointers the world walk has to update.
class WorldGcRootsTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    CommitOrFail(kWorldController.address() & ~0xFFFFu, 0x10000);
    // The log keeps a pointer to this member, so TearDown uninstalls it before the fixture is
    // destroyed.
    core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    core::StepOrderLogInstall(nullptr);
    *kWorldController = 0;
    CollectorTest::TearDown();
  }
  WorldRecord& W(uint32_t world) { return At<WorldRecord>(world); }
  // Tracks a block: the harness relocates the root (and only relocates it) in every collection.
  size_t Track(uint32_t block) { return AddRoot(block, test::FieldKind::kWord); }

  std::vector<core::StepOrderEntry> calls_;
};

// Builds one controller that reaches worlds in every way the walk knows, collects once, and
// compares each stored pointer with the address its block moved to.
TEST_F(WorldGcRootsTest, AFilledControllerRelocatesEveryPointerOnce) {
  // Allocated before everything else and freed just before the collection, which leaves 16 KiB for
  // the later blocks to slide into.
  const uint32_t hole = core::NewLocked(0x4000);
  // Reached only through the placed object: it stays, and moves, only when the object is marked.
  const uint32_t referenced = core::NewLocked(16);
  At<orvix::be<uint32_t>>(referenced) = 0xC0FFEE;
  *kWorldController = WorldControllerCreate();
  const uint32_t controller = *kWorldController;
  const uint32_t registered = WorldCreate(1);
  // The child is found as worlds[1] and again as a section of the registered world. Both
  // references need updating, but its contents may be relocated only once: a second pass would
  // take addresses that are already new for old ones.
  const uint32_t child = WorldCreate(1);  // registered too: reached twice
  const uint32_t loaded = WorldCreate(1);
  const uint32_t pending = WorldCreate(1);
  const uint32_t held = WorldCreate(1);
  // Creation registered all five worlds. Removing three leaves two in the slots, so loaded,
  // pending and held are each reachable through one controller field only.
  for (const uint32_t world : {loaded, pending, held}) WorldControllerRemove(controller, world);
  WorldController& c = At<WorldController>(controller);
  ASSERT_EQ(c.world_count, 2u);
  c.worlds[2] = 0x1000;  // a number: neither relocated nor visited
  // The count has to include slot 2, or the walk would stop before the plain number and the check
  // on it would prove nothing.
  c.world_count = 3;
  c.loaded_world = loaded;
  c.pending_world = pending;
  c.held_world = held;
  c.slot_id_table = core::NewLocked(sizeof(ControllerSlotIdTable));
  W(registered).sections[0] = child;
  W(registered).section_count = 1;
  const uint32_t object = core::NewLocked(sizeof(objects::GameObject));
  // Cleared before ref56 is set, so that the referenced block is the only one this object points
  // to.
  At<objects::GameObject>(object) = {};
  At<objects::GameObject>(object).ref56 = referenced;
  // The push also allocates the list's storage, which is why placed_list.data is tracked only
  // after it.
  ASSERT_TRUE(GrowVectorPushPair(child + uint32_t(offsetof(WorldRecord, placed_list)), object, 0x1234));
  // A HUD pass whose panel and tagged block the world holds without owning them.
  const uint32_t panel = core::NewLocked(16), pass_block = core::NewLocked(16);
  const uint32_t passes = core::NewLocked(sizeof(HudPassEntry));
  At<HudPassEntry>(passes) = {};
  At<HudPassEntry>(passes).panel = panel;
  // Bit 0 serves as a tag on the address: a block at 0x1000 is stored as 0x1001. The walk has to
  // take the tag off to find the block and put it back on the new address.
  At<HudPassEntry>(passes).word_a = pass_block | 1;
  W(registered).hud_passes = {passes, 1, 1};

  struct Tracked {
    size_t root;
    uint32_t world;
  };
  std::vector<Tracked> worlds;
  // The order matters: the checks below use index 0 for registered, 1 for child, 2 for loaded, 3
  // for pending and 4 for held.
  for (const uint32_t world : {registered, child, loaded, pending, held}) worlds.push_back({Track(world), world});
  const size_t controller_root = Track(controller);
  const size_t slot_table_root = Track(c.slot_id_table);
  const size_t object_root = Track(object);
  const size_t view_slots_root = Track(W(registered).view_slots.data);
  const size_t placed_root = Track(W(child).placed_list.data);
  const size_t colour_root = Track(W(registered).lighting.colour);
  const size_t passes_root = Track(passes), panel_root = Track(panel), pass_block_root = Track(pass_block);
  // Freed only after the last allocation, since a later block could otherwise be placed in the
  // hole and leave less room for moving.
  core::HeapFreeLocked(hole);

  // The controller's address is read through its root on each call, because the address known
  // before the collection is stale once the block has moved.
  SetRoots([&] {
    MarkRootArray();
    WorldControllerGcRoots(Root(controller_root));
  });
  core::GcCollect();
  // Guards the comparisons below: had nothing moved, old and new addresses would be equal and a
  // walk that updates nothing would pass.
  ASSERT_NE(Root(controller_root), controller) << "the blocks moved";
  // The reference c and the old world addresses are not used from here on, since they name places
  // the blocks have left.
  const WorldController& after = At<WorldController>(Root(controller_root));
  const uint32_t new_registered = Root(worlds[0].root), new_child = Root(worlds[1].root);
  EXPECT_EQ(after.worlds[0], new_registered);
  EXPECT_EQ(after.worlds[1], new_child);
  EXPECT_EQ(after.worlds[2], 0x1000u);
  EXPECT_EQ(after.loaded_world, Root(worlds[2].root));
  EXPECT_EQ(after.pending_world, Root(worlds[3].root));
  EXPECT_EQ(after.held_world, Root(worlds[4].root));
  EXPECT_EQ(after.slot_id_table, Root(slot_table_root));
  const WorldRecord& r = W(new_registered);
  EXPECT_EQ(r.sections[0], new_child);
  EXPECT_EQ(r.view_slots.data, Root(view_slots_root));
  EXPECT_EQ(r.lighting.colour, Root(colour_root));
  ASSERT_EQ(r.hud_passes.data, Root(passes_root));
  ASSERT_NE(Root(panel_root), panel);
  EXPECT_EQ(At<HudPassEntry>(r.hud_passes.data).panel, Root(panel_root)) << "the pass's panel followed its block";
  EXPECT_EQ(At<HudPassEntry>(r.hud_passes.data).word_a, Root(pass_block_root) | 1) << "with its tag kept";
  EXPECT_EQ(r.source_pair_list, new_registered + uint32_t(offsetof(WorldRecord, active_list)))
      << "the pointer into the world itself follows the world";
  const WorldRecord& ch = W(new_child);
  EXPECT_EQ(ch.placed_list.data, Root(placed_root));
  EXPECT_EQ(At<WorldListPair>(ch.placed_list.data).object, Root(object_root));
  EXPECT_EQ(At<WorldListPair>(ch.placed_list.data).type_word, 0x1234u) << "a type word is no pointer";
  // This block has no root of its own, so its new address is known only through the object, and
  // its content 0xC0FFEE identifies it.
  const uint32_t moved_reference = At<objects::GameObject>(Root(object_root)).ref56;
  EXPECT_NE(moved_reference, referenced) << "the child world's object was marked";
  EXPECT_EQ(At<orvix::be<uint32_t>>(moved_reference), 0xC0FFEEu) << "and its reference followed its block";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

// The fields hold nonzero addresses and counts of 3, so only the cleared flag keeps the walk away
// from them.
TEST_F(WorldGcRootsTest, WithoutTheTablesFlagTheTablesAreNotTouched) {
  *kWorldController = WorldControllerCreate();
  WorldController& c = At<WorldController>(*kWorldController);
  c.keyed_tables_present = 0;
  c.alias_table = 0x12345670;  // not a block: a walk of it would fail
  c.alias_count = 3;
  c.keyed_table = 0x12345680;
  c.keyed_count = 3;
  SetRoots([&] { WorldControllerGcRoots(*kWorldController); });
  core::GcCollect();
  EXPECT_EQ(c.alias_table, 0x12345670u);
  EXPECT_EQ(c.keyed_table, 0x12345680u);
}

// The tables that a release with the flag clear keeps for the destroy move with their blocks, and
// so do the objects their entries hold.
TEST_F(WorldGcRootsTest, KeptTablesAreRelocatedAndWhatTheyHoldIsMarked) {
  const uint32_t hole = core::NewLocked(0x4000);
  const uint32_t referenced = core::NewLocked(16);
  At<orvix::be<uint32_t>>(referenced) = 0xC0FFEE;
  *kWorldController = WorldControllerCreate();
  const uint32_t object = core::NewLocked(sizeof(objects::GameObject));
  At<objects::GameObject>(object) = {};
  // Two references, so that the one released by the destroy leaves the object alive with a count
  // of 1 to check.
  At<objects::GameObject>(object).count = 2;
  At<objects::GameObject>(object).ref56 = referenced;
  const uint32_t table = core::NewLocked(sizeof(ControllerKeyedEntry));
  At<ControllerKeyedEntry>(table) = {};
  At<ControllerKeyedEntry>(table).key = object;
  WorldController& c = At<WorldController>(*kWorldController);
  // Has to be cleared before the release: with the flag clear, the release hands the table to
  // g_kept_controller_tables and sets the controller's field to 0. From then on the collector can
  // find the table only through that kept record.
  c.keyed_tables_present = 0;
  c.keyed_table = table;
  c.keyed_count = 1;
  WorldControllerTablesRelease(*kWorldController);
  ASSERT_EQ(c.keyed_table, 0u);
  const size_t controller_root = Track(*kWorldController);
  const size_t table_root = Track(table), object_root = Track(object);
  core::HeapFreeLocked(hole);
  SetRoots([&] {
    MarkRootArray();
    WorldControllerGcRoots(Root(controller_root));
  });
  core::GcCollect();
  ASSERT_NE(Root(table_root), table) << "the blocks moved";
  EXPECT_EQ(g_kept_controller_tables->keyed_table, Root(table_root));
  // Reads the entry at the table's new place; its key must name the object's new place, so both
  // the table and its contents were updated.
  EXPECT_EQ(At<ControllerKeyedEntry>(Root(table_root)).key, Root(object_root));
  const uint32_t moved_reference = At<objects::GameObject>(Root(object_root)).ref56;
  EXPECT_NE(moved_reference, referenced) << "the entry's object was marked";
  EXPECT_EQ(At<orvix::be<uint32_t>>(moved_reference), 0xC0FFEEu);
  *kWorldController = Root(controller_root);
  // The call is given no controller address, which is why the global pointer is first set to the
  // moved controller.
  WorldControllerDestroy(0);
  EXPECT_EQ(At<objects::GameObject>(Root(object_root)).count, 1) << "the destroy released the moved entry";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::app
