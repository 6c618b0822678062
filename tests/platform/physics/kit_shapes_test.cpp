#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "orvix/memory/byte_order.h"
#include "orvix/physics/physics_kit.h"
#include "orvix/physics/physics_kit_shapes.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::physics {
namespace {

class KitShapesTest : public test::GuestMemoryTest {
 protected:
  static constexpr uint32_t kArrays = 0x40000000;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kArrays, 0x10000);
    KitReset();
  }
  void TearDown() override { KitReset(); }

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
  std::vector<float> positions{0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0,  // 0-4, y = 0
                               0, 1, 0, 1, 1, 0, 2, 1, 0, 3, 1, 0, 4, 1, 0,  // 5-9, y = 1
                               10, 0, 0, 10, 1, 0, 10, 0, 1};                // 10-12
};

TEST_F(KitShapesTest, BoxShapeKeepsItsExactHalfExtents) {
  const uint32_t actor = KitActorCreate({});
  const KitVec3 half{0.3f, 1.7f, 0.04f};  // thinner than Bullet's default margin
  const uint32_t box = KitBoxShapeCreate(actor, half);
  ASSERT_NE(box, 0u);
  EXPECT_EQ(KitShapeKind(box), kKitShapeBox);
  EXPECT_EQ(KitShapeActor(box), actor);
  KitVec3 read;
  ASSERT_TRUE(KitBoxShapeDimensions(box, &read));
  EXPECT_EQ(read.x, half.x);
  EXPECT_EQ(read.y, half.y);
  EXPECT_EQ(read.z, half.z);
  EXPECT_EQ(KitTriangleMeshShapeMesh(box), 0u);
  std::vector<uint32_t> found{99};
  EXPECT_EQ(KitMeshShapeTrianglesInBox(box, {-9, -9, -9}, {9, 9, 9}, &found), 0u);
  EXPECT_TRUE(found.empty());
}

TEST_F(KitShapesTest, RefusedShapesAndMeshes) {
  const uint32_t actor = KitActorCreate({});
  EXPECT_EQ(KitBoxShapeCreate(actor + 1, {1, 1, 1}), 0u);
  EXPECT_EQ(KitBoxShapeCreate(actor, {1, 0, 1}), 0u);
  EXPECT_EQ(KitBoxShapeCreate(actor, {1, NAN, 1}), 0u);
  EXPECT_EQ(KitTriangleMeshShapeCreate(actor, 7), 0u);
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
  EXPECT_EQ(KitShapeKind(0), 0u);
  KitVec3 half;
  EXPECT_FALSE(KitBoxShapeDimensions(12345, &half));
  KitTriangleMeshArrays arrays;
  EXPECT_FALSE(KitTriangleMeshBase(12345, &arrays));
}

TEST_F(KitShapesTest, MeshShapeGivesItsArraysOfSubmeshZero) {
  const Strip strip;
  const KitTriangleMeshArrays placed = PlaceMesh(strip.indices, strip.positions);
  const uint32_t mesh = KitTriangleMeshCreate(placed);
  ASSERT_NE(mesh, 0u);
  const uint32_t shape = KitTriangleMeshShapeCreate(KitActorCreate({}), mesh);
  ASSERT_NE(shape, 0u);
  EXPECT_EQ(KitShapeKind(shape), kKitShapeTriangleMesh);
  ASSERT_EQ(KitTriangleMeshShapeMesh(shape), mesh);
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
  const uint32_t shape = KitTriangleMeshShapeCreate(KitActorCreate({}), mesh);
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
    EXPECT_EQ(KitMeshShapeTrianglesInBox(shape, c.min, c.max, &found), c.expected.size()) << c.name;
    EXPECT_EQ(found, c.expected) << c.name;
  }
  std::vector<uint32_t> found;
  EXPECT_EQ(KitMeshShapeTrianglesInBox(shape, {0, 0, NAN}, {1, 1, 1}, &found), 0u);
}

TEST_F(KitShapesTest, ActorPoseAndReleaseTakeItsShapes) {
  const uint32_t actor = KitActorCreate({});
  KitPose pose;
  ASSERT_TRUE(KitActorGlobalPose(actor, &pose));
  EXPECT_EQ(pose.rotation[1][1], 1.0f);
  EXPECT_EQ(pose.position.x, 0.0f);
  KitPose turned;
  turned.rotation[0][0] = 0;
  turned.rotation[0][1] = -1;
  turned.rotation[1][0] = 1;
  turned.rotation[1][1] = 0;
  turned.position = {1, 2, 3};
  KitActorSetGlobalPose(actor, turned);
  ASSERT_TRUE(KitActorGlobalPose(actor, &pose));
  EXPECT_EQ(pose.rotation[0][1], -1.0f);
  EXPECT_EQ(pose.rotation[1][0], 1.0f);
  EXPECT_EQ(pose.position.z, 3.0f);

  const uint32_t box = KitBoxShapeCreate(actor, {1, 1, 1});
  KitActorRelease(actor);
  EXPECT_EQ(KitShapeKind(box), 0u);
  EXPECT_FALSE(KitActorGlobalPose(actor, &pose));
}

}  // namespace
}  // namespace orvix::physics
