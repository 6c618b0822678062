// The settle test: elements whose energy per unit mass falls below the clock's threshold are
// damped and count as resting; when all rest, the joints lose their limits and springs.
#include "tests/game/physics/driven_joint_fixture.h"

namespace tarn::physics::test {
namespace {

namespace kit = orvix::physics;

class DrivenBodySettlingTest : public DrivenJointTest {
 protected:
  void SetUp() override {
    DrivenJointTest::SetUp();
    if (HasFatalFailure()) return;
    clock_ = NewZeroed(sizeof(core::GameClock));
    *core::g_game_clock = clock_;
    SetClock(1.0f, 0.05f);
    Record().settle_factor = 1.0f;
  }
  // Time scale, frame length: with factor 1 the threshold is their product times ten.
  void SetClock(float time_scale, float frame_delta) {
    At<core::GameClock>(clock_).time_scale = time_scale;
    At<core::GameClock>(clock_).frame_delta = frame_delta;
  }
  // Two elements with actors of mass 2 moving along x at the given speeds: speed v gives v² / 2
  // per unit mass.
  void GiveMovingElements(float v0, float v1) {
    GiveElements({TurnAboutZ(0, 0), TurnAboutZ(0, 3)}, {1, 2}, {true, true});
    for (uint32_t i = 0; i < 2; ++i) {
      kit::KitSceneReleaseActor(scene_, Record().actors[i]);
      Record().actors[i] = NewActor({3.0f * float(i), 0, 0}, 2.0f);
    }
    kit::KitActorSetLinearVelocity(Record().actors[0], {v0, 0, 0});
    kit::KitActorSetLinearVelocity(Record().actors[1], {v1, 0, 0});
  }
  bool Damped(uint32_t i) {
    return kit::KitActorGetLinearDamping(Record().actors[i]) == 1.0f &&
           kit::KitActorGetAngularDamping(Record().actors[i]) == 1.0f;
  }
  // A revolute and a spherical joint with limits, in joint slots 0 and 1 of a kind of two.
  void GiveLimitedJoints() {
    Kind().joint_count = 2;
    Kind().enable_mask = 0b11;
    SetEntry(0, 1, 2, ElementJointKind::kRevolute, {-0.5f, 0.5f});
    SetEntry(1, 1, 2, ElementJointKind::kSpherical, {1, 0.5f, 0.5f, 1}, {1, 0, 0});
    DrivenBodyBuildJoints(record_, object_);
    ASSERT_NE(kit::KitRevoluteJointGetFlags(Record().joints[0]), 0u);
    ASSERT_NE(kit::KitSphericalJointGetFlags(Record().joints[1]), 0u);
  }
  uint32_t clock_ = 0;
};

TEST_F(DrivenBodySettlingTest, ElementsBelowTheThresholdAreDampedAndAllAtRestSettle) {
  // Threshold 1 × (1 × 0.05) × 10 = 0.5 per unit mass, the energy of a speed of one.
  struct Case {
    const char* name;
    float time_scale, frame_delta, factor, v0, v1;
    uint8_t settled;
    bool damped0, damped1;
  } cases[] = {
      {"both at rest", 1, 0.05f, 1, 0, 0.5f, 1, true, true},
      {"one above", 1, 0.05f, 1, 0.5f, 2, 0, true, false},
      {"exactly at the threshold does not rest", 1, 0.05f, 1, 1, 0, 0, false, true},
      {"the factor raises the threshold", 1, 0.05f, 4, 1.9f, 1.9f, 1, true, true},
      {"slow motion lowers it", 0.25f, 0.05f, 1, 0.8f, 0, 0, false, true},
      {"a time scale past one counts as one", 4, 0.05f, 1, 0.9f, 1.1f, 0, true, false},
      {"a time scale of exactly one stands", 1, 0.05f, 1, 0.9f, 0.9f, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit::KitReset();
    scene_ = tarn::test::NewKitScene();
    System().scene = scene_;
    GiveMovingElements(c.v0, c.v1);
    SetClock(c.time_scale, c.frame_delta);
    Record().settle_factor = c.factor;
    EXPECT_EQ(physics::DrivenBodySettleTest(record_), c.settled);
    EXPECT_EQ(Damped(0), c.damped0);
    EXPECT_EQ(Damped(1), c.damped1) << "damped elements stay damped whatever the result";
  }
}

TEST_F(DrivenBodySettlingTest, SettlingFreesTheJointsOfTheirLimitsAndSprings) {
  GiveMovingElements(0, 0);
  GiveLimitedJoints();
  if (HasFatalFailure()) return;
  // One element still moving: the joints keep their settings.
  kit::KitActorSetLinearVelocity(Record().actors[1], {5, 0, 0});
  EXPECT_EQ(physics::DrivenBodySettleTest(record_), 0);
  EXPECT_NE(kit::KitRevoluteJointGetFlags(Record().joints[0]), 0u);
  EXPECT_NE(kit::KitSphericalJointGetFlags(Record().joints[1]), 0u);
  kit::KitActorSetLinearVelocity(Record().actors[1], {0, 0, 0});
  kit::KitCallsClear();
  EXPECT_EQ(physics::DrivenBodySettleTest(record_), 1);
  EXPECT_EQ(kit::KitRevoluteJointGetFlags(Record().joints[0]), 0u);
  EXPECT_EQ(kit::KitSphericalJointGetFlags(Record().joints[1]), 0u);
  EXPECT_EQ(CallsNamed("RevoluteJointSetFlags").size(), 1u);
  EXPECT_EQ(CallsNamed("SphericalJointSetFlags").size(), 1u);
}

// No actor counts as resting: a body without actors (or without elements) settles at once, and
// still frees its joints.
TEST_F(DrivenBodySettlingTest, ABodyWithoutActorsOrElementsSettlesAtOnce) {
  GiveMovingElements(0, 0);
  GiveLimitedJoints();
  if (HasFatalFailure()) return;
  const uint32_t actors[2] = {Record().actors[0], Record().actors[1]};
  Record().actors[0] = 0;
  Record().actors[1] = 0;
  kit::KitActorSetLinearVelocity(actors[0], {50, 0, 0});
  kit::KitCallsClear();
  EXPECT_EQ(physics::DrivenBodySettleTest(record_), 1);
  EXPECT_TRUE(CallsNamed("ActorComputeKineticEnergy").empty());
  EXPECT_EQ(kit::KitRevoluteJointGetFlags(Record().joints[0]), 0u);
  EXPECT_EQ(kit::KitSphericalJointGetFlags(Record().joints[1]), 0u);
  Record().element_count = 0;
  Record().actors[0] = actors[0];
  EXPECT_EQ(physics::DrivenBodySettleTest(record_), 1);
}

// Through the post-step: a settling body below the threshold asks for the settled state; one above
// it stays as it is.
TEST_F(DrivenBodySettlingTest, ThePostStepRequestsTheSettledStateOnlyBelowTheThreshold) {
  for (const float speed : {0.5f, 3.0f}) {
    SCOPED_TRACE(speed);
    kit::KitReset();
    scene_ = tarn::test::NewKitScene();
    System().scene = scene_;
    GiveMovingElements(speed, 0);
    const uint8_t settling = DrivenStateByte(DrivenBodyState::kSettling, DrivenBodyState::kSettling);
    Record().state = settling;
    DrivenBodyPostStep(record_, object_);
    const uint8_t want = speed < 1.0f ? DrivenStateByte(DrivenBodyState::kSettling, DrivenBodyState::kSettled) : settling;
    EXPECT_EQ(Record().state, want);
  }
}

}  // namespace
}  // namespace tarn::physics::test
