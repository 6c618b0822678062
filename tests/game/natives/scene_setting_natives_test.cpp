// The scene-wide natives, called as the VM calls them, over the command list and the kit over
// Bullet: the default material posted and read back (also while the list records), the tolerance
// and step-count rules with their bounds, pair collisions by pool index, the controllers' switch,
// the idle test and the scripts' word.
#include "game/natives/scene_setting_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/natives/current_body.h"
#include "game/natives/current_object.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_step.h"
#include "orvix/physics/kit.h"
#include "tests/game/natives/current_body_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;

class SceneSettingNativesTest : public test::CurrentBodyTest {
 protected:
  // Asks the kit for the scene's material 0 directly, so a setter's effect can be checked without
  // relying on the native getters.
  uint32_t DefaultMaterial() { return kit::KitSceneGetMaterialFromIndex(scene_, 0); }
  uint32_t StepCount() { return Call(TARN_GUEST_ADDRESS(NativeStepCount), {}); }
};

TEST_F(SceneSettingNativesTest, DefaultMaterialChangesArePostedAndReadFromTheKit) {
  // Three different values, each exact in binary, so plain equality holds and a setter that wrote
  // a neighbour's field would show.
  Call(TARN_GUEST_ADDRESS(NativeSetDefaultRestitution), {0.25f});
  Call(TARN_GUEST_ADDRESS(NativeSetDefaultDynamicFriction), {0.5f});
  Call(TARN_GUEST_ADDRESS(NativeSetDefaultStaticFriction), {0.75f});
  EXPECT_EQ(kit::KitMaterialGetRestitution(DefaultMaterial()), 0.25f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeDefaultRestitution)), 0.25f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeDefaultDynamicFriction)), 0.5f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeDefaultStaticFriction)), 0.75f);

  // With recording on, a setter posts a command and leaves the scene alone until Replay runs it.
  Recording(true);
  Call(TARN_GUEST_ADDRESS(NativeSetDefaultRestitution), {0.125f});
  ASSERT_EQ(PostedIds(), std::vector<uint32_t>{physics::PhysicsCommandId::kDefaultMaterialSetRestitution});
  // The command carries two words, the state's address and the float's raw bits, so 0.125 travels
  // without rounding.
  EXPECT_EQ(Posted()[0].words, (std::vector<uint32_t>{state_, Bits(0.125f)}));
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeDefaultRestitution)), 0.25f) << "the old value until the replay";
  Replay();
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeDefaultRestitution)), 0.125f);
}

TEST_F(SceneSettingNativesTest, TheScalarAndThresholdStoreZeroBelowTheTolerance) {
  // Kept out of the table below because a NaN never equals itself, so EXPECT_EQ could not confirm
  // it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    float value, stored;
  } cases[] = {
      {"a negative value", -1.0f, kZero},
      {"zero", 0.0f, kZero},
      {"just below the tolerance", std::nextafter(kVectorTolerance, 0.0f), kZero},
      {"the tolerance itself", kVectorTolerance, kVectorTolerance},
      {"a step", 1.0f / 60.0f, 1.0f / 60.0f},
      {"infinity", std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
  };
  // The rule is a strict "below": the float next under the tolerance is stored as zero, while the
  // tolerance itself is kept. There is no upper bound, so infinity comes back unchanged. Both
  // setters must follow the same rule.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call(TARN_GUEST_ADDRESS(NativeSetPhysicsStateScalar), {c.value});
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeStepScalar)), c.stored);
    // The scalar native and the state's max_time_step are one value, so the field is checked
    // beside the getter.
    EXPECT_EQ(float(State().max_time_step), c.stored);
    Call(TARN_GUEST_ADDRESS(NativeSetStepThreshold), {c.value});
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeStepThreshold)), c.stored);
  }
  Call(TARN_GUEST_ADDRESS(NativeSetStepThreshold), {nan});
  EXPECT_TRUE(std::isnan(CallFloat(TARN_GUEST_ADDRESS(NativeStepThreshold)))) << "a NaN stays as stored";
}

TEST_F(SceneSettingNativesTest, TheStepCountTakesOneToTenAndReachesTheScenesTiming) {
  *physics::g_physics_step_count = 8;
  // The rows share one stored count and depend on their order: "after" is the last accepted value.
  // 1 is taken, 0 leaves 1, 10 is taken, and 11 leaves 10. 0x103 also leaves 10, although its low
  // byte is 3.
  const struct {
    const char* name;
    uint32_t count, after;
  } counts[] = {
      {"1", 1, 1}, {"0 is ignored", 0, 1}, {"10", 10, 10}, {"11 is ignored", 11, 10},
      {"the whole word counts", 0x103, 10}, {"minus one", 0xFFFFFFFF, 10}, {"3", 3, 3},
  };
  for (const auto& c : counts) {
    SCOPED_TRACE(c.name);
    Call(TARN_GUEST_ADDRESS(NativeSetStepCount), {c.count});
    EXPECT_EQ(StepCount(), c.after);
  }
  // The settings take the count's low byte, after the scalar.
  const struct {
    // Continues from the 3 the first table left behind. 0xA0 is 160, above ten, so 3 stays; 0x105
    // is cut to 5; 0x100 is cut to 0 and leaves 5.
    const char* name;
    uint32_t count, after;
  } settings[] = {
      {"0xA0 is ignored", 0xA0, 3}, {"0x105 is 5", 0x105, 5}, {"0x100 is 0, ignored", 0x100, 5}, {"10", 10, 10},
      {"11", 11, 10},
  };
  for (const auto& c : settings) {
    SCOPED_TRACE(c.name);
    Call(TARN_GUEST_ADDRESS(NativeSetStepSettings), {0.5f, c.count});
    EXPECT_EQ(StepCount(), c.after);
    EXPECT_EQ(float(State().max_time_step), 0.5f) << "the scalar is set whatever the count";
    // Cleared so that the next row's 0.5 has to come from its own call, not from the row before.
    State().max_time_step = 0.0f;
  }
  // Differs from the 10 left by the table, so the timing read below can only hold 4 if this call
  // reached the scene.
  Call(TARN_GUEST_ADDRESS(NativeSetStepCount), {4u});
  State().small_pool = physics::FixedPoolCreate(4, physics::kSmallPoolSlotBytes);
  State().step_threshold = 1.0f;
  // Drops the calls logged so far, leaving only what this one step asks of the kit.
  kit::KitCallsClear();
  physics::PhysicsSimulateStep(0, 1.0f / 60.0f);
  std::vector<double> timing;
  for (const kit::KitCall& call : kit::KitCalls()) {
    // Keeps the arguments of the last such call. If the step made none, the vector stays empty and
    // the size check stops the test before element 1 is read.
    if (std::strcmp(call.call, "SceneSetTiming") == 0) timing = call.args;
  }
  ASSERT_EQ(timing.size(), 3u);
  EXPECT_EQ(timing[1], 4.0) << "the step passes the limit to the scene";
}

TEST_F(SceneSettingNativesTest, PairCollisionsNeedTwoRecordsWithKitActors) {
  NewBody(current_, {{1.0f}, {1.0f}, {.no_kit_actor = true}, {1.0f}});
  // Turns a record's address back into its pool index: take off the pool's base and element
  // offset, then divide by the slot size. A record two slots behind the first gives 2.
  auto index = [&](size_t slot) {
    return uint32_t((actors_.at(slot) - State().actor_pool - physics::kPoolElementOffset) /
                    physics::kActorPoolSlotBytes);
  };
  const uint32_t a = index(0), b = index(1), bare = index(2), freed = index(3);
  // The kit keeps the ignore flag per pair of shapes, so the checks below need each actor's first
  // shape.
  const uint32_t shape_a = kit::KitActorGetShapes(KitActor(0)).at(0);
  const uint32_t shape_b = kit::KitActorGetShapes(KitActor(1)).at(0);
  // The record goes back to the pool after its index was taken, so "freed" is still within range
  // but names a slot no longer in use.
  ASSERT_TRUE(physics::FixedPoolReturn(State().actor_pool, physics::kActorPoolSlotBytes, actors_[3]));
  // Recording makes a refusal visible: an accepted pair would leave a command in the list.
  Recording(true);
  const struct {
    const char* name;
    uint32_t a, b;
  } refused[] = {
      {"past the pool", a, kPoolSlots}, {"0xFFFF", 0xFFFF, b},    {"a freed slot", a, freed},
      {"never used", 9, b},             {"no kit actor", bare, b},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    Call(TARN_GUEST_ADDRESS(NativeSetActorPairCollision), {c.a, c.b, 0u});
    EXPECT_TRUE(Posted().empty());
  }
  // Only the low 16 bits of an index and the low byte of the flag count: 0x10000 + a means a, and
  // 0x100 means 0. The command holds the resolved record addresses and the reduced flag.
  Call(TARN_GUEST_ADDRESS(NativeSetActorPairCollision), {0x10000u + a, b, 0x100u});
  ASSERT_EQ(PostedIds(), std::vector<uint32_t>{physics::PhysicsCommandId::kActorPairSetCollision});
  EXPECT_EQ(Posted()[0].words, (std::vector<uint32_t>{state_, actors_[0], actors_[1], 0u}));
  Replay();
  EXPECT_NE(kit::KitSceneGetShapePairFlags(scene_, shape_a, shape_b) & kit::KitContactPairFlag::kIgnorePair, 0u)
      << "a low byte of 0 makes them ignore each other";
  // Without recording the change is applied during the call, so no Replay is needed before reading
  // the flags.
  Recording(false);
  Call(TARN_GUEST_ADDRESS(NativeSetActorPairCollision), {a, b, 1u});
  EXPECT_EQ(kit::KitSceneGetShapePairFlags(scene_, shape_a, shape_b) & kit::KitContactPairFlag::kIgnorePair, 0u);
}

TEST_F(SceneSettingNativesTest, IdleTestControllersSwitchAndScriptWord) {
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativePhysicsIsIdle), {}), 1u);
  At<physics::PhysicsCommandList>(list_).busy = 1;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativePhysicsIsIdle), {}), 0u);
  At<physics::PhysicsCommandList>(list_).busy = 0;
  Call(TARN_GUEST_ADDRESS(NativeSetControllersEnabled), {1u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeControllersEnabled), {}), 1u);
  // Follows a switch to 1, so reading 0 proves that the low byte of 0x100 turned it off.
  Call(TARN_GUEST_ADDRESS(NativeSetControllersEnabled), {0x100u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeControllersEnabled), {}), 0u);
  Call(TARN_GUEST_ADDRESS(NativeSetPhysicsScriptWord), {0xDEADBEEFu});
  EXPECT_EQ(uint32_t(*g_physics_script_word), 0xDEADBEEFu);
}

}  // namespace
}  // namespace tarn::natives
