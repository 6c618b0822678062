// The joint natives through the VM's native-call path, by body slot and by pool index, over a body
// built from its definition (three actors, a revolute and a spherical joint): anchors, axes,
// limits, springs, dampers and break limits reach the kit at once (also while the list records),
// released records and pool slots that hold no kit joint take no kit call, and the readers' zero
// results for missing joints.
#include "game/natives/body_joint_natives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/core/game_clock.h"
#include "game/natives/current_body.h"
#include "game/natives/joint_natives.h"
#include "game/physics/body_definitions.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/joint_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_rep.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;

// Runs against a real physics system instead of hand-filled records: a one-variant definition is
// built into a body whose joints have kit objects behind them. Joint 0 is revolute between actors
// 0 and 1, joint 1 spherical between 1 and 2. Each joint is reachable by body slot and by index in
// the element pool.
class BodyJointNativesTest : public test::NativeTest {
 protected:
  // Also the first missing slot: with slots 0 and 1 filled, the tests pass 2 as the index just
  // past the joints.
  static constexpr uint32_t kJoints = 2;

  void SetUp() override {
    NativeTest::SetUp();
    if (HasFatalFailure()) return;
    // The kit's state is shared by the whole process, so it is reset here as well as in TearDown,
    // and call recording is on before the body is built. Tests clear the log before a stretch they
    // want to count.
    kit::KitReset();
    kit::KitCallsRecord(true);
    const uint32_t clock = NewZeroed(sizeof(core::GameClock));
    At<core::GameClock>(clock).frame_delta = 1.0f / 30.0f;
    *core::g_game_clock = clock;
    *app::kWorldController = NewZeroed(sizeof(app::WorldController));
    list_ = NewZeroed(sizeof(physics::PhysicsCommandList));
    *physics::g_physics_command_list = list_;
    system_ =
        physics::PhysicsSystemCreate(physics::kActorPoolSlots, physics::kShapePoolSlots, physics::kElementPoolSlots);
    ASSERT_NE(system_, 0u);
    *physics::g_physics_system = system_;
    // The result is used as a BodyDefinition with a single variant, so index 0 is the one to fill
    // and build.
    const uint32_t definition = physics::Entry20ArrayCreate(1);
    ASSERT_NE(definition, 0u);
    const uint32_t variant = At<physics::BodyDefinition>(definition).variants;
    // Sets up the variant for three actors and two joints. It has to come first, since the loop
    // below writes into the joint_entries it provides.
    physics::VariantRecordInit(variant, 3, 0, kJoints);
    const uint8_t kinds[kJoints] = {physics::JointDescriptorKind::kRevolute, physics::JointDescriptorKind::kSpherical};
    for (uint8_t k = 0; k < kJoints; ++k) {
      // Descriptors lie back to back in guest memory, so entry k is k descriptor sizes past the
      // first. Joint k connects actors k and k + 1, a chain that needs one actor more than joints;
      // the info test relies on these numbers.
      physics::JointDescriptor& j = At<physics::JointDescriptor>(At<physics::BodyVariant>(variant).joint_entries +
                                                                 uint32_t(sizeof(physics::JointDescriptor)) * k);
      j.kind = kinds[k];
      j.first_actor = k;
      j.second_actor = uint8_t(k + 1);
    }
    // A template that carries nothing but the definition; PhysicsRepCreate returns the body that
    // the tests use.
    const uint32_t description = NewZeroed(sizeof(physics::PhysicsBody));
    At<physics::PhysicsBody>(description).definition = definition;
    body_ = physics::PhysicsRepCreate(description);
    ASSERT_NE(body_, 0u);
    // Takes the address of the slot block inside the body, not the body itself, then the
    // definition, variant 0 and the owning object. Before this call the body has no joints to look
    // up.
    physics::PhysicsBodyBuildVariant(body_ + physics::kBodyVariantSlotsOffset, definition, 0, current_);
    Object(current_).physics = body_;
    // The type bit goes with the address: an object counts as having a body when both are set.
    Object(current_).type = Object(current_).type | objects::ObjectTypeBits::kPhysicsRep;
    for (uint32_t k = 0; k < kJoints; ++k) {
      // The record address is kept because it stays readable after a release, which lets tests
      // check the released mark.
      joints_[k] = physics::GetVariantSlotC(body_, uint8_t(k));
      ASSERT_NE(joints_[k], 0u) << k;
      // A record without a kit joint would make the checks that no kit call is made pass for the
      // wrong reason, so setup stops here.
      ASSERT_NE(KitJoint(k), 0u) << k;
      // Offset from element 0 divided by the slot size gives the index that the pool forms of the
      // natives take.
      index_[k] = (joints_[k] - physics::FixedPoolElement(Pool(), physics::kElementPoolSlotBytes, 0)) /
                  physics::kElementPoolSlotBytes;
    }
  }
  void TearDown() override {
    // These globals outlive the test. Each goes back to 0 so that a later test does not start with
    // an address from this one, including the kit globals that SetUp does not set directly.
    kit::KitReset();
    *physics::g_physics_system = 0;
    *physics::g_physics_command_list = 0;
    *physics::g_kit_sdk = 0;
    *physics::g_kit_foundation = 0;
    *physics::g_kit_foundation_live = 0;
    *app::kWorldController = 0;
    *core::g_game_clock = 0;
    NativeTest::TearDown();
  }

  uint32_t Pool() { return At<physics::PhysicsSystem>(system_).element_pool; }
  physics::PhysicsHandle& Handle(uint32_t k) { return At<physics::PhysicsHandle>(joints_[k]); }
  // Read from the record on each call and not cached, so it follows the record's current state.
  uint32_t KitJoint(uint32_t k) { return Handle(k).joint; }
  bool KitCalled(std::string_view name) {
    for (const kit::KitCall& c : kit::KitCalls()) {
      if (name == c.call) return true;
    }
    return false;
  }
  float BreakForce(uint32_t slot) { return CallFloat(TARN_GUEST_ADDRESS(NativeBodyJointBreakForce), {slot}); }
  float BreakTorque(uint32_t slot) { return CallFloat(TARN_GUEST_ADDRESS(NativeBodyJointBreakTorque), {slot}); }

  uint32_t system_ = 0, body_ = 0, list_ = 0;
  uint32_t joints_[kJoints] = {};
  uint32_t index_[kJoints] = {};
};

// Runs the same steps on one joint, first by body slot and then by pool index. With the list
// recording, a native that queued its work would leave the kit unchanged and the list's count
// above 0.
TEST_F(BodyJointNativesTest, BothFormsReachTheKitJointAtOnceWhileTheListRecords) {
  At<physics::PhysicsCommandList>(list_).recording = 1;
  for (bool by_pool : {false, true}) {
    SCOPED_TRACE(by_pool ? "by pool index" : "by body slot");
    const uint32_t key = by_pool ? index_[0] : 0x100u;  // slot 0: the byte of 0x100
    Call(by_pool ? TARN_GUEST_ADDRESS(NativeJointSetAxis) : TARN_GUEST_ADDRESS(NativeBodyJointSetAxis),
         {key, NewVec({0, 1, 0})});
    const kit::KitVec3 axis = kit::KitJointGetGlobalAxis(KitJoint(0));
    EXPECT_NEAR(axis.y, 1.0f, 1e-6f);
    // The force differs per pass, 20 then 30, so the second pass cannot succeed on the value left
    // by the first.
    Call(by_pool ? TARN_GUEST_ADDRESS(NativeJointSetBreakForce) : TARN_GUEST_ADDRESS(NativeBodyJointSetBreakForce),
         {key, by_pool ? 30.0f : 20.0f});
    Call(by_pool ? TARN_GUEST_ADDRESS(NativeJointSetBreakTorque) : TARN_GUEST_ADDRESS(NativeBodyJointSetBreakTorque),
         {key, -1.0f});
    // The reader goes by body slot in both passes, which also proves that the pool index reached
    // the same joint.
    EXPECT_EQ(BreakForce(0), by_pool ? 30.0f : 20.0f);
    EXPECT_EQ(BreakTorque(0), kNoBreakLimit) << "a limit at or below zero";
    const uint32_t out = NewVec({9, 9, 9});
    // The two forms take their arguments in opposite order: the pool form has the output first,
    // the body form the slot first.
    if (by_pool) {
      Call(TARN_GUEST_ADDRESS(NativeJointAnchor), {out, key});
    } else {
      Call(TARN_GUEST_ADDRESS(NativeBodyJointAnchor), {key, out});
    }
    const kit::KitVec3 anchor = kit::KitJointGetGlobalAnchor(KitJoint(0));
    EXPECT_EQ(Vec(out), (math::Vec3f{anchor.x, anchor.y, anchor.z}));
    // Cleared so that the check after the next four setters counts their calls and not those made
    // by the setters and readers above.
    kit::KitCallsClear();
    Call(by_pool ? TARN_GUEST_ADDRESS(NativeJointSetDamperCD) : TARN_GUEST_ADDRESS(NativeBodyJointSetDamperCD),
         {key, 1.0f, 2.0f, 3.0f, 4.0f});
    Call(by_pool ? TARN_GUEST_ADDRESS(NativeJointSetBlockAB) : TARN_GUEST_ADDRESS(NativeBodyJointSetBlockAB),
         {key, NewVec({1, 2, 3}), 5.0f, 6.0f});
    Call(by_pool ? TARN_GUEST_ADDRESS(NativeJointSetFlag) : TARN_GUEST_ADDRESS(NativeBodyJointSetFlag), {key, 1u});
    Call(by_pool ? TARN_GUEST_ADDRESS(NativeJointSetLimitPair) : TARN_GUEST_ADDRESS(NativeBodyJointSetLimitPair),
         {key, NewVec({-10, 0, 0}), NewVec({10, 0, 0})});
    EXPECT_FALSE(kit::KitCalls().empty());
  }
  // Checked once after both passes, since the count would have grown with whatever either form
  // queued.
  EXPECT_EQ(uint32_t(At<physics::PhysicsCommandList>(list_).words.count), 0u) << "nothing goes through the list";
}

// The pair B setter is a set and a clear mask on the kind's flags word: a bit in both ends up set;
// the revolute joint's word is its own, the spherical one's goes through its description.
TEST_F(BodyJointNativesTest, PairBSetsAndClearsTheKindsFlags) {
  // Start values with bits both inside and outside the masks. For 0x6, clearing 0x5 drops bit 2
  // and keeps bit 1, leaving 0x2, and setting 0x1 then gives 0x3.
  kit::KitRevoluteJointSetFlags(KitJoint(0), 0x6);
  kit::KitSphericalJointSetFlags(KitJoint(1), 0x1F);
  Call(TARN_GUEST_ADDRESS(NativeBodyJointSetPairB), {0x100u, 0x1u, 0x5u});
  EXPECT_EQ(kit::KitRevoluteJointGetFlags(KitJoint(0)), 0x3u) << "0x1 | (0x6 & ~0x5)";
  // Clearing every bit makes the set mask the whole result: 0x1F becomes 0, then 0x2.
  Call(TARN_GUEST_ADDRESS(NativeBodyJointSetPairB), {1u, 0x2u, 0xFFFFFFFFu});
  EXPECT_EQ(kit::KitSphericalJointGetFlags(KitJoint(1)), 0x2u);
  kit::KitCallsClear();
  Call(TARN_GUEST_ADDRESS(NativeBodyJointSetPairB), {2u, 0x1u, 0u});  // past the joints
  EXPECT_TRUE(kit::KitCalls().empty());
  Call(TARN_GUEST_ADDRESS(NativeBodyJointRelease), {0u});
  // Cleared after the release, so that whatever the release itself logged does not count against
  // the setter.
  kit::KitCallsClear();
  Call(TARN_GUEST_ADDRESS(NativeBodyJointSetPairB), {0u, 0x4u, 0u});
  EXPECT_TRUE(kit::KitCalls().empty()) << "a released joint";
}

TEST_F(BodyJointNativesTest, AReleasedJointTakesNoCallAndIsCounted) {
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyJointCount), {}), kJoints);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyReleasedJointCount), {}), 0u);
  // One release by each form: joint 1 by body slot, joint 0 by pool index. Both must leave the
  // same mark on the record for the count to reach 2.
  Call(TARN_GUEST_ADDRESS(NativeBodyJointRelease), {1u});
  Call(TARN_GUEST_ADDRESS(NativeJointRelease), {index_[0]});
  EXPECT_EQ(Handle(0).released, 1);
  EXPECT_EQ(Handle(1).released, 1);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyReleasedJointCount), {}), 2u);
  // From here to the end of the test no kit call may appear, by either form.
  kit::KitCallsClear();
  const uint32_t out = NewVec({9, 9, 9});
  for (uint32_t slot : {0u, 1u}) {
    Call(TARN_GUEST_ADDRESS(NativeBodyJointRelease), {slot});  // twice: nothing
    Call(TARN_GUEST_ADDRESS(NativeBodyJointSetBreakForce), {slot, 5.0f});
    Call(TARN_GUEST_ADDRESS(NativeBodyJointSetAxis), {slot, NewVec({1, 0, 0})});
    Call(TARN_GUEST_ADDRESS(NativeBodyJointSetVectorB), {slot, NewVec({1, 0, 0})});
    Call(TARN_GUEST_ADDRESS(NativeBodyJointSetDamperCD), {slot, 1.0f, 1.0f, 1.0f, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeBodyJointAnchor), {slot, out});
    Call(TARN_GUEST_ADDRESS(NativeBodyJointAxis), {slot, out});
    // A released joint differs from a missing slot: here the readers leave the output as it was,
    // while for a slot past the joints they write zeros.
    EXPECT_EQ(Vec(out), (math::Vec3f{9, 9, 9})) << "readers keep their output";
    EXPECT_EQ(BreakForce(slot), kZero);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyJointInfo), {slot, out}), 0u);
    // NativeBodyJointInfo takes the same vector as its output, so it is refilled; the next pass
    // and the check after the loop compare with 9, 9, 9 again.
    math::Store(At<math::Vec3>(out), {9, 9, 9});
  }
  Call(TARN_GUEST_ADDRESS(NativeJointSetBreakForce), {index_[0], 5.0f});
  Call(TARN_GUEST_ADDRESS(NativeJointAnchor), {out, index_[0]});
  EXPECT_EQ(Vec(out), (math::Vec3f{9, 9, 9}));
  EXPECT_TRUE(kit::KitCalls().empty());
  // The mark stays at 1 after the second release, so it is a flag and not a counter.
  EXPECT_EQ(Handle(0).released, 1);
}

TEST_F(BodyJointNativesTest, PoolSlotsWithoutAKitJointAndIndicesPastThePool) {
  const uint16_t slots = At<physics::FixedPool>(Pool()).slot_count;
  // A slot the pool never handed out: status 0 and kit joint 0.
  const uint32_t unused = slots - 1;
  // Guards the premise: if the last slot held a kit joint, the calls below would rightly reach the
  // kit.
  ASSERT_EQ(At<physics::PhysicsHandle>(physics::FixedPoolElement(Pool(), physics::kElementPoolSlotBytes, unused)).joint,
            0u);
  const uint32_t out = NewVec({9, 9, 9});
  kit::KitCallsClear();
  // The last valid index, the first one past the pool and the largest 16-bit value. The first
  // passes a range check and must be stopped by its missing kit joint; the others must be stopped
  // by their range.
  for (uint32_t index : {unused, uint32_t(slots), 0xFFFFu}) {
    Call(TARN_GUEST_ADDRESS(NativeJointAnchor), {out, index});
    Call(TARN_GUEST_ADDRESS(NativeJointSetAxis), {index, NewVec({1, 0, 0})});
    Call(TARN_GUEST_ADDRESS(NativeJointSetLimitPair), {index, NewVec({0, 0, 0}), NewVec({1, 1, 1})});
    Call(TARN_GUEST_ADDRESS(NativeJointSetFlag), {index, 1u});
    Call(TARN_GUEST_ADDRESS(NativeJointSetBlockAB), {index, NewVec({1, 2, 3}), 1.0f, 2.0f});
    Call(TARN_GUEST_ADDRESS(NativeJointSetDamperCD), {index, 1.0f, 2.0f, 3.0f, 4.0f});
    Call(TARN_GUEST_ADDRESS(NativeJointSetBreakForce), {index, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeJointSetBreakTorque), {index, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeJointRelease), {index});
  }
  EXPECT_EQ(Vec(out), (math::Vec3f{9, 9, 9}));
  EXPECT_TRUE(kit::KitCalls().empty());
}

TEST_F(BodyJointNativesTest, MissingSlotsGiveZeroVectorsAndExistingOnesAreLeft) {
  const uint32_t out = NewVec({9, 9, 9});
  // Slot 0 exists, so the vector is left alone; kJoints is past the end, so it is zeroed. The
  // native writes in the missing case and not otherwise.
  Call(TARN_GUEST_ADDRESS(NativeBodyJointZeroIfMissing), {out, 0u});
  EXPECT_EQ(Vec(out), (math::Vec3f{9, 9, 9}));
  Call(TARN_GUEST_ADDRESS(NativeBodyJointZeroIfMissing), {out, kJoints});
  EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0}));
  for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeBodyJointAxis), TARN_GUEST_ADDRESS(NativeBodyJointAnchor)}) {
    // Refilled on each pass, because the zeros written by the first reader would otherwise satisfy
    // the check on the second.
    math::Store(At<math::Vec3>(out), {9, 9, 9});
    Call(routine, {255u, out});
    EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0}));
  }
  math::Store(At<math::Vec3>(out), {9, 9, 9});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyJointInfo), {kJoints, out}), 0u);
  EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0}));
  EXPECT_EQ(BreakForce(kJoints), kZero);
  // The joints are still in the body; kind 1 alone makes both counts 0.
  At<physics::PhysicsBody>(body_).kind = 1;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyJointCount), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyReleasedJointCount), {}), 0u);
}

TEST_F(BodyJointNativesTest, InfoNamesTheJointsActorSlots) {
  const uint32_t out = NewVec({9, 9, 9});
  // The output packs three numbers as floats: the kit's joint state, then the first and second
  // actor slot. Joint 1 was described with actors 1 and 2, hence y is 1 and z is 2.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyJointInfo), {1u, out}), 1u);
  EXPECT_EQ(Vec(out).x, float(kit::KitJointGetState(KitJoint(1))));
  EXPECT_EQ(Vec(out).y, 1.0f);
  EXPECT_EQ(Vec(out).z, 2.0f);
}

}  // namespace
}  // namespace tarn::natives
