// The world record's creation: its at-creation values, its storage, the two colour records, the
// map tree, the registration with the controller and its refusals (65th world, failing heap).
#include "game/app/world_create.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "game/app/hud_passes.h"
#include "game/app/world_controller.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/scene/mesh_float_block.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

// Gives every test a zeroed controller with world_count 0, so registrations count up from nothing.
// Worlds, controller and summary are held as 32-bit addresses, and At turns one into a reference
// when a field is needed.
class WorldCreateTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    // Rounds the address of the controller pointer down to its 64 KiB boundary, so 0x12345678
    // would become 0x12340000, and commits that range. It has to come before the pointer is stored
    // further down.
    CommitOrFail(kWorldController.address() & ~0xFFFFu, 0x10000);
    controller_ = core::NewLocked(sizeof(WorldController));
    ASSERT_NE(controller_, 0u);
    // The block's bytes are not relied on to be zero: a leftover world_count would make creation
    // skip slots or refuse.
    std::memset(&Controller(), 0, sizeof(WorldController));
    *kWorldController = controller_;
    // Allocated once here, so that UsedBytes allocates nothing itself and two readings differ only
    // by what the test did in between.
    summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord));
  }
  void TearDown() override {
    *kWorldController = 0;
    GameHeapTest::TearDown();
  }
  WorldController& Controller() { return At<WorldController>(controller_); }
  WorldRecord& World(uint32_t world) { return At<WorldRecord>(world); }
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  // Steps back from a payload address to its heap block and reads the block's size. A block may be
  // larger than the request, so the tests compare it with at-least and not with equality.
  uint32_t BlockBytes(uint32_t payload) { return core::Block(core::BlockOfPayload(payload)).size(); }

  uint32_t controller_ = 0;
  uint32_t summary_ = 0;
};

// An empty list still carries its growth factor; the other seven fields are 0, which means it
// holds no storage until something is pushed. The trace puts the list's name in a failure message,
// since all lists share these lines.
void ExpectEmpty(const WorldListRecord& list, const char* name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(list.data, 0u);
  EXPECT_EQ(list.capacity, 0u);
  EXPECT_EQ(list.tagged_count, 0u);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.growth, kWorldListGrowthFactor);
  EXPECT_EQ(list.sweep_read, 0u);
  EXPECT_EQ(list.sweep_write, 0u);
  EXPECT_EQ(list.tagged_below_write, 0u);
}

// Passes 1 for noMap, so the record is checked without a map tree and map_tree itself must read 0.
TEST_F(WorldCreateTest, AFreshWorldHasEveryAtCreationValue) {
  const uint32_t world = WorldCreate(1);
  ASSERT_NE(world, 0u);
  const WorldRecord& w = World(world);
  EXPECT_EQ(w.ref_count, 0);
  EXPECT_EQ(w.view_slots_changed, 1) << "the HUD builds its pass list once the world has view slots";
  EXPECT_EQ(w.hud_suspended, 0);
  EXPECT_EQ(w.entered, 0);
  EXPECT_EQ(w.marked_count, 0);
  EXPECT_EQ(w.source_count, 0);
  EXPECT_EQ(w.second_source_count, 0);
  for (uint32_t i = 0; i < kWorldSourceCount; ++i) {
    EXPECT_EQ(w.sources[i].object, 0u);
    EXPECT_EQ(w.sources[i].radius, kWorldSourceRadius);
    EXPECT_EQ(w.second_sources[i].object, 0u);
    EXPECT_EQ(w.second_sources[i].radius, kWorldSourceRadius);
  }
  EXPECT_EQ(w.registration_mode, 0);
  EXPECT_EQ(w.step_hold, 0);
  EXPECT_EQ(w.word332, 0u);
  EXPECT_EQ(w.word336, 0xFFFFFFFFu);
  EXPECT_EQ(w.hide_mode, 0u);
  EXPECT_EQ(w.hide_type_mask, 0xFFFFFFFFu);
  EXPECT_EQ(w.render_record_a, 0u);
  EXPECT_EQ(w.render_record_b, 0u);
  EXPECT_EQ(w.word372, kWorldWord372AtCreation);
  EXPECT_EQ(w.flag_half, 0);
  EXPECT_EQ(w.word380, 0u);
  // The pointer is an absolute address inside the same record, not an offset, so anything that
  // moves the world has to adjust it as well.
  EXPECT_EQ(w.source_pair_list, world + offsetof(WorldRecord, active_list)) << "its own active list";
  EXPECT_EQ(w.map_tree, 0u) << "noMap 1";
  for (const auto& [list, name] : std::vector<std::pair<const WorldListRecord*, const char*>>{
           {&w.registration_list, "registration"}, {&w.placed_list, "placed"}, {&w.area_list, "area"},
           {&w.active_list, "active"}, {&w.dormant_list, "dormant"}, {&w.shown_list, "shown"},
           {&w.hidden_list, "hidden"}, {&w.script_list, "script"}}) {
    ExpectEmpty(*list, name);
  }
  for (const WorldListRecord& list : w.activity_bands) ExpectEmpty(list, "activity band");
  for (const WorldListRecord& list : w.view_bands) ExpectEmpty(list, "view band");
  for (const WorldListRecord& list : w.kind_lists) ExpectEmpty(list, "per-kind list");
  EXPECT_EQ(w.data_word, kWorldNoDataWord);
  EXPECT_EQ(w.lighting.ambient_colour, kWorldAmbientColour);
  EXPECT_EQ(w.lighting.lighting_value, kWorldLightingValue);
  EXPECT_EQ(w.lighting.texture_id, kWorldNoTexture);
  for (const auto& pair : w.lighting.pairs) {
    EXPECT_EQ(pair[0], kWorldNoTexture);
    EXPECT_EQ(pair[1], kWorldNoTexture);
  }
  EXPECT_EQ(w.section_count, 0u);
  for (const auto slot : w.character_slots) EXPECT_EQ(slot, 0u);
  // Compares raw bytes instead of fields, so padding and fields added later must be zero too.
  for (const ViewerRecord& v : w.viewers) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(v), [](uint8_t b) { return b == 0; }));
  }
  EXPECT_EQ(w.owned_buffer, 0u);
  EXPECT_EQ(w.buffer_owned, 0);
  EXPECT_EQ(w.active_view_mask, 0u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(w.saved_view[0][i], kWorldSavedViewFirst);
    EXPECT_EQ(w.saved_view[1][i], kWorldSavedViewSecond);
  }
  EXPECT_EQ(w.batch_mesh, 0u);
  EXPECT_EQ(w.byte4340, 1);
  EXPECT_EQ(w.deferred_activations, 0u);
}

// Unlike the lists, which start with no storage, these three arrays get their full capacity at
// creation and start with a count of 0.
TEST_F(WorldCreateTest, TheOwnedStorageHoldsItsCapacity) {
  const uint32_t world = WorldCreate(1);
  ASSERT_NE(world, 0u);
  const WorldRecord& w = World(world);
  struct Case {
    const char* name;
    uint32_t data, capacity, count, bytes;
  } cases[] = {
      {"view slots", w.view_slots.data, w.view_slots.capacity, w.view_slots.count,
       kWorldViewSlotCapacity * uint32_t(sizeof(ViewSlotRecord))},
      {"HUD passes", w.hud_passes.data, w.hud_passes.capacity, w.hud_passes.count,
       kWorldHudPassCapacity * uint32_t(sizeof(HudPassEntry))},
      {"hide requests", w.hide_requests.data, w.hide_requests.capacity, w.hide_requests.count,
       kWorldHideQueueCapacity * kHideRequestSize},
  };
  // Runs parallel to cases by index, so both must keep the order view slots, HUD passes, hide
  // requests.
  const uint32_t capacities[] = {kWorldViewSlotCapacity, kWorldHudPassCapacity, kWorldHideQueueCapacity};
  for (uint32_t k = 0; k < 3; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.data, 0u);
    EXPECT_EQ(c.capacity, capacities[k]);
    EXPECT_EQ(c.count, 0u);
    EXPECT_GE(BlockBytes(c.data), c.bytes);
  }
  // The list of free view slots is the exception: it starts with neither storage nor capacity.
  EXPECT_EQ(w.free_view_slots.data, 0u);
  EXPECT_EQ(w.free_view_slots.capacity, 0);
  EXPECT_EQ(w.free_view_slots.count, 0);
}

// The mesh block's vector is set before the world is made because creation copies it into the
// colour records. The three values differ, so swapped components would show, and all are exact in
// binary, so equality needs no tolerance.
TEST_F(WorldCreateTest, BothColourRecordsStartEqualFromTheMeshBlock) {
  scene::g_mesh_float_params->vector[0] = 0.25f;
  scene::g_mesh_float_params->vector[1] = -3.0f;
  scene::g_mesh_float_params->vector[2] = 7.5f;
  const uint32_t world = WorldCreate(1);
  ASSERT_NE(world, 0u);
  const WorldLightingBlock& l = World(world).lighting;
  ASSERT_NE(l.colour, 0u);
  ASSERT_NE(l.mirror_colour, 0u);
  EXPECT_NE(l.colour, l.mirror_colour) << "two records";
  // A byte comparison covers every field at once, which lets the checks below look at one of the
  // two records only.
  EXPECT_EQ(std::memcmp(&At<WorldColourRecord>(l.colour), &At<WorldColourRecord>(l.mirror_colour),
                        sizeof(WorldColourRecord)),
            0)
      << "equal over their 32 words";
  const WorldColourRecord& c = At<WorldColourRecord>(l.colour);
  for (uint32_t k = 0; k < kWorldColourSlotCount; ++k) {
    SCOPED_TRACE(k);
    // Slots 0 to 3 share the base colour, slot 4 has its own, and slot 5 takes the last one.
    const float* expected = k < 4 ? scene::kMeshBaseColour : k == 4 ? scene::kMeshSlot4Colour : scene::kMeshSlot5Colour;
    EXPECT_EQ(c.slots[k].red, expected[0]);
    EXPECT_EQ(c.slots[k].green, expected[1]);
    EXPECT_EQ(c.slots[k].blue, expected[2]);
    EXPECT_EQ(c.slots[k].alpha, 1.0f) << "full alpha";
  }
  EXPECT_EQ(c.vector[0], 0.25f);
  EXPECT_EQ(c.vector[1], -3.0f);
  EXPECT_EQ(c.vector[2], 7.5f);
  EXPECT_EQ(c.fade, 0);
  EXPECT_EQ(c.fade_zero, kWorldFadeZero);
  EXPECT_EQ(c.fade_full, kWorldFadeFull);
  EXPECT_EQ(c.lighting_value, kWorldLightingValue);
  EXPECT_EQ(c.word, 0u);
}

TEST_F(WorldCreateTest, AMapTreeIsBuiltUnlessNoMapIsSet) {
  const uint32_t with_map = WorldCreate(0);
  ASSERT_NE(with_map, 0u);
  const uint32_t tree = World(with_map).map_tree;
  ASSERT_NE(tree, 0u);
  EXPECT_GE(BlockBytes(tree), sizeof(MapTree));
  const MapTree& t = At<MapTree>(tree);
  // The root's extent and child index show that the tree was filled in and not merely allocated.
  EXPECT_EQ(t.nodes[kMapRoot].x1, kMapRootExtent);
  EXPECT_EQ(t.nodes[kMapRoot].first_child, 2);
  EXPECT_EQ(t.dirty, 0);
  EXPECT_EQ(World(WorldCreate(1)).map_tree, 0u);
}

// Fills every slot first, then checks that one more creation returns 0 and leaves the controller
// and the heap as they were.
TEST_F(WorldCreateTest, WorldsAreRegisteredInOrderAndA65thIsRefused) {
  std::vector<uint32_t> worlds;
  for (uint32_t i = 0; i < kWorldControllerWorldCapacity; ++i) {
    worlds.push_back(WorldCreate(1));
    ASSERT_NE(worlds.back(), 0u) << i;
  }
  EXPECT_EQ(Controller().world_count, kWorldControllerWorldCapacity);
  for (uint32_t i = 0; i < kWorldControllerWorldCapacity; ++i) EXPECT_EQ(Controller().worlds[i], worlds[i]);
  const uint32_t used = UsedBytes();
  // Witness for a store past the end of worlds: this word is read before the refused creation and
  // again after it.
  const uint32_t after_worlds = At<orvix::be<uint32_t>>(controller_ + offsetof(WorldController, loaded_world));
  orvix::test::LogCapture log;
  // Asks for a map tree as well, so a refusal that left either the record or the tree behind would
  // raise the used bytes.
  EXPECT_EQ(WorldCreate(0), 0u);
  EXPECT_EQ(Controller().world_count, kWorldControllerWorldCapacity);
  EXPECT_EQ(At<orvix::be<uint32_t>>(controller_ + offsetof(WorldController, loaded_world)), after_worlds)
      << "nothing is written past the 64 slots";
  EXPECT_EQ(UsedBytes(), used) << "nothing is allocated";
  EXPECT_EQ(log.Count("slots are full"), 1u);
  // The capacity check has to be an at-least comparison. With a test for equality, 0x7FFFFFFF
  // would not match 64 and the new world would be stored far outside the array.
  Controller().world_count = 0x7FFFFFFF;
  EXPECT_EQ(WorldCreate(1), 0u) << "a count past the slots is as full";
}

// With no controller there is nowhere to register a world, so creation must return 0 and leave the
// used bytes unchanged.
TEST_F(WorldCreateTest, WithoutAControllerNoWorldIsMade) {
  *kWorldController = 0;
  const uint32_t used = UsedBytes();
  orvix::test::LogCapture log;
  EXPECT_EQ(WorldCreate(1), 0u);
  EXPECT_EQ(UsedBytes(), used);
  EXPECT_EQ(log.Count("no world controller"), 1u);
}

// Takes creation through three stages of a full heap: no room for the record, room for the record
// but not the tree, and room enough when no tree is asked for.
TEST_F(WorldCreateTest, AFailingHeapGivesNoWorldAndKeepsNothing) {
  std::vector<uint32_t> filler;
  // Blocks the free address space first; otherwise the heap could keep growing and the filler
  // loops would not reach a full heap soon.
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  // Large blocks use up most of the space in few calls, then 64-byte blocks close the remaining
  // gaps. Both loops end when the heap returns 0.
  for (uint32_t block; (block = core::NewLocked(0x10000)) != 0;) filler.push_back(block);
  for (uint32_t block; (block = core::NewLocked(64)) != 0;) filler.push_back(block);
  {
    orvix::test::LogCapture log;
    EXPECT_EQ(WorldCreate(1), 0u);
    EXPECT_EQ(log.Count("no room for a world record"), 1u);
  }
  // Room for the record and its small blocks, not for a map tree.
  core::HeapFreeLocked(filler[0]);
  // Read after the 64 KiB block is released, so the baseline already includes that gap.
  const uint32_t used = UsedBytes();
  {
    orvix::test::LogCapture log;
    // Fails halfway: the record and its small blocks fit into the gap, the tree does not, and what
    // was already allocated has to be given back.
    EXPECT_EQ(WorldCreate(0), 0u);
    EXPECT_EQ(log.Count("no room for the map tree"), 1u);
  }
  EXPECT_EQ(Controller().world_count, 0u) << "not registered";
  EXPECT_EQ(UsedBytes(), used) << "what was made is freed";
  // Uses the same gap again, so success also shows that the failed attempt returned its space.
  const uint32_t world = WorldCreate(1);
  EXPECT_NE(world, 0u) << "without a tree the world fits";
  EXPECT_EQ(Controller().world_count, 1u);
  // Ends the blocking started above, so that tear-down and later tests have address space again.
  UnblockFreeSpace();
}

}  // namespace
}  // namespace tarn::app
