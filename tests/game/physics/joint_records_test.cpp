// Joint records: the kit joint and effector of every kind, the fixed relation of kind 8, the
// element pool's take and return, and the release of the kit objects.
#include "game/physics/joint_records.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/game_object_fixture.h"
#include "tests/support/joint_record_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using test::Near;

// Makes joint records from the element pool for pairs of bodies and compares the record with what
// the kit holds: the joint, its actors, its flags and the effector. The kit logs its calls, so a
// test clears the log just before the step it measures and then counts or reads what was added.
// Records go back through the pool's return, which also releases their kit objects. The last tests
// follow the pool's own bookkeeping: the free count, the reuse of slots and the lookup by index.
class JointRecordsTest : public test::JointRecordFixture<test::GameObjectTest> {
 protected:
  // Compares exactly, without a tolerance: an identity that is stored and not computed has no
  // rounding in it.
  void ExpectIdentity(uint32_t record) {
    const math::Matrix44& m = Handle(record).relative;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) EXPECT_EQ(float(m.m[r][c]), r == c ? 1.0f : 0.0f) << r << "," << c;
    }
  }
};

// The table pairs each kind with what it must make. Kinds 4, 5 and 6 hand the kit body B first, so
// for them q is the joint's first actor. Kinds 0 and 8 both make a prismatic joint and differ in
// the effector and the fixed mark.
TEST_F(JointRecordsTest, EachKindMakesItsKitJointWithItsActorOrderAndEffector) {
  struct Case {
    uint32_t kind;
    uint32_t kit_type;
    bool b_first;
    uint32_t flags;
    bool effector;
  } cases[] = {
      {0, kit::KitJointType::kPrismatic, false, 0, true},
      {1, kit::KitJointType::kRevolute, false, 0, false},
      {2, kit::KitJointType::kCylindrical, false, 0, true},
      {3, kit::KitJointType::kSpherical, false, 3, false},
      {4, kit::KitJointType::kPointOnLine, true, 0, true},
      {5, kit::KitJointType::kPointInPlane, true, 0, false},
      {6, kit::KitJointType::kDistance, true, 3, false},
      {8, kit::KitJointType::kPrismatic, false, 0, false},
      {9, kit::KitJointType::kD6, false, 0, false},
  };
  const uint32_t p = NewBody({0, 0, 0});
  const uint32_t q = NewBody({1, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Cleared for each case, so that the creation call read below belongs to this kind.
    kit::KitCallsClear();
    const uint32_t record = PoolAlloc84Init(system_, c.kind, p, q);
    ASSERT_NE(record, 0u);
    const PhysicsHandle& h = Handle(record);
    ASSERT_NE(uint32_t(h.joint), 0u);
    EXPECT_EQ(kit::KitJointGetType(h.joint), c.kit_type);
    // The joint carries its record's address, which gives the way back from a kit joint to the
    // record.
    EXPECT_EQ(kit::KitJointGetUserData(h.joint), record);
    uint32_t first = 0, second = 0;
    kit::KitJointGetActors(h.joint, &first, &second);
    EXPECT_EQ(first, ActorOf(c.b_first ? q : p));
    EXPECT_EQ(second, ActorOf(c.b_first ? p : q));
    const kit::KitCall create = LastKitCall("SceneCreateJoint");
    ASSERT_GE(create.args.size(), 4u);
    EXPECT_EQ(create.args[3], double(c.flags)) << "the kind's flags, else the kit's default";
    EXPECT_EQ(h.released, 0);
    EXPECT_EQ(h.owner_index, kNoOwnerIndex);
    EXPECT_EQ(h.fixed, c.kind == PhysicsJointKind::kFixedConnection ? 1 : 0);
    EXPECT_EQ(uint32_t(h.effector) != 0, c.effector);
    if (c.effector) {
      // A, B whatever the joint's order.
      uint32_t body0 = 0, body1 = 0;
      kit::KitVec3 pos0, pos1;
      // Asked with p and q and not with the joint's order: for kind 4 the joint runs from q to p
      // while the effector still runs from p to q.
      kit::KitSpringAndDamperEffectorGetBodies(h.effector, &body0, &pos0, &body1, &pos1);
      EXPECT_EQ(body0, ActorOf(p));
      EXPECT_EQ(body1, ActorOf(q));
      const kit::KitLinearSpring s = kit::KitSpringAndDamperEffectorGetLinearSpring(h.effector);
      EXPECT_EQ(s.max_stretch_force, 0.0f);
      EXPECT_EQ(s.dist_stretch_saturate, 0.0f) << "neutral until set";
    }
    // Returned in each round, so that the next kind starts without leftover joints between the
    // same two bodies.
    PoolFree84(0, record);
  }
}

TEST_F(JointRecordsTest, KindsWithoutAJointMakeNoKitCallAndLeaveALiveRecord) {
  const uint32_t p = NewBody({0, 0, 0});
  const uint32_t q = NewBody({1, 0, 0});
  // One number inside the range of kinds, one just past it and the largest possible: an unknown
  // kind is treated as a record without a joint, not as an error.
  for (const uint32_t kind : {7u, 10u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(kind);
    kit::KitCallsClear();
    const uint32_t record = PoolAlloc84Init(system_, kind, p, q);
    ASSERT_NE(record, 0u);
    EXPECT_EQ(KitCallCount(), 0u);
    const PhysicsHandle& h = Handle(record);
    EXPECT_EQ(uint32_t(h.joint), 0u);
    EXPECT_EQ(uint32_t(h.effector), 0u);
    EXPECT_EQ(h.released, 0);
    EXPECT_EQ(h.owner_index, kNoOwnerIndex);
    EXPECT_EQ(h.fixed, 0);
    ExpectIdentity(record);
    PoolFree84(0, record);
    // The log was cleared before the record was made, so this zero covers the making and the
    // return together.
    EXPECT_EQ(KitCallCount(), 0u);
  }
}

TEST_F(JointRecordsTest, AFullPoolGivesNoRecordAndChangesNothing) {
  const uint32_t p = NewBody({0, 0, 0});
  // Joints from p to the world are enough to use up the slots; no second body is needed.
  for (uint32_t i = 0; i < kElementSlots; ++i) ASSERT_NE(PoolAlloc84Init(system_, 1, p, 0), 0u);
  EXPECT_EQ(Elements().free_count, 0);
  kit::KitCallsClear();
  // The refusal comes before any kit call, so no joint is left behind without a record to own it.
  EXPECT_EQ(PoolAlloc84Init(system_, 1, p, 0), 0u);
  EXPECT_EQ(Elements().free_count, 0);
  EXPECT_EQ(KitCallCount(), 0u);
}

// The relation is B's pose seen from A, taken when the record is made. A at (2, 3, 4) and B at (3,
// 3, 4) give an offset of (1, 0, 0), which sits in the last row of the matrix.
TEST_F(JointRecordsTest, FixedConnectionKeepsBodyBInBodyAsFrame) {
  const uint32_t a = NewBody({2, 3, 4});
  const uint32_t b = NewBody({3, 3, 4});
  const uint32_t record = PoolAlloc84Init(system_, PhysicsJointKind::kFixedConnection, a, b);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(Handle(record).fixed, 1);
  const math::Mat4f one_along_x = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}}};
  const math::Mat4f m = math::Load(Handle(record).relative);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m[r][c], one_along_x[r][c], 1e-5f) << r << "," << c;
  }
  PoolFree84(0, record);

  // Both turned a quarter about z, B two units along A's own x axis (the world's y): the offset
  // is in A's frame, not the world's.
  kit::KitPose turned;
  // These entries send the body's x axis to the world's y. B lies (0, 2, 0) from A in the world,
  // which is (2, 0, 0) in A's frame.
  turned.rotation[0][0] = 0, turned.rotation[0][1] = -1;
  turned.rotation[1][0] = 1, turned.rotation[1][1] = 0;
  turned.position = {2, 3, 4};
  kit::KitActorSetGlobalPose(ActorOf(a), turned);
  turned.position = {2, 5, 4};
  kit::KitActorSetGlobalPose(ActorOf(b), turned);
  // Made after both bodies were moved, since the poses are read at this point.
  const uint32_t turned_record = PoolAlloc84Init(system_, PhysicsJointKind::kFixedConnection, a, b);
  const math::Mat4f rel = math::Load(Handle(turned_record).relative);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // The 2 belongs in row 3, column 0; an offset left in world axes would put it in column 1.
      // The rest is the identity because both bodies are turned alike.
      const float expected = r == 3 && c == 0 ? 2.0f : r == c ? 1.0f : 0.0f;
      EXPECT_NEAR(rel[r][c], expected, 1e-5f) << r << "," << c;
    }
  }
}

// With one body there is no pose to relate to, so the relation stays the identity even though the
// body stands at (2, 3, 4). Both sides are tried, as either may be the null one.
TEST_F(JointRecordsTest, FixedConnectionWithABodyMissingKeepsTheIdentity) {
  const uint32_t a = NewBody({2, 3, 4});
  for (const bool a_missing : {false, true}) {
    SCOPED_TRACE(a_missing);
    const uint32_t record = a_missing ? PoolAlloc84Init(system_, PhysicsJointKind::kFixedConnection, 0, a)
                                      : PoolAlloc84Init(system_, PhysicsJointKind::kFixedConnection, a, 0);
    ASSERT_NE(record, 0u);
    EXPECT_NE(uint32_t(Handle(record).joint), 0u) << "a joint to the world";
    EXPECT_EQ(Handle(record).fixed, 1);
    ExpectIdentity(record);
    PoolFree84(0, record);
  }
}

TEST_F(JointRecordsTest, RefusedJointStillGetsItsEffector) {
  // No body moves: the kit refuses the joint.
  const uint32_t record = PoolAlloc84Init(system_, PhysicsJointKind::kPrismatic, 0, 0);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(uint32_t(Handle(record).joint), 0u);
  // The effector does not depend on the joint's success, so a record can hold one without the
  // other and the return has to handle each by itself.
  EXPECT_NE(uint32_t(Handle(record).effector), 0u);
  PoolFree84(0, record);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kEffector), 0u) << "the return releases it";
}

TEST_F(JointRecordsTest, ReleaseAndReturn) {
  const uint32_t p = NewBody({0, 0, 0});
  const uint32_t q = NewBody({1, 0, 0});
  const uint32_t record = PoolAlloc84Init(system_, PhysicsJointKind::kPrismatic, p, q);
  ASSERT_NE(record, 0u);
  // Any value other than the default will do; it shows later that a reused slot gets its owner
  // index reset.
  Handle(record).owner_index = 4;
  kit::KitCallsClear();
  // Releasing the parts clears both handles but leaves the record in the pool and unmarked; giving
  // the slot back is a separate step.
  PhysicsHandleReleaseParts(record, system_);
  EXPECT_EQ(KitCallCount("SceneReleaseJoint"), 1u);
  EXPECT_EQ(KitCallCount("SceneReleaseEffector"), 1u);
  EXPECT_EQ(uint32_t(Handle(record).joint), 0u);
  EXPECT_EQ(uint32_t(Handle(record).effector), 0u);
  EXPECT_EQ(Handle(record).released, 0) << "the caller marks it";
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kJoint), 0u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kEffector), 0u);

  kit::KitCallsClear();
  // Repeating the release is harmless because the handles are already zero. The pool return that
  // follows finds nothing to release either, so the call count stays 0 over both.
  PhysicsHandleReleaseParts(record, system_);
  const uint16_t free_before = Elements().free_count;
  PoolFree84(0, record);
  EXPECT_EQ(KitCallCount(), 0u);
  EXPECT_EQ(Elements().free_count, free_before + 1);

  // The slot comes back first, rebuilt but for the joint, which the new kind overwrites.
  const uint32_t again = PoolAlloc84Init(system_, PhysicsJointKind::kRevolute, p, q);
  // The slot returned last is handed out first, which gives the same address for a different kind.
  EXPECT_EQ(again, record);
  EXPECT_EQ(Handle(again).owner_index, kNoOwnerIndex);
  EXPECT_EQ(kit::KitJointGetType(Handle(again).joint), kit::KitJointType::kRevolute);
}

TEST_F(JointRecordsTest, ReturnOfAnAddressOutsideThePoolReleasesButKeepsThePool) {
  const uint32_t p = NewBody({0, 0, 0});
  const uint32_t record = PoolAlloc84Init(system_, PhysicsJointKind::kRevolute, p, 0);
  ASSERT_NE(record, 0u);
  // A copy of the record outside the pool.
  const uint32_t stray = NewZeroed(sizeof(PhysicsHandle));
  // Only the joint handle is copied, so the stray block names the same kit joint as the pool's
  // record.
  Handle(stray).joint = uint32_t(Handle(record).joint);
  const uint16_t free_before = Elements().free_count;
  PoolFree84(0, stray);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kJoint), 0u);
  EXPECT_EQ(uint32_t(Handle(stray).joint), 0u);
  // The kit joint goes and the stray handle is cleared, but an address that is no slot must not be
  // added to the free list.
  EXPECT_EQ(Elements().free_count, free_before);
  // The pool's own record, returned once, and a second return is refused.
  PoolFree84(0, record);
  EXPECT_EQ(Elements().free_count, free_before + 1);
  PoolFree84(0, record);
  EXPECT_EQ(Elements().free_count, free_before + 1);
}

TEST_F(JointRecordsTest, ElementPoolRecordNamesOnlySlotsInUse) {
  // A fresh pool hands out its slots from the lowest up, which lets the test name them by index.
  ASSERT_EQ(FixedPoolTake(element_pool_, kElementPoolSlotBytes), Element(0));
  ASSERT_EQ(FixedPoolTake(element_pool_, kElementPoolSlotBytes), Element(1));
  EXPECT_EQ(ElementPoolRecord(0), Element(0));
  EXPECT_EQ(ElementPoolRecord(1), Element(1));
  // Inside the range but never taken. The next check is one past the last slot, so both kinds of
  // bad index give null.
  EXPECT_EQ(ElementPoolRecord(kElementSlots - 1), 0u) << "a slot never used";
  EXPECT_EQ(ElementPoolRecord(kElementSlots), 0u);
  ASSERT_TRUE(FixedPoolReturn(element_pool_, kElementPoolSlotBytes, Element(0)));
  EXPECT_EQ(ElementPoolRecord(0), 0u) << "a freed slot keeps its old record, which may name a released joint";
  EXPECT_EQ(ElementPoolRecord(1), Element(1));
  *g_physics_system = 0;
  // Without a physics system there is no pool to look in, and the lookup gives null even for an
  // index that was valid before.
  EXPECT_EQ(ElementPoolRecord(0), 0u);
}

}  // namespace
}  // namespace tarn::physics
