// Contact switches between actor pairs and the identity transform of new objects.
#include "game/physics/collision_filters.h"

#include <gtest/gtest.h>

#include "game/physics/physics_body.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;

// Each test gets a fresh kit with one scene, and a zeroed PhysicsSystem in which just the scene
// handle is filled in.
class CollisionFiltersTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    kit::KitReset();
    scene_ = kit::KitSdkCreateScene(kit::KitSdkGetSingleton(), kit::KitSceneDesc{});
    ASSERT_NE(scene_, 0u);
    system_ = NewZeroed(sizeof(PhysicsSystem));
    At<PhysicsSystem>(system_).scene = scene_;
  }
  void TearDown() override {
    kit::KitReset();
    GameObjectTest::TearDown();
  }
  // An actor record whose static kit actor has shapes boxes.
  uint32_t ActorRecord(int shapes) {
    // The description has no body, which makes the actor static. With 0 shapes no kit actor is
    // created at all and the record keeps the handle 0, the case of an actor without shapes.
    kit::KitActorDesc desc;
    kit::KitShapeDesc box;
    box.type = kit::KitShapeType::kBox;
    for (int i = 0; i < shapes; ++i) desc.shapes.push_back(box);
    const uint32_t record = NewZeroed(sizeof(PhysicsActorRecord));
    At<PhysicsActorRecord>(record).actor = shapes == 0 ? 0 : kit::KitSceneCreateActor(scene_, desc);
    return record;
  }
  uint32_t scene_ = 0;
  uint32_t system_ = 0;
};

TEST_F(CollisionFiltersTest, EveryShapePairTakesTheSwitch) {
  const uint32_t a = ActorRecord(2);
  const uint32_t b = ActorRecord(3);
  const auto shapes_a = kit::KitActorGetShapes(At<PhysicsActorRecord>(a).actor);
  const auto shapes_b = kit::KitActorGetShapes(At<PhysicsActorRecord>(b).actor);
  // Two shapes against three make six pairs. 0 must set the ignore flag on all six, and 1 must
  // bring each back to no flags.
  ActorPairCollisionSet(system_, a, b, 0);
  for (uint32_t sa : shapes_a) {
    for (uint32_t sb : shapes_b) EXPECT_EQ(kit::KitSceneGetShapePairFlags(scene_, sa, sb), kit::KitContactPairFlag::kIgnorePair);
  }
  ActorPairCollisionSet(system_, a, b, 1);
  for (uint32_t sa : shapes_a) {
    for (uint32_t sb : shapes_b) EXPECT_EQ(kit::KitSceneGetShapePairFlags(scene_, sa, sb), 0u);
  }
}

TEST_F(CollisionFiltersTest, AnActorWithoutShapesChangesNoPair) {
  const uint32_t a = ActorRecord(1);
  const uint32_t none = ActorRecord(0);
  // Forgets the calls that created the actor, so the log holds just what the two switches do. The
  // empty record is tried on both sides, since either shape list may be the one that runs out.
  kit::KitCallsClear();
  ActorPairCollisionSet(system_, a, none, 0);
  ActorPairCollisionSet(system_, none, a, 0);
  for (const kit::KitCall& c : kit::KitCalls()) EXPECT_STRNE(c.call, "SceneSetShapePairFlags");
}

TEST_F(CollisionFiltersTest, TransformResetWritesTheIdentityOnlyIntoAMatrix) {
  const uint32_t full = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  // Fills the matrix with 2 to 17, so no element holds a 0 or 1 beforehand and each one must
  // really be written.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) Matrix(full).m[r][c] = float(r * 4 + c + 2);
  }
  ObjectTransformReset(full);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(float(Matrix(full).m[r][c]), r == c ? 1.0f : 0.0f) << r << c;
  }

  const uint32_t placed = NewObject(objects::ObjectTypeBits::kPlaced);
  // An object without the full-transform bit has just a position at its transform address. Writing
  // an identity there would replace the position and run on past its 12 bytes.
  At<math::Vec3>(Object(placed).transform) = {3.0f, 4.0f, 5.0f};
  ObjectTransformReset(placed);
  EXPECT_EQ(Position(placed).x, 3.0f);
  EXPECT_EQ(Position(placed).z, 5.0f);
}

}  // namespace
}  // namespace tarn::physics
