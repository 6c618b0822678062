// The world's view slots: allocation and reuse, views created over the first active view, removal
// and purging, and the slot array's growth on a failing heap.
#include "game/app/world_views.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/app/grow_vector.h"
#include "game/render/view_record.h"
#include "tests/game/app/world_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

using render::ViewFlagBits;

class WorldViewsTest : public test::WorldTest {
 protected:
  uint32_t ActiveView() {
    const uint32_t view = render::ViewCreate();
    EXPECT_NE(view, 0u);
    View(view).flags = ViewFlagBits::kActive;
    return view;
  }
  uint8_t AddActive() { return WorldViewSlotAdd(world_, ActiveView()); }
};

TEST_F(WorldViewsTest, FifteenSlotsInARowThenNone) {
  for (uint32_t i = 0; i < kWorldViewSlotLimit; ++i) {
    ASSERT_EQ(WorldViewSlotAdd(world_, 0x1000 + i * 16), i);
  }
  EXPECT_EQ(w().view_slots.count, kWorldViewSlotLimit);
  EXPECT_EQ(w().view_slots.capacity, 16u) << "the eight records of a fresh world doubled once";
  for (uint32_t i = 0; i < kWorldViewSlotLimit; ++i) EXPECT_EQ(Slot(i).view, 0x1000 + i * 16) << i;
  EXPECT_EQ(Slot(9).lists[0].growth, kWorldListGrowthFactor) << "appended records are initialised";
  w().view_slots_changed = 0;
  EXPECT_EQ(WorldViewSlotAdd(world_, 0x2000), kNoViewSlot);
  EXPECT_EQ(w().view_slots.count, kWorldViewSlotLimit);
  EXPECT_EQ(w().view_slots_changed, 0) << "adding never raises the changed byte";
}

TEST_F(WorldViewsTest, FreedSlotsAreReusedLastFreedFirst) {
  for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(AddActive(), i);
  ASSERT_EQ(WorldViewSlotRemove(world_, 3), 1u);
  EXPECT_EQ(Slot(3).view, 0u);
  EXPECT_EQ(AddActive(), 3);
  ASSERT_EQ(WorldViewSlotRemove(world_, 3), 1u);
  ASSERT_EQ(WorldViewSlotRemove(world_, 7), 1u);
  EXPECT_EQ(AddActive(), 7);
  EXPECT_EQ(AddActive(), 3);
  EXPECT_EQ(AddActive(), 8) << "a new slot once none is free";
}

TEST_F(WorldViewsTest, RemovingAFreeOrOutOfRangeSlotChangesNothing) {
  ASSERT_EQ(AddActive(), 0);
  ASSERT_EQ(WorldViewSlotRemove(world_, 0), 1u);
  EXPECT_EQ(w().view_slots_changed, 1);
  w().view_slots_changed = 0;
  for (const uint8_t slot : {uint8_t(0), uint8_t(1), uint8_t(14), uint8_t(255)}) {
    EXPECT_EQ(WorldViewSlotRemove(world_, slot), 0u) << int(slot);
  }
  EXPECT_EQ(w().free_view_slots.count, 1) << "the slot is on the free list once";
  EXPECT_EQ(w().view_slots_changed, 0);
}

TEST_F(WorldViewsTest, ACreatedViewWithoutAnActiveViewHasTheDefaultArea) {
  ASSERT_EQ(WorldViewSlotAdd(world_, render::ViewCreate()), 0) << "an inactive view does not count";
  const uint8_t slot = WorldViewCreate(0, 0x25, 0x7C, 0.25f, 0.5f, 0.5f, 0.25f);
  ASSERT_EQ(slot, 1);
  const render::ViewRecord& v = View(Slot(1).view);
  EXPECT_EQ(v.top, 720);
  EXPECT_EQ(v.left, 1280);
  EXPECT_EQ(v.width, 0);
  EXPECT_EQ(v.height, 0);
  EXPECT_EQ(v.x_fraction, 0.25f);
  EXPECT_EQ(v.y_fraction, 0.5f);
  EXPECT_EQ(v.width_fraction, 0.5f);
  EXPECT_EQ(v.height_fraction, 0.25f);
  EXPECT_EQ(v.slot_byte, 0x51) << "the group's low four bits above the slot";
  EXPECT_EQ(v.caller_byte, 0x7C);
  EXPECT_EQ(v.render_record != 0u, true);
  EXPECT_EQ(w().view_slots_changed, 1);
}

// A created view is a panel the HUD passes can draw: every map channel but the wide mode's, due
// every frame, itself as its panel view, its camera's matrix as the map camera's node, and the map
// camera's range and its viewer range at its far distance. It stays inactive: the focus, and the
// passes the rebuild gives it, stay with the view that was active.
TEST_F(WorldViewsTest, ACreatedViewCarriesThePanelFieldsOfItsMapPass) {
  ASSERT_EQ(AddActive(), 0);
  const uint8_t slot = WorldViewCreate(0, 0, 0, 0.6f, 0.05f, 0.35f, 0.35f);
  ASSERT_EQ(slot, 1);
  const uint32_t view = Slot(slot).view;
  const render::ViewRecord& v = View(view);
  EXPECT_EQ(v.map_channel_mask, uint16_t(0xFFFF & ~render::kWideMapChannels));
  EXPECT_EQ(v.update_period, 1);
  EXPECT_EQ(v.panel_view, view);
  ASSERT_NE(v.render_record, 0u);
  const render::ViewRenderRecord& camera = At<render::ViewRenderRecord>(v.render_record);
  EXPECT_EQ(v.node, render::ViewRenderRecordCamera(v.render_record));
  EXPECT_EQ(v.focal, 1.0f);
  EXPECT_EQ(v.height_value, float(camera.param_c));
  EXPECT_EQ(v.range, float(camera.param_c));
  EXPECT_EQ(camera.param_d, camera.param_c);
  EXPECT_EQ(v.flags & ViewFlagBits::kActive, 0);
}

TEST_F(WorldViewsTest, ACreatedViewCoversThePixelRectangleOfTheFirstActiveView) {
  ASSERT_EQ(WorldViewSlotAdd(world_, 0), 0);  // a slot without a view is skipped
  ASSERT_EQ(WorldViewSlotRemove(world_, 0), 0u);
  const uint32_t m = ActiveView();
  ASSERT_EQ(WorldViewSlotAdd(world_, m), 1);
  render::ViewRecord& first = View(m);
  first.top = 100;
  first.left = 200;
  first.width = 1280;
  first.height = 720;
  first.x_fraction = 0.3333f;      // 426.62 truncates to 426
  first.y_fraction = 0.5f;         // 360
  first.width_fraction = 0.3333f;  // rounds to 427
  first.height_fraction = 0.5f;
  const uint8_t slot = WorldViewCreate(0, 0, 0, 0, 0, 1, 1);
  ASSERT_EQ(slot, 2);
  const render::ViewRecord& v = View(Slot(2).view);
  EXPECT_EQ(v.top, 100 + 360);
  EXPECT_EQ(v.left, 200 + 426);
  EXPECT_EQ(v.width, 427);
  EXPECT_EQ(v.height, 360);
  // A field of view of kRenderRecordParams[0]: the half angle's tangent over half the height.
  EXPECT_NEAR(v.pixel_size_factor, std::tan(render::kRenderRecordParams[0] / 2) / 180.0f, 1e-9f)
      << "the projection values follow the new rectangle";

  first.top = 0xFFF0;  // the sums keep their low 16 bits
  ASSERT_EQ(WorldViewCreate(0, 0, 0, 0, 0, 1, 1), 3);
  EXPECT_EQ(View(Slot(3).view).top, uint16_t(0xFFF0 + 360));
}

TEST_F(WorldViewsTest, AWidthOrHeightPastTheUnitBecomesTheUnit) {
  struct Case {
    float offset, size, stored;
  } cases[] = {
      {0.5f, 0.5f, 0.5f},    // ends exactly at the unit: kept
      {0.5f, 0.75f, 1.0f},   // passes it: the unit itself, not 0.5
      {0.0f, 1.0f, 1.0f},
      {0.25f, 0.25f, 0.25f},
  };
  for (const Case& c : cases) {
    uint8_t slot = WorldViewCreate(0, 0, 0, c.offset, 0, c.size, 0.5f);
    ASSERT_NE(slot, kNoViewSlot);
    EXPECT_EQ(View(Slot(slot).view).width_fraction, c.stored) << c.offset << " + " << c.size;
    slot = WorldViewCreate(0, 0, 0, 0, c.offset, 0.5f, c.size);
    ASSERT_NE(slot, kNoViewSlot);
    EXPECT_EQ(View(Slot(slot).view).height_fraction, c.stored) << c.offset << " + " << c.size;
  }
}

TEST_F(WorldViewsTest, WithoutACurrentWorldNoViewIsCreated) {
  *kCurrentWorld = 0;
  EXPECT_EQ(WorldViewCreate(world_, 0, 0, 0, 0, 1, 1), kNoViewSlot) << "the argument is not the world used";
  EXPECT_EQ(w().view_slots.count, 0);
}

TEST_F(WorldViewsTest, FindFirstActiveMemberSkipsFreeAndInactiveSlots) {
  EXPECT_EQ(FindFirstActiveMember(world_), 0u) << "no slots";
  const uint32_t inactive = render::ViewCreate();
  ASSERT_EQ(AddActive(), 0);
  ASSERT_EQ(WorldViewSlotAdd(world_, inactive), 1);
  const uint32_t active = ActiveView();
  ASSERT_EQ(WorldViewSlotAdd(world_, active), 2);
  ASSERT_EQ(WorldViewSlotRemove(world_, 0), 1u);
  EXPECT_EQ(FindFirstActiveMember(world_), active);
  View(active).flags = ViewFlagBits::kCountsForDistance;
  EXPECT_EQ(FindFirstActiveMember(world_), 0u) << "only bit 0 marks a view active";
}

TEST_F(WorldViewsTest, PurgeRemovesInactiveViewsAndReleasesTheirObjectsOnce) {
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(AddActive(), i);
  w().view_slots_changed = 0;
  WorldViewSlotsPurge(world_);
  EXPECT_EQ(w().view_slots_changed, 1) << "set even when nothing was removed";
  EXPECT_EQ(w().free_view_slots.count, 0);

  const uint32_t pair_object = NewObject({0, 0, 0}, 0, 3);
  const uint32_t object = NewObject({0, 0, 0}, 0, 4);
  const uint32_t tagged = NewObject({0, 0, 0}, 0, 3);
  app::ViewSlotRecord& r = Slot(1);
  ASSERT_TRUE(GrowVectorPushPair(w().view_slots.data + sizeof(app::ViewSlotRecord) + 4, pair_object, 0x8));
  for (uint32_t k = 1; k < app::kViewSlotListCount; ++k) {
    const uint32_t list = w().view_slots.data + sizeof(app::ViewSlotRecord) + 4 + k * sizeof(WorldListRecord);
    ASSERT_TRUE(GrowVectorPush(list, object));
    ASSERT_TRUE(GrowVectorPush(list, tagged | kWorldListTag));
  }
  View(r.view).flags = 0;
  WorldViewSlotsPurge(world_);
  EXPECT_EQ(r.view, 0u);
  EXPECT_EQ(At<objects::GameObject>(pair_object).count, 2) << "released once";
  EXPECT_EQ(At<objects::GameObject>(object).count, 1) << "once from each of the three lists";
  EXPECT_EQ(At<objects::GameObject>(tagged).count, 3) << "a tagged entry is not released";
  for (const WorldListRecord& list : r.lists) {
    EXPECT_EQ(list.data, 0u);
    EXPECT_EQ(list.capacity, 0u);
    EXPECT_EQ(list.count, 0u);
  }
  EXPECT_EQ(w().free_view_slots.count, 1);
  EXPECT_NE(Slot(0).view, 0u);
  EXPECT_NE(Slot(2).view, 0u);
  EXPECT_EQ(AddActive(), 1) << "the purged slot is reused";
}

TEST_F(WorldViewsTest, SlotRecordInitKeepsTheLastBytesAndReleaseEmptiesTheLists) {
  const uint32_t record = NewZeroed(sizeof(app::ViewSlotRecord));
  app::ViewSlotRecord& r = At<app::ViewSlotRecord>(record);
  r.unknown132[0] = 0xAB;
  r.unknown132[31] = 0xCD;
  r.view = 0x1234;
  physics::ViewSlotRecordInit(record);
  EXPECT_EQ(r.view, 0u);
  EXPECT_EQ(r.unknown132[0], 0xAB);
  EXPECT_EQ(r.unknown132[31], 0xCD);
  for (const WorldListRecord& list : r.lists) {
    EXPECT_EQ(list.data, 0u);
    EXPECT_EQ(list.growth, kWorldListGrowthFactor);
  }
  physics::ViewSlotRecordRelease(record);  // lists never grown, no view: nothing to free or release
  r.view = render::ViewCreate();
  const uint32_t object = NewObject({0, 0, 0}, 0, 3);
  ASSERT_TRUE(GrowVectorPush(record + 4 + sizeof(WorldListRecord), object));
  physics::ViewSlotRecordRelease(record);
  EXPECT_EQ(r.view, 0u);
  EXPECT_EQ(At<objects::GameObject>(object).count, 2);
  EXPECT_EQ(r.lists[1].data, 0u) << "the storage is freed";
  EXPECT_EQ(r.lists[1].capacity, 0u);
  EXPECT_EQ(r.lists[1].count, 0u);
  EXPECT_EQ(r.lists[1].growth, kWorldListGrowthFactor) << "a released record grows again without an init";
  physics::ViewSlotRecordRelease(record);
  EXPECT_EQ(At<objects::GameObject>(object).count, 2) << "a second release releases nothing again";
}

TEST_F(WorldViewsTest, AFailingHeapKeepsTheSlotArrayAndRefusesLogged) {
  for (uint32_t i = 0; i < kFreshViewSlots; ++i) ASSERT_EQ(WorldViewSlotAdd(world_, 0x1000 + i * 16), i);
  const uint32_t data = w().view_slots.data;
  ExhaustHeap();
  orvix::test::LogCapture log;
  EXPECT_EQ(WorldViewSlotAdd(world_, 0x2000), kNoViewSlot);
  EXPECT_EQ(w().view_slots.data, data);
  EXPECT_EQ(w().view_slots.capacity, kFreshViewSlots);
  EXPECT_EQ(w().view_slots.count, kFreshViewSlots);
  for (uint32_t i = 0; i < kFreshViewSlots; ++i) EXPECT_EQ(Slot(i).view, 0x1000 + i * 16);
  EXPECT_EQ(log.Count("no room for record"), 1u);
}

TEST_F(WorldViewsTest, AViewThatCannotBeCreatedGivesItsSlotBack) {
  ASSERT_EQ(AddActive(), 0);
  ASSERT_EQ(WorldViewSlotRemove(world_, 0), 1u);
  ExhaustHeap();
  EXPECT_EQ(WorldViewCreate(0, 0, 0, 0, 0, 1, 1), kNoViewSlot);
  EXPECT_EQ(w().free_view_slots.count, 1);
  EXPECT_EQ(Slot(0).view, 0u);
  UnblockFreeSpace();
  for (const uint32_t block : filler_) core::HeapFreeLocked(block);
  EXPECT_EQ(WorldViewCreate(0, 0, 0, 0, 0, 1, 1), 0);
}

}  // namespace
}  // namespace tarn::app
