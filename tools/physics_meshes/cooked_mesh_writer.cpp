/*
 * Turns mesh descriptions into nested, tagged byte streams. StreamWriter gathers the bytes, and
 * each Tag both records a byte order and switches the writer to it. The collision model and the
 * convex hull are built in writers of their own and then embedded as length-prefixed blocks, which
 * lets them use another order than the stream around them. The sections have a fixed sequence,
 * with flags and counts deciding which optional ones appear.
 */
#include "tools/physics_meshes/cooked_mesh_writer.h"

#include <cstring>

namespace tarn::tools {
namespace {

class StreamWriter {
 public:
  explicit StreamWriter(bool little) : little_(little) {}
  std::vector<uint8_t> bytes;

  // Tag characters and the flag byte, which sets the order of what follows.
  void Tag(const char* tag, const char* type, bool little) {
    // The flag byte takes the place of a fourth character, so a tag is 4 bytes, or 8 with a type.
    bytes.insert(bytes.end(), tag, tag + 3);
    bytes.push_back(little ? 1 : 0);
    little_ = little;
    if (type != nullptr) bytes.insert(bytes.end(), type, type + 4);
  }
  void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
  void U16(uint32_t v) { Put(v, 2); }
  void U32(uint32_t v) { Put(v, 4); }
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  // The width follows the maximum, not the value: under a maximum of 300 even a 5 takes two bytes.
  void Index(uint32_t max, uint32_t v) { max <= 0xFF ? U8(v) : max <= 0xFFFF ? U16(v) : U32(v); }
  void Compressed(uint32_t max, uint32_t count) {
    U32(max);
    // Fills the table with 0 to max over and over; max 1 and count 3 give 0, 1, 0. The 64-bit sum
    // keeps the divisor from wrapping to 0 at the largest max. The count itself is not written.
    for (uint32_t i = 0; i < count; ++i) Index(max, i % (max + 1ull));
  }
  void Block(const std::vector<uint8_t>& block) {
    // The length is in this writer's order, while the block's bytes keep their own.
    U32(uint32_t(block.size()));
    bytes.insert(bytes.end(), block.begin(), block.end());
  }

 private:
  void Put(uint32_t v, int n) {
    // For the 16-bit value 0x012C this writes 2C 01 when little and 01 2C when big.
    for (int i = 0; i < n; ++i) bytes.push_back(uint8_t(v >> (8 * (little_ ? i : n - 1 - i))));
  }
  bool little_;
};

// Six floats and two link words, as CollisionModel writes a node; CookedChild's addresses depend
// on the two agreeing.
constexpr uint32_t kNodeBytes = 32;

std::vector<uint8_t> CollisionModel(const CookedTriangleMesh& m) {
  StreamWriter model(m.model_little);
  model.Tag("OPC", nullptr, m.model_little);
  model.U32(1);
  model.U32(m.model_flags);
  if (m.model_flags & CookedModelFlag::kNoTree) return model.bytes;
  std::vector<uint32_t> links = m.links;
  // Node 0 links to node 1 and a leaf, node 1 to two leaves. From base 0x1000 the child link is
  // 0x1020, and its clear low bit tells it from a leaf.
  if (links.empty()) links = {CookedChild(m, 1), CookedLeaf(0), CookedLeaf(0), CookedLeaf(0)};
  const uint32_t nodes = uint32_t(links.size() / 2);
  model.U32(nodes);
  model.U32(m.tree_base);
  for (uint32_t node = 0; node < nodes; ++node) {
    for (int k = 0; k < 6; ++k) model.F32(0);
    // Links go out as they stand, so a child link must already be an address from CookedChild.
    model.U32(links[2 * node]);
    model.U32(links[2 * node + 1]);
  }
  model.Tag("HBM", nullptr, m.model_little);
  model.U32(0);
  model.U32(m.hybrid_first);
  // A count of 1 is written without a table.
  if (m.hybrid_first > 1) model.Compressed(300, m.hybrid_first);
  model.U32(m.hybrid_second);
  if (m.hybrid_second != 0) model.Compressed(5, m.hybrid_second);
  return model.bytes;
}

void Mass(StreamWriter& w, float mass) {
  w.F32(mass);
  // An exact comparison: any other mass is followed by twelve more floats, 52 bytes in all instead
  // of 4.
  if (mass != kCookedNoMass) {
    for (int i = 0; i < 12; ++i) w.F32(1);
  }
}

}  // namespace

uint32_t CookedChild(const CookedTriangleMesh& m, uint32_t node) { return m.tree_base + kNodeBytes * node; }

std::vector<uint8_t> WriteCookedTriangleMesh(const CookedTriangleMesh& m) {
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
  // Byte width wins if both width flags are set. Values are cut to the width, so byte indices need
  // at most 256 vertices.
  for (uint32_t i : m.indices) {
    (m.flags & CookedMeshFlag::kByteIndices) ? w.U8(i) : (m.flags & CookedMeshFlag::kWordIndices) ? w.U16(i) : w.U32(i);
  }
  if (m.flags & CookedMeshFlag::kMaterials) {
    for (uint32_t t = 0; t < T; ++t) w.U16(t);
  }
  if (m.flags & CookedMeshFlag::kFaceRemap) w.Compressed(m.remap_max, T);
  w.U32(m.convex_parts);
  w.U32(m.flat_parts);
  if (m.convex_parts != 0) {
    for (uint32_t t = 0; t < T; ++t) w.U16(0);
  }
  if (m.flat_parts != 0) {
    // Here the part count sets the width, unlike the convex parts above, which take two bytes
    // each.
    for (uint32_t t = 0; t < T; ++t) m.flat_parts <= 0xFF ? w.U8(0) : w.U16(0);
  }
  w.Block(CollisionModel(m));
  for (int i = 0; i < 11; ++i) w.F32(0);
  Mass(w, m.mass);
  w.U32(uint32_t(m.trailing.size()));
  w.bytes.insert(w.bytes.end(), m.trailing.begin(), m.trailing.end());
  return w.bytes;
}

std::vector<uint8_t> WriteCookedConvexMesh(const CookedConvexMesh& m) {
  StreamWriter w(m.little);
  w.Tag("NXS", "CVXM", m.little);
  w.U32(m.version);
  w.U32(0);
  w.U8(m.hull_flag);
  StreamWriter hull(m.hull_little);
  hull.Tag("ICE", "CLHL", m.hull_little);
  hull.U32(1);
  hull.Tag("ICE", "CVHL", m.hull_little);
  hull.U32(4);
  hull.U32(uint32_t(m.vertices.size() / 3));
  for (int i = 0; i < 5; ++i) hull.U32(0);
  for (float v : m.vertices) hull.F32(v);
  hull.U32(0);  // the hull's own tables follow; the reader skips them with the block
  w.Block(hull.bytes);
  for (int i = 0; i < 11; ++i) w.F32(0);
  Mass(w, m.mass);
  if (m.support_map) {
    w.Tag("ICE", "SUPM", m.little);
    w.U32(0);
    w.Tag("ICE", "GAUS", m.little);
    w.U32(0);
    w.U32(1);
    w.U32(4);
    for (int i = 0; i < 8; ++i) w.U8(0);
  }
  return w.bytes;
}

CookedTriangleMesh CookedSquare(float half, float z) {
  CookedTriangleMesh m;
  m.positions = {-half, -half, z, half, -half, z, -half, half, z, half, half, z};
  // Both triangles run counterclockwise seen from +z and share the edge between corners 1 and 2;
  // reversing the order would turn them to face -z.
  m.indices = {0, 1, 2, 1, 3, 2};
  return m;
}

CookedConvexMesh CookedUnitCube() {
  CookedConvexMesh m;
  for (uint32_t v = 0; v < 8; ++v) {
    // The bits of v are the coordinates: corner 6 is (0, 1, 1).
    m.vertices.insert(m.vertices.end(), {float(v % 2), float(v / 2 % 2), float(v / 4)});
  }
  return m;
}

}  // namespace tarn::tools
