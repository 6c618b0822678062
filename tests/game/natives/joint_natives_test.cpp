// The joint natives through the VM's native-call path: every kind made between the actor pool's
// first two records and tuned through its record, and the release by slot index.
#include "game/natives/joint_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/physics/joint_settings.h"
#include "tests/support/joint_record_fixture.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;
using physics::PhysicsJointKind;
using test::Near;

class JointNativesTest : public test::JointRecordFixture<test::NativeTest> {
 protected:
  int32_t Create(uint32_t kind) { return int32_t(Call(TARN_GUEST_ADDRESS(NativeJointCreate), {kind})); }
  void Release(uint32_t index) { Call(TARN_GUEST_ADDRESS(NativeJointRelease), {index}); }
  uint32_t NewKitVec(kit::KitVec3 v) { return NewVec({v.x, v.y, v.z}); }
};

TEST_F(JointNativesTest, EachKindIsMadeBetweenTheFirstTwoActorRecordsAndTakesItsSettings) {
  struct Case {
    uint32_t kind;
    uint32_t kit_type;
    bool b_first;
    enum Spring { kNone, kJoint, kEffector } spring;
  } cases[] = {
      {0, kit::KitJointType::kPrismatic, false, Case::kEffector},
      {1, kit::KitJointType::kRevolute, false, Case::kJoint},
      {2, kit::KitJointType::kCylindrical, false, Case::kEffector},
      {3, kit::KitJointType::kSpherical, false, Case::kJoint},
      {4, kit::KitJointType::kPointOnLine, true, Case::kEffector},
      {5, kit::KitJointType::kPointInPlane, true, Case::kNone},
      {6, kit::KitJointType::kDistance, true, Case::kJoint},
      {8, kit::KitJointType::kPrismatic, false, Case::kNone},
      {9, kit::KitJointType::kD6, false, Case::kNone},
      {0x101, kit::KitJointType::kRevolute, false, Case::kJoint},  // the low byte is the kind
  };
  const uint32_t a = NewBody({0, 0, 0});
  const uint32_t b = NewBody({3, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const int32_t index = Create(c.kind);
    ASSERT_GE(index, 0);
    const uint32_t record = Element(uint32_t(index));
    const physics::PhysicsHandle& h = Handle(record);
    const uint32_t joint = h.joint;
    ASSERT_NE(joint, 0u);
    EXPECT_EQ(kit::KitJointGetType(joint), c.kit_type);
    uint32_t first = 0, second = 0;
    kit::KitJointGetActors(joint, &first, &second);
    EXPECT_EQ(first, ActorOf(c.b_first ? b : a));
    EXPECT_EQ(second, ActorOf(c.b_first ? a : b));
    EXPECT_EQ(physics::PhysicsHandleGetBodyA(record), c.b_first ? b : a);

    physics::PhysicsHandleSetVectorB(record, NewKitVec({1, 0.5f, 0.25f}));
    EXPECT_TRUE(Near(kit::KitJointGetGlobalAnchor(joint), {1, 0.5f, 0.25f}));

    physics::PhysicsHandleSetLimits(record, NewKitVec({-10, 5, -0.5f}), NewKitVec({20, 15, 1.5f}));
    const uint32_t low = NewKitVec({7, 7, 7}), high = NewKitVec({7, 7, 7});
    physics::PhysicsHandleGetLimits(record, low, high);
    const math::Vec3f lo = Vec(low), hi = Vec(high);
    switch (c.kit_type) {
      case kit::KitJointType::kRevolute:
        EXPECT_NEAR(lo.x, -10, 1e-3f);
        EXPECT_NEAR(hi.x, 20, 1e-3f);
        break;
      case kit::KitJointType::kSpherical:
        EXPECT_NEAR(lo.x, -10, 1e-3f);
        EXPECT_NEAR(hi.y, 15, 1e-3f);
        break;
      case kit::KitJointType::kDistance:
        EXPECT_EQ(lo.z, 0.0f) << "no negative distance";
        EXPECT_EQ(hi.z, 1.5f);
        break;
      case kit::KitJointType::kPrismatic:
      case kit::KitJointType::kCylindrical:
      case kit::KitJointType::kPointOnLine:
        EXPECT_NEAR(lo.z, -0.5f, 1e-5f);
        EXPECT_NEAR(hi.z, 1.5f, 1e-5f);
        break;
      default:
        EXPECT_EQ(lo, (math::Vec3f{7, 7, 7})) << "no limits to read";
        EXPECT_EQ(hi, (math::Vec3f{7, 7, 7}));
    }

    physics::PhysicsHandleSetFlagA(record, 1);
    physics::PhysicsHandleSetFloatB(record, 12);
    switch (c.spring) {
      case Case::kJoint: {
        kit::KitSpringDesc spring;
        if (c.kit_type == kit::KitJointType::kRevolute) {
          spring = kit::KitRevoluteJointGetSpring(joint);
          EXPECT_EQ(kit::KitRevoluteJointGetFlags(joint) & 4u, 4u);
        } else {
          kit::KitJointDesc d;
          if (c.kit_type == kit::KitJointType::kSpherical) {
            kit::KitSphericalJointSaveToDesc(joint, &d);
            spring = d.twist_spring;
          } else {
            kit::KitDistanceJointSaveToDesc(joint, &d);
            spring = d.spring;
          }
          EXPECT_EQ(d.flags, 7u);
        }
        EXPECT_EQ(spring.spring, 12.0f);
        EXPECT_EQ(uint32_t(h.effector), 0u);
        break;
      }
      case Case::kEffector:
        ASSERT_NE(uint32_t(h.effector), 0u);
        EXPECT_EQ(kit::KitSpringAndDamperEffectorGetLinearSpring(h.effector).max_stretch_force, 12.0f);
        break;
      case Case::kNone:
        EXPECT_EQ(uint32_t(h.effector), 0u);
        break;
    }
    physics::PoolFree84(0, record);
  }
}

TEST_F(JointNativesTest, KindsWithoutAJointStillTakeASlot) {
  NewBody({0, 0, 0});
  NewBody({3, 0, 0});
  for (const uint32_t kind : {7u, 10u, 0xFFu}) {
    SCOPED_TRACE(kind);
    kit::KitCallsClear();
    const int32_t index = Create(kind);
    ASSERT_GE(index, 0);
    EXPECT_EQ(uint32_t(Handle(Element(uint32_t(index))).joint), 0u);
    EXPECT_EQ(KitCallCount(), 0u);
    physics::PoolFree84(0, Element(uint32_t(index)));
  }
}

TEST_F(JointNativesTest, ActorPoolsWithFewerThanTwoSlotsGiveNoBodies) {
  const uint32_t one = physics::FixedPoolCreate(1, physics::kActorPoolSlotBytes);
  System().actor_pool = one;
  actor_pool_ = one;
  const uint32_t a = NewBody({0, 0, 0});
  const int32_t index = Create(PhysicsJointKind::kRevolute);
  ASSERT_GE(index, 0);
  const uint32_t record = Element(uint32_t(index));
  EXPECT_EQ(physics::PhysicsHandleGetBodyA(record), a);
  EXPECT_EQ(physics::PhysicsHandleGetBodyB(record), 0u) << "a joint to the world";

  System().actor_pool = physics::FixedPoolCreate(0, physics::kActorPoolSlotBytes);
  const int32_t none = Create(PhysicsJointKind::kRevolute);
  ASSERT_GE(none, 0) << "the record is taken even when the kit refuses the joint";
  EXPECT_EQ(uint32_t(Handle(Element(uint32_t(none))).joint), 0u);
}

TEST_F(JointNativesTest, AFullPoolGivesMinusOne) {
  NewBody({0, 0, 0});
  NewBody({3, 0, 0});
  for (uint32_t i = 0; i < kElementSlots; ++i) ASSERT_EQ(Create(PhysicsJointKind::kNone), int32_t(i));
  EXPECT_EQ(Create(PhysicsJointKind::kRevolute), -1);
  EXPECT_EQ(Elements().free_count, 0);
}

TEST_F(JointNativesTest, ReleaseBySlotIndexOnce) {
  NewBody({0, 0, 0});
  NewBody({3, 0, 0});
  const int32_t index = Create(PhysicsJointKind::kPrismatic);
  ASSERT_GE(index, 0);
  const uint32_t record = Element(uint32_t(index));
  const uint16_t free_before = Elements().free_count;
  Release(uint32_t(index) + 0x10000);  // a 16-bit index
  EXPECT_EQ(Handle(record).released, 1);
  EXPECT_EQ(uint32_t(Handle(record).joint), 0u);
  EXPECT_EQ(uint32_t(Handle(record).effector), 0u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kJoint), 0u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kEffector), 0u);
  EXPECT_EQ(Elements().free_count, free_before) << "the slot stays taken";

  // A released record is released once; an index past the pool names none.
  const int32_t other = Create(PhysicsJointKind::kRevolute);
  kit::KitCallsClear();
  Release(uint32_t(index));
  Release(uint32_t(kElementSlots));
  Release(0xFFFF);
  EXPECT_EQ(KitCallCount(), 0u);
  EXPECT_EQ(Handle(Element(uint32_t(other))).released, 0);
}

}  // namespace
}  // namespace tarn::natives
