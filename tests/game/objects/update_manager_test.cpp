// The object update manager's array: objects in the order they were added, removals that keep the
// others' order, growth from the heap, and the collector's root step that keeps the array.
#include "game/objects/update_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::objects {
namespace {

// Clears the manager on both sides of a test, inside the base fixture's lifetime, so that no count
// or array address from one test's heap reaches the next.
class UpdateManagerTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    *g_update_manager = UpdateManager{};
  }
  void TearDown() override {
    *g_update_manager = UpdateManager{};
    GameObjectTest::TearDown();
  }
  uint32_t M() const { return g_update_manager.address(); }
  // Reads the array straight from guest memory as big-endian words, so entry 2 comes from data +
  // 8. With a count of 0 the data address is not read.
  std::vector<uint32_t> Objects() {
    const UpdateManager& m = *g_update_manager;
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < m.count; ++i) out.push_back(At<orvix::be<uint32_t>>(m.data + 4 * i));
    return out;
  }
};

TEST_F(UpdateManagerTest, AddsKeepTheirOrderAndRemovalsKeepTheOthers) {
  for (uint32_t object : {0x40001000u, 0x40002000u, 0x40003000u, 0x40004000u}) UpdateManagerAdd(M(), object, 0);
  EXPECT_EQ(Objects(), (std::vector<uint32_t>{0x40001000, 0x40002000, 0x40003000, 0x40004000}));
  struct Case {
    uint32_t removed;
    std::vector<uint32_t> left;
  } cases[] = {
      {0x40002000, {0x40001000, 0x40003000, 0x40004000}},
      {0x40005000, {0x40001000, 0x40003000, 0x40004000}},  // not there: nothing changes
      {0x40004000, {0x40001000, 0x40003000}},              // the last one
      {0x40001000, {0x40003000}},                          // the first one
      {0x40003000, {}},
      {0x40003000, {}},  // empty: nothing to remove
  };
  // The cases run in sequence on one array, so each expected list carries the earlier removals:
  // the third row starts from the three objects the first row left. Reordering the rows changes
  // the results.
  for (const Case& c : cases) {
    UpdateManagerRemove(M(), c.removed, g_update_manager->count);
    EXPECT_EQ(Objects(), c.left) << std::hex << c.removed;
  }
}

TEST_F(UpdateManagerTest, TheArrayGrowsAndAnObjectAddedTwiceIsRemovedOnceAtATime) {
  std::vector<uint32_t> added;
  for (uint32_t i = 0; i < 40; ++i) {
    added.push_back(0x40010000 + 16 * i);
    UpdateManagerAdd(M(), added.back(), 0);
  }
  EXPECT_EQ(Objects(), added);
  EXPECT_GE(g_update_manager->capacity, 40);
  // The first object now stands at both ends of 41 entries. Taking out the first copy leaves
  // 0x40010010 in front and 0x40010000 at the end; taking out the last copy would restore the old
  // order.
  UpdateManagerAdd(M(), added[0], 0);
  UpdateManagerRemove(M(), added[0], g_update_manager->count);
  added.erase(added.begin());
  added.push_back(0x40010000);
  EXPECT_EQ(Objects(), added) << "the first copy went, the second stayed";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(UpdateManagerTest, TheCollectorsRootStepKeepsTheArrayAndFollowsItsObjects) {
  // Allocated before the object and the array and freed later, this block leaves a gap they can
  // move into; the check for a new array address depends on it.
  const uint32_t hole = core::NewLocked(0x1000);
  const uint32_t object = NewProbedObject();
  UpdateManagerAdd(M(), object, 0);
  UpdateManagerAdd(M(), 0x1000, 0);  // a plain number: left as it is
  const uint32_t array = g_update_manager->data;
  // The root gives the object's address after the collection, to compare with the array's first
  // word.
  const size_t object_root = AddRoot(object, test::FieldKind::kWord);
  core::HeapFreeLocked(hole);
  SetRoots([&] {
    MarkRootArray();
    GcRelocateUpdateManager();
  });
  core::GcCollect();
  EXPECT_NE(uint32_t(g_update_manager->data), array) << "the array moved";
  EXPECT_EQ(Objects(), (std::vector<uint32_t>{Root(object_root), 0x1000}));
  EXPECT_TRUE(test::CheckHeapInvariants()) << "the array was kept";
}

}  // namespace
}  // namespace tarn::objects
