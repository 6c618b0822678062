// The cooked mesh streams: the widths the flags and counts choose, both byte orders, the optional
// sections, and the streams that are refused.
#include "platform/physics/src/kit_mesh_streams.h"

#include <cstring>

#include "tests/platform/physics/kit_fixture.h"
#include "tests/support/fuzz_seeds.h"

namespace orvix::physics {
namespace {

// Writes a stream in one byte order.
class StreamWriter {
 public:
  explicit StreamWriter(bool little) : little_(little) {}
  std::vector<uint8_t> bytes;
  void Tag(const char* tag, const char* type, bool little) {
    bytes.insert(bytes.end(), tag, tag + 3);
    bytes.push_back(little ? 1 : 0);
    little_ = little;
    if (type != nullptr) bytes.insert(bytes.end(), type, type + 4);
  }
  void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
  void U16(uint32_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    little_ ? Put(b[0], b[1]) : Put(b[1], b[0]);
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * (little_ ? i : 3 - i))));
  }
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  // A compressed index array of count indices below max.
  void Compressed(uint32_t max, uint32_t count) {
    U32(max);
    for (uint32_t i = 0; i < count; ++i) max <= 0xFF ? U8(i) : max <= 0xFFFF ? U16(i) : U32(i);
  }
  void Block(const std::vector<uint8_t>& block) {
    U32(uint32_t(block.size()));
    bytes.insert(bytes.end(), block.begin(), block.end());
  }

 private:
  void Put(uint8_t a, uint8_t b) {
    bytes.push_back(a);
    bytes.push_back(b);
  }
  bool little_;
};

// What goes into a "MESH" stream.
struct MeshLayout {
  bool little = true;
  uint32_t flags = 0;
  std::vector<float> positions{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  std::vector<uint32_t> indices{0, 1, 2, 1, 3, 2};
  uint32_t remap_max = 1;
  uint32_t convex_parts = 0, flat_parts = 0;
  uint32_t model_flags = 0x2;  // a tree without leaf nodes, not quantized
  uint32_t hybrid_first = 1, hybrid_second = 0;
  bool bad_link = false;
  float mass = -1.0f;  // the sentinel
};

std::vector<uint8_t> MeshStream(const MeshLayout& m) {
  StreamWriter w(m.little);
  w.Tag("NXS", "MESH", m.little);
  w.U32(1);
  w.U32(m.flags);
  w.F32(0.001f);
  w.U32(0);
  w.F32(0);
  const uint32_t T = uint32_t(m.indices.size() / 3);
  w.U32(uint32_t(m.positions.size() / 3));
  w.U32(T);
  for (float p : m.positions) w.F32(p);
  for (uint32_t i : m.indices) (m.flags & 0x8) ? w.U8(i) : (m.flags & 0x10) ? w.U16(i) : w.U32(i);
  if (m.flags & 0x1) {
    for (uint32_t t = 0; t < T; ++t) w.U16(t);
  }
  if (m.flags & 0x2) w.Compressed(m.remap_max, T);
  w.U32(m.convex_parts);
  w.U32(m.flat_parts);
  if (m.convex_parts != 0) {
    for (uint32_t t = 0; t < T; ++t) w.U16(0);
  }
  if (m.flat_parts != 0) {
    for (uint32_t t = 0; t < T; ++t) m.flat_parts <= 0xFF ? w.U8(0) : w.U16(0);
  }
  StreamWriter model(!m.little);  // the model block has its own byte order
  model.Tag("OPC", nullptr, !m.little);
  model.U32(1);
  model.U32(m.model_flags);
  if (m.model_flags == 0x2) {
    model.U32(2);
    const uint32_t base = 0x1000;
    model.U32(base);
    for (uint32_t node = 0; node < 2; ++node) {
      for (int k = 0; k < 6; ++k) model.F32(0);
      model.U32(node == 0 ? base + 32 : 0 << 1 | 1);
      model.U32(m.bad_link ? (T << 1 | 1) : (1 << 1 | 1));
    }
    model.Tag("HBM", nullptr, !m.little);
    model.U32(0);
    model.U32(m.hybrid_first);
    if (m.hybrid_first > 1) model.Compressed(300, m.hybrid_first);
    model.U32(m.hybrid_second);
    if (m.hybrid_second != 0) model.Compressed(5, m.hybrid_second);
  }
  w.Block(model.bytes);
  for (int i = 0; i < 11; ++i) w.F32(0);
  w.F32(m.mass);
  if (m.mass != -1.0f) {
    for (int i = 0; i < 12; ++i) w.F32(1);
  }
  w.U32(3);
  w.U8(7), w.U8(7), w.U8(7);
  return w.bytes;
}

std::vector<uint8_t> ConvexStream(uint32_t version, uint32_t vertices, bool support_map, uint8_t hull_flag = 1) {
  StreamWriter w(false);
  w.Tag("NXS", "CVXM", false);
  w.U32(version);
  w.U32(0);
  w.U8(hull_flag);
  StreamWriter hull(true);
  hull.Tag("ICE", "CLHL", true);
  hull.U32(1);
  hull.Tag("ICE", "CVHL", true);
  hull.U32(4);
  hull.U32(vertices);
  for (int i = 0; i < 5; ++i) hull.U32(0);
  for (uint32_t v = 0; v < vertices; ++v) {
    hull.F32(float(v % 2));
    hull.F32(float(v / 2 % 2));
    hull.F32(float(v / 4));
  }
  hull.U32(0);  // the hull's own tables follow; the reader skips them with the block
  w.Block(hull.bytes);
  for (int i = 0; i < 11; ++i) w.F32(0);
  w.F32(2.0f);  // a mass: the inertia and the centre of mass follow
  for (int i = 0; i < 12; ++i) w.F32(0);
  if (support_map) {
    w.Tag("ICE", "SUPM", false);
    w.U32(0);
    w.Tag("ICE", "GAUS", false);
    w.U32(0);
    w.U32(1);
    w.U32(4);
    for (int i = 0; i < 8; ++i) w.U8(0);
  }
  return w.bytes;
}

std::optional<CookedMesh> Parse(const std::vector<uint8_t>& bytes, bool convex) {
  return ParseCookedMesh(bytes, convex);
}

TEST(KitMeshStreamsTest, WidthsFollowTheFlagsAndTheCounts) {
  struct Case {
    const char* name;
    MeshLayout layout;
  };
  std::vector<Case> cases;
  cases.push_back({"32-bit indices", {}});
  MeshLayout bytes;
  bytes.flags = 0x8 | 0x10;  // byte indices win over 16-bit ones
  cases.push_back({"byte indices with both bits", bytes});
  MeshLayout words;
  words.flags = 0x10;
  cases.push_back({"16-bit indices", words});
  for (uint32_t max : {255u, 256u, 65535u, 65536u}) {
    MeshLayout remap;
    remap.flags = 0x2 | 0x1;
    remap.remap_max = max;
    cases.push_back({"face remap and materials", remap});
  }
  for (uint32_t flat : {255u, 256u}) {
    MeshLayout parts;
    parts.convex_parts = 3;
    parts.flat_parts = flat;
    cases.push_back({"convex and flat parts", parts});
  }
  MeshLayout hybrid;
  hybrid.hybrid_first = 3;
  hybrid.hybrid_second = 2;
  cases.push_back({"hybrid index arrays", hybrid});
  MeshLayout mass;
  mass.mass = 4.0f;
  cases.push_back({"a mass with its inertia", mass});
  MeshLayout no_tree;
  no_tree.model_flags = 0x4;
  cases.push_back({"no tree", no_tree});
  for (const Case& c : cases) {
    for (bool little : {true, false}) {
      MeshLayout layout = c.layout;
      layout.little = little;
      const auto mesh = Parse(MeshStream(layout), false);
      ASSERT_TRUE(mesh) << c.name << (little ? ", little-endian" : ", big-endian");
      EXPECT_EQ(mesh->indices, layout.indices) << c.name;
      EXPECT_EQ(mesh->positions, layout.positions) << c.name;
    }
  }
}

TEST(KitMeshStreamsTest, BrokenStreamsAreRefused) {
  const std::vector<uint8_t> good = MeshStream({});
  ASSERT_TRUE(Parse(good, false));
  EXPECT_FALSE(Parse(good, true)) << "a triangle mesh is no convex stream";
  std::vector<uint8_t> tag = good;
  tag[0] = 'M';
  EXPECT_FALSE(Parse(tag, false));
  for (size_t cut : {size_t(0), size_t(11), size_t(40), good.size() - 1}) {
    EXPECT_FALSE(Parse(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), false)) << "cut at " << cut;
  }
  MeshLayout index;
  index.indices = {0, 1, 4};
  EXPECT_FALSE(Parse(MeshStream(index), false)) << "an index past the vertices";
  MeshLayout link;
  link.bad_link = true;
  EXPECT_FALSE(Parse(MeshStream(link), false)) << "a tree leaf past the triangles";
  MeshLayout nan;
  nan.positions[4] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(Parse(MeshStream(nan), false));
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
    const auto mesh = Parse(ConvexStream(c.version, c.vertices, c.support_map), true);
    EXPECT_EQ(bool(mesh), c.parses) << c.version << " " << c.vertices;
    if (mesh) {
      EXPECT_EQ(mesh->positions.size(), 3u * c.vertices);
      EXPECT_TRUE(mesh->indices.empty());
    }
  }
  EXPECT_FALSE(Parse(ConvexStream(1, 8, false, 0), true)) << "a zero hull flag";
}

TEST(KitMeshStreamsTest, FuzzSeedsParseWholeAndCutsNeverCrash) {
  size_t whole = 0;
  const size_t seeds =
      tarn::test::ReplaySeedsAndTheirCuts("cooked_mesh_fuzz", 64, 7, [&](const uint8_t* data, size_t n) {
        const auto mesh = ParseCookedMesh({data + 1, n - 1}, (data[0] & 1) != 0);
        if (mesh) {
          ++whole;
          EXPECT_FALSE(mesh->positions.empty());
        }
      });
  EXPECT_EQ(seeds, 2u);
  EXPECT_GE(whole, 2u) << "each seed parses when whole";
}

using KitMeshFromStreamTest = KitTest;

TEST_F(KitMeshFromStreamTest, CookedMeshesBecomeKitMeshesWithTheirOwnArrays) {
  const std::vector<uint8_t> stream = MeshStream({});
  const uint32_t at = kArena + 0x8000;
  std::memcpy(memory().TranslateVirtual(at), stream.data(), stream.size());
  const uint32_t mesh = KitSdkCreateTriangleMesh(sdk_, at, uint32_t(stream.size()));
  ASSERT_NE(mesh, 0u);
  KitTriangleMeshArrays arrays;
  ASSERT_TRUE(KitTriangleMeshBase(mesh, &arrays));
  EXPECT_EQ(arrays.triangle_count, 2u);
  EXPECT_EQ(arrays.vertex_count, 4u);
  EXPECT_EQ(Word(arrays.indices + 4 * 4), 3u);
  EXPECT_EQ(Float(arrays.positions + 4 * 9), 1.0f);
  EXPECT_EQ(KitSdkCreateTriangleMesh(sdk_, at, uint32_t(stream.size()) - 1), 0u) << "a short stream";
  EXPECT_EQ(KitSdkCreateTriangleMesh(sdk_, 0xFFFFFF00u, 0x200), 0u) << "past guest memory";
  const std::vector<uint8_t> hull = ConvexStream(2, 8, false);
  std::memcpy(memory().TranslateVirtual(at), hull.data(), hull.size());
  const uint32_t convex = KitSdkCreateConvexMesh(sdk_, at, uint32_t(hull.size()));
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
