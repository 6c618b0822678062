// Joint records from a variant's joint entries, read back from the kit stand-in: the kit type of
// each kind, the actors and their order, the world frame of anchor and axis, the repaired frame,
// the limits and the spring that the gated values switch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "game/physics/body_definitions.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/joint_records.h"
#include "game/physics/joint_settings.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/variant_entry_creation.h"
#include "tests/game/physics/shape_record_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;

// IEEE halves.
constexpr uint16_t kHalfTwo = 0x4000;
constexpr uint16_t kHalfThree = 0x4200;
constexpr uint16_t kHalfMinusThirty = 0xCF80;
constexpr uint16_t kHalfFortyFive = 0x51A0;
constexpr uint16_t kHalfMinusOne = 0xBC00;

class VariantJointCreationTest : public test::ShapeRecordTest {
 protected:
  void SetUp() override {
    ShapeRecordTest::SetUp();
    if (HasFatalFailure()) return;
    actors_ = {NewBareActor({0, 0, 2}), NewBareActor({0, 0, 4})};
    slots_ = NewZeroed(sizeof(VariantSlots));
    const uint32_t array = NewZeroed(8);
    At<be<uint32_t>>(array) = actors_[0];
    At<be<uint32_t>>(array + 4) = actors_[1];
    At<VariantSlots>(slots_).actor_slots = array;
    object_ = NewShapedObject({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}});
  }

  uint32_t NewBareActor(math::Vec3f at) {
    // Turned a quarter about z: its x axis is the world's y.
    const uint32_t pose = NewMatrix({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {at.x, at.y, at.z, 1}});
    return PhysicsActorRecordCreateBare(0, pose);
  }
  // An entry between actors first and second with the identity frame.
  uint32_t NewJointEntry(uint8_t kind, uint8_t first = 0, uint8_t second = 1) {
    const uint32_t entry = NewZeroed(sizeof(JointDescriptor));
    JointDescriptor& e = J(entry);
    e.kind = kind;
    e.first_actor = first;
    e.second_actor = second;
    math::Store(e.frame[0], {1, 0, 0});
    math::Store(e.frame[1], {0, 1, 0});
    math::Store(e.frame[2], {0, 0, 1});
    return entry;
  }
  JointDescriptor& J(uint32_t entry) { return At<JointDescriptor>(entry); }
  uint32_t KitJoint(uint32_t record) { return At<PhysicsHandle>(record).joint; }
  uint16_t FreeElements() { return At<FixedPool>(At<PhysicsSystem>(system_).element_pool).free_count; }
  uint32_t Create(uint32_t entry, uint8_t count = 2) { return JointEntryCreateJoint(slots_, entry, object_, count); }

  std::vector<uint32_t> actors_;
  uint32_t slots_ = 0, object_ = 0;
};

void ExpectNear(kit::KitVec3 a, kit::KitVec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Kind 6 is the record's fixed connection, which the kit holds as a prismatic joint.
TEST_F(VariantJointCreationTest, EachKindMakesItsKitJoint) {
  const struct {
    uint8_t kind;
    uint32_t type;
  } cases[] = {
      {0, kit::KitJointType::kSpherical},   {1, kit::KitJointType::kRevolute}, {2, kit::KitJointType::kCylindrical},
      {3, kit::KitJointType::kPrismatic},   {4, kit::KitJointType::kPointOnLine}, {5, kit::KitJointType::kDistance},
      {6, kit::KitJointType::kPrismatic},   {0x85, kit::KitJointType::kDistance},  // bit 7 is not the kind's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    const uint32_t record = Create(NewJointEntry(c.kind));
    ASSERT_NE(record, 0u);
    ASSERT_NE(KitJoint(record), 0u);
    EXPECT_EQ(kit::KitJointGetType(KitJoint(record)), c.type);
    EXPECT_EQ(At<PhysicsHandle>(record).fixed, c.kind == 6 ? 1 : 0);
  }
  const uint16_t free = FreeElements();
  for (uint8_t kind : {uint8_t(7), uint8_t(0x7F), uint8_t(0xFF)}) {
    EXPECT_EQ(Create(NewJointEntry(kind)), 0u) << int(kind);
  }
  EXPECT_EQ(FreeElements(), free) << "no record taken";
}

TEST_F(VariantJointCreationTest, TheEntrysActorsInItsOrderAndTheWorldPastTheCount) {
  const auto kit_actor = [&](int i) { return uint32_t(At<PhysicsActorRecord>(actors_[i]).actor); };
  const struct {
    const char* name;
    uint8_t first, second, count;
    uint32_t a, b;
  } cases[] = {
      {"second slot first", 1, 0, 2, kit_actor(1), kit_actor(0)},
      {"an index past the count", 0, 7, 2, kit_actor(0), 0},
      {"a slot past a count of 1", 0, 1, 1, kit_actor(0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t record = Create(NewJointEntry(1, c.first, c.second), c.count);
    ASSERT_NE(record, 0u);
    uint32_t a = 0, b = 0;
    kit::KitJointGetActors(KitJoint(record), &a, &b);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
}

// The frame is the entry's rows × the first actor's pose; the anchor stands off the node's world
// position along it.
TEST_F(VariantJointCreationTest, AnchorAndAxisFollowTheFirstActorsFrame) {
  const uint32_t entry = NewJointEntry(1);
  math::Store(J(entry).anchor, {1.0f, 0.0f, 2.0f});
  const uint32_t record = Create(entry);
  ASSERT_NE(record, 0u);
  // The actor's x axis is the world's y; the node (none: the identity) stands at the object's (5, 0, 0).
  ExpectNear(kit::KitJointGetGlobalAxis(KitJoint(record)), {0, 1, 0});
  ExpectNear(kit::KitJointGetGlobalAnchor(KitJoint(record)), {5, 1, 2});

  // A first actor beyond the count: the world's frame.
  const uint32_t world = Create(NewJointEntry(1, 9, 1));
  ASSERT_NE(world, 0u);
  ExpectNear(kit::KitJointGetGlobalAxis(KitJoint(world)), {1, 0, 0});
}

TEST_F(VariantJointCreationTest, ADegenerateFrameIsRepairedInTheEntry) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    math::Vec3f rows[3];
    bool repaired;
  } cases[] = {
      {"all zero", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, true},
      {"a short third row", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1e-7f}}, true},
      {"a NaN row is not short", {{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = NewJointEntry(1);
    for (int r = 0; r < 3; ++r) math::Store(J(entry).frame[r], c.rows[r]);
    ASSERT_NE(Create(entry), 0u);
    const math::Vec3f expected[3] = {{0, 0, 1}, {0, 1, 0}, {kJointFrameThirdRow, 0, 0}};
    for (int r = 0; r < 3; ++r) {
      const math::Vec3f row = math::Load(J(entry).frame[r]);
      const math::Vec3f want = c.repaired ? expected[r] : c.rows[r];
      for (int k = 0; k < 3; ++k) {
        const float got = (&row.x)[k], w = (&want.x)[k];
        if (std::isnan(w)) {
          EXPECT_TRUE(std::isnan(got)) << r << k;
        } else {
          EXPECT_EQ(got, w) << r << k;
        }
      }
    }
  }
  // The repaired frame's first row, (0, 0, 1), turned by the actor, is the axis.
  const uint32_t entry = NewJointEntry(1);
  for (int r = 0; r < 3; ++r) math::Store(J(entry).frame[r], {0, 0, 0});
  const uint32_t record = Create(entry);
  ASSERT_NE(record, 0u);
  ExpectNear(kit::KitJointGetGlobalAxis(KitJoint(record)), {0, 0, 1});
}

TEST_F(VariantJointCreationTest, AFullElementPoolMakesNothingAndLeavesTheEntry) {
  while (PoolAlloc84Init(system_, PhysicsJointKind::kNone, 0, 0) != 0) {
  }
  const uint32_t entry = NewJointEntry(1);
  for (int r = 0; r < 3; ++r) math::Store(J(entry).frame[r], {0, 0, 0});
  const uint32_t joints = kit::KitLiveObjectCount(kit::KitObjectKind::kJoint);
  EXPECT_EQ(Create(entry), 0u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kJoint), joints);
  EXPECT_EQ(math::Load(J(entry).frame[0]).x, 0.0f) << "not placed, so not repaired";
}

// Both actors past the count are the world: the kit makes no joint, and the record it leaves takes
// none of the entry's settings (a sliding kind's effector gets no spring either).
TEST_F(VariantJointCreationTest, ARecordTheKitMadeNoJointForTakesNoSettings) {
  const uint32_t entry = NewJointEntry(3, 5, 6);
  J(entry).vector_b[2] = kHalfTwo;
  J(entry).value_e = kHalfTwo;
  J(entry).gated_a = kHalfThree;
  const uint32_t joints = kit::KitLiveObjectCount(kit::KitObjectKind::kJoint);
  kit::KitCallsClear();  // the test environment records every call
  const uint32_t record = Create(entry);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(KitJoint(record), 0u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kJoint), joints);
  for (const kit::KitCall& call : kit::KitCalls()) {
    const std::string_view name = call.call;
    EXPECT_FALSE(name.starts_with("Joint") || name.starts_with("SpringAndDamperEffector")) << name;
  }
}

TEST_F(VariantJointCreationTest, LimitsAndBreakingFromTheHalves) {
  const uint32_t entry = NewJointEntry(1);
  J(entry).vector_a[0] = kHalfMinusThirty;
  J(entry).vector_b[0] = kHalfFortyFive;
  J(entry).value_e = kHalfTwo;
  const uint32_t record = Create(entry);
  ASSERT_NE(record, 0u);
  const kit::KitJointLimitPairDesc limits = kit::KitRevoluteJointGetLimits(KitJoint(record));
  EXPECT_NEAR(limits.low.value, -30.0f * kJointAngleIn, 1e-5f);
  EXPECT_NEAR(limits.high.value, 45.0f * kJointAngleIn, 1e-5f);
  float force = 0, torque = 0;
  kit::KitJointGetBreakable(KitJoint(record), &force, &torque);
  EXPECT_EQ(force, 2.0f);
  EXPECT_EQ(torque, kJointUnbounded) << "a zero half: never breaks";
}

TEST_F(VariantJointCreationTest, TheGatedValuesSwitchTheSpring) {
  struct Case {
    const char* name;
    uint16_t gated[4];  // a, b, c, d
    bool on;
  } cases[] = {
      {"all zero", {0, 0, 0, 0}, false},
      {"all negative", {kHalfMinusOne, kHalfMinusOne, kHalfMinusOne, kHalfMinusOne}, false},
      {"only the first positive", {kHalfTwo, 0, 0, kHalfThree}, true},
      {"only the last positive", {0, kHalfTwo, 0, kHalfThree}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = NewJointEntry(1);
    JointDescriptor& e = J(entry);
    e.gated_a = c.gated[0];
    e.gated_b = c.gated[1];
    e.gated_c = c.gated[2];
    e.gated_d = c.gated[3];
    math::Store(e.block, {0.0f, 90.0f, 0.0f});
    const uint32_t record = Create(entry);
    ASSERT_NE(record, 0u);
    const uint32_t flags = kit::KitRevoluteJointGetFlags(KitJoint(record));
    EXPECT_EQ((flags & kit::KitRevoluteJointFlag::kSpringEnabled) != 0, c.on);
    const kit::KitSpringDesc s = kit::KitRevoluteJointGetSpring(KitJoint(record));
    if (c.on) {
      EXPECT_EQ(s.spring, c.gated[1] == 0 ? 0.0f : 2.0f);
      EXPECT_EQ(s.damper, 3.0f);
      EXPECT_NEAR(s.target_value, 90.0f * kJointAngleIn, 1e-5f);
    } else {
      EXPECT_EQ(s.spring, 0.0f) << "the values are not applied";
      EXPECT_EQ(s.damper, 0.0f);
      EXPECT_EQ(s.target_value, 0.0f);
    }
  }
}

// Sliding kinds keep their spring in the effector: the gated values and both vectors reach it.
TEST_F(VariantJointCreationTest, ASlidingJointsSpringIsItsEffectors) {
  const uint32_t entry = NewJointEntry(3);
  JointDescriptor& e = J(entry);
  e.gated_a = kHalfTwo;
  e.gated_c = kHalfThree;
  math::Store(e.block, {0.25f, 0.5f, 0.75f});
  math::Store(e.vector_set_a, {1.5f, 9.0f, 2.5f});
  const uint32_t record = Create(entry);
  ASSERT_NE(record, 0u);
  const uint32_t effector = At<PhysicsHandle>(record).effector;
  ASSERT_NE(effector, 0u);
  const kit::KitLinearSpring spring = kit::KitSpringAndDamperEffectorGetLinearSpring(effector);
  EXPECT_EQ(spring.max_compress_force, 2.0f);
  EXPECT_EQ(spring.dist_relaxed, 0.5f);
  const kit::KitLinearDamper damper = kit::KitSpringAndDamperEffectorGetLinearDamper(effector);
  EXPECT_EQ(damper.max_compress_force, 3.0f);
  EXPECT_EQ(damper.vel_compress_saturate, 1.5f);
  EXPECT_EQ(damper.vel_stretch_saturate, 2.5f);
}

}  // namespace
}  // namespace tarn::physics
