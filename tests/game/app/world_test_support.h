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
#include "game/render/map_render.h"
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

  // Sets the map's view volume up from a world-to-clip matrix that scales the world into clip
  // space around (shift, 0, 0): with 0 every box within a million units (and the map's heights)
  // lies inside, with 10 every such box lies outside.
  void MapViewVolumeAround(float shift) {
    const uint32_t camera = NewZeroed(sizeof(render::MapCameraRecord));
    const uint32_t matrix = NewZeroed(sizeof(math::Matrix44));
    math::Matrix44& c = At<render::MapCameraRecord>(camera).matrix;
    math::Matrix44& m = At<math::Matrix44>(matrix);
    for (uint32_t i = 0; i < 4; ++i) c.m[i][i] = 1.0f;
    // As the game's projections: world y is depth, world z clip y. w is a million: clip x and y
    // divide by it, depth lands between 0 and 1 within half a million.
    constexpr float kW = 1e6f;
    m.m[0][0] = m.m[1][2] = m.m[2][1] = 1.0f;
    m.m[3][0] = shift * kW;
    m.m[3][2] = 0.5f * kW;
    m.m[3][3] = kW;
    render::MapViewVolumeSetup(camera, matrix);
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
