// The collector's mark of the natives' table of spline paths: the table is marked once, every
// occupied slot (wherever it lies) and its path follow the compaction, and plain numbers stay.
#include "game/math/ptr_array_mark.h"

#include <gtest/gtest.h>

#include "game/core/heap_collector.h"
#include "game/math/ptr_array.h"
#include "tests/game/math/curve_test_support.h"

namespace tarn::math {
namespace {

class PtrArrayMarkTest : public test::CurveTest {
 protected:
  // An array block of the given slots, with the count given.
  uint32_t NewArray(std::initializer_list<uint32_t> slots, uint16_t count) {
    const uint32_t array = Zeroed(uint32_t(sizeof(PtrArray16) + kPtrArraySlotBytes * slots.size()));
    At<PtrArray16>(array).count = count;
    uint32_t i = 0;
    for (uint32_t s : slots) Slot(array, i++) = s;
    return array;
  }
  orvix::be<uint32_t>& Slot(uint32_t array, uint32_t i) {
    return At<orvix::be<uint32_t>>(PtrArraySlotAddress(array, i));
  }

  // Collects with the array's mark as the one root (called twice: the second call must change
  // nothing) and returns the array's new address.
  uint32_t Collect(uint32_t array) {
    const size_t root = AddRoot(array, tarn::test::FieldKind::kWord);
    SetRoots([&] {
      MarkRootArray();
      GcMarkPtrArray16(Root(root));
      GcMarkPtrArray16(Root(root));
      second_visit_ = core::GcVisitObject(Root(root));
    });
    core::GcCollect();
    EXPECT_TRUE(tarn::test::CheckHeapInvariants());
    return Root(root);
  }
  // Whether the path's inline points are exactly these.
  bool PointsAre(uint32_t path, std::initializer_list<Vec3f> want) {
    const std::vector<Vec3f> got = Vec3Array(SplinePositions(path));
    if (got.size() != want.size()) return false;
    size_t i = 0;
    for (const Vec3f& w : want) {
      if (!test::Near(got[i++], w, 0)) return false;
    }
    return true;
  }
  bool second_visit_ = true;
};

TEST_F(PtrArrayMarkTest, ScatteredSlotsAndTheirPathsFollowTheCompaction) {
  const uint32_t hole = core::NewLocked(2048);
  const uint32_t a = NewPath({{0, 0, 0}, {1, 0, 0}});
  const uint32_t b = NewPath({{0, 0, 0}, {0, 2, 0}, {0, 4, 0}});
  const uint32_t array = NewArray({a, 0, 77, b, 0}, 3);
  core::HeapFreeLocked(hole);
  const uint32_t moved = Collect(array);
  EXPECT_FALSE(second_visit_);
  ASSERT_NE(moved, array);
  EXPECT_EQ(At<PtrArray16>(moved).count, 3);
  EXPECT_EQ(Slot(moved, 1), 0u);
  EXPECT_EQ(Slot(moved, 2), 77u) << "a plain number stays";
  const uint32_t moved_a = Slot(moved, 0), moved_b = Slot(moved, 3);
  EXPECT_NE(moved_a, a);
  EXPECT_NE(moved_b, b) << "a slot past the count's first slots is reached too";
  EXPECT_TRUE(PointsAre(moved_a, {{0, 0, 0}, {1, 0, 0}}));
  EXPECT_TRUE(PointsAre(moved_b, {{0, 0, 0}, {0, 2, 0}, {0, 4, 0}}));
}

TEST_F(PtrArrayMarkTest, APathThatDidNotMoveStillHasItsArraysRelocated) {
  const uint32_t path = NewPath({});
  const uint32_t hole = core::NewLocked(1024);
  SetVec3Array(SplinePositions(path), {{5, 6, 7}});
  const uint32_t array = NewArray({path}, 1);
  core::HeapFreeLocked(hole);
  const uint32_t moved = Collect(array);
  EXPECT_EQ(Slot(moved, 0), path);
  EXPECT_TRUE(PointsAre(path, {{5, 6, 7}}));
}

TEST_F(PtrArrayMarkTest, APathInTwoSlotsIsRelocatedOnce) {
  // The points' block moves into the filler's old place, so relocating its new address a second
  // time would take it for the filler and send it into the hole.
  const uint32_t path = NewPath({});
  const uint32_t hole = core::NewLocked(1024);
  const uint32_t filler = core::NewLocked(1024);
  SetVec3Array(SplinePositions(path), {{1, 1, 1}, {2, 2, 2}});
  const uint32_t array = NewArray({path, path}, 2);
  core::HeapFreeLocked(hole);
  const size_t filler_root = AddRoot(filler, tarn::test::FieldKind::kWord);
  const uint32_t moved = Collect(array);
  ASSERT_EQ(Slot(moved, 0), path);
  ASSERT_EQ(Slot(moved, 1), path);
  EXPECT_EQ(At<core::ShortArray>(SplinePositions(path)).data, filler) << "the filler's old place";
  EXPECT_EQ(Root(filler_root), hole);
  EXPECT_TRUE(PointsAre(path, {{1, 1, 1}, {2, 2, 2}}));
}

TEST_F(PtrArrayMarkTest, AnEmptyArrayIsOnlyMarked) {
  const uint32_t path = NewPath({{1, 0, 0}});
  const uint32_t array = NewArray({path}, 0);
  bool path_unvisited = false;
  SetRoots([&] {
    GcMarkPtrArray16(array);
    second_visit_ = core::GcVisitObject(array);
    path_unvisited = core::GcVisitObject(path);
  });
  core::GcCollect();
  EXPECT_FALSE(second_visit_);
  EXPECT_TRUE(path_unvisited) << "no slot is read at count 0";
}

}  // namespace
}  // namespace tarn::math
