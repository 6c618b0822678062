// The body set natives (the driven body of the current object's physics body) through the VM's
// native call: the carrier selection, one element's pose with its identity fallbacks, the group
// command for every element shape, the mass command of the joint value, the settle factor and the
// overlap bits; objects without a body
// of kind 0 or without a driven body are not written through.
#include "game/natives/body_set_natives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "game/natives/driven_body_natives.h"
#include "game/physics/driven_body.h"
#include "game/physics/physics_body.h"
#include "orvix/physics/kit.h"
#include "tests/game/natives/current_body_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;
using orvix::be;
using physics::DrivenBodyFlags;
using physics::DrivenBodyRecord;

class BodySetNativesTest : public test::CurrentBodyTest {
 protected:
  void SetUp() override {
    CurrentBodyTest::SetUp();
    if (HasFatalFailure()) return;
    body_ = NewBody(current_, {{}});
    Call(TARN_GUEST_ADDRESS(NativeDrivenBodyCreate), {0u});
    ASSERT_NE(Part(), 0u);
    Recording(true);
  }
  uint32_t Part() { return At<physics::PhysicsBody>(body_).part; }
  DrivenBodyRecord& R() { return At<DrivenBodyRecord>(Part()); }
  // Element i gets a kit actor at position with shapes boxes, each with a shape record 0x100 + k.
  uint32_t GiveActor(uint32_t i, math::Vec3f position, uint32_t shapes) {
    const uint32_t actor = test::AddKitDynamicActor(scene_, 1.0f);
    kit::KitActorSetGlobalPosition(actor, {position.x, position.y, position.z});
    while (kit::KitActorGetNbShapes(actor) < shapes) {
      kit::KitShapeDesc box;
      box.type = kit::KitShapeType::kBox;
      box.dimensions = {1, 1, 1};
      kit::KitActorCreateShape(actor, box);
    }
    std::vector<uint32_t> list = kit::KitActorGetShapes(actor);
    for (uint32_t k = 0; k < list.size(); ++k) kit::KitShapeSetUserData(list[k], NewZeroed(108));
    R().actors[i] = actor;
    return actor;
  }

  uint32_t body_ = 0;
};

TEST_F(BodySetNativesTest, ThePoseOfAnElementActorAndTheIdentityWhereThereIsNone) {
  R().element_count = 2;
  GiveActor(1, {1, 2, 3}, 1);
  const uint32_t out = NewZeroed(sizeof(math::Matrix44));
  Call(TARN_GUEST_ADDRESS(NativeGetBodyPose), {out, 1u});
  EXPECT_EQ(float(At<math::Matrix44>(out).m[3][0]), 1.0f);
  EXPECT_EQ(float(At<math::Matrix44>(out).m[3][2]), 3.0f);
  EXPECT_EQ(float(At<math::Matrix44>(out).m[3][3]), 1.0f);
  for (const uint32_t part : {0u, 16u, 255u}) {  // no actor, past the sixteen
    SCOPED_TRACE(part);
    At<math::Matrix44>(out).m[3][0] = 7;
    Call(TARN_GUEST_ADDRESS(NativeGetBodyPose), {out, part});
    EXPECT_EQ(float(At<math::Matrix44>(out).m[3][0]), 0.0f);
    EXPECT_EQ(float(At<math::Matrix44>(out).m[2][2]), 1.0f);
  }
  Call(TARN_GUEST_ADDRESS(NativeGetBodyPose), {0xFFFFFFF0u, 1u});  // nowhere to write: nothing
}

TEST_F(BodySetNativesTest, TheShapeValueGoesToEveryShapeOfEveryElementActor) {
  R().element_count = 3;
  const uint32_t a = GiveActor(0, {0, 0, 0}, 3);
  const uint32_t b = GiveActor(2, {0, 5, 0}, 3);
  R().actors[5] = GiveActor(5, {0, 9, 0}, 1);  // past the element count: not reached
  At<physics::PhysicsCommandList>(list_).words.count = 0;
  Call(TARN_GUEST_ADDRESS(NativeSetBodySetShapeValue), {0x10002u});
  std::vector<uint32_t> want;
  for (const uint32_t actor : {a, b}) {
    for (const uint32_t shape : kit::KitActorGetShapes(actor)) want.push_back(kit::KitShapeGetUserData(shape));
  }
  std::vector<uint32_t> targets;
  for (const test::BodyCommand& c : Posted()) {
    ASSERT_EQ(c.id, 11u);
    targets.push_back(c.words.at(0));
    EXPECT_EQ(c.words.at(1) >> 16, 2u) << "the low 16 bits";
  }
  EXPECT_EQ(targets, want);
}

// The joint value is command 25 (mass from the shapes) for the actor of the first element of the
// id; an id no element has, or an element without an actor, posts nothing.
TEST_F(BodySetNativesTest, TheJointValueGoesToTheActorOfTheFirstElementOfTheId) {
  R().element_count = 3;
  R().element_ids[0] = 4;
  R().element_ids[1] = 7;
  R().element_ids[2] = 7;
  GiveActor(0, {0, 0, 0}, 1);
  const uint32_t first = GiveActor(1, {0, 1, 0}, 1);
  GiveActor(2, {0, 2, 0}, 1);
  R().element_ids[5] = 9;  // past the element count
  GiveActor(5, {0, 3, 0}, 1);
  At<physics::PhysicsCommandList>(list_).words.count = 0;
  Call(TARN_GUEST_ADDRESS(NativeSetBodySetJointValue), {0x107u, 2.5f});
  std::vector<test::BodyCommand> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, 25u);
  EXPECT_EQ(posted[0].words.at(0), first);
  EXPECT_EQ(posted[0].FloatAt(1), 2.5f);
  for (const uint32_t id : {9u, 3u}) {
    SCOPED_TRACE(id);
    Call(TARN_GUEST_ADDRESS(NativeSetBodySetJointValue), {id, 1.0f});
  }
  R().actors[0] = 0;
  Call(TARN_GUEST_ADDRESS(NativeSetBodySetJointValue), {4u, 1.0f});
  EXPECT_EQ(Posted().size(), 1u);
}

TEST_F(BodySetNativesTest, SelectScaleAndTheOverlapBits) {
  Call(TARN_GUEST_ADDRESS(NativeSetBodySetSelect), {0x103u});
  EXPECT_EQ(R().pending_carrier_id, 3u);
  EXPECT_EQ(R().carrier, physics::kDrivenNone);
  Call(TARN_GUEST_ADDRESS(NativeSetBodySetScale), {0.25f});
  EXPECT_EQ(float(R().settle_factor), 0.25f);
  Call(TARN_GUEST_ADDRESS(NativeSetBodySetFlag), {0x100u});
  EXPECT_NE(R().flags & DrivenBodyFlags::kOverlapWanted, 0u);
  Call(TARN_GUEST_ADDRESS(NativeSetBodySetFlag), {0u});
  EXPECT_EQ(R().flags & DrivenBodyFlags::kOverlapWanted, 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetBodySetFlag), {}), 0u);
  R().flags = uint8_t(R().flags | DrivenBodyFlags::kOverlapFound);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetBodySetFlag), {}), 1u);
}

TEST_F(BodySetNativesTest, WithoutAUsableBodyOrDrivenBodyNothingIsWrittenAndReadersAnswerZero) {
  R().flags = DrivenBodyFlags::kOverlapFound;
  const DrivenBodyRecord before = R();
  const uint32_t out = NewZeroed(sizeof(math::Matrix44));
  const auto all = [&] {
    Call(TARN_GUEST_ADDRESS(NativeSetBodySetSelect), {1u});
    Call(TARN_GUEST_ADDRESS(NativeSetBodySetShapeValue), {1u});
    Call(TARN_GUEST_ADDRESS(NativeSetBodySetScale), {9.0f});
    Call(TARN_GUEST_ADDRESS(NativeSetBodySetJointValue), {0u, 9.0f});
    Call(TARN_GUEST_ADDRESS(NativeSetBodySetFlag), {1u});
    Call(TARN_GUEST_ADDRESS(NativeDrivenBodyImpulse), {NewVec({1, 1, 1}), NewVec({1, 1, 1}), 1u});
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetBodySetFlag), {}), 0u);
    Call(TARN_GUEST_ADDRESS(NativeGetBodyPose), {out, 0u});
    EXPECT_EQ(float(At<math::Matrix44>(out).m[0][0]), 1.0f) << "the identity";
  };
  At<physics::PhysicsBody>(body_).kind = 1;  // the linked record is not a body
  all();
  At<physics::PhysicsBody>(body_).kind = 0;
  Object(current_).type = Object(current_).type & ~objects::ObjectTypeBits::kPhysicsRep;
  all();
  EXPECT_EQ(std::memcmp(&R(), &before, sizeof(DrivenBodyRecord)), 0);
  Object(current_).type = Object(current_).type | objects::ObjectTypeBits::kPhysicsRep;
  const uint32_t part = Part();
  At<physics::PhysicsBody>(body_).part = 0;
  all();
  At<physics::PhysicsBody>(body_).part = part;
  EXPECT_EQ(PostedIds().size(), 0u);
}

TEST_F(BodySetNativesTest, AnImpulseFromAVectorThatCannotBeReadIsRefused) {
  const uint32_t v = NewVec({1, 2, 3});
  Call(TARN_GUEST_ADDRESS(NativeDrivenBodyImpulse), {0xFFFFFFF8u, v, 2u});
  Call(TARN_GUEST_ADDRESS(NativeDrivenBodyImpulse), {v, 0u, 2u});
  EXPECT_EQ(R().flags & DrivenBodyFlags::kImpulsePending, 0u);
  EXPECT_NE(R().impulse_element_id, 2u);
  Call(TARN_GUEST_ADDRESS(NativeDrivenBodyImpulse), {v, v, 2u});
  EXPECT_NE(R().flags & DrivenBodyFlags::kImpulsePending, 0u);
  EXPECT_EQ(math::Load(R().impulse_point), (math::Vec3f{1, 2, 3}));
}

}  // namespace
}  // namespace tarn::natives
