// The world's box and distance tests: the distance of a point to an object's box against its size
// class, and the box test over the active views.
#include "game/app/world_box_tests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/math/shapes.h"
#include "game/objects/game_object.h"
#include "game/physics/view_slot_record.h"
#include "game/render/node_box_test.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "tests/support/heap_fixture.h"

namespace tarn::app {

namespace {

using core::StepOrderEntry;
using objects::GameObject;

class WorldBoxTestsTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // The log points at a member of this fixture, so it is uninstalled before the fixture goes
    // away.
    core::StepOrderLogInstall(nullptr);
    GameHeapTest::TearDown();
  }
  // Returns a guest address, which the tests turn into a record with At.
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    std::memset(memory().TranslateVirtual(block), 0, size);
    return block;
  }
  std::vector<core::StepOrderEntry> calls_;
};

// The squared distance from the point to the nearest spot of the box must be strictly below the
// threshold, so 9 against 9 is out. Size class 1 divides it by four for the comparison alone: 9
// becomes 2.25 and passes 2.5, while the node still records 9. Below all three faces the parts add
// up: 1 + 4 + 9 = 14.
TEST_F(WorldBoxTestsTest, ThePointsDistanceToTheBoxAgainstTheSizeClass) {
  const uint32_t object = Zeroed(sizeof(GameObject));
  const uint32_t node = Zeroed(sizeof(render::RenderObject));
  const uint32_t bounds = Zeroed(sizeof(math::Aabb));
  const uint32_t point = Zeroed(sizeof(math::Vec3));
  At<math::Aabb>(bounds) = {{0, 0, 0}, {2, 2, 2}};
  At<GameObject>(object).render = node;
  At<GameObject>(object).bounds = bounds;
  struct Case {
    const char* name;
    math::Vec3 point;
    uint8_t detail_byte;  // its low nibble is the size class
    float threshold;
    float d2;
    uint8_t in_range;
  } cases[] = {
      {"inside", {1, 1, 1}, 0x30, 1e-30f, 0.0f, 1},
      {"inside, threshold 0", {1, 1, 1}, 0x30, 0.0f, 0.0f, 0},
      {"on the face counts as inside", {2, 0, 1}, 0x30, 1e-30f, 0.0f, 1},
      {"beyond x", {5, 1, 1}, 0x30, 9.5f, 9.0f, 1},
      {"beyond x, at the threshold", {5, 1, 1}, 0x30, 9.0f, 9.0f, 0},
      {"below all three", {-1, -2, -3}, 0x30, 14.5f, 14.0f, 1},
      {"class 1 quarters the distance", {5, 1, 1}, 0x31, 2.5f, 9.0f, 1},
      {"the high nibble is not the class", {5, 1, 1}, 0x10, 2.5f, 9.0f, 0},
  };
  for (const Case& c : cases) {
    At<math::Vec3>(point) = c.point;
    At<GameObject>(object).byte9 = c.detail_byte;
    // No squared distance is negative, so the check on the stored value proves that every call
    // writes it, also when the answer is out of range.
    At<render::RenderObject>(node).view_distance_squared = -1.0f;
    EXPECT_EQ(ObjectBoxInRange(0, object, 0, point, c.threshold), c.in_range) << c.name;
    EXPECT_EQ(At<render::RenderObject>(node).view_distance_squared, c.d2) << c.name;
  }
}

// Of five slots three are ruled out, each for one reason: a viewer range of 0, a missing distance
// flag and no view. Slots 0 and 4 remain.
TEST_F(WorldBoxTestsTest, TheViewsBoxTestAsksOnlyActiveTestedViews) {
  const uint32_t world = Zeroed(sizeof(WorldRecord));
  WorldRecord& w = At<WorldRecord>(world);
  const uint32_t box = Zeroed(sizeof(math::Aabb));
  EXPECT_EQ(ViewsMaxTestLevel(world, box), 0) << "no view slots";

  constexpr uint32_t kSlots = 5;
  const uint32_t slots = Zeroed(kSlots * sizeof(app::ViewSlotRecord));
  w.view_slots.data = slots;
  w.view_slots.capacity = kSlots;
  // Without the limit the loop would read slot records beyond the five allocated here.
  w.view_slots.count = 0xFF;  // a count past the storage is held to it
  std::vector<uint32_t> views;
  for (uint32_t i = 0; i < kSlots; ++i) {
    const uint32_t view = Zeroed(sizeof(render::ViewRecord));
    At<render::ViewRecord>(view).flags = render::ViewFlagBits::kCountsForDistance | render::ViewFlagBits::kActive;
    At<app::ViewSlotRecord>(slots + i * sizeof(app::ViewSlotRecord)).view = view;
    w.viewers[i].range = 10.0f;
    views.push_back(view);
  }
  w.viewers[1].range = 0.0f;                                 // inactive
  // Every other flag is set, kActive included, so the missing bit alone keeps this view out.
  At<render::ViewRecord>(views[2]).flags = uint8_t(~render::ViewFlagBits::kCountsForDistance);
  At<app::ViewSlotRecord>(slots + 3 * sizeof(app::ViewSlotRecord)).view = 0;
  w.viewers[kSlots].range = 10.0f;  // a viewer record beyond the slots is never asked

  EXPECT_EQ(ViewsMaxTestLevel(world, box), 0) << "the engine's least form answers 0";
  // The log shows which views were asked and in what order, which the result of 0 cannot tell. A
  // first answer of 0 does not end the search, so slot 4 is asked as well.
  EXPECT_EQ(calls_, (std::vector<core::StepOrderEntry>{{"NodeBoxTest", {views[0], box, 1}},
                                                 {"NodeBoxTest", {views[4], box, 1}}}));
}

}  // namespace
}  // namespace tarn::app
