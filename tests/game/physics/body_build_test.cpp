// A body of three actors and two joints built on demand, and its joints recreated on request.
#include "game/physics/body_build.h"

#include <gtest/gtest.h>

#include "tests/game/physics/joined_body_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;

using BodyBuildTest = test::BodyTest;

// The definition is taken away and put back on the same body, so the first call shows that a
// missing definition leaves the body unbuilt but still buildable later.
TEST_F(BodyBuildTest, BuildsABodyWithoutSlotsOnceAndNothingWithoutADefinition) {
  const uint32_t definition = B().definition;
  B().definition = 0;
  BodyEnsureBuilt(body_, object_);
  EXPECT_EQ(B().actor_slots, 0u);

  B().definition = definition;
  BodyEnsureBuilt(body_, object_);
  ASSERT_NE(B().actor_slots, 0u);
  ASSERT_NE(B().joint_slots, 0u);
  const uint32_t actors = B().actor_slots;
  // The pool count backs up the address check below: joint records made a second time without
  // returning the first ones would lower it even if the actor array stayed in place.
  const uint16_t free = FreeJointRecords();
  BodyEnsureBuilt(body_, object_);
  EXPECT_EQ(B().actor_slots, actors) << "a built body is left as it is";
  EXPECT_EQ(FreeJointRecords(), free);
}

// The first call builds the slots and returns with the mark still raised. The second finds a built
// body, handles the mark and clears it, and joint 0 is in its slot afterwards.
TEST_F(BodyBuildTest, PendingMarkOnAnUnbuiltBodyWaitsForTheNextCall) {
  B().flags = PhysicsBodyFlags::kJointsPending;
  BodyEnsureBuilt(body_, object_);
  ASSERT_NE(B().joint_slots, 0u);
  EXPECT_EQ(B().flags & PhysicsBodyFlags::kJointsPending, PhysicsBodyFlags::kJointsPending);
  BodyEnsureBuilt(body_, object_);
  EXPECT_EQ(B().flags & PhysicsBodyFlags::kJointsPending, 0);
  EXPECT_NE(JointSlot(0), 0u);
  EXPECT_EQ(At<PhysicsHandle>(JointSlot(0)).owner_index, 0);
}

TEST_F(BodyBuildTest, RepeatedJointRecreationKeepsThePoolAndTheKitJointsSteady) {
  BodyEnsureBuilt(body_, object_);
  const uint16_t free = FreeJointRecords();
  const uint32_t kit_joints = kit::KitLiveObjectCount(kit::KitObjectKind::kJoint);
  ASSERT_EQ(kit_joints, 2u);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Read afresh in each round, because recreation replaces the kit joint. Without the comparison
    // at the end of the round, a call that merely cleared the mark would pass every count check.
    const uint32_t old_joint = At<PhysicsHandle>(JointSlot(1)).joint;
    // This assigns the whole flags field, so the pending mark is the sole flag raised when the
    // call starts.
    B().flags = PhysicsBodyFlags::kJointsPending;
    BodyEnsureBuilt(body_, object_);
    EXPECT_EQ(B().flags & PhysicsBodyFlags::kJointsPending, 0);
    EXPECT_EQ(FreeJointRecords(), free) << "the old records went back to the pool";
    EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kJoint), kit_joints) << "and their kit joints were released";
    for (uint32_t k = 0; k < 2; ++k) {
      ASSERT_NE(JointSlot(k), 0u);
      EXPECT_EQ(At<PhysicsHandle>(JointSlot(k)).owner_index, k);
      EXPECT_EQ(At<PhysicsHandle>(JointSlot(k)).released, 0);
    }
    EXPECT_NE(At<PhysicsHandle>(JointSlot(1)).joint, old_joint);
  }
}

// The pool count follows from two records returned and one taken: joint 0 is made again and joint
// 1 fails, which leaves free + 1 records and a single live kit joint.
TEST_F(BodyBuildTest, JointThatCannotBeMadeLeavesItsSlotEmptyAndAReleasedOneIsStillGivenBack) {
  BodyEnsureBuilt(body_, object_);
  const uint16_t free = FreeJointRecords();
  // Joint 0 released already (as a release native leaves it): its record still holds a pool slot.
  PhysicsHandleReleaseParts(JointSlot(0), system_);
  At<PhysicsHandle>(JointSlot(0)).released = 1;
  // One past kFixed is a kind no joint can be made for, so the slot must end at 0 and not keep the
  // address of the record that was given back.
  Joint(1).kind = JointDescriptorKind::kFixed + 1;
  B().flags = PhysicsBodyFlags::kJointsPending;
  BodyEnsureBuilt(body_, object_);
  EXPECT_NE(JointSlot(0), 0u);
  EXPECT_EQ(JointSlot(1), 0u);
  EXPECT_EQ(FreeJointRecords(), free + 1);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kJoint), 1u);
}

}  // namespace
}  // namespace tarn::physics
