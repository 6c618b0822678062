/*
 * Moves the vertices of a merge member's selected sub-meshes into the merged vertex buffer, placed
 * by the member's transform relative to the merged centre, and widens the merged bounds to take
 * them in. MeshBuildItemVerticesInRange has to accept an item first, since MeshVerticesProcess
 * reads the buffers without checking ranges. Float vertices get their positions at once; quantised
 * ones leave them as Vec3s in the scratch, to be encoded against the finished bounds. The cursor
 * and the bounds carry over from one call to the next, so calls add to what earlier ones wrote.
 */
#include "game/scene/meshgroups/mesh_vertices_process.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/math/shapes.h"
#include "game/render/gpu_buffer.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {

using core::GuestRef;
using math::Vec3f;
using math::Vec4f;

namespace {

constexpr uint32_t kColourWordSize = 4;

const MeshResource& Resource(uint32_t resource) { return GuestRef<MeshResource>(resource); }
const SubMesh& Sub(uint32_t resource, uint32_t i) { return GuestRef<SubMesh>(SubMeshAddress(resource, i)); }
// The six floats from low_x to high_z are viewed as one Aabb, so the order of those fields must
// match its min and max.
math::Aabb& Bounds(uint32_t resource) { return GuestRef<math::Aabb>(resource + offsetof(MeshResource, low_x)); }

uint32_t BufferOf(uint32_t record) {
  return record != 0 ? uint32_t(GuestRef<render::GpuBufferRecord>(record).resource) : 0u;
}
uint32_t BufferBytes(uint32_t record) {
  return record != 0 ? uint32_t(GuestRef<render::GpuBufferRecord>(record).size) : 0u;
}

// first + count elements of size bytes, from offset on, inside a buffer of length bytes.
bool RangeInside(uint32_t offset, uint32_t first, uint32_t count, uint32_t size, uint32_t length) {
  // 64-bit arithmetic keeps a large offset from wrapping past the test. With offset 0, first 100,
  // count 50 and size 32 the end is 4,800, and a buffer of exactly 4,800 bytes passes.
  const uint64_t end = uint64_t(offset) + (uint64_t(first) + count) * size;
  return end <= length;
}

// The rows a direction goes through: the transform's own axis rows, or the inverse transpose of
// its block when they are scaled, so that a direction perpendicular to a scaled face stays so.
struct NormalRows {
  Vec4f row[3];
};
NormalRows NormalRowsOf(const math::Matrix44& m) {
  NormalRows n;
  if (math::MatrixRowsScaled(&m) == 0) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) n.row[i][j] = m.m[i][j];
    return n;
  }
  math::Matrix44 inverse = m;
  math::Matrix44InverseAffine(&inverse, &inverse);
  for (int i = 0; i < 3; ++i) {
    // With x scaled by 2 the inverse holds 0.5, so (1, 1, 0) goes to (0.5, 1, 0), perpendicular to
    // the stretched face; the length isn't restored.
    for (int j = 0; j < 3; ++j) n.row[i][j] = inverse.m[j][i];
    n.row[i][3] = inverse.m[i][3];
  }
  return n;
}

Vec4f Through(const NormalRows& n, float x, float y, float z) {
  Vec4f r;
  for (int j = 0; j < 4; ++j) r[j] = x * n.row[0][j] + y * n.row[1][j] + z * n.row[2][j];
  return r;
}

// p by the axis rows plus the translation relative to the centre.
struct PointRows {
  Vec3f row[3];
  Vec3f translation;
};
Vec3f Placed(const PointRows& m, const Vec3f& p) {
  const Vec3f& a = m.row[0];
  const Vec3f& b = m.row[1];
  const Vec3f& c = m.row[2];
  const Vec3f& t = m.translation;
  return {p.x * a.x + p.y * b.x + p.z * c.x + t.x, p.x * a.y + p.y * b.y + p.z * c.y + t.y,
          p.x * a.z + p.y * b.z + p.z * c.z + t.z};
}

struct RunningBox {
  Vec3f low, high;
  void Take(const Vec3f& p) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
};

void StoreDirection(math::Vec3& out, const Vec4f& d) { math::Store(out, {d[0], d[1], d[2]}); }

void StoreShortDirection(orvix::be<int16_t> (&out)[4], const Vec4f& d) {
  // Truncation drops the fraction, -1.7 giving -1, and the saturation holds a direction lengthened
  // by scaling at the 16-bit ends: 40,000 becomes 32,767. The fourth lane, made from the rows'
  // fourth column, is stored here though the other layouts drop it.
  for (int j = 0; j < 4; ++j) out[j] = math::SaturateToInt16(math::VectorTruncateToInt32Saturated(d[j]));
}

Vec4f ShortDirection(const orvix::be<int16_t> (&in)[4], const NormalRows& n) {
  return Through(n, float(int16_t(in[0])), float(int16_t(in[1])), float(int16_t(in[2])));
}

// The fields are used as plain integers, without scaling to unit length; PackDirection takes them
// back at the same scale.
Vec4f PackedThrough(uint32_t word, const NormalRows& n) {
  const Vec4f d = UnpackDirection(word);
  return Through(n, d[0], d[1], d[2]);
}

// Everything a sub-mesh's loop needs, set up once per call.
struct MemberState {
  MergeVertexLayout layout;
  uint32_t stride;
  PointRows point;
  NormalRows normal;
  uint32_t colours;  // locked colour words from the stream's offset on, 0 without a stream
  RunningBox box;
};

// Reads from the sub-mesh's own start but writes at the cursor, so the selected sub-meshes end up
// packed one after another. One stride serves both sides because the item's layout equals the
// merged one.
void ProcessSubMesh(MemberState& s, VertexCursor& cursor, uint32_t source, uint32_t vertex_buffer_address,
                    const SubMesh& e) {
  const uint32_t count = e.vertex_count;
  uint32_t in = vertex_buffer_address + uint32_t(e.first_vertex) * s.stride;
  // The colour stream is indexed by vertex like the vertex buffer: first_vertex 10 starts 40 bytes
  // in. An address of 0 stays 0 throughout and means the vertices keep their own colours.
  uint32_t colour = s.colours != 0 ? s.colours + kColourWordSize * uint32_t(e.first_vertex) : 0u;
  uint32_t out = cursor.write;
  const auto colour_word = [&](uint32_t own) {
    return colour != 0 ? uint32_t(GuestRef<orvix::be<uint32_t>>(colour)) : own;
  };
  switch (s.layout) {
    case MergeVertexLayout::kFloat:
      for (uint32_t v = 0; v < count; ++v) {
        const MergeFloatVertex& a = GuestRef<MergeFloatVertex>(in);
        MergeFloatVertex& b = GuestRef<MergeFloatVertex>(out);
        const Vec3f p = Placed(s.point, math::Load(a.position));
        const Vec4f da = Through(s.normal, a.direction_a.x, a.direction_a.y, a.direction_a.z);
        const Vec4f db = Through(s.normal, a.direction_b.x, a.direction_b.y, a.direction_b.z);
        std::copy(std::begin(a.words), std::end(a.words), std::begin(b.words));
        b.colour = colour_word(a.colour);
        math::Store(b.position, p);
        StoreDirection(b.direction_a, da);
        StoreDirection(b.direction_b, db);
        s.box.Take(p);
        in += s.stride, out += s.stride, colour = colour != 0 ? colour + kColourWordSize : 0u;
      }
      break;
    case MergeVertexLayout::kPacked:
    case MergeVertexLayout::kShort: {
      // Decoded with the member's own bounds, not the merged ones: its stored shorts are relative
      // to the box they were encoded against.
      const QuantisedDecode q = QuantisedDecodeOf(source);
      for (uint32_t v = 0; v < count; ++v) {
        const Vec3f p = Placed(s.point, QuantisedDecodePosition(q, GuestRef<render::QuantisedPosition>(in)));
        if (s.layout == MergeVertexLayout::kPacked) {
          const MergePackedVertex& a = GuestRef<MergePackedVertex>(in);
          MergePackedVertex& b = GuestRef<MergePackedVertex>(out);
          const uint32_t da = PackDirection(PackedThrough(a.direction_a, s.normal));
          const uint32_t db = PackDirection(PackedThrough(a.direction_b, s.normal));
          std::copy(std::begin(a.words), std::end(a.words), std::begin(b.words));
          b.colour = colour_word(a.colour);
          b.direction_a = da;
          b.direction_b = db;
        } else {
          const MergeShortVertex& a = GuestRef<MergeShortVertex>(in);
          MergeShortVertex& b = GuestRef<MergeShortVertex>(out);
          const Vec4f da = ShortDirection(a.direction_a, s.normal);
          const Vec4f db = ShortDirection(a.direction_b, s.normal);
          std::copy(std::begin(a.words), std::end(a.words), std::begin(b.words));
          b.colour = colour_word(a.colour);
          StoreShortDirection(b.direction_a, da);
          StoreShortDirection(b.direction_b, db);
        }
        // The merged bounds may still grow, so the position can't be encoded yet. One Vec3 is
        // added per vertex written, which keeps the k-th scratch entry paired with the k-th
        // vertex.
        math::Store(GuestRef<math::Vec3>(cursor.scratch), p);
        cursor.scratch += uint32_t(sizeof(math::Vec3));
        s.box.Take(p);
        in += s.stride, out += s.stride, colour = colour != 0 ? colour + kColourWordSize : 0u;
      }
      break;
    }
  }
  cursor.write = out;
}

}  // namespace

MergeVertexLayout MergeVertexLayoutOf(uint32_t flags, uint8_t vertex_format) {
  if ((flags & MeshResourceFlags::kQuantised) == 0) return MergeVertexLayout::kFloat;
  return vertex_format == VertexFormat::kQuantised ? MergeVertexLayout::kPacked : MergeVertexLayout::kShort;
}

uint32_t MergeVertexLayoutSize(MergeVertexLayout layout) {
  switch (layout) {
    case MergeVertexLayout::kFloat:
      return sizeof(MergeFloatVertex);
    case MergeVertexLayout::kPacked:
      return sizeof(MergePackedVertex);
    case MergeVertexLayout::kShort:
      return sizeof(MergeShortVertex);
  }
  return 0;
}

Vec4f UnpackDirection(uint32_t word) {
  Vec4f d{0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 3; ++i) {
    const PackedDirectionField f = kPackedDirectionFields[i];
    // Shifting the field to the top and back down copies its sign bit: a 10-bit field at shift 0
    // holding 0x3FF would go up 22 bits and return as -1.
    const int32_t up = int32_t(word << (32 - f.shift - f.width));
    d[i] = float(up >> (32 - f.width));
  }
  return d;
}

uint32_t PackDirection(const Vec4f& d) {
  uint32_t word = 0;
  for (int i = 0; i < 3; ++i) {
    const PackedDirectionField f = kPackedDirectionFields[i];
    // A 10-bit field would hold -512 to 511, so 600 would be stored as 511; -1 would keep its low
    // ten bits, 0x3FF, which UnpackDirection turns back into -1.
    const int32_t highest = (1 << (f.width - 1)) - 1;
    const int32_t v = std::clamp(math::VectorTruncateToInt32Saturated(d[i]), -highest - 1, highest);
    word |= (uint32_t(v) & ((1u << f.width) - 1)) << f.shift;
  }
  return word;
}

QuantisedDecode QuantisedDecodeOf(uint32_t resource) {
  const MeshResource& r = Resource(resource);
  const float low[3] = {r.low_x, r.low_y, r.low_z};
  const float high[3] = {r.high_x, r.high_y, r.high_z};
  float c[3], widest = 0.0f;
  for (int i = 0; i < 3; ++i) {
    c[i] = low[i] + (high[i] - low[i]) * kQuantisedCentreWeight;
    const float h = high[i] - c[i];
    widest = i == 0 ? h : std::max(widest, h);
  }
  return {{c[0], c[1], c[2]}, widest * kQuantisedUnitFactor};
}

Vec3f QuantisedDecodePosition(const QuantisedDecode& q, const render::QuantisedPosition& p) {
  const float w = int16_t(p.scale);
  // The shared scale carries the distance and the components the direction. At full scale, a
  // component of 16,384 lies about half of the largest half extent from the centre; a scale of 0
  // gives the centre itself.
  const auto lane = [&](int i, float c) { return float(int16_t(p.component[i])) * q.unit * w + c; };
  return {lane(0, q.centre.x), lane(1, q.centre.y), lane(2, q.centre.z)};
}

bool MeshBuildItemVerticesInRange(uint32_t item, uint8_t vertex_format, MergeVertexLayout layout, uint32_t stride) {
  const MeshBuildItem& it = GuestRef<MeshBuildItem>(item);
  const uint32_t source = it.resource;
  const MeshResource& r = Resource(source);
  // ProcessSubMesh reads the source and writes the output through one struct and one stride, so a
  // member that differs in either would be misread.
  if (r.vertex_format != vertex_format || MergeVertexLayoutOf(r.flags, r.vertex_format) != layout ||
      r.vertex_stride != stride) {
    ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: member mesh {:#010x} has format {} stride {}, not the first one's",
                    source, r.vertex_format, r.vertex_stride);
    return false;
  }
  const uint32_t vertex_bytes = BufferBytes(r.vertex_buffer);
  if (BufferOf(r.vertex_buffer) == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: member mesh {:#010x} has no vertex buffer", source);
    return false;
  }
  const uint32_t colour_record = it.colour_record;
  const uint32_t colour_bytes = BufferBytes(colour_record);
  if (colour_record != 0 && BufferOf(colour_record) == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: member mesh {:#010x} has a colour stream without a buffer", source);
    return false;
  }
  // All sub-meshes are tested, not just those of one bucket, so a single check covers the item
  // whichever bucket is processed later.
  for (uint32_t i = 0; i < r.sub_mesh_count; ++i) {
    const SubMesh& e = Sub(source, i);
    const bool vertices = RangeInside(0, e.first_vertex, e.vertex_count, stride, vertex_bytes);
    const bool colours = colour_record == 0 ||
                         RangeInside(it.colour_offset, e.first_vertex, e.vertex_count, kColourWordSize, colour_bytes);
    if (!vertices || !colours) {
      ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: sub-mesh {} of mesh {:#010x} (vertices {} + {}) leaves its {}", i,
                      source, uint32_t(e.first_vertex), uint32_t(e.vertex_count),
                      vertices ? "colour stream" : "vertex buffer");
      return false;
    }
  }
  return true;
}

void MeshVerticesProcess(VertexJob& job, VertexCursor& cursor, uint8_t bucket, uint8_t bucketed) {
  math::VectorFpScope vector_mode;
  const MeshResource& merged = Resource(job.resource);
  const MeshBuildItem& item = GuestRef<MeshBuildItem>(job.item);
  const uint32_t source = item.resource;
  const MeshResource& r = Resource(source);

  MemberState s;
  s.layout = MergeVertexLayoutOf(merged.flags, merged.vertex_format);
  s.stride = MergeVertexLayoutSize(s.layout);
  const math::Aabb& start = Bounds(job.resource);
  // Starting from the bounds already in the merged resource lets each call add to the last; what
  // they hold before the first call stays inside the result.
  s.box = {math::Load(start.min), math::Load(start.max)};
  const math::Matrix44 m = item.transform;
  for (int i = 0; i < 3; ++i) s.point.row[i] = {m.m[i][0], m.m[i][1], m.m[i][2]};
  // Taking the centre off the translation once makes the placed positions relative to it: a
  // translation of 105 with the centre at 100 leaves 5.
  s.point.translation = {m.m[3][0] - job.centre.x, m.m[3][1] - job.centre.y, m.m[3][2] - job.centre.z};
  s.normal = NormalRowsOf(m);
  const uint32_t colour_buffer = BufferOf(item.colour_record);
  s.colours = 0;
  if (colour_buffer != 0) {
    const uint32_t locked = orvix::console::GpuVertexBufferLock(colour_buffer, 0, 0, 0);
    // If the lock fails, colours stays 0 and the vertices keep their own colours instead.
    if (locked != 0) s.colours = locked + item.colour_offset;
  }
  cursor.written = 0;

  const uint32_t vertex_buffer = BufferOf(r.vertex_buffer);
  for (uint32_t i = 0; i < r.sub_mesh_count; ++i) {
    const SubMesh& e = Sub(source, i);
    // When bucketed, the sub-mesh's object slot picks a byte from index_bytes and that byte names
    // its bucket; otherwise bucket is simply the index of the one sub-mesh wanted.
    const bool selected = bucketed != 0 ? GuestRef<uint8_t>(item.index_bytes + e.object_slot) == bucket : i == bucket;
    if (!selected) continue;
    // Leaving the loop rather than the function still stores the bounds and unlocks the colour
    // buffer below.
    if (cursor.slot_count >= job.slots.size()) {
      ORVIX_LOG_ERROR(core::CoreLog(), "MeshVerticesProcess: no slot left for sub-mesh {} of {:#010x}", i, source);
      break;
    }
    const uint32_t address = orvix::console::GpuVertexBufferLock(vertex_buffer, 0, 0, 0);
    if (address == 0) break;  // logged by the library
    ProcessSubMesh(s, cursor, source, address, e);
    orvix::console::GpuVertexBufferUnlock(vertex_buffer);
    // The slot keeps the base from before this sub-mesh is added. From base 0, sub-meshes of 24
    // and 36 vertices store 0 and 24 and leave the base at 60.
    job.slots[cursor.slot_count] = cursor.vertex_base;
    cursor.vertex_base = uint16_t(cursor.vertex_base + e.vertex_count);
    cursor.slot_count += 1;
    cursor.written = uint16_t(cursor.written + e.vertex_count);
  }

  math::Aabb& box = Bounds(job.resource);
  math::Store(box.min, s.box.low);
  math::Store(box.max, s.box.high);
  // colours is non-zero only after a successful lock, so a failed one isn't unlocked.
  if (colour_buffer != 0 && s.colours != 0) orvix::console::GpuVertexBufferUnlock(colour_buffer);
}

}  // namespace tarn::scene
