// The accessors of a live joint record: anchor, limits by kind, bodies, break limits, the spring in
// the joint or in the effector, and the limit query; released records and records without a joint
// are left alone.
#include "game/physics/joint_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "game/physics/joint_records.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/joint_record_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using test::Near;

// Drives the accessors of joint records and reads the result back twice where it can: through the
// matching getter and straight from the kit's joint or effector. Vectors pass by heap address, so
// inputs and outputs are allocated for each call. Which component of a vector counts depends on
// the kind: x for hinge and twist angles, y for swing, z for distances and slides. Spring settings
// go to the joint's own spring or to the effector, whichever the kind has. The last test runs the
// simulation to show that the spring acts.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Adds two bodies one unit apart along x, and helpers that turn kit values into heap vectors and
// back. Records are read through their handles each time, since a slot can be returned and built
// anew within a test.
class JointSettingsTest : public test::JointRecordFixture<test::GameObjectTest> {
 protected:
  // The bodies need the scene of the base set-up, so nothing is made if that failed.
  void SetUp() override {
    JointRecordFixture::SetUp();
    if (HasFatalFailure()) return;
    p_ = NewBody({0, 0, 0});
    q_ = NewBody({1, 0, 0});
  }
  uint32_t Make(uint32_t kind) {
    const uint32_t record = PoolAlloc84Init(system_, kind, p_, q_);
    EXPECT_NE(record, 0u);
    return record;
  }
  // Takes a new block on each call, so the low and high vectors of one call never share memory.
  uint32_t NewVec(kit::KitVec3 v) {
    const uint32_t address = NewZeroed(sizeof(math::Vec3));
    math::Store(At<math::Vec3>(address), {v.x, v.y, v.z});
    return address;
  }
  kit::KitVec3 Vec(uint32_t address) {
    const math::Vec3f v = math::Load(At<math::Vec3>(address));
    return {v.x, v.y, v.z};
  }
  uint32_t Joint(uint32_t record) { return Handle(record).joint; }
  uint32_t Effector(uint32_t record) { return Handle(record).effector; }
  // Reads a joint's description back from the kit. Anything not spherical is read as a distance
  // joint, so it must be called with those two kinds alone.
  kit::KitJointDesc Saved(uint32_t record) {
    kit::KitJointDesc d;
    if (kit::KitJointGetType(Joint(record)) == kit::KitJointType::kSpherical) {
      kit::KitSphericalJointSaveToDesc(Joint(record), &d);
    } else {
      kit::KitDistanceJointSaveToDesc(Joint(record), &d);
    }
    return d;
  }
  std::vector<std::pair<kit::KitVec3, float>> Planes(uint32_t record) {
    std::vector<std::pair<kit::KitVec3, float>> planes;
    // The iterator lives in the joint and not in the caller, so without the reset a second listing
    // would start where the last one stopped.
    kit::KitJointResetLimitPlaneIterator(Joint(record));
    // The bound of 16 ends the loop even if the iterator were never to run out.
    while (kit::KitJointHasMoreLimitPlanes(Joint(record)) && planes.size() < 16) {
      kit::KitVec3 n;
      float d = 0;
      if (!kit::KitJointGetNextLimitPlane(Joint(record), &n, &d)) break;
      planes.push_back({n, d});
    }
    return planes;
  }
  void SetLimits(uint32_t record, kit::KitVec3 low, kit::KitVec3 high) {
    PhysicsHandleSetLimits(record, NewVec(low), NewVec(high));
  }
  // GetLimits into vectors that start as sevens.
  std::pair<kit::KitVec3, kit::KitVec3> Limits(uint32_t record) {
    // Sevens tell apart a query that writes nothing from one that writes zeros.
    const uint32_t low = NewVec({7, 7, 7}), high = NewVec({7, 7, 7});
    PhysicsHandleGetLimits(record, low, high);
    return {Vec(low), Vec(high)};
  }

  uint32_t p_ = 0, q_ = 0;
};

// Four ways for a record to have no usable joint: marked as released, made of a kind without one,
// refused by the kit, and a null address. Setters must make no kit call, getters of bodies must
// give 0, and getters of vectors must leave the output as it was.
TEST_F(JointSettingsTest, ReleasedNullAndJointlessRecordsAreLeftAlone) {
  const uint32_t released = Make(PhysicsJointKind::kPrismatic);
  // The joint and effector are still there, so it is the mark itself that must stop the accessors.
  Handle(released).released = 1;
  const uint32_t no_kind = Make(PhysicsJointKind::kNone);
  // This record does have an effector, yet the effector's settings must be ignored too: the
  // missing joint decides.
  const uint32_t refused = PoolAlloc84Init(system_, PhysicsJointKind::kPrismatic, 0, 0);  // effector only
  ASSERT_NE(uint32_t(Handle(refused).effector), 0u);
  const uint32_t v = NewVec({1, 2, 3});
  const std::vector<std::pair<const char*, std::function<void(uint32_t)>>> accessors = {
      {"SetVectorB", [&](uint32_t r) { PhysicsHandleSetVectorB(r, v); }},
      {"SetLimits", [&](uint32_t r) { PhysicsHandleSetLimits(r, v, v); }},
      {"SetFloatE", [&](uint32_t r) { PhysicsHandleSetFloatE(r, 5); }},
      {"SetFloatF", [&](uint32_t r) { PhysicsHandleSetFloatF(r, 5); }},
      {"SetFlagA on", [&](uint32_t r) { PhysicsHandleSetFlagA(r, 1); }},
      {"SetFlagA off", [&](uint32_t r) { PhysicsHandleSetFlagA(r, 0); }},
      {"SetBlock", [&](uint32_t r) { PhysicsHandleSetBlock(r, v); }},
      {"SetFloatA", [&](uint32_t r) { PhysicsHandleSetFloatA(r, 5); }},
      {"SetFloatB", [&](uint32_t r) { PhysicsHandleSetFloatB(r, 5); }},
      {"SetVectorA", [&](uint32_t r) { PhysicsHandleSetVectorA(r, v); }},
      {"SetFloatC", [&](uint32_t r) { PhysicsHandleSetFloatC(r, 5); }},
      {"SetFloatD", [&](uint32_t r) { PhysicsHandleSetFloatD(r, 5); }},
  };
  for (const uint32_t record : {released, no_kind, refused, 0u}) {
    SCOPED_TRACE(record);
    for (const auto& [name, call] : accessors) {
      // Cleared before each accessor, so a failure names the one that made the call.
      kit::KitCallsClear();
      call(record);
      EXPECT_EQ(KitCallCount(), 0u) << name;
    }
    EXPECT_EQ(PhysicsHandleGetBodyA(record), 0u);
    EXPECT_EQ(PhysicsHandleGetBodyB(record), 0u);
    const uint32_t out = NewVec({7, 7, 7});
    PhysicsHandleGetAnchor(record, out);
    EXPECT_EQ(Vec(out), (kit::KitVec3{7, 7, 7}));
    const auto [low, high] = Limits(record);
    EXPECT_EQ(low, (kit::KitVec3{7, 7, 7}));
    EXPECT_EQ(high, (kit::KitVec3{7, 7, 7}));
  }
}

TEST_F(JointSettingsTest, AnchorAndBodies) {
  const uint32_t record = Make(PhysicsJointKind::kRevolute);
  // The anchor is given in world coordinates, and the getter and the kit must agree on it.
  PhysicsHandleSetVectorB(record, NewVec({0.5f, 0.25f, -1}));
  const uint32_t out = NewVec({});
  PhysicsHandleGetAnchor(record, out);
  EXPECT_TRUE(Near(Vec(out), {0.5f, 0.25f, -1}));
  EXPECT_TRUE(Near(kit::KitJointGetGlobalAnchor(Joint(record)), {0.5f, 0.25f, -1}));
  EXPECT_EQ(PhysicsHandleGetBodyA(record), p_);
  EXPECT_EQ(PhysicsHandleGetBodyB(record), q_);
  // The point-on-line joint names body B first.
  const uint32_t line = Make(PhysicsJointKind::kPointOnLine);
  // The getters follow the kit joint's own order, not the order in which the record was made, so
  // here A is q and B is p. Code that needs the original order can't rely on them for this kind.
  EXPECT_EQ(PhysicsHandleGetBodyA(line), q_);
  EXPECT_EQ(PhysicsHandleGetBodyB(line), p_);
  // A joint to the world has no second body.
  const uint32_t world = PoolAlloc84Init(system_, PhysicsJointKind::kRevolute, p_, 0);
  EXPECT_EQ(PhysicsHandleGetBodyA(world), p_);
  // The world is reported as 0, the same answer as for a record without a joint.
  EXPECT_EQ(PhysicsHandleGetBodyB(world), 0u);
}

// The low angle is taken as given, and a high that is not above it is raised to it: 30 and 10
// become 30 and 30. A NaN high fails the comparison as well and ends at 30, so no NaN reaches the
// kit.
TEST_F(JointSettingsTest, RevoluteLimitsAreOrderedAnglesInTheKitsUnit) {
  struct Case {
    const char* name;
    float low, high;
    float kit_low, kit_high;
  } cases[] = {
      {"ordered", -20, 40, -20 * kJointAngleIn, 40 * kJointAngleIn},
      {"high below low", 30, 10, 30 * kJointAngleIn, 30 * kJointAngleIn},
      {"NaN high", 30, kNan, 30 * kJointAngleIn, 30 * kJointAngleIn},
  };
  const uint32_t record = Make(PhysicsJointKind::kRevolute);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLimits(record, {c.low, 0, 0}, {c.high, 0, 0});
    const kit::KitJointLimitPairDesc pair = kit::KitRevoluteJointGetLimits(Joint(record));
    EXPECT_FLOAT_EQ(pair.low.value, c.kit_low);
    EXPECT_FLOAT_EQ(pair.high.value, c.kit_high);
    // Hardness and restitution are not the caller's to choose; each set writes these fixed values
    // along with the angles.
    EXPECT_EQ(pair.low.hardness, kJointOne);
    EXPECT_EQ(pair.high.restitution, kJointNeutral);
    const auto [low, high] = Limits(record);
    EXPECT_NEAR(low.x, c.low, 1e-3f);
    // Compared with the stored angle and not the given one, because the high may have been raised:
    // in the second case it reads 30, not 10.
    EXPECT_NEAR(high.x, c.kit_high * kJointAngleOut, 1e-3f);
    // Zero and not seven: the query writes whole vectors, with the components that the kind does
    // not use set to neutral.
    EXPECT_EQ(low.y, 0.0f);
    EXPECT_EQ(high.z, 0.0f);
  }
}

// The twist takes both x values without ordering them, so 20 and -10 stay that way round. The
// swing has a single limit, the largest of the two y values and neutral: 5 and 30 give 30, 40 and
// 30 give 40, -5 and -1 give 0.
TEST_F(JointSettingsTest, SphericalLimitsTwistAsGivenAndSwingAtLeastNeutral) {
  struct Case {
    const char* name;
    kit::KitVec3 low, high;
    float swing;
  } cases[] = {
      {"swing from high", {-10, 5, 0}, {20, 30, 0}, 30},
      {"swing from low", {-10, 40, 0}, {20, 30, 0}, 40},
      {"both swings negative", {-10, -5, 0}, {20, -1, 0}, 0},
      {"twist low the larger", {20, 0, 0}, {-10, 15, 0}, 15},
  };
  const uint32_t record = Make(PhysicsJointKind::kSpherical);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLimits(record, c.low, c.high);
    const kit::KitJointDesc d = Saved(record);
    EXPECT_FLOAT_EQ(d.twist_limit.low.value, c.low.x * kJointAngleIn);
    EXPECT_FLOAT_EQ(d.twist_limit.high.value, c.high.x * kJointAngleIn);
    EXPECT_FLOAT_EQ(d.swing_limit.value, c.swing * kJointAngleIn);
    EXPECT_EQ(d.flags, 3u) << "limits on from creation";
    const auto [low, high] = Limits(record);
    EXPECT_NEAR(low.x, c.low.x, 1e-3f);
    EXPECT_NEAR(high.x, c.high.x, 1e-3f);
    // The one swing value comes back in the high vector, also when it was the low one that
    // supplied it.
    EXPECT_NEAR(high.y, c.swing, 1e-3f);
    EXPECT_EQ(low.z, 0.0f);
  }
}

// The minimum is settled first and the maximum is then held at or above it. From -1 and -2 the
// minimum becomes 0 and the maximum follows to 0; from 3 and 2 the maximum is raised to 3.
TEST_F(JointSettingsTest, DistanceLimitsKeepTheMinimumNonNegativeAndBelowTheMaximum) {
  struct Case {
    const char* name;
    float low, high;
    float min, max;
  } cases[] = {
      {"ordered", 0.5f, 2, 0.5f, 2},
      {"negative minimum", -1, 2, 0, 2},
      {"low above high", 3, 2, 3, 3},
      {"negative and above high", -1, -2, 0, 0},
  };
  const uint32_t record = Make(PhysicsJointKind::kDistance);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The nines in x and y must have no effect; the query below gives zeros there.
    SetLimits(record, {9, 9, c.low}, {9, 9, c.high});
    const kit::KitJointDesc d = Saved(record);
    EXPECT_EQ(d.min_distance, c.min);
    EXPECT_EQ(d.max_distance, c.max);
    const auto [low, high] = Limits(record);
    EXPECT_EQ(low, (kit::KitVec3{0, 0, c.min}));
    EXPECT_EQ(high, (kit::KitVec3{0, 0, c.max}));
  }
}

TEST_F(JointSettingsTest, SlideLimitsAreTwoPlanesAlongTheAxisAndStretchTheEffector) {
  const uint32_t record = Make(PhysicsJointKind::kPrismatic);
  // The anchor goes first because the limits are measured from it: the planes and the effector's
  // end are placed when the limits are set.
  PhysicsHandleSetVectorB(record, NewVec({0.5f, 0, 0}));
  const kit::KitVec3 axis = kit::KitJointGetGlobalAxis(Joint(record));
  SetLimits(record, {0, 0, -2}, {0, 0, 3});
  const auto [low, high] = Limits(record);
  EXPECT_NEAR(low.z, -2, 1e-5f);
  EXPECT_NEAR(high.z, 3, 1e-5f);
  EXPECT_EQ(low.x, 0.0f);
  const auto planes = Planes(record);
  ASSERT_EQ(planes.size(), 2u);
  // Each plane faces into the allowed travel, so the one at the upper end points down the axis and
  // the one at the lower end points up it.
  EXPECT_TRUE(Near(planes[0].first, {-axis.x, -axis.y, -axis.z})) << "the upper plane faces back";
  EXPECT_TRUE(Near(planes[1].first, axis));
  // The effector runs from the lower end of the travel on the first actor to the anchor on the
  // second.
  uint32_t body0 = 0, body1 = 0;
  kit::KitVec3 pos0, pos1;
  kit::KitSpringAndDamperEffectorGetBodies(Effector(record), &body0, &pos0, &body1, &pos1);
  EXPECT_EQ(body0, ActorOf(p_));
  EXPECT_EQ(body1, ActorOf(q_));
  // The lower limit of -2 is measured along the axis from the anchor at x = 0.5, which gives 0.5 -
  // 2 * axis.x for the first component.
  EXPECT_TRUE(Near(pos0, {0.5f - 2 * axis.x, -2 * axis.y, -2 * axis.z}));
  EXPECT_TRUE(Near(pos1, {0.5f, 0, 0}));
  // Planes add up.
  SetLimits(record, {0, 0, -1}, {0, 0, 1});
  // Setting limits again adds two planes and removes none, so the joint now holds both pairs. A
  // caller changing the limits of a slide can't count on the new ones replacing the old.
  EXPECT_EQ(Planes(record).size(), 4u);
}

// The travel must always reach from the ceiling's side below to the floor's side above the anchor:
// a low over the ceiling is cut to it, a high under the floor is raised to it. So -2 and -3 become
// -2 and the floor, while 1 and 3 become the ceiling and 3. NaN ends at the same bounds.
TEST_F(JointSettingsTest, SlideTravelIsClampedAroundTheAnchor) {
  struct Case {
    const char* name;
    float low, high;
    float lo, hi;
  } cases[] = {
      {"high below the floor", -2, -3, -2, kJointSlideFloor},
      {"low above the ceiling", 1, 3, kJointSlideCeiling, 3},
      {"NaNs", kNan, kNan, kJointSlideCeiling, kJointSlideFloor},
  };
  // Kind 8 is a slide without an effector, so the clamping must not depend on having one to
  // stretch.
  for (const uint32_t kind : {PhysicsJointKind::kPrismatic, PhysicsJointKind::kFixedConnection}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << ": " << c.name);
      // A new record for each case, since planes from an earlier case would stay on the joint and
      // be the ones the query reads.
      const uint32_t record = Make(kind);
      SetLimits(record, {0, 0, c.low}, {0, 0, c.high});
      const auto [low, high] = Limits(record);
      EXPECT_NEAR(low.z, c.lo, 1e-6f);
      EXPECT_NEAR(high.z, c.hi, 1e-6f);
      PoolFree84(0, record);
    }
  }
}

TEST_F(JointSettingsTest, LimitQueryOfSlidesCountsTheFirstTwoPlanes) {
  const uint32_t record = Make(PhysicsJointKind::kPrismatic);
  const uint32_t joint = Joint(record);
  const kit::KitVec3 anchor = kit::KitJointGetGlobalAnchor(joint);
  const kit::KitVec3 x = kit::KitJointGetGlobalAxis(joint);
  // The point t units along the axis from the anchor, so the planes below stand at known positions
  // of the travel.
  auto at = [&](float t) { return kit::KitVec3{anchor.x + t * x.x, anchor.y + t * x.y, anchor.z + t * x.z}; };
  // No planes: neutral.
  auto [low, high] = Limits(record);
  EXPECT_EQ(low, (kit::KitVec3{0, 0, 0}));
  EXPECT_EQ(high, (kit::KitVec3{0, 0, 0}));
  // One plane: the missing one stays neutral and takes part in the choice.
  kit::KitJointAddLimitPlane(joint, x, at(2), 0);
  // The two positions are 2 and the neutral 0 of the missing plane; the smaller is reported as low
  // and the larger as high.
  std::tie(low, high) = Limits(record);
  EXPECT_NEAR(low.z, 0, 1e-6f);
  EXPECT_NEAR(high.z, 2, 1e-5f);
  // A third plane does not count.
  kit::KitJointAddLimitPlane(joint, {-x.x, -x.y, -x.z}, at(-1), 0);
  kit::KitJointAddLimitPlane(joint, x, at(-9), 0);
  // Positions 2 and -1 come from the first two planes and are sorted into -1 and 2. The plane at
  // -9 would have become the low limit if it were counted. The planes' order and facing do not
  // matter to the query.
  std::tie(low, high) = Limits(record);
  EXPECT_NEAR(low.z, -1, 1e-5f);
  EXPECT_NEAR(high.z, 2, 1e-5f);
}

TEST_F(JointSettingsTest, KindsWithoutLimitsAreLeftAlone) {
  for (const uint32_t kind : {PhysicsJointKind::kPointInPlane, PhysicsJointKind::kSixDegrees}) {
    SCOPED_TRACE(kind);
    const uint32_t record = Make(kind);
    kit::KitCallsClear();
    SetLimits(record, {1, 2, 3}, {4, 5, 6});
    // Setting limits on these kinds is ignored without a word to the caller, and the query leaves
    // its output alone, so sevens come back.
    EXPECT_EQ(KitCallCount(), 0u);
    const auto [low, high] = Limits(record);
    EXPECT_EQ(low, (kit::KitVec3{7, 7, 7}));
    EXPECT_EQ(high, (kit::KitVec3{7, 7, 7}));
  }
}

// A limit of neutral or less means unbreakable and is stored as the unbounded value. The smallest
// float above neutral is kept as it is, which places the border exactly.
TEST_F(JointSettingsTest, BreakLimitsAtOrBelowNeutralNeverBreak) {
  struct Case {
    const char* name;
    float value, stored;
  } cases[] = {
      {"neutral", kJointNeutral, kJointUnbounded},
      {"below", -5, kJointUnbounded},
      {"just above", std::nextafter(kJointNeutral, 1.0f), std::nextafter(kJointNeutral, 1.0f)},
      {"plain", 250, 250},
  };
  const uint32_t record = Make(PhysicsJointKind::kRevolute);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Known values in both fields for each case, as the kit sets force and torque together:
    // changing one must read the other and write it back.
    kit::KitJointSetBreakable(Joint(record), 11, 22);
    PhysicsHandleSetFloatE(record, c.value);
    float force = 0, torque = 0;
    kit::KitJointGetBreakable(Joint(record), &force, &torque);
    EXPECT_EQ(force, c.stored);
    // The force setter must leave the torque of 22 in place; the torque setter below must likewise
    // keep the force just stored.
    EXPECT_EQ(torque, 22.0f);
    PhysicsHandleSetFloatF(record, c.value);
    kit::KitJointGetBreakable(Joint(record), &force, &torque);
    EXPECT_EQ(force, c.stored);
    EXPECT_EQ(torque, c.stored);
  }
}

TEST_F(JointSettingsTest, SpringSwitchOfJointsThatCarryOne) {
  const uint32_t revolute = Make(PhysicsJointKind::kRevolute);
  // Switched on beforehand to show that the spring switch changes its own bit and no other: 1
  // becomes 5 and then 1 again.
  kit::KitRevoluteJointSetFlags(Joint(revolute), kit::KitRevoluteJointFlag::kLimitEnabled);
  PhysicsHandleSetFlagA(revolute, 0x100);  // only the low byte counts: off
  EXPECT_EQ(kit::KitRevoluteJointGetFlags(Joint(revolute)), 1u);
  PhysicsHandleSetFlagA(revolute, 1);
  EXPECT_EQ(kit::KitRevoluteJointGetFlags(Joint(revolute)), 5u);
  PhysicsHandleSetFlagA(revolute, 0);
  EXPECT_EQ(kit::KitRevoluteJointGetFlags(Joint(revolute)), 1u);
  for (const uint32_t kind : {PhysicsJointKind::kSpherical, PhysicsJointKind::kDistance}) {
    SCOPED_TRACE(kind);
    const uint32_t record = Make(kind);
    PhysicsHandleSetFlagA(record, 1);
    // The same bit on top of the flags from creation: 3 becomes 7, and off gives 3 back.
    EXPECT_EQ(Saved(record).flags, 7u);
    PhysicsHandleSetFlagA(record, 0);
    EXPECT_EQ(Saved(record).flags, 3u);
  }
}

TEST_F(JointSettingsTest, SpringSwitchOfEffectorJoints) {
  const uint32_t record = Make(PhysicsJointKind::kPrismatic);
  // Values other than zero throughout, so that each field reset by switching off can be seen.
  kit::KitSpringAndDamperEffectorSetLinearSpring(Effector(record), {1, 2, 3, 4, 5});
  kit::KitSpringAndDamperEffectorSetLinearDamper(Effector(record), {1, 2, 3, 4});
  kit::KitCallsClear();
  PhysicsHandleSetFlagA(record, 1);
  EXPECT_EQ(KitCallCount(), 0u) << "on changes nothing";
  // Off is done by overwriting the spring and damper with neutral values. The old numbers are
  // lost, and switching on does not bring them back: they have to be set again.
  PhysicsHandleSetFlagA(record, 0);
  const kit::KitLinearSpring s = kit::KitSpringAndDamperEffectorGetLinearSpring(Effector(record));
  EXPECT_EQ(s.dist_compress_saturate, 0.0f);
  EXPECT_EQ(s.dist_relaxed, 0.0f);
  // The one field that does not go to zero: the stretch distance is left unbounded while its force
  // is zero.
  EXPECT_EQ(s.dist_stretch_saturate, kJointUnbounded);
  EXPECT_EQ(s.max_compress_force, 0.0f);
  EXPECT_EQ(s.max_stretch_force, 0.0f);
  const kit::KitLinearDamper d = kit::KitSpringAndDamperEffectorGetLinearDamper(Effector(record));
  EXPECT_EQ(d.vel_compress_saturate, 0.0f);
  EXPECT_EQ(d.max_stretch_force, 0.0f);
  // The fixed connection has neither spring nor effector.
  const uint32_t fixed = Make(PhysicsJointKind::kFixedConnection);
  kit::KitCallsClear();
  PhysicsHandleSetFlagA(fixed, 0);
  EXPECT_EQ(KitCallCount(), 0u);
}

// The same setters land in different places. On a joint with its own spring, the block's middle
// value is the target, B the stiffness and D the damping. On an effector, the block gives three
// distances, A and B the spring's forces for compression and stretch, and C and D the damper's.
TEST_F(JointSettingsTest, SpringValuesGoToTheJointsSpringOrTheEffector) {
  const uint32_t revolute = Make(PhysicsJointKind::kRevolute);
  const uint32_t spherical = Make(PhysicsJointKind::kSpherical);
  const uint32_t distance = PoolAlloc84Init(system_, PhysicsJointKind::kDistance, p_, 0);
  const uint32_t v = NewVec({4, 30, 8});
  for (const uint32_t r : {revolute, spherical, distance}) {
    PhysicsHandleSetBlock(r, v);
    PhysicsHandleSetFloatB(r, 12);
    PhysicsHandleSetFloatD(r, 3);
  }
  const kit::KitSpringDesc rs = kit::KitRevoluteJointGetSpring(Joint(revolute));
  // Hinge and twist targets are angles and go through the unit factor, so 30 is stored as 30 *
  // kJointAngleIn.
  EXPECT_FLOAT_EQ(rs.target_value, 30 * kJointAngleIn);
  EXPECT_EQ(rs.spring, 12.0f);
  EXPECT_EQ(rs.damper, 3.0f);
  const kit::KitSpringDesc ss = Saved(spherical).twist_spring;
  EXPECT_FLOAT_EQ(ss.target_value, 30 * kJointAngleIn);
  EXPECT_EQ(ss.spring, 12.0f);
  EXPECT_EQ(ss.damper, 3.0f);
  const kit::KitSpringDesc ds = Saved(distance).spring;
  EXPECT_EQ(ds.target_value, 30.0f) << "a length, not scaled";
  EXPECT_EQ(ds.spring, 12.0f);
  EXPECT_EQ(ds.damper, 3.0f);

  // The effector's: rest distances, the force limits and the damper's saturation velocities.
  const uint32_t slide = Make(PhysicsJointKind::kCylindrical);
  // Set before the block on purpose: writing the distances must read the spring first and keep the
  // force of 6.
  PhysicsHandleSetFloatA(slide, 6);
  PhysicsHandleSetBlock(slide, v);
  PhysicsHandleSetFloatB(slide, 12);
  // The middle component is NaN because it has no place in the damper; only x and z may be used.
  PhysicsHandleSetVectorA(slide, NewVec({0.5f, kNan, 0.75f}));
  PhysicsHandleSetFloatC(slide, 7);
  PhysicsHandleSetFloatD(slide, 3);
  const kit::KitLinearSpring s = kit::KitSpringAndDamperEffectorGetLinearSpring(Effector(slide));
  EXPECT_EQ(s.dist_compress_saturate, 4.0f);
  EXPECT_EQ(s.dist_relaxed, 30.0f);
  EXPECT_EQ(s.dist_stretch_saturate, 8.0f);
  EXPECT_EQ(s.max_compress_force, 6.0f) << "kept by the rest values";
  EXPECT_EQ(s.max_stretch_force, 12.0f);
  const kit::KitLinearDamper d = kit::KitSpringAndDamperEffectorGetLinearDamper(Effector(slide));
  EXPECT_EQ(d.vel_compress_saturate, 0.5f);
  EXPECT_EQ(d.vel_stretch_saturate, 0.75f);
  EXPECT_EQ(d.max_compress_force, 7.0f);
  EXPECT_EQ(d.max_stretch_force, 3.0f);

  // The effector-only settings do nothing on a joint without effector.
  kit::KitCallsClear();
  PhysicsHandleSetFloatA(revolute, 6);
  PhysicsHandleSetFloatC(revolute, 6);
  PhysicsHandleSetVectorA(revolute, v);
  // The hinge has a spring of its own but no effector, so these three setters have nowhere to
  // write.
  EXPECT_EQ(KitCallCount(), 0u);
}

// A box on a vertical hinge, kicked round: with the spring on it swings back to where it started,
// without it it keeps turning.
TEST_F(JointSettingsTest, RevoluteSpringSwingsABoxBack) {
  kit::KitActorSetGlobalPosition(ActorOf(p_), {0, 0, 100});  // out of the way
  // Runs one kick from the same start and returns the final angle, with the widest one through the
  // pointer. Both runs set the same spring values, so the switch alone makes the difference.
  auto swing = [&](bool spring, float* widest) {
    kit::KitActorSetGlobalPose(ActorOf(q_), kit::KitPose{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {2, 0, 0}});
    const uint32_t record = PoolAlloc84Init(system_, PhysicsJointKind::kRevolute, q_, 0);
    // The hinge stands at the origin, so the box's angle around it is simply atan2(y, x), starting
    // from 0 at (2, 0, 0).
    PhysicsHandleSetVectorB(record, NewVec({0, 0, 0}));
    PhysicsHandleSetFlagA(record, spring ? 1 : 0);
    PhysicsHandleSetFloatB(record, 40);
    PhysicsHandleSetFloatD(record, 12);
    PhysicsHandleSetBlock(record, NewVec({0, 0, 0}));
    // The two velocities fit a turn about the hinge: 3 radians per second at a distance of 2 gives
    // 6 along y. The joint therefore has no sideways speed to take out at the start.
    kit::KitActorSetLinearVelocity(ActorOf(q_), {0, 6, 0});
    kit::KitActorSetAngularVelocity(ActorOf(q_), {0, 0, 3});
    *widest = 0;
    float angle = 0;
    // 240 steps of 1/60 make 4 seconds, time enough for the sprung box to settle.
    for (int frame = 0; frame < 240; ++frame) {
      kit::KitSceneSimulate(scene_, 1.0f / 60);
      // Waits for the step to finish, so the position read next belongs to it.
      kit::KitSceneFetchResults(scene_, kit::kKitRigidBodyFinished, true);
      const kit::KitVec3 at = kit::KitActorGetGlobalPosition(ActorOf(q_));
      // The angle wraps at half a turn, so the widest value can't pass pi however far the box goes
      // round.
      angle = std::atan2(at.y, at.x);
      *widest = std::max(*widest, std::fabs(angle));
    }
    // The joint must go before the next run, or two hinges would hold the same box and the old
    // spring would still pull.
    PoolFree84(0, record);
    kit::KitActorSetAngularVelocity(ActorOf(q_), {0, 0, 0});
    kit::KitActorSetLinearVelocity(ActorOf(q_), {0, 0, 0});
    return angle;
  };
  float widest = 0;
  const float sprung = swing(true, &widest);
  EXPECT_GT(widest, 0.2f) << "the kick turns it";
  EXPECT_LT(std::fabs(sprung), 0.05f) << "and the spring brings it back";
  // Overwrites the widest angle of the first run. The final angle is printed but not tested, since
  // a box that keeps turning may be anywhere.
  const float free_angle = swing(false, &widest);
  EXPECT_GT(widest, 1.0f) << "without the spring it keeps going (" << free_angle << ")";
}

}  // namespace
}  // namespace tarn::physics
