// The joint natives through the VM's native-call path: every kind made between the actor pool's
// first two records and tuned through its record, the release by slot index, and the release by
// index among the joints of the current object's body.
#include "game/natives/joint_natives.h"

#include <gtest/gtest.h>

#include <functional>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/core/game_clock.h"
#include "game/physics/body_definitions.h"
#include "game/physics/joint_settings.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_rep.h"
#include "tests/support/joint_record_fixture.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;
using physics::PhysicsJointKind;
using test::Near;

// Calls the joint natives as a script would and checks the slot record and the kit joint behind
// each returned index. In the first fixture bodies come first, because Create joins whatever the
// first two actor records hold; Element then turns the index into a record address and Handle
// gives the fields that name the kit joint and effector. The second fixture builds a whole body
// with its own joints and releases them by index through the current object. Both releases empty
// the record and mark it released, but leave its pool slot taken.
class JointNativesTest : public test::JointRecordFixture<test::NativeTest> {
 protected:
  // The cast to a signed value turns the failure word 0xFFFFFFFF into -1, so tests can ask for an
  // index of at least 0.
  int32_t Create(uint32_t kind) { return int32_t(Call(TARN_GUEST_ADDRESS(NativeJointCreate), {kind})); }
  void Release(uint32_t index) { Call(TARN_GUEST_ADDRESS(NativeJointRelease), {index}); }
  // The handle functions take vector addresses, so the value is first copied into guest memory.
  uint32_t NewKitVec(kit::KitVec3 v) { return NewVec({v.x, v.y, v.z}); }
};

TEST_F(JointNativesTest, EachKindIsMadeBetweenTheFirstTwoActorRecordsAndTakesItsSettings) {
  // One row for each kind passed to the native. b_first marks the kinds whose kit joint takes the
  // second body as its first actor.
  struct Case {
    uint32_t kind;
    uint32_t kit_type;
    bool b_first;
    // Tells where a spring set through the record ends up: in the kit joint itself, in a separate
    // effector held by the record, or nowhere.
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
  // The order of these two calls matters: a takes the first actor record and b the second, and the
  // expected actor order below rests on that.
  const uint32_t a = NewBody({0, 0, 0});
  const uint32_t b = NewBody({3, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const int32_t index = Create(c.kind);
    ASSERT_GE(index, 0);
    const uint32_t record = Element(uint32_t(index));
    // A reference, not a copy, so that h.effector read after the setters shows what they stored.
    const physics::PhysicsHandle& h = Handle(record);
    const uint32_t joint = h.joint;
    ASSERT_NE(joint, 0u);
    EXPECT_EQ(kit::KitJointGetType(joint), c.kit_type);
    uint32_t first = 0, second = 0;
    kit::KitJointGetActors(joint, &first, &second);
    // For kinds 4, 5 and 6 the pair is swapped: kind 4 expects b's actor first and a's second,
    // while kind 0 expects a and then b.
    EXPECT_EQ(first, ActorOf(c.b_first ? b : a));
    EXPECT_EQ(second, ActorOf(c.b_first ? a : b));
    // The record must follow the same swap as the kit joint, or body A of the record would name
    // the wrong end.
    EXPECT_EQ(physics::PhysicsHandleGetBodyA(record), c.b_first ? b : a);

    // The anchor is read back from the kit, not from the record, which shows that the setter
    // reaches the joint for each kind in the table.
    physics::PhysicsHandleSetVectorB(record, NewKitVec({1, 0.5f, 0.25f}));
    EXPECT_TRUE(Near(kit::KitJointGetGlobalAnchor(joint), {1, 0.5f, 0.25f}));

    // The components differ so that a mix-up shows. The checks below read x for a revolute joint,
    // low x and high y for a spherical one, and z for those that slide or keep a distance.
    physics::PhysicsHandleSetLimits(record, NewKitVec({-10, 5, -0.5f}), NewKitVec({20, 15, 1.5f}));
    // Filled with 7 beforehand, so a getter that writes nothing can be told from one that writes
    // zeros.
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
        // The low limit went in as -0.5 and comes back as 0, while the high limit of 1.5 is kept
        // exactly.
        EXPECT_EQ(lo.z, 0.0f) << "no negative distance";
        EXPECT_EQ(hi.z, 1.5f);
        break;
      // Kinds 0 and 8 both arrive here as prismatic joints. Kind 8 takes limits like kind 0, but
      // gets no effector further down.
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

    // The value 12 is the marker looked for below, either in the joint's spring or in the
    // effector's stretch force.
    physics::PhysicsHandleSetFlagA(record, 1);
    physics::PhysicsHandleSetFloatB(record, 12);
    switch (c.spring) {
      case Case::kJoint: {
        kit::KitSpringDesc spring;
        // A revolute joint gives its spring and flags through getters of their own; the other two
        // kinds have to be saved into a descriptor first.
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
        // A joint that carries its own spring must not also get an effector, or two springs would
        // act on the same pair.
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
    // Gives the slot back before the next kind. The bodies stay, so each row joins the same a and
    // b.
    physics::PoolFree84(0, record);
  }
}

// An index of 0 or more does not prove that a joint exists: these kinds take a record, leave its
// joint at 0 and make no kit call.
TEST_F(JointNativesTest, KindsWithoutAJointStillTakeASlot) {
  NewBody({0, 0, 0});
  NewBody({3, 0, 0});
  for (const uint32_t kind : {7u, 10u, 0xFFu}) {
    SCOPED_TRACE(kind);
    // Drops the calls logged by making the bodies and by the previous round, so the count below
    // covers Create alone.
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
  // The system's pool and the fixture's own copy change together, so that NewBody fills the same
  // pool the native looks in.
  System().actor_pool = one;
  actor_pool_ = one;
  const uint32_t a = NewBody({0, 0, 0});
  // With one slot there is no second actor record, so body B becomes 0 while the joint is still
  // recorded with a as body A.
  const int32_t index = Create(PhysicsJointKind::kRevolute);
  ASSERT_GE(index, 0);
  const uint32_t record = Element(uint32_t(index));
  EXPECT_EQ(physics::PhysicsHandleGetBodyA(record), a);
  EXPECT_EQ(physics::PhysicsHandleGetBodyB(record), 0u) << "a joint to the world";

  // Only the system's pool is replaced here, as no further body is made. Both ends of the joint
  // are now missing.
  System().actor_pool = physics::FixedPoolCreate(0, physics::kActorPoolSlotBytes);
  const int32_t none = Create(PhysicsJointKind::kRevolute);
  ASSERT_GE(none, 0) << "the record is taken even when the kit refuses the joint";
  EXPECT_EQ(uint32_t(Handle(Element(uint32_t(none))).joint), 0u);
}

TEST_F(JointNativesTest, AFullPoolGivesMinusOne) {
  NewBody({0, 0, 0});
  NewBody({3, 0, 0});
  // From an empty pool the indices come out in rising order from 0, and each kind takes exactly
  // one slot.
  for (uint32_t i = 0; i < kElementSlots; ++i) ASSERT_EQ(Create(PhysicsJointKind::kNone), int32_t(i));
  EXPECT_EQ(Create(PhysicsJointKind::kRevolute), -1);
  // The failed call must leave the count at 0; taking one more from this unsigned 16-bit count
  // would wrap it to 65535.
  EXPECT_EQ(Elements().free_count, 0);
}

TEST_F(JointNativesTest, ReleaseBySlotIndexOnce) {
  NewBody({0, 0, 0});
  NewBody({3, 0, 0});
  const int32_t index = Create(PhysicsJointKind::kPrismatic);
  ASSERT_GE(index, 0);
  const uint32_t record = Element(uint32_t(index));
  // Read after Create, so the later comparison shows that the release itself gives no slot back.
  const uint16_t free_before = Elements().free_count;
  // For slot 0 the native receives 0x10000, whose low 16 bits are 0 again, so that slot must be
  // the one released.
  Release(uint32_t(index) + 0x10000);  // a 16-bit index
  EXPECT_EQ(Handle(record).released, 1);
  EXPECT_EQ(uint32_t(Handle(record).joint), 0u);
  EXPECT_EQ(uint32_t(Handle(record).effector), 0u);
  // The live counts show that the kit objects are really gone, not just that the record forgot
  // their handles.
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kJoint), 0u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kEffector), 0u);
  EXPECT_EQ(Elements().free_count, free_before) << "the slot stays taken";

  // A released record is released once; an index past the pool names none.
  const int32_t other = Create(PhysicsJointKind::kRevolute);
  // Cleared after the second joint is made, so that a call logged from here on could come only
  // from the releases.
  kit::KitCallsClear();
  Release(uint32_t(index));
  Release(uint32_t(kElementSlots));
  Release(0xFFFF);
  EXPECT_EQ(KitCallCount(), 0u);
  // Index kElementSlots is the first one past the end. Neither it nor 0xFFFF may wrap round onto a
  // live neighbour.
  EXPECT_EQ(Handle(Element(uint32_t(other))).released, 0);
}

// A started physics system and, as the current object's linked record, a body built from a variant
// of three actors and two joints between them (a revolute and a spherical one).
class JointReleaseVariantTest : public test::NativeTest {
 protected:
  // Valid joint indices are 0 and 1, so this count is also the first invalid index in the last
  // test.
  static constexpr uint32_t kJoints = 2;

  // Builds from the outside in: the clock, world controller and command list are in place before
  // the physics system is created, and the system before the body.
  void SetUp() override {
    NativeTest::SetUp();
    // A fatal assertion in the base set-up returns only from that function, so it has to be asked
    // for here before going on.
    if (HasFatalFailure()) return;
    kit::KitReset();
    const uint32_t clock = NewZeroed(sizeof(core::GameClock));
    At<core::GameClock>(clock).frame_delta = 1.0f / 30.0f;
    *core::g_game_clock = clock;
    *app::kWorldController = NewZeroed(sizeof(app::WorldController));
    *physics::g_physics_command_list = NewZeroed(sizeof(physics::PhysicsCommandList));
    system_ = physics::PhysicsSystemCreate(physics::kActorPoolSlots, physics::kShapePoolSlots,
                                           physics::kElementPoolSlots);
    ASSERT_NE(system_, 0u);
    *physics::g_physics_system = system_;

    const uint32_t definition = physics::Entry20ArrayCreate(1);
    ASSERT_NE(definition, 0u);
    const uint32_t variant = At<physics::BodyDefinition>(definition).variants;
    // Gives the variant three actors and two joints. Its joint entries are read only after this
    // call.
    physics::VariantRecordInit(variant, 3, 0, kJoints);
    const uint8_t kinds[kJoints] = {physics::JointDescriptorKind::kRevolute, physics::JointDescriptorKind::kSpherical};
    for (uint8_t k = 0; k < kJoints; ++k) {
      physics::JointDescriptor& j = At<physics::JointDescriptor>(At<physics::BodyVariant>(variant).joint_entries +
                                                                uint32_t(sizeof(physics::JointDescriptor)) * k);
      j.kind = kinds[k];
      // The joints form a chain: joint 0 links actors 0 and 1, joint 1 links actors 1 and 2.
      j.first_actor = k;
      j.second_actor = uint8_t(k + 1);
    }
    // The description is a zeroed body record in which only the definition is filled in.
    const uint32_t description = NewZeroed(sizeof(physics::PhysicsBody));
    At<physics::PhysicsBody>(description).definition = definition;
    body_ = physics::PhysicsRepCreate(description);
    ASSERT_NE(body_, 0u);
    physics::PhysicsBodyBuildVariant(body_ + physics::kBodyVariantSlotsOffset, definition, 0, current_);
    Object(current_).physics = body_;
    // The link alone is not enough: the release native ignores the body unless this type bit is
    // set too.
    Object(current_).type = Object(current_).type | objects::ObjectTypeBits::kPhysicsRep;
    for (uint32_t k = 0; k < kJoints; ++k) {
      joints_[k] = physics::GetVariantSlotC(body_, uint8_t(k));
      ASSERT_NE(joints_[k], 0u) << k;
      // Both joints must be live at the start, or the later checks for a joint of 0 would pass
      // without any release.
      ASSERT_NE(uint32_t(Handle(joints_[k]).joint), 0u) << k;
    }
  }
  // These globals outlive the fixture, so they are zeroed before the base class tears down, lest a
  // later test follow addresses from this one.
  void TearDown() override {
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

  // Only the index is passed; the native finds the body through the current object.
  void ReleaseVariant(uint32_t index) { Call(TARN_GUEST_ADDRESS(NativeBodyJointRelease), {index}); }
  physics::PhysicsHandle& Handle(uint32_t record) { return At<physics::PhysicsHandle>(record); }
  physics::PhysicsBody& Body() { return At<physics::PhysicsBody>(body_); }
  uint16_t FreeElements() {
    return At<physics::FixedPool>(At<physics::PhysicsSystem>(system_).element_pool).free_count;
  }
  uint32_t LiveJoints() { return kit::KitLiveObjectCount(kit::KitObjectKind::kJoint); }

  uint32_t system_ = 0, body_ = 0;
  uint32_t joints_[kJoints] = {};
};

TEST_F(JointReleaseVariantTest, ReleasesTheBodysJointByIndexOnceAndTheBodyStillReturnsItsSlot) {
  // Both joint slots are already taken at this point, so the final sum can count them as given
  // back.
  const uint16_t free_before = FreeElements();
  const uint32_t kept_joint = Handle(joints_[0]).joint;
  ReleaseVariant(1);
  EXPECT_EQ(Handle(joints_[1]).released, 1);
  EXPECT_EQ(uint32_t(Handle(joints_[1]).joint), 0u);
  EXPECT_EQ(LiveJoints(), 1u);
  EXPECT_EQ(Handle(joints_[0]).released, 0);
  EXPECT_EQ(uint32_t(Handle(joints_[0]).joint), kept_joint);
  EXPECT_EQ(FreeElements(), free_before) << "the slot stays the body's";
  // The body keeps pointing at the released record, which lets its own release find the slot
  // later.
  EXPECT_EQ(physics::GetVariantSlotC(body_, 1), joints_[1]);

  // A released record is released once; the index is a byte.
  kit::KitCallsClear();
  ReleaseVariant(1);
  EXPECT_TRUE(kit::KitCalls().empty());
  // The low byte of 0x100 is 0, so this releases joint 0, the one left alone so far.
  ReleaseVariant(0x100);
  EXPECT_EQ(Handle(joints_[0]).released, 1);
  EXPECT_EQ(LiveJoints(), 0u);

  // The body's release returns both slots without releasing their kit joints again.
  physics::PhysicsBodyRelease(body_);
  // Records that were released earlier must still go back to the pool: the count rises by 2
  // although no joint was live.
  EXPECT_EQ(FreeElements(), free_before + kJoints);
}

TEST_F(JointReleaseVariantTest, NoRecordFoundReleasesNothing) {
  // Has no physics bit and no body, unlike the fixture's object.
  const uint32_t plain = NewObject(objects::ObjectTypeBits::kPlaced);
  const uint32_t definition = Body().definition;
  // Each arrange step breaks one link on the way from the current object to the joint record, or
  // none where the index itself is the bad part.
  struct Case {
    const char* name;
    uint32_t index;
    std::function<void()> arrange;
  } cases[] = {
      {"an index past the joints", kJoints, [] {}},
      {"the last byte index", 0xFF, [] {}},
      {"no current object", 0, [this] { SetCurrent(0); }},
      {"an object without a body", 0, [this, plain] { SetCurrent(plain); }},
      {"a body the type word does not name", 0,
       [this] { Object(current_).type = Object(current_).type & ~objects::ObjectTypeBits::kPhysicsRep; }},
      {"a body without a definition", 0, [this] { Body().definition = 0; }},
      {"a body past its variants", 0, [this] { Body().variant = 1; }},
      {"a body without joint slots", 0, [this] { Body().joint_slots = 0; }},
  };
  // Saved before the loop, since some rows overwrite these fields with 0.
  const uint32_t joint_slots = Body().joint_slots;
  const uint32_t type = Object(current_).type;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    kit::KitCallsClear();
    ReleaseVariant(c.index);
    EXPECT_TRUE(kit::KitCalls().empty());
    for (const uint32_t record : joints_) EXPECT_EQ(Handle(record).released, 0);
    EXPECT_EQ(LiveJoints(), kJoints);
    // Everything is put back after each row. Otherwise a later row would pass because of an
    // earlier break and not its own.
    SetCurrent(current_);
    Object(current_).type = type;
    Body().definition = definition;
    Body().variant = 0;
    Body().joint_slots = joint_slots;
  }
}

}  // namespace
}  // namespace tarn::natives
