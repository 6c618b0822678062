/*
 * Checks the read-only queries on physics shapes: which shape slots a body offers, where a shape's
 * actor stands, and how many triangle indices a collision record's mesh has. Bodies and records
 * are built by hand in zeroed heap memory, while actors, shapes and meshes come from the kit,
 * which is reset around each test. Each query starts from a plain address and follows it to a kit
 * object or an array. The failure cases break one link of that path at a time and expect 0 or
 * false.
 */
#include <gtest/gtest.h>

#include "game/physics/physics_body.h"
#include "game/physics/physics_shape_pose.h"
#include "game/physics/physics_shapes.h"
#include "orvix/physics/kit.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/kit_scene.h"

namespace tarn::physics {
namespace {

class PhysicsShapesTest : public test::GameObjectTest {
 protected:
  // The kit's state is global, so it is reset after the base setup and again before the base
  // teardown. Actors and shapes from one test then do not reach the next.
  void SetUp() override {
    GameObjectTest::SetUp();
    orvix::physics::KitReset();
  }
  void TearDown() override {
    orvix::physics::KitReset();
    GameObjectTest::TearDown();
  }
  // Only the kind is set, so the size is whatever a fresh description holds. The tests use the box
  // as a shape that is not a mesh and do not depend on its size.
  static uint32_t UnitBox(uint32_t actor) {
    orvix::physics::KitShapeDesc box;
    box.type = orvix::physics::KitShapeType::kBox;
    return orvix::physics::KitActorCreateShape(actor, box);
  }
};

TEST_F(PhysicsShapesTest, ShapeSlotsOfTheCurrentVariant) {
  const uint32_t body = NewZeroed(sizeof(PhysicsBody));
  const uint32_t definition = NewZeroed(sizeof(BodyDefinition));
  const uint32_t variants = NewZeroed(2 * sizeof(BodyVariant));
  At<BodyDefinition>(definition).variants = variants;
  At<BodyDefinition>(definition).variant_count = 2;
  At<BodyVariant>(variants).shape_count = 2;
  At<BodyVariant>(variants + sizeof(BodyVariant)).shape_count = 1;
  // The array has room for exactly two words. Index 2 lies past its end, so the getter must be
  // stopped by the variant's count before it reads.
  const uint32_t slots = NewZeroed(8);
  At<orvix::be<uint32_t>>(slots) = 0x1111;
  At<orvix::be<uint32_t>>(slots + 4) = 0x2222;
  struct Case {
    const char* name;
    uint32_t definition, slots;
    uint8_t variant;
    uint8_t count;
    uint32_t slot1;
  } cases[] = {
      {"usable", definition, slots, 0, 2, 0x2222},
      {"second variant's count bounds the slots", definition, slots, 1, 1, 0},
      {"no definition", 0, slots, 0, 0, 0},
      {"no shape array", definition, 0, 0, 0, 0},
      {"variant past the definition's", definition, slots, 2, 0, 0},
  };
  // With variant 1 the count is 1, so slot 1 reads as 0 although the array holds 0x2222 there.
  // Variant 2 is outside a definition with two variants, so it counts as having no slots.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<PhysicsBody>(body).definition = c.definition;
    At<PhysicsBody>(body).shape_slots = c.slots;
    At<PhysicsBody>(body).variant = c.variant;
    EXPECT_EQ(GetVariantSlotCountB(body), c.count);
    EXPECT_EQ(GetVariantSlotB(body, 1), c.slot1);
    EXPECT_EQ(GetVariantSlotB(body, 2), 0u);
    // Cut to a byte, 0x101 becomes 1, so the result has to equal that of slot 1 and not the 0 of
    // an index out of range.
    const uint32_t wide_index = 0x101;
    EXPECT_EQ(GetVariantSlotB(body, wide_index), c.slot1);  // the index is a byte
  }
}

TEST_F(PhysicsShapesTest, PoseOfTheShapesActorInRows) {
  const uint32_t scene = test::NewKitScene();
  const uint32_t actor = orvix::physics::KitSceneCreateActor(scene, {});
  orvix::physics::KitPose pose;  // a quarter turn about z: x goes to y
  pose.rotation[0][0] = 0;
  pose.rotation[0][1] = -1;
  pose.rotation[1][0] = 1;
  pose.rotation[1][1] = 0;
  pose.position = {4, 5, 6};
  orvix::physics::KitActorSetGlobalPose(actor, pose);
  const uint32_t record = NewZeroed(sizeof(PhysicsShapeRecord));
  At<PhysicsShapeRecord>(record).kit_shape = UnitBox(actor);

  const uint32_t out = NewZeroed(sizeof(math::Matrix44));
  ASSERT_TRUE(PhysicsShapePose(record, out));
  // The kit's rotation maps x to y through its first column (0, 1, 0). The output uses rows, so
  // that column becomes row 0, the second column (-1, 0, 0) becomes row 1, and the position goes
  // into row 3.
  const math::Mat4f expected = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1}}};
  EXPECT_EQ(math::Load(At<math::Matrix44>(out)), expected);

  // Without a kit shape only column 3 is written.
  math::Store(At<math::Matrix44>(out), {{{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}}});
  At<PhysicsShapeRecord>(record).kit_shape = 0;
  // A false return does not mean that the output is unchanged: column 3 has been set to 0, 0, 0, 1
  // while the other twelve values are still 7.
  EXPECT_FALSE(PhysicsShapePose(record, out));
  const math::Mat4f untouched = {{{7, 7, 7, 0}, {7, 7, 7, 0}, {7, 7, 7, 0}, {7, 7, 7, 1}}};
  EXPECT_EQ(math::Load(At<math::Matrix44>(out)), untouched);
  // A shape whose actor was released leaves the pose unwritten too.
  At<PhysicsShapeRecord>(record).kit_shape = UnitBox(actor);
  // The record's kit_shape word stays non-zero after the release, so testing that word alone would
  // not be enough to catch this case.
  orvix::physics::KitSceneReleaseActor(scene, actor);
  EXPECT_FALSE(PhysicsShapePose(record, out));
}

TEST_F(PhysicsShapesTest, TriangleIndexCountOfACollisionRecord) {
  const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
  const float positions[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  // The arrays describe 2 triangles over 4 corners of a square. Their elements are stored
  // big-endian in heap memory, so they are written one by one through be and not copied in a
  // block.
  const orvix::physics::KitTriangleMeshArrays arrays{2, NewZeroed(sizeof(indices)), 4, NewZeroed(sizeof(positions))};
  for (uint32_t i = 0; i < 6; ++i) At<orvix::be<uint32_t>>(arrays.indices + 4 * i) = indices[i];
  for (uint32_t i = 0; i < 12; ++i) At<orvix::be<float>>(arrays.positions + 4 * i) = positions[i];
  const uint32_t actor = orvix::physics::KitSceneCreateActor(test::NewKitScene(), {});
  orvix::physics::KitShapeDesc shape;
  shape.type = orvix::physics::KitShapeType::kMesh;
  shape.mesh = orvix::physics::KitTriangleMeshCreate(arrays);
  const uint32_t collision = NewZeroed(sizeof(CollisionRecord));
  At<CollisionRecord>(collision).kit_shape = orvix::physics::KitActorCreateShape(actor, shape);
  // Two triangles of three corners each give 6, so the result counts indices and not triangles.
  EXPECT_EQ(MeshTriangleIndexCount(collision), 6u);
  orvix::physics::KitTriangleMeshArrays read;
  ASSERT_TRUE(CollisionRecordMesh(collision, &read));
  // The mesh reports the same index address it was created from.
  EXPECT_EQ(read.indices, arrays.indices);

  At<CollisionRecord>(collision).kit_shape = UnitBox(actor);
  // A box has no mesh, so the count is 0, as it is for a record without a shape and for a null
  // record.
  EXPECT_EQ(MeshTriangleIndexCount(collision), 0u);
  At<CollisionRecord>(collision).kit_shape = 0;
  EXPECT_EQ(MeshTriangleIndexCount(collision), 0u);
  EXPECT_EQ(MeshTriangleIndexCount(0), 0u);
}

}  // namespace
}  // namespace tarn::physics
