// The surface record array of a collision mesh source under the collector: the array marked once,
// its data moved with the heap; and its release, data and array both.
#include <gtest/gtest.h>

#include "game/characters/physics_mesh_source.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "game/physics/mesh_holders.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

class SurfaceRecordsTest : public test::GameObjectTest {
 protected:
  uint32_t NewRecords(uint16_t count) {
    const uint32_t array = NewZeroed(sizeof(core::ShortArray));
    for (uint16_t i = 0; i < count; ++i) {
      const uint32_t r = core::ShortArrayAppend(array, sizeof(characters::MeshSurfaceRecord));
      At<characters::MeshSurfaceRecord>(r).material_id = uint16_t(100 + i);
    }
    return array;
  }
};

TEST_F(SurfaceRecordsTest, TheMarkMovesTheDataWithTheHeapOnce) {
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t array = NewRecords(3);
  const uint32_t data = At<core::ShortArray>(array).data;
  const size_t root = AddRoot(array, test::FieldKind::kWord);
  core::HeapFreeLocked(hole);
  SetRoots([&] {
    MarkRootArray();
    SurfaceRecordArrayGcMark(Root(root));
    SurfaceRecordArrayGcMark(Root(root));  // a second visit moves nothing twice
  });
  core::GcCollect();
  const uint32_t moved = Root(root);
  ASSERT_NE(moved, array);
  const uint32_t moved_data = At<core::ShortArray>(moved).data;
  EXPECT_NE(moved_data, data);
  EXPECT_EQ(At<core::ShortArray>(moved).count, 3);
  EXPECT_EQ(At<characters::MeshSurfaceRecord>(moved_data + 2 * sizeof(characters::MeshSurfaceRecord)).material_id, 102);
}

TEST_F(SurfaceRecordsTest, FreeGivesBackTheDataAndTheArray) {
  const uint32_t summary = NewZeroed(sizeof(core::HeapSummaryRecord));
  core::HeapSummary(summary);
  const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
  SurfaceRecordArrayFree(NewRecords(5));
  const uint32_t empty = NewZeroed(sizeof(core::ShortArray));
  SurfaceRecordArrayFree(empty);  // no data block
  core::HeapSummary(summary);
  EXPECT_EQ(At<core::HeapSummaryRecord>(summary).used_bytes, used);
}

}  // namespace
}  // namespace tarn::physics
