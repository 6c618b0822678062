// The parts that the type word's groups build and tear down: the render object, the 8-byte record,
// the physics representation, the bounds record and the owner link.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/step_order_log.h"
#include "game/math/aabb.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/game_object.h"
#include "game/objects/object_components.h"
#include "game/objects/object_services.h"
#include "game/render/render_object.h"
#include "game/physics/physics_rep.h"
#include "game/physics/physics_side_record.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;
// Checks that the parts of a game object agree with its type word after GameObjectApplyTypeWord
// has moved it from one word to another. The word passed in is the whole wanted state, so a bit
// left out of it asks for that part to be torn down. A part is a heap address kept in a slot of
// the object, with zero for an absent part. The cases therefore compare type bits and slots after
// each call, and look at reference counts where a part holds something shared.
constexpr uint32_t kRecord8 = 0x00000400;

class TypeWordGroupsTest : public test::GameObjectTest {
 protected:
  // The base fixture is set up first and torn down last, so the log is installed only within its
  // lifetime. TearDown puts the earlier log back before calls_ is destroyed; otherwise the
  // installed pointer would outlive the vector.
  void SetUp() override {
    test::GameObjectTest::SetUp();
    previous_ = core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    core::StepOrderLogInstall(previous_);
    test::GameObjectTest::TearDown();
  }
  // The heap block header sits 8 bytes before the payload. The result is the size of the block, so
  // compare it with HeapBlockSizeFor(n) and not with n itself.
  uint32_t BlockSize(uint32_t payload) { return At<core::HeapBlock>(payload - 8).size(); }

  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_ = nullptr;
};

TEST_F(TypeWordGroupsTest, EachPartComesWithItsBitAndGoesWithIt) {
  const struct {
    const char* name;
    uint32_t bit;
    // A member pointer lets one loop check different slots. The three bounds bits share a single
    // slot, because they select different forms of the same record.
    be<uint32_t> GameObject::*slot;
  } cases[] = {
      {"render object", Bits::kRenderObject, &GameObject::render},
      {"8-byte record", kRecord8, &GameObject::record8},
      {"bounds box", Bits::kBoundsBox, &GameObject::bounds},
      {"local box", Bits::kLocalBox, &GameObject::bounds},
      {"oriented bounds", Bits::kOrientedBounds, &GameObject::bounds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewObject(0);
    GameObjectApplyTypeWord(object, c.bit);
    // Masked with the bit under test because a bit may bring others along: oriented bounds also
    // sets the local box and bounds box bits. The later check for zero is unmasked, so those
    // companions have to go too.
    EXPECT_EQ(Object(object).type & c.bit, c.bit);
    EXPECT_NE(uint32_t(Object(object).*c.slot), 0u);
    GameObjectApplyTypeWord(object, 0);
    EXPECT_EQ(Object(object).type, 0u);
    EXPECT_EQ(uint32_t(Object(object).*c.slot), 0u);
  }
}

TEST_F(TypeWordGroupsTest, TheEightByteRecordStartsUnset) {
  const uint32_t object = NewObject(kRecord8);
  const uint8_t* r = &At<uint8_t>(Object(object).record8);
  // Two 32-bit words, the first zero and the second all ones. Comparing bytes makes the check
  // independent of byte order.
  const uint8_t expected[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i], expected[i]) << "byte " << i;
}

TEST_F(TypeWordGroupsTest, TheRenderObjectTakesTheTransformAndTheBounds) {
  const uint32_t object = NewObject(Bits::kPlaced | Bits::kBoundsBox);
  // The transform and the box already exist here, so the new render object has to pick up
  // addresses that were assigned earlier.
  GameObjectApplyTypeWord(object, Bits::kPlaced | Bits::kBoundsBox | Bits::kRenderObject);
  const render::RenderObject& r = At<render::RenderObject>(Object(object).render);
  EXPECT_EQ(r.transform, Object(object).transform);
  EXPECT_EQ(r.bounds, Object(object).bounds);
  EXPECT_NE(r.flags & render::RenderObjectFlags::kPositionOnly, 0u);
  // The render bit stays in the word, which is what keeps the reference r usable after the call.
  // The bounds address is read again from the object because the record behind it is rebuilt.
  GameObjectApplyTypeWord(object, Bits::kPlaced | Bits::kRenderObject | Bits::kOrientedBounds);
  EXPECT_EQ(r.bounds, Object(object).bounds) << "a rebuilt bounds record reaches the render object";
}

TEST_F(TypeWordGroupsTest, ClearingTheRenderObjectDropsTheRenderListFlag) {
  constexpr uint32_t kRenderListFlag = 0x00008000;
  const uint32_t object = NewObject(Bits::kRenderObject | kRenderListFlag);
  EXPECT_EQ(Object(object).type & kRenderListFlag, kRenderListFlag);
  // The word still asks for the list flag and leaves out only the render object bit. The flag
  // cannot stand without that bit, so both end up clear.
  GameObjectApplyTypeWord(object, kRenderListFlag);
  EXPECT_EQ(Object(object).type & (Bits::kRenderObject | kRenderListFlag), 0u);
  EXPECT_EQ(Object(object).render, 0u);
}

TEST_F(TypeWordGroupsTest, ThePhysicsBitHandsItsRepresentationBackOnClear) {
  const uint32_t object = NewObject(Bits::kPhysicsRep);
  // The bit alone creates no representation. The slot stays zero until one is attached, as is done
  // by hand below.
  EXPECT_EQ(Object(object).physics, 0u);
  const uint32_t source = NewZeroed(sizeof(physics::ControllerLinkRecord));
  // Two holders are simulated, so the teardown has to bring the count to 1, giving back one
  // reference and not both.
  At<physics::ControllerLinkRecord>(source).count = 2;
  const uint32_t rep = NewZeroed(sizeof(physics::PhysicsControllerRep));
  At<physics::PhysicsControllerRep>(rep).kind = physics::PhysicsRepKind::kController;
  At<physics::PhysicsControllerRep>(rep).source = source;
  Object(object).physics = rep;
  GameObjectApplyTypeWord(object, Bits::kPlaced | Bits::kFullTransform);
  EXPECT_EQ(Object(object).physics, 0u);
  EXPECT_EQ(At<physics::ControllerLinkRecord>(source).count, 1) << "the representation's reference dropped";
  EXPECT_EQ(Object(object).type, Bits::kPlaced | Bits::kFullTransform);
}

TEST_F(TypeWordGroupsTest, OrientedBoundsAloneStartFromTheDefaultBox) {
  const uint32_t object = NewObject(0);
  // Read before the call, because building a default box moves this coordinate on. Both boxes must
  // start at the old value.
  const float g = BoundsPlacementCoordinate();
  GameObjectApplyTypeWord(object, Bits::kOrientedBounds);
  EXPECT_EQ(Object(object).type, Bits::kOrientedBounds | Bits::kLocalBox | Bits::kBoundsBox);
  ASSERT_NE(Object(object).bounds, 0u);
  EXPECT_EQ(BlockSize(Object(object).bounds), core::HeapBlockSizeFor(sizeof(ObjectBounds)));
  const ObjectBounds& b = At<ObjectBounds>(Object(object).bounds);
  for (const math::Aabb* box : {&b.world, &b.local}) {
    EXPECT_EQ(box->min.x, g);
    EXPECT_EQ(box->min.z, g);
    EXPECT_GT(box->max.y, g);
  }
  const math::Mat4f m = math::Load(b.matrix);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m[i][j], math::kIdentity[i][j]);
  for (uint32_t w : b.tail) EXPECT_EQ(w, 0u);
  EXPECT_GT(BoundsPlacementCoordinate(), g) << "the next default box goes elsewhere";
}

TEST_F(TypeWordGroupsTest, ABoxCarriesOverAsTheLocalBoxAroundThePosition) {
  const uint32_t object = NewObject(Bits::kPlaced | Bits::kBoundsBox);
  // With the position at x = 10, a world box from 9 to 11 becomes a local box from 9 - 10 = -1 to
  // 11 - 10 = 1, while the world box keeps its 9.
  math::Store(At<math::Vec3>(Object(object).transform), {10, 0, 0});
  math::Aabb& box = At<math::Aabb>(Object(object).bounds);
  math::Store(box.min, {9, -1, -1});
  math::Store(box.max, {11, 1, 1});
  const float g = BoundsPlacementCoordinate();
  GameObjectApplyTypeWord(object, Bits::kPlaced | Bits::kLocalBox);
  EXPECT_EQ(BoundsPlacementCoordinate(), g) << "an object with bounds takes no default box";
  const ObjectBounds& b = At<ObjectBounds>(Object(object).bounds);
  // The block is sized from kLocalBoxBoundsBytes and not from the full ObjectBounds, so only the
  // world and local boxes are read through b.
  EXPECT_EQ(BlockSize(Object(object).bounds), core::HeapBlockSizeFor(kLocalBoxBoundsBytes));
  EXPECT_EQ(b.world.min.x, 9.0f);
  EXPECT_EQ(b.local.min.x, -1.0f);
  EXPECT_EQ(b.local.max.x, 1.0f);
}

TEST_F(TypeWordGroupsTest, WithoutTheBoundsBitTheBoundsDependentsGo) {
  const uint32_t object = NewObject(Bits::kBoundsBox | Bits::kOwnerLink | Bits::kRecord216);
  EXPECT_EQ(Object(object).type & Bits::kOwnerLink, Bits::kOwnerLink);
  // Both dependents are requested without the bounds bit. The request is not honoured, and the
  // type ends at zero.
  GameObjectApplyTypeWord(object, Bits::kOwnerLink | Bits::kRecord216);
  EXPECT_EQ(Object(object).type, 0u);
  EXPECT_EQ(Object(object).bounds, 0u);
}

TEST_F(TypeWordGroupsTest, ClearingTheOwnerLinkDestroysItsSlot) {
  const uint32_t object = NewObject(Bits::kBoundsBox | Bits::kOwnerLink);
  const uint32_t held = NewZeroed(8);
  // The count is the 16-bit word at the start of the held record. It begins at 1 for the test's
  // own hold, rises to 2 with the slot, and must return to 1.
  At<be<uint16_t>>(held) = 1;
  const uint32_t slot = NewZeroed(sizeof(RefSlot));
  RefSlotAssign(slot, held);
  EXPECT_EQ(At<be<uint16_t>>(held), 2u);
  Object(object).owner = slot;
  // Two bits are set so that the result shows which one belongs to the link: 0x03 becomes 0x01, so
  // bit 1 goes and bit 0 is left alone.
  Object(object).flags11 = 0x03;
  GameObjectApplyTypeWord(object, Bits::kBoundsBox);
  EXPECT_EQ(Object(object).owner, 0u);
  EXPECT_EQ(At<be<uint16_t>>(held), 1u) << "the slot's count is given back";
  EXPECT_EQ(Object(object).flags11, 0x01);
  EXPECT_EQ(Object(object).type, Bits::kBoundsBox);
}

TEST_F(TypeWordGroupsTest, TheBoundsManagerLetsGoBeforeTheRecordIsFreed) {
  const uint32_t manager = BoundsManagerCreate(kBoundsGrowthFactor);
  ASSERT_NE(manager, 0u);
  const uint32_t object = NewObject(Bits::kPlaced);
  // Eligibility has to be set before the box is gained, since it is the gain that enters the
  // object into the manager.
  Object(object).flags8 = ObjectFlagBits::kBoundsEligible;
  GameObjectApplyTypeWord(object, Bits::kPlaced | Bits::kBoundsBox);
  ASSERT_NE(At<BoundsManager>(manager).object_slots, 0u) << "a defaulted box enters the manager";
  GameObjectApplyTypeWord(object, Bits::kPlaced);
  EXPECT_EQ(Object(object).bounds, 0u);
  const BoundsManager& m = At<BoundsManager>(manager);
  EXPECT_EQ(m.removals, 1u);
}

TEST_F(TypeWordGroupsTest, EveryGroupAtOnceComesAndGoesAgain) {
  const uint32_t object = NewObject(0);
  // Oriented bounds supplies the bounds bit that the owner link depends on. No placement bit is
  // named, yet a transform is expected below, so it comes with the other groups.
  const uint32_t all = Bits::kRenderObject | kRecord8 | Bits::kPhysicsRep | Bits::kOrientedBounds | Bits::kOwnerLink;
  GameObjectApplyTypeWord(object, all);
  GameObjectApplyTypeWord(object, 0);
  // The second build starts from an object that has already been torn down once, so a stale slot
  // or bit from the first round would show here.
  GameObjectApplyTypeWord(object, all);
  for (auto slot : {&GameObject::render, &GameObject::record8, &GameObject::bounds, &GameObject::transform})
    EXPECT_NE(uint32_t(Object(object).*slot), 0u);
  GameObjectApplyTypeWord(object, 0);
  for (auto slot : {&GameObject::render, &GameObject::record8, &GameObject::bounds, &GameObject::transform})
    EXPECT_EQ(uint32_t(Object(object).*slot), 0u);
}

}  // namespace
}  // namespace tarn::objects
