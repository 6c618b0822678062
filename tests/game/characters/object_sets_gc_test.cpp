// The collector's walk from a world's set slot: the set and its held objects are found at their
// new places, empty entries stay 0 and a set reached twice is walked once.
#include <gtest/gtest.h>

#include "game/characters/object_sets.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::characters {
namespace {

using orvix::be;

class ObjectSetsGcTest : public test::CollectorTest {};

TEST_F(ObjectSetsGcTest, TheSetAndItsHeldObjectsAreFoundAtTheirNewPlaces) {
  const uint32_t gap = core::NewLockedZeroed(8192);
  const uint32_t a = core::NewLockedZeroed(sizeof(objects::GameObject));
  const uint32_t b = core::NewLockedZeroed(sizeof(objects::GameObject));
  At<objects::GameObject>(a).count = 0x1111;
  At<objects::GameObject>(b).count = 0x2222;
  const uint32_t set = core::NewLockedZeroed(ObjectSetBytes(3));
  At<ObjectSet>(set).entry_count = 3;
  At<be<uint32_t>>(ObjectSetHeldAddress(set, 0)) = a;
  At<be<uint32_t>>(ObjectSetHeldAddress(set, 2)) = b;
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  be<uint32_t> root = set;
  SetRoots([&] {
    const uint32_t moved = core::GcRelocateField(root);
    GcMarkObjectSet(moved);
    GcMarkObjectSet(moved);  // visited already: nothing moves twice
  });
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  ASSERT_LT(uint32_t(root), set);
  const uint32_t moved_a = At<be<uint32_t>>(ObjectSetHeldAddress(root, 0));
  const uint32_t moved_b = At<be<uint32_t>>(ObjectSetHeldAddress(root, 2));
  EXPECT_LT(moved_a, a);
  EXPECT_LT(moved_b, b);
  EXPECT_EQ(At<be<uint32_t>>(ObjectSetHeldAddress(root, 1)), 0u);
  EXPECT_EQ(At<objects::GameObject>(moved_a).count, 0x1111);
  EXPECT_EQ(At<objects::GameObject>(moved_b).count, 0x2222);
}

}  // namespace
}  // namespace tarn::characters
