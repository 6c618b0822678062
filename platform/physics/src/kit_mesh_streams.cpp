// Meshes from the game's cooked streams ("MESH" triangle meshes, "CVXM" convex meshes), read
// through the game's stream object. Every count is checked against the bytes left before anything
// is read or allocated; arrays come in one block read each and are swapped in place. The size-
// prefixed blocks (collision model, hull) are parsed from memory: the collision model and the
// hull's own structures are checked where their layout is known and otherwise skipped by their
// block size, as Bullet builds its own from the triangles and hull vertices.
#include "kit_mesh_streams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "kit_internal.h"
#include "kit_log.h"
#include "orvix/base/byte_swap_copy.h"
#include "orvix/console/heaps.h"
#include "orvix/memory/memory.h"

namespace orvix::physics {

namespace {

// The mass a stream stores for a mesh without mass information.
constexpr float kNoMassSentinel = -1.0f;
constexpr uint32_t kConvexVertexLimit = 1u << 16;
constexpr uint32_t kSupportMapVertexThreshold = 32;

// Reads of the size-prefixed blocks, parsed from memory.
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

// The stream's reads in the byte order of the header read last. Values past a failed read are
// zeros; the caller tests ok() where a count is about to be trusted.
class StreamReader {
 public:
  explicit StreamReader(KitStream& stream) : s_(stream) {}

  bool little = false;

  bool ok() const { return !s_.Failed(); }
  uint32_t left() const { return s_.BytesLeft(); }
  uint8_t U8() { return s_.ReadByte(); }
  uint16_t U16() {
    const uint16_t v = s_.ReadWord();
    return little ? __builtin_bswap16(v) : v;
  }
  uint32_t U32() {
    const uint32_t v = s_.ReadDword();
    return little ? __builtin_bswap32(v) : v;
  }
  float F32() {
    const uint32_t w = U32();
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  }
  // n bytes into a buffer the caller sized; false when fewer are left.
  bool Bytes(void* to, uint64_t n) {
    if (n > left()) return false;
    s_.ReadBuffer(to, uint32_t(n));
    return ok();
  }
  // n 32-bit values (words or floats) in the stream's order, after the caller bounded n.
  bool Words(void* to, uint64_t n) {
    if (!Bytes(to, 4 * n)) return false;
    // Host words hold the bytes little-endian; a big-endian stream's are swapped.
    if (!little) orvix::CopyAndSwap32(to, to, n);
    return true;
  }
  bool Skip(uint64_t n) {
    if (n > left()) return false;
    std::array<uint8_t, 4096> scratch;
    while (n != 0) {
      const uint32_t part = uint32_t(std::min<uint64_t>(n, scratch.size()));
      s_.ReadBuffer(scratch.data(), part);
      n -= part;
    }
    return ok();
  }
  // The three tag characters, the flag byte (which sets the byte order) and the four type
  // characters; false when either tag differs.
  bool Header(const char tag[3], const char type[4]) {
    std::array<uint8_t, 8> h;
    if (!Bytes(h.data(), h.size()) || std::memcmp(h.data(), tag, 3) != 0) return false;
    little = (h[3] & 1) != 0;
    return std::memcmp(h.data() + 4, type, 4) == 0;
  }
  // A size-prefixed block, read whole for parsing from memory; none when it passes the stream.
  std::optional<std::vector<uint8_t>> Block() {
    const uint32_t size = U32();
    if (!ok() || size > left()) return std::nullopt;
    std::vector<uint8_t> block(size);
    if (!Bytes(block.data(), size)) return std::nullopt;
    return block;
  }
  bool SkipCompressed(uint32_t count) {
    const uint32_t max = U32();
    const uint64_t width = max <= 0xFF ? 1 : max <= 0xFFFF ? 2 : 4;
    return ok() && Skip(width * count);
  }
  bool SkipFloats(uint64_t n) { return Skip(4 * n); }
  // The mass and, unless it is the sentinel, the inertia tensor and centre of mass.
  bool SkipMass() {
    const float mass = F32();
    return ok() && (mass == kNoMassSentinel || SkipFloats(9 + 3));
  }

 private:
  KitStream& s_;
};

bool SkipFloats(Reader& r, uint64_t n) { return r.Skip(4 * n); }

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
  for (float& v : *vertices) v = *r.F32();
  return true;
}

}  // namespace

namespace {

std::optional<CookedMesh> ReadConvex(StreamReader& r, uint32_t version) {
  CookedMesh mesh;
  r.U32();  // not used
  const uint8_t hull = r.U8();
  if (!r.ok() || hull == 0) return std::nullopt;
  const auto block = r.Block();
  if (!block || !ParseHull(Reader(*block), &mesh.positions)) return std::nullopt;
  if (!r.SkipFloats(11) || !r.SkipMass()) return std::nullopt;
  if (version >= 2 && mesh.positions.size() / 3 > kSupportMapVertexThreshold) {
    if (!r.Header("ICE", "SUPM")) return std::nullopt;
    r.U32();
    if (!r.Header("ICE", "GAUS")) return std::nullopt;
    r.U32();
    r.U32();  // subdivision
    const uint32_t samples = r.U32();
    if (!r.ok() || !r.Skip(uint64_t(samples) * 2)) return std::nullopt;
  }
  return mesh;
}

// n indices of Word each from raw, in the given order, widened; their largest.
template <typename Word, bool kSwap>
[[gnu::noinline]] uint32_t Widen(const uint8_t* __restrict raw, uint32_t* __restrict out, size_t n) {
  Word max = 0;
  for (size_t i = 0; i < n; ++i) {
    Word v;
    std::memcpy(&v, raw + sizeof(Word) * i, sizeof(Word));
    if constexpr (kSwap) v = Word(v >> 8 | v << 8);
    max = v > max ? v : max;
    out[i] = v;
  }
  return max;
}

[[gnu::noinline]] uint32_t Largest(const uint32_t* __restrict words, size_t n) {
  uint32_t max = 0;
  for (size_t i = 0; i < n; ++i) max = words[i] > max ? words[i] : max;
  return max;
}

// Indices of width bytes each, after the caller bounded their number: false when the stream
// fails or one names no vertex below count.
bool ReadIndices(StreamReader& r, uint32_t width, uint32_t count, std::vector<uint32_t>* indices) {
  const size_t n = indices->size();
  if (width == 4) return r.Words(indices->data(), n) && (n == 0 || Largest(indices->data(), n) < count);
  // Through a small buffer: the raw indices never need a block of their own.
  std::array<uint8_t, 16384> raw;
  const size_t per_chunk = raw.size() / width;
  for (size_t done = 0; done < n;) {
    const size_t part = std::min(per_chunk, n - done);
    if (!r.Bytes(raw.data(), part * width)) return false;
    uint32_t* out = indices->data() + done;
    const uint32_t max = width == 1 ? Widen<uint8_t, false>(raw.data(), out, part)
                         : r.little ? Widen<uint16_t, false>(raw.data(), out, part)
                                    : Widen<uint16_t, true>(raw.data(), out, part);
    if (max >= count) return false;
    done += part;
  }
  return true;
}

std::optional<CookedMesh> ReadTriangles(StreamReader& r) {
  constexpr uint32_t kMaterials = 0x1, kRemap = 0x2, kByteIndices = 0x8, kWordIndices = 0x10;
  const uint32_t flags = r.U32();
  r.F32();  // convex-edge threshold
  r.U32();  // height-field axis
  r.F32();  // height-field extent
  const uint32_t V = r.U32();
  const uint32_t T = r.U32();
  if (!r.ok() || V == 0 || T == 0 || V > kKitMeshVertexLimit || T > kKitMeshTriangleLimit || V > r.left() / 12) {
    return std::nullopt;
  }
  CookedMesh mesh;
  mesh.positions.resize(size_t(V) * 3);
  static_assert(sizeof(float) == sizeof(uint32_t));
  if (!r.Words(mesh.positions.data(), mesh.positions.size())) return std::nullopt;
  const uint32_t width = (flags & kByteIndices) ? 1 : (flags & kWordIndices) ? 2 : 4;
  if (uint64_t(T) * 3 * width > r.left()) return std::nullopt;
  mesh.indices.resize(size_t(T) * 3);
  if (!ReadIndices(r, width, V, &mesh.indices)) return std::nullopt;
  if ((flags & kMaterials) && !r.Skip(uint64_t(T) * 2)) return std::nullopt;
  if ((flags & kRemap) && !r.SkipCompressed(T)) return std::nullopt;
  const uint32_t convex_parts = r.U32();
  const uint32_t flat_parts = r.U32();
  if (!r.ok()) return std::nullopt;
  if (convex_parts != 0 && !r.Skip(uint64_t(T) * 2)) return std::nullopt;
  if (flat_parts != 0 && !r.Skip(uint64_t(T) * (flat_parts <= 0xFF ? 1 : 2))) return std::nullopt;
  const auto model = r.Block();
  if (!model || !ParseCollisionModel(Reader(*model), T)) return std::nullopt;
  if (!r.SkipFloats(1 + 4 + 6) || !r.SkipMass()) return std::nullopt;
  const uint32_t trailing = r.U32();
  if (!r.ok() || !r.Skip(trailing)) return std::nullopt;
  return mesh;
}

}  // namespace

std::optional<CookedMesh> ParseCookedMesh(KitStream& stream, bool convex) {
  StreamReader r(stream);
  if (!r.Header("NXS", convex ? "CVXM" : "MESH")) return std::nullopt;
  const uint32_t version = r.U32();
  if (!r.ok()) return std::nullopt;
  std::optional<CookedMesh> mesh = convex ? ReadConvex(r, version) : ReadTriangles(r);
  if (mesh && !MeshPositionsUsable(mesh->positions, convex, convex ? "ConvexMeshStream" : "TriangleMeshStream")) {
    return std::nullopt;
  }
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

uint32_t CreateFromStream(uint32_t sdk, KitStream& stream, bool convex, const char* call) {
  KitLock lock;
  KitRecordCall(call, sdk, {double(stream.BytesLeft())});
  if (KitObjectFind(sdk, KitObjectKind::kSdk, call) == nullptr) return 0;
  const std::optional<CookedMesh> cooked = ParseCookedMesh(stream, convex);
  if (!cooked) {
    ORVIX_LOG_WARN(KitLog(), "{}: the stream does not parse", call);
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

uint32_t KitSdkCreateTriangleMesh(uint32_t sdk, KitStream& stream) {
  return CreateFromStream(sdk, stream, false, "SdkCreateTriangleMesh");
}

uint32_t KitSdkCreateConvexMesh(uint32_t sdk, KitStream& stream) {
  return CreateFromStream(sdk, stream, true, "SdkCreateConvexMesh");
}

}  // namespace orvix::physics
