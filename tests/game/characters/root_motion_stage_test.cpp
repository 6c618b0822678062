// Stage 5 of the playback pass on tool-written clips: the root weights, the three blend modes and
// the mode that selects none, motion nodes continuing the last root motion, backward play, the
// store into world space, and speed matching against a physics body that the kit over Bullet
// moves and the physics frame steps.
#include "game/characters/playback/root_motion_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>


#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/characters/playback/anim_pass.h"
#include "game/characters/playback/root_velocity.h"
#include "game/core/game_clock.h"
#include "game/physics/body_definitions.h"
#include "game/physics/body_queries.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_step.h"
#include "game/physics/physics_system.h"
#include "game/physics/step_completion.h"
#include "orvix/console/critical_section.h"
#include "orvix/physics/kit.h"
#include "tests/game/characters/root_motion_fixture.h"
#include "tests/support/kit_scene.h"

namespace tarn::characters {
namespace {

namespace kit = orvix::physics;
using test::Walk;

constexpr uint16_t kFirst = 40;
constexpr uint16_t kAlongX = kFirst;      // 2 units a frame along +x
constexpr uint16_t kAlongY = kFirst + 1;  // 2 units a frame along +y
constexpr uint16_t kTurning = kFirst + 2; // along +x, turning 0.05 rad a frame about +z
// At phase 0.5 of an 11-frame clip lasting 1 s the samples are 2 frames (0.2 s) apart.
constexpr float kPhase = 0.5f;
constexpr float kDuration = 1.0f;
constexpr float kSpeed = 20.0f;      // units per second
constexpr float kTurnRate = 0.5f;    // radians per second
constexpr uint8_t kRootMotion = 0, kSpeedMatching = 1;

class RootMotionStageTest : public test::RootMotionTest {
 protected:
  void SetUp() override {
    RootMotionTest::SetUp();
    if (HasFatalFailure()) return;
    LoadRootBank(kFirst, {{{{11, Walk(2.0)}}}, {{{11, Walk(2.0, 0, {0, 1, 0})}}}, {{{11, Walk(2.0, 0.05)}}}});
    root_ = Node(kAnimBlendNode);
    a_ = Node(kAnimClipNode);
    b_ = Node(kAnimClipNode);
    motion_ = Node(kAnimMotionNode);
    Link(a_, root_);
    Link(b_, root_);
    Link(motion_, root_);
    Bind(root_);
    if (HasFatalFailure()) return;
    Work().eval_record = eval_;
    Work().character = character_;
  }
  void Run() { AnimStageRootMotion(Playback(), work_); }
  // Root-motion mode, after the record's root motion was set to something else.
  void RunAndStore() {
    Record().root_velocity = {9.0f, 9.0f, 9.0f};
    Record().root_rotation_rate = {9.0f, 9.0f, 9.0f};
    Run();
  }
  void ExpectStored(math::Vec3f velocity, math::Vec3f rate, float tolerance = 1e-3f) {
    EXPECT_NEAR(Record().root_velocity.x, velocity.x, tolerance);
    EXPECT_NEAR(Record().root_velocity.y, velocity.y, tolerance);
    EXPECT_NEAR(Record().root_velocity.z, velocity.z, tolerance);
    EXPECT_NEAR(Record().root_rotation_rate.x, rate.x, tolerance);
    EXPECT_NEAR(Record().root_rotation_rate.y, rate.y, tolerance);
    EXPECT_NEAR(Record().root_rotation_rate.z, rate.z, tolerance);
  }

  uint16_t root_ = 0, a_ = 0, b_ = 0, motion_ = 0;
};

TEST_F(RootMotionStageTest, WeightedSamplesBlendByTheRecordsMode) {
  const float d = kSpeed * float(M_SQRT1_2);  // a diagonal of length kSpeed
  struct Node {
    uint16_t clip;
    float weight;
    float length_scale = 1.0f;
  };
  const struct {
    const char* name;
    uint8_t mode;
    Node a, b;
    math::Vec3f velocity;
  } cases[] = {
      {"mode 0 adds the weighted velocities", 0, {kAlongX, 0.5f}, {kAlongY, 0.5f}, {kSpeed / 2, kSpeed / 2, 0}},
      {"mode 0 with one weight below the threshold", 0, {kAlongX, 1.0f}, {kAlongY, 0.5f * kPassSmallThreshold},
       {kSpeed, 0, 0}},
      {"mode 1 restores the weighted mean length", 1, {kAlongX, 0.5f}, {kAlongY, 0.5f}, {d, d, 0}},
      {"mode 1 with opposite samples keeps the zero sum", 1, {kAlongX, 0.5f}, {kAlongX, 0.5f, -1.0f}, {0, 0, 0}},
      {"mode 2 slerps the directions", 2, {kAlongX, 0.5f}, {kAlongY, 0.5f}, {d, d, 0}},
      {"mode 2 with one sample keeps it", 2, {kAlongX, 1.0f}, {kAlongY, 0.0f}, {kSpeed, 0, 0}},
      {"mode 3 selects no blend: nothing moves", 3, {kAlongX, 0.5f}, {kAlongY, 0.5f}, {0, 0, 0}},
      {"backward play reverses the clip's velocity", 0, {kAlongX, 1.0f, -1.0f}, {kAlongY, 0.0f}, {-kSpeed, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetModes(c.mode, kRootMotion);
    PlayAt(a_, c.a.clip, kPhase, kDuration, c.a.length_scale);
    PlayAt(b_, c.b.clip, kPhase, kDuration, c.b.length_scale);
    SetRootWeight(a_, c.a.weight);
    SetRootWeight(b_, c.b.weight);
    RunAndStore();
    ExpectStored(c.velocity, {0, 0, 0});
    EXPECT_EQ(Work().rate, 1.0f) << "root-motion mode leaves the rate";
  }
}

TEST_F(RootMotionStageTest, NothingContributingStoresNoMotion) {
  PlayAt(a_, kAlongX, kPhase, kDuration);
  SetRootWeight(a_, 1.0f);
  SetRootWeight(motion_, 1.0f);
  Record().root_velocity = {1.0f, 2.0f, 3.0f};
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"every root weight below the threshold",
       [&] {
         SetRootWeight(a_, 0.5f * kPassSmallThreshold);
         SetRootWeight(motion_, -0.5f * kPassSmallThreshold);
       }},
      {"a clip node without a clip, the motion node unweighted",
       [&] {
         Play(a_, kNoClipId, kNoClipId, kPhase);
         SetRootWeight(a_, 1.0f);
         SetRootWeight(motion_, 0.0f);
       }},
      {"a motion node whose pool record is no longer a usable node, the clip unweighted",
       [&] {
         SetRootWeight(a_, 0.0f);
         SetRootWeight(motion_, 1.0f);
         At<AnimNode>(AnimNodeAt(motion_)).kind = kAnimInvalidKindByte;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    RunAndStore();
    ExpectStored({0, 0, 0}, {0, 0, 0}, 0.0f);
  }
}

TEST_F(RootMotionStageTest, AMotionNodeContinuesTheLastRootMotion) {
  SetRootWeight(motion_, 1.0f);
  Record().root_velocity = {1.0f, 2.0f, 3.0f};
  Record().root_rotation_rate = {0.0f, 0.0f, 0.6f};
  // The turn of one step is small: the arc-cosine of its w, near 1, keeps three digits.
  Run();
  ExpectStored({1, 2, 3}, {0, 0, 0.6f}, 3e-3f);
  // A tick later, at half the rate: the motion shrinks with it.
  Record().root_velocity = {1.0f, 2.0f, 3.0f};
  Record().root_rotation_rate = {0.0f, 0.0f, 0.6f};
  Work().rate = 0.5f;
  Run();
  ExpectStored({0.5f, 1.0f, 1.5f}, {0, 0, 0.3f}, 3e-3f);
  // A rate that turns more than half a turn in one step comes back as the shorter turn the other
  // way: the stored rate never passes half a turn per step.
  const float step_angle = 3.5f;  // radians in one step, past π
  Record().root_velocity = {0.0f, 0.0f, 0.0f};
  Record().root_rotation_rate = {0.0f, 0.0f, step_angle / kRotationStepScale};
  Work().rate = 1.0f;
  Run();
  const float shorter = (2.0f * float(M_PI) - step_angle) / kRotationStepScale;
  ExpectStored({0, 0, 0}, {0, 0, -shorter}, 0.5f);
}

TEST_F(RootMotionStageTest, TurningClipsStoreTheirRateScaledAndTurnedIntoTheWorld) {
  PlayAt(a_, kTurning, kPhase, kDuration);
  SetRootWeight(a_, 1.0f);
  Work().rate = 0.5f;
  // The samples' step, seen from frame 4's heading.
  const math::Vec3f local = {kSpeed * std::cos(0.2f), -kSpeed * std::sin(0.2f), 0};
  Run();
  ExpectStored({0.5f * local.x, 0.5f * local.y, 0}, {0, 0, 0.5f * kTurnRate});
  // A character turned a quarter turn about z: its local x is the world's y.
  SetRows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  Run();
  ExpectStored({-0.5f * local.y, 0.5f * local.x, 0}, {0, 0, 0.5f * kTurnRate});
  // A character placed by a position alone has no rows: its local frame is the world's.
  objects::GameObjectApplyTypeWord(character_, objects::ObjectTypeBits::kPlaced);
  ASSERT_EQ(Character().type & objects::ObjectTypeBits::kFullTransform, 0u);
  Run();
  ExpectStored({0.5f * local.x, 0.5f * local.y, 0}, {0, 0, 0.5f * kTurnRate});
}

// The character's linked body: one whole-object actor of the kit, moved by Bullet and stepped by
// the physics frame (the step and its completion over the world's physics list).
class SpeedMatchingTest : public RootMotionStageTest {
 protected:
  static constexpr float kDt = 1.0f / 30.0f;

  void SetUp() override {
    RootMotionStageTest::SetUp();
    if (HasFatalFailure()) return;
    for (uint32_t slot = 0; slot < physics::kPhysicsThreadSlots; ++slot) {
      orvix::console::RtlInitializeCriticalSection(physics::PhysicsLockRecordAddress(slot) +
                                                   uint32_t(offsetof(app::PhysicsLockRecord, lock)));
    }
    kit::KitReset();
    *physics::g_physics_command_list = core::NewLockedZeroed(sizeof(physics::PhysicsCommandList));
    const uint32_t system = core::NewLockedZeroed(sizeof(physics::PhysicsSystem));
    *physics::g_physics_system = system;
    saved_clock_ = *core::g_game_clock;
    *core::g_game_clock = core::NewLockedZeroed(sizeof(core::GameClock));
    *physics::g_physics_fixed_step = 0;
    kit::KitSceneDesc desc;  // no gravity: the body keeps the velocity it is given
    scene_ = kit::KitSdkCreateScene(kit::KitSdkGetSingleton(), desc);
    ASSERT_NE(scene_, 0u);
    physics::PhysicsSystem& s = At<physics::PhysicsSystem>(system);
    s.scene = scene_;
    s.step_threshold = 0.05f;
    s.small_pool = physics::FixedPoolCreate6(0, 0, 0);
    ASSERT_NE(s.small_pool, 0u);

    body_ = core::NewLockedZeroed(sizeof(physics::PhysicsBody));
    const uint32_t definition = core::NewLockedZeroed(sizeof(physics::BodyDefinition));
    const uint32_t variant = core::NewLockedZeroed(sizeof(physics::BodyVariant));
    At<physics::BodyDefinition>(definition).variant_count = 1;
    At<physics::BodyDefinition>(definition).variants = variant;
    physics::BodyVariant& v = At<physics::BodyVariant>(variant);
    v.actor_count = 1;
    v.actor_entries = core::NewLockedZeroed(sizeof(physics::ActorDescriptor));  // attached to the object
    physics::PhysicsBody& b = At<physics::PhysicsBody>(body_);
    b.definition = definition;
    b.actor_slots = core::NewLockedZeroed(4);
    const uint32_t record = core::NewLockedZeroed(sizeof(physics::PhysicsActorRecord));
    actor_ = test::AddKitDynamicActor(scene_, 1.0f);
    ASSERT_NE(actor_, 0u);
    At<physics::PhysicsActorRecord>(record).actor = actor_;
    At<physics::PhysicsActorRecord>(record).owner = character_;
    At<be<uint32_t>>(b.actor_slots) = record;
    Character().type = Character().type | objects::ObjectTypeBits::kPhysicsRep;
    Character().physics = body_;

    world_ = core::NewLockedZeroed(sizeof(app::WorldRecord));
    app::WorldListRecord& list = At<app::WorldRecord>(world_).kind_lists[app::kKindListPhysics];
    list.data = core::NewLockedZeroed(4);
    At<be<uint32_t>>(list.data) = character_;
    list.capacity = 1;
    list.count = 1;

    SetModes(0, kSpeedMatching);
    PlayAt(a_, kAlongX, kPhase, kDuration);
    SetRootWeight(a_, 1.0f);
  }
  void TearDown() override {
    kit::KitReset();
    *physics::g_physics_system = 0;
    *physics::g_physics_command_list = 0;
    *core::g_game_clock = saved_clock_;
    RootMotionStageTest::TearDown();
  }

  // The body given a velocity and stepped by a few physics frames.
  void Drive(kit::KitVec3 velocity) {
    kit::KitActorSetLinearVelocity(actor_, velocity);
    for (int frame = 0; frame < 3; ++frame) {
      physics::PhysicsSimulateStep(0, kDt);
      physics::PhysicsStepComplete(world_, kDt);
    }
  }
  math::Vec3f BodyMotion() {
    const uint32_t out = core::NewLockedZeroed(sizeof(math::Vec3));
    physics::ObjectVirtualStateQuery(body_, out, character_);
    return math::Load(At<math::Vec3>(out));
  }
  float MatchedRate() {
    Work().rate = 1.0f;
    Run();
    return Work().rate;
  }

  uint32_t scene_ = 0, actor_ = 0, body_ = 0, world_ = 0;
  uint32_t saved_clock_ = 0;
};

TEST_F(SpeedMatchingTest, TheRateFollowsTheBodysMotionAlongTheRoot) {
  const struct {
    const char* name;
    kit::KitVec3 velocity;
    float rate;
  } cases[] = {
      {"twice the root speed along the root", {2 * kSpeed, 0, 0}, 2.0f},
      {"backwards along the root counts as along", {-kSpeed, 0, 0}, 1.0f},
      {"four times: held to the limit", {4 * kSpeed, 0, 0}, 3.0f},
      {"across the root: no pace", {0, 2 * kSpeed, 0}, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Drive(c.velocity);
    const math::Vec3f v = BodyMotion();
    EXPECT_NEAR(v.x, c.velocity.x, 1e-2f) << "the kit reports the body's velocity after the steps";
    EXPECT_NEAR(v.y, c.velocity.y, 1e-2f);
    SetModes(0, kSpeedMatching);
    Record().root_velocity = {7.0f, 7.0f, 7.0f};
    const float rate = MatchedRate();
    EXPECT_NEAR(rate, c.rate, 1e-3f);
    EXPECT_EQ(Record().root_velocity.x, 7.0f) << "speed matching stores no root motion";
    EXPECT_EQ(Record().rate, 1.0f) << "nor the record's own rate";
    // At the matched rate, the stored root velocity is the body's, along the root.
    SetModes(0, kRootMotion);
    Work().rate = rate;
    Run();
    if (c.rate < 3.0f) {
      EXPECT_NEAR(Record().root_velocity.x, std::fabs(v.x), 1e-2f);
    }
  }
}

TEST_F(SpeedMatchingTest, NoBodyToAskLeavesTheRate) {
  Drive({2 * kSpeed, 0, 0});
  ASSERT_NEAR(MatchedRate(), 2.0f, 1e-3f);
  const struct {
    const char* name;
    std::function<void()> change, undo;
  } cases[] = {
      {"type word without the linked-object bit",
       [&] { Character().type = Character().type & ~objects::ObjectTypeBits::kPhysicsRep; },
       [&] { Character().type = Character().type | objects::ObjectTypeBits::kPhysicsRep; }},
      {"no linked object", [&] { Character().physics = 0; }, [&] { Character().physics = body_; }},
      {"a busy linked object", [&] { At<physics::PhysicsBody>(body_).kind = 1; },
       [&] { At<physics::PhysicsBody>(body_).kind = 0; }},
      {"no root motion to match", [&] { SetRootWeight(a_, 0.0f); }, [&] { SetRootWeight(a_, 1.0f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(MatchedRate(), 1.0f);
    c.undo();
  }
}

TEST_F(SpeedMatchingTest, ThePassRunsTheLaterStagesOnlyAtAMatchedRate) {
  // A character playing one clip at its own pace: the pass's earlier stages weight and time it.
  const uint16_t solo = Node(kAnimClipNode);
  Bind(solo);
  Play(solo, kAlongX, kNoClipId, 0.25f);
  auto pass = [&](uint8_t motion_mode) {
    SetModes(0, motion_mode);
    Work().inverse_rate = -1.0f;
    AnimPassStages(Playback(), work_, 0, eval_, kDt);
  };
  pass(kRootMotion);
  const math::Vec3f root = math::Load(Record().root_velocity);
  ASSERT_GT(root.x, 1.0f) << "the clip moves the root along x";
  EXPECT_EQ(Work().inverse_rate, 1.0f);

  Drive({2 * root.x, 0, 0});
  pass(kSpeedMatching);
  EXPECT_NEAR(Work().rate, 2.0f, 1e-3f);
  EXPECT_NEAR(Work().inverse_rate, 0.5f, 1e-3f) << "the later stages ran at the matched rate";

  Drive({0, 2 * root.x, 0});
  pass(kSpeedMatching);
  EXPECT_EQ(Work().rate, 0.0f);
  EXPECT_EQ(Work().inverse_rate, -1.0f) << "a body moving across the root stops the pass before them";
}

}  // namespace
}  // namespace tarn::characters
