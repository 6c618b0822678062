// Meshes from the game's cooked streams ("MESH" triangle meshes, "CVXM" convex meshes). Every
// count is checked against the bytes left before anything is read or allocated; the collision
// model and the hull's own structures are checked where their layout is known and otherwise
// skipped by their block size, as Bullet builds its own from the triangles and hull vertices.
#include "kit_mesh_streams.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "kit_internal.h"
#include "kit_log.h"
#include "orvix/console/heaps.h"
#include "orvix/memory/memory.h"

namespace orvix::physics {

namespace {

// The mass a stream stores for a mesh without mass information.
constexpr float kNoMassSentinel = -1.0f;
constexpr uint32_t kConvexVertexLimit = 1u << 16;
constexpr uint32_t kSupportMapVertexThreshold = 32;

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool little = false;  // the byte order of the current header's values

  size_t left() const { return bytes_.size() - at_; }
  bool Skip(uint64_t n) {
    if (n > left()) return false;
    at_ += size_t(n);
    return true;
  }
  std::optional<uint8_t> U8() {
    if (left() < 1) return std::nullopt;
    return bytes_[at_++];
  }
  std::optional<uint16_t> U16() {
    if (left() < 2) return std::nullopt;
    const uint16_t a = bytes_[at_], b = bytes_[at_ + 1];
    at_ += 2;
    return little ? uint16_t(a | b << 8) : uint16_t(a << 8 | b);
  }
  std::optional<uint32_t> U32() {
    if (left() < 4) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const uint32_t byte = bytes_[at_ + i];
      v |= little ? byte << (8 * i) : byte << (8 * (3 - i));
    }
    at_ += 4;
    return v;
  }
  std::optional<float> F32() {
    const auto w = U32();
    if (!w) return std::nullopt;
    float f;
    std::memcpy(&f, &*w, 4);
    return f;
  }
  // A sub-reader over the next n bytes, which this one steps past.
  std::optional<Reader> Block(uint64_t n) {
    if (n > left()) return std::nullopt;
    Reader block(bytes_.subspan(at_, size_t(n)));
    at_ += size_t(n);
    return block;
  }
  // The three tag characters, the flag byte (which sets the byte order), and the four type
  // characters; false when either tag differs.
  bool Header(const char tag[3], const char type[4]) {
    if (left() < 8 || std::memcmp(&bytes_[at_], tag, 3) != 0) return false;
    little = (bytes_[at_ + 3] & 1) != 0;
    const bool match = std::memcmp(&bytes_[at_ + 4], type, 4) == 0;
    at_ += 8;
    return match;
  }
  // A header of three tag characters and a flag byte, without a type.
  bool ShortHeader(const char tag[3]) {
    if (left() < 4 || std::memcmp(&bytes_[at_], tag, 3) != 0) return false;
    little = (bytes_[at_ + 3] & 1) != 0;
    at_ += 4;
    return true;
  }
  // An index of the width a maximum index M asks for.
  std::optional<uint32_t> Index(uint32_t max) {
    if (max <= 0xFF) {
      const auto v = U8();
      return v ? std::optional<uint32_t>(*v) : std::nullopt;
    }
    if (max <= 0xFFFF) {
      const auto v = U16();
      return v ? std::optional<uint32_t>(*v) : std::nullopt;
    }
    return U32();
  }
  // A compressed index array of count entries after its maximum index.
  bool SkipCompressed(uint32_t count) {
    const auto max = U32();
    if (!max) return false;
    const uint64_t width = *max <= 0xFF ? 1 : *max <= 0xFFFF ? 2 : 4;
    return Skip(width * count);
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

bool SkipFloats(Reader& r, uint64_t n) { return r.Skip(4 * n); }

// The mass and, unless it is the sentinel, the inertia tensor and centre of mass.
bool SkipMass(Reader& r) {
  const auto mass = r.F32();
  if (!mass) return false;
  return *mass == kNoMassSentinel || SkipFloats(r, 9 + 3);
}

// The collision model block: the tree header, the tree (checked where its layout is known), the
// hybrid header and its two index arrays.
bool ParseCollisionModel(Reader r, uint32_t triangle_count) {
  if (!r.ShortHeader("OPC")) return false;
  const auto version = r.U32();
  const auto flags = r.U32();
  if (!version || !flags) return false;
  constexpr uint32_t kNoTree = 0x4, kNoLeaf = 0x2, kQuantized = 0x1;
  if (*flags & kNoTree) return true;
  if ((*flags & kNoLeaf) == 0 || (*flags & kQuantized) != 0) return true;  // a form Bullet does not need: skipped
  const auto nodes = r.U32();
  const auto base = r.U32();
  constexpr uint32_t kNodeBytes = 32;
  if (!nodes || !base || *nodes > r.left() / kNodeBytes) return false;
  for (uint32_t i = 0; i < *nodes; ++i) {
    if (!SkipFloats(r, 6)) return false;
    for (int link = 0; link < 2; ++link) {
      const auto word = r.U32();
      if (!word) return false;
      if (*word & 1) {
        if ((*word >> 1) >= triangle_count) return false;
      } else {
        // A child's address as written: inside the node array, on a node.
        const uint64_t offset = uint64_t(*word) - *base;
        if (*word < *base || offset % kNodeBytes != 0 || offset / kNodeBytes >= *nodes) return false;
      }
    }
  }
  if (!r.ShortHeader("HBM") || !r.U32()) return false;
  const auto first = r.U32();
  if (!first || (*first > 1 && !r.SkipCompressed(*first))) return false;
  const auto second = r.U32();
  return second && (*second == 0 || r.SkipCompressed(*second));
}

// The hull block: two chunk headers, then the hull's counts and vertices; the rest of the block
// (polygons, edges, valencies) is the kit's own.
bool ParseHull(Reader r, std::vector<float>* vertices) {
  if (!r.Header("ICE", "CLHL") || !r.U32()) return false;
  if (!r.Header("ICE", "CVHL") || !r.U32()) return false;
  const auto count = r.U32();
  if (!count || !r.Skip(5 * 4)) return false;
  if (*count == 0 || *count > kConvexVertexLimit || *count > r.left() / 12) return false;
  vertices->resize(size_t(*count) * 3);
  for (float& v : *vertices) {
    v = *r.F32();
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

std::optional<CookedMesh> ParseCookedMesh(std::span<const uint8_t> bytes, bool convex) {
  Reader r(bytes);
  CookedMesh mesh;
  if (!r.Header("NXS", convex ? "CVXM" : "MESH")) return std::nullopt;
  const auto version = r.U32();
  if (!version) return std::nullopt;
  if (convex) {
    if (!r.U32()) return std::nullopt;
    const auto hull = r.U8();
    if (!hull || *hull == 0) return std::nullopt;
    const auto size = r.U32();
    if (!size) return std::nullopt;
    auto block = r.Block(*size);
    if (!block || !ParseHull(*block, &mesh.positions)) return std::nullopt;
    if (!SkipFloats(r, 11) || !SkipMass(r)) return std::nullopt;
    if (*version >= 2 && mesh.positions.size() / 3 > kSupportMapVertexThreshold) {
      if (!r.Header("ICE", "SUPM") || !r.U32() || !r.Header("ICE", "GAUS") || !r.U32()) return std::nullopt;
      const auto subdivision = r.U32();
      const auto samples = r.U32();
      if (!subdivision || !samples || !r.Skip(uint64_t(*samples) * 2)) return std::nullopt;
    }
    return mesh;
  }
  constexpr uint32_t kMaterials = 0x1, kRemap = 0x2, kByteIndices = 0x8, kWordIndices = 0x10;
  const auto flags = r.U32();
  if (!flags || !r.F32() || !r.U32() || !r.F32()) return std::nullopt;
  const auto vertex_count = r.U32();
  const auto triangle_count = r.U32();
  if (!vertex_count || !triangle_count || *vertex_count == 0 || *triangle_count == 0 ||
      *vertex_count > kKitMeshVertexLimit || *triangle_count > kKitMeshTriangleLimit || *vertex_count > r.left() / 12) {
    return std::nullopt;
  }
  const uint32_t V = *vertex_count, T = *triangle_count;
  mesh.positions.resize(size_t(V) * 3);
  for (float& v : mesh.positions) {
    v = *r.F32();
    if (!std::isfinite(v)) return std::nullopt;
  }
  const uint32_t width = (*flags & kByteIndices) ? 1 : (*flags & kWordIndices) ? 2 : 4;
  if (uint64_t(T) * 3 * width > r.left()) return std::nullopt;
  mesh.indices.resize(size_t(T) * 3);
  for (uint32_t& index : mesh.indices) {
    index = width == 1 ? *r.U8() : width == 2 ? *r.U16() : *r.U32();
    if (index >= V) return std::nullopt;
  }
  if ((*flags & kMaterials) && !r.Skip(uint64_t(T) * 2)) return std::nullopt;
  if ((*flags & kRemap) && !r.SkipCompressed(T)) return std::nullopt;
  const auto convex_parts = r.U32();
  const auto flat_parts = r.U32();
  if (!convex_parts || !flat_parts) return std::nullopt;
  if (*convex_parts != 0 && !r.Skip(uint64_t(T) * 2)) return std::nullopt;
  if (*flat_parts != 0 && !r.Skip(uint64_t(T) * (*flat_parts <= 0xFF ? 1 : 2))) return std::nullopt;
  const auto model_size = r.U32();
  if (!model_size) return std::nullopt;
  auto model = r.Block(*model_size);
  if (!model || !ParseCollisionModel(*model, T)) return std::nullopt;
  if (!SkipFloats(r, 1 + 4 + 6) || !SkipMass(r)) return std::nullopt;
  const auto trailing = r.U32();
  if (!trailing || !r.Skip(*trailing)) return std::nullopt;
  return mesh;
}

namespace {

// The kit's own guest copy of a parsed mesh: index triples, then positions, big-endian.
uint32_t CopyToGuest(const CookedMesh& cooked, KitTriangleMeshArrays* arrays) {
  const uint32_t index_bytes = uint32_t(cooked.indices.size()) * 4;
  const uint32_t position_bytes = uint32_t(cooked.positions.size()) * 4;
  const uint32_t block = console::GuestMalloc(index_bytes + position_bytes);
  if (block == 0) return 0;
  memory::Memory* memory = memory::Memory::active();
  be<uint32_t>* indices = memory->At<be<uint32_t>>(block);
  for (size_t i = 0; i < cooked.indices.size(); ++i) indices[i] = cooked.indices[i];
  be<float>* positions = memory->At<be<float>>(block + index_bytes);
  for (size_t i = 0; i < cooked.positions.size(); ++i) positions[i] = cooked.positions[i];
  arrays->triangle_count = uint32_t(cooked.indices.size() / 3);
  arrays->indices = block;
  arrays->vertex_count = uint32_t(cooked.positions.size() / 3);
  arrays->positions = block + index_bytes;
  return block;
}

constexpr uint32_t kStreamSizeLimit = 64u << 20;

uint32_t CreateFromStream(uint32_t sdk, uint32_t stream, uint32_t size, bool convex, const char* call) {
  std::lock_guard lock(KitMutex());
  KitRecordCall(call, sdk, {double(stream), double(size)});
  if (KitObjectFind(sdk, KitObjectKind::kSdk, call) == nullptr) return 0;
  memory::Memory* memory = memory::Memory::active();
  if (size > kStreamSizeLimit || !memory->IsAccessible(stream, size)) {
    ORVIX_LOG_WARN(KitLog(), "{}: {} bytes at {:#x} not in guest memory or too many", call, size, stream);
    return 0;
  }
  const std::optional<CookedMesh> cooked =
      ParseCookedMesh(std::span<const uint8_t>(memory->TranslateVirtual(stream), size), convex);
  if (!cooked) {
    ORVIX_LOG_WARN(KitLog(), "{}: the stream at {:#x} does not parse", call, stream);
    return 0;
  }
  auto mesh = std::make_unique<KitMeshObject>();
  KitTriangleMeshArrays arrays;
  mesh->owned_block = CopyToGuest(*cooked, &arrays);
  if (mesh->owned_block == 0) return 0;
  if (!ReadMeshArrays(arrays, convex, mesh.get())) {
    console::GuestFree(mesh->owned_block);
    return 0;
  }
  const uint32_t block = mesh->owned_block;
  const uint32_t handle =
      KitObjectAdd(convex ? KitObjectKind::kConvexMesh : KitObjectKind::kTriangleMesh, std::move(mesh));
  if (handle == 0) console::GuestFree(block);
  return handle;
}

}  // namespace

uint32_t KitSdkCreateTriangleMesh(uint32_t sdk, uint32_t stream, uint32_t size) {
  return CreateFromStream(sdk, stream, size, false, "SdkCreateTriangleMesh");
}

uint32_t KitSdkCreateConvexMesh(uint32_t sdk, uint32_t stream, uint32_t size) {
  return CreateFromStream(sdk, stream, size, true, "SdkCreateConvexMesh");
}

}  // namespace orvix::physics
