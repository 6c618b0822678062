// Re-flagging a render object: the light list that kLightList carries, the bits that other bits
// drop, the lights that let go of an object without kLightLinked, the held byte, the scene list
// reset, and the collector's relocation of the light links.
#include "game/render/render_object.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/mesh_set.h"
#include "game/render/object_light_links.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using Flags = RenderObjectFlags;

class RenderObjectTest : public test::CollectorTest {
 protected:
  uint32_t NewZeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  RenderObject& O(uint32_t object) { return At<RenderObject>(object); }
  uint32_t UsedBytes() {
    const uint32_t summary = NewZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return used;
  }
};

TEST_F(RenderObjectTest, FlagBitsAndTheirSideEffects) {
  struct Case {
    const char* name;
    uint32_t old_flags, new_flags, stored;
  } cases[] = {
      {"the same word stays", 0x00000001, 0x00000001, 0x00000001},
      {"a newly set 0x20000 drops 0x40", 0x00000040, 0x00020040, 0x00020000},
      {"0x20000 already set keeps 0x40", 0x00020000, 0x00020040, 0x00020040},
      {"full weight never keeps 0x100", 0x00000100, 0x00000500, 0x00000400},
      {"without kLightLinked 0x2000 goes too", 0x00000800, 0x00002000, 0x00000000},
      {"with kLightLinked 0x2000 stays", 0x00000000, 0x00002800, 0x00002800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewZeroed(sizeof(RenderObject));
    O(object).flags = c.old_flags;
    O(object).weight = 3;
    O(object).held_byte = 9;
    ObjectListUpdate(object, c.new_flags);
    EXPECT_EQ(uint32_t(O(object).flags), c.stored);
    EXPECT_EQ(O(object).held_byte, 0) << "kept only with kHoldsByte";
    EXPECT_EQ(O(object).weight_scale, (c.new_flags & Flags::kFullWeight) ? kFullWeightScale : 0);
    ObjectListUpdate(object, Flags::kHoldsByte);
    O(object).held_byte = 9;
    ObjectListUpdate(object, Flags::kHoldsByte);
    EXPECT_EQ(O(object).held_byte, 9);
  }
}

TEST_F(RenderObjectTest, TheLightListComesAndGoesWithItsBit) {
  const uint32_t before = UsedBytes();
  const uint32_t object = NewZeroed(sizeof(RenderObject));
  O(object).light_mask = 0xFF;
  O(object).flags = Flags::kLightLinked;
  const uint32_t set = NewZeroed(kMeshSetHeaderSize);
  At<MeshSet>(set).count = 1;
  O(object).mesh_set = set;
  ObjectListUpdate(object, Flags::kLightLinked | Flags::kLightList);
  const uint32_t links = O(object).lights;
  ASSERT_NE(links, 0u);
  EXPECT_EQ(O(object).light_capacity, 8);
  ObjectListUpdate(object, Flags::kLightLinked | Flags::kLightList);
  EXPECT_EQ(uint32_t(O(object).lights), links) << "made once";
  const uint32_t light = NewZeroed(sizeof(LightRecord));
  At<LightRecord>(light).kind = 1;
  At<LightRecord>(light).group = 1;
  At<LightRecord>(light).light_flags = LightRecordFlags::kLinkable | LightRecordFlags::kBackLinks;
  ObjectAttach(object, light, 5);
  ASSERT_EQ(At<LightRecord>(light).lit_objects.count, 1u);
  // Without kLightLinked the light lets the object go; the object keeps its link.
  ObjectListUpdate(object, Flags::kLightList);
  EXPECT_EQ(At<LightRecord>(light).lit_objects.count, 0u);
  EXPECT_EQ(At<LightRecord>(light).lit_values.count, 0u);
  EXPECT_EQ(O(object).light_count, 1);
  ObjectListUpdate(object, 0);
  EXPECT_EQ(uint32_t(O(object).lights), 0u);
  EXPECT_EQ(O(object).light_capacity, 0);
  EXPECT_EQ(O(object).light_count, 0) << "flushed before the list went";
  EXPECT_EQ(uint32_t(O(object).light_signature), 0u);
  ObjectListUpdate(object, 0);  // a second clear does nothing
  for (const uint32_t block : {object, set, light, uint32_t(At<LightRecord>(light).lit_objects.data),
                               uint32_t(At<LightRecord>(light).lit_values.data)}) {
    core::HeapFreeLocked(block);
  }
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(RenderObjectTest, TheSceneListIsResetByAnyChangeButBit0x100) {
  struct Case {
    uint32_t new_flags;
    bool reset;
  } cases[] = {{0x00000100, false}, {0x00000000, false}, {0x00000001, true}, {0x00000101, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.new_flags);
    const uint32_t object = NewZeroed(sizeof(RenderObject));
    const uint32_t list = NewZeroed(sizeof(core::ShortArray));
    At<core::ShortArray>(list).data = NewZeroed(4);
    O(object).pointer_array = list;
    ObjectListUpdate(object, c.new_flags);
    EXPECT_EQ(At<core::ShortArray>(list).data == 0u, c.reset);
  }
}

TEST_F(RenderObjectTest, TheCollectorRelocatesTheLightLinks) {
  const uint32_t hole = core::NewLocked(0x4000);
  const uint32_t light = NewZeroed(sizeof(LightRecord));
  const uint32_t links = NewZeroed(8 * sizeof(LightLink));
  At<LightLink>(links + 8) = {1.0f, light};
  const uint32_t object = NewZeroed(sizeof(RenderObject));
  O(object).lights = links;
  O(object).light_count = 2;
  O(object).light_capacity = 8;
  core::HeapFreeLocked(hole);
  uint32_t moved = object;
  SetRoots([&] {
    moved = core::GcRelocatePointer(object, 0);
    GcMarkRenderObject(moved);
  });
  core::GcCollect();
  ASSERT_LT(moved, object);
  EXPECT_LT(uint32_t(O(moved).lights), links);
  EXPECT_LT(uint32_t(At<LightLink>(O(moved).lights + 8).light), light);
  EXPECT_EQ(uint32_t(At<LightLink>(O(moved).lights).light), 0u);
}

}  // namespace
}  // namespace tarn::render
