#include "game/scene/mesh_vertices.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/instance_slots.h"
#include "game/scene/mesh_set.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {

using core::GuestRef;

namespace {

constexpr uint8_t kBufferOwnMemory = 0x01;  // bit 0 of the buffer record's flag byte
constexpr uint32_t kNoOverwriteLockFlags = 0x1000;
constexpr float kHalf = 0.5f;

bool InRange(float v) { return v >= kPackLowest && v <= kPackHighest; }

int16_t Packed(float v, float scale) {
  // The product is single precision, as the packer computes it.
  return int16_t(uint16_t(math::TruncateToInt32Saturated(math::RoundToNearestEven(v * scale))));
}

}  // namespace

uint32_t MeshLockVertices(uint32_t mesh, uint16_t count) {
  const MeshResource& m = GuestRef<MeshResource>(mesh);
  const uint32_t record = m.vertex_buffer;
  if (record == 0) return 0;
  const render::GpuBufferRecord& r = GuestRef<render::GpuBufferRecord>(record);
  if (r.resource == 0u) return 0;
  const uint32_t flags = (r.flags & kBufferOwnMemory) != 0 ? kNoOverwriteLockFlags : 0;
  return orvix::console::GpuVertexBufferLock(r.resource, 0, uint32_t(count) * m.vertex_stride, flags);
}

void MeshSetQuantisation(uint32_t mesh) {
  const MeshResource& m = GuestRef<MeshResource>(mesh);
  const float low[3] = {m.low_x, m.low_y, m.low_z};
  const float high[3] = {m.high_x, m.high_y, m.high_z};
  render::QuantisationRecord& q = *render::g_quantisation;
  float widest = 0.0f;
  for (uint32_t i = 0; i < 3; ++i) {
    const float centre = low[i] + (high[i] - low[i]) * kHalf;
    q.centre[i] = centre;
    const float half_extent = high[i] - centre;
    widest = i == 0 ? half_extent : std::max(widest, half_extent);
  }
  q.scale = widest;
}

uint32_t PackShortPair(ShortPair& out, float a, float b, float scale) {
  if (!InRange(a) || !InRange(b)) return 0;
  out.a = Packed(a, scale);
  out.b = Packed(b, scale);
  return 1;
}

uint32_t PackShortPair(uint32_t out, float a, float b, float scale) { return PackShortPair(GuestRef<ShortPair>(out), a, b, scale); }

}  // namespace tarn::scene
