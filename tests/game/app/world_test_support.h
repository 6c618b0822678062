// A world record in the game heap, current through the world pointer, with the view slot storage
// a fresh world has; and views, objects and a heap that gives up, for the world's routines.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/physics/view_slot_record.h"
#include "game/render/renderer.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"

namespace tarn::app::test {

class WorldTest : public tarn::test::GameHeapTest {
 protected:
  static constexpr uint32_t kFreshViewSlots = 8;

  void SetUp() override {
    GameHeapTest::SetUp();
    CommitOrFail(kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    world_ = NewZeroed(sizeof(WorldRecord));
    w().view_slots.data = NewZeroed(kFreshViewSlots * sizeof(app::ViewSlotRecord));
    w().view_slots.capacity = kFreshViewSlots;
    *kCurrentWorld = world_;
  }
  void TearDown() override {
    UnblockFreeSpace();
    *kCurrentWorld = 0;
    GameHeapTest::TearDown();
  }

  uint32_t NewZeroed(uint32_t size) {
    uint32_t a;
    {
      core::HeapLockScope lock;
      a = core::HeapNew(size);
    }
    EXPECT_NE(a, 0u);
    for (uint32_t i = 0; i < size; ++i) At<uint8_t>(a + i) = 0;
    return a;
  }

  WorldRecord& w() { return At<WorldRecord>(world_); }
  app::ViewSlotRecord& Slot(uint32_t slot) {
    return At<app::ViewSlotRecord>(w().view_slots.data + slot * sizeof(app::ViewSlotRecord));
  }
  render::ViewRecord& View(uint32_t view) { return At<render::ViewRecord>(view); }

  // A placed object at position, with count references and type bits added.
  uint32_t NewObject(math::Vec3f position, uint32_t type = 0, uint16_t count = 1) {
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    objects::GameObject& o = At<objects::GameObject>(object);
    o.count = count;
    o.type = objects::ObjectTypeBits::kPlaced | type;
    o.transform = NewZeroed(sizeof(math::Matrix44));
    math::Store(At<math::Vec3>(math::ObjectPositionPtr(object)), position);
    return object;
  }

  // Leaves the heap without room for anything more until TearDown.
  void ExhaustHeap() {
    ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
    for (uint32_t block; (block = core::NewLocked(0x10000)) != 0;) filler_.push_back(block);
    for (uint32_t block; (block = core::NewLocked(16)) != 0;) filler_.push_back(block);
  }

  uint32_t world_ = 0;
  std::vector<uint32_t> filler_;
};

}  // namespace tarn::app::test
