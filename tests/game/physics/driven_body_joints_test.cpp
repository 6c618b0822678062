// The joint build: one kit joint per enabled entry of the body's kind, of the entry's kind, with
// its limits and springs; entries that name a missing element or an element without an actor
// build nothing.
#include <cmath>

#include "tests/game/physics/driven_joint_fixture.h"

namespace tarn::physics::test {
namespace {

namespace kit = orvix::physics;

enum : uint32_t {
  kType = 0, kActor0 = 1, kActor1 = 2, kFlags = 3, kJointFlags = 4, kMaxForce = 5, kMaxTorque = 6,
  kLow = 7, kLowRestitution = 8, kLowHardness = 9, kHigh = 10, kHighRestitution = 11, kHighHardness = 12,
  kMotorTarget = 13, kMotorForce = 14, kSpring = 16,
  kTwistLow = 19, kTwistLowHardness = 21, kTwistHigh = 22, kTwistHighHardness = 24, kSwingLimit = 25,
  kSwingHardness = 27, kTwistSpring = 28, kTwistDamper = 29, kSwingSpring = 31, kSwingDamper = 32,
  kProjectionDistance = 40, kProjectionAngle = 41, kProjectionMode = 42, kCreateArgs = 43,
};

class DrivenBodyJointsTest : public DrivenJointTest {};

// Kind: five entries, entry 1 disabled, entry 3 naming an id the body lacks.
TEST_F(DrivenBodyJointsTest, EnabledEntriesBuildTheirKindsWithLimitsAndSprings) {
  GiveElements({TurnAboutZ(0, 0), TurnAboutZ(0.3f, 1), TurnAboutZ(0, 2)}, {10, 20, 30}, {true, true, true});
  Kind().joint_count = 5;
  Kind().enable_mask = 0b11101;
  SetEntry(0, 10, 20, ElementJointKind::kRevolute, {-0.5f, 0.7f});
  SetEntry(1, 10, 30, ElementJointKind::kRevolute, {-1, 1});
  SetEntry(2, 20, 30, ElementJointKind::kSpherical, {2, 0.6f, 0.4f, 3}, {1, 0, 0});
  SetEntry(3, 10, 99, ElementJointKind::kSpherical, {0, 0.6f, 0.4f, 0});
  SetEntry(4, 10, 30, ElementJointKind::kSpherical, {0, 0.5f, 0.2f, -1}, {1, 0, 0});
  Record().joints[1] = 0xDEAD;  // what was there before is replaced
  kit::KitCallsClear();
  DrivenBodyBuildJoints(record_, object_);
  const DrivenBodyRecord& r = Record();
  EXPECT_TRUE(r.flags & DrivenBodyFlags::kJointsBuilt);
  EXPECT_EQ(kit::KitJointGetType(r.joints[0]), kit::KitJointType::kRevolute);
  EXPECT_EQ(uint32_t(r.joints[1]), 0u) << "disabled";
  EXPECT_EQ(kit::KitJointGetType(r.joints[2]), kit::KitJointType::kSpherical);
  EXPECT_EQ(uint32_t(r.joints[3]), 0u) << "a missing id";
  EXPECT_EQ(kit::KitJointGetType(r.joints[4]), kit::KitJointType::kSpherical);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kJoint), 3u);
  uint32_t a0 = 0, a1 = 0;
  kit::KitJointGetActors(r.joints[0], &a0, &a1);
  EXPECT_EQ(a0, uint32_t(r.actors[0]));
  EXPECT_EQ(a1, uint32_t(r.actors[1]));

  const std::vector<kit::KitCall> creates = CallsNamed("SceneCreateJoint");
  ASSERT_EQ(creates.size(), 3u);
  for (const kit::KitCall& c : creates) ASSERT_EQ(c.args.size(), uint32_t(kCreateArgs));
  // The anchor is the second element's bone position.
  const std::vector<kit::KitCall> anchors = CallsNamed("JointDescSetGlobalAnchor");
  ASSERT_EQ(anchors.size(), 3u);
  EXPECT_NEAR(anchors[0].args[0], 1.0, 1e-6);
  EXPECT_NEAR(anchors[1].args[0], 2.0, 1e-6);

  const std::vector<double>& rev = creates[0].args;
  const float rest = r.joint_angles[0];
  EXPECT_NEAR(std::fabs(rest), 0.3f, 1e-4f) << "the bend the elements stand at";
  EXPECT_EQ(rev[kType], double(kit::KitJointType::kRevolute));
  EXPECT_EQ(rev[kFlags], double(kit::KitRevoluteJointFlag::kLimitEnabled));
  EXPECT_EQ(rev[kJointFlags], double(kit::KitJointFlag::kVisualization));
  EXPECT_EQ(rev[kMaxForce], double(kit::kKitMaxFloat));
  EXPECT_EQ(rev[kMaxTorque], double(kit::kKitMaxFloat));
  EXPECT_FLOAT_EQ(float(rev[kLow]), -0.5f - rest);
  EXPECT_FLOAT_EQ(float(rev[kHigh]), 0.7f - rest);
  EXPECT_EQ(rev[kLowRestitution], 0.0);
  EXPECT_EQ(rev[kHighRestitution], 0.0);
  EXPECT_EQ(rev[kLowHardness], rev[kHighHardness]);
  EXPECT_EQ(rev[kMotorTarget], double(kit::kKitMaxFloat));
  EXPECT_EQ(rev[kMotorForce], 0.0);
  EXPECT_EQ(rev[kSpring], 0.0);
  EXPECT_EQ(rev[kProjectionDistance], 1.0);
  EXPECT_EQ(rev[kProjectionMode], 0.0);

  const std::vector<double>& sph = creates[1].args;
  EXPECT_EQ(sph[kType], double(kit::KitJointType::kSpherical));
  EXPECT_EQ(sph[kFlags], double(kit::KitSphericalJointFlag::kSwingLimitEnabled |
                                kit::KitSphericalJointFlag::kTwistLimitEnabled |
                                kit::KitSphericalJointFlag::kSwingSpringEnabled |
                                kit::KitSphericalJointFlag::kTwistSpringEnabled));
  EXPECT_FLOAT_EQ(float(sph[kSwingLimit]), 0.6f);
  EXPECT_FLOAT_EQ(float(sph[kTwistLow]), -0.4f);
  EXPECT_FLOAT_EQ(float(sph[kTwistHigh]), 0.4f);
  EXPECT_EQ(sph[kTwistLowHardness], 0.0) << "the low twist limit is soft";
  EXPECT_EQ(sph[kTwistHighHardness], sph[kSwingHardness]);
  EXPECT_EQ(sph[kSwingSpring], 2.0);
  EXPECT_EQ(sph[kSwingDamper], 1.0);
  EXPECT_EQ(sph[kTwistSpring], 3.0);
  EXPECT_EQ(sph[kTwistDamper], 1.0);
  EXPECT_EQ(sph[kProjectionMode], 1.0);
  EXPECT_EQ(r.joint_angles[2], 0.0f) << "only revolute joints have a rest angle";

  // Spring values of zero or below build the limits alone.
  const std::vector<double>& limits_only = creates[2].args;
  EXPECT_EQ(limits_only[kFlags], double(kit::KitSphericalJointFlag::kSwingLimitEnabled |
                                        kit::KitSphericalJointFlag::kTwistLimitEnabled));
  EXPECT_EQ(limits_only[kSwingSpring], 0.0);
  EXPECT_EQ(limits_only[kTwistSpring], 0.0);
}

// Limits are the modelled posture's: a joint built in a bent pose shifts them by its bend, one
// way or the other.
TEST_F(DrivenBodyJointsTest, RevoluteLimitsAreShiftedByTheRestAngle) {
  float rest[3] = {};
  const float bends[3] = {0.0f, 0.4f, -0.4f};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(bends[i]);
    kit::KitReset();
    scene_ = tarn::test::NewKitScene();
    System().scene = scene_;
    kit::KitCallsRecord(true);
    GiveElements({TurnAboutZ(0, 0), TurnAboutZ(bends[i], 1)}, {1, 2}, {true, true});
    Kind().joint_count = 1;
    Kind().enable_mask = 1;
    SetEntry(0, 1, 2, ElementJointKind::kRevolute, {-0.25f, 0.5f});
    kit::KitCallsClear();
    DrivenBodyBuildJoints(record_, object_);
    ASSERT_NE(uint32_t(Record().joints[0]), 0u);
    rest[i] = Record().joint_angles[0];
    const kit::KitJointLimitPairDesc limits = kit::KitRevoluteJointGetLimits(Record().joints[0]);
    EXPECT_FLOAT_EQ(limits.low.value, -0.25f - rest[i]);
    EXPECT_FLOAT_EQ(limits.high.value, 0.5f - rest[i]);
  }
  EXPECT_NEAR(rest[0], 0.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(rest[1]), 0.4f, 1e-4f);
  EXPECT_NEAR(rest[1], -rest[2], 1e-4f) << "a bend the other way shifts the other way";
}

// Entries the body cannot join build no joint and call no kit creation: an id it lacks (no actor
// slot to read), an element whose actor the kit refused, and a kind the kit has no joint for.
TEST_F(DrivenBodyJointsTest, EntriesThatNameNoPairOfActorsBuildNothing) {
  GiveElements({TurnAboutZ(0, 0), TurnAboutZ(0, 1), TurnAboutZ(0, 2)}, {1, 2, 3}, {true, true, false});
  Kind().joint_count = 4;
  Kind().enable_mask = 0xFFFF;
  SetEntry(0, 0xFF, 2, ElementJointKind::kRevolute, {-1, 1});
  SetEntry(1, 1, 200, ElementJointKind::kSpherical, {0, 1, 1, 0});
  SetEntry(2, 1, 3, ElementJointKind::kSpherical, {0, 1, 1, 0});
  SetEntry(3, 1, 2, 2, {0, 1, 1, 0});
  for (uint32_t j = 0; j < 4; ++j) Record().joint_angles[j] = 9.0f;
  kit::KitCallsClear();
  DrivenBodyBuildJoints(record_, object_);
  for (uint32_t j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(uint32_t(Record().joints[j]), 0u);
    EXPECT_EQ(Record().joint_angles[j], 0.0f);
  }
  EXPECT_TRUE(CallsNamed("SceneCreateJoint").empty());
  EXPECT_TRUE(Record().flags & DrivenBodyFlags::kJointsBuilt);
}

// A kind past the table's end of guest memory, or no table at all, builds nothing.
TEST_F(DrivenBodyJointsTest, NoKindTableBuildsNoJoint) {
  GiveElements({TurnAboutZ(0, 0), TurnAboutZ(0, 1)}, {1, 2}, {true, true});
  Kind().joint_count = 1;
  Kind().enable_mask = 1;
  SetEntry(0, 1, 2, ElementJointKind::kRevolute, {-1, 1});
  *g_element_kind_table = 0;
  DrivenBodyBuildJoints(record_, object_);
  EXPECT_EQ(uint32_t(Record().joints[0]), 0u);
  *g_element_kind_table = 0xFFFFFF00u;
  EXPECT_EQ(ElementKindRecordOf(0), 0u) << "a record that would run past guest memory";
  EXPECT_EQ(ElementKindRecordOf(1), 0u);
}

}  // namespace
}  // namespace tarn::physics::test
