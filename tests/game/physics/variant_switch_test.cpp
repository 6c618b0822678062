// The variant switch on the stand-in's actors: a split hands each new actor the velocities of its
// ancestor, a merge the mass-weighted means level by level; out-of-range chains and merges past
// the working tables are refused before anything is built.
#include "game/physics/variant_switch.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/physics/body_definitions.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_rep.h"
#include "tests/game/physics/shape_record_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;

class VariantSwitchTest : public test::ShapeRecordTest {
 protected:
  void SetUp() override {
    ShapeRecordTest::SetUp();
    if (HasFatalFailure()) return;
    object_ = NewShapedObject();
    AddEntry(object_, ShapeEntryKind::kSphere, {0, 0, 0, 0.25f});
  }

  // One variant per list of parent indices; every actor dynamic with a sphere of its own.
  void Define(const std::vector<std::vector<uint8_t>>& parents) {
    definition_ = Entry20ArrayCreate(uint8_t(parents.size()));
    ASSERT_NE(definition_, 0u);
    for (size_t k = 0; k < parents.size(); ++k) {
      const uint8_t n = uint8_t(parents[k].size());
      const uint32_t v = VariantAt(uint8_t(k));
      VariantRecordInit(v, n, n, 0);
      for (uint8_t i = 0; i < n; ++i) {
        At<ActorDescriptor>(At<BodyVariant>(v).actor_entries + 16u * i).parent = parents[k][i];
        At<ShapeDescriptorEntry>(At<BodyVariant>(v).shape_entries + 12u * i).actor = i;
      }
    }
    const uint32_t description = NewZeroed(sizeof(PhysicsBody));
    At<PhysicsBody>(description).definition = definition_;
    body_ = PhysicsRepCreate(description);
    ASSERT_NE(body_, 0u);
  }
  uint32_t VariantAt(uint8_t k) { return At<BodyDefinition>(definition_).variants + 20u * k; }
  uint32_t Slots() const { return body_ + kBodyVariantSlotsOffset; }
  PhysicsBody& B() { return At<PhysicsBody>(body_); }
  uint32_t Actor(uint32_t i) { return At<PhysicsActorRecord>(At<be<uint32_t>>(B().actor_slots + 4 * i)).actor; }
  void Switch(uint8_t to) { PhysicsBodySwitchVariant(Slots(), definition_, to, object_); }
  void Move(uint32_t i, kit::KitVec3 linear, kit::KitVec3 angular, float mass = 1.0f) {
    kit::KitActorSetLinearVelocity(Actor(i), linear);
    kit::KitActorSetAngularVelocity(Actor(i), angular);
    kit::KitActorSetMass(Actor(i), mass);
  }
  static ::testing::AssertionResult Near(kit::KitVec3 got, kit::KitVec3 want) {
    const float tol = 1e-5f;
    if (std::fabs(got.x - want.x) > tol || std::fabs(got.y - want.y) > tol || std::fabs(got.z - want.z) > tol) {
      return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ")";
    }
    return ::testing::AssertionSuccess();
  }
  uint16_t FreeActors() { return At<FixedPool>(At<PhysicsSystem>(system_).actor_pool).free_count; }

  uint32_t object_ = 0, definition_ = 0, body_ = 0;
};

// Variant 2's actors reach the old actors through variant 1's crossed links: 0 -> 0 -> 1,
// 1 -> 1 -> 0, 2 -> 0 -> 1.
TEST_F(VariantSwitchTest, ASplitHandsEachNewActorItsAncestorsVelocities) {
  Define({{0, 0}, {1, 0}, {0, 1, 0}});
  Switch(0);
  ASSERT_EQ(B().variant, 0);
  Move(0, {1, 2, 3}, {0.1f, 0.2f, 0.3f});
  Move(1, {-4, 5, -6}, {0.4f, -0.5f, 0.6f});
  const uint32_t old0 = Actor(0), old1 = Actor(1);
  Switch(2);
  EXPECT_EQ(B().variant, 2);
  const kit::KitVec3 lin[2] = {{1, 2, 3}, {-4, 5, -6}}, ang[2] = {{0.1f, 0.2f, 0.3f}, {0.4f, -0.5f, 0.6f}};
  const int ancestor[3] = {1, 0, 1};
  for (uint32_t j = 0; j < 3; ++j) {
    ASSERT_NE(Actor(j), 0u) << j;
    EXPECT_TRUE(Near(kit::KitActorGetLinearVelocity(Actor(j)), lin[ancestor[j]])) << j;
    EXPECT_TRUE(Near(kit::KitActorGetAngularVelocity(Actor(j)), ang[ancestor[j]])) << j;
  }
  EXPECT_EQ(kit::KitActorGetUserData(old0) | kit::KitActorGetUserData(old1), 0u) << "the old actors are released";
  EXPECT_EQ(At<BodyVariant>(VariantAt(2)).last_built, Slots()) << "not the stack block it was built in";
}

// Variant 2 (masses 1, 3, 2) merges into variant 1 (means 2 and 2), then into variant 0: the second
// level weighs with the first level's mean masses, not its sums.
TEST_F(VariantSwitchTest, AMergeTakesMassWeightedMeansLevelByLevel) {
  Define({{0}, {0, 0}, {0, 0, 1}});
  Switch(2);
  Move(0, {4, 0, 0}, {0, 0, 0}, 1);
  Move(1, {0, 0, 0}, {0, 0, 0}, 3);
  Move(2, {0, 6, 0}, {0, 0, 3}, 2);
  Switch(1);
  EXPECT_TRUE(Near(kit::KitActorGetLinearVelocity(Actor(0)), {1, 0, 0}));
  EXPECT_TRUE(Near(kit::KitActorGetLinearVelocity(Actor(1)), {0, 6, 0}));
  EXPECT_TRUE(Near(kit::KitActorGetAngularVelocity(Actor(1)), {0, 0, 3}));

  Switch(2);
  Move(0, {4, 0, 0}, {0, 0, 0}, 1);
  Move(1, {0, 0, 0}, {0, 0, 0}, 3);
  Move(2, {0, 6, 0}, {0, 0, 3}, 2);
  Switch(0);
  EXPECT_EQ(B().variant, 0);
  EXPECT_TRUE(Near(kit::KitActorGetLinearVelocity(Actor(0)), {0.5f, 3, 0}));
  EXPECT_TRUE(Near(kit::KitActorGetAngularVelocity(Actor(0)), {0, 0, 1.5f}));
}

// A parent that no child names keeps what the old actor of its index held.
TEST_F(VariantSwitchTest, AParentWithoutChildrenKeepsItsOwnSlot) {
  Define({{0, 0}, {0, 0}});
  Switch(1);
  Move(0, {1, 0, 0}, {0, 0, 0});  // both children go to parent 0
  Move(1, {2, 0, 0}, {0, 0, 1});
  Switch(0);
  EXPECT_TRUE(Near(kit::KitActorGetLinearVelocity(Actor(0)), {1.5f, 0, 0}));
  EXPECT_TRUE(Near(kit::KitActorGetLinearVelocity(Actor(1)), {2, 0, 0}));
  EXPECT_TRUE(Near(kit::KitActorGetAngularVelocity(Actor(1)), {0, 0, 1}));
}

TEST_F(VariantSwitchTest, AnEmptyBodyIsBuiltStraightIntoTheNewVariant) {
  Define({{0}, {0, 0}});
  At<PhysicsCommandList>(list_).recording = 1;
  Switch(1);
  EXPECT_EQ(B().variant, 1);
  ASSERT_NE(B().actor_slots, 0u);
  const core::U32Vector& words = At<PhysicsCommandList>(list_).words;
  for (uint32_t i = 0; i < uint32_t(words.count);) {
    const uint32_t id = At<be<uint32_t>>(words.data + 4 * i);
    EXPECT_NE(id, PhysicsCommandId::kActorSetLinearVelocity);
    EXPECT_NE(id, PhysicsCommandId::kActorSetAngularVelocity);
    i += 1 + PhysicsCommandWords(id);
  }
  At<PhysicsCommandList>(list_).recording = 0;
  const uint32_t slots = B().actor_slots;
  Switch(1);
  EXPECT_EQ(B().actor_slots, slots) << "the same index does nothing";
}

// Refused before anything is built or read: the body keeps its variant and its actors.
TEST_F(VariantSwitchTest, OutOfRangeChainsAndOversizedMergesAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> parents;
    uint8_t from, to;
  };
  const std::vector<uint8_t> wide(kVariantMergeActorLimit + 1, 0);
  const Case cases[] = {
      {"an ancestor past the old actors", {{0}, {0, 1}}, 0, 1},
      {"a link past the middle variant's actors", {{0, 0}, {0}, {3}}, 0, 2},
      {"a merge into a variant past the tables", {wide, {0}}, 1, 0},
  };
  for (const Case& c : cases) {
    Define(c.parents);
    Switch(c.from);
    const uint32_t slots = B().actor_slots, first = Actor(0);
    const uint16_t free = FreeActors();
    Switch(c.to);
    EXPECT_EQ(B().variant, c.from) << c.name;
    EXPECT_EQ(B().actor_slots, slots) << c.name;
    EXPECT_EQ(kit::KitActorGetUserData(first), At<be<uint32_t>>(slots)) << c.name;
    EXPECT_EQ(FreeActors(), free) << c.name << ": nothing was built";
  }
}

}  // namespace
}  // namespace tarn::physics
