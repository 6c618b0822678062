// A render object's mesh sets: assignment with its refresh, the private clone that the refresh
// gives back, pose records and part weights as the set's node table and hidden parts ask, and
// private material sets shared by every level that shared the old one.
#include "game/render/object_mesh_set.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/curves/curve_arrays.h"
#include "game/render/device_lock.h"
#include "game/render/material_set.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "game/scene/mesh_parts.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using Flags2 = RenderObjectFlags2;

// Checks which mesh set a render object draws with and who holds references to it. The object has
// two fields for this: assigned_mesh_set keeps the set it was given, and mesh_set is that set or a
// private clone of it. Assigning and refreshing bring the two together again and give the clone
// back. Each test holds one reference of its own to a set, assigns 0 to the object at the end and
// then releases that reference, so the object must have dropped its references by then.
class ObjectMeshSetTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    DeviceLockStaticInit();  // material sets are released under it
    object_ = RenderObjectCreate();
    ASSERT_NE(object_, 0u);
  }
  void TearDown() override {
    // Destroying the object does not free its block, so the block is freed separately and
    // afterwards.
    RenderObjectDestroy(object_);
    core::HeapFreeLocked(object_);
    GameHeapTest::TearDown();
  }
  // A set with one reference of the test's own.
  uint32_t NewSet(uint8_t count, uint16_t levels = 1) {
    const uint32_t set = MeshSetCreate(count, levels);
    EXPECT_NE(set, 0u);
    At<MeshSet>(set).ref_count = 1;
    // A set with several levels has its level array reserved first and the count written by hand.
    // The parts of all levels are numbered in one run, so with one part per level the part index
    // equals the level.
    if (levels > 1) {
      math::ShortArrayReserve64(set + uint32_t(offsetof(MeshSet, levels)), levels);
      At<MeshSet>(set).levels.count = levels;
    }
    return set;
  }
  uint16_t Refs(uint32_t set) { return At<MeshSet>(set).ref_count; }
  RenderObject& O() { return At<RenderObject>(object_); }
  uint32_t object_ = 0;
};

TEST_F(ObjectMeshSetTest, AssigningTheSameSetAgainChangesNothing) {
  const uint32_t set = NewSet(2);
  ObjectAssignMeshSet(object_, set);
  EXPECT_EQ(uint32_t(O().mesh_set), set);
  EXPECT_EQ(uint32_t(O().assigned_mesh_set), set);
  // One reference is the test's, one is for mesh_set and one for assigned_mesh_set.
  EXPECT_EQ(Refs(set), 3);
  // A marker: a refresh puts the weight back to 255, so a 3 that survives proves that none ran.
  O().weight = 3;
  ObjectAssignMeshSet(object_, set);
  EXPECT_EQ(O().weight, 3) << "no refresh";
  EXPECT_EQ(Refs(set), 3);
  ObjectAssignMeshSet(object_, 0);
  EXPECT_EQ(Refs(set), 1);
  EXPECT_EQ(O().weight, 255) << "a new assignment refreshes";
  MeshSetRelease(set);
}

TEST_F(ObjectMeshSetTest, AssigningAfterAPrivateCopyReleasesBoth) {
  const uint32_t shared = NewSet(2), next = NewSet(2);
  ObjectAssignMeshSet(object_, shared);
  ObjectMeshSetMakePrivate(object_);
  const uint32_t clone = O().mesh_set;
  EXPECT_NE(clone, shared);
  EXPECT_EQ(uint32_t(O().assigned_mesh_set), shared);
  EXPECT_EQ(Refs(clone), 1);
  // The clone took the place of the shared set in mesh_set, which costs the shared set one
  // reference. The assigned field still holds its own.
  EXPECT_EQ(Refs(shared), 2);
  EXPECT_TRUE(O().flags2 & Flags2::kPrivateMeshSet);
  ObjectMeshSetMakePrivate(object_);
  EXPECT_EQ(uint32_t(O().mesh_set), clone) << "private once";
  // The object has the clone's one reference, so this assignment ends the clone as well as
  // dropping the shared set from the assigned field.
  ObjectAssignMeshSet(object_, next);
  EXPECT_EQ(Refs(shared), 1);
  EXPECT_EQ(uint32_t(O().mesh_set), next);
  EXPECT_EQ(Refs(next), 3);
  EXPECT_FALSE(O().flags2 & Flags2::kPrivateMeshSet);
  ObjectAssignMeshSet(object_, 0);
  MeshSetRelease(shared);
  MeshSetRelease(next);
}

TEST_F(ObjectMeshSetTest, TheRefreshReturnsToTheAssignedSet) {
  const uint32_t shared = NewSet(1);
  ObjectAssignMeshSet(object_, shared);
  ObjectMeshSetMakePrivate(object_);
  // The options, wanted level and scale are given values that differ from the object's current
  // state, so each check below shows that the refresh did the work.
  O().options = RenderObjectFlags::kHoldsByte | RenderObjectFlags::kOptionA;
  O().held_default = 7;
  O().level_wanted = 4;
  O().weight_scale = 1;
  O().flags2 = uint16_t(O().flags2 | Flags2::kRefreshPending);
  ObjectMeshRefresh(object_);
  EXPECT_EQ(uint32_t(O().mesh_set), shared);
  // Back to 3: the refresh released the clone and took a second reference to the shared set for
  // mesh_set.
  EXPECT_EQ(Refs(shared), 3);
  EXPECT_EQ(O().flags2 & (Flags2::kPrivateMeshSet | Flags2::kRefreshPending), 0);
  EXPECT_EQ(O().weight_scale, 255);
  EXPECT_EQ(O().level_shown, 4);
  EXPECT_TRUE(O().flags & RenderObjectFlags::kOptionA);
  EXPECT_EQ(O().held_byte, 0) << "the held byte is cleared without kHoldsByte in the flags";
  ObjectAssignMeshSet(object_, 0);
  MeshSetRelease(shared);
}

TEST_F(ObjectMeshSetTest, PoseRecordAndPartWeightsFollowTheSet) {
  const uint32_t plain = NewSet(3), tabled = NewSet(3), hiding = NewSet(4);
  const uint32_t table = core::NewLockedZeroed(offsetof(NodeTable, nodes));
  At<NodeTable>(table).ref_count = 2;
  At<MeshSet>(tabled).node_table = table;
  // The pose flag goes on before any set is assigned, so from here the set alone decides whether a
  // pose record is made.
  ObjectListUpdate(object_, RenderObjectFlags::kPose);
  ObjectAssignMeshSet(object_, plain);
  EXPECT_EQ(uint32_t(O().pose), 0u) << "no node table, no pose record";
  ObjectAssignMeshSet(object_, tabled);
  ASSERT_NE(uint32_t(O().pose), 0u);
  EXPECT_EQ(At<PoseRecord>(O().pose).part_slots, 0) << "an empty pose record";
  // This set has no node table. One part that starts hidden is enough to call for a pose record,
  // and then each of the four parts gets a weight entry, not just the hidden one.
  At<MeshPart>(MeshPartAddress(hiding, 2)).part_flags = MeshPartFlags::kStartsHidden;
  ObjectAssignMeshSet(object_, hiding);
  ASSERT_NE(uint32_t(O().pose), 0u);
  const PoseRecord& p = At<PoseRecord>(O().pose);
  ASSERT_EQ(p.part_slots, 4);
  for (uint32_t i = 0; i < 4; ++i) {
    const WeightEntry& w = At<WeightEntry>(p.part_weights + 4 * i);
    EXPECT_EQ(w.weight, 255) << i;
    EXPECT_EQ(w.weight_scale, i == 2 ? 0 : 255) << i;
    // The product is weight × scale: 255 × 255 = 65025 for a shown part and 255 × 0 = 0 for the
    // hidden one.
    EXPECT_EQ(w.weight_product, i == 2 ? 0 : 65025) << i;
  }
  ObjectAssignMeshSet(object_, 0);
  for (uint32_t set : {plain, tabled, hiding}) MeshSetRelease(set);
}

TEST_F(ObjectMeshSetTest, APrivateMaterialIsSharedByTheLevelsThatSharedTheOld) {
  const uint32_t set = NewSet(1, 2);
  const uint32_t material = MaterialSetCreate(1);
  ASSERT_NE(material, 0u);
  // Written by hand because the loop below stores the material's address directly, which adds no
  // reference.
  At<MaterialSet>(material).count = 3;  // both levels and the test
  for (uint32_t level = 0; level < 2; ++level) {
    // The array must have its size before its address is read on the next line, as it holds no
    // element until then.
    scene::RefObjectArraySetSize(MeshPartAddress(set, level), 1);
    At<orvix::be<uint32_t>>(At<MeshPart>(MeshPartAddress(set, level)).elements) = material;
  }
  ObjectAssignMeshSet(object_, set);
  ObjectPartMaterialMakePrivate(object_, 1, 0);
  EXPECT_EQ(uint32_t(O().mesh_set), set) << "slot 1 is past the set's one part";
  // The change goes into a private clone of the mesh set, so other users of the shared set keep
  // the old material.
  ObjectPartMaterialMakePrivate(object_, 0, 0);
  const uint32_t own = O().mesh_set;
  ASSERT_NE(own, set);
  const uint32_t base = At<orvix::be<uint32_t>>(At<MeshPart>(MeshPartAddress(own, 0)).elements);
  const uint32_t upper = At<orvix::be<uint32_t>>(At<MeshPart>(MeshPartAddress(own, 1)).elements);
  EXPECT_NE(base, material);
  EXPECT_EQ(upper, base);
  // Both levels of the clone hold the one new material set. A separate copy for each level would
  // leave this at 1.
  EXPECT_EQ(At<MaterialSet>(base).count, 2);
  EXPECT_EQ(At<MaterialSet>(material).count, 4) << "the shared set's parts, the test and the clone's base";
  ObjectAssignMeshSet(object_, 0);
  MeshSetRelease(set);
  // Only the test's reference is left, so the clone and the shared set have both given theirs
  // back.
  EXPECT_EQ(At<MaterialSet>(material).count, 1);
  RefObjectRelease(material);
}

}  // namespace
}  // namespace tarn::render
