#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "orvix/physics/kit_records.h"
#include "tests/platform/physics/kit_fixture.h"

namespace orvix::physics {
namespace {

class KitShapesTest : public KitTest {
 protected:
  static constexpr uint32_t kArrays = 0x50000000;

  void SetUp() override {
    KitTest::SetUp();
    CommitOrFail(kArrays, 0x10000);
    scene_ = NewScene();
  }
  // A static actor without shapes.
  uint32_t NewActor() { return KitSceneCreateActor(scene_, {}); }
  uint32_t MeshShape(uint32_t actor, uint32_t mesh) {
    KitShapeDesc d;
    d.type = KitShapeType::kMesh;
    d.mesh = mesh;
    return KitActorCreateShape(actor, d);
  }
  uint32_t scene_ = 0;

  // The words at kArrays + offset, big-endian as the guest holds them.
  template <typename T>
  uint32_t Place(uint32_t offset, const std::vector<T>& words) {
    auto* out = memory().At<be<T>>(kArrays + offset);
    for (size_t i = 0; i < words.size(); ++i) out[i] = words[i];
    return kArrays + offset;
  }
  KitTriangleMeshArrays PlaceMesh(const std::vector<uint32_t>& indices, const std::vector<float>& positions) {
    return {uint32_t(indices.size() / 3), Place(0, indices), uint32_t(positions.size() / 3), Place(0x8000, positions)};
  }
  uint32_t NewMesh(const std::vector<uint32_t>& indices, const std::vector<float>& positions) {
    return KitTriangleMeshCreate(PlaceMesh(indices, positions));
  }
};

// Two unit squares along x, two triangles each (0 and 1 over x in [0, 1], 2 and 3 over [1, 2]), z = 0,
// and a fifth standing up at x = 10.
struct Strip {
  std::vector<uint32_t> indices{0, 1, 5, 1, 6, 5, 1, 2, 6, 2, 7, 6, 10, 11, 12};
  std::vector<float> positions{0,  0, 0, 1,  0, 0, 2,  0, 0, 3, 0, 0, 4, 0, 0,  // 0-4, y = 0
                               0,  1, 0, 1,  1, 0, 2,  1, 0, 3, 1, 0, 4, 1, 0,  // 5-9, y = 1
                               10, 0, 0, 10, 1, 0, 10, 0, 1};                   // 10-12
};

TEST_F(KitShapesTest, BoxShapeKeepsItsExactHalfExtents) {
  const uint32_t actor = NewActor();
  const KitVec3 half{0.3f, 1.7f, 0.04f};  // thinner than Bullet's default margin
  const uint32_t box = KitActorCreateShape(actor, BoxDesc(half));
  ASSERT_NE(box, 0u);
  EXPECT_EQ(KitShapeGetType(box), KitShapeType::kBox);
  EXPECT_EQ(KitShapeGetActor(box), actor);
  KitVec3 read;
  ASSERT_TRUE(KitBoxShapeGetDimensions(box, &read));
  EXPECT_EQ(read.x, half.x);
  EXPECT_EQ(read.y, half.y);
  EXPECT_EQ(read.z, half.z);
  EXPECT_EQ(KitTriangleMeshShapeGetTriangleMesh(box), 0u);
  std::vector<uint32_t> found{99};
  EXPECT_EQ(KitTriangleMeshShapeTrianglesInBox(box, {-9, -9, -9}, {9, 9, 9}, &found), 0u);
  EXPECT_TRUE(found.empty());
}

TEST_F(KitShapesTest, RefusedShapesAndMeshes) {
  const uint32_t actor = NewActor();
  EXPECT_EQ(KitActorCreateShape(actor + 1, BoxDesc({1, 1, 1})), 0u);
  EXPECT_EQ(KitActorCreateShape(actor, BoxDesc({1, 0, 1})), 0u);
  EXPECT_EQ(KitActorCreateShape(actor, BoxDesc({1, NAN, 1})), 0u);
  EXPECT_EQ(MeshShape(actor, 7), 0u);
  KitShapeDesc plane;
  plane.type = KitShapeType::kPlane;
  EXPECT_EQ(KitActorCreateShape(DynamicActor(scene_, {}, SphereDesc(1)), plane), 0u) << "planes are static";
  const std::vector<float> three{0, 0, 0, 1, 0, 0, 0, 1, 0};
  EXPECT_EQ(NewMesh({0, 1, 3}, three), 0u);
  EXPECT_EQ(NewMesh({0, 1, 2}, {0, 0, 0, 1, INFINITY, 0, 0, 1, 0}), 0u);
  EXPECT_EQ(NewMesh({}, three), 0u);
  KitTriangleMeshArrays outside = PlaceMesh({0, 1, 2}, three);
  outside.positions = kArrays + 0x10000 - 8;  // runs past the committed range
  EXPECT_EQ(KitTriangleMeshCreate(outside), 0u);
  KitTriangleMeshArrays too_many = PlaceMesh({0, 1, 2}, three);
  too_many.triangle_count = kKitMeshTriangleLimit + 1;
  EXPECT_EQ(KitTriangleMeshCreate(too_many), 0u);
  EXPECT_EQ(KitShapeGetType(0), 0xFFFFFFFFu);
  KitVec3 half;
  EXPECT_FALSE(KitBoxShapeGetDimensions(12345, &half));
  KitTriangleMeshArrays arrays;
  EXPECT_FALSE(KitTriangleMeshBase(12345, &arrays));
}

// Guest address a lives at base + a, and one page further from 0xE0000000 on: indices across that
// seam are two host spans apart and are refused, both pages committed; indices that end at it are
// one span.
TEST_F(KitShapesTest, IndicesAcrossTheHighViewsSeamAreRefused) {
  constexpr uint32_t kSeam = memory::kHighViewStart;
  CommitOrFail(kSeam - memory::kPageSize, memory::kPageSize);
  CommitOrFail(kSeam, memory::kPageSize);
  const std::vector<float> three{0, 0, 0, 1, 0, 0, 0, 1, 0};
  KitTriangleMeshArrays across = PlaceMesh({0, 1, 2}, three);
  across.indices = kSeam - 8;
  EXPECT_EQ(KitTriangleMeshCreate(across), 0u);
  KitTriangleMeshArrays beside = across;
  beside.indices = kSeam - 12;
  auto* words = memory().At<be<uint32_t>>(beside.indices);
  for (uint32_t k = 0; k < 3; ++k) words[k] = k;
  EXPECT_NE(KitTriangleMeshCreate(beside), 0u);
}

// Swapped box corners reach the kit as negative half extents: no kind takes a size that is
// negative, zero (a capsule's height may be) or not finite, at creation or through a setter.
TEST_F(KitShapesTest, NoShapeOfANegativeOrNonFiniteSize) {
  const uint32_t actor = NewActor();
  auto capsule = [](float radius, float height) {
    KitShapeDesc d;
    d.type = KitShapeType::kCapsule;
    d.radius = radius;
    d.height = height;
    return d;
  };
  struct Case {
    const char* name;
    KitShapeDesc desc;
    bool made;
  } cases[] = {
      {"sphere", SphereDesc(0.5f), true},
      {"sphere of negative radius", SphereDesc(-0.5f), false},
      {"sphere of infinite radius", SphereDesc(INFINITY), false},
      {"sphere of NaN radius", SphereDesc(NAN), false},
      {"box", BoxDesc({1, 2, 3}), true},
      {"box of a negative extent", BoxDesc({1, -2, 3}), false},
      {"box of all extents negative", BoxDesc({-1, -2, -3}), false},
      {"box of an infinite extent", BoxDesc({1, 2, -INFINITY}), false},
      {"capsule", capsule(0.5f, 2), true},
      {"capsule of height 0", capsule(0.5f, 0), true},
      {"capsule of negative height", capsule(0.5f, -2), false},
      {"capsule of negative radius", capsule(-0.5f, 2), false},
      {"capsule of infinite height", capsule(0.5f, INFINITY), false},
      {"capsule of NaN radius", capsule(NAN, 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t shape = KitActorCreateShape(actor, c.desc);
    EXPECT_EQ(shape != 0, c.made);
  }
  KitShapeDesc unposed = SphereDesc(1);
  unposed.local_pose.position.y = NAN;
  EXPECT_EQ(KitActorCreateShape(actor, unposed), 0u) << "a pose that is not finite";

  const uint32_t sphere = KitActorCreateShape(actor, SphereDesc(1));
  const uint32_t box = KitActorCreateShape(actor, BoxDesc({1, 1, 1}));
  const uint32_t tube = KitActorCreateShape(actor, capsule(1, 1));
  KitSphereShapeSetRadius(sphere, -2);
  KitBoxShapeSetDimensions(box, {2, -2, 2});
  KitCapsuleShapeSetDimensions(tube, 2, -1);
  KitCapsuleShapeSetRadius(tube, NAN);
  KitCapsuleShapeSetHeight(tube, INFINITY);
  EXPECT_EQ(KitSphereShapeGetRadius(sphere), 1.0f);
  KitVec3 half;
  ASSERT_TRUE(KitBoxShapeGetDimensions(box, &half));
  EXPECT_EQ(half, (KitVec3{1, 1, 1}));
  EXPECT_EQ(KitCapsuleShapeGetRadius(tube), 1.0f);
  EXPECT_EQ(KitCapsuleShapeGetHeight(tube), 1.0f);
}

TEST_F(KitShapesTest, MeshShapeGivesItsArraysOfSubmeshZero) {
  const Strip strip;
  const KitTriangleMeshArrays placed = PlaceMesh(strip.indices, strip.positions);
  const uint32_t mesh = KitTriangleMeshCreate(placed);
  ASSERT_NE(mesh, 0u);
  const uint32_t shape = MeshShape(NewActor(), mesh);
  ASSERT_NE(shape, 0u);
  EXPECT_EQ(KitShapeGetType(shape), KitShapeType::kMesh);
  EXPECT_EQ(KitTriangleMeshGetReferenceCount(mesh), 1u);
  EXPECT_FALSE(KitSdkReleaseTriangleMesh(sdk_, mesh)) << "a mesh in use stays";
  ASSERT_EQ(KitTriangleMeshShapeGetTriangleMesh(shape), mesh);
  KitTriangleMeshArrays arrays;
  ASSERT_TRUE(KitTriangleMeshBase(mesh, &arrays));
  EXPECT_EQ(arrays.triangle_count, 5u);
  EXPECT_EQ(arrays.vertex_count, 13u);
  EXPECT_EQ(arrays.indices, placed.indices);
  EXPECT_EQ(arrays.positions, placed.positions);
}

TEST_F(KitShapesTest, TrianglesWhoseBoundsOverlapABox) {
  const Strip strip;
  const uint32_t mesh = NewMesh(strip.indices, strip.positions);
  const uint32_t shape = MeshShape(NewActor(), mesh);
  struct Case {
    const char* name;
    KitVec3 min, max;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"inside the first square", {0.2f, 0.2f, -0.1f}, {0.4f, 0.4f, 0.1f}, {0, 1}},
      {"across two squares", {0.8f, 0.4f, -0.1f}, {1.2f, 0.6f, 0.1f}, {0, 1, 2, 3}},
      {"touching a face counts", {2.0f, 0.5f, 0.0f}, {2.5f, 0.6f, 0.0f}, {2, 3}},
      {"above the strip", {0.2f, 0.2f, 0.5f}, {3.8f, 0.8f, 0.9f}, {}},
      {"the standing triangle only", {9.0f, -1.0f, 0.5f}, {11.0f, 2.0f, 2.0f}, {4}},
      {"everything", {-1, -1, -1}, {11, 2, 2}, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> found;
    EXPECT_EQ(KitTriangleMeshShapeTrianglesInBox(shape, c.min, c.max, &found), c.expected.size()) << c.name;
    EXPECT_EQ(found, c.expected) << c.name;
  }
  std::vector<uint32_t> found;
  EXPECT_EQ(KitTriangleMeshShapeTrianglesInBox(shape, {0, 0, NAN}, {1, 1, 1}, &found), 0u);
}

TEST_F(KitShapesTest, PosesConvertBetweenRowAndColumnVectors) {
  // A game matrix turning x into y (row vectors: row 0 is the image of x), at (1, 2, 3).
  const float rows[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  const KitPose pose = KitPoseFromRows(rows);
  EXPECT_EQ(pose.rotation[1][0], 1.0f) << "the kit's column 0 is the image of x";
  EXPECT_EQ(pose.rotation[0][1], -1.0f);
  EXPECT_EQ(pose.position, (KitVec3{1, 2, 3}));
  float back[16];
  KitPoseToRows(pose, back);
  EXPECT_EQ(std::vector<float>(back, back + 16), std::vector<float>(rows, rows + 16));
  const uint32_t actor = NewActor();
  KitActorSetGlobalPose(actor, pose);
  const KitPose read = KitActorGetGlobalPose(actor);
  EXPECT_NEAR(read.rotation[1][0], 1.0f, 1e-6f);
  EXPECT_EQ(read.position, (KitVec3{1, 2, 3}));
}

TEST_F(KitShapesTest, LocalAndGlobalShapePosesFollowTheActor) {
  const uint32_t actor = DynamicActor(scene_, {10, 0, 0}, SphereDesc(0.5f));
  const uint32_t box = KitActorCreateShape(actor, BoxDesc({1, 1, 1}));
  KitShapeSetLocalPosition(box, {0, 2, 0});
  EXPECT_EQ(KitShapeGetGlobalPosition(box), (KitVec3{10, 2, 0}));
  KitShapeSetGlobalPosition(box, {10, 0, 5});
  EXPECT_EQ(KitShapeGetLocalPosition(box), (KitVec3{0, 0, 5}));
  KitActorSetGlobalPosition(actor, {0, 0, 0});
  EXPECT_EQ(KitShapeGetGlobalPosition(box), (KitVec3{0, 0, 5}));
  KitBoxShapeSetDimensions(box, {2, 2, 2});
  const KitBounds bounds = KitShapeGetWorldBounds(box);
  EXPECT_NEAR(bounds.max.z, 7.0f, 0.05f);
  KitSphereShapeSetRadius(box, 3);  // not a sphere: nothing
  EXPECT_EQ(KitSphereShapeGetRadius(box), 0.0f);
  EXPECT_EQ(KitActorGetNbShapes(actor), 2u);
  KitActorReleaseShape(actor, box);
  EXPECT_EQ(KitActorGetShapes(actor).size(), 1u);
}

TEST_F(KitShapesTest, ShapeDescriptionsRoundTripThroughGuestRecords) {
  const uint32_t record = KitTest::Place(std::vector<uint32_t>(sizeof(KitMeshShapeDescRecord) / 4, 0));
  KitShapeDesc d;
  d.type = KitShapeType::kMesh;
  d.local_pose.position = {1, 2, 3};
  d.local_pose.rotation[0][1] = 0.5f;
  d.flags = 0x48;
  d.group = 7;
  d.material = 9;
  d.groups_mask = {1, 2, 3, 4};
  d.mesh = 0x1234;
  d.mesh_flags = KitMeshShapeFlag::kDoubleSided;
  ASSERT_TRUE(KitShapeDescWrite(record, d));
  EXPECT_EQ(Word(record + offsetof(KitMeshShapeDescRecord, mesh)), 0x1234u);
  EXPECT_EQ(Float(record + offsetof(KitShapeDescRecord, local_pose) + 4), 0.5f) << "rotation row by row";
  KitShapeDesc read;
  ASSERT_TRUE(KitShapeDescRead(record, &read));
  EXPECT_EQ(read.local_pose.position, d.local_pose.position);
  EXPECT_EQ(read.local_pose.rotation[0][1], 0.5f);
  EXPECT_EQ(read.flags, d.flags);
  EXPECT_EQ(read.group, d.group);
  EXPECT_EQ(read.material, d.material);
  EXPECT_EQ(read.groups_mask, d.groups_mask);
  EXPECT_EQ(read.mesh, d.mesh);
  EXPECT_EQ(read.mesh_flags, d.mesh_flags);
  *memory().At<be<uint32_t>>(record + 4) = 4;  // no shape kind
  EXPECT_FALSE(KitShapeDescRead(record, &read));
  EXPECT_FALSE(KitShapeDescRead(kArena + kArenaSize - 8, &read)) << "a record running past guest memory";
}

// A lone shape at the mass frame is the body's own collision shape, any other set the compound:
// through each change from one to the other the box keeps resting where its shapes stand.
TEST_F(KitShapesTest, ABoxRestsOnTheGroundThroughEveryChangeOfItsShapes) {
  ASSERT_NE(Ground(scene_), 0u);
  const uint32_t box = DynamicActor(scene_, {0, 0, 2}, BoxDesc({0.25f, 0.25f, 0.25f}));
  ASSERT_NE(box, 0u);
  const uint32_t lone = KitActorGetShapes(box).at(0);
  const auto rests_at = [&](const char* stage, float height) {
    KitActorWakeUp(box, 1.0f);
    Step(scene_, 180);
    EXPECT_NEAR(KitActorGetGlobalPosition(box).z, height, 0.03f) << stage;
  };
  rests_at("lone box", 0.25f);
  // A new Bullet shape in place of the one the body collides through.
  KitBoxShapeSetDimensions(lone, {0.5f, 0.5f, 0.5f});
  rests_at("lone box grown", 0.5f);
  // A wide plate below it: the compound, whose lower child then rests on the ground.
  KitShapeDesc plate = BoxDesc({1.0f, 1.0f, 0.1f});
  plate.local_pose = At({0, 0, -0.6f});
  const uint32_t second = KitActorCreateShape(box, plate);
  ASSERT_NE(second, 0u);
  rests_at("box on a plate", 0.7f);
  KitActorReleaseShape(box, second);
  rests_at("lone box again", 0.5f);
  // The mass frame moved off the lone shape: the compound holds it where it stands.
  KitActorSetCMassOffsetLocalPosition(box, {0, 0, 0.2f});
  rests_at("lone box off its mass frame", 0.5f);
}

// An actor in the world arranges its shapes (its compound, its bounds) at the next call that can
// see them: a ray right after a shape comes, moves, grows or goes meets the shapes as they stand.
TEST_F(KitShapesTest, ARayMeetsAShapeAsSoonAsItComesMovesGrowsOrGoes) {
  const uint32_t actor = DynamicActor(scene_, {0, 0, 0}, BoxDesc({0.5f, 0.5f, 0.5f}));
  ASSERT_NE(actor, 0u);
  KitActorRaiseBodyFlag(actor, KitBodyFlag::kKinematic);
  Step(scene_, 1);  // the actor's pairs and bounds from a step on
  const auto down_at = [&](float x, KitRaycastHit* hit) {
    return KitSceneRaycastClosestShape(scene_, {{x, 0, 10}, {0, 0, -1}}, KitShapesType::kAll, hit, 0xFFFFFFFF, 100,
                                       0x7F, nullptr);
  };
  KitRaycastHit hit;
  KitShapeDesc second = BoxDesc({0.5f, 0.5f, 0.5f});
  second.local_pose = At({5, 0, 0});
  const uint32_t shape = KitActorCreateShape(actor, second);
  ASSERT_NE(shape, 0u);
  EXPECT_EQ(down_at(5, &hit), shape) << "a shape come";
  KitShapeSetLocalPosition(shape, {8, 0, 0});
  EXPECT_EQ(down_at(8, &hit), shape) << "a shape moved";
  EXPECT_EQ(down_at(5, &hit), 0u) << "where the moved shape was";
  KitBoxShapeSetDimensions(shape, {0.5f, 0.5f, 2.0f});
  EXPECT_EQ(down_at(8, &hit), shape) << "a shape grown";
  EXPECT_NEAR(hit.distance, 8.0f, 1e-3f);
  KitActorReleaseShape(actor, shape);
  EXPECT_EQ(down_at(8, &hit), 0u) << "a shape gone";
  EXPECT_NE(down_at(0, &hit), 0u) << "the first shape, alone again";
}

// An actor of a lone shape at its mass frame has no compound, yet weighs as one of its shape
// would: the box of the shape's bounds, as Bullet's compound gives it, to the bit.
TEST_F(KitShapesTest, ALoneShapeWeighsAsACompoundOfItWould) {
  KitShapeDesc capsule;
  capsule.type = KitShapeType::kCapsule;
  capsule.radius = 0.25f;
  capsule.height = 1.0f;
  btSphereShape bt_sphere(0.3f);
  btBoxShape bt_box(btVector3(0.2f, 0.4f, 0.6f));
  btCapsuleShape bt_capsule(0.25f, 1.0f);
  const struct {
    const char* name;
    KitShapeDesc desc;
    btCollisionShape* bullet;
  } cases[] = {
      {"sphere", SphereDesc(0.3f), &bt_sphere},
      {"box", BoxDesc({0.2f, 0.4f, 0.6f}), &bt_box},
      {"capsule", capsule, &bt_capsule},
  };
  constexpr float kMass = 2.5f;
  for (const auto& c : cases) {
    const uint32_t actor = DynamicActor(scene_, {0, 0, 3}, c.desc, kMass);
    ASSERT_NE(actor, 0u) << c.name;
    btCompoundShape compound(true, 1);
    compound.addChildShape(btTransform::getIdentity(), c.bullet);
    btVector3 expected;
    compound.calculateLocalInertia(kMass, expected);
    const KitVec3 inertia = KitActorGetMassSpaceInertiaTensor(actor);
    EXPECT_EQ(inertia.x, expected.x()) << c.name;
    EXPECT_EQ(inertia.y, expected.y()) << c.name;
    EXPECT_EQ(inertia.z, expected.z()) << c.name;
  }
}

}  // namespace
}  // namespace orvix::physics
