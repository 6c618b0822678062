// The cooked mesh streams: the widths the flags and counts choose, both byte orders, the optional
// sections, and the streams that are refused.
#include "platform/physics/src/kit_mesh_streams.h"

#include <cstring>
#include <limits>

#include "game/physics/mesh_read_stream.h"
#include "tests/platform/physics/kit_fixture.h"
#include "tests/support/fuzz_seeds.h"
#include "tools/physics_meshes/cooked_mesh_writer.h"

namespace orvix::physics {
namespace {

using tarn::tools::CookedConvexMesh;
using tarn::tools::CookedTriangleMesh;
namespace Flag = tarn::tools;

CookedTriangleMesh TwoTriangles() { return tarn::tools::CookedSquare(0.5f, 0.0f); }

std::optional<CookedMesh> Parse(const std::vector<uint8_t>& bytes, bool convex) {
  tarn::physics::MeshReadStream stream(bytes);
  return ParseCookedMesh(stream, convex);
}

CookedConvexMesh Hull(uint32_t version, uint32_t vertices, bool support_map, uint8_t hull_flag = 1) {
  CookedConvexMesh m;
  m.version = version;
  m.support_map = support_map;
  m.hull_flag = hull_flag;
  for (uint32_t v = 0; v < vertices; ++v)
    m.vertices.insert(m.vertices.end(), {float(v % 2), float(v / 2 % 2), float(v / 4)});
  return m;
}

TEST(KitMeshStreamsTest, WidthsFollowTheFlagsAndTheCounts) {
  struct Case {
    const char* name;
    CookedTriangleMesh layout;
  };
  std::vector<Case> cases;
  cases.push_back({"32-bit indices", TwoTriangles()});
  CookedTriangleMesh bytes = TwoTriangles();
  bytes.flags = Flag::CookedMeshFlag::kByteIndices | Flag::CookedMeshFlag::kWordIndices;  // byte indices win
  cases.push_back({"byte indices with both bits", bytes});
  CookedTriangleMesh words = TwoTriangles();
  words.flags = Flag::CookedMeshFlag::kWordIndices;
  cases.push_back({"16-bit indices", words});
  for (uint32_t max : {255u, 256u, 65535u, 65536u}) {
    CookedTriangleMesh remap = TwoTriangles();
    remap.flags = Flag::CookedMeshFlag::kFaceRemap | Flag::CookedMeshFlag::kMaterials;
    remap.remap_max = max;
    cases.push_back({"face remap and materials", remap});
  }
  for (uint32_t flat : {255u, 256u}) {
    CookedTriangleMesh parts = TwoTriangles();
    parts.convex_parts = 3;
    parts.flat_parts = flat;
    cases.push_back({"convex and flat parts", parts});
  }
  CookedTriangleMesh hybrid = TwoTriangles();
  hybrid.hybrid_first = 3;
  hybrid.hybrid_second = 2;
  cases.push_back({"hybrid index arrays", hybrid});
  CookedTriangleMesh mass = TwoTriangles();
  mass.mass = 4.0f;
  cases.push_back({"a mass with its inertia", mass});
  CookedTriangleMesh no_tree = TwoTriangles();
  no_tree.model_flags = Flag::CookedModelFlag::kNoTree;
  cases.push_back({"no tree", no_tree});
  CookedTriangleMesh quantized = TwoTriangles();
  quantized.model_flags = Flag::CookedModelFlag::kQuantized;  // skipped by the block's size
  quantized.links = {0xFFFFFFF0u, 0xFFFFFFF0u};
  cases.push_back({"a quantized tree", quantized});
  for (const Case& c : cases) {
    for (bool little : {true, false}) {
      CookedTriangleMesh layout = c.layout;
      layout.little = little;
      layout.model_little = !little;
      const auto mesh = Parse(tarn::tools::WriteCookedTriangleMesh(layout), false);
      ASSERT_TRUE(mesh) << c.name << (little ? ", little-endian" : ", big-endian");
      EXPECT_EQ(mesh->indices, layout.indices) << c.name;
      EXPECT_EQ(mesh->positions, layout.positions) << c.name;
    }
  }
}

TEST(KitMeshStreamsTest, BrokenStreamsAreRefused) {
  const std::vector<uint8_t> good = tarn::tools::WriteCookedTriangleMesh(TwoTriangles());
  ASSERT_TRUE(Parse(good, false));
  EXPECT_FALSE(Parse(good, true)) << "a triangle mesh is no convex stream";
  std::vector<uint8_t> tag = good;
  tag[0] = 'M';
  EXPECT_FALSE(Parse(tag, false));
  for (size_t cut : {size_t(0), size_t(11), size_t(40), good.size() - 1}) {
    EXPECT_FALSE(Parse(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), false)) << "cut at " << cut;
  }
  CookedTriangleMesh index = TwoTriangles();
  index.indices = {0, 1, 4};
  EXPECT_FALSE(Parse(tarn::tools::WriteCookedTriangleMesh(index), false)) << "an index past the vertices";
  struct Tree {
    const char* name;
    std::vector<uint32_t> links;
  } trees[] = {
      {"a leaf past the triangles", {tarn::tools::CookedLeaf(2), tarn::tools::CookedLeaf(0)}},
      {"a child past the nodes", {0x1000 + 32, tarn::tools::CookedLeaf(0)}},
      {"a child before the nodes", {0x0FE0, tarn::tools::CookedLeaf(0)}},
      {"a child inside a node", {0x1000 + 8, tarn::tools::CookedLeaf(0)}},
  };
  for (const Tree& t : trees) {
    CookedTriangleMesh m = TwoTriangles();
    m.links = t.links;
    EXPECT_FALSE(Parse(tarn::tools::WriteCookedTriangleMesh(m), false)) << t.name;
  }
  CookedTriangleMesh nan = TwoTriangles();
  nan.positions[4] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(Parse(tarn::tools::WriteCookedTriangleMesh(nan), false));
  // A vertex count far past what the bytes hold is refused before anything is allocated.
  std::vector<uint8_t> huge = good;
  huge[28] = 0x00, huge[29] = 0x00, huge[30] = 0x0F, huge[31] = 0x00;  // little-endian V = 0x000F0000
  EXPECT_FALSE(Parse(huge, false));
}

TEST(KitMeshStreamsTest, ConvexStreamsCarryASupportMapOnlyFromVersionTwoPast32Vertices) {
  struct Case {
    uint32_t version, vertices;
    bool support_map, parses;
  } cases[] = {
      {1, 40, false, true},  // version 1 never carries one
      {2, 32, false, true},
      {2, 33, true, true},
      {2, 33, false, false},  // missing
  };
  for (const Case& c : cases) {
    const auto mesh = Parse(tarn::tools::WriteCookedConvexMesh(Hull(c.version, c.vertices, c.support_map)), true);
    EXPECT_EQ(bool(mesh), c.parses) << c.version << " " << c.vertices;
    if (mesh) {
      EXPECT_EQ(mesh->positions.size(), 3u * c.vertices);
      EXPECT_TRUE(mesh->indices.empty());
    }
  }
  EXPECT_FALSE(Parse(tarn::tools::WriteCookedConvexMesh(Hull(1, 8, false, 0)), true)) << "a zero hull flag";
}

TEST(KitMeshStreamsTest, FuzzSeedsParseWholeAndCutsNeverCrash) {
  size_t whole = 0;
  const size_t seeds =
      tarn::test::ReplaySeedsAndTheirCuts("cooked_mesh_fuzz", 64, 7, [&](const uint8_t* data, size_t n) {
        tarn::physics::MeshReadStream stream({data + 1, n - 1});
        const auto mesh = ParseCookedMesh(stream, (data[0] & 1) != 0);
        if (mesh) {
          ++whole;
          EXPECT_FALSE(mesh->positions.empty());
        }
      });
  EXPECT_EQ(seeds, 4u);
  EXPECT_GE(whole, 4u) << "each seed parses when whole";
}

using KitMeshFromStreamTest = KitTest;

TEST_F(KitMeshFromStreamTest, CookedMeshesBecomeKitMeshesWithTheirOwnArrays) {
  const std::vector<uint8_t> stream = tarn::tools::WriteCookedTriangleMesh(TwoTriangles());
  tarn::physics::MeshReadStream triangles(stream);
  const uint32_t mesh = KitSdkCreateTriangleMesh(sdk_, triangles);
  ASSERT_NE(mesh, 0u);
  KitTriangleMeshArrays arrays;
  ASSERT_TRUE(KitTriangleMeshBase(mesh, &arrays));
  EXPECT_EQ(arrays.triangle_count, 2u);
  EXPECT_EQ(arrays.vertex_count, 4u);
  EXPECT_EQ(Word(arrays.indices + 4 * 4), 3u);
  EXPECT_EQ(Float(arrays.positions + 4 * 9), 0.5f);
  tarn::physics::MeshReadStream shorter({stream.data(), stream.size() - 1});
  EXPECT_EQ(KitSdkCreateTriangleMesh(sdk_, shorter), 0u) << "a short stream";
  const std::vector<uint8_t> hull = tarn::tools::WriteCookedConvexMesh(tarn::tools::CookedUnitCube());
  tarn::physics::MeshReadStream hull_stream(hull);
  const uint32_t convex = KitSdkCreateConvexMesh(sdk_, hull_stream);
  ASSERT_NE(convex, 0u);
  // A dynamic actor on the hull falls onto the ground like a unit cube.
  const uint32_t scene = NewScene();
  Ground(scene);
  KitShapeDesc shape;
  shape.type = KitShapeType::kConvex;
  shape.mesh = convex;
  const uint32_t actor = DynamicActor(scene, {0, 0, 2}, shape);
  ASSERT_NE(actor, 0u);
  Step(scene, 180);
  EXPECT_NEAR(KitActorGetGlobalPosition(actor).z, 0.0f, 0.05f) << "the hull spans z 0 to 1";
  EXPECT_FALSE(KitSdkReleaseConvexMesh(sdk_, convex)) << "in use";
  KitSceneReleaseActor(scene, actor);
  EXPECT_TRUE(KitSdkReleaseConvexMesh(sdk_, convex));
  EXPECT_TRUE(KitSdkReleaseTriangleMesh(sdk_, mesh));
}

}  // namespace
}  // namespace orvix::physics
