// The actor natives by pool index, called as the VM calls them, over the command list and the kit
// over Bullet: which indices name a record (0, past the slots, 0xFFFF, a freed slot, one never
// used, a record without a kit actor), the commands and payloads they post, and the kit's answers.
#include "game/natives/pool_actor_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/natives/current_body.h"
#include "game/objects/creation/shape_volume.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_command_list.h"
#include "orvix/physics/kit.h"
#include "tests/game/natives/current_body_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;
using physics::PhysicsCommandId;

// Slots 0 and 2 are live with masses 2 and 3, slot 1 has a record but no kit actor, and slot 3 is
// freed. The pair 1 and 3 separates natives that need a kit actor from those that need only a
// record.
class PoolActorNativesTest : public test::CurrentBodyTest {
 protected:
  void SetUp() override {
    CurrentBodyTest::SetUp();
    if (HasFatalFailure()) return;
    // Slots 0 to 3: a live actor, one without a kit actor, a live actor, and one freed after use.
    NewBody(current_, {{2.0f}, {.no_kit_actor = true}, {3.0f}, {4.0f}});
    // Read before the slot goes back to the pool, while its record is still valid. The kit actor
    // outlives the slot, and the last test reads its mass through this handle.
    freed_kit_actor_ = KitActor(3);
    ASSERT_TRUE(physics::FixedPoolReturn(State().actor_pool, physics::kActorPoolSlotBytes, actors_[3]));
  }
  // Turns the record address back into a pool index: the distance from the first element, divided
  // by the slot size.
  uint32_t Index(size_t slot) {
    const uint32_t offset = actors_.at(slot) - State().actor_pool - physics::kPoolElementOffset;
    return offset / physics::kActorPoolSlotBytes;
  }

  uint32_t freed_kit_actor_ = 0;
};

// Indices that name no record with a kit actor: past the pool, 0xFFFF, a freed slot, a slot never
// used, the record without a kit actor.
struct NoActor {
  const char* name;
  uint32_t index;
};

// These five setters need both a record and a kit actor; with either missing they post nothing.
// The matching getters answer zero for the same indices.
TEST_F(PoolActorNativesTest, SettersPostOnlyForARecordWithAKitActorAndTakeTheLow16Bits) {
  Recording(true);
  const uint32_t size = NewVec({2, 3, 4});
  const uint32_t live = 0x10000 + Index(0);  // the high bits are not read
  Call(TARN_GUEST_ADDRESS(NativeActorSetMassFromBox), {live, 0u, size, 0.5f});
  // A mass of zero is still posted, with all four values 0. How the kit treats it is checked in
  // the test that runs commands at once.
  Call(TARN_GUEST_ADDRESS(NativeActorSetMass), {live, 0.0f});
  // The second argument enters the product once and the third is cubed, so the order matters: 2 *
  // 0.5³ = 0.25 before the volume factor, whereas swapped values would give 4.
  Call(TARN_GUEST_ADDRESS(NativeActorSetMassFromSphere), {live, 2.0f, 0.5f});
  Call(TARN_GUEST_ADDRESS(NativeActorSetLinearDamping), {live, 0.25f});
  Call(TARN_GUEST_ADDRESS(NativeActorSetAngularDamping), {live, 0.75f});
  // A copy, so it still holds the first five commands after later calls, and its size serves as
  // the expected count at the end of the test.
  const std::vector<test::BodyCommand> posted = Posted();
  ASSERT_EQ(PostedIds(), (std::vector<uint32_t>{26, 26, 26, 37, 38}));
  for (const auto& c : posted) EXPECT_EQ(c.words.at(0), KitActor(0));
  EXPECT_EQ(posted[0].words, (std::vector<uint32_t>{KitActor(0), Bits(12), Bits(12), Bits(12), Bits(12)}))
      << "((4 · 3) · 2) · 0.5, four times";
  EXPECT_EQ(posted[1].words, (std::vector<uint32_t>{KitActor(0), 0, 0, 0, 0}));
  // Multiplied in this order so that the result can be compared exactly; another order could round
  // differently.
  const float sphere = 2.0f * 0.5f * 0.5f * 0.5f * objects::kSphereVolumeFactor;
  EXPECT_EQ(posted[2].FloatAt(1), sphere);
  EXPECT_EQ(posted[3].FloatAt(1), 0.25f);
  EXPECT_EQ(posted[4].FloatAt(1), 0.75f);

  const NoActor cases[] = {{"the slot count", kPoolSlots},    {"0xFFFF", 0xFFFF},
                           {"a freed slot", Index(3)},        {"a slot never used", 9},
                           {"a record without a kit actor", Index(1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorded commands are kept, so each case compares the count before and after its five
    // setters.
    const size_t before = Posted().size();
    Call(TARN_GUEST_ADDRESS(NativeActorSetMassFromBox), {c.index, 0u, size, 0.5f});
    Call(TARN_GUEST_ADDRESS(NativeActorSetMass), {c.index, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeActorSetMassFromSphere), {c.index, 1.0f, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeActorSetLinearDamping), {c.index, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeActorSetAngularDamping), {c.index, 1.0f});
    EXPECT_EQ(Posted().size(), before);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeActorGetMass), {c.index}), kZero);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeActorGetKineticEnergy), {c.index}), kZero);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeActorIsAwakeAndCollidable), {c.index}), 0u);
  }
  // The index is live here, so only the unreadable size at address 8 can stop the post.
  Call(TARN_GUEST_ADDRESS(NativeActorSetMassFromBox), {live, 0u, 8u, 0.5f});
  EXPECT_EQ(Posted().size(), posted.size()) << "a size that cannot be read posts nothing";
}

// NativeActorSetAwake posts for any index and sends actor 0 when there is none. The sleep
// threshold natives post only when a record exists, but send its actor word even if that is 0.
TEST_F(PoolActorNativesTest, WakeSleepAndSleepThresholdsPostWithTheActorWordAsItIs) {
  Recording(true);
  const struct {
    const char* name;
    uint32_t index;
    uint32_t awake;
    uint32_t id, actor;
  } wake[] = {
      {"wakes", Index(0), 1, PhysicsCommandId::kActorWake, KitActor(0)},
      {"the low byte of 0x100 is 0: sleep", Index(0), 0x100, PhysicsCommandId::kActorSleep, KitActor(0)},
      {"past the pool: actor 0", kPoolSlots, 1, PhysicsCommandId::kActorWake, 0},
      {"a freed slot: actor 0, not the freed one", Index(3), 1, PhysicsCommandId::kActorWake, 0},
      {"no kit actor", Index(1), 0, PhysicsCommandId::kActorSleep, 0},
  };
  // The list grows from case to case, so each case looks at the last command.
  for (const auto& c : wake) {
    SCOPED_TRACE(c.name);
    Call(TARN_GUEST_ADDRESS(NativeActorSetAwake), {c.index, c.awake});
    ASSERT_FALSE(Posted().empty());
    EXPECT_EQ(Posted().back().id, c.id);
    EXPECT_EQ(Posted().back().words, std::vector<uint32_t>{c.actor});
  }
  const size_t before = Posted().size();
  // Slot 1 has a record without a kit actor, which is enough here: the command is posted with
  // actor word 0.
  Call(TARN_GUEST_ADDRESS(NativeActorSetSleepLinearVelocity), {Index(1), 0.5f});
  Call(TARN_GUEST_ADDRESS(NativeActorSetSleepAngularVelocity), {Index(2), 0.25f});
  // Index(1) is left out of this list because it does name a record. The eight calls made here
  // must add nothing to the two commands above.
  for (uint32_t none : {uint32_t(kPoolSlots), 0xFFFFu, Index(3), 9u}) {
    Call(TARN_GUEST_ADDRESS(NativeActorSetSleepLinearVelocity), {none, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeActorSetSleepAngularVelocity), {none, 1.0f});
  }
  const std::vector<test::BodyCommand> posted = Posted();
  ASSERT_EQ(posted.size(), before + 2) << "only indices that name a record post";
  EXPECT_EQ(posted[before].id, PhysicsCommandId::kActorSetSleepLinearVelocity);
  EXPECT_EQ(posted[before].words, (std::vector<uint32_t>{0, Bits(0.5f)}));
  EXPECT_EQ(posted[before + 1].id, PhysicsCommandId::kActorSetSleepAngularVelocity);
  EXPECT_EQ(posted[before + 1].words, (std::vector<uint32_t>{KitActor(2), Bits(0.25f)}));
}

// This command carries the address of the pool record, not the kit actor, and is posted even when
// no record is found, with 0 in the record's place.
TEST_F(PoolActorNativesTest, APartMassIsPostedWithoutTestsAndTheRecordOrZero) {
  Recording(true);
  Call(TARN_GUEST_ADDRESS(NativeActorAddPartMass), {Index(2), 0u, 0x105u, 1.5f});
  Call(TARN_GUEST_ADDRESS(NativeActorAddPartMass), {Index(3), 0u, 2u, 1.5f});
  Call(TARN_GUEST_ADDRESS(NativeActorAddPartMass), {0xFFFFu, 0u, 2u, 1.5f});
  const std::vector<test::BodyCommand> posted = Posted();
  ASSERT_EQ(PostedIds(), (std::vector<uint32_t>(3, PhysicsCommandId::kActorAddShapeEntryMass)));
  // Of 0x105 only the low byte 5 is kept. It is stored as a single byte at the start of its
  // big-endian word, which therefore reads 0x05000000.
  EXPECT_EQ(posted[0].words, (std::vector<uint32_t>{state_, actors_[2], current_, 0x05000000u, Bits(1.5f)}));
  EXPECT_EQ(posted[1].words.at(1), 0u) << "a freed slot is no record";
  EXPECT_EQ(posted[2].words.at(1), 0u);
}

// Without recording, each command takes effect during its call, so the kit can be asked right
// after it. The steps build on each other: the energy check needs the mass 5 set before it.
TEST_F(PoolActorNativesTest, RunAtOnceTheKitTakesTheMassesAndAnswers) {
  const uint32_t live = Index(0);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeActorGetMass), {live}), 2.0f);
  // 2 * 3 * 4 * 0.5 = 12, which becomes both the mass and each inertia component.
  Call(TARN_GUEST_ADDRESS(NativeActorSetMassFromBox), {live, 0u, NewVec({2, 3, 4}), 0.5f});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeActorGetMass), {live}), 12.0f);
  EXPECT_EQ(kit::KitActorGetMassSpaceInertiaTensor(KitActor(0)).x, 12.0f);
  Call(TARN_GUEST_ADDRESS(NativeActorSetMass), {live, 0.0f});
  EXPECT_EQ(kit::KitActorGetMassSpaceInertiaTensor(KitActor(0)).y, 12.0f) << "a zero mass leaves the inertia";
  Call(TARN_GUEST_ADDRESS(NativeActorSetMass), {live, 5.0f});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeActorGetMass), {live}), 5.0f);

  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeActorGetKineticEnergy), {live}), 0.0f);
  kit::KitActorSetLinearVelocity(KitActor(0), {2, 0, 0});
  // Half of mass 5 times the speed 2 squared gives 10.
  EXPECT_NEAR(CallFloat(TARN_GUEST_ADDRESS(NativeActorGetKineticEnergy), {live}), 0.5f * 5 * 4, 1e-4f);

  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeActorIsAwakeAndCollidable), {live}), 1u);
  // The same query answers 1 before this call and 0 after it, so the change comes from the sleep
  // state alone.
  Call(TARN_GUEST_ADDRESS(NativeActorSetAwake), {live, 0u});
  EXPECT_TRUE(kit::KitActorIsSleeping(KitActor(0)));
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeActorIsAwakeAndCollidable), {live}), 0u);
  Call(TARN_GUEST_ADDRESS(NativeActorSetAwake), {live, 1u});
  EXPECT_FALSE(kit::KitActorIsSleeping(KitActor(0)));

  Call(TARN_GUEST_ADDRESS(NativeActorSetLinearDamping), {live, 0.25f});
  EXPECT_EQ(kit::KitActorGetLinearDamping(KitActor(0)), 0.25f);
  Call(TARN_GUEST_ADDRESS(NativeActorSetSleepAngularVelocity), {live, 0.125f});
  EXPECT_EQ(kit::KitActorGetSleepAngularVelocity(KitActor(0)), 0.125f);
  // The freed slot's kit actor is never reached through its stale record.
  Call(TARN_GUEST_ADDRESS(NativeActorSetMass), {Index(3), 9.0f});
  // 4 is the mass the fourth actor was made with. A 9 here would mean that the freed slot's old
  // record had been followed.
  EXPECT_EQ(kit::KitActorGetMass(freed_kit_actor_), 4.0f);
}

}  // namespace
}  // namespace tarn::natives
