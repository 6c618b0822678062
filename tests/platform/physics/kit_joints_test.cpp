// Joints hold their bodies as their kind says, keep their settings, and effectors pull.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>
#include <utility>

#include "tests/platform/physics/kit_fixture.h"

namespace orvix::physics {
namespace {

class KitJointsTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    scene_ = NewScene();
  }
  float Distance(uint32_t a, KitVec3 p) {
    const KitVec3 q = KitActorGetGlobalPosition(a);
    return std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z));
  }
  // A ball hanging from the world at (0, 0, 5) by a joint of type, anchored at the world point.
  uint32_t Pendulum(uint32_t type, uint32_t* ball, uint32_t flags = 0) {
    *ball = DynamicActor(scene_, {1, 0, 5}, SphereDesc(0.1f));
    KitJointDesc desc;
    desc.type = type;
    desc.actor[0] = 0;
    desc.actor[1] = *ball;
    desc.flags = flags;
    KitJointDescSetGlobalAnchor(&desc, {0, 0, 5});
    KitJointDescSetGlobalAxis(&desc, {0, 1, 0});
    return KitSceneCreateJoint(scene_, desc);
  }
  uint32_t scene_ = 0;
};

TEST_F(KitJointsTest, SphericalAndRevoluteJointsKeepTheBallAtItsDistance) {
  for (const uint32_t type : {KitJointType::kSpherical, KitJointType::kRevolute}) {
    uint32_t ball;
    const uint32_t joint = Pendulum(type, &ball);
    ASSERT_NE(joint, 0u) << type;
    Step(scene_, 60);
    EXPECT_NEAR(Distance(ball, {0, 0, 5}), 1.0f, 0.02f) << type;
    EXPECT_LT(KitActorGetGlobalPosition(ball).z, 4.9f) << "it swings down";
    if (type == KitJointType::kRevolute) {
      EXPECT_NEAR(KitActorGetGlobalPosition(ball).y, 0.0f, 0.01f) << "in its plane";
    }
    KitSceneReleaseJoint(scene_, joint);
  }
}

// A change of a joint's settings wakes its bodies at once and holds from the next step on.
TEST_F(KitJointsTest, SettingsWakeTheBodiesAndHoldFromTheNextStep) {
  const std::pair<const char*, std::function<void(uint32_t)>> changes[] = {
      {"anchor", [](uint32_t j) { KitJointSetGlobalAnchor(j, {0, 0, 5}); }},
      {"axis", [](uint32_t j) { KitJointSetGlobalAxis(j, {0, 1, 0}); }},
      {"break limits", [](uint32_t j) { KitJointSetBreakable(j, 1000, 1000); }},
      {"flags", [](uint32_t j) { KitRevoluteJointSetFlags(j, KitRevoluteJointFlag::kLimitEnabled); }},
      {"limits", [](uint32_t j) { KitRevoluteJointSetLimits(j, {}); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    uint32_t ball;
    const uint32_t joint = Pendulum(KitJointType::kRevolute, &ball);
    ASSERT_NE(joint, 0u);
    KitActorPutToSleep(ball);
    ASSERT_TRUE(KitActorIsSleeping(ball));
    change(joint);
    EXPECT_FALSE(KitActorIsSleeping(ball));
    KitSceneReleaseJoint(scene_, joint);
    KitSceneReleaseActor(scene_, ball);
  }
  // Limits pinned at zero, set after the joint was made: the ball held out level does not swing.
  uint32_t ball;
  const uint32_t joint = Pendulum(KitJointType::kRevolute, &ball);
  ASSERT_NE(joint, 0u);
  KitRevoluteJointSetLimits(joint, {});
  KitRevoluteJointSetFlags(joint, KitRevoluteJointFlag::kLimitEnabled);
  Step(scene_, 30);
  EXPECT_GT(KitActorGetGlobalPosition(ball).z, 4.9f);
}

// The joint holds the actor's own point wherever the actor's mass is moved to, before or after
// the first step.
TEST_F(KitJointsTest, JointsHoldTheirAnchorsAfterTheMassMoves) {
  for (const bool stepped_first : {false, true}) {
    SCOPED_TRACE(stepped_first ? "mass moved after a step" : "mass moved before the first step");
    uint32_t ball;
    const uint32_t joint = Pendulum(KitJointType::kSpherical, &ball);
    ASSERT_NE(joint, 0u);
    if (stepped_first) Step(scene_, 1);
    KitActorSetCMassOffsetLocalPosition(ball, {0.5f, 0, 0});
    Step(scene_, 60);
    // The mass swings half a unit further out and stretches the joint a little more.
    EXPECT_NEAR(Distance(ball, {0, 0, 5}), 1.0f, 0.05f);
    KitSceneReleaseJoint(scene_, joint);
    KitSceneReleaseActor(scene_, ball);
  }
}

TEST_F(KitJointsTest, DistanceJointHoldsTheMaximumDistance) {
  uint32_t ball;
  const uint32_t joint = Pendulum(KitJointType::kDistance, &ball, KitDistanceJointFlag::kMaxDistanceEnabled);
  ASSERT_NE(joint, 0u);
  KitJointDesc desc;
  KitDistanceJointSaveToDesc(joint, &desc);
  desc.local_anchor[1] = {0, 0, 0};  // the rope runs from the world anchor to the ball's centre
  desc.max_distance = 1.5f;
  KitDistanceJointLoadFromDesc(joint, desc);
  Step(scene_, 120);
  EXPECT_NEAR(Distance(ball, {0, 0, 5}), 1.5f, 0.05f);
  KitJointDesc read;
  KitDistanceJointSaveToDesc(joint, &read);
  EXPECT_EQ(read.max_distance, 1.5f);
  EXPECT_EQ(read.type, KitJointType::kDistance);
  // A distance joint is not spherical: saving it as one leaves the description alone.
  KitJointDesc untouched;
  untouched.max_distance = 9;
  KitSphericalJointSaveToDesc(joint, &untouched);
  EXPECT_EQ(untouched.max_distance, 9.0f);
}

TEST_F(KitJointsTest, JointsKeepTheirSettingsAndLimitPlanes) {
  uint32_t ball;
  const uint32_t joint = Pendulum(KitJointType::kRevolute, &ball);
  uint32_t a0 = 1, a1 = 1;
  KitJointGetActors(joint, &a0, &a1);
  EXPECT_EQ(a0, 0u);
  EXPECT_EQ(a1, ball);
  const KitVec3 anchor = KitJointGetGlobalAnchor(joint);
  EXPECT_NEAR(anchor.z, 5.0f, 1e-5f);
  EXPECT_NEAR(KitJointGetGlobalAxis(joint).y, 1.0f, 1e-5f);
  KitJointLimitPairDesc limits;
  limits.low.value = -0.5f;
  limits.high.value = 0.5f;
  KitRevoluteJointSetLimits(joint, limits);
  KitRevoluteJointSetFlags(joint, KitRevoluteJointFlag::kLimitEnabled | KitRevoluteJointFlag::kSpringEnabled);
  KitRevoluteJointSetSpring(joint, {2, 3, 4});
  EXPECT_EQ(KitRevoluteJointGetLimits(joint).high.value, 0.5f);
  EXPECT_EQ(KitRevoluteJointGetFlags(joint), 5u);
  EXPECT_EQ(KitRevoluteJointGetSpring(joint).target_value, 4.0f);
  KitJointSetBreakable(joint, 100, 200);
  float force = 0, torque = 0;
  KitJointGetBreakable(joint, &force, &torque);
  EXPECT_EQ(force, 100.0f);
  EXPECT_EQ(torque, 200.0f);
  KitJointSetLimitPoint(joint, {1, 0, 5}, true);
  EXPECT_TRUE(KitJointAddLimitPlane(joint, {0, 0, 1}, {0, 0, 4}, 0));
  EXPECT_TRUE(KitJointAddLimitPlane(joint, {1, 0, 0}, {-2, 0, 0}, 0));
  KitJointResetLimitPlaneIterator(joint);
  std::vector<std::pair<KitVec3, float>> planes;
  while (KitJointHasMoreLimitPlanes(joint)) {
    KitVec3 n;
    float d;
    ASSERT_TRUE(KitJointGetNextLimitPlane(joint, &n, &d));
    planes.push_back({n, d});
  }
  ASSERT_EQ(planes.size(), 2u);
  EXPECT_EQ(planes[0].first, (KitVec3{0, 0, 1}));
  EXPECT_FLOAT_EQ(planes[0].second, -4.0f);
  EXPECT_FLOAT_EQ(planes[1].second, 2.0f);
  // The limit plane z = 4 keeps the swinging ball's point above it.
  Step(scene_, 120);
  EXPECT_GT(KitActorGetGlobalPosition(ball).z, 3.9f);
  EXPECT_EQ(KitJointGetType(KitActorGetShapes(ball)[0]), KitJointType::kNone) << "a shape is no joint";
}

TEST_F(KitJointsTest, RefusedJointsAndReleasedBodies) {
  const uint32_t wall = StaticActor(scene_, {0, 0, 0}, BoxDesc({1, 1, 1}));
  KitJointDesc desc;
  desc.type = KitJointType::kSpherical;
  desc.actor[0] = wall;
  EXPECT_EQ(KitSceneCreateJoint(scene_, desc), 0u) << "nothing that moves";
  desc.actor[1] = wall + 4;
  EXPECT_EQ(KitSceneCreateJoint(scene_, desc), 0u) << "a handle that names no actor";
  uint32_t ball;
  desc.type = KitJointType::kPulley;
  EXPECT_EQ(Pendulum(KitJointType::kPulley, &ball), 0u);
  const uint32_t joint = Pendulum(KitJointType::kFixed, &ball);
  ASSERT_NE(joint, 0u);
  KitSceneReleaseActor(scene_, ball);
  EXPECT_EQ(KitJointGetType(joint), KitJointType::kNone) << "a joint goes with its actor";
  Step(scene_, 2);
}

TEST_F(KitJointsTest, EffectorSpringPullsTheBodiesTogether) {
  const uint32_t scene = NewScene({0, 0, 0});
  const uint32_t a = DynamicActor(scene, {0, 0, 0}, SphereDesc(0.2f));
  const uint32_t b = DynamicActor(scene, {3, 0, 0}, SphereDesc(0.2f));
  KitSpringAndDamperEffectorDesc desc;
  desc.body[0] = a;
  desc.body[1] = b;
  desc.pos[0] = {0, 0, 0};
  desc.pos[1] = {3, 0, 0};
  const uint32_t effector = KitSceneCreateSpringAndDamperEffector(scene, desc);
  ASSERT_NE(effector, 0u);
  KitSpringAndDamperEffectorSetLinearSpring(effector, {0, 1, 4, 10, 10});
  EXPECT_EQ(KitSpringAndDamperEffectorGetLinearSpring(effector).dist_stretch_saturate, 4.0f);
  Step(scene, 10);
  EXPECT_GT(KitActorGetGlobalPosition(a).x, 0.0f);
  EXPECT_LT(KitActorGetGlobalPosition(b).x, 3.0f);
  KitSpringAndDamperEffectorSetLinearSpring(effector, {});
  KitSceneReleaseEffector(scene, effector);
  EXPECT_EQ(KitSpringAndDamperEffectorGetLinearSpring(effector).dist_stretch_saturate, 0.0f);
}

// Each kind holds the motions it names and leaves the others free: a ball jointed to the world at
// its centre, the axis along x, set moving one way at a time.
TEST_F(KitJointsTest, EachKindHoldsItsOwnMotions) {
  struct Motion {
    const char* name;
    KitVec3 linear, angular;
  } motions[] = {
      {"slide along the axis", {1, 0, 0}, {}},
      {"slide across", {0, 1, 0}, {}},
      {"turn about the axis", {}, {2, 0, 0}},
      {"turn across", {}, {0, 2, 0}},
  };
  struct Case {
    uint32_t type;
    bool free[4];  // in the order of motions
  } cases[] = {
      {KitJointType::kPrismatic, {true, false, false, false}},
      {KitJointType::kRevolute, {false, false, true, false}},
      {KitJointType::kCylindrical, {true, false, true, false}},
      {KitJointType::kSpherical, {false, false, true, true}},
      {KitJointType::kPointOnLine, {true, false, true, true}},
      {KitJointType::kPointInPlane, {false, true, true, true}},
      {KitJointType::kFixed, {false, false, false, false}},
      {KitJointType::kD6, {true, true, true, true}},
  };
  const uint32_t scene = NewScene({0, 0, 0});
  for (const Case& c : cases) {
    for (int m = 0; m < 4; ++m) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << ": " << motions[m].name);
      const uint32_t ball = DynamicActor(scene, {0, 0, 0}, SphereDesc(0.2f));
      KitJointDesc desc;
      desc.type = c.type;
      desc.actor[1] = ball;
      KitJointDescSetGlobalAnchor(&desc, {0, 0, 0});
      KitJointDescSetGlobalAxis(&desc, {1, 0, 0});
      const uint32_t joint = KitSceneCreateJoint(scene, desc);
      ASSERT_NE(joint, 0u);
      KitActorSetLinearVelocity(ball, motions[m].linear);
      KitActorSetAngularVelocity(ball, motions[m].angular);
      Step(scene, 30);
      const KitVec3 p = KitActorGetGlobalPosition(ball);
      const KitMat33 r = KitActorGetGlobalOrientation(ball);
      const float moved = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      const float turned = std::fabs(r.m[0][0] - 1) + std::fabs(r.m[1][1] - 1) + std::fabs(r.m[2][2] - 1);
      const bool went = moved > 0.1f || turned > 0.1f;
      EXPECT_EQ(went, c.free[m]) << "moved " << moved << ", turned " << turned;
      KitSceneReleaseJoint(scene, joint);
      KitSceneReleaseActor(scene, ball);
    }
  }
}

TEST_F(KitJointsTest, EffectorBodiesReadBackAsWorldPoints) {
  const uint32_t a = DynamicActor(scene_, {1, 0, 0}, SphereDesc(0.2f));
  const uint32_t b = DynamicActor(scene_, {4, 0, 0}, SphereDesc(0.2f));
  KitSpringAndDamperEffectorDesc desc;
  desc.body[0] = a;
  const uint32_t effector = KitSceneCreateSpringAndDamperEffector(scene_, desc);
  ASSERT_NE(effector, 0u);
  KitSpringAndDamperEffectorSetBodies(effector, a, {1.5f, 0, 0}, b, {4, 0, 0.5f});
  KitActorSetGlobalPosition(a, {2, 0, 0});  // the point rides with its body
  uint32_t body0 = 0, body1 = 0;
  KitVec3 pos0, pos1;
  KitSpringAndDamperEffectorGetBodies(effector, &body0, &pos0, &body1, &pos1);
  EXPECT_EQ(body0, a);
  EXPECT_EQ(body1, b);
  EXPECT_NEAR(pos0.x, 2.5f, 1e-5f);
  EXPECT_NEAR(pos1.z, 0.5f, 1e-5f);
  KitSceneReleaseEffector(scene_, effector);
  KitSpringAndDamperEffectorGetBodies(effector, &body0, &pos0, &body1, &pos1);
  EXPECT_EQ(body0, 0u) << "a released effector reads as none";
  EXPECT_EQ(pos1, (KitVec3{}));
}

// A ball swinging down from the side pulls on its joint with up to three times its weight (about
// 30): a break force below that breaks the joint, which then lets the ball fall; one above holds.
TEST_F(KitJointsTest, JointsBreakPastTheirBreakForce) {
  struct Case {
    float force;
    bool breaks;
  } cases[] = {{2, true}, {200, false}, {kKitMaxFloat, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.force);
    uint32_t ball;
    const uint32_t joint = Pendulum(KitJointType::kSpherical, &ball);
    ASSERT_NE(joint, 0u);
    KitJointSetBreakable(joint, c.force, kKitMaxFloat);
    Step(scene_, 60);
    EXPECT_EQ(KitJointIsBroken(joint), c.breaks);
    EXPECT_EQ(KitActorGetGlobalPosition(ball).z < 3.5f, c.breaks) << KitActorGetGlobalPosition(ball).z;
    KitSceneReleaseJoint(scene_, joint);
    KitSceneReleaseActor(scene_, ball);
  }
}

// Revolute limits hold the hinge's turn within them and spherical swing limits hold the cone;
// with the limits switched off (flags 0) the same joints swing down freely.
TEST_F(KitJointsTest, RevoluteAndSphericalLimitsHoldUntilTheirFlagsAreCleared) {
  struct Case {
    uint32_t type;
    bool limited;
  } cases[] = {
      {KitJointType::kRevolute, true},
      {KitJointType::kRevolute, false},
      {KitJointType::kSpherical, true},
      {KitJointType::kSpherical, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << (c.limited ? " limited" : " cleared"));
    // The ball held out level along x; gravity would swing it down by a quarter turn.
    const uint32_t ball = DynamicActor(scene_, {1, 0, 5}, SphereDesc(0.1f));
    KitJointDesc desc;
    desc.type = c.type;
    desc.actor[1] = ball;
    KitJointDescSetGlobalAnchor(&desc, {0, 0, 5});
    if (c.type == KitJointType::kRevolute) {
      KitJointDescSetGlobalAxis(&desc, {0, 1, 0});
      desc.flags = KitRevoluteJointFlag::kLimitEnabled;
      desc.limit.low.value = -0.2f;
      desc.limit.high.value = 0.2f;
    } else {
      KitJointDescSetGlobalAxis(&desc, {1, 0, 0});  // the twist axis through the ball
      desc.flags = KitSphericalJointFlag::kSwingLimitEnabled | KitSphericalJointFlag::kTwistLimitEnabled;
      desc.swing_limit.value = 0.2f;
      desc.twist_limit.low.value = -0.1f;
      desc.twist_limit.high.value = 0.1f;
    }
    const uint32_t joint = KitSceneCreateJoint(scene_, desc);
    ASSERT_NE(joint, 0u);
    if (!c.limited) {
      if (c.type == KitJointType::kRevolute) {
        KitRevoluteJointSetFlags(joint, 0);
        EXPECT_EQ(KitRevoluteJointGetFlags(joint), 0u);
      } else {
        KitSphericalJointSetFlags(joint, 0);
        EXPECT_EQ(KitSphericalJointGetFlags(joint), 0u);
      }
    }
    float lowest = 5;
    for (int frame = 0; frame < 60; ++frame) {
      Step(scene_, 1);
      lowest = std::min(lowest, KitActorGetGlobalPosition(ball).z);
    }
    EXPECT_NEAR(Distance(ball, {0, 0, 5}), 1.0f, 0.03f);
    // sin(0.2) below the anchor at most while limited (the cone gives a little).
    if (c.limited) {
      EXPECT_GT(lowest, 5.0f - 0.35f);
    } else {
      EXPECT_LT(lowest, 5.0f - 0.9f);
    }
    KitSceneReleaseJoint(scene_, joint);
    KitSceneReleaseActor(scene_, ball);
  }
  // The spherical flags are the spherical joint's own: a revolute joint's are left alone.
  uint32_t ball;
  const uint32_t revolute = Pendulum(KitJointType::kRevolute, &ball, KitRevoluteJointFlag::kLimitEnabled);
  KitSphericalJointSetFlags(revolute, 0);
  EXPECT_EQ(KitRevoluteJointGetFlags(revolute), KitRevoluteJointFlag::kLimitEnabled);
}

// Description setters are recorded, and a point or direction that is not finite leaves the
// description as it was.
TEST_F(KitJointsTest, DescriptionSettersAreRecordedAndRefuseNonFiniteValues) {
  const uint32_t ball = DynamicActor(scene_, {1, 0, 5}, SphereDesc(0.1f));
  KitJointDesc desc;
  desc.actor[1] = ball;
  KitCallsClear();
  KitJointDescSetGlobalAnchor(&desc, {0, 0, 5});
  KitJointDescSetGlobalAxis(&desc, {0, 1, 0});
  const KitJointDesc kept = desc;
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  KitJointDescSetGlobalAnchor(&desc, {nan, 0, 0});
  KitJointDescSetGlobalAnchor(&desc, {0, inf, 0});
  KitJointDescSetGlobalAxis(&desc, {0, 0, nan});
  KitJointDescSetGlobalAxis(&desc, {0, 0, 0});
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(desc.local_anchor[i], kept.local_anchor[i]);
    EXPECT_EQ(desc.local_axis[i], kept.local_axis[i]);
    EXPECT_EQ(desc.local_normal[i], kept.local_normal[i]);
  }
  const std::vector<KitCall> calls = KitCalls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_STREQ(calls[0].call, "JointDescSetGlobalAnchor");
  EXPECT_EQ(calls[0].args, (std::vector<double>{0, 0, 5}));
  EXPECT_STREQ(calls[1].call, "JointDescSetGlobalAxis");
  EXPECT_EQ(calls[1].args, (std::vector<double>{0, 1, 0}));
  // The creation record carries the kind's settings.
  desc.type = KitJointType::kSpherical;
  desc.swing_limit.value = 0.7f;
  desc.twist_spring = {5, 1, 0};
  desc.projection_mode = 1;
  KitCallsClear();
  ASSERT_NE(KitSceneCreateJoint(scene_, desc), 0u);
  const std::vector<KitCall> create = KitCalls();
  ASSERT_EQ(create.size(), 1u);
  ASSERT_EQ(create[0].args.size(), 43u);
  EXPECT_EQ(create[0].args[25], double(0.7f)) << "swing limit";
  EXPECT_EQ(create[0].args[28], 5.0) << "twist spring";
  EXPECT_EQ(create[0].args[42], 1.0) << "projection mode";
}

}  // namespace
}  // namespace orvix::physics
