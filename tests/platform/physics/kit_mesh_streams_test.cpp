// The cooked mesh streams: the widths the flags and counts choose, both byte orders, the optional
// sections, the streams that are refused, and the meshes the kit takes holding what falls on them.
#include "platform/physics/src/kit_mesh_streams.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "game/physics/mesh_read_stream.h"
#include "tests/platform/physics/kit_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/fuzz_seeds.h"
#include "tools/physics_meshes/cooked_mesh_writer.h"

namespace orvix::physics {
namespace {

using tarn::tools::CookedConvexMesh;
using tarn::tools::CookedTriangleMesh;
namespace Flag = tarn::tools;

// Checks the cooked mesh parser first on its own and then through the kit. A layout struct
// describes a mesh, the writer turns it into bytes, and Parse reads those bytes back, giving
// either the arrays or nothing. The plain tests compare the arrays with the layout or spoil one
// detail and expect a refusal. The fixture tests need sdk_, as they create kit meshes from the
// same streams and let actors fall on or with them. There an actor has to be released before the
// mesh it uses.
CookedTriangleMesh TwoTriangles() { return tarn::tools::CookedSquare(0.5f, 0.0f); }

// The square with three more vertices, no two coordinates alike: 21 words, which the readers take
// partly in blocks and partly one by one.
CookedTriangleMesh SevenVertices() {
  CookedTriangleMesh m = TwoTriangles();
  m.positions.resize(21);
  // The values run from -7.0 to 23.0 in steps of 1.5, all exact in a float, so a parsed copy can
  // be compared for equality. The indices still name only the first four vertices.
  for (size_t i = 0; i < m.positions.size(); ++i) m.positions[i] = float(i) * 1.5f - 7.0f;
  return m;
}

// Gives an empty optional when the stream is refused. The convex flag says which of the two
// formats the caller expects, and a stream of the other kind is refused.
std::optional<CookedMesh> Parse(const std::vector<uint8_t>& bytes, bool convex) {
  tarn::physics::MeshReadStream stream(bytes);
  return ParseCookedMesh(stream, convex);
}

// Takes the coordinates from the digits of v so that no two points coincide: v = 5 gives (1, 0, 1)
// and v = 39 gives (1, 1, 9). Any count can thus be asked for, on either side of the support map's
// threshold.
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
  // The pairs straddle the largest values that 8 and 16 bits hold, so a width chosen one too early
  // or too late misplaces everything read after it.
  for (uint32_t max : {255u, 256u, 65535u, 65536u}) {
    CookedTriangleMesh remap = TwoTriangles();
    remap.flags = Flag::CookedMeshFlag::kFaceRemap | Flag::CookedMeshFlag::kMaterials;
    remap.remap_max = max;
    cases.push_back({"face remap and materials", remap});
  }
  // 255 still fits a byte and 256 does not, while the count of convex parts stays the same.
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
  cases.push_back({"seven vertices", SevenVertices()});
  CookedTriangleMesh quantized = TwoTriangles();
  quantized.model_flags = Flag::CookedModelFlag::kQuantized;  // skipped by the block's size
  quantized.links = {0xFFFFFFF0u, 0xFFFFFFF0u};
  cases.push_back({"a quantized tree", quantized});
  for (const Case& c : cases) {
    for (bool little : {true, false}) {
      CookedTriangleMesh layout = c.layout;
      layout.little = little;
      // The model inside the stream gets the opposite byte order from the stream around it, so a
      // parser that carried one order over to the other would misread it.
      layout.model_little = !little;
      const auto mesh = Parse(tarn::tools::WriteCookedTriangleMesh(layout), false);
      // Must be an assertion that ends the test, as the lines below dereference the result.
      ASSERT_TRUE(mesh) << c.name << (little ? ", little-endian" : ", big-endian");
      EXPECT_EQ(mesh->indices, layout.indices) << c.name;
      EXPECT_EQ(mesh->positions, layout.positions) << c.name;
    }
  }
}

TEST(KitMeshStreamsTest, BrokenStreamsAreRefused) {
  const std::vector<uint8_t> good = tarn::tools::WriteCookedTriangleMesh(TwoTriangles());
  // The unspoiled stream has to parse, or the refusals below would prove nothing about the one
  // detail each of them changes.
  ASSERT_TRUE(Parse(good, false));
  EXPECT_FALSE(Parse(good, true)) << "a triangle mesh is no convex stream";
  std::vector<uint8_t> tag = good;
  tag[0] = 'M';
  EXPECT_FALSE(Parse(tag, false));
  // The cuts run from an empty stream to one that lacks just its last byte, so even the end of the
  // stream has to be read or checked.
  for (size_t cut : {size_t(0), size_t(11), size_t(40), good.size() - 1}) {
    EXPECT_FALSE(Parse(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), false)) << "cut at " << cut;
  }
  CookedTriangleMesh index = TwoTriangles();
  // The square has four vertices, 0 to 3, so 4 is the first index out of range.
  index.indices = {0, 1, 4};
  EXPECT_FALSE(Parse(tarn::tools::WriteCookedTriangleMesh(index), false)) << "an index past the vertices";
  // Each case pairs one bad link with leaf 0. Leaf 2 is the first past triangles 0 and 1. Child
  // links are placed around 0x1000: 32 above it is past the nodes, 0x0FE0 is 32 below it, and 8
  // above it falls inside a node.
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
  // Entry 4 is the y of the second vertex. Every ordered comparison with a NaN is false, so a
  // check that only asks whether a value is above the limit would let it through.
  nan.positions[4] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(Parse(tarn::tools::WriteCookedTriangleMesh(nan), false));
  // A coordinate past the range is found wherever it lies, in either byte order.
  for (const float bad : {-1.0e10f, -std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                          std::nextafter(kKitMeshCoordinateLimit, 1.0e10f)}) {
    // Every one of the 21 words is tried, because a range check done in blocks can miss one place
    // in a block or the words left over after the last one.
    for (size_t i = 0; i < 21; ++i) {
      for (bool little : {true, false}) {
        CookedTriangleMesh m = SevenVertices();
        m.little = little;
        m.positions[i] = bad;
        EXPECT_FALSE(Parse(tarn::tools::WriteCookedTriangleMesh(m), false)) << bad << " at " << i;
      }
    }
  }
  CookedTriangleMesh edge = SevenVertices();
  // The bound itself is accepted, while the next float above it is refused in the loop before,
  // which fixes the limit as inclusive. The last word is also one of those outside or at the end
  // of the blocks.
  edge.positions[20] = -kKitMeshCoordinateLimit;
  EXPECT_TRUE(Parse(tarn::tools::WriteCookedTriangleMesh(edge), false)) << "the range's own bound";
  // A vertex count far past what the bytes hold is refused before anything is allocated.
  std::vector<uint8_t> huge = good;
  // That is 983,040 vertices, which at 12 bytes each would need about 11.8 million bytes, while
  // the stream still holds only four.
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
  // The third and fourth cases differ only in the map itself: at version 2 with 33 vertices the
  // stream has to carry it.
  for (const Case& c : cases) {
    const auto mesh = Parse(tarn::tools::WriteCookedConvexMesh(Hull(c.version, c.vertices, c.support_map)), true);
    EXPECT_EQ(bool(mesh), c.parses) << c.version << " " << c.vertices;
    if (mesh) {
      EXPECT_EQ(mesh->positions.size(), 3u * c.vertices);
      // A convex stream yields points alone, so the caller gets no triangles from it.
      EXPECT_TRUE(mesh->indices.empty());
    }
  }
  // Eight vertices at version 1 need no support map, which leaves the zero flag as the only reason
  // to refuse.
  EXPECT_FALSE(Parse(tarn::tools::WriteCookedConvexMesh(Hull(1, 8, false, 0)), true)) << "a zero hull flag";
}

TEST(KitMeshStreamsTest, FuzzSeedsParseWholeAndCutsNeverCrash) {
  size_t whole = 0;
  const size_t seeds =
      tarn::test::ReplaySeedsAndTheirCuts("cooked_mesh_fuzz", 64, 7, [&](const uint8_t* data, size_t n) {
        // The first byte of a seed is no part of the stream: its low bit chooses convex or
        // triangle, and the rest is parsed. The callback therefore needs n to be at least 1.
        tarn::physics::MeshReadStream stream({data + 1, n - 1});
        const auto mesh = ParseCookedMesh(stream, (data[0] & 1) != 0);
        if (mesh) {
          ++whole;
          EXPECT_FALSE(mesh->positions.empty());
        }
      });
  EXPECT_EQ(seeds, 7u);
  // A lower bound, since the callback sees the cuts as well as the whole seeds and counts whatever
  // parses.
  EXPECT_GE(whole, 4u) << "each well-formed seed parses when whole";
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
  // Entry 4 is the second corner of the second triangle, 16 bytes in. The next check reads float
  // 9, the x of the fourth vertex, 36 bytes in.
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
  // The actor's shape still uses the hull, so the release is refused until the actor is gone. The
  // same call succeeds right after the actor's release.
  EXPECT_FALSE(KitSdkReleaseConvexMesh(sdk_, convex)) << "in use";
  KitSceneReleaseActor(scene, actor);
  EXPECT_TRUE(KitSdkReleaseConvexMesh(sdk_, convex));
  EXPECT_TRUE(KitSdkReleaseTriangleMesh(sdk_, mesh));
}

// Every triangle mesh the kit takes holds a box dropped on it; a coordinate past the range is
// refused, as a box falls through a square of half size 1e10.
TEST_F(KitMeshFromStreamTest, TriangleMeshesPastTheRangeAreRefusedAndTheRestHoldABox) {
  const struct Case {
    float half, centre;  // a square of half size half around (centre, 0, 0)
    bool taken;
  } cases[] = {
      {4.0f, 0.0f, true},
      {kKitMeshCoordinateLimit, 0.0f, true},
      {1.0f, kKitMeshCoordinateLimit - 1.0f, true},  // small, at the edge of the range
      {1.0e10f, 0.0f, false},
      {1.0f, kKitMeshCoordinateLimit + 8.0f, false},
      {std::numeric_limits<float>::infinity(), 0.0f, false},
  };
  const uint32_t scene = NewScene();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "half " << c.half << " at " << c.centre);
    CookedTriangleMesh square = tarn::tools::CookedSquare(c.half, 0.0f);
    // Steps by three to move x alone. A half size of 1 around the limit less 1 puts the far edge
    // on the limit itself, which is still taken.
    for (size_t i = 0; i < square.positions.size(); i += 3) square.positions[i] += c.centre;
    const std::vector<uint8_t> bytes = tarn::tools::WriteCookedTriangleMesh(square);
    // Made anew for each case and before the mesh is created, so the count below sees the message
    // of this case alone.
    test::LogCapture log;
    tarn::physics::MeshReadStream stream(bytes);
    const uint32_t mesh = KitSdkCreateTriangleMesh(sdk_, stream);
    EXPECT_EQ(mesh != 0, c.taken);
    if (mesh == 0) {
      EXPECT_EQ(log.Count("passes the kit's range"), 1u);
      continue;
    }
    KitShapeDesc shape;
    shape.type = KitShapeType::kMesh;
    shape.mesh = mesh;
    const uint32_t ground = StaticActor(scene, {0, 0, 0}, shape);
    const uint32_t box = DynamicActor(scene, {c.centre, 0, 2}, BoxDesc({0.5f, 0.5f, 0.5f}));
    ASSERT_NE(ground, 0u);
    ASSERT_NE(box, 0u);
    Step(scene, 150);
    EXPECT_NEAR(KitActorGetGlobalPosition(box).z, 0.5f, 0.05f) << "resting on the square at z 0";
    // Both actors go before the next case, so that its box meets only its own square, and before
    // the mesh, which cannot be released while a shape uses it.
    KitSceneReleaseActor(scene, box);
    KitSceneReleaseActor(scene, ground);
    EXPECT_TRUE(KitSdkReleaseTriangleMesh(sdk_, mesh));
  }
}

// Every hull the kit takes holds an actor above the ground; hulls of one point, one line or one
// plane are refused, as what is made of them falls through.
TEST_F(KitMeshFromStreamTest, HullsWithoutAnInsideAreRefusedAndTheRestRestOnTheGround) {
  auto hull = [](std::vector<float> vertices) {
    CookedConvexMesh m;
    m.vertices = std::move(vertices);
    return m;
  };
  std::vector<float> point, line, plane, slab;
  // Each shape gets eight points, so their number is no reason to refuse one. The last, i = 7, is
  // (7, 14, 0.5) on the line, (1, 2, 0) on the plane and (1, 1, 0.01) on the slab.
  for (int i = 0; i < 8; ++i) {
    point.insert(point.end(), {0.25f, 0.5f, 0.75f});
    line.insert(line.end(), {float(i), 2.0f * float(i), 0.5f});
    plane.insert(plane.end(), {float(i % 2), float(i / 2 % 2) + float(i / 4), 0.0f});
    slab.insert(slab.end(), {float(i % 2), float(i / 2 % 2), 0.01f * float(i / 4)});  // 1 by 1, 0.01 thick
  }
  // A plane tilted off the axes, its points off it by rounding alone.
  std::vector<float> tilted;
  for (float u : {0.0f, 1.0f, 2.0f}) {
    // 0.3 and 0.7 have no exact float, so an exact test for zero thickness could take these nine
    // points for a solid. The tolerance has to cover that rounding and still pass the slab, which
    // is 0.01 thick.
    for (float v : {0.0f, 1.0f, 3.0f}) tilted.insert(tilted.end(), {u, v, 0.3f * u + 0.7f * v});
  }
  const struct Case {
    const char* name;
    CookedConvexMesh mesh;
    bool taken;
    // The height of the actor's origin at rest, not of its centre: the hulls that are taken have
    // their lowest points at z = 0 of their own space, so the origin comes down to the ground. It
    // is unused for refused hulls.
    float rest_z;
  } cases[] = {
      {"one point eight times", hull(point), false, 0},
      {"one line", hull(line), false, 0},
      {"one plane", hull(plane), false, 0},
      {"a tilted plane", hull(tilted), false, 0},
      {"a thin slab", hull(slab), true, 0.0f},
      {"a unit cube", tarn::tools::CookedUnitCube(), true, 0.0f},
  };
  const uint32_t scene = NewScene();
  ASSERT_NE(Ground(scene), 0u);
  float x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = tarn::tools::WriteCookedConvexMesh(c.mesh);
    test::LogCapture log;
    tarn::physics::MeshReadStream stream(bytes);
    const uint32_t mesh = KitSdkCreateConvexMesh(sdk_, stream);
    EXPECT_EQ(mesh != 0, c.taken);
    if (mesh == 0) {
      EXPECT_EQ(log.Count("points of the hull lie in"), 1u);
      continue;
    }
    KitShapeDesc shape;
    shape.type = KitShapeType::kConvex;
    shape.mesh = mesh;
    const uint32_t actor = DynamicActor(scene, {x, 0, 2}, shape);
    ASSERT_NE(actor, 0u);
    Step(scene, 180);
    EXPECT_NEAR(KitActorGetGlobalPosition(actor).z, c.rest_z, 0.05f) << "its lowest points on the ground";
    // The actors stay in the scene, so the next hull is dropped 10 further along x, clear of this
    // one. Refused hulls leave the loop body earlier and take up no place.
    x += 10;
  }
}

}  // namespace
}  // namespace orvix::physics
