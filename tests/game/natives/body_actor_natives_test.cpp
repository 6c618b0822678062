// The body actor natives through the VM's native-call path: centre of mass read at once and set,
// moved (from the reading before pending commands) or set in world space by command, sleep
// thresholds, actor-pool indices, the parts test and new actors until the pool is full.
#include "game/natives/body_actor_natives.h"

#include <gtest/gtest.h>

#include <set>

#include "bridge/guest_function.h"
#include "game/natives/current_body.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_command_list.h"
#include "orvix/physics/kit.h"
#include "tests/game/natives/current_body_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;
using physics::PhysicsCommandId;

// Gives the current object a body with two actor slots: slot 0 has a kit actor, slot 1 has a
// record without one. Slot 2 and above do not exist, so the tests can tell a missing kit actor
// from a missing record.
class BodyActorNativesTest : public test::CurrentBodyTest {
 protected:
  void SetUp() override {
    CurrentBodyTest::SetUp();
    // A fatal assertion returns only from the function it is in, so a failure in the base SetUp
    // has to be checked here before building on it.
    if (HasFatalFailure()) return;
    NewBody(current_, {{}, {.no_kit_actor = true}});
  }
  // Inverse of FixedPoolElement: the distance from element 0 divided by the slot size, so a record
  // three slots in gives 3. The record must lie in the actor pool; there is no check for one that
  // does not.
  int32_t PoolIndexOf(uint32_t record) {
    return int32_t((record - physics::FixedPoolElement(State().actor_pool, physics::kActorPoolSlotBytes, 0)) /
                   physics::kActorPoolSlotBytes);
  }
};

TEST_F(BodyActorNativesTest, CentreOfMassIsReadAtOnceAndMovedFromThatReading) {
  // Written straight to the kit, so the natives have a known non-zero reading to start from.
  kit::KitActorSetCMassOffsetLocalPosition(KitActor(0), {1, 2, 3});
  // From here commands stay in the list instead of reaching the kit, which is why the getter below
  // still returns 1, 2, 3 after two moves and a set.
  Recording(true);
  const uint32_t delta = NewVec({0.5f, 0, -1});
  Call(TARN_GUEST_ADDRESS(NativeBodyActorMoveMassCentre), {0u, delta});
  // The repeat shows that moves do not add up while pending. Each posts 1 + 0.5, 2 + 0, 3 - 1,
  // that is 1.5, 2, 2; adding to the first move would give 2, 2, 1.
  Call(TARN_GUEST_ADDRESS(NativeBodyActorMoveMassCentre), {0u, delta});
  Call(TARN_GUEST_ADDRESS(NativeBodyActorSetMassCentreGlobal), {0u, NewVec({7, 8, 9})});
  const uint32_t out = NewVec({0, 0, 0});
  Call(TARN_GUEST_ADDRESS(NativeBodyActorGetMassCentre), {out, 0u});
  EXPECT_EQ(Vec(out), (math::Vec3f{1, 2, 3}));
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 3u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(posted[k].id, PhysicsCommandId::kActorSetMassOffsetLocal);
    EXPECT_EQ(posted[k].words[0], KitActor(0));
    EXPECT_EQ(posted[k].VecAt(1), (math::Vec3f{1.5f, 2, 2})) << "both moves start from one reading";
  }
  EXPECT_EQ(posted[2].id, PhysicsCommandId::kActorSetMassOffsetGlobal);
  EXPECT_EQ(posted[2].VecAt(1), (math::Vec3f{7, 8, 9}));
  // Drops the three queued commands, so the reading that follows can come only from the set made
  // with recording off.
  At<physics::PhysicsCommandList>(list_).words.count = 0;
  Recording(false);
  Call(TARN_GUEST_ADDRESS(NativeBodyActorSetMassCentre), {0u, NewVec({4, 5, 6})});
  Call(TARN_GUEST_ADDRESS(NativeBodyActorGetMassCentre), {out, 0u});
  EXPECT_EQ(Vec(out), (math::Vec3f{4, 5, 6}));
}

TEST_F(BodyActorNativesTest, SleepThresholdsArePosted) {
  Recording(true);
  Call(TARN_GUEST_ADDRESS(NativeBodyActorSetSleepLinearVelocity), {0u, 0.25f});
  // The slot is the low byte of the argument: 0x100 selects slot 0, so the command below names the
  // same kit actor as the first one.
  Call(TARN_GUEST_ADDRESS(NativeBodyActorSetSleepAngularVelocity), {0x100u, 0.5f});
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].id, PhysicsCommandId::kActorSetSleepLinearVelocity);
  // Commands carry floats as raw bits in their words, so the comparison is on bit patterns and is
  // exact.
  EXPECT_EQ(posted[0].words, (std::vector<uint32_t>{KitActor(0), Bits(0.25f)}));
  EXPECT_EQ(posted[1].id, PhysicsCommandId::kActorSetSleepAngularVelocity);
  EXPECT_EQ(posted[1].words, (std::vector<uint32_t>{KitActor(0), Bits(0.5f)}));
}

TEST_F(BodyActorNativesTest, MissingActorsPostNothingAndLeaveTheOutput) {
  Recording(true);
  const uint32_t out = NewVec({9, 9, 9});
  const uint32_t v = NewVec({1, 1, 1});
  // Slot 1 has a record but no kit actor, 2 is the first slot past the body's actors, and 255 is
  // the largest slot a byte can name.
  for (uint32_t slot : {1u, 2u, 255u}) {
    Call(TARN_GUEST_ADDRESS(NativeBodyActorGetMassCentre), {out, slot});
    Call(TARN_GUEST_ADDRESS(NativeBodyActorSetMassCentre), {slot, v});
    Call(TARN_GUEST_ADDRESS(NativeBodyActorMoveMassCentre), {slot, v});
    Call(TARN_GUEST_ADDRESS(NativeBodyActorSetMassCentreGlobal), {slot, v});
    Call(TARN_GUEST_ADDRESS(NativeBodyActorSetSleepLinearVelocity), {slot, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeBodyActorSetSleepAngularVelocity), {slot, 1.0f});
  }
  EXPECT_EQ(Vec(out), (math::Vec3f{9, 9, 9}));
  EXPECT_TRUE(Posted().empty());
  // Slot 1 is not expected to give -1: its record exists and has a pool index even without a kit
  // actor, as the next test shows.
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeActorPoolIndexOfBodyActor), {2u})), -1);
}

TEST_F(BodyActorNativesTest, PoolIndicesAndParts) {
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeActorPoolIndexOfBodyActor), {0u})), PoolIndexOf(actors_[0]));
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeActorPoolIndexOfBodyActor), {1u})), PoolIndexOf(actors_[1]));
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyHasParts), {}), 1u);
  physics::PhysicsBody& b = At<physics::PhysicsBody>(Object(current_).physics);
  // The address of the slot array is what counts as having parts, not what the slots hold.
  b.actor_slots = 0;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyHasParts), {}), 0u);
  // One zeroed slot, so it names no joint, yet a non-zero array address is enough.
  b.joint_slots = NewZeroed(4);  // only joints
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyHasParts), {}), 1u);
  // The joint array is still there; a body of kind 1 answers 0 whatever parts it has.
  b.kind = 1;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyHasParts), {}), 0u);
}

TEST_F(BodyActorNativesTest, NewActorsAreOwnedByTheCurrentObjectUntilThePoolIsFull) {
  std::set<int32_t> indices;
  // Read before the loop, because each creation takes a slot. The fixture's own actors already
  // occupy some, so this is the number left and not the pool's size.
  const uint32_t free = At<physics::FixedPool>(State().actor_pool).free_count;
  for (uint32_t k = 0; k < free; ++k) {
    const int32_t index = int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateActor), {}));
    // Fatal, because a -1 converted to unsigned below would address far outside the pool.
    ASSERT_GE(index, 0) << k;
    const uint32_t record =
        physics::FixedPoolElement(State().actor_pool, physics::kActorPoolSlotBytes, uint32_t(index));
    EXPECT_EQ(uint32_t(At<physics::PhysicsActorRecord>(record).owner), current_);
    EXPECT_NE(uint32_t(At<physics::PhysicsActorRecord>(record).actor), 0u);
    indices.insert(index);
  }
  EXPECT_EQ(indices.size(), free) << "every new record is its own slot";
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateActor), {})), -1);
  // The pool is full, so a record has to be given back before another creation can succeed.
  // Clearing the current object first makes the new record show what owner is stored when there is
  // none.
  SetCurrent(0);
  physics::PhysicsActorRecordFree(
      0, physics::FixedPoolElement(State().actor_pool, physics::kActorPoolSlotBytes, uint32_t(*indices.begin())));
  const int32_t index = int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateActor), {}));
  ASSERT_GE(index, 0);
  EXPECT_EQ(uint32_t(At<physics::PhysicsActorRecord>(
                         physics::FixedPoolElement(State().actor_pool, physics::kActorPoolSlotBytes, uint32_t(index)))
                         .owner),
            0u)
      << "without a current object the owner word is 0";
}

}  // namespace
}  // namespace tarn::natives
