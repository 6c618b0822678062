// The physics side under the heap collector: the system, its pools and the records on their used
// lists, the auxiliary vector, the controller records, the query reports' storage, the command
// list with its replay cursor and the controller table all follow a compaction.
#include "game/physics/physics_gc_roots.h"

#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/physics/controllers.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/joint_records.h"
#include "game/physics/physics_reports.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_shape_records.h"
#include "tests/game/physics/actor_record_fixture.h"
#include "tests/support/kit_scene.h"

namespace tarn::physics {
namespace {

using orvix::be;

class PhysicsGcRootsTest : public ActorRecordTest {
 protected:
  void TearDown() override {
    *g_controller_table = 0;
    g_ray_report->hits = {};
    g_sphere_report->results = {};
    ActorRecordTest::TearDown();
  }
  // Keeps the block's new address in the root array (relocated by the fixture, not followed).
  size_t Track(uint32_t block) { return AddRoot(block, test::FieldKind::kWord); }
};

// Everything the system reaches sits behind a hole, and the owner lands exactly on the spacer's
// old start: a word relocated twice would move on with the spacer.
TEST_F(PhysicsGcRootsTest, EveryRecordTheGlobalsReachFollowsACompaction) {
  const uint32_t hole = core::NewLocked(sizeof(objects::GameObject));
  const uint32_t spacer = NewZeroed(sizeof(objects::GameObject));
  const uint32_t owner = NewObject(objects::ObjectTypeBits::kPlaced);
  const uint32_t system = NewZeroed(sizeof(PhysicsSystem));
  PhysicsSystem& s = System();  // the fixture's record, copied into the moving one below
  At<PhysicsSystem>(system).scene = s.scene;
  *g_physics_system = system;

  // Actor pool: two used records, one left free.
  const uint32_t actor_pool = FixedPoolCreate(3, kActorPoolSlotBytes);
  At<PhysicsSystem>(system).actor_pool = actor_pool;
  const uint32_t a0 = PhysicsActorRecordCreateBare(0, 0);
  const uint32_t a1 = PhysicsActorRecordCreateBare(0, 0);
  ASSERT_NE(a0 * a1, 0u);
  Rec(a0).owner = owner;
  Rec(a1).owner = 0;
  const uint32_t kit_a0 = Rec(a0).actor;
  // Shape pool: one record on the first actor, with a kit shape pointing back at it.
  const uint32_t shape_pool = FixedPoolCreate(2, kShapePoolSlotBytes);
  At<PhysicsSystem>(system).shape_pool = shape_pool;
  const uint32_t shape_record = FixedPoolTake(shape_pool, kShapePoolSlotBytes);
  ASSERT_NE(shape_record, 0u);
  const uint32_t kit_shape = kit::KitActorCreateShape(kit_a0, Box());
  ASSERT_NE(kit_shape, 0u);
  kit::KitShapeSetUserData(kit_shape, shape_record);
  PhysicsShapeRecord& sr = At<PhysicsShapeRecord>(shape_record);
  sr.kit_shape = kit_shape;
  sr.object = owner;
  sr.actor_record = a0;
  // Element pool: one joint record whose kit joint points back at it.
  const uint32_t element_pool = FixedPoolCreate(2, kElementPoolSlotBytes);
  At<PhysicsSystem>(system).element_pool = element_pool;
  const uint32_t body_a = test::AddKitDynamicActor(s.scene, 1.0f);
  const uint32_t body_b = test::AddKitDynamicActor(s.scene, 1.0f);
  kit::KitJointDesc jd;
  jd.actor[0] = body_a;
  jd.actor[1] = body_b;
  const uint32_t kit_joint = kit::KitSceneCreateJoint(s.scene, jd);
  ASSERT_NE(kit_joint, 0u);
  const uint32_t joint_record = FixedPoolTake(element_pool, kElementPoolSlotBytes);
  At<PhysicsHandle>(joint_record).joint = kit_joint;
  kit::KitJointSetUserData(kit_joint, joint_record);
  const uint32_t small_pool = FixedPoolCreate(2, kSmallPoolSlotBytes);
  At<PhysicsSystem>(system).small_pool = small_pool;
  // The auxiliary vector: an object reference and a script number.
  const uint32_t auxiliary = NewZeroed(sizeof(RecordVector));
  const uint32_t aux_data = NewZeroed(2 * kRecord12Bytes);
  At<RecordVector>(auxiliary) = {aux_data, 2, 2};
  At<be<uint32_t>>(aux_data) = owner;
  At<be<uint32_t>>(aux_data + kRecord12Bytes) = 100;
  At<PhysicsSystem>(system).auxiliary = auxiliary;
  // Two controller records, the second free.
  const uint32_t table = NewZeroed(2 * sizeof(ControllerRecord));
  At<ControllerRecord>(table).game_object = owner;
  At<PhysicsSystem>(system).record_table = table;
  At<PhysicsSystem>(system).record_count = 2;
  // The globals beside the system.
  const uint32_t hits = NewZeroed(kRecord68Bytes);
  g_ray_report->hits = {hits, 1, 0};
  const uint32_t results = NewZeroed(8);
  g_sphere_report->results = {results, 1, 0};
  const uint32_t list = NewZeroed(sizeof(PhysicsCommandList));
  const uint32_t words = NewZeroed(16);
  At<PhysicsCommandList>(list).words = {words, 4, 2};
  At<PhysicsCommandList>(list).replay_cursor = words + 8;
  *g_physics_command_list = list;
  const uint32_t controller_table = NewZeroed(sizeof(ControllerTable));
  *g_controller_table = controller_table;
  core::HeapFreeLocked(hole);

  const size_t owner_at = Track(owner), spacer_at = Track(spacer), system_at = Track(system);
  const size_t actor_pool_at = Track(actor_pool), shape_pool_at = Track(shape_pool);
  const size_t element_pool_at = Track(element_pool), small_pool_at = Track(small_pool);
  const size_t aux_at = Track(auxiliary), aux_data_at = Track(aux_data), table_at = Track(table);
  const size_t hits_at = Track(hits), results_at = Track(results), list_at = Track(list);
  const size_t words_at = Track(words), controller_table_at = Track(controller_table);
  SetRoots([&] {
    MarkRootArray();
    PhysicsGcRoots();
    PhysicsGcMark(*g_physics_system);  // a second holder changes nothing
  });
  core::GcCollect();

  ASSERT_EQ(Root(owner_at), spacer) << "the owner must land on the spacer's old start for the test to show";
  ASSERT_NE(Root(spacer_at), spacer);
  const uint32_t moved_owner = Root(owner_at);
  ASSERT_EQ(*g_physics_system, Root(system_at));
  ASSERT_NE(Root(system_at), system);
  const PhysicsSystem& m = At<PhysicsSystem>(*g_physics_system);
  EXPECT_EQ(m.scene, s.scene) << "kit objects do not move";
  EXPECT_EQ(m.actor_pool, Root(actor_pool_at));
  EXPECT_EQ(m.shape_pool, Root(shape_pool_at));
  EXPECT_EQ(m.element_pool, Root(element_pool_at));
  EXPECT_EQ(m.small_pool, Root(small_pool_at));
  EXPECT_EQ(m.auxiliary, Root(aux_at));
  EXPECT_EQ(m.record_table, Root(table_at));

  // Records on the used lists: their fields and the kit's back-links, moved once.
  const uint32_t moved_a0 = Root(actor_pool_at) + (a0 - actor_pool);
  EXPECT_EQ(Rec(moved_a0).owner, moved_owner);
  EXPECT_EQ(kit::KitActorGetUserData(kit_a0), moved_a0);
  EXPECT_EQ(kit::KitActorGetUserData(Rec(Root(actor_pool_at) + (a1 - actor_pool)).actor),
            Root(actor_pool_at) + (a1 - actor_pool));
  const uint32_t moved_shape = Root(shape_pool_at) + (shape_record - shape_pool);
  EXPECT_EQ(kit::KitShapeGetUserData(kit_shape), moved_shape);
  EXPECT_EQ(At<PhysicsShapeRecord>(moved_shape).object, moved_owner);
  EXPECT_EQ(At<PhysicsShapeRecord>(moved_shape).actor_record, moved_a0);
  EXPECT_EQ(kit::KitJointGetUserData(kit_joint), Root(element_pool_at) + (joint_record - element_pool));

  EXPECT_EQ(At<RecordVector>(m.auxiliary).data, Root(aux_data_at));
  EXPECT_EQ(At<be<uint32_t>>(Root(aux_data_at)), moved_owner);
  EXPECT_EQ(At<be<uint32_t>>(Root(aux_data_at) + kRecord12Bytes), 100u) << "a script number stays";
  EXPECT_EQ(At<ControllerRecord>(m.record_table).game_object, moved_owner);
  EXPECT_EQ(At<ControllerRecord>(m.record_table + sizeof(ControllerRecord)).game_object, 0u);

  EXPECT_EQ(g_ray_report->hits.data, Root(hits_at));
  EXPECT_EQ(g_sphere_report->results.data, Root(results_at));
  ASSERT_EQ(*g_physics_command_list, Root(list_at));
  const PhysicsCommandList& l = At<PhysicsCommandList>(*g_physics_command_list);
  EXPECT_EQ(l.words.data, Root(words_at));
  EXPECT_EQ(l.replay_cursor, Root(words_at) + 8) << "the cursor moves with its buffer";
  EXPECT_NE(Root(controller_table_at), controller_table);
  EXPECT_EQ(*g_controller_table, Root(controller_table_at));
}

// No system, no list: only the records that exist are touched; a pool with an empty used list is
// marked without any element step, and a damaged used list stops at the pool's end.
TEST_F(PhysicsGcRootsTest, MissingRecordsAndEmptyOrDamagedListsAreSkipped) {
  const uint32_t hole = core::NewLocked(64);
  const uint32_t system = NewZeroed(sizeof(PhysicsSystem));
  const uint32_t empty_pool = FixedPoolCreate(2, kActorPoolSlotBytes);
  const uint32_t damaged_pool = FixedPoolCreate(2, kShapePoolSlotBytes);
  At<PhysicsSystem>(system).actor_pool = empty_pool;
  At<PhysicsSystem>(system).shape_pool = damaged_pool;
  // A used head past the slots would step a record beyond the block.
  At<FixedPool>(damaged_pool).used_head = 7;
  At<PhysicsSystem>(system).record_count = 300;  // no table: nothing to walk
  core::HeapFreeLocked(hole);
  *g_physics_system = 0;
  *g_physics_command_list = 0;
  const size_t system_at = Track(system), empty_at = Track(empty_pool);
  SetRoots([&] {
    MarkRootArray();
    PhysicsGcRoots();  // no system: nothing of it is walked
    PhysicsGcMark(Root(system_at));
  });
  core::GcCollect();
  const PhysicsSystem& m = At<PhysicsSystem>(Root(system_at));
  EXPECT_EQ(m.actor_pool, Root(empty_at));
  EXPECT_EQ(At<FixedPool>(m.actor_pool).used_head, kPoolNoSlot);
  EXPECT_EQ(m.record_table, 0u);
  EXPECT_EQ(*g_physics_system, 0u);
  EXPECT_EQ(*g_controller_table, 0u);
}

}  // namespace
}  // namespace tarn::physics
