// A body of three actors and two joints built on demand, and its joints recreated on request.
#include "game/physics/body_build.h"

#include <gtest/gtest.h>

#include "game/physics/body_definitions.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/joint_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_rep.h"
#include "tests/game/physics/shape_record_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;

class BodyBuildTest : public test::ShapeRecordTest {
 protected:
  void SetUp() override {
    ShapeRecordTest::SetUp();
    if (HasFatalFailure()) return;
    object_ = NewShapedObject({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}});
    for (int i = 0; i < 3; ++i) AddEntry(object_, ShapeEntryKind::kSphere, {float(i), 0, 0, 0.25f});
    definition_ = Entry20ArrayCreate(1);
    ASSERT_NE(definition_, 0u);
    VariantRecordInit(At<BodyDefinition>(definition_).variants, 3, 3, 2);
    for (uint8_t i = 0; i < 3; ++i) {
      ShapeDescriptorEntry& s = At<ShapeDescriptorEntry>(Variant().shape_entries + uint32_t(sizeof(ShapeDescriptorEntry)) * i);
      s.actor = i;
      s.argument = i;
    }
    for (uint8_t k = 0; k < 2; ++k) {
      JointDescriptor& j = Joint(k);
      j.kind = JointDescriptorKind::kSpherical;
      j.first_actor = k;
      j.second_actor = uint8_t(k + 1);
    }
    const uint32_t description = NewZeroed(sizeof(PhysicsBody));
    At<PhysicsBody>(description).definition = definition_;
    body_ = PhysicsRepCreate(description);
    ASSERT_NE(body_, 0u);
  }

  BodyVariant& Variant() { return At<BodyVariant>(At<BodyDefinition>(definition_).variants); }
  JointDescriptor& Joint(uint32_t k) {
    return At<JointDescriptor>(Variant().joint_entries + uint32_t(sizeof(JointDescriptor)) * k);
  }
  PhysicsBody& B() { return At<PhysicsBody>(body_); }
  uint32_t JointSlot(uint32_t k) { return At<be<uint32_t>>(B().joint_slots + 4 * k); }
  uint16_t FreeJointRecords() { return At<FixedPool>(At<PhysicsSystem>(system_).element_pool).free_count; }

  uint32_t object_ = 0, definition_ = 0, body_ = 0;
};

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
  const uint16_t free = FreeJointRecords();
  BodyEnsureBuilt(body_, object_);
  EXPECT_EQ(B().actor_slots, actors) << "a built body is left as it is";
  EXPECT_EQ(FreeJointRecords(), free);
}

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
    const uint32_t old_joint = At<PhysicsHandle>(JointSlot(1)).joint;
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

TEST_F(BodyBuildTest, JointThatCannotBeMadeLeavesItsSlotEmptyAndAReleasedOneIsStillGivenBack) {
  BodyEnsureBuilt(body_, object_);
  const uint16_t free = FreeJointRecords();
  // Joint 0 released already (as a release native leaves it): its record still holds a pool slot.
  PhysicsHandleReleaseParts(JointSlot(0), system_);
  At<PhysicsHandle>(JointSlot(0)).released = 1;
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
