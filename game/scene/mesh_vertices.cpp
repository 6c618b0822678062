/*
 * Gives the CPU access to mesh vertices and keeps the values that decode quantised positions in
 * step with the mesh's box. MeshDequantSetup publishes centre and scale for the CPU decoder, and
 * MeshDequantConstantSet writes the matching shader constant. MeshResourceComputeBounds depends on
 * the first of these, since it decodes stored positions to find a new box. QuantizeFloatPair16
 * stands apart and packs with a fixed scale.
 */
#include "game/scene/mesh_vertices.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/aabb.h"
#include "game/math/float_util.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/instance_slots.h"
#include "game/scene/mesh_set.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {

using core::GuestRef;

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_dequant_constant_index{"scene.dequant_constant_index"};

namespace {

constexpr uint8_t kBufferOwnMemory = 0x01;  // bit 0 of the buffer record's flag byte
constexpr uint32_t kNoOverwriteLockFlags = 0x1000;
constexpr float kHalf = 0.5f;
// Layouts from this stride on hold float positions and take no dequantisation constant.
constexpr uint8_t kUnquantisedStride = 64;

// The vertex format kinds whose positions are stored quantised; every other kind stores floats.
bool PositionsQuantised(uint8_t kind) { return kind == 2 || kind == 4 || kind == 12 || kind == 18; }

struct Vec4 {
  orvix::be<float> v[4];
};
static_assert(sizeof(Vec4) == 16);

// A NaN fails both comparisons and is refused.
bool InRange(float v) { return v >= kPackLowest && v <= kPackHighest; }

// The accepted range keeps the result within 16 signed bits: 15.99 × 2048 is 32747.52, which
// rounds to 32748, below the limit of 32767.
int16_t Packed(float v) {
  // The product is single precision, as the packer computes it.
  return int16_t(uint16_t(math::TruncateToInt32Saturated(math::RoundToNearestEven(v * kPackScale))));
}

// The vertices the bounds scan covers: up to the end of the sub-mesh that starts last (the later
// one of equal starts); every vertex of a resource without sub-meshes.
uint32_t ScannedVertexCount(uint32_t mesh) {
  const MeshResource& m = GuestRef<MeshResource>(mesh);
  if (m.sub_mesh_count == 0) return m.vertex_count;
  uint32_t first = 0, count = 0;
  for (uint32_t i = 0; i < m.sub_mesh_count; ++i) {
    const SubMesh& s = GuestRef<SubMesh>(SubMeshAddress(mesh, i));
    // Starts 0, 100, 100 with counts 100, 20, 50 end at 150, as the third sub-mesh replaces the
    // second.
    if (i == 0 || s.first_vertex >= first) {
      first = s.first_vertex;
      count = s.vertex_count;
    }
  }
  return first + count;
}

}  // namespace

uint32_t MeshLockVertices(uint32_t mesh, uint16_t count) {
  const MeshResource& m = GuestRef<MeshResource>(mesh);
  const uint32_t record = m.vertex_buffer;
  if (record == 0) return 0;
  const render::GpuBufferRecord& r = GuestRef<render::GpuBufferRecord>(record);
  if (r.resource == 0u) return 0;
  const uint32_t flags = (r.flags & kBufferOwnMemory) != 0 ? kNoOverwriteLockFlags : 0;
  // A count of 0 gives a size of 0, which locks the whole buffer instead of nothing.
  return orvix::console::GpuVertexBufferLock(r.resource, 0, uint32_t(count) * m.vertex_stride, flags);
}

// One scale serves all three axes, so it has to be the widest half extent. A side from -1 to 3 has
// centre 1 and half extent 2; half extents of 2, 5 and 3 give the scale 5.
void MeshDequantSetup(uint32_t mesh) {
  const MeshResource& m = GuestRef<MeshResource>(mesh);
  const float low[3] = {m.low_x, m.low_y, m.low_z};
  const float high[3] = {m.high_x, m.high_y, m.high_z};
  render::PositionDequantRecord& q = *render::g_position_dequant;
  float widest = 0.0f;
  for (uint32_t i = 0; i < 3; ++i) {
    const float centre = low[i] + (high[i] - low[i]) * kHalf;
    q.centre[i] = centre;
    const float half_extent = high[i] - centre;
    widest = i == 0 ? half_extent : std::max(widest, half_extent);
  }
  q.scale = widest;
}

void MeshDequantConstantSet(uint32_t mesh) {
  const MeshResource& m = GuestRef<MeshResource>(mesh);
  if (m.vertex_stride >= kUnquantisedStride) return;
  const uint32_t reg = *g_dequant_constant_index;
  // Registers from this one on belong to the pixel shader, so a vertex constant must not be
  // written there.
  if (reg >= orvix::console::kGpuPixelConstantFirst) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "MeshDequantConstantSet: no vertex constant register {}", reg);
    return;
  }
  const float low[3] = {m.low_x, m.low_y, m.low_z};
  const float high[3] = {m.high_x, m.high_y, m.high_z};
  bridge::GuestStackFrame frame;
  // The shadow write takes a guest address, so the constant is put together in a guest stack
  // frame, not in a host local.
  auto constant = frame.Local<Vec4>();
  float widest = 0.0f;
  for (uint32_t i = 0; i < 3; ++i) {
    constant->v[i] = (low[i] + high[i]) * kHalf;
    const float extent = high[i] - low[i];
    widest = i == 0 ? extent : std::max(widest, extent);
  }
  // Full extents of 4, 10 and 6 give 10 × 0.5 = 5, the half extent that MeshDequantSetup publishes
  // as the scale.
  constant->v[3] = widest * kDequantConstantScale;
  render::ConstantShadowWrite(render::CurrentGpuDevice(), reg, constant.address());
}

void MeshResourceComputeBounds(uint32_t mesh, uint32_t box) {
  // Has to run first: quantised positions are decoded with the centre and scale of the mesh's
  // present box, and that box may be the very one overwritten at the end.
  MeshDequantSetup(mesh);
  math::Aabb bounds;
  math::AabbSetEmpty(&bounds);
  const MeshResource& m = GuestRef<MeshResource>(mesh);
  const uint32_t record = m.vertex_buffer;
  const uint32_t buffer = record != 0 ? uint32_t(GuestRef<render::GpuBufferRecord>(record).resource) : 0u;
  const uint32_t address = buffer != 0 ? orvix::console::GpuVertexBufferLock(buffer, 0, 0, 0) : 0u;
  // Nothing is locked on this path, so it returns without an unlock.
  if (address == 0) {
    math::Store(bounds.min, {kDefaultBoxCorner, kDefaultBoxCorner, kDefaultBoxCorner});
    math::Store(bounds.max, {kHalf, kHalf, kHalf});
    GuestRef<math::Aabb>(box) = bounds;
    return;
  }
  const uint8_t kind = m.vertex_format;
  const uint32_t stride = m.vertex_stride;
  const uint32_t position_bytes =
      PositionsQuantised(kind) ? uint32_t(sizeof(render::QuantisedPosition)) : uint32_t(sizeof(math::Vec3));
  // The sub-meshes may reach past the resource's vertices and the buffer: the scan stops at both.
  const uint32_t size = GuestRef<render::GpuBufferRecord>(record).size;
  const uint32_t vertices = m.vertex_count;
  uint32_t in_buffer = 0;
  // Counts the vertices whose position lies wholly in the buffer. With 100 bytes, 12-byte
  // positions and stride 32 it is 88 / 32 + 1 = 3; a fourth would start at 96 and end at 108.
  // Stride 0 is kept out of the division, and a buffer too small for one position gives 0.
  if (size >= position_bytes) in_buffer = stride == 0 ? vertices : (size - position_bytes) / stride + 1;
  const uint32_t wanted = ScannedVertexCount(mesh);
  const uint32_t n = std::min({wanted, vertices, in_buffer});
  if (n != wanted) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MeshResourceComputeBounds: mesh {:#010x} holds {} of the {} vertices scanned",
                    mesh, n, wanted);
  }
  // With n at 0 the loop adds no point, and the box written is the empty one, not the default.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t vertex = address + i * stride;
    math::Vec3 p;
    if (PositionsQuantised(kind)) {
      math::Store(p, render::DequantizePosition(GuestRef<render::QuantisedPosition>(vertex)));
    } else {
      p = GuestRef<math::Vec3>(vertex);
    }
    math::AabbExtendPoint(&bounds, &p);
  }
  orvix::console::GpuVertexBufferUnlock(buffer);
  GuestRef<math::Aabb>(box) = bounds;
}

bool QuantizeFloatPair16(ShortPair& out, float a, float b) {
  // Both values are tested before either is stored, so a refused pair leaves out as it was.
  if (!InRange(a) || !InRange(b)) return false;
  out.a = Packed(a);
  out.b = Packed(b);
  return true;
}

}  // namespace tarn::scene
