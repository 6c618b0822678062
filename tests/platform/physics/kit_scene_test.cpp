// The kit's scene: bodies fall and rest, the scene's filter decides which shapes meet, and the calls
// whose arguments the game fixes are recorded.
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "orvix/memory/memory.h"
#include "tests/platform/physics/kit_fixture.h"

namespace orvix::physics {
namespace {

using KitSceneTest = KitTest;

TEST_F(KitSceneTest, BoxFallsOntoTheGroundAndRestsAtItsHalfHeight) {
  const uint32_t scene = NewScene();
  ASSERT_NE(Ground(scene), 0u);
  const uint32_t box = DynamicActor(scene, {0, 0, 3}, BoxDesc({0.5f, 0.5f, 0.25f}));
  ASSERT_NE(box, 0u);
  // Before the results are fetched the box has not moved: the step runs in fetchResults.
  KitSceneSimulate(scene, kStep);
  EXPECT_EQ(KitActorGetGlobalPosition(box).z, 3.0f);
  ASSERT_TRUE(KitSceneFetchResults(scene, kKitRigidBodyFinished, true));
  EXPECT_LT(KitActorGetGlobalPosition(box).z, 3.0f);
  // From z = 3 the box has 2.75 to fall before its half height of 0.25 meets the ground; the
  // remaining steps let it come to rest.
  Step(scene, 240);
  const KitVec3 p = KitActorGetGlobalPosition(box);
  EXPECT_NEAR(p.z, 0.25f, 0.02f);
  EXPECT_NEAR(p.x, 0.0f, 5e-3f);
  EXPECT_GT(KitActorGetGlobalPose(box).rotation[2][2], 0.999f) << "it lands flat";
  EXPECT_NEAR(KitActorGetLinearVelocity(box).z, 0.0f, 0.05f);
  // No step recorded: nothing to fetch.
  EXPECT_FALSE(KitSceneFetchResults(scene, kKitRigidBodyFinished, true));
}

TEST_F(KitSceneTest, BoxRestsOnATriangleMeshFloor) {
  const uint32_t scene = NewScene();
  // The corners of a 10 by 10 square at z = 0. The two triangles placed below share the diagonal
  // from corner 0 to corner 2 and wind counter-clockwise seen from above, so their normals point
  // up at the box.
  const uint32_t positions = PlaceFloats({-5, -5, 0, 5, -5, 0, 5, 5, 0, -5, 5, 0});
  const uint32_t indices = Place({0, 1, 2, 0, 2, 3});
  KitShapeDesc floor;
  floor.type = KitShapeType::kMesh;
  floor.mesh = KitTriangleMeshCreate({2, indices, 4, positions});
  ASSERT_NE(floor.mesh, 0u);
  ASSERT_NE(StaticActor(scene, {0, 0, 0}, floor), 0u);
  // The centre (1, 1) lies right on the shared diagonal, so both triangles carry the box. The
  // check on x shows that the seam does not push it sideways.
  const uint32_t box = DynamicActor(scene, {1, 1, 2}, BoxDesc({0.5f, 0.5f, 0.5f}));
  Step(scene, 180);
  EXPECT_NEAR(KitActorGetGlobalPosition(box).z, 0.5f, 0.03f);
  EXPECT_NEAR(KitActorGetGlobalPosition(box).x, 1.0f, 0.01f);
}

// The first operation joins mask a with constant 0, the second joins b with constant 1, and the
// third joins the two results. The pair passes when "the result has a bit set" equals the filter's
// flag. With the defaults the zero constants clear both masks, the result is empty, and that
// matches a false flag, so the pair passes.
TEST_F(KitSceneTest, FilterOperationsCombineBothMasksWithTheConstants) {
  const uint32_t scene = NewScene();
  struct Case {
    const char* name;
    uint32_t ops[3];
    bool flag;
    KitGroupsMask k0, k1, a, b;
    bool passes;
  };
  const KitGroupsMask zero{};
  const Case cases[] = {
      // The kit's defaults: everything passes.
      {"defaults",
       {KitFilterOp::kAnd, KitFilterOp::kAnd, KitFilterOp::kAnd},
       false,
       zero,
       zero,
       {1, 0, 0, 0},
       {1, 0, 0, 0},
       true},
      // The game's set-up: the first two words of one mask meet the last two of the other.
      {"swap-and A0&B2", {1, 1, 6}, true, zero, zero, {4, 0, 0, 0}, {0, 0, 4, 0}, true},
      {"swap-and A1&B3", {1, 1, 6}, true, zero, zero, {0, 2, 0, 0}, {0, 0, 0, 2}, true},
      {"swap-and A2&B0", {1, 1, 6}, true, zero, zero, {0, 0, 8, 0}, {8, 0, 0, 0}, true},
      {"swap-and A3&B1", {1, 1, 6}, true, zero, zero, {0, 0, 0, 1}, {0, 1, 0, 0}, true},
      {"swap-and same words only", {1, 1, 6}, true, zero, zero, {1, 1, 0, 0}, {1, 1, 0, 0}, false},
      {"swap-and disjoint bits", {1, 1, 6}, true, zero, zero, {1, 0, 0, 0}, {0, 0, 2, 0}, false},
      {"or with a constant",
       {KitFilterOp::kOr, KitFilterOp::kAnd, KitFilterOp::kAnd},
       true,
       {0, 0, 0, 1},
       {0, 0, 0, 1},
       {0, 0, 0, 0},
       {0, 0, 0, 1},
       true},
      {"false flag inverts", {1, 1, 6}, false, zero, zero, {4, 0, 0, 0}, {0, 0, 4, 0}, false},
  };
  // The cases share one scene, so each sets the operations, the flag and both constants anew; a
  // value left out would carry over from the case before.
  for (const Case& c : cases) {
    KitSceneSetFilterOps(scene, c.ops[0], c.ops[1], c.ops[2]);
    KitSceneSetFilterBool(scene, c.flag);
    KitSceneSetFilterConstant0(scene, c.k0);
    KitSceneSetFilterConstant1(scene, c.k1);
    EXPECT_EQ(KitSceneGroupsMaskPasses(scene, c.a, c.b), c.passes) << c.name;
  }
  // An operation the kit does not have leaves the operations as they were.
  KitSceneSetFilterOps(scene, 1, 1, 7);
  // The masks repeat the last case, where word 0 of one meets word 2 of the other as 4 & 4. With a
  // false flag that match means "does not pass". Had the refused call left a plain "and" as the
  // third operation, 4 & 0 would give an empty result and the pair would pass.
  EXPECT_TRUE(KitSceneGroupsMaskPasses(scene, {4, 0, 0, 0}, {0, 0, 4, 0}) == false);  // the flag is still false
}

// A box dropped on the ground, under the game's filter set-up, with each side's groups mask.
class KitPairFilterTest : public KitTest {
 protected:
  // Returns the box's height after 60 steps. It starts at z = 1 with its underside 0.5 above the
  // ground, so it ends near 0.5 if the pair meets and below -1 if it does not. A new scene for
  // each call keeps one call's filter and pair flags out of the next.
  float DropBoxOnGround(KitGroupsMask ground, KitGroupsMask box_mask, bool ignore_pair, bool disable_actor) {
    const uint32_t scene = NewScene();
    KitSceneSetFilterOps(scene, KitFilterOp::kOr, KitFilterOp::kOr, KitFilterOp::kSwapAnd);
    KitSceneSetFilterBool(scene, true);
    const uint32_t floor = Ground(scene, ground);
    KitShapeDesc shape = BoxDesc({0.5f, 0.5f, 0.5f});
    shape.groups_mask = box_mask;
    const uint32_t box = DynamicActor(scene, {0, 0, 1}, shape);
    if (ignore_pair)
      KitSceneSetShapePairFlags(scene, KitActorGetShapes(floor)[0], KitActorGetShapes(box)[0],
                                KitContactPairFlag::kIgnorePair);
    if (disable_actor) KitActorRaiseActorFlag(box, KitActorFlag::kDisableCollision);
    Step(scene, 60);
    return KitActorGetGlobalPosition(box).z;
  }
};

TEST_F(KitPairFilterTest, TheGroupsMaskTestAndPairFlagsDecideEveryPair) {
  // Under swap-and, {1, 0, 1, 0} against itself passes because word 0 meets word 2 as 1 & 1.
  // Against {2, 0, 0, 0} the ground's word 0 meets 0 and its word 2 meets 2, and 1 & 2 is 0, so no
  // word matches and the pair fails.
  const KitGroupsMask ground{1, 0, 1, 0}, box{1, 0, 1, 0}, other{2, 0, 0, 0};
  EXPECT_NEAR(DropBoxOnGround(ground, box, false, false), 0.5f, 0.03f) << "masks that pass: the box rests";
  EXPECT_LT(DropBoxOnGround(ground, other, false, false), -1.0f) << "masks that fail: the box falls through";
  EXPECT_LT(DropBoxOnGround(ground, box, true, false), -1.0f) << "an ignored shape pair: through";
  EXPECT_LT(DropBoxOnGround(ground, box, false, true), -1.0f) << "a collision-disabled actor: through";
}

// A box resting on the ground under the game's filter set-up, the pair reported while it touches.
class KitPairChangeTest : public KitTest {
 protected:
  // Given to both sides: word 0 of one and word 2 of the other share bit 1, so the pair passes the
  // filter until a test changes something.
  static constexpr KitGroupsMask kMask{1, 0, 1, 0};
  static constexpr uint32_t kGroundGroup = 1, kBoxGroup = 2;

  // Builds a new scene and replaces scene_, ground_ and box_, so handles read before the call
  // belong to the earlier scene. A failed ASSERT here returns from this helper alone; callers have
  // to look at HasFatalFailure before they go on.
  void RestBoxOnGround() {
    scene_ = NewScene();
    KitSceneSetFilterOps(scene_, KitFilterOp::kOr, KitFilterOp::kOr, KitFilterOp::kSwapAnd);
    KitSceneSetFilterBool(scene_, true);
    events_.clear();
    KitSceneSetUserContactReport(scene_, Report(0, [this](PPCContext& ctx) {
                                   events_.push_back(ctx.r5.u32);
                                   return 0u;
                                 }));
    ground_ = Ground(scene_, kMask);
    KitActorSetGroup(ground_, kGroundGroup);
    KitShapeDesc shape = BoxDesc({0.5f, 0.5f, 0.5f});
    shape.groups_mask = kMask;
    // Placed with its underside right on the ground, so the steps below settle the contact and do
    // not have to wait for a fall.
    box_ = DynamicActor(scene_, {0, 0, 0.5f}, shape);
    KitActorSetGroup(box_, kBoxGroup);
    KitSceneSetActorGroupPairFlags(
        scene_, kGroundGroup, kBoxGroup,
        KitContactPairFlag::kStartTouch | KitContactPairFlag::kTouch | KitContactPairFlag::kEndTouch);
    Step(scene_, 30);
    ASSERT_NEAR(KitActorGetGlobalPosition(box_).z, 0.5f, 0.03f);
    ASSERT_FALSE(events_.empty());
    ASSERT_TRUE(events_.back() & KitContactPairFlag::kTouch);
    // Drops what was reported while settling, so that a test sees the events of its own change and
    // later.
    events_.clear();
  }
  // Looked up when called, since the shape handles change with each RestBoxOnGround.
  uint32_t GroundShape() { return KitActorGetShapes(ground_)[0]; }
  uint32_t BoxShape() { return KitActorGetShapes(box_)[0]; }

  uint32_t scene_ = 0, ground_ = 0, box_ = 0;
  std::vector<uint32_t> events_;
};

TEST_F(KitPairChangeTest, AChangeOfWhatDecidesAPairDropsItsContactsAtOnce) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The lambdas capture this and not the handles: the table is built while box_ and ground_ are
  // still 0, and each change has to act on the pair that RestBoxOnGround makes for its case.
  const Case cases[] = {
      {"actor collision off", [this] { KitActorRaiseActorFlag(box_, KitActorFlag::kDisableCollision); }},
      {"shape collision off", [this] { KitShapeSetFlag(BoxShape(), KitShapeFlag::kDisableCollision, true); }},
      {"shape made a trigger", [this] { KitShapeSetFlag(BoxShape(), KitShapeFlag::kTriggerOnEnter, true); }},
      {"groups mask that fails", [this] { KitShapeSetGroupsMask(BoxShape(), {2, 0, 0, 0}); }},
      {"shape pair ignored",
       [this] {
         KitSceneSetShapePairFlags(scene_, GroundShape(), BoxShape(), KitContactPairFlag::kIgnorePair);
       }},
      {"actor pair ignored",
       [this] { KitSceneSetActorPairFlags(scene_, ground_, box_, KitContactPairFlag::kIgnorePair); }},
      {"actor group pair ignored",
       [this] {
         KitSceneSetActorGroupPairFlags(scene_, kGroundGroup, kBoxGroup, KitContactPairFlag::kIgnorePair);
       }},
      {"actor moved to an ignored group",
       [this] {
         // The flags for group 3 are set while the box is still in group 2, so they do not touch
         // its pair yet. It is the change of group on the next line that has to drop the contact.
         KitSceneSetActorGroupPairFlags(scene_, kGroundGroup, 3, KitContactPairFlag::kIgnorePair);
         KitActorSetGroup(box_, 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestBoxOnGround();
    if (HasFatalFailure()) return;
    c.change();
    Step(scene_, 1);
    // Checks the step right after the change. An end-of-touch event is allowed here, and so is no
    // event; a touch would mean that the old contact was used once more.
    for (const uint32_t events : events_) EXPECT_FALSE(events & KitContactPairFlag::kTouch);
    Step(scene_, 60);
    EXPECT_LT(KitActorGetGlobalPosition(box_).z, -1.0f) << "no cached contact holds it up";
  }
}

// The step keeps each pair's verdict: one kept as "ignored" must give way once the pair may touch.
TEST_F(KitPairChangeTest, APairIgnoredForStepsMeetsAgainOnceItsSettingsAllowIt) {
  // Each case has a way to stop the pair and the matching way to undo it, so what is tested is the
  // return from ignored to touching.
  struct Case {
    const char* name;
    std::function<void()> ignore, allow;
  };
  const Case cases[] = {
      {"actor collision", [this] { KitActorRaiseActorFlag(box_, KitActorFlag::kDisableCollision); },
       [this] { KitActorClearActorFlag(box_, KitActorFlag::kDisableCollision); }},
      {"shape collision", [this] { KitShapeSetFlag(BoxShape(), KitShapeFlag::kDisableCollision, true); },
       [this] { KitShapeSetFlag(BoxShape(), KitShapeFlag::kDisableCollision, false); }},
      {"groups mask", [this] { KitShapeSetGroupsMask(BoxShape(), {2, 0, 0, 0}); },
       [this] { KitShapeSetGroupsMask(BoxShape(), kMask); }},
      {"actor group pair",
       [this] { KitSceneSetActorGroupPairFlags(scene_, kGroundGroup, kBoxGroup, KitContactPairFlag::kIgnorePair); },
       [this] { KitSceneSetActorGroupPairFlags(scene_, kGroundGroup, kBoxGroup, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestBoxOnGround();
    if (HasFatalFailure()) return;
    c.ignore();
    // Steps run while the pair is ignored, so that a verdict of "ignored" exists for the later
    // change to replace.
    Step(scene_, 10);
    const float sunk = KitActorGetGlobalPosition(box_).z;
    EXPECT_LT(sunk, 0.45f) << "ignored, the box sinks into the ground";
    c.allow();
    // Lifted to 0.1 above its resting height and stopped, so that the box meets the ground from
    // above and the result does not depend on how a deep overlap is pushed apart.
    KitActorSetGlobalPosition(box_, {0, 0, 0.6f});
    KitActorSetLinearVelocity(box_, {0, 0, 0});
    Step(scene_, 60);
    EXPECT_NEAR(KitActorGetGlobalPosition(box_).z, 0.5f, 0.03f) << "allowed again, the ground holds it";
  }
}

// Waking an actor or dropping its contacts must depend on a setting's value changing, not on the
// setter being called. Otherwise calls that repeat the same value would keep a resting body awake.
TEST_F(KitPairChangeTest, SettingsSetAgainLeaveTheContactsAndASleepingActorAlone) {
  RestBoxOnGround();
  KitActorPutToSleep(box_);
  // What the game's collision switch and mask posts do every frame, with nothing changed; a shape
  // flag that decides no pair changes no pair either.
  KitActorClearActorFlag(box_, KitActorFlag::kDisableCollision);
  KitShapeSetFlag(BoxShape(), KitShapeFlag::kDisableCollision, false);
  KitShapeSetFlag(BoxShape(), KitShapeFlag::kDisableRaycasting, true);
  KitShapeSetGroupsMask(BoxShape(), kMask);
  // Reads the present value and sets it again, as the material line below does, so that the call
  // is sure to change nothing.
  KitShapeSetGroup(BoxShape(), KitShapeGetGroup(BoxShape()));
  KitShapeSetMaterial(BoxShape(), KitShapeGetMaterial(BoxShape()));
  KitActorSetGroup(box_, kBoxGroup);
  KitSceneSetShapePairFlags(scene_, GroundShape(), BoxShape(), 0);
  Step(scene_, 10);
  EXPECT_TRUE(KitActorIsSleeping(box_));
  EXPECT_NEAR(KitActorGetGlobalPosition(box_).z, 0.5f, 0.03f);
  // Collision back on after being off: the actor wakes to meet what it now overlaps.
  KitActorRaiseActorFlag(box_, KitActorFlag::kDisableCollision);
  // No step runs between off and on. The wake comes from the calls themselves, although the flag
  // ends where it began.
  KitActorClearActorFlag(box_, KitActorFlag::kDisableCollision);
  EXPECT_FALSE(KitActorIsSleeping(box_));
}

TEST_F(KitSceneTest, DynamicActorsStartAsTheBodyFlagsSayAndForcesMoveOnlyFreeBodies) {
  const uint32_t scene = NewScene({0, 0, 0});
  const uint32_t box = DynamicActor(scene, {0, 0, 0}, BoxDesc({1, 1, 1}), 2);
  KitActorRaiseBodyFlag(box, KitBodyFlag::kKinematic);
  // This impulse must be dropped and not stored. Kept until the body is free, it would add 100 / 2
  // = 50 to the velocity checked below.
  KitActorAddForce(box, {0, 0, 100}, KitForceMode::kImpulse);
  Step(scene, 10);
  EXPECT_EQ(KitActorGetGlobalPosition(box).z, 0.0f) << "a kinematic actor takes no force";
  KitActorClearBodyFlag(box, KitBodyFlag::kKinematic);
  EXPECT_FLOAT_EQ(KitActorGetMass(box), 2.0f);
  // An impulse is divided by the mass: 4 / 2 = 2. The velocity change after it is not, so 1 stays
  // 1.
  KitActorAddForce(box, {0, 0, 4}, KitForceMode::kImpulse);
  EXPECT_NEAR(KitActorGetLinearVelocity(box).z, 2.0f, 1e-5f);
  KitActorAddForce(box, {1, 0, 0}, KitForceMode::kVelocityChange);
  EXPECT_NEAR(KitActorGetLinearVelocity(box).x, 1.0f, 1e-5f);
  // A force at a point off the centre of mass turns the body too.
  KitActorAddForceAtLocalPos(box, {0, 2, 0}, {1, 0, 0}, KitForceMode::kImpulse);
  EXPECT_GT(std::fabs(KitActorGetAngularVelocity(box).z), 0.0f);
  const uint32_t wall = StaticActor(scene, {5, 0, 0}, BoxDesc({1, 1, 1}));
  KitActorAddForce(wall, {0, 0, 100}, KitForceMode::kImpulse);
  EXPECT_FALSE(KitActorIsDynamic(wall));
  EXPECT_EQ(KitActorGetLinearVelocity(wall).z, 0.0f);
}

// Frames shorter than the fixed step run no step at first; a force added in such a frame acts in
// the step that a later frame runs, as a force added just before that step does.
TEST_F(KitSceneTest, AForceAddedInAFrameWithoutAWholeStepActsInTheNextStep) {
  const uint32_t scene = NewScene({0, 0, 0});
  const uint32_t box = DynamicActor(scene, {0, 0, 0}, BoxDesc({1, 1, 1}), 2);
  KitActorAddForce(box, {0, 0, 120}, KitForceMode::kForce);
  KitActorAddTorque(box, {0, 0, 30}, KitForceMode::kForce);
  // A quarter of a step is only added to the scene's time. The fetch still returns true, since a
  // simulate call was made, but the velocities do not change.
  KitSceneSimulate(scene, 0.25f * kStep);
  ASSERT_TRUE(KitSceneFetchResults(scene, kKitRigidBodyFinished, true));
  EXPECT_EQ(KitActorGetLinearVelocity(box).z, 0.0f) << "no step has run";
  // The time now comes to 1.25 steps: one step runs and a quarter is left over. The force acts for
  // that one step, giving 120 / 2 * kStep; counting it for both frames would give more.
  KitSceneSimulate(scene, kStep);
  ASSERT_TRUE(KitSceneFetchResults(scene, kKitRigidBodyFinished, true));
  EXPECT_NEAR(KitActorGetLinearVelocity(box).z, 120.0f / 2.0f * kStep, 1e-4f);
  EXPECT_GT(KitActorGetAngularVelocity(box).z, 0.0f);
  // Spent by the step that ran: the next one adds nothing.
  const float after = KitActorGetLinearVelocity(box).z;
  Step(scene, 1);
  EXPECT_NEAR(KitActorGetLinearVelocity(box).z, after, 1e-5f);
}

TEST_F(KitSceneTest, MassFrameAndMassFromShapes) {
  const uint32_t scene = NewScene({0, 0, 0});
  KitShapeDesc off = BoxDesc({1, 1, 1});
  // The shape sits 2 along x from the actor's origin, so the actor's position, the centre of mass
  // and the shape's position can be told apart in the checks below.
  off.local_pose.position = {2, 0, 0};
  KitActorDesc desc;
  desc.shapes = {off};
  // Having a body makes the actor dynamic. Its mass is not set here, so it comes from the density:
  // half extents of 1 make a volume of 2 * 2 * 2 = 8.
  desc.body = KitBodyDesc{};
  desc.density = 1;
  const uint32_t actor = KitSceneCreateActor(scene, desc);
  ASSERT_NE(actor, 0u);
  EXPECT_FLOAT_EQ(KitActorGetMass(actor), 8.0f);  // density 1, volume 8
  EXPECT_FLOAT_EQ(KitActorGetCMassLocalPosition(actor).x, 2.0f);
  // Moving the mass frame leaves the actor's pose and its shapes where they are.
  KitActorSetCMassOffsetLocalPosition(actor, {0, 0, 0});
  EXPECT_FLOAT_EQ(KitActorGetGlobalPosition(actor).x, 0.0f);
  EXPECT_FLOAT_EQ(KitShapeGetGlobalPosition(KitActorGetShapes(actor)[0]).x, 2.0f);
  // With a density of 0 the total mass given as the last argument decides, so the mass becomes 5
  // whatever the volume.
  EXPECT_TRUE(KitActorUpdateMassFromShapes(actor, 0, 5));
  EXPECT_FLOAT_EQ(KitActorGetMass(actor), 5.0f);
  // A dynamic actor with nothing to weigh is refused.
  KitActorDesc empty;
  empty.body = KitBodyDesc{};
  EXPECT_EQ(KitSceneCreateActor(scene, empty), 0u);
}

// Half m v squared plus half the spin against the inertia; nothing for a static actor.
TEST_F(KitSceneTest, KineticEnergyAddsTheLinearAndTheRotationalParts) {
  const uint32_t scene = NewScene({0, 0, 0});
  const float mass = 2;
  // A box's inertia differs per axis: the spin is weighed about the axis it turns on.
  const uint32_t probe = DynamicActor(scene, {0, 0, 0}, BoxDesc({0.5f, 1, 2}), mass);
  const KitVec3 inertia = KitActorGetMassSpaceInertiaTensor(probe);
  KitSceneReleaseActor(scene, probe);
  ASSERT_GT(inertia.y, inertia.z);
  struct Case {
    const char* name;
    KitVec3 linear, angular;
    float energy;
  } cases[] = {
      {"at rest", {}, {}, 0},
      {"moving", {3, 0, 4}, {}, 0.5f * mass * 25},
      {"spinning", {}, {0, 2, 0}, 0.5f * inertia.y * 4},
      {"both", {1, 0, 0}, {0, 0, 3}, 0.5f * mass + 0.5f * inertia.z * 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t ball = DynamicActor(scene, {0, 0, 0}, BoxDesc({0.5f, 1, 2}), mass);
    KitActorSetLinearVelocity(ball, c.linear);
    KitActorSetAngularVelocity(ball, c.angular);
    // No step runs, so the energy is that of the velocities just set. The tolerance grows with the
    // energy, and the added 1 keeps it above zero for the case at rest.
    EXPECT_NEAR(KitActorComputeKineticEnergy(ball), c.energy, 1e-4f * (1 + c.energy));
    KitSceneReleaseActor(scene, ball);
  }
  EXPECT_EQ(KitActorComputeKineticEnergy(StaticActor(scene, {0, 0, 0}, SphereDesc(1))), 0.0f);
  EXPECT_EQ(KitActorComputeKineticEnergy(0x1234), 0.0f) << "no actor";
}

// Actor pair flags go with either actor: a handle used again names a new pair.
TEST_F(KitSceneTest, ActorPairFlagsAreKeptPerPairUntilAnActorGoes) {
  const uint32_t scene = NewScene();
  const uint32_t a = DynamicActor(scene, {0, 0, 0}, SphereDesc(1));
  const uint32_t b = DynamicActor(scene, {5, 0, 0}, SphereDesc(1));
  // Set as (a, b) and read back as (b, a): the flags belong to the pair, whichever actor is named
  // first.
  KitSceneSetActorPairFlags(scene, a, b, KitContactPairFlag::kIgnorePair | KitContactPairFlag::kTouch);
  EXPECT_EQ(KitSceneGetActorPairFlags(scene, b, a), KitContactPairFlag::kIgnorePair | KitContactPairFlag::kTouch);
  EXPECT_EQ(KitSceneGetActorPairFlags(scene, a, a), 0u);
  KitSceneSetActorPairFlags(scene, a, 0x1234, 1);  // no such actor: nothing stored
  EXPECT_EQ(KitSceneGetActorPairFlags(scene, a, 0x1234), 0u);
  KitSceneReleaseActor(scene, b);
  EXPECT_EQ(KitSceneGetActorPairFlags(scene, a, b), 0u);
}

TEST_F(KitSceneTest, SleepingActorsStayUntilWokenAndKinematicOnesNeverSleep) {
  const uint32_t scene = NewScene();
  const uint32_t ball = DynamicActor(scene, {0, 0, 5}, SphereDesc(0.5f));
  KitActorPutToSleep(ball);
  EXPECT_TRUE(KitActorIsSleeping(ball));
  Step(scene, 10);
  EXPECT_EQ(KitActorGetGlobalPosition(ball).z, 5.0f) << "asleep: gravity does not move it";
  KitActorWakeUp(ball, kKitDefaultWakeUpCounter);
  EXPECT_FALSE(KitActorIsSleeping(ball));
  Step(scene, 10);
  EXPECT_LT(KitActorGetGlobalPosition(ball).z, 5.0f);
  KitActorRaiseBodyFlag(ball, KitBodyFlag::kKinematic);
  // Refused while the actor is kinematic: the call leaves it awake.
  KitActorPutToSleep(ball);
  EXPECT_FALSE(KitActorIsSleeping(ball));
  // Gravity off: the body floats.
  KitActorClearBodyFlag(ball, KitBodyFlag::kKinematic);
  KitActorRaiseBodyFlag(ball, KitBodyFlag::kDisableGravity);
  // Removes the speed gained while falling, so that a change in height could come only from
  // gravity still acting.
  KitActorSetLinearVelocity(ball, {0, 0, 0});
  const float z = KitActorGetGlobalPosition(ball).z;
  Step(scene, 10);
  EXPECT_NEAR(KitActorGetGlobalPosition(ball).z, z, 1e-5f);
}

// A release does nothing while a shape holds the skeleton, and it is not put off until later: once
// the shape lets go, a second release is needed to remove it.
TEST_F(KitSceneTest, CollisionSkeletonsAreCountedByTheShapesThatHoldThem) {
  const uint32_t scene = NewScene();
  const uint32_t point = PlaceFloats({0, 0, 0});
  KitSimpleTriangleMesh one_point;
  one_point.num_vertices = 1;
  one_point.points = point;
  const uint32_t skeleton = KitSdkCreateCCDSkeleton(sdk_, one_point);
  ASSERT_NE(skeleton, 0u);
  const uint32_t ball = DynamicActor(scene, {0, 0, 5}, SphereDesc(0.5f));
  const uint32_t shape = KitActorGetShapes(ball)[0];
  KitShapeSetCCDSkeleton(shape, skeleton);
  EXPECT_EQ(KitShapeGetCCDSkeleton(shape), skeleton);
  KitSdkReleaseCCDSkeleton(sdk_, skeleton);
  EXPECT_EQ(KitLiveObjectCount(KitObjectKind::kCcdSkeleton), 1u) << "still on a shape";
  KitShapeSetCCDSkeleton(shape, 0);
  KitSdkReleaseCCDSkeleton(sdk_, skeleton);
  EXPECT_EQ(KitLiveObjectCount(KitObjectKind::kCcdSkeleton), 0u);
  // A point is three floats, 12 bytes, but 8 bytes are left before the end of the 32-bit address
  // range. Creation has to refuse this with 0.
  one_point.points = 0xFFFFFFF8u;  // runs past guest memory
  EXPECT_EQ(KitSdkCreateCCDSkeleton(sdk_, one_point), 0u);
  one_point.num_vertices = 0;
  EXPECT_EQ(KitSdkCreateCCDSkeleton(sdk_, one_point), 0u);
}

TEST_F(KitSceneTest, ReleasingAnActorTakesTheSkeletonsOnlyItsShapesHeld) {
  const uint32_t scene = NewScene();
  KitSimpleTriangleMesh one_point;
  one_point.num_vertices = 1;
  one_point.points = PlaceFloats({0, 0, 0});
  const uint32_t own = KitSdkCreateCCDSkeleton(sdk_, one_point);
  const uint32_t shared = KitSdkCreateCCDSkeleton(sdk_, one_point);
  // Two shapes of the released actor on one skeleton, a third on the one another actor holds too.
  KitActorDesc desc;
  desc.shapes = {SphereDesc(0.5f), SphereDesc(0.25f), BoxDesc({0.5f, 0.5f, 0.5f})};
  desc.body = KitBodyDesc{};
  desc.body->mass = 1;
  const uint32_t actor = KitSceneCreateActor(scene, desc);
  ASSERT_NE(actor, 0u);
  const std::vector<uint32_t> shapes = KitActorGetShapes(actor);
  KitShapeSetCCDSkeleton(shapes[0], own);
  // Two holds by the same actor: releasing it has to give up both before the skeleton counts as
  // unheld.
  KitShapeSetCCDSkeleton(shapes[1], own);
  KitShapeSetCCDSkeleton(shapes[2], shared);
  const uint32_t other = DynamicActor(scene, {3, 0, 0}, SphereDesc(0.5f));
  const uint32_t other_shape = KitActorGetShapes(other)[0];
  KitShapeSetCCDSkeleton(other_shape, shared);

  KitSceneReleaseActor(scene, actor);
  EXPECT_EQ(KitLiveObjectCount(KitObjectKind::kCcdSkeleton), 1u) << "the one only its shapes held went";
  EXPECT_EQ(KitShapeGetCCDSkeleton(other_shape), shared);
  // Taking the skeleton off its last shape leaves it alive, so it can be set again. Releasing the
  // actor, further down, gives up the same last hold and does remove the skeleton.
  KitShapeSetCCDSkeleton(other_shape, 0);
  KitShapeSetCCDSkeleton(other_shape, shared);  // still a live skeleton
  EXPECT_EQ(KitShapeGetCCDSkeleton(other_shape), shared);
  KitSceneReleaseActor(scene, other);
  EXPECT_EQ(KitLiveObjectCount(KitObjectKind::kCcdSkeleton), 0u) << "now only that actor's shape held it";
  EXPECT_EQ(KitSceneGetNbActors(scene), 0u);
}

// The record is off unless turned on (this executable turns it on); off, calls and shape
// descriptions leave nothing, and the kit still does what they ask.
TEST_F(KitSceneTest, TheCallRecordKeepsNothingWhileItIsOff) {
  const uint32_t scene = NewScene();
  KitCallsClear();
  KitCallsRecord(false);
  KitSceneSetActorGroupPairFlags(scene, 1, 2, 14);
  const uint32_t ground = Ground(scene);
  // Read while the record is still off and checked after it is on again. No ASSERT stands between
  // the two switches, so no early return can leave the record off for the tests that follow.
  const size_t recorded_while_off = KitCalls().size();
  KitCallsRecord(true);
  EXPECT_EQ(recorded_while_off, 0u);
  EXPECT_EQ(KitSceneGetActorGroupPairFlags(scene, 2, 1), 14u);
  EXPECT_EQ(KitSceneGetNbActors(scene), 1u);
  KitSceneSetActorGroupPairFlags(scene, 1, 2, 6);
  // The getters called since the record came back on leave no entry, so the one call listed is the
  // setter just above, with its group numbers and flags in the order given.
  const std::vector<KitCall> calls = KitCalls();
  ASSERT_EQ(calls.size(), 1u) << "on again, calls are recorded";
  EXPECT_EQ(calls[0].args, (std::vector<double>{1, 2, 6}));
  KitSceneReleaseActor(scene, ground);
}

// Five calls made in a known order are compared with the record by position: the SDK parameter,
// the cooking parameters, the scene, its filter operations and the group pair flags.
TEST_F(KitSceneTest, CallsWithFixedArgumentsAreRecordedInOrder) {
  KitCallsClear();
  KitSdkSetParameter(sdk_, KitParameter::kContinuousCollision, 1.0f);
  KitCookingSetParams({1, 0.01f, false});
  const uint32_t scene = NewScene();
  KitSceneSetFilterOps(scene, 1, 1, 6);
  KitSceneSetActorGroupPairFlags(scene, 1, 2, 14);
  const std::vector<KitCall> calls = KitCalls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_STREQ(calls[0].call, "SdkSetParameter");
  EXPECT_EQ(calls[0].object, sdk_);
  // Arguments are kept as doubles: first the parameter's number, then its value.
  EXPECT_EQ(calls[0].args, (std::vector<double>{8, 1}));
  EXPECT_STREQ(calls[1].call, "CookingSetParams");
  // The expected value is written 0.01f because the record widens a float to double; the double
  // 0.01 is a slightly different number and would not compare equal.
  EXPECT_EQ(calls[1].args, (std::vector<double>{1, 0.01f, 0}));
  EXPECT_STREQ(calls[2].call, "SdkCreateScene");
  EXPECT_STREQ(calls[3].call, "SceneSetFilterOps");
  EXPECT_EQ(calls[3].object, scene);
  EXPECT_EQ(calls[3].args, (std::vector<double>{1, 1, 6}));
  EXPECT_EQ(calls[4].args, (std::vector<double>{1, 2, 14}));
  EXPECT_EQ(KitSceneGetActorGroupPairFlags(scene, 2, 1), 14u);
  // An actor's shapes follow its creation, each with its description.
  KitCallsClear();
  Ground(scene, {~0u, ~0u, ~0u, ~0u});
  const std::vector<KitCall> ground = KitCalls();
  ASSERT_EQ(ground.size(), 2u);
  EXPECT_STREQ(ground[0].call, "SceneCreateActor");
  EXPECT_EQ(ground[0].args[0], 0.0) << "no body";
  EXPECT_STREQ(ground[1].call, "SceneCreateActorShape");
  // The checks pick fixed places in the shape's description: type at 0, flags at 1, the four words
  // of the groups mask at 8 to 11, and the plane's normal and distance at 21 to 24. A field added
  // or moved before one of these shifts the indices. A mask word of ~0u reads 4294967295, which a
  // double holds exactly.
  const std::vector<double>& plane = ground[1].args;
  EXPECT_EQ(plane[0], KitShapeType::kPlane);
  EXPECT_EQ(plane[1], KitShapeFlag::kVisualization);
  EXPECT_EQ(std::vector<double>(plane.begin() + 8, plane.begin() + 12), std::vector<double>(4, 4294967295.0));
  EXPECT_EQ(std::vector<double>(plane.begin() + 21, plane.begin() + 25), (std::vector<double>{0, 0, 1, 0}));
  EXPECT_EQ(KitSdkGetParameter(sdk_, KitParameter::kContinuousCollision), 1.0f);
}

TEST_F(KitSceneTest, MaterialsCountUpFromOneAfterTheDefault) {
  const uint32_t scene = NewScene();
  EXPECT_NE(KitSceneGetMaterialFromIndex(scene, 0), 0u);
  // The count includes the default material at index 0, so the first one made gets index 1, and an
  // index equal to the count names nothing.
  EXPECT_EQ(KitSceneGetNbMaterials(scene), 1u);
  KitMaterialDesc desc;
  desc.dynamic_friction = 0.3f;
  const uint32_t first = KitSceneCreateMaterial(scene, desc);
  const uint32_t second = KitSceneCreateMaterial(scene, desc);
  EXPECT_EQ(KitMaterialGetMaterialIndex(first), 1u);
  EXPECT_EQ(KitMaterialGetMaterialIndex(second), 2u);
  EXPECT_EQ(KitSceneGetMaterialFromIndex(scene, 2), second);
  EXPECT_EQ(KitSceneGetMaterialFromIndex(scene, 3), 0u);
  // The default material can be changed through its handle, and looking it up again by index finds
  // the changed one.
  KitMaterialSetRestitution(KitSceneGetMaterialFromIndex(scene, 0), 0.25f);
  EXPECT_EQ(KitMaterialGetRestitution(KitSceneGetMaterialFromIndex(scene, 0)), 0.25f);
  EXPECT_EQ(KitMaterialGetDynamicFriction(first), 0.3f);
}

TEST_F(KitSceneTest, ReleasingTheSceneLeavesNoKitObject) {
  const uint32_t scene = NewScene();
  Ground(scene);
  const uint32_t a = DynamicActor(scene, {0, 0, 1}, SphereDesc(0.5f));
  const uint32_t b = DynamicActor(scene, {0, 0, 3}, SphereDesc(0.5f));
  KitJointDesc joint;
  joint.type = KitJointType::kSpherical;
  joint.actor[0] = a;
  joint.actor[1] = b;
  ASSERT_NE(KitSceneCreateJoint(scene, joint), 0u);
  KitSceneCreateMaterial(scene, {});
  // Skeletons: one only on this scene's shapes, one also on another scene's, one on no shape.
  KitSimpleTriangleMesh one_point;
  one_point.num_vertices = 1;
  one_point.points = PlaceFloats({0, 0, 0});
  const uint32_t own = KitSdkCreateCCDSkeleton(sdk_, one_point);
  const uint32_t shared = KitSdkCreateCCDSkeleton(sdk_, one_point);
  const uint32_t loose = KitSdkCreateCCDSkeleton(sdk_, one_point);
  KitShapeSetCCDSkeleton(KitActorGetShapes(a)[0], own);
  KitShapeSetCCDSkeleton(KitActorGetShapes(b)[0], own);
  // A shape holds one skeleton at a time, so this moves b's shape from own to shared. When the
  // scene goes, own is held by a's shape alone, while shared is also held in the other scene.
  KitShapeSetCCDSkeleton(KitActorGetShapes(b)[0], shared);
  const uint32_t other_scene = NewScene();
  const uint32_t other = DynamicActor(other_scene, {0, 0, 1}, SphereDesc(0.5f));
  KitShapeSetCCDSkeleton(KitActorGetShapes(other)[0], shared);
  KitSdkReleaseScene(sdk_, scene);
  // Own went with the scene. Shared is still held in the other scene, and loose was on no shape,
  // so releasing a scene does not touch it: two remain.
  EXPECT_EQ(KitLiveObjectCount(KitObjectKind::kCcdSkeleton), 2u) << "the one only this scene's shapes held went";
  EXPECT_EQ(KitShapeGetCCDSkeleton(KitActorGetShapes(other)[0]), shared);
  // The hold has to go first; a release of a skeleton that is still on a shape would leave it
  // alive and spoil the final count.
  KitShapeSetCCDSkeleton(KitActorGetShapes(other)[0], 0);
  KitSdkReleaseCCDSkeleton(sdk_, shared);
  KitSdkReleaseCCDSkeleton(sdk_, loose);
  KitSdkReleaseScene(sdk_, other_scene);
  // The actors, shapes, joint and materials of both scenes are not released one by one here, so
  // this count shows that they went with their scenes.
  EXPECT_EQ(KitLiveObjectCount(), 1u);  // the SDK
  KitSdkRelease(sdk_);
  EXPECT_EQ(KitLiveObjectCount(), 0u);
}

// Handles stay found among many objects while others come and go, and records given back long
// enough ago serve new objects.
TEST_F(KitSceneTest, ManyObjectsStayFoundWhileOthersComeAndGo) {
  const uint32_t scene = NewScene();
  constexpr uint32_t kActors = 700;  // past the handle table's first sizes
  std::vector<uint32_t> actors;
  for (uint32_t i = 0; i < kActors; ++i) {
    actors.push_back(StaticActor(scene, {3.0f * float(i), 0, 0}, SphereDesc(0.5f)));
    ASSERT_NE(actors.back(), 0u);
    // Starts at 1 because reading a released handle gives 0; a live actor with user data 0 could
    // not be told from a released one.
    KitActorSetUserData(actors.back(), i + 1);
  }
  // Releases indices 0, 3, ... 699, which is (700 + 2) / 3 = 234 actors. 466 remain, and the
  // released ones lie scattered among them.
  for (uint32_t i = 0; i < kActors; i += 3) KitSceneReleaseActor(scene, actors[i]);
  // Enough releases that records come back out of their wait.
  for (uint32_t round = 0; round < 1200; ++round) {
    const uint32_t passing = StaticActor(scene, {0, 9, 0}, SphereDesc(0.5f));
    ASSERT_NE(passing, 0u);
    KitSceneReleaseActor(scene, passing);
  }
  const uint32_t gone = StaticActor(scene, {0, 9, 0}, SphereDesc(0.5f));
  // This read makes it the actor looked up last, right before its release. A lookup that remembers
  // its last result has to forget it then.
  EXPECT_EQ(KitActorGetNbShapes(gone), 1u);
  KitSceneReleaseActor(scene, gone);
  EXPECT_EQ(KitActorGetNbShapes(gone), 0u) << "the actor found last, released: its handle names nothing";
  EXPECT_EQ(KitSceneGetNbActors(scene), kActors - (kActors + 2) / 3);
  for (uint32_t i = 0; i < kActors; ++i) {
    SCOPED_TRACE(i);
    const bool released = i % 3 == 0;
    EXPECT_EQ(KitActorGetUserData(actors[i]), released ? 0u : i + 1);
    EXPECT_EQ(KitActorGetNbShapes(actors[i]), released ? 0u : 1u);
  }
  const uint32_t late = StaticActor(scene, {0, 9, 0}, SphereDesc(0.5f));
  ASSERT_NE(late, 0u);
  // Earlier users of these records had nonzero user data, so a value left behind in a reused
  // record would show here.
  EXPECT_EQ(KitActorGetUserData(late), 0u) << "a reused record starts clean";
  EXPECT_EQ(KitActorGetNbShapes(late), 1u);
}

// The position and orientation reads give the pose's parts to the bit, on an actor whose mass
// frame is off its origin and turned, turning as it falls, and nothing for a handle of no actor.
TEST_F(KitSceneTest, PositionAndOrientationReadsAreThePosesParts) {
  const uint32_t scene = NewScene();
  KitActorDesc desc;
  desc.global_pose = At({1.37f, -2.11f, 4.73f});
  // A turn of 0.7 about (1, 2, 2) / 3.
  const float turned[3][3] = {{0.78966f, -0.38868f, 0.47470f}, {0.50089f, 0.85542f, -0.13174f},
                              {-0.35485f, 0.34232f, 0.86999f}};
  std::memcpy(desc.global_pose.rotation, turned, sizeof(turned));
  desc.shapes = {BoxDesc({0.5f, 0.25f, 1})};
  desc.body = KitBodyDesc{};
  desc.body->mass = 2;
  // Off the actor's origin and turned, so the pose has to be worked out from the mass frame. With
  // a plain mass frame, a read that took another route to the answer could agree by luck.
  desc.body->mass_local_pose.position = {0.317f, 0.129f, -0.213f};
  std::memcpy(desc.body->mass_local_pose.rotation, turned, sizeof(turned));
  desc.body->angular_velocity = {0.5f, 1, 2};
  const uint32_t actor = KitSceneCreateActor(scene, desc);
  ASSERT_NE(actor, 0u);
  for (int frame = 0; frame < 16; ++frame) {
    const KitPose pose = KitActorGetGlobalPose(actor);
    const KitVec3 position = KitActorGetGlobalPosition(actor);
    const KitMat33 orientation = KitActorGetGlobalOrientation(actor);
    // Compared as bytes, which is stricter than ==: a difference in the last bit fails, and so
    // does -0 against 0. The reads come before the step, so the 16 frames cover the pose as
    // created and after 1 to 15 steps.
    EXPECT_EQ(std::memcmp(&position, &pose.position, sizeof(position)), 0) << "frame " << frame;
    EXPECT_EQ(std::memcmp(orientation.m, pose.rotation, sizeof(orientation.m)), 0) << "frame " << frame;
    Step(scene, 1);
  }
  // A scene's handle is no actor. The orientation read then gives the rotation of a default
  // KitPose, and the position read gives a default vector.
  const KitMat33 none = KitActorGetGlobalOrientation(scene);
  EXPECT_EQ(std::memcmp(none.m, KitPose{}.rotation, sizeof(none.m)), 0);
  EXPECT_EQ(KitActorGetGlobalPosition(scene), KitVec3{});
}

// Kit calls from two threads at once take turns: actors made, changed and released on one thread
// while the other steps the scene and does the same leave the scene whole.
TEST_F(KitSceneTest, CallsFromTwoThreadsTakeTurns) {
  const uint32_t scene = NewScene();
  ASSERT_NE(Ground(scene), 0u);
  // Counted from both threads, hence atomic; it is checked once, after the join.
  std::atomic<int> refused{0};
  // Makes, changes and releases 100 actors one after another, leaving none behind. The threads
  // work at x = 5 and x = -5, so their spheres stay apart and the only things they share are the
  // kit and the scene.
  auto churn = [&](float x) {
    for (int i = 0; i < 100; ++i) {
      const uint32_t actor = DynamicActor(scene, {x, 0, 2}, SphereDesc(0.5f));
      if (actor == 0) {
        ++refused;
        continue;
      }
      KitActorSetLinearVelocity(actor, {0, 0, 1});
      KitActorRaiseBodyFlag(actor, KitBodyFlag::kDisableGravity);
      if (KitActorGetShapes(actor).size() != 1) ++refused;
      KitSceneReleaseActor(scene, actor);
    }
  };
  std::thread other(churn, 5.0f);
  for (int i = 0; i < 20; ++i) {
    // Steps while the other thread may be halfway through its changes to the same scene, so an
    // actor can come or go between the simulate and the fetch.
    Step(scene, 1);
    churn(-5.0f);
  }
  // The counts below hold only when the other thread has released its last actor. What is left
  // then is the ground, one actor with one shape.
  other.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(KitSceneGetNbActors(scene), 1u);
  EXPECT_EQ(KitLiveObjectCount(KitObjectKind::kActor), 1u);
  EXPECT_EQ(KitLiveObjectCount(KitObjectKind::kShape), 1u);
}

// Kit objects belong to the guest memory they were made in: once other guest memory is the
// process's, a handle of the first names nothing.
TEST_F(KitSceneTest, HandlesOfEarlierGuestMemoryNameNothing) {
  const uint32_t scene = NewScene();
  const uint32_t actor = DynamicActor(scene, {0, 0, 1}, SphereDesc(0.5f));
  ASSERT_TRUE(KitActorIsDynamic(actor));
  // Initialising this second memory makes it the process's own. The fixture's memory still exists,
  // so the old handles must fail because they belong to other memory, not because their records
  // are gone.
  auto other = std::make_unique<memory::Memory>();
  ASSERT_TRUE(other->Initialize());
  EXPECT_FALSE(KitActorIsDynamic(actor));
  EXPECT_EQ(KitSceneGetNbActors(scene), 0u);
  // Counted over all kinds, so the SDK object made in the earlier memory is no longer counted
  // either.
  EXPECT_EQ(KitLiveObjectCount(), 0u);
}

}  // namespace
}  // namespace orvix::physics
