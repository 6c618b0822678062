// The physics job's half of the frame: the controller pass against a kit scene and the start of the
// kit's step (its timing, the running flag and the per-step pool).
#include "game/physics/physics_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "game/core/game_clock.h"
#include "game/objects/game_object.h"
#include "game/physics/controllers.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_controllers.h"
#include "orvix/registration/module.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using math::Vec3f;

// A step shorter than the step_threshold of 0.05 that SetUp writes, so with the fixed switch at 0
// it belongs to the variable timing branch.
constexpr float kDt = 1.0f / 30.0f;

// Builds a PhysicsSystem record by hand instead of running the system's start-up, so the fields
// the tests rely on are the ones set here: the scene, the step threshold and the small pool. The
// rest stays zero. The kit records the calls made to it, and the tests read them back by name.
class PhysicsStepTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so it has to be asked
    // about here before its memory is used.
    if (HasFatalFailure()) return;
    tarnbrumo_RegisterFunctions(&function_table());
    kit::KitReset();
    *g_physics_command_list = NewZeroed(sizeof(PhysicsCommandList));
    system_ = NewZeroed(sizeof(PhysicsSystem));
    *g_physics_system = system_;
    *core::g_game_clock = NewZeroed(sizeof(core::GameClock));
    *g_physics_fixed_step = 0;
    kit::KitSceneDesc desc;
    // Gravity points down z, so a fall shows as a smaller z. The tests compare heights on that
    // axis.
    desc.gravity = {0, 0, -10};
    scene_ = kit::KitSdkCreateScene(kit::KitSdkGetSingleton(), desc);
    ASSERT_NE(scene_, 0u);
    System().scene = scene_;
    // The timing cases are built round this value: 0.02 lies below it, 0.05 equals it and 0.2 lies
    // above it.
    System().step_threshold = 0.05f;
    System().small_pool = FixedPoolCreate6(0, 0, 0);
    ASSERT_NE(System().small_pool, 0u);
    // Sixteen vectors of three 4-byte floats, which V() hands out in turn.
    vectors_ = NewZeroed(16 * 12);
  }
  void TearDown() override {
    kit::KitReset();
    GameObjectTest::TearDown();
  }

  PhysicsSystem& System() { return At<PhysicsSystem>(system_); }
  FixedPool& SmallPool() { return At<FixedPool>(System().small_pool); }
  // The address is worked out from record_table at each call, so tests hold on to an index and not
  // to a reference.
  ControllerRecord& Rec(uint32_t index) {
    return At<ControllerRecord>(System().record_table + index * uint32_t(sizeof(ControllerRecord)));
  }
  // Stores v in the next of the sixteen places and returns its guest address. The places are
  // reused in a ring: the seventeenth call overwrites the first, so an address is meant for the
  // call it is passed to and not for keeping. NewRecord uses two places, or four when it makes the
  // controller itself.
  uint32_t V(Vec3f v) {
    const uint32_t at = vectors_ + 12 * (next_vector_++ % 16);
    math::Store(At<math::Vec3>(at), v);
    return at;
  }
  // A capsule record standing at foot with its kit controller, its object eligible unless told.
  uint32_t NewRecord(Vec3f foot, bool eligible = true) {
    const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    At<objects::GameObject>(object).flags8 = eligible ? objects::ObjectFlagBits::kBoundsEligible : 0;
    const uint32_t record =
        ControllerRecordCreate(system_, V(foot), V({0.6f, 0, 1.0f}), object, 0, 0, ControllerKind::kCapsule, 0.4f, 0.7f);
    EXPECT_NE(record, 0u);
    const uint32_t index = At<ControllerRecord>(record).index;
    // The record may come back without a kit controller in the table. The controller is then made
    // here from the record's own values, at reference_position plus offset on each axis, so the
    // tests can count on a table entry either way.
    if (ControllerTableEntry(index) == 0) {
      const ControllerRecord& r = Rec(index);
      const Vec3f p = math::Load(r.reference_position);
      const Vec3f o = math::Load(r.offset);
      ControllerCreateCommand(system_, index, V({p.x + o.x, p.y + o.y, p.z + o.z}), V(math::Load(r.size)), 0,
                              ControllerKind::kCapsule, ControllerKind::kCapsule, 0.4f, 0.7f);
    }
    EXPECT_NE(ControllerTableEntry(index), 0u);
    return index;
  }
  // Asks the game's own getter for the position, not the kit, and returns a copy, so reuse of the
  // scratch place does no harm.
  Vec3f Foot(uint32_t index) {
    const uint32_t out = V({});
    ControllerGetPosition(system_, index, out);
    return math::Load(At<math::Vec3>(out));
  }
  // Returns copies in the order of recording, so a result outlives a later KitCallsClear.
  std::vector<kit::KitCall> KitCallsNamed(std::string_view name) {
    std::vector<kit::KitCall> out;
    for (const auto& c : kit::KitCalls()) {
      if (name == c.call) out.push_back(c);
    }
    return out;
  }

  uint32_t system_ = 0, scene_ = 0, vectors_ = 0, next_vector_ = 0;
};

// Each case gives the switch and the step, then the three recorded timing arguments: largest time
// step, sub-step count and method. With the switch at 0, a step of 0.02 is passed on scaled with
// method 1, while 0.2 is cut to the threshold of 0.05, scaled, with method 0.
TEST_F(PhysicsStepTest, TimingFollowsTheFixedSwitchAndTheLargestStep) {
  struct Case {
    uint8_t fixed_switch;
    float step;
    float max_timestep;
    uint32_t sub_steps;
    uint32_t method;
  };
  const Case cases[] = {
      {0, 0.02f, 0.02f * kPhysicsTimeScale, kPhysicsDefaultSubSteps, 1},   // below the largest: one variable step
      {0, 0.05f, 0.05f * kPhysicsTimeScale, kPhysicsDefaultSubSteps, 0},   // equal: fixed steps of the largest
      {0, 0.2f, 0.05f * kPhysicsTimeScale, kPhysicsDefaultSubSteps, 0},
      {1, 0.02f, kPhysicsFixedStepLength, kPhysicsFixedStepSubSteps, 0},  // the switch wins over any step
      {1, 0.2f, kPhysicsFixedStepLength, kPhysicsFixedStepSubSteps, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "switch " << int(c.fixed_switch) << " step " << c.step);
    // Without this the calls of earlier cases would still be listed and the counts of one below
    // would fail from the second case on.
    kit::KitCallsClear();
    *g_physics_fixed_step = c.fixed_switch;
    // PhysicsSimulateStep leaves the flag at 1 and nothing in the loop lowers it, so it is put
    // back by hand. Otherwise the check for 1 would prove nothing after the first case.
    System().simulation_running = 0;
    PhysicsSimulateStep(0, c.step);
    const auto timing = KitCallsNamed("SceneSetTiming");
    ASSERT_EQ(timing.size(), 1u);
    EXPECT_FLOAT_EQ(float(timing[0].args[0]), c.max_timestep);
    EXPECT_EQ(timing[0].args[1], double(c.sub_steps));
    EXPECT_EQ(timing[0].args[2], double(c.method));
    const auto simulate = KitCallsNamed("SceneSimulate");
    ASSERT_EQ(simulate.size(), 1u);
    // The simulate call gets the step as passed in, unscaled and uncut: a step of 0.2 arrives as
    // 0.2 although the largest time step was set from 0.05.
    EXPECT_FLOAT_EQ(float(simulate[0].args[0]), c.step);
    EXPECT_EQ(System().simulation_running, 1);
    EXPECT_EQ(KitCallsNamed("SceneFlushStream").size(), 1u);
    // Fetching the results also finishes the step, so the next case does not begin with one under
    // way.
    EXPECT_TRUE(kit::KitSceneFetchResults(scene_, kit::kKitRigidBodyFinished, true)) << "the step was recorded";
  }
}

TEST_F(PhysicsStepTest, PerStepPoolIsEmptiedEvenWithASlotGivenBackEarly) {
  const uint32_t pool = System().small_pool;
  std::vector<uint32_t> taken;
  for (int i = 0; i < 6; ++i) taken.push_back(FixedPoolTake(pool, kSmallPoolSlotBytes));
  // A slot given back in the middle: the slots in use are no longer 0 to n - 1.
  PoolFree6(pool, taken[2]);
  taken.push_back(FixedPoolTake(pool, kSmallPoolSlotBytes));
  taken.push_back(FixedPoolTake(pool, kSmallPoolSlotBytes));
  // Six taken, one given back and two more taken: 6 - 1 + 2 = 7 in use.
  ASSERT_EQ(SmallPool().free_count, kSmallPoolSlots - 7);
  PhysicsSimulateStep(0, kDt);
  // The emptying has to cover slots that are not in a row from 0. It is checked by the count, by
  // the empty used list and by the next slot handed out.
  EXPECT_EQ(SmallPool().free_count, SmallPool().slot_count);
  EXPECT_EQ(SmallPool().used_head, kPoolNoSlot);
  EXPECT_EQ(FixedPoolTake(pool, kSmallPoolSlotBytes), FixedPoolElement(pool, kSmallPoolSlotBytes, 0))
      << "the free list begins with slot 0 again";
}

// Three records that differ by one condition each, set 10 apart on x so that they do not touch one
// another.
TEST_F(PhysicsStepTest, ControllerPassMovesActiveEligibleRecordsOnly) {
  const uint32_t moved = NewRecord({0, 0, 5});
  const uint32_t ineligible = NewRecord({10, 0, 5}, false);
  const uint32_t inactive = NewRecord({20, 0, 5});
  // Clears the one bit and leaves the record's other flags as they were.
  Rec(inactive).flags = Rec(inactive).flags & ~ControllerFlags::kActive;
  // All three get the same target, so a difference in movement comes from the flags and not from
  // the request.
  for (uint32_t i : {moved, ineligible, inactive}) math::Store(Rec(i).target, {1, 0, 0});
  const Vec3f before_ineligible = Foot(ineligible);
  ControllerMovePass(0, kDt);
  EXPECT_LT(Foot(moved).z, 5.0f) << "falls with gravity";
  EXPECT_GT(Foot(moved).x, 0.0f);
  EXPECT_EQ(Foot(ineligible).x, before_ineligible.x);
  EXPECT_EQ(Foot(ineligible).z, before_ineligible.z);
  EXPECT_NE(Rec(ineligible).flags & ControllerFlags::kActive, 0u) << "not deactivated either";
  // Compared with the literal height and not with a position read back earlier, hence the
  // tolerance. The ineligible record is held to its exact earlier position instead.
  EXPECT_NEAR(Foot(inactive).z, 5.0f, 1e-4f);
  // The pass stores the position it read before moving, so after one pass the record still says 5
  // while the controller is already lower.
  EXPECT_NEAR(math::Load(Rec(moved).reference_position).z, 5.0f, 1e-4f) << "the position read before the move";
}

// The limit belongs to the permitted side: a controller exactly at kControllerFloorHeight stays
// active and moves, one unit lower it loses its active bit.
TEST_F(PhysicsStepTest, ControllerBelowTheFloorIsDeactivatedForGoodAndOneAtItMoves) {
  const uint32_t at = NewRecord({0, 0, kControllerFloorHeight});
  const uint32_t below = NewRecord({10, 0, kControllerFloorHeight - 1});
  for (uint32_t i : {at, below}) math::Store(Rec(i).target, {1, 0, 0});
  ControllerMovePass(0, kDt);
  EXPECT_NE(Rec(at).flags & ControllerFlags::kActive, 0u);
  EXPECT_GT(Foot(at).x, 0.0f);
  EXPECT_EQ(Rec(below).flags & ControllerFlags::kActive, 0u);
  // The record is dropped before its move in the same pass, so the target of 1 on x adds nothing
  // to its 10.
  EXPECT_NEAR(Foot(below).x, 10.0f, 1e-4f);
  // Raised back above the floor, it still does not move: nothing here sets the bit again.
  const double raised[3] = {10, 0, 1};
  // The position is set in the kit directly, past the record, so the record's flags stay as the
  // first pass left them.
  kit::KitControllerSetPosition(ControllerTableEntry(Rec(below).index), raised);
  ControllerMovePass(0, kDt);
  EXPECT_EQ(Rec(below).flags & ControllerFlags::kActive, 0u);
}

// Covers not-a-number and infinity, on different axes. Such a target must not reach the kit's
// position, yet the record is not skipped either: it still falls.
TEST_F(PhysicsStepTest, NonFiniteTargetMovesByGravityAlone) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const uint32_t a = NewRecord({0, 0, 5});
  const uint32_t b = NewRecord({10, 0, 5});
  math::Store(Rec(a).target, {nan, 0, 0});
  math::Store(Rec(b).target, {0, inf, 0});
  ControllerMovePass(0, kDt);
  for (uint32_t i : {a, b}) {
    const Vec3f p = Foot(i);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_LT(p.z, 5.0f);
  }
  // The axis that held the bad value is the one checked: no sideways movement comes from it.
  EXPECT_NEAR(Foot(a).x, 0.0f, 1e-4f);
  EXPECT_NEAR(Foot(b).y, 0.0f, 1e-4f);
}

}  // namespace
}  // namespace tarn::physics
