// Mesh groups and the group list: dissolving a group, freeing, clearing and destroying, the
// deferred release of merged mesh sets over later steps, and the sort order of the list.
#include "game/scene/meshgroups/mesh_group_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/short_array.h"
#include "game/scene/ptr_array_object_reset.h"
#include "tests/game/render/mesh_group_test_support.h"

namespace tarn::scene {
namespace {

class MeshGroupListTest : public test::MeshGroupTest {
 protected:
  void TearDown() override {
    FreeAll();
    MeshGroupTest::TearDown();
  }
  // A group of the list with members drawing set, standing in for a merged one: its mesh set is
  // merged (a mesh set of its own with one reference) and its members point back to it.
  uint32_t NewMergedGroup(std::vector<uint32_t> members) {
    const uint32_t group = Zeroed(sizeof(MeshGroup));
    Group(group).owner = list_;
    Group(group).slot_index = kMeshGroupNoSlot;
    for (const uint32_t m : members) {
      core::ShortArrayPushWord(group + uint32_t(offsetof(MeshGroup, members)), m);
      RenderOf(m).pointer_array = group;
    }
    Group(group).mesh_set = Merged();
    core::ShortArrayPushWord(list_ + uint32_t(offsetof(MeshGroupList, groups)), group);
    return group;
  }
  // A mesh set with one reference.
  uint32_t Merged() {
    const uint32_t set = NewSet();
    At<render::MeshSet>(set).ref_count = 1;
    return set;
  }
  // Queues a mesh set whose release the test follows: two references, the list's is the second.
  uint32_t Queue(uint32_t stamp) {
    const uint32_t set = Merged();
    At<render::MeshSet>(set).ref_count = 2;
    const uint32_t entry = core::Vector8Emplace(list_ + uint32_t(offsetof(MeshGroupList, deferred)));
    At<DeferredSetRelease>(entry) = DeferredSetRelease{stamp, set};
    followed_.push_back(set);
    return set;
  }
  uint32_t Released() {
    uint32_t n = 0;
    for (const uint32_t set : followed_) n += At<render::MeshSet>(set).ref_count == 1;
    return n;
  }
  void TearDownFollowed() {
    for (const uint32_t set : followed_) {
      while (At<render::MeshSet>(set).ref_count > 1) render::MeshSetRelease(set);
      render::MeshSetRelease(set);
    }
    followed_.clear();
  }

  std::vector<uint32_t> followed_;
};

TEST_F(MeshGroupListTest, DissolvingQueuesTheMergedSetAndFreesTheMembersOnce) {
  const uint32_t set = NewSet();
  const uint32_t a = NewObject(set, 0, 0), b = NewObject(set, 1, 1);
  const uint32_t group = NewMergedGroup({a, b});
  const uint32_t merged = Group(group).mesh_set;
  L().step = 7;

  PtrArrayObjectReset(group);

  for (const uint32_t m : {a, b}) EXPECT_EQ(RenderOf(m).pointer_array, 0u);
  EXPECT_EQ(Group(group).members.data, 0u);
  EXPECT_EQ(Group(group).members.count, 0u);
  EXPECT_EQ(Group(group).members.capacity, 0u);
  EXPECT_EQ(Group(group).mesh_set, 0u);
  ASSERT_EQ(L().deferred.count, 1);
  const DeferredSetRelease& d = At<DeferredSetRelease>(L().deferred.data);
  EXPECT_EQ(d.stamp, 7u);
  EXPECT_EQ(d.mesh_set, merged);
  EXPECT_EQ(At<render::MeshSet>(merged).ref_count, 1u) << "the list holds the group's reference";
  EXPECT_EQ(GroupAt(0), group) << "the empty record stays in its list";

  const uint32_t used = UsedBytes();
  PtrArrayObjectReset(group);
  EXPECT_EQ(L().deferred.count, 1) << "a second dissolve finds nothing";
  EXPECT_EQ(UsedBytes(), used);
}

TEST_F(MeshGroupListTest, DeferredSetsAreReleasedFiveStepsLaterAtMostThreeAStep) {
  struct Case {
    const char* name;
    std::vector<uint32_t> stamps;  // queued in this order
    uint32_t step;                 // the list's step before the first call
    std::vector<uint32_t> released;  // sets released after each call, in total
  } cases[] = {
      {"queued at step 0", {0}, 0, {0, 0, 0, 0, 0, 1}},
      {"queued at step 3, released when the step reaches 8", {3}, 6, {0, 0, 1}},
      {"ten of one stamp", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 7, {3, 6, 9, 10, 10}},
      {"a young last entry holds the older ones", {0, 0, 4}, 5, {0, 0, 0, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const uint32_t stamp : c.stamps) Queue(stamp);
    L().step = c.step;
    for (uint32_t call = 0; call < c.released.size(); ++call) {
      MeshGroupListReleaseStep(list_, false);
      EXPECT_EQ(Released(), c.released[call]) << "after call " << call;
      EXPECT_EQ(L().step, c.step + call + 1);
    }
    EXPECT_EQ(uint32_t(L().deferred.count), c.stamps.size() - c.released.back());
    MeshGroupListReleaseStep(list_, true);
    EXPECT_EQ(L().deferred.count, 0);
    EXPECT_EQ(Released(), c.stamps.size()) << "all at once";
    TearDownFollowed();
  }
}

TEST_F(MeshGroupListTest, ReleasingAllOfAnEmptyListOnlyAdvancesTheStep) {
  L().step = 41;
  const uint32_t used = UsedBytes();
  MeshGroupListReleaseStep(list_, true);
  EXPECT_EQ(L().step, 42u);
  EXPECT_EQ(L().deferred.data, 0u);
  EXPECT_EQ(UsedBytes(), used);
}

TEST_F(MeshGroupListTest, ClearingDefersTheMergedSetsAndDestroyingReleasesThemAtOnce) {
  const uint32_t set = NewSet();
  const uint32_t a = NewObject(set, 0, 0), b = NewObject(set, 1, 1), c = NewObject(set, 2, 2), d = NewObject(set, 3, 3);
  const uint32_t before = UsedBytes();
  NewMergedGroup({a, b});
  core::ShortArrayPushWord(list_ + uint32_t(offsetof(MeshGroupList, groups)), 0);  // a slot the merge gave up
  NewMergedGroup({c, d});

  MeshGroupListClear(list_);

  EXPECT_EQ(L().groups.data, 0u);
  EXPECT_EQ(L().groups.count, 0u);
  EXPECT_EQ(L().deferred.count, 2) << "both merged sets wait";
  for (const uint32_t m : {a, b, c, d}) EXPECT_EQ(RenderOf(m).pointer_array, 0u);

  const uint32_t kept = NewMergedGroup({a, b});
  MeshGroupListDestroy(list_);

  EXPECT_EQ(RenderOf(a).pointer_array, 0u) << "objects may outlive the world: they forget the freed group";
  EXPECT_EQ(RenderOf(b).pointer_array, 0u);
  EXPECT_EQ(L().groups.data, 0u);
  EXPECT_EQ(L().deferred.data, 0u);
  EXPECT_EQ(L().deferred.count, 0);
  EXPECT_EQ(UsedBytes(), before) << "groups " << kept << ", member arrays and merged sets all given back";
}

TEST_F(MeshGroupListTest, GroupsSortByHowFewDistinctObjectsTheyDraw) {
  // Members of one set with two objects: sum 2 × members, two distinct objects.
  const uint32_t shared = NewSet(0, 24, 2);
  auto group_of = [&](uint32_t set, uint32_t n) {
    std::vector<uint32_t> members;
    for (uint32_t i = 0; i < n; ++i) members.push_back(NewObject(set, float(i), 0));
    return NewMergedGroup(members);
  };
  const uint32_t two = group_of(shared, 2);     // 4 × 2 / 2 = 4
  const uint32_t five = group_of(shared, 5);    // 10 × 5 / 2 = 25
  const uint32_t distinct = [&] {  // three members of their own sets of two objects: 6 × 3 / 6 = 3
    std::vector<uint32_t> members;
    for (uint32_t i = 0; i < 3; ++i) members.push_back(NewObject(NewSet(0, 24, 2), float(i), 0));
    return NewMergedGroup(members);
  }();
  const uint32_t also_four = group_of(shared, 2);
  EXPECT_EQ(MeshGroupSortKey(two), 4u);
  EXPECT_EQ(MeshGroupSortKey(five), 25u);
  EXPECT_EQ(MeshGroupSortKey(distinct), 3u);

  MeshGroupListSort(list_);

  // Exchanges swap key[i] with every later larger key, so equal keys keep their order here.
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < L().groups.count; ++i) order.push_back(GroupAt(i));
  EXPECT_EQ(order, (std::vector<uint32_t>{five, two, also_four, distinct}));
}

TEST_F(MeshGroupListTest, AGroupOfMoreThan255DistinctObjectsHasKeyZeroAndSortsLast) {
  std::vector<uint32_t> members;
  for (uint32_t i = 0; i < 18; ++i) members.push_back(NewObject(NewSet(0, 24, 15), float(i), 0));  // 270 objects
  const uint32_t many = NewMergedGroup(members);
  const uint32_t set = NewSet();
  const uint32_t one = NewMergedGroup({NewObject(set, 0, 0), NewObject(set, 1, 0)});
  EXPECT_EQ(MeshGroupSortKey(many), 0u);
  EXPECT_EQ(MeshGroupSortKey(one), 4u);
  MeshGroupListSort(list_);
  EXPECT_EQ(GroupAt(0), one);
  EXPECT_EQ(GroupAt(1), many);
}

}  // namespace
}  // namespace tarn::scene
