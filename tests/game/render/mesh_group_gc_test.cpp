// The collector's routines of the mesh records under the collector harness: a group list whose
// blocks move relocates its groups, their member arrays and mesh sets, its deferred releases
// and what their mesh sets reach; plain numbers and pointers outside the moved blocks are kept.
#include "game/scene/meshgroups/mesh_group_gc.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "tests/game/render/mesh_group_test_support.h"

namespace tarn::scene {
namespace {

class MeshGroupGcTest : public test::MeshGroupTest {
 protected:
  void TearDown() override {
    FreeAll();
    MeshGroupTest::TearDown();
  }
  uint32_t SetPart(uint32_t set) { return render::MeshPartAddress(set, 0); }
  uint32_t ResourceOf(uint32_t set) { return At<render::MeshPart>(SetPart(set)).resource; }
  uint32_t ElementOf(uint32_t set) { return At<orvix::be<uint32_t>>(At<render::MeshPart>(SetPart(set)).elements); }
};

TEST_F(MeshGroupGcTest, AMovedListRelocatesEverythingItHolds) {
  // The members and the sets they draw lie before the hole and stay where they are.
  const uint32_t drawn = NewSet();
  const uint32_t a = NewObject(drawn, 0, 0), b = NewObject(drawn, 1, 1);
  const uint32_t slot = Zeroed(4);
  const uint32_t hole = core::NewLocked(0x8000);
  const uint32_t list = Zeroed(sizeof(MeshGroupList));
  At<orvix::be<uint32_t>>(slot) = list;
  list_ = list;  // moves with the rest

  const uint32_t merged = NewSet(), second = NewSet(), waiting = NewSet();
  for (const uint32_t set : {merged, second, waiting}) At<render::MeshSet>(set).ref_count = 1;
  auto new_group = [&](uint32_t mesh_set) {
    const uint32_t group = Zeroed(sizeof(MeshGroup));
    MeshGroup& g = Group(group);
    g.owner = list;
    g.slot_index = kMeshGroupNoSlot;
    g.mesh_set = mesh_set;
    g.ref_a = 5;     // a plain number
    g.ref_b = a;     // a pointer outside the moved blocks
    core::ShortArrayPushWord(list + uint32_t(offsetof(MeshGroupList, groups)), group);
    return group;
  };
  const uint32_t with_set = new_group(merged);
  for (const uint32_t m : {a, b}) core::ShortArrayPushWord(with_set + uint32_t(offsetof(MeshGroup, members)), m);
  Group(with_set).mesh_set_b = second;
  const uint32_t without_set = new_group(0);
  core::ShortArrayPushWord(list + uint32_t(offsetof(MeshGroupList, groups)), 0);
  const uint32_t entry = core::Vector8Emplace(list + uint32_t(offsetof(MeshGroupList, deferred)));
  At<DeferredSetRelease>(entry) = DeferredSetRelease{3, waiting};
  const uint32_t merged_resource = ResourceOf(merged), merged_element = ElementOf(merged);
  const uint32_t waiting_resource = ResourceOf(waiting);
  const uint32_t old_groups = L().groups.data, old_members = Group(with_set).members.data;
  const uint32_t old_deferred = L().deferred.data;
  core::HeapFreeLocked(hole);

  SetRoots([&] {
    core::GcVisitObject(slot);
    GcRelocateMarkGroupListSlot(slot);
  });
  core::GcCollect();

  const uint32_t moved = At<orvix::be<uint32_t>>(slot);
  ASSERT_LT(moved, list);
  list_ = moved;
  ASSERT_LT(uint32_t(L().groups.data), old_groups);
  ASSERT_EQ(L().groups.count, 3u);
  const uint32_t g0 = GroupAt(0), g1 = GroupAt(1);
  EXPECT_LT(g0, with_set);
  EXPECT_LT(g1, without_set);
  EXPECT_EQ(GroupAt(2), 0u);
  for (const uint32_t g : {g0, g1}) {
    EXPECT_EQ(Group(g).owner, moved);
    EXPECT_EQ(Group(g).slot_index, kMeshGroupNoSlot);
    EXPECT_EQ(Group(g).ref_a, 5u);
    EXPECT_EQ(Group(g).ref_b, a);
  }
  EXPECT_LT(uint32_t(Group(g0).members.data), old_members);
  EXPECT_EQ(Members(g0), (std::vector<uint32_t>{a, b}));
  const uint32_t new_merged = Group(g0).mesh_set;
  EXPECT_LT(new_merged, merged);
  EXPECT_LT(uint32_t(Group(g0).mesh_set_b), second);
  EXPECT_LT(ResourceOf(new_merged), merged_resource) << "the set's part and its resource";
  EXPECT_LT(ElementOf(new_merged), merged_element);
  EXPECT_EQ(At<render::MaterialSet>(ElementOf(new_merged)).count, 1u);
  EXPECT_EQ(Group(g1).mesh_set, 0u);
  ASSERT_LT(uint32_t(L().deferred.data), old_deferred);
  const DeferredSetRelease& d = At<DeferredSetRelease>(L().deferred.data);
  EXPECT_EQ(d.stamp, 3u);
  EXPECT_LT(uint32_t(d.mesh_set), waiting);
  EXPECT_LT(ResourceOf(d.mesh_set), waiting_resource);
  EXPECT_EQ(At<MeshResource>(ResourceOf(d.mesh_set)).vertex_count, 24u);
  render::MeshSetRelease(Group(g0).mesh_set_b);  // the list frees only the merged sets
  Group(g0).mesh_set_b = 0;
}

}  // namespace
}  // namespace tarn::scene
